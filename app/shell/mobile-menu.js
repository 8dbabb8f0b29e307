// The menu on narrow screens (768 px wide or less): the visible sidebar slides in over a backdrop.
import { SidebarSections } from './sidebar-sections.js';
import { Nav } from './nav.js';
import { NARROW_SCREEN } from '../foundation/breakpoints.js';


export const MobileMenu = {
  _wired: false,

  isNarrow() {
    return window.matchMedia(NARROW_SCREEN).matches;
  },

  _sidebar() {
    return [...document.querySelectorAll('.sidebar')].find((s) => !s.classList.contains('hidden')) || null;
  },

  toggle(force) {
    const bar = this._sidebar();
    const open = force === undefined ? !(bar && bar.classList.contains('open')) : !!force;
    for (const s of document.querySelectorAll('.sidebar')) s.classList.toggle('open', open && s === bar);
    document.getElementById('mobile-backdrop')?.classList.toggle('show', open);
    document.getElementById('mobile-menu-btn')?.setAttribute('aria-expanded', open ? 'true' : 'false');
  },

  close() {
    this.toggle(false);
  },

  _dropRail() {
    if (this.isNarrow()) for (const s of document.querySelectorAll('.sidebar')) s.classList.remove('rail');
  },

  init() {
    this._dropRail();
    if (this._wired) return;
    this._wired = true;
    document.getElementById('mobile-menu-btn')?.addEventListener('click', () => this.toggle());
    document.getElementById('mobile-backdrop')?.addEventListener('click', () => this.close());
    Nav.onRouteEntry(() => {
      if (this.isNarrow()) setTimeout(() => this.close(), 80);
    });
    window.addEventListener('resize', () => {
      if (!this.isNarrow()) {
        this.close();
        // back on a wide screen: the rail comes back if it was chosen
        SidebarSections._applyRail();
      } else this._dropRail();
    });
  },
};
