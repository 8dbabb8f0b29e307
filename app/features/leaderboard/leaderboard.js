// The class leaderboard (pages t-leaderboard and s-leaderboard): a teacher's own classes or a
// student's approved ones, a period, and the ranking the server computes from ordinary results and
// battle scores. The route gives the page to draw on.
import { Log } from '../../foundation/log.js';
import { html } from '../../foundation/html.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { fmtDate } from '../../foundation/ui.js';
import { mod } from '../../foundation/modules.js';
import { errorText } from '../../foundation/errors.js';
import { MEDALS } from '../battle/room-model.js';

export const TEACHER_PAGE = 't-leaderboard';
export const STUDENT_PAGE = 's-leaderboard';
export const PERIODS = [[7, '7 ngày qua'], [30, '30 ngày qua'], [90, '3 tháng qua'], [0, 'Tất cả thời gian']];
const DEFAULT_DAYS = 30;
const NEEDS_DB = 'Cần đăng nhập Supabase để xem bảng xếp hạng.';

const cloud = () => mod('Cloud');
const auth = () => mod('Auth');
const initial = (name) => [...String(name || '').trim()][0] || '?';

function head(teacher) {
  return html`<header class="page-head"><div><h1>Bảng xếp hạng</h1><p class="page-sub">${teacher
    ? 'Xếp hạng học sinh trong các lớp bạn quản lý — tính cả bài thường + thi đấu'
    : 'Xếp hạng theo điểm trung bình + số bài đã làm'}</p></div></header>`;
}

/** The ranking table; `me` is the viewer's id. */
export function tableView(rows, me) {
  if (!rows.length) return html`<p class="muted">Chưa có dữ liệu xếp hạng trong lớp này ở khoảng thời gian đã chọn.</p>`;
  return html`<div class="table-scroll"><table class="study-table lb-table">
    <thead><tr><th>Hạng</th><th>Học sinh</th><th>Đã làm</th><th>Điểm TB</th><th>Tổng điểm</th><th>Hoạt động cuối</th></tr></thead>
    <tbody>${rows.map((r, i) => html`<tr class="${r.user_id === me ? 'lb-me' : ''}" data-user="${r.user_id}">
      <td>${MEDALS[i] || String(i + 1)}</td>
      <td><span class="avatar bt-avatar">${initial(r.full_name)}</span> ${r.full_name || '(không tên)'}${r.user_id === me ? ' · bạn' : ''}</td>
      <td>${Number(r.total_exams) || 0} bài</td><td>${(Number(r.avg_score) || 0).toFixed(1)}</td><td>${(Number(r.total_score) || 0).toFixed(0)}</td>
      <td>${r.last_activity ? fmtDate(r.last_activity) : '—'}</td></tr>`)}</tbody></table></div>
    <p class="muted">Thứ hạng tính theo điểm trung bình (cao hơn xếp trên), rồi đến số bài đã làm (nhiều hơn xếp trên).</p>`;
}

export const LeaderboardModule = {
  classId: null,
  days: DEFAULT_DAYS,
  _wired: new Set(),
  _seq: 0,

  init() {},

  /** The classes the viewer may rank: a teacher's own, a student's approved ones ({ id, name }). */
  async _classes(teacher) {
    try {
      if (teacher) return (await cloud().listClassesForTeacher()).map((c) => ({ id: c.id, name: c.name }));
      return (await cloud().listClassesForStudent())
        .filter((m) => m.status === 'approved' && m.classes)
        .map((m) => ({ id: m.classes.id, name: m.classes.name }));
    } catch (err) {
      Log.warn('lb', 'load classes: ' + errorText(err));
      return [];
    }
  },

  /** Draws the page `pageId` (the teacher's or the student's). */
  async render(pageId) {
    const id = pageId || (auth()?.role === 'student' ? STUDENT_PAGE : TEACHER_PAGE);
    const page = document.getElementById(id);
    if (!page) return;
    const teacher = id === TEACHER_PAGE;
    const c = cloud();
    if (!c || !c.enabled() || !auth()?.user) {
      setHTML(page, html`${head(teacher)}<div class="alert alert-warn">${NEEDS_DB}</div>`);
      return;
    }
    this._mount(page, id);
    const classes = await this._classes(teacher);
    if (!classes.some((k) => k.id === this.classId)) this.classId = classes[0]?.id || null;
    setHTML(page, html`${head(teacher)}
      <section class="card"><div class="lb-controls">
        <label>Lớp: <select class="input" data-field="class">${classes.map((k) => html`<option value="${k.id}" ${k.id === this.classId ? 'selected' : ''}>${k.name}</option>`)}</select></label>
        <label>Thời gian: <select class="input" data-field="days">${PERIODS.map(([d, label]) => html`<option value="${d}" ${d === this.days ? 'selected' : ''}>${label}</option>`)}</select></label>
      </div><div data-area="table"></div></section>`);
    await this._loadTable(page);
  },

  async _loadTable(page) {
    const area = page.querySelector('[data-area="table"]');
    if (!area) return;
    const seq = ++this._seq;
    if (!this.classId) {
      setHTML(area, tableView([], null));
      return;
    }
    setHTML(area, html`<p class="muted">Đang tải...</p>`);
    let view;
    try {
      view = tableView(await cloud().getClassLeaderboard(this.classId, this.days), auth()?.user?.id);
    } catch (err) {
      view = html`<p class="score-bad">Lỗi tải: ${errorText(err)}</p>`;
    }
    if (seq === this._seq) setHTML(area, view);
  },

  _mount(page) {
    if (this._wired.has(page)) return;
    this._wired.add(page);
    page.addEventListener('change', (e) => {
      const field = e.target.dataset && e.target.dataset.field;
      if (field === 'class') this.classId = e.target.value;
      else if (field === 'days') this.days = Number(e.target.value);
      else return;
      this._loadTable(page);
    });
  },
};
