// The function map: every page of both workspaces as cards grouped by task, with its own search. Its
// route catalogue `GROUPS` is also what the command palette searches. The map opens with the key G,
// the top-bar button "Bản đồ" or the user menu, and a card goes to its page the way a sidebar click does.
import { esc, html, raw } from '../foundation/html.js';
import { Log } from '../foundation/log.js';
import { Icon } from '../foundation/icons.js';
import { Nav } from './nav.js';
import { mapGroups } from './registry.js';
import { RouteCalls } from './routes.js';
import { setHTML } from '../foundation/markup-dom.js';
import { openOverlay } from '../foundation/overlay.js';
import { fold, foldWithMap } from '../foundation/fold.js';

/** The route catalogue per workspace, derived from the screen registry. */
const GROUPS = mapGroups();

const ROLE_LABELS = { teacher: 'Giáo viên', student: 'Học sinh' };

function call(obj, method) {
  try {
    return !!(obj && typeof obj[method] === 'function' && obj[method]());
  } catch {
    return false;
  }
}

export const Sitemap = {
  GROUPS,
  ROLE_LABELS,
  _overlay: null,
  _handle: null,
  _term: '',
  _bodyOverflow: '',
  _wired: false,

  /** The signed-in role; without one, the workspace on screen; without that, `fallback`. */
  viewerRole(fallback) {
    const role = globalThis.Auth?.role;
    if (role) return role;
    const shown = document.documentElement.dataset.workspace;
    return shown === 'teacher' || shown === 'student' ? shown : fallback;
  },

  isDev() {
    return call(globalThis.Access, 'isDev');
  },

  isSchoolAdmin() {
    return call(globalThis.Access, 'isAdmin');
  },

  /** The groups a role sees. The palette keeps school-administration groups for every teacher. */
  groupsFor(role, { keepAdminOnly = false } = {}) {
    const groups = Object.hasOwn(GROUPS, role) ? GROUPS[role] : [];
    const dev = this.isDev();
    const admin = keepAdminOnly || this.isSchoolAdmin();
    return groups.filter((g) => (!g.devOnly || dev) && (!g.adminOnly || admin));
  },

  /** Every catalogue entry with its group's title, in catalogue order. */
  entries(groups) {
    return groups.flatMap((g) => g.items.map((item) => ({ ...item, group: g.title })));
  },

  /** Cards of a group whose name, description or keywords contain the term (search form). */
  matches(item, term) {
    const t = fold(term);
    return !t || fold(`${item.name} ${item.desc} ${item.kw}`).includes(t);
  },

  /**
   * Goes to a route like a sidebar click (page switch and refresh), or shows its page and runs its
   * refresh when it has no sidebar entry. Answers whether a page was found.
   */
  navigate(route) {
    if (Nav.go(route)) {
      if (!Nav.entry(route)) RouteCalls.enter(route);
      return true;
    }
    Log.warn('sitemap', 'Không tìm thấy link cho route: ' + route);
    return false;
  },

  init() {
    if (this._wired) return;
    this._wired = true;
    document.addEventListener('keydown', (e) => {
      if (e.defaultPrevented || e.ctrlKey || e.metaKey || e.altKey || e.isComposing) return;
      if (e.key !== 'g' && e.key !== 'G') return;
      if (isTextField(e.target) || this.isOpen() || document.querySelector('.dlg-backdrop, .cmdk-backdrop')) return;
      e.preventDefault();
      this.open();
    });
    document.getElementById('sitemap-btn')?.addEventListener('click', () => this.open());
  },

  isOpen() {
    return !!(this._overlay && this._overlay.isConnected);
  },

  open() {
    if (this.isOpen()) {
      this._overlay.querySelector('.sm-search')?.focus();
      return;
    }
    this.close(); // one left behind when its element was taken out of the page
    const role = this.viewerRole('teacher');
    this._bodyOverflow = document.body.style.overflow;
    this._handle = openOverlay({
      className: 'sm-backdrop',
      focus: '.sm-search',
      onClose: () => {
        this._overlay = null;
        this._handle = null;
        document.body.style.overflow = this._bodyOverflow;
      },
      markup: html`<div class="sm" role="dialog" aria-modal="true" aria-labelledby="sm-title">
      <header class="sm-head">
        <h2 id="sm-title">${raw(Icon.svg('map', { size: 22 }))}<span>Bản đồ chức năng Voxamel</span></h2>
        <label class="sm-find">${raw(Icon.svg('search', { size: 18 }))}<input class="sm-search input" type="search" placeholder="Tìm chức năng (vd: bảng điểm, upload)..." aria-label="Tìm chức năng" autocomplete="off" spellcheck="false"></label>
        <button type="button" class="sm-close icon-btn" data-action="close" aria-label="Đóng" title="Đóng (Esc)">${raw(Icon.svg('x', { size: 20 }))}</button>
      </header>
      <div class="sm-body"></div>
      <footer class="sm-foot">Vai trò hiện tại: <b>${ROLE_LABELS[role] || role || '—'}</b> · Nhấn <kbd>G</kbd> ở bất cứ đâu để mở bản đồ, <kbd>Esc</kbd> để đóng.</footer>
    </div>`,
    });
    const overlay = this._handle.el;
    overlay.dataset.role = role || '';
    overlay.addEventListener('click', (e) => {
      const card = e.target.closest('[data-route]');
      if (card) {
        this.close();
        this.navigate(card.dataset.route);
      } else if (e.target.closest('[data-action="close"]')) this.close();
    });
    const search = overlay.querySelector('.sm-search');
    search.addEventListener('input', () => {
      this._term = search.value;
      this._draw();
    });
    this._overlay = overlay;
    this._term = '';
    document.body.style.overflow = 'hidden';
    this._draw();
  },

  close() {
    if (this._handle) this._handle.close();
  },

  _draw() {
    const overlay = this._overlay;
    if (!overlay) return;
    const term = this._term;
    const groups = this.groupsFor(overlay.dataset.role);
    const active = document.querySelector('.sidebar:not(.hidden) [data-route].active')?.dataset.route;
    const sections = groups
      .map((g) => ({ g, cards: g.items.filter((item) => this.matches(item, term)) }))
      .filter((s) => s.cards.length)
      .map(({ g, cards }) => html`<section class="sm-group">
        <h3 class="sm-group-title">${raw(Icon.svg(g.icon, { size: 18 }))}<span>${g.title}</span></h3>
        <p class="sm-group-desc">${g.desc}</p>
        <div class="sm-cards">${cards.map((item) => html`<button type="button" class="sm-card${item.route === active ? ' is-current' : ''}" data-route="${item.route}">
          <span class="sm-card-icon">${raw(Icon.svg(item.icon, { size: 22 }))}</span>
          <span class="sm-card-text"><span class="sm-card-name">${mark(item.name, term)}${item.route === active ? html` <span class="sm-here">đang xem</span>` : ''}</span>
          <span class="sm-card-desc">${mark(item.desc, term)}</span></span>
        </button>`)}</div>
      </section>`);
    setHTML(overlay.querySelector('.sm-body'), sections.length
      ? html`${sections}`
      : html`<div class="sm-empty">${raw(Icon.svg('search', { size: 28 }))}
        <p>Không tìm thấy chức năng nào khớp với "${term}"</p>
        <p class="sm-hint">Thử từ khoá khác, ví dụ: <b>diem</b>, <b>bai giao</b>.</p></div>`);
  },
};

/** The text escaped, with the first match of the term (in search form) wrapped in <mark>. */
export function mark(text, term) {
  const t = fold(term);
  const src = String(text ?? '');
  if (!t) return raw(esc(src));
  const { text: folded, map } = foldWithMap(src);
  const at = folded.indexOf(t);
  if (at < 0) return raw(esc(src));
  const from = map[at];
  const to = map[at + t.length];
  return raw(esc(src.slice(0, from)) + '<mark>' + esc(src.slice(from, to)) + '</mark>' + esc(src.slice(to)));
}

/** An input, text area, selection list or editable element: typed keys belong to it. */
export function isTextField(el) {
  if (!el || el.nodeType !== 1) return false;
  const tag = el.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || !!el.isContentEditable;
}
