// The command palette: one search field over every page of the viewer's workspace, typed with or
// without Vietnamese accents. Arrow keys choose, Enter goes there. Scoring is plain and predictable:
// a name that starts with the query beats a query found anywhere, which beats its letters in order.
import { html, raw } from '../foundation/html.js';
import { Icon } from '../foundation/icons.js';
import { Sitemap } from './sitemap.js';
import { fold } from '../foundation/fold.js';
import { setHTML } from '../foundation/markup-dom.js';
import { openOverlay } from '../foundation/overlay.js';

const MAX = 30;

/** Whether the characters of `needle` appear in `hay` in this order (not necessarily adjacent). */
function inOrder(needle, hay) {
  let at = 0;
  for (const ch of needle) {
    at = hay.indexOf(ch, at);
    if (at < 0) return false;
    at += ch.length;
  }
  return true;
}

export const CommandPalette = {
  MAX,
  _overlay: null,
  _handle: null,
  _shown: [],
  _sel: 0,

  /** Search form: accents removed, "đ" as "d", lower-case, trimmed. */
  normalize(text) {
    return fold(text).trim();
  },

  /** 100 name starts with it, 50 found anywhere, 10 letters in order, +200 exact name; 0 = no match. */
  score(entry, query) {
    const q = this.normalize(query);
    const name = this.normalize(entry.name);
    const hay = this.normalize([entry.name, entry.kw, entry.desc, entry.route, entry.group].join(' '));
    let s = 0;
    if (name.startsWith(q)) s = 100;
    else if (hay.includes(q)) s = 50;
    else if (inOrder(q, hay)) s = 10;
    if (s && name === q) s += 200;
    return s;
  },

  /** The entries that match, best first, catalogue order among equals; at most 30. */
  search(entries, query) {
    return entries
      .map((entry) => ({ entry, score: this.score(entry, query) }))
      .filter((r) => r.score > 0)
      .sort((a, b) => b.score - a.score)
      .slice(0, MAX)
      .map((r) => r.entry);
  },

  /** Every page the viewer may jump to. Developer groups only for developers. */
  entries() {
    return Sitemap.entries(Sitemap.groupsFor(Sitemap.viewerRole('student'), { keepAdminOnly: true }));
  },

  isOpen() {
    return !!(this._overlay && this._overlay.isConnected);
  },

  open() {
    if (this.isOpen()) {
      this._overlay.querySelector('.cmdk-input').focus();
      return;
    }
    this.close(); // one left behind when its element was taken out of the page
    this._handle = openOverlay({
      className: 'cmdk-backdrop',
      focus: '.cmdk-input',
      focusDelay: null,
      onKey: (e, close) => {
        if (e.key === 'Escape' && !e.isComposing) {
          e.preventDefault();
          close();
        }
      },
      onClose: () => {
        this._overlay = null;
        this._handle = null;
        this._shown = [];
      },
      markup: html`<div class="cmdk" role="dialog" aria-modal="true" aria-label="Tìm trang">
      <label class="cmdk-find">${raw(Icon.svg('search', { size: 18 }))}<input class="cmdk-input" type="text" role="combobox" aria-expanded="true" aria-controls="cmdk-list" aria-autocomplete="list" placeholder="Tìm trang, tính năng… (gõ tiếng Việt có/không dấu đều được)" autocomplete="off" spellcheck="false"></label>
      <ul class="cmdk-list" id="cmdk-list" role="listbox"></ul>
      <footer class="cmdk-foot"><span><kbd>↑</kbd><kbd>↓</kbd> chọn</span><span><kbd>Enter</kbd> mở trang</span><span><kbd>Esc</kbd> đóng</span></footer>
    </div>`,
    });
    const overlay = this._handle.el;
    const input = overlay.querySelector('.cmdk-input');
    const all = this.entries();
    input.addEventListener('input', () => this._show(this.search(all, input.value), input.value));
    input.addEventListener('keydown', (e) => {
      if (e.isComposing) return;
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        this._select(this._sel + (e.key === 'ArrowDown' ? 1 : -1));
      } else if (e.key === 'Enter') {
        e.preventDefault();
        this.choose(this._sel);
      }
    });
    overlay.addEventListener('click', (e) => {
      const row = e.target.closest('.cmdk-item');
      if (row) this.choose(Number(row.dataset.i));
    });
    overlay.addEventListener('mousemove', (e) => {
      const row = e.target.closest('.cmdk-item');
      if (row && Number(row.dataset.i) !== this._sel) this._select(Number(row.dataset.i), false);
    });
    this._overlay = overlay;
    this._show(all.slice(0, MAX), '');
  },

  close() {
    if (this._handle) this._handle.close();
  },

  /** Closes the palette and goes to the entry shown at position i. */
  choose(i) {
    const entry = this._shown[i];
    if (!entry) return;
    this.close();
    Sitemap.navigate(entry.route);
  },

  _show(entries, query) {
    this._shown = entries;
    const list = this._overlay.querySelector('.cmdk-list');
    setHTML(list, entries.length
      ? html`${entries.map((e, i) => html`<li class="cmdk-item" role="option" id="cmdk-${i}" data-i="${i}" aria-selected="false">
          <span class="cmdk-icon">${raw(Icon.svg(e.icon, { size: 18 }))}</span>
          <span class="cmdk-text"><span class="cmdk-name">${e.name}</span><span class="cmdk-desc">${e.group} · ${e.desc}</span></span>
          <span class="cmdk-route">${e.route}</span>
        </li>`)}`
      : html`<li class="cmdk-empty">Không tìm thấy gì khớp "${query}"</li>`);
    this._select(0);
  },

  _select(i, scroll = true) {
    if (!this._overlay || !this._shown.length) return;
    this._sel = Math.max(0, Math.min(this._shown.length - 1, i));
    const rows = this._overlay.querySelectorAll('.cmdk-item');
    rows.forEach((row, k) => {
      const on = k === this._sel;
      row.classList.toggle('selected', on);
      row.setAttribute('aria-selected', on ? 'true' : 'false');
    });
    this._overlay.querySelector('.cmdk-input').setAttribute('aria-activedescendant', `cmdk-${this._sel}`);
    if (scroll) rows[this._sel]?.scrollIntoView?.({ block: 'nearest' });
  },
};
