// Collapsible sidebar sections with a dot for unread news inside, and the icon rail. Collapsing uses
// its own hiding class, separate from the role-based `hidden`, so neither undoes the other.
import { Prefs } from '../foundation/prefs.js';
import { NARROW_SCREEN } from '../foundation/breakpoints.js';
import { setHTML } from '../foundation/markup-dom.js';
import { html } from '../foundation/html.js';

const COLLAPSED_KEY = 'voxamel_sidebar_collapsed';
const RAIL_KEY = 'voxamel_sidebar_rail';
const DOT_DELAY = 200;

const sidebars = () => [...document.querySelectorAll('.sidebar')];
// The developer section's header is the developer lock's toggle (DevLock), never collapsed here.
const LOCK_HEADER = '[data-only="dev"]';
const headers = () => [...document.querySelectorAll('.sidebar .nav-section')].filter((h) => !h.matches(LOCK_HEADER));

/** The siblings after a header, up to the next header. */
function sectionMembers(header) {
  const out = [];
  for (let el = header.nextElementSibling; el && !el.classList.contains('nav-section'); el = el.nextElementSibling) out.push(el);
  return out;
}

function badgeShown(el) {
  if (el.hidden || !el.textContent.trim() || el.textContent.trim() === '0') return false;
  const cs = getComputedStyle(el);
  return cs.display !== 'none' && cs.visibility !== 'hidden';
}

export const SidebarSections = {
  COLLAPSED_KEY,
  RAIL_KEY,
  _ready: false,
  _timer: null,
  _observer: null,

  collapsed() {
    const m = Prefs.getJSON(COLLAPSED_KEY, {});
    return m && typeof m === 'object' && !Array.isArray(m) ? m : {};
  },

  init() {
    if (this._ready) return;
    this._ready = true;
    for (const bar of sidebars()) {
      [...bar.querySelectorAll('.nav-section')].forEach((h, i) => {
        if (!h.dataset.section) h.dataset.section = h.textContent.trim() || 'sec_' + i;
        h.setAttribute('role', 'button');
        h.tabIndex = 0;
        if (!h.querySelector('.nav-dot')) h.insertAdjacentHTML('beforeend', '<span class="nav-dot" aria-hidden="true"></span><span class="nav-chevron" data-icon="chevronDown" data-icon-size="14" aria-hidden="true"></span>');
      });
      for (const entry of bar.querySelectorAll('[data-route]')) {
        const label = entry.querySelector('.nav-label')?.textContent.trim() || entry.textContent.trim();
        if (label) entry.title = label;
      }
      bar.addEventListener('click', (e) => {
        const h = e.target.closest('.nav-section');
        if (h && !h.matches(LOCK_HEADER)) this.toggle(h.dataset.section);
      });
      bar.addEventListener('keydown', (e) => {
        const h = e.target.closest('.nav-section');
        if (h && !h.matches(LOCK_HEADER) && (e.key === 'Enter' || e.key === ' ')) {
          e.preventDefault();
          this.toggle(h.dataset.section);
        }
      });
    }
    this.apply();
    this._installRail();
    this.updateDots();
    // Modules add entries, badges and role classes later: recompute the dots when things settle.
    this._observer = new MutationObserver(() => {
      clearTimeout(this._timer);
      this._timer = setTimeout(() => this.updateDots(), DOT_DELAY);
    });
    for (const bar of sidebars()) this._observer.observe(bar, { childList: true, subtree: true, attributes: true, attributeFilter: ['class', 'style', 'hidden'] });
  },

  toggle(id) {
    const map = this.collapsed();
    if (map[id]) delete map[id];
    else map[id] = true;
    Prefs.setJSON(COLLAPSED_KEY, map);
    this.apply();
    this.updateDots();
  },

  apply() {
    const map = this.collapsed();
    for (const h of headers()) {
      const on = !!map[h.dataset.section];
      h.classList.toggle('is-collapsed', on);
      h.setAttribute('aria-expanded', on ? 'false' : 'true');
      for (const el of sectionMembers(h)) el.classList.toggle('sec-collapsed', on);
    }
  },

  /** A header's dot is lit while its section holds an unread entry or a shown count badge. */
  updateDots() {
    for (const h of headers()) {
      const lit = sectionMembers(h).some((el) => !el.classList.contains('hidden') &&
        (el.classList.contains('has-unread') || el.querySelector('.has-unread') ||
          [...el.querySelectorAll('.nav-count')].some(badgeShown)));
      if (h.classList.contains('has-dot') !== !!lit) h.classList.toggle('has-dot', !!lit);
    }
  },

  // ---- rail ----

  isRail() {
    return Prefs.get(RAIL_KEY) === '1';
  },

  setRail(on) {
    Prefs.set(RAIL_KEY, on ? '1' : '0');
    this._applyRail();
  },

  _installRail() {
    if (document.getElementById('rail-toggle')) return;
    const logo = document.querySelector('.topbar .logo');
    if (!logo) return;
    const btn = document.createElement('button');
    btn.type = 'button';
    btn.id = 'rail-toggle';
    btn.className = 'icon-btn rail-toggle';
    btn.title = 'Thu gọn / mở rộng menu';
    btn.setAttribute('aria-label', 'Thu gọn / mở rộng menu');
    btn.addEventListener('click', () => this.setRail(!this.isRail()));
    logo.parentNode.insertBefore(btn, logo);
    this._applyRail();
  },

  _applyRail() {
    const on = this.isRail() && !window.matchMedia(NARROW_SCREEN).matches;
    for (const bar of sidebars()) bar.classList.toggle('rail', on);
    const btn = document.getElementById('rail-toggle');
    if (btn) setHTML(btn, this.isRail() ? html`<span data-icon="menu" data-icon-size="18" aria-hidden="true"></span>` : html`<span class="rail-glyph" aria-hidden="true">«</span>`);
  },
};
