// The student's readings (page s-materials, "Bài đọc"): the list of readings of their classes, the
// viewer with its minimum reading time, read marks, and the unread counter of the sidebar entry.
// At most one countdown runs: opening a reading, "← Quay lại" or leaving the page stops it; each tick
// changes only the timer texts and buttons, never the text being read.
import { Bus } from '../../foundation/bus.js';
import { Log } from '../../foundation/log.js';
import { html } from '../../foundation/html.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { toast, confirmAsync } from '../../foundation/ui.js';
import { mod } from '../../foundation/modules.js';
import { errorText } from '../../foundation/errors.js';
import { onShown } from '../../shell/page-watch.js';
import { formatMaterial } from './format.js';

const PAGE = 's-materials';
const BADGE = 's-mat-badge';
const NEEDS_STUDENT_TEXT = 'Cần đăng nhập tài khoản học sinh để xem bài đọc.';
const DONE_TEXT = 'Bạn đã đọc đủ thời gian — có thể đánh dấu đã đọc';

const cloud = () => mod('Cloud');
const signedStudent = () => {
  const c = cloud();
  return !!c && c.enabled() && mod('Auth')?.role === 'student';
};
const fmtTime = (t) => new Date(t).toLocaleString('vi-VN', { hour: '2-digit', minute: '2-digit', day: '2-digit', month: '2-digit', year: 'numeric' });
const readAt = (m) => (Array.isArray(m.material_reads) && m.material_reads[0] ? m.material_reads[0].read_at || true : null);
const teacherName = (m) => m.classes?.profiles?.full_name || 'Giáo viên';

/** Seconds as MM:SS. */
export function mmss(sec) {
  const s = Math.max(0, Math.floor(sec));
  return `${String(Math.floor(s / 60)).padStart(2, '0')}:${String(s % 60).padStart(2, '0')}`;
}

/** A minimum reading time in words: "45s", "30 phút" or "1:30". */
export function durationText(sec) {
  const s = Math.max(0, Math.floor(sec));
  if (s < 60) return s + 's';
  if (s % 60 === 0) return s / 60 + ' phút';
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

function cardView(m, now) {
  const read = readAt(m);
  const overdue = !read && m.due_at && new Date(m.due_at).getTime() < now;
  const edge = read ? 'read' : overdue ? 'overdue' : 'open';
  return html`<article class="card mat-card edge-${edge}" data-action="open" data-id="${m.id}">
    <h3 class="mat-title">${m.title}</h3>
    <div class="muted small">${m.classes?.name || ''} · ${teacherName(m)}</div>
    ${m.note ? html`<p class="mat-note">${m.note}</p>` : ''}
    <div class="small mat-state">${read ? (read === true ? 'Đã đọc' : 'Đã đọc ' + fmtTime(read)) : 'Chưa đọc'}${m.due_at ? html` · Hạn: ${fmtTime(m.due_at)}${overdue ? ' (đã quá hạn)' : ''}` : ''}</div>
    <button type="button" class="btn btn-ghost btn-sm" data-action="open" data-id="${m.id}">Mở đọc →</button>
  </article>`;
}

function listView(rows, now) {
  const unread = rows.filter((m) => !readAt(m)).length;
  const head = html`<header class="page-head"><div><h1>Bài đọc</h1><p class="page-sub">${rows.length} bài · ${
    unread ? html`<span class="text-danger">${unread} chưa đọc</span>` : html`<span class="text-success">Tất cả đã đọc</span>`}</p></div></header>`;
  if (!rows.length) {
    return html`${head}<div class="page-body"><div class="empty-state"><span class="empty-icon" data-icon="bookOpen" data-icon-size="28" aria-hidden="true"></span>
      <p>Chưa có bài đọc nào. Giáo viên sẽ gửi bài đọc qua các lớp bạn tham gia.</p></div></div>`;
  }
  return html`${head}<div class="page-body mat-list">${rows.map((m) => cardView(m, now))}</div>`;
}

function viewerView(m, secs) {
  const read = readAt(m);
  const actions = read
    ? html`<div class="mat-actions"><button type="button" class="btn btn-ghost" data-action="unmark">↩ Bỏ đánh dấu đã đọc</button>
        <p class="text-success small">Bạn đã đánh dấu đọc bài này lúc ${read === true ? '' : fmtTime(read)}</p></div>`
    : html`<div class="alert alert-info mat-notice" data-timer-notice>Em cần mở bài đọc ít nhất ${durationText(secs)} trước khi đánh dấu đã đọc. <b data-timer-left>Còn ${mmss(secs)}</b></div>
        <div class="mat-actions"><button type="button" class="btn btn-primary" data-action="mark" data-timer-btn disabled>${mmss(secs)}</button></div>`;
  const bottom = read ? '' : html`<div class="mat-actions mat-actions-end"><button type="button" class="btn btn-primary" data-action="mark" data-timer-btn-end disabled>${mmss(secs)}</button></div>`;
  return html`<header class="page-head"><div><button type="button" class="btn btn-ghost btn-sm" data-action="back">← Quay lại</button>
      <h1>${m.title}</h1><p class="page-sub">${m.classes?.name || ''} · ${teacherName(m)}${m.due_at ? html` · Hạn: ${fmtTime(m.due_at)}` : ''}</p></div></header>
    <div class="page-body">${m.note ? html`<div class="alert alert-warn">${m.note}</div>` : ''}${actions}
      <div class="card mat-content">${formatMaterial(m.content)}</div>${bottom}</div>`;
}

export const MaterialReader = {
  viewing: null,
  timer: null,
  remaining: 0,
  _endsAt: 0,
  _rows: [],
  _wired: null,
  _watching: false,
  _seq: 0,

  init() {},

  _page() {
    return document.getElementById(PAGE);
  },

  _stop() {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
  },

  /** The student's list (or the open reading after a refresh). */
  async render() {
    const page = this._page();
    if (!page) return;
    this._mount(page);
    if (!signedStudent()) {
      this._stop();
      setHTML(page, html`<header class="page-head"><div><h1>Bài đọc</h1></div></header><div class="alert alert-warn">${NEEDS_STUDENT_TEXT}</div>`);
      return;
    }
    const seq = ++this._seq;
    let rows;
    try {
      rows = await cloud().listMaterialsForStudent();
    } catch (err) {
      if (seq === this._seq) setHTML(page, html`<header class="page-head"><div><h1>Bài đọc</h1></div></header><div class="alert alert-danger">Lỗi tải: ${errorText(err)}</div>`);
      return;
    }
    if (seq !== this._seq) return;
    this._rows = rows;
    this._setBadge(rows);
    // The open viewer stays as it is (its countdown and the scroll position too).
    if (this.viewing && rows.some((m) => m.id === this.viewing)) return;
    this._stop();
    this.viewing = null;
    setHTML(page, listView(rows, Date.now()));
  },

  /** The unread counter of the sidebar entry; hidden at 0. Never throws. */
  async refreshBadge() {
    if (!signedStudent()) return this._setBadge([]);
    try {
      this._setBadge(await cloud().listMaterialsForStudent());
    } catch (err) {
      Log.warn('reading', 'badge: ' + errorText(err));
    }
  },

  _setBadge(rows) {
    const el = document.getElementById(BADGE);
    if (!el) return;
    const n = rows.filter((m) => !readAt(m)).length;
    el.textContent = n ? String(n) : '';
    el.classList.toggle('hidden', !n);
  },

  _mount(page) {
    if (!this._watching) {
      this._watching = true;
      onShown(PAGE, () => {}, () => {
        this._stop();
        this.viewing = null;
      });
    }
    if (this._wired === page) return;
    this._wired = page;
    page.addEventListener('click', (e) => {
      const el = e.target.closest && e.target.closest('[data-action]');
      if (!el || !page.contains(el) || el.disabled) return;
      this._act(el.dataset.action, el).catch((err) => Log.warn('reading', el.dataset.action + ': ' + errorText(err)));
    });
  },

  async _act(action, el) {
    if (action === 'open') return this.open(el.dataset.id);
    if (action === 'back') return this.back();
    if (action === 'mark') return this._mark();
    if (action === 'unmark') return this._unmark();
    return undefined;
  },

  /** Opens the viewer of one reading; an unread one starts its countdown again. */
  open(id) {
    this._stop();
    const page = this._page();
    if (!page || !this._rows.some((m) => m.id === id)) return;
    this.viewing = id;
    this._drawViewer(page, id);
  },

  back() {
    this._stop();
    this.viewing = null;
    const page = this._page();
    if (page) setHTML(page, listView(this._rows, Date.now()));
  },

  _drawViewer(page, id) {
    const m = this._rows.find((r) => r.id === id);
    const secs = Number(m.read_duration_sec) > 0 ? Number(m.read_duration_sec) : 60;
    setHTML(page, viewerView(m, secs));
    page.scrollTop = 0;
    if (readAt(m)) return;
    this.remaining = secs;
    this._endsAt = Date.now() + secs * 1000;
    this.timer = setInterval(() => this._tick(), 1000);
  },

  _tick() {
    const page = this._page();
    if (!page) return this._stop();
    // from the clock, not by counting ticks: a throttled background tab still counts real time
    this.remaining = Math.max(0, Math.ceil((this._endsAt - Date.now()) / 1000));
    const left = page.querySelector('[data-timer-left]');
    const top = page.querySelector('[data-timer-btn]');
    const end = page.querySelector('[data-timer-btn-end]');
    if (this.remaining > 0) {
      if (left) left.textContent = 'Còn ' + mmss(this.remaining);
      if (top) top.textContent = mmss(this.remaining);
      if (end) end.textContent = mmss(this.remaining);
      return undefined;
    }
    this._stop();
    const notice = page.querySelector('[data-timer-notice]');
    if (notice) {
      notice.classList.remove('alert-info');
      notice.classList.add('alert-success');
      notice.textContent = DONE_TEXT;
    }
    if (top) {
      top.disabled = false;
      top.textContent = 'Tôi đã đọc';
    }
    if (end) {
      end.disabled = false;
      end.textContent = 'Tôi đã đọc xong bài này';
    }
    return undefined;
  },

  async _mark() {
    const id = this.viewing;
    if (!id) return;
    if (this.remaining > 0) {
      toast(`Còn ${this.remaining}s nữa mới có thể đánh dấu`, 'warn');
      return;
    }
    try {
      await cloud().markMaterialRead(id);
    } catch (err) {
      toast('Lỗi: ' + errorText(err), 'danger', 6000);
      return;
    }
    toast('✓ Đã ghi nhận', 'success');
    Bus.emit('materials:read', { id });
    this.viewing = null;
    await this.render();
  },

  async _unmark() {
    const id = this.viewing;
    if (!id || !(await confirmAsync('Bỏ đánh dấu', 'Bỏ đánh dấu đã đọc?'))) return;
    try {
      await cloud().unmarkMaterialRead(id);
    } catch (err) {
      toast('Lỗi: ' + errorText(err), 'danger', 6000);
      return;
    }
    toast('Đã bỏ đánh dấu', 'success');
    this.viewing = null;
    await this.render();
  },
};
