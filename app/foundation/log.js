// The application log: a ring of the newest 200 rows in memory, the newest 50 kept in the preferences
// store across reloads, every row mirrored to the developer console, and a floating dark panel.
// Secrets never enter a row: tokens, keys and PINs are masked in the message and the detail.
import { esc, raw } from './html.js';
import { Prefs } from './prefs.js';
import { toast } from './toast.js';
import { mod } from './lookup.js';
import { errorText } from './errors.js';
import { setHTML } from './markup-dom.js';

const KEY = 'voxamel_log';
const MAX = 200;
const KEEP = 50;
const SHOWN = 100;
const DETAIL_MAX = 500;
const LEVELS = ['info', 'ok', 'warn', 'error'];
export const LEVEL_COLORS = { info: '#79b8ff', ok: '#85e89d', warn: '#ffea7f', error: '#ff7b72' };

// ---- masking of secrets ----

const MASK = '[redacted]';
const SECRET_NAME = /(token|password|passwd|secret|api_?key|apikey|authorization|cookie)$|(^|_)(pin|key)$/i;
const SECRET_CAMEL = /[a-z](Key|Pin)$/;
const isSecretName = (k) => SECRET_NAME.test(k) || SECRET_CAMEL.test(k);
const TEXT_RULES = [
  // signed tokens and their prefixes (header part "eyJ...")
  [/eyJ[A-Za-z0-9_-]{6,}(?:\.[A-Za-z0-9_-]*){0,2}/g, '[jwt]'],
  [/\b(Bearer)\s+[A-Za-z0-9._~+/=-]{6,}/gi, '$1 ' + MASK],
  // name=value and "name": "value" for secret-looking names
  [/\b([\w-]*(?:token|password|secret|api_?key|apikey|pin))(["']?\s*[:=]\s*["']?)(?!\[)([^"'&\s,;}]+)/gi, '$1$2' + MASK],
  [/([?&#](?:key|p_pin|pin)=)[^&\s"']+/gi, '$1' + MASK],
  // provider API keys and stored vault values
  [/AIza[0-9A-Za-z_-]{20,}/g, '[api-key]'],
  [/\b(?:sb_secret|gsk|sk)[-_][A-Za-z0-9_-]{16,}/g, '[api-key]'],
  [/enc:v1:[A-Za-z0-9+/=]{8,}/g, 'enc:v1:' + MASK],
  // 32-character invitation and report tokens
  [/(?<![A-Za-z0-9])[A-Za-z0-9]{32}(?![A-Za-z0-9])/g, '[token]'],
];

/** Text with tokens, API keys and PINs masked. */
export function redact(text) {
  let s = String(text ?? '');
  for (const [re, to] of TEXT_RULES) s = s.replace(re, to);
  return s;
}

function maskValues(value, depth = 0) {
  if (value === null || typeof value !== 'object' || depth > 6) return value;
  if (value instanceof Error) return { name: value.name, message: value.message };
  if (Array.isArray(value)) return value.map((v) => maskValues(v, depth + 1));
  const out = {};
  for (const [k, v] of Object.entries(value)) {
    out[k] = isSecretName(k) && v !== null && v !== '' && typeof v !== 'object' && typeof v !== 'boolean' ? MASK : maskValues(v, depth + 1);
  }
  return out;
}

/** The detail as stored in a row: JSON text, secrets masked, cut to 500 characters; null for none. */
export function detailText(data) {
  if (data === undefined || data === null) return null;
  let text;
  try {
    text = JSON.stringify(maskValues(data));
  } catch {
    text = String(data);
  }
  if (text === undefined) text = String(data);
  return redact(text).slice(0, DETAIL_MAX);
}

function loadPersisted() {
  const rows = Prefs.getJSON(KEY, []);
  if (!Array.isArray(rows)) return [];
  return rows
    .filter((r) => r && typeof r === 'object' && LEVELS.includes(r.lvl) && typeof r.msg === 'string')
    .slice(-MAX);
}

function clockText(t) {
  const d = new Date(t);
  const hms = d.toLocaleTimeString('vi-VN', { hour: '2-digit', minute: '2-digit', second: '2-digit', hour12: false });
  return hms + '.' + String(d.getMilliseconds()).padStart(3, '0');
}

export const Log = {
  MAX,
  KEY,
  buf: loadPersisted(),
  panel: null,
  _open: false,
  _hooked: false,

  info(tag, msg, data) { this._push('info', tag, msg, data); },
  ok(tag, msg, data) { this._push('ok', tag, msg, data); },
  warn(tag, msg, data) { this._push('warn', tag, msg, data); },
  error(tag, msg, data) { this._push('error', tag, msg, data); },

  _push(lvl, tag, msg, data) {
    const row = { t: Date.now(), lvl, tag: String(tag ?? ''), msg: redact(msg), data: detailText(data) };
    this.buf.push(row);
    if (this.buf.length > MAX) this.buf.splice(0, this.buf.length - MAX);
    Prefs.setJSON(KEY, this.buf.slice(-KEEP));
    const line = ['[' + row.tag + ']', row.msg];
    if (row.data !== null) line.push(row.data);
    if (lvl === 'error') console.error(...line);
    else if (lvl === 'warn') console.warn(...line);
    else console.log(...line);
    if (this._open) this._draw();
    return row;
  },

  /** Builds the panel once and captures uncaught errors and rejections. */
  init() {
    if (!this.panel) {
      const p = document.createElement('section');
      p.id = 'log-panel';
      p.className = 'log-panel';
      p.hidden = true;
      p.setAttribute('aria-label', 'Voxamel Log');
      setHTML(p, raw(
        '<header class="log-head"><strong class="log-title">Voxamel Log (0)</strong><span class="log-actions">' +
        '<button type="button" data-log="dev">Gửi DEV</button>' +
        '<button type="button" data-log="clear">Xoá</button>' +
        '<button type="button" data-log="copy">Copy</button>' +
        '<button type="button" data-log="close" aria-label="Đóng">×</button></span></header>' +
        '<div class="log-body"></div>'));
      p.addEventListener('click', (e) => {
        const b = e.target.closest('[data-log]');
        if (b) this._action(b.dataset.log);
      });
      document.body.appendChild(p);
      this.panel = p;
    }
    if (!this._hooked) {
      this._hooked = true;
      window.addEventListener('error', (e) => {
        this.error('window', e.message || String(e.error || 'Lỗi không rõ'), { file: e.filename || '', line: e.lineno || 0 });
      });
      window.addEventListener('unhandledrejection', (e) => {
        const r = e.reason;
        this.error('promise', r && r.message ? String(r.message) : String(r));
      });
    }
  },

  toggle(force) {
    if (!this.panel) this.init();
    this._open = force === undefined ? !this._open : !!force;
    this.panel.hidden = !this._open;
    if (this._open) this._draw();
  },

  clear() {
    this.buf.length = 0;
    Prefs.remove(KEY);
    this._draw();
  },

  /** All rows as text lines: ISO time, level, tag, message, detail. */
  text() {
    return this.buf
      .map((r) => `${new Date(r.t).toISOString()} [${r.lvl.toUpperCase()}] [${r.tag}] ${r.msg}${r.data !== null && r.data !== undefined ? ' | ' + r.data : ''}`)
      .join('\n');
  },

  async _action(what) {
    if (what === 'close') this.toggle(false);
    else if (what === 'clear') this.clear();
    else if (what === 'copy') {
      await copyText(this.text());
      toast('✓ Đã copy log', 'success');
    } else if (what === 'dev') {
      const d = mod('Diagnostic');
      if (d && typeof d.export === 'function') {
        try {
          await d.export();
        } catch (err) {
          this.error('diag', 'Diagnostic.export: ' + errorText(err));
        }
      } else toast('Module chẩn đoán chưa sẵn sàng', 'warn');
    }
  },

  _draw() {
    if (!this.panel) return;
    this.panel.querySelector('.log-title').textContent = `Voxamel Log (${this.buf.length})`;
    const body = this.panel.querySelector('.log-body');
    setHTML(body, raw(this.buf.slice(-SHOWN).map((r) => {
      const color = LEVEL_COLORS[r.lvl] || LEVEL_COLORS.info;
      return `<div class="log-row" data-lvl="${esc(r.lvl)}" style="border-left-color:${color}">` +
        `<span class="log-time">${esc(clockText(r.t))}</span> <span class="log-tag" style="color:${color}">[${esc(r.tag)}]</span> ` +
        `<span class="log-msg">${esc(r.msg)}</span>` +
        (r.data !== null && r.data !== undefined ? `<div class="log-data">${esc(r.data)}</div>` : '') +
        '</div>';
    }).join('')));
    body.scrollTop = body.scrollHeight;
  },
};

async function copyText(text) {
  try {
    await navigator.clipboard.writeText(text);
    return;
  } catch {
    /* no clipboard permission: the selection route below */
  }
  const ta = document.createElement('textarea');
  ta.value = text;
  ta.setAttribute('readonly', '');
  ta.style.cssText = 'position:fixed;opacity:0;left:-9999px';
  document.body.appendChild(ta);
  ta.select();
  try {
    document.execCommand('copy');
  } catch {
    /* nothing more to try */
  }
  ta.remove();
}
