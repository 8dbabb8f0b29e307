// Global keyboard shortcuts and their help window. One capturing key listener: Ctrl/Cmd+K works even
// while typing; the other keys only outside text fields, so typing is never hijacked. The function
// map's own key (G) is installed by the map.
import { alertAsync, uiConfirm } from '../foundation/ui.js';
import { html } from '../foundation/html.js';
import { CommandPalette } from './palette.js';
import { Sitemap, isTextField } from './sitemap.js';

/** The help window's rows: keys as shown, and what they do. */
const HELP = [
  [['Ctrl', 'K'], 'Mở Command Palette (tìm trang nhanh)'],
  [['Ctrl', '/'], 'Mở Command Palette (cách khác)'],
  [['Shift', '?'], 'Hiện trợ giúp này'],
  [['Esc'], 'Đóng modal / palette'],
  [['Alt', 'H'], 'Về trang Tổng quan'],
  [['Alt', 'S'], 'Focus vào ô tìm kiếm trên trang'],
  [['Alt', 'M'], 'Thu/mở sidebar'],
  [['Alt', 'L'], 'Đăng xuất'],
  [['↑', '↓'], 'Trong palette: chọn item'],
  [['Enter'], 'Trong palette: đi tới page đã chọn'],
];

/** The letter of a key press, also when Alt turns it into another character (Option on a Mac). */
function letter(e) {
  if (/^Key[A-Z]$/.test(e.code || '')) return e.code.slice(3).toLowerCase();
  return String(e.key || '').toLowerCase();
}

function visible(el) {
  return !!(el.offsetWidth || el.offsetHeight || el.getClientRects().length);
}

export const KeyboardShortcuts = {
  HELP,
  _installed: false,
  _help: null,

  init() {
    if (this._installed) return;
    this._installed = true;
    document.addEventListener('keydown', (e) => this._onKey(e), true);
    document.getElementById('kbd-help-btn')?.addEventListener('click', () => this.showHelp());
  },

  _onKey(e) {
    if (e.isComposing) return;
    const mod = e.ctrlKey || e.metaKey;
    const typing = isTextField(e.target);
    const k = letter(e);
    if (mod && !e.altKey && k === 'k') {
      e.preventDefault();
      this.openPalette();
    } else if (e.key === 'Escape') {
      // the palette, like every overlay, closes itself on Esc
      if (!CommandPalette.isOpen() && this.isHelpOpen()) {
        e.preventDefault();
        this.closeHelp();
      }
    } else if (typing || Sitemap.isOpen() || document.querySelector('.dlg-backdrop')) {
      // every other key belongs to the field, or to the dialog or map in front
    } else if (mod && !e.altKey && (e.key === '/' || e.code === 'Slash')) {
      e.preventDefault();
      this.openPalette();
    } else if (!mod && !e.altKey && (e.key === '?' || (e.shiftKey && e.key === '/'))) {
      e.preventDefault();
      this.showHelp();
    } else if (e.altKey && !mod && !e.shiftKey && 'hsml'.includes(k) && k.length === 1) {
      e.preventDefault();
      if (k === 'h') this.goHome();
      else if (k === 's') this.focusSearch();
      else if (k === 'm') document.getElementById('rail-toggle')?.click();
      else this.logout();
    }
  },

  /** Opens the palette in place of the help window or the map; not over another open dialog. */
  openPalette() {
    this.closeHelp();
    Sitemap.close();
    if (document.querySelector('.dlg-backdrop')) return false;
    CommandPalette.open();
    return true;
  },

  goHome() {
    Sitemap.navigate(Sitemap.viewerRole('teacher') === 'student' ? 'student/overview' : 'teacher/dashboard');
  },

  /** Focuses and selects the first visible search field. Answers it, or null. */
  focusSearch() {
    const field = [...document.querySelectorAll('input')].find((el) => {
      const ph = el.getAttribute('placeholder') || '';
      return (el.type === 'search' || ph.includes('ìm') || /search/i.test(ph)) && !el.disabled && visible(el);
    });
    if (!field) return null;
    field.focus();
    field.select?.();
    return field;
  },

  /** Asks first; signs out through the sign-in module when someone is signed in. */
  async logout() {
    const btn = document.getElementById('auth-logout');
    const auth = globalThis.Auth;
    const canSignOut = !!btn || (auth && auth.user && typeof auth.signOut === 'function');
    if (!canSignOut) return false;
    const ok = await uiConfirm('Đăng xuất khỏi tài khoản hiện tại?', { title: 'Đăng xuất?', okText: 'Đăng xuất', danger: true });
    if (!ok) return false;
    if (btn) btn.click();
    else await auth.signOut();
    return true;
  },

  isHelpOpen() {
    return !!(this._help && this._help.isConnected);
  },

  closeHelp() {
    if (this.isHelpOpen()) this._help.querySelector('[data-dlg="ok"]')?.click();
  },

  /** The help window ("Phím tắt"): one row per shortcut; closed by "Đóng", Esc or the backdrop. */
  async showHelp() {
    if (this.isHelpOpen()) return;
    CommandPalette.close();
    const rows = HELP.map(([keys, what]) => html`<tr><td class="kbd-keys">${keys.map((key, i) => html`${i ? ' + ' : ''}<kbd>${key}</kbd>`)}</td><td>${what}</td></tr>`);
    const table = html`<table class="kbd-table"><tbody>${rows}</tbody></table>`;
    const body = html`${table}<p class="kbd-tip">Mẹo: nhấn <kbd>Ctrl</kbd> + <kbd>K</kbd> ở bất cứ đâu, kể cả khi đang gõ, để nhảy tới trang bất kỳ (trên Mac: <kbd>Cmd</kbd> + <kbd>K</kbd>).</p>`;
    const closed = alertAsync('Phím tắt', body, { okText: 'Đóng' });
    // The dialog is in the page as soon as it is asked for: the newest backdrop is ours.
    const all = document.querySelectorAll('.dlg-backdrop');
    this._help = all[all.length - 1] || null;
    this._help?.classList.add('kbd-help');
    await closed;
    this._help = null;
  },
};
