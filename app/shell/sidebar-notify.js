// Unread counters on sidebar entries ("+N", capped at 99), kept across reloads. A click on an entry
// clears its counter.
import { Prefs } from '../foundation/prefs.js';
import { SidebarSections } from './sidebar-sections.js';
import { Nav } from './nav.js';

const KEY = 'voxamel_sidebar_unread';
const CAP = 99;

export const SidebarNotify = {
  KEY,
  _hooked: false,

  _load() {
    const m = Prefs.getJSON(KEY, {});
    return m && typeof m === 'object' && !Array.isArray(m) ? m : {};
  },

  _save(map) {
    Prefs.setJSON(KEY, map);
    this.redraw();
  },

  get(route) {
    const n = Number(this._load()[route]);
    return Number.isFinite(n) && n > 0 ? n : 0;
  },

  bump(route, n = 1) {
    const map = this._load();
    const next = (Number(map[route]) || 0) + (Number(n) || 0);
    if (next > 0) map[route] = next;
    else delete map[route];
    this._save(map);
  },

  set(route, n) {
    const map = this._load();
    if (Number(n) > 0) map[route] = Number(n);
    else delete map[route];
    this._save(map);
  },

  clear(route) {
    const map = this._load();
    if (!(route in map)) return;
    delete map[route];
    this._save(map);
  },

  redraw() {
    const map = this._load();
    for (const entry of document.querySelectorAll('.sidebar [data-route]')) {
      const n = Number(map[entry.dataset.route]) || 0;
      let badge = entry.querySelector(':scope > .nav-unread');
      if (n > 0) {
        const text = '+' + Math.min(n, CAP);
        if (!entry.classList.contains('has-unread')) entry.classList.add('has-unread');
        if (!badge) {
          badge = document.createElement('span');
          badge.className = 'nav-unread';
          entry.appendChild(badge);
        }
        if (badge.textContent !== text) badge.textContent = text;
      } else {
        if (entry.classList.contains('has-unread')) entry.classList.remove('has-unread');
        if (badge) badge.remove();
      }
    }
    SidebarSections.updateDots();
  },

  init() {
    if (!this._hooked) {
      this._hooked = true;
      Nav.onRouteEntry((route) => this.clear(route));
    }
    setTimeout(() => this.redraw(), 100);
  },
};
