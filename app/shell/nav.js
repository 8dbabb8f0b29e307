// Page switching: role tabs, sidebar entries, in-page links (`data-go`), chapter chips and inner tabs.
// One document click listener, installed before any module loads; it is the only listener for
// sidebar entries: what else follows a click on one (badge, refresh, menu) subscribes with
// `onRouteEntry`. Exactly one page is shown; the workspace (teacher or student) decides which
// sidebar is visible.

const SIDEBARS = { teacher: 'teacher-sidebar', student: 'student-sidebar' };
const LANDING = { teacher: 't-dashboard', student: 's-home' };
const LANDING_ROUTE = { teacher: 'teacher/dashboard', student: 'student/home' };

function pageIdOf(route, prefix) {
  const slug = String(route).split('/')[1];
  return slug ? `${prefix}-${slug}` : '';
}

export const Nav = {
  _installed: false,
  _entryListeners: [],

  /** `listener(route)` after a sidebar entry was clicked and its page switched in, in subscription order. */
  onRouteEntry(listener) {
    this._entryListeners.push(listener);
  },

  installPageSwitch(doc = document) {
    if (this._installed) return;
    this._installed = true;
    doc.addEventListener('click', (e) => this._onClick(e));
  },

  _onClick(e) {
    const t = e.target;
    if (!t || typeof t.closest !== 'function') return;
    const tab = t.closest('.role-tab[data-role]');
    if (tab) {
      this.showRole(tab.dataset.role);
      return;
    }
    const entry = t.closest('.sidebar [data-route]');
    if (entry) {
      e.preventDefault();
      this._enter(entry);
      for (const listener of this._entryListeners) listener(entry.dataset.route);
      return;
    }
    const link = t.closest('[data-go]');
    if (link) {
      e.preventDefault();
      this.go(link.dataset.go);
      return;
    }
    const chip = t.closest('.chapter-chip');
    if (chip) chip.classList.toggle('active');
    const inner = t.closest('.inner-tab');
    if (inner) {
      const group = inner.closest('.inner-tabs');
      if (group) for (const x of group.querySelectorAll('.inner-tab')) x.classList.toggle('active', x === inner);
    }
  },

  /** Role tab: that workspace's sidebar and landing page. */
  showRole(role) {
    if (!SIDEBARS[role]) return;
    for (const tab of document.querySelectorAll('.role-tab[data-role]')) {
      const on = tab.dataset.role === role;
      tab.classList.toggle('active', on);
      tab.setAttribute('aria-selected', on ? 'true' : 'false');
    }
    this.showSidebar(role);
    this._markEntry(LANDING_ROUTE[role]);
    this.showPage(LANDING[role]);
  },

  /** Marks the route's entry as the active one of its sidebar. */
  _markEntry(route) {
    const entry = this.entry(route);
    const sidebar = entry && entry.closest('.sidebar');
    if (sidebar) for (const x of sidebar.querySelectorAll('[data-route]')) x.classList.toggle('active', x === entry);
  },

  /** Shows the sidebar of `role` and hides the other one. */
  showSidebar(role) {
    for (const [r, id] of Object.entries(SIDEBARS)) document.getElementById(id)?.classList.toggle('hidden', r !== role);
    this.setWorkspace(role);
  },

  setWorkspace(role) {
    document.documentElement.dataset.workspace = role;
  },

  workspace() {
    return document.documentElement.dataset.workspace || 'teacher';
  },

  _enter(entry) {
    const sidebar = entry.closest('.sidebar');
    const prefix = sidebar && sidebar.id.includes('teacher') ? 't' : 's';
    for (const x of sidebar.querySelectorAll('[data-route]')) x.classList.toggle('active', x === entry);
    this.showPage(pageIdOf(entry.dataset.route, prefix));
  },

  /** Hides every page and shows the one with this id, when it exists. */
  showPage(id) {
    for (const p of document.querySelectorAll('.page.active')) p.classList.remove('active');
    const page = id ? document.getElementById(id) : null;
    if (!page || !page.classList.contains('page')) return null;
    page.classList.add('active');
    if (id.startsWith('t-')) this.setWorkspace('teacher');
    else if (id.startsWith('s-')) this.setWorkspace('student');
    if (window.scrollY) window.scrollTo(0, 0);
    return page;
  },

  /** The sidebar entry of a route. */
  entry(route) {
    if (!/^[\w/-]+$/.test(String(route))) return null;
    return document.querySelector(`.sidebar [data-route="${route}"]`);
  },

  /**
   * Goes to a route the way a person would: clicks its sidebar entry (page switch, badge clear and
   * refresh all run), or shows its page directly when it has no entry.
   */
  go(route) {
    // A route of the other workspace brings its sidebar and role tab along.
    const role = String(route).split('/')[0];
    if (SIDEBARS[role] && role !== this.workspace()) this.showRole(role);
    const entry = this.entry(route);
    if (entry) {
      entry.click();
      entry.scrollIntoView?.({ block: 'nearest' });
      return true;
    }
    const id = String(route).replace(/^teacher\//, 't-').replace(/^student\//, 's-');
    return !!this.showPage(id);
  },

  /** Whether the page is the one a person sees now. */
  isShowing(id) {
    const page = document.getElementById(id);
    if (!page || !page.classList.contains('active')) return false;
    if (id.startsWith('t-')) return this.workspace() === 'teacher';
    if (id.startsWith('s-')) return this.workspace() === 'student';
    return true;
  },

  /** First view: both landing pages marked; the visible workspace decides which one is seen. */
  markInitial() {
    for (const id of Object.values(LANDING)) document.getElementById(id)?.classList.add('active');
    for (const route of Object.values(LANDING_ROUTE)) this._markEntry(route);
    const student = document.getElementById(SIDEBARS.student);
    this.setWorkspace(student && !student.classList.contains('hidden') ? 'student' : 'teacher');
  },
};
