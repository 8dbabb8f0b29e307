// The avatar drop-down: who is signed in, and the shell's quick tools (automation, function map,
// shortcuts, text size, sign-out). Items act by pressing the shell's own controls, so the menu never
// does anything the top bar could not. Without a signed-in user it still opens, as "User".
import { html, raw } from '../foundation/html.js';
import { Icon } from '../foundation/icons.js';
import { Sitemap } from './sitemap.js';
import { KeyboardShortcuts } from './shortcuts.js';
import { setHTML } from '../foundation/markup-dom.js';

const ROLE_BADGES = {
  admin: ['Quản trị', 'um-badge-red'],
  teacher: ['Giáo viên', 'um-badge-blue'],
  student: ['Học sinh', 'um-badge-green'],
};

function item(action, iconName, label, extra = {}) {
  return html`<button type="button" class="um-item${extra.danger ? ' is-danger' : ''}" role="menuitem" data-action="${action}"${extra.only ? raw(` data-only-role="${extra.only}"`) : ''}>${raw(Icon.svg(iconName, { size: 16 }))}<span>${label}</span></button>`;
}

export const UserMenu = {
  _menu: null,
  _wired: false,
  _pressing: false,

  /** Display name: profile full name, else the e-mail before the at sign, else "User". */
  displayName(auth = globalThis.Auth) {
    const full = auth?.profile?.full_name;
    if (typeof full === 'string' && full.trim()) return full.trim();
    const email = auth?.user?.email;
    if (typeof email === 'string' && email.includes('@') && email.split('@')[0]) return email.split('@')[0];
    return 'User';
  },

  /** Wires the avatar to the menu: clicks and keys are watched on the document, so a redrawn top bar keeps working. */
  init() {
    if (this._wired) return;
    this._wired = true;
    this._ensureMenu();
    document.addEventListener('click', (e) => {
      const t = e.target;
      if (t && typeof t.closest === 'function' && t.closest('#user-avatar')) {
        if (this.isOpen()) this.close();
        else this.open();
        return;
      }
      if (this._pressing || !this.isOpen()) return;
      if (!this._menu.contains(t)) this.close();
    });
    document.addEventListener('keydown', (e) => {
      if (!this.isOpen()) return;
      if (e.key === 'Escape') {
        e.preventDefault();
        this.close();
        document.getElementById('user-avatar')?.focus();
      } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        this._step(e.key === 'ArrowDown' ? 1 : -1);
      }
    });
  },

  /** The drop-down `user-menu`, built beside the avatar the first time it is needed. */
  _ensureMenu() {
    const avatar = document.getElementById('user-avatar');
    if (this._menu && this._menu.isConnected) return this._menu;
    this._menu = document.getElementById('user-menu') || (avatar ? this._build(avatar) : null);
    if (this._menu && !this._menu.dataset.wired) {
      this._menu.dataset.wired = '1';
      this._menu.addEventListener('click', (e) => this._onClick(e));
    }
    if (avatar) {
      avatar.setAttribute('aria-haspopup', 'menu');
      avatar.setAttribute('aria-controls', 'user-menu');
      avatar.setAttribute('aria-expanded', 'false');
    }
    return this._menu;
  },

  _build(avatar) {
    const menu = document.createElement('div');
    menu.id = 'user-menu';
    menu.className = 'user-menu hidden';
    menu.setAttribute('role', 'menu');
    menu.setAttribute('aria-label', 'Tài khoản');
    setHTML(menu, html`<div class="um-head"><div class="um-name"></div><div class="um-email"></div><div class="um-badges"></div></div>
      <div class="um-list">
        ${item('auto', 'bot', 'Tự động hoá', { only: 'teacher' })}
        ${item('sitemap', 'map', 'Bản đồ chức năng')}
        ${item('shortcuts', 'helpCircle', 'Phím tắt')}
        <div class="um-zoom" role="group" aria-label="Cỡ chữ"><span class="um-zoom-label">Cỡ chữ</span>
          <button type="button" class="um-zoom-btn" role="menuitem" data-action="zoom-down" aria-label="Giảm cỡ chữ">A−</button>
          <span class="um-zoom-value">100%</span>
          <button type="button" class="um-zoom-btn" role="menuitem" data-action="zoom-up" aria-label="Tăng cỡ chữ">A+</button></div>
        <div class="um-sep" role="separator"></div>
        ${item('logout', 'logOut', 'Đăng xuất', { danger: true })}
      </div>`);
    (avatar.parentNode || document.body).appendChild(menu);
    return menu;
  },

  isOpen() {
    return !!(this._menu && this._menu.isConnected && !this._menu.classList.contains('hidden'));
  },

  open() {
    if (!this._ensureMenu()) return;
    this.refresh();
    this._menu.classList.remove('hidden');
    document.getElementById('user-avatar')?.setAttribute('aria-expanded', 'true');
    setTimeout(() => {
      if (this.isOpen()) this._items()[0]?.focus();
    }, 50);
  },

  close() {
    if (!this.isOpen()) return;
    this._menu.classList.add('hidden');
    document.getElementById('user-avatar')?.setAttribute('aria-expanded', 'false');
  },

  /** Header, badges, role-limited items and the text size, as they are now. */
  refresh() {
    const m = this._menu;
    if (!m) return;
    const auth = globalThis.Auth;
    const role = auth?.role || null;
    m.querySelector('.um-name').textContent = this.displayName(auth);
    const email = auth?.user?.email;
    m.querySelector('.um-email').textContent = typeof email === 'string' ? email : '';
    const badges = [];
    if (role) {
      const [label, cls] = ROLE_BADGES[role] || [role, 'um-badge-green'];
      badges.push(html`<span class="um-badge ${cls}">${label}</span>`);
    }
    if (Sitemap.isDev()) badges.push(html`<span class="um-badge um-badge-dev">DEV</span>`);
    if (Sitemap.isSchoolAdmin()) badges.push(html`<span class="um-badge um-badge-school">${raw(Icon.svg('school', { size: 12 }))}Admin trường</span>`);
    setHTML(m.querySelector('.um-badges'), html`${badges}`);
    for (const el of m.querySelectorAll('[data-only-role]')) el.classList.toggle('hidden', el.dataset.onlyRole !== role);
    // Sign-out needs someone signed in: its top-bar button only exists then.
    const signedIn = !!document.getElementById('auth-logout');
    m.querySelector('[data-action="logout"]').classList.toggle('hidden', !signedIn);
    m.querySelector('.um-sep').classList.toggle('hidden', !signedIn);
    this._copyZoom();
  },

  _copyZoom() {
    const shown = document.getElementById('text-size-value')?.textContent;
    if (shown) this._menu.querySelector('.um-zoom-value').textContent = shown;
  },

  _items() {
    return [...this._menu.querySelectorAll('[role="menuitem"]')].filter((el) => !el.classList.contains('hidden'));
  },

  _step(delta) {
    const items = this._items();
    if (!items.length) return;
    const at = items.indexOf(document.activeElement);
    items[(at + delta + items.length) % items.length].focus();
  },

  /** Presses a top-bar control; its click is not a click outside the menu. */
  _press(id) {
    this._pressing = true;
    try {
      document.getElementById(id)?.click();
    } finally {
      this._pressing = false;
    }
  },

  _onClick(e) {
    const btn = e.target.closest('[data-action]');
    if (!btn) return;
    const action = btn.dataset.action;
    if (action === 'zoom-down' || action === 'zoom-up') {
      this._press(action === 'zoom-up' ? 'text-size-up' : 'text-size-down');
      this._copyZoom();
      return;
    }
    this.close();
    if (action === 'auto') this._press('auto-pipeline-btn');
    else if (action === 'sitemap') Sitemap.open();
    else if (action === 'shortcuts') KeyboardShortcuts.showHelp();
    else if (action === 'logout') this._press('auth-logout');
  },
};
