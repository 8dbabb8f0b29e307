// The UI primitives every screen uses: identifiers, formatting, transient notices, dialogs, the form
// modal and the external-link opener. Dialog titles and bodies are escaped markup (the `html` tag's
// result) or plain text, which is shown as text.
import { esc, html, TrustedHTML } from './html.js';
import { Log } from './log.js';
import { toast } from './toast.js';
import { openOverlay } from './overlay.js';

export { esc, toast };

// ---- identifiers and formatting ----

/** A fresh random version-4 UUID, lower-case. */
export function uid() {
  const c = globalThis.crypto;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  const b = new Uint8Array(16);
  c.getRandomValues(b);
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const h = [...b].map((x) => x.toString(16).padStart(2, '0')).join('');
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

const UUID_RE = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
export function isUUID(s) {
  return typeof s === 'string' && UUID_RE.test(s);
}

export function fmtSize(b) {
  const n = Number(b) || 0;
  if (n < 1024) return n + ' B';
  if (n < 1048576) return (n / 1024).toFixed(1) + ' KB';
  return (n / 1048576).toFixed(1) + ' MB';
}

/** "14/12/2025 08:05" in the Vietnamese locale; empty text for no valid time. */
export function fmtDate(t) {
  const d = new Date(t);
  if (t === null || t === undefined || t === '' || Number.isNaN(d.getTime())) return '';
  const date = d.toLocaleDateString('vi-VN');
  const time = d.toLocaleTimeString('vi-VN', { hour: '2-digit', minute: '2-digit', hour12: false });
  return date + ' ' + time;
}

/** The avatar letters of a name: the first letters of its last two words, upper-cased. */
export function initials(name) {
  return String(name || '').trim().split(/\s+/).filter(Boolean).slice(-2).map((w) => w[0]).join('').toUpperCase();
}

export function _nlToBr(s) {
  return typeof s === 'string' ? s.replace(/\r?\n/g, '<br>') : s;
}

/** Escaped markup as it is; plain text escaped, its line breaks kept as <br>. */
function textLines(v) {
  if (v instanceof TrustedHTML) return v;
  return html`${String(v ?? '').split(/\r?\n/).map((line, i) => (i ? html`<br>${line}` : line))}`;
}

// ---- dialogs ----

/**
 * The one dialog routine of both families. Resolves { ok, value } once the dialog is closed.
 * cfg: family ('ui' | 'async'), kind, title, body (escaped markup or plain text), input ({ value, placeholder, expected }),
 * okText, cancelText (null: no cancel button), danger, width.
 */
function openDialog(cfg) {
  return new Promise((resolve) => {
    const hasCancel = cfg.cancelText !== null && cfg.cancelText !== undefined;
    const iconName = { danger: 'alert', warn: 'alert', success: 'checkCircle', question: 'helpCircle' }[cfg.kind] || 'info';
    const markup = html`<div class="dlg kind-${cfg.kind || 'info'}${cfg.danger ? ' is-danger' : ''}" role="dialog" aria-modal="true" style="max-width:${cfg.width}px">${
      cfg.family === 'ui' && html`<div class="dlg-icon"><span data-icon="${iconName}" data-icon-size="22" aria-hidden="true"></span></div>`
    }<div class="dlg-main">${
      cfg.title && html`<h2 class="dlg-title">${cfg.title}</h2>`
    }<div class="dlg-body">${textLines(cfg.body)}</div>${
      cfg.input && html`<input class="dlg-input input" type="text" autocomplete="off" spellcheck="false">`
    }</div><div class="dlg-actions">${
      hasCancel && html`<button type="button" class="btn btn-ghost" data-dlg="cancel">${cfg.cancelText}</button>`
    }<button type="button" class="btn ${cfg.danger ? 'btn-danger' : 'btn-primary'}" data-dlg="ok">${cfg.okText}</button></div></div>`;
    let answer = { ok: false, value: null };
    let input = null;
    const finish = (ok) => {
      answer = { ok, value: ok && input ? input.value : null };
      dialog.close();
    };
    const okAllowed = () => expected === null || (input && input.value === expected);
    const confirm = () => { if (okAllowed()) finish(true); };
    const dialog = openOverlay({
      className: `dlg-backdrop dlg-${cfg.family}`,
      markup,
      backdrop: false,
      onKey(e) {
        if (e.key === 'Escape') {
          e.preventDefault();
          e.stopPropagation();
          // Without a cancel button the first family reads Esc as "OK"; the second always as "no".
          finish(!hasCancel && cfg.family === 'ui');
        } else if (e.key === 'Enter' && !e.isComposing) {
          const t = e.target;
          if (t && t.tagName === 'BUTTON' && overlay.contains(t)) return; // the button's own activation
          if (input && t !== input && cfg.family === 'ui') return;
          e.preventDefault();
          e.stopPropagation();
          confirm();
        }
      },
      onClose: () => resolve(answer),
    });
    const overlay = dialog.el;
    const box = overlay.firstElementChild;
    input = overlay.querySelector('.dlg-input');
    const okBtn = overlay.querySelector('[data-dlg="ok"]');
    const title = overlay.querySelector('.dlg-title');
    if (title) {
      title.id = 'dlg-t-' + Math.random().toString(36).slice(2, 9);
      box.setAttribute('aria-labelledby', title.id);
    }
    if (input) {
      input.value = cfg.input.value ?? '';
      if (cfg.input.placeholder) input.placeholder = cfg.input.placeholder;
    }
    const expected = cfg.input && cfg.input.expected !== undefined && cfg.input.expected !== null ? String(cfg.input.expected) : null;
    const syncOk = () => { okBtn.disabled = !okAllowed(); };
    if (expected !== null) {
      syncOk();
      input.addEventListener('input', syncOk);
    }
    overlay.addEventListener('click', (e) => {
      const btn = e.target.closest('[data-dlg]');
      if (btn) {
        if (btn.dataset.dlg === 'ok') confirm();
        else finish(false);
      } else if (e.target === overlay && (hasCancel || cfg.family === 'async')) {
        finish(false);
      }
    });
    const focusTarget = input || okBtn;
    setTimeout(() => {
      // A person who already clicked into the box keeps their place.
      if (!dialog.isOpen() || overlay.contains(document.activeElement)) return;
      focusTarget.focus();
      if (input) input.select();
    }, cfg.family === 'ui' ? 50 : 0);
  });
}

function alertKind(message) {
  const m = String(message ?? '').toLowerCase();
  if (m.includes('lỗi') || m.includes('thất bại') || m.includes('error')) return 'danger';
  if (/data-icon=["'](check|checkcircle)["']/.test(m) || m.includes('thành công') || m.includes('xong')) return 'success';
  return 'info';
}

/** A message with one "OK" button; answers true when dismissed. */
export async function uiAlert(message, title) {
  await openDialog({ family: 'ui', kind: alertKind(message), title: title || '', body: message, okText: 'OK', cancelText: null, width: 440 });
  return true;
}

export async function uiConfirm(message, options = {}) {
  const o = { title: 'Xác nhận', okText: 'Đồng ý', cancelText: 'Huỷ', danger: false, ...options };
  const r = await openDialog({
    family: 'ui', kind: o.danger ? 'danger' : 'question', title: o.title, body: message,
    okText: o.okText, cancelText: o.cancelText, danger: !!o.danger, width: 440,
  });
  return r.ok;
}

/** The typed text, or null when cancelled. */
export async function uiPrompt(message, defaultValue = '', options = {}) {
  const o = { okText: 'OK', cancelText: 'Huỷ', ...options };
  const r = await openDialog({
    family: 'ui', kind: 'question', title: o.title || '', body: message,
    input: { value: defaultValue ?? '', placeholder: o.placeholder }, okText: o.okText, cancelText: o.cancelText, width: 440,
  });
  return r.ok ? r.value : null;
}

export async function confirmAsync(title, body, opts = {}) {
  const r = await openDialog({
    family: 'async', kind: opts.danger ? 'danger' : 'question', title, body,
    okText: opts.okText || 'Xác nhận', cancelText: opts.hideCancel ? null : opts.cancelText || 'Huỷ', danger: !!opts.danger, width: 520,
  });
  return r.ok;
}

/** The input text on confirm; null on cancel. With `expected`, only that exact text confirms. */
export async function promptAsync(title, body, opts = {}) {
  const r = await openDialog({
    family: 'async', kind: opts.danger ? 'danger' : 'question', title, body,
    input: { value: '', placeholder: opts.placeholder, expected: opts.expected },
    okText: opts.okText || 'Xác nhận', cancelText: opts.cancelText || 'Huỷ', danger: !!opts.danger, width: 520,
  });
  return r.ok ? r.value : null;
}

export async function alertAsync(title, body, opts = {}) {
  await openDialog({
    family: 'async', kind: opts.danger ? 'danger' : 'info', title, body,
    okText: opts.okText || 'Đã hiểu', cancelText: null, danger: !!opts.danger, width: 520,
  });
}

/**
 * A form box with "Huỷ" and "Lưu". "Lưu" hands the body element to onOk and closes at once; it does
 * not wait for onOk. When onOk answers false (synchronously) the box stays open. Returns the overlay element so that the caller can wire the fields. Title and body
 * are escaped markup or plain text.
 */
export function modal(title, bodyHTML, onOk) {
  const dialog = openOverlay({
    className: 'dlg-backdrop dlg-modal',
    markup: html`<div class="dlg dlg-form" role="dialog" aria-modal="true" style="max-width:560px"><div class="dlg-main"><h2 class="dlg-title">${title}</h2><div class="dlg-body modal-body">${bodyHTML}</div></div><div class="dlg-actions"><button type="button" class="btn btn-ghost" data-dlg="cancel">Huỷ</button><button type="button" class="btn btn-primary" data-dlg="ok">Lưu</button></div></div>`,
    focus: 'input, select, textarea, [data-dlg="ok"]',
    focusDelay: 50,
    returnFocus: false,
  });
  const overlay = dialog.el;
  const body = overlay.querySelector('.modal-body');
  overlay.addEventListener('click', (e) => {
    const btn = e.target.closest('[data-dlg]');
    if (btn && btn.dataset.dlg === 'ok') {
      let p;
      try {
        p = onOk && onOk(body);
      } catch (err) {
        dialog.close();
        reportModalError(err);
        return;
      }
      // A form that finds a fault in what was typed answers false: the dialog stays open to mend it.
      if (p === false) return;
      dialog.close();
      if (p && typeof p.catch === 'function') p.catch((err) => reportModalError(err));
    } else if (btn) {
      dialog.close();
    }
  });
  return overlay;
}

function reportModalError(err) {
  const msg = (err && err.message) || String(err);
  Log.error('ui', 'modal: ' + msg);
  toast('Lỗi: ' + msg, 'danger', 6000);
}

// ---- external links ----

/** The raw command bridge the desktop host publishes, or null in an ordinary browser. */
export function hostBridge() {
  const h = globalThis.voxamelHost;
  return h && typeof h.invoke === 'function' ? h : null;
}

/**
 * Opens an address outside the application: through the host's opener facility, its shell facility,
 * or the raw bridge command, the first that succeeds; otherwise in a new browsing context.
 */
export async function openExternal(url) {
  if (!url) return;
  const href = String(url);
  const h = globalThis.voxamelHost || {};
  const steps = [
    ['opener', h.opener && typeof h.opener.openUrl === 'function' ? () => h.opener.openUrl(href) : null],
    ['shell', h.shell && typeof h.shell.open === 'function' ? () => h.shell.open(href) : null],
    ['bridge', typeof h.invoke === 'function' ? () => h.invoke('plugin:shell|open', { path: href }) : null],
  ];
  for (const [name, run] of steps) {
    if (!run) continue;
    try {
      await run();
      return;
    } catch (err) {
      console.warn(`openExternal: ${name} failed`, err);
    }
  }
  window.open(href, '_blank', 'noreferrer');
}

/**
 * Inside the desktop host, links meant for a new browsing context (target="_blank" or data-external)
 * go to the system's default handler. In an ordinary browser they keep their default behaviour.
 */
export function installExternalLinks(doc = document) {
  doc.addEventListener('click', (e) => {
    if (e.defaultPrevented || !hostBridge()) return;
    const a = e.target.closest && e.target.closest('a[href]');
    if (!a || !(a.target === '_blank' || a.hasAttribute('data-external'))) return;
    e.preventDefault();
    openExternal(a.href);
  });
}
