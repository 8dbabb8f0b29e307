// The developer lock: a developer's own PIN opens the developer screens for 30 minutes without input.
// The server keeps the real lock (its setting writes and monitoring refuse while it is closed); this
// page mirrors it: the mark "dev-unlocked" on the page shows the developer entries, the time of the
// last input lives in the per-tab store (closing the window locks), and a server refusal with the
// lock text closes it here too.
import { TabPrefs } from '../../foundation/prefs.js';
import { Log } from '../../foundation/log.js';
import { html } from '../../foundation/html.js';
import { toast } from '../../foundation/ui.js';
import { openOverlay } from '../../foundation/overlay.js';
import { mod } from '../../foundation/modules.js';
import { errorText } from '../../foundation/errors.js';
import { connectedCloud } from '../../cloud/cloud-gate.js';

const KEY = 'voxamel_dev_unlocked_at';
const IDLE_TIMEOUT_MS = 30 * 60_000;
const CHECK_MS = 60_000;
/** Input refreshes the stored time at most this often. */
const TOUCH_MS = 5000;
const PIN_MIN = 6;
const PIN_MAX = 50;
const INPUT_EVENTS = ['click', 'keydown', 'mousemove', 'scroll'];
/** The server's refusal while its lock is closed. */
export const LOCKED_TEXT = 'DEV mode đang khoá';
const UNLOCKED_MARK = 'dev-unlocked';
const SECTION = '.nav-section[data-only="dev"]';
const ENTRIES = '.nav-item[data-only="dev"]';

const isDev = () => !!mod('Access')?.isDev?.();

/** A PIN dialog: title, explanation lines, placeholder, button. Resolves the typed PIN or null. */
function askPin({ title, lines, placeholder, okText }) {
  return new Promise((resolve) => {
    let answer = null;
    const dialog = openOverlay({
      className: 'dlg-backdrop dlg-async dev-pin-dialog',
      backdrop: false,
      focus: 'input',
      markup: html`<form class="dlg kind-question" role="dialog" aria-modal="true" aria-label="${title}" style="max-width:480px">
        <div class="dlg-main"><h2 class="dlg-title">${title}</h2>
          <div class="dlg-body">${lines.map((l) => html`<p>${l}</p>`)}</div>
          <input class="dlg-input input" type="password" name="pin" autocomplete="off" placeholder="${placeholder}" maxlength="200">
        </div>
        <div class="dlg-actions"><button type="button" class="btn btn-ghost" data-dlg="cancel">Huỷ</button><button type="submit" class="btn btn-primary" data-dlg="ok">${okText}</button></div>
      </form>`,
      onClose: () => resolve(answer),
    });
    const form = dialog.el.querySelector('form');
    form.addEventListener('submit', (e) => {
      e.preventDefault();
      answer = form.elements.pin.value;
      dialog.close();
    });
    dialog.el.querySelector('[data-dlg="cancel"]').addEventListener('click', () => dialog.close());
  });
}

export const DevLock = {
  KEY,
  IDLE_TIMEOUT_MS,
  _timer: null,
  _onInput: null,
  _headerWired: null,

  /** Developers only: the page's mark, the section header as the lock's toggle, the idle watcher. */
  init() {
    if (!isDev()) return;
    this._wireHeader();
    this.apply();
    if (this.isUnlocked()) this._startWatcher();
  },

  /** Open for a developer whose last input is at most 30 minutes old; an older unlock locks here. */
  isUnlocked() {
    if (!isDev()) return false;
    const t = Number(TabPrefs.get(KEY));
    if (!t) return false;
    if (Date.now() - t > IDLE_TIMEOUT_MS) {
      this._close();
      return false;
    }
    return true;
  },

  unlock() {
    TabPrefs.set(KEY, String(Date.now()));
    this.apply();
    this._startWatcher();
  },

  /** Locks here and ends the server's unlock (its failure does not matter: it ends by itself). */
  lock() {
    this._close();
    const cloud = connectedCloud();
    if (cloud) Promise.resolve().then(() => cloud.rpc('dev_lock', {})).catch(() => {});
  },

  /** A server refusal because its lock is closed closes this page's lock too. */
  noteRefusal(err) {
    if (!errorText(err).includes(LOCKED_TEXT) || !TabPrefs.get(KEY)) return;
    Log.warn('devlock', 'Máy chủ đã khoá DEV mode');
    this._close();
  },

  _close() {
    TabPrefs.remove(KEY);
    this.apply();
    this._stopWatcher();
  },

  /** The page mark, the developer entries and the section's lock sign. */
  apply() {
    const open = isDev() && !!Number(TabPrefs.get(KEY));
    document.documentElement.classList.toggle(UNLOCKED_MARK, open);
    for (const h of document.querySelectorAll(SECTION)) {
      h.classList.toggle('hidden', !isDev());
      let sign = h.querySelector('.dev-lock-sign');
      if (!sign) {
        sign = document.createElement('span');
        sign.className = 'dev-lock-sign';
        sign.setAttribute('aria-hidden', 'true');
        h.prepend(sign);
      }
      sign.textContent = open ? '🔓' : '🔒';
      h.title = 'Bấm để mở khoá / khoá DEV mode';
    }
    for (const el of document.querySelectorAll(ENTRIES)) el.classList.toggle('hidden', !open);
  },

  _wireHeader() {
    const bars = [...document.querySelectorAll('.sidebar')];
    for (const bar of bars) {
      if (bar.dataset.devLockWired) continue;
      bar.dataset.devLockWired = '1';
      bar.addEventListener('click', (e) => {
        if (!e.target.closest || !e.target.closest(SECTION)) return;
        this.toggle();
      });
      bar.addEventListener('keydown', (e) => {
        if ((e.key === 'Enter' || e.key === ' ') && e.target.closest && e.target.closest(SECTION)) {
          e.preventDefault();
          this.toggle();
        }
      });
    }
  },

  /** The header's click: lock when open, else the PIN dialog. */
  toggle() {
    if (this.isUnlocked()) {
      this.lock();
      toast('Đã khoá DEV mode', 'info');
    } else this.showUnlockModal();
  },

  /** The first PIN, or the PIN that opens the lock. */
  async showUnlockModal() {
    if (!isDev()) {
      toast('Chỉ tài khoản DEV mới mở được mục này', 'warn');
      return;
    }
    const cloud = connectedCloud();
    let hasPin;
    try {
      if (!cloud) throw new Error('Chưa kết nối Supabase');
      hasPin = await cloud.rpc('has_dev_pin', {});
    } catch (err) {
      toast('Lỗi kết nối: ' + errorText(err), 'danger');
      return;
    }
    if (!hasPin) await this._firstPin(cloud);
    else await this._enterPin(cloud);
  },

  async _firstPin(cloud) {
    const pin = await askPin({
      title: 'Đặt PIN cho DEV mode',
      lines: [
        'Đây là lần đầu mở DEV mode. Đặt một PIN dài 6-50 ký tự để bảo vệ các tính năng quản trị.',
        'PIN phải khác mật khẩu Google của bạn.',
        'Quên PIN: xoá dòng PIN DEV của bạn (key bắt đầu bằng "dev_pin_hash:") trong cơ sở dữ liệu.',
        'DEV mode tự khoá lại sau 30 phút không thao tác.',
      ],
      placeholder: 'PIN ≥ 6 ký tự',
      okText: 'Đặt PIN',
    });
    if (pin === null) return;
    if (pin.length < PIN_MIN || pin.length > PIN_MAX) {
      toast('PIN phải dài 6-50 ký tự', 'warn');
      return;
    }
    try {
      const ok = await cloud.rpc('set_dev_pin', { p_pin: pin });
      if (ok === false) throw new Error('PIN hiện tại không đúng');
      this.unlock();
      toast('✓ Đã đặt PIN + mở khoá DEV mode (30 phút)', 'success');
    } catch (err) {
      toast('Lỗi đặt PIN: ' + errorText(err), 'danger');
    }
  },

  async _enterPin(cloud) {
    const pin = await askPin({
      title: 'Mở khoá DEV mode',
      lines: ['Nhập PIN DEV của bạn để truy cập các tính năng quản trị.', 'Auto khoá lại sau 30 phút không thao tác.'],
      placeholder: 'PIN của bạn',
      okText: 'Mở khoá',
    });
    if (pin === null) return;
    try {
      const ok = await cloud.rpc('verify_dev_pin', { p_pin: pin });
      if (ok === true) {
        this.unlock();
        toast('✓ Đã mở khoá DEV mode (30 phút)', 'success');
      } else toast('PIN sai. Thử lại.', 'danger');
    } catch (err) {
      toast('Lỗi xác thực: ' + errorText(err), 'danger');
    }
  },

  // ---- idle watcher ----

  _startWatcher() {
    if (this._timer) return;
    this._onInput = () => {
      const t = Number(TabPrefs.get(KEY));
      if (t && Date.now() - t >= TOUCH_MS) TabPrefs.set(KEY, String(Date.now()));
    };
    for (const type of INPUT_EVENTS) document.addEventListener(type, this._onInput, { capture: true, passive: true });
    this._timer = setInterval(() => {
      const t = Number(TabPrefs.get(KEY));
      if (t && Date.now() - t > IDLE_TIMEOUT_MS) {
        this.lock();
        toast('Đã tự khoá DEV mode (30 phút không thao tác)', 'warn');
      }
    }, CHECK_MS);
  },

  _stopWatcher() {
    if (this._timer) clearInterval(this._timer);
    this._timer = null;
    if (this._onInput) for (const type of INPUT_EVENTS) document.removeEventListener(type, this._onInput, { capture: true });
    this._onInput = null;
  },
};
