// The gradebook (page t-results): every attempt of the students in the teacher's classes on the
// teacher's own exams, one row per student and exam under a chosen grade policy, with the attempts'
// history, summary figures and two CSV exports. A school administrator can switch to the school's
// results. The arithmetic is in grading.js.
import { Cloud } from '../../cloud/operations.js';
import { Session } from '../../cloud/session.js';
import { DB } from '../../foundation/db.js';
import { Log } from '../../foundation/log.js';
import { Prefs } from '../../foundation/prefs.js';
import { errorText } from '../../foundation/errors.js';
import { html } from '../../foundation/html.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { toast, confirmAsync, fmtDate } from '../../foundation/ui.js';
import { coalesced } from '../../foundation/coalesce.js';
import { saveTextFile } from '../../foundation/save-file.js';
import {
  POLICIES, policyLabel, groupByStudentExam, gradebookSummary, progressOf, gradeTone, hundredths, fmt2,
  minSec, gradebookCsv,
} from './grading.js';
import { onAction } from '../../foundation/actions.js';

export const POLICY_KEY = 'voxamel_gradebook_policy';
/** Rows drawn before the first paint of a long gradebook (more than a window shows); the rest follow. */
export const FIRST_ROWS = 60;
/** Resolves after the next frame has been painted. */
const painted = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
export const VIEW_KEY = 'voxamel_gradebook_view';

const access = () => globalThis.Access;

/** True for a school administrator (the school's pages are not always on the page). */
function isSchoolAdmin() {
  const a = access();
  try {
    return !!(a && typeof a.isAdmin === 'function' && a.isAdmin());
  } catch {
    return false;
  }
}

const head = (sub, extra = '') => html`<header class="page-head"><div><h1>Bảng điểm</h1><p class="page-sub">${sub}</p></div>${extra}</header>`;
const note = (text) => html`<div class="card"><p class="study-empty">${text}</p></div>`;

export const TeacherResultsModule = {
  classFilter: '',
  examFilter: '',
  teacherFilter: '',
  _open: new Set(),
  _groups: [],
  _names: new Map(),
  _classes: new Map(),
  _teachers: null,
  _wired: null,
  _seq: 0,

  init() {},

  _page() {
    return document.getElementById('t-results');
  },

  policy() {
    return Prefs.get(POLICY_KEY, 'latest') || 'latest';
  },

  /** The results grouped per student and exam under a grade policy, newest picked attempt first. */
  _groupByStudentExam(results, policy) {
    return groupByStudentExam(results, policy);
  },

  scope() {
    return Prefs.get(VIEW_KEY, 'mine') === 'school' && isSchoolAdmin() ? 'school' : 'mine';
  },

  render: coalesced(function draw() {
    return this._draw().catch((err) => {
      Log.error('results', 'render: ' + errorText(err));
      const page = this._page();
      if (page) setHTML(page, html`${head('')}${note('Lỗi: ' + errorText(err))}`);
    });
  }),

  async _draw() {
    const page = this._page();
    if (!page) return;
    this._mount(page);
    if (!Cloud.enabled()) {
      setHTML(page, html`${head('')}${note('Cần đăng nhập Supabase để xem bảng điểm cả lớp.')}`);
      return;
    }
    const seq = ++this._seq;
    const policy = this.policy();
    const scope = this.scope();
    const [classes, exams] = await Promise.all([Cloud.listClassesForTeacher().catch(() => []), DB.all('exams').catch(() => [])]);
    const body = scope === 'school' ? await this._loadSchool() : await this._loadMine(classes);
    if (seq !== this._seq) return;
    const filters = this._filters(classes, exams, scope, policy);
    if (typeof body === 'string') {
      setHTML(page, html`${this._head(scope, policy)}${filters}${note(body)}`);
      return;
    }
    const groups = this._groupByStudentExam(body, policy);
    this._groups = groups;
    // Every figure is final (the grades need all attempts, which are in): a long table shown for the
    // first time paints its first screen of rows, then the whole table replaces it. A redraw of a shown
    // table (a policy, a filter, an opened history) draws it whole, so the page keeps its place.
    const long = groups.length > FIRST_ROWS && !page.querySelector('table.gradebook');
    setHTML(page, html`${this._head(scope, policy)}${filters}${this._summary(groups, body.length, policy)}${this._table(long ? groups.slice(0, FIRST_ROWS) : groups, scope, policy)}`);
    if (!long) return;
    await painted();
    const tbody = page.querySelector('table.gradebook > tbody');
    if (seq !== this._seq || !tbody) return;
    setHTML(tbody, this._rows(groups, scope));
  },

  /** Results of the teacher's classes on own exams, or the text to show instead. */
  async _loadMine(classes) {
    if (!classes.length) return 'Chưa có lớp nào. Vào "Quản lý lớp" để tạo.';
    this._classes = new Map(classes.map((c) => [c.id, c.name]));
    const classIds = this.classFilter && this._classes.has(this.classFilter) ? [this.classFilter] : classes.map((c) => c.id);
    const [members, own] = await Promise.all([Cloud.classMemberships(classIds), Cloud.myExamIdsList()]);
    if (!members.length) return 'Lớp chưa có HS nào.';
    if (!own.length) return 'Bạn chưa tạo đề nào.';
    this._names = new Map();
    for (const m of members) this._names.set(m.studentId, { name: m.name, className: this._classes.get(m.classId) || '' });
    const results = this.examFilter
      ? await Cloud.resultsOf([...this._names.keys()], [this.examFilter])
      : await Cloud.resultsOf([...this._names.keys()], own, { ownExams: true });
    return results.length ? results : 'Chưa có lượt làm bài nào.';
  },

  /** The school's results with the client-side filters applied, or the text to show instead. */
  async _loadSchool() {
    const answer = await Cloud.getSchoolResults();
    if (!answer.ok) return 'Lỗi: ' + (answer.error || 'Không tải được');
    const rows = answer.results;
    if (!this._teachers) {
      this._teachers = new Map();
      for (const r of rows) if (r.teacher_id && !this._teachers.has(r.teacher_id)) this._teachers.set(r.teacher_id, r.teacher_name || '');
    }
    this._names = new Map();
    for (const r of rows) this._names.set(r.student_id, { name: r.student_name || '', className: r.class_name || '', teacherId: r.teacher_id, teacherName: r.teacher_name || '' });
    const shown = rows.filter((r) => (!this.examFilter || r.exam_id === this.examFilter)
      && (!this.teacherFilter || r.teacher_id === this.teacherFilter)
      && (!this.classFilter || r.class_id === this.classFilter));
    return shown.length ? shown : 'Chưa có lượt làm bài nào.';
  },

  _head(scope, policy) {
    const part = `chính sách điểm: ${policyLabel(policy)}`;
    const sub = scope === 'school' ? `Bảng điểm toàn trường — ${part}` : `Tất cả lượt làm bài của HS trong các lớp bạn quản lý — ${part}`;
    if (!isSchoolAdmin()) return head(sub);
    const a = access();
    const n = a && typeof a.schoolTeacherCount === 'function' ? Number(a.schoolTeacherCount()) || 0 : 0;
    const btn = (value, label) => html`<button type="button" class="chip${scope === value ? ' is-on' : ''}" data-action="scope" data-v="${value}">${label}</button>`;
    return head(sub, html`<div class="chips">${btn('mine', 'Lớp của tôi')}${btn('school', `Toàn trường (admin + ${n} GV)`)}</div>`);
  },

  _filters(classes, exams, scope, policy) {
    const opt = (value, label, current) => html`<option value="${value}"${value === current ? ' selected' : ''}>${label}</option>`;
    const teachers = scope === 'school' && this._teachers ? [...this._teachers] : [];
    return html`<div class="card filter-bar">
      <label>Lọc lớp: <select class="input" data-field="classFilter">${opt('', 'Tất cả lớp', this.classFilter)}${classes.map((c) => opt(c.id, c.name, this.classFilter))}</select></label>
      <label>Lọc đề: <select class="input" data-field="examFilter">${opt('', 'Tất cả đề', this.examFilter)}${exams.map((e) => opt(e.id, e.title, this.examFilter))}</select></label>
      ${scope === 'school' && html`<label>Lọc GV: <select class="input" data-field="teacherFilter">${opt('', 'Tất cả GV', this.teacherFilter)}${teachers.map(([id, name]) => opt(id, name, this.teacherFilter))}</select></label>`}
      <label>Tính điểm: <select class="input" data-field="policy">${Object.entries(POLICIES).map(([k, v]) => opt(k, v, policy))}</select></label>
      <button type="button" class="btn btn-ghost" data-action="export">Export CSV</button>
      <p class="study-foot">"Mới nhất" phản ánh tiến bộ sau khi làm lại, "Cao nhất" lấy điểm tốt nhất, "TB" là trung bình mọi lượt, "Lần đầu" chỉ tính lượt đầu tiên. Bấm vào row có ×N để xem lịch sử từng lượt.</p>
    </div>`;
  },

  _summary(groups, attempts, policy) {
    const s = gradebookSummary(groups, attempts);
    return html`<div class="stat-grid">
      <div class="card stat"><span class="stat-label">HS × Đề</span><b class="stat-value">${s.groups}</b><small>${s.attempts} lượt thật · ${s.retaken} đã làm lại</small></div>
      <div class="card stat"><span class="stat-label">Điểm TB</span><b class="stat-value judge tone-${s.meanTone}">${s.mean ?? '—'}</b><small>theo ${policyLabel(policy).toLowerCase()}</small></div>
      <div class="card stat"><span class="stat-label">Cao / Thấp</span><b class="stat-value">${s.high} / ${s.low}</b></div>
      <div class="card stat"><span class="stat-label">% Đạt (≥5)</span><b class="stat-value">${s.passPercent}%</b><small>${s.passed}/${s.groups}</small></div>
    </div>`;
  },

  _who(studentId) {
    return this._names.get(studentId) || { name: '?', className: '?' };
  },

  /** The table's rows: one per student and exam, each followed by its open attempt history. */
  _rows(groups, scope) {
    const viewer = Session.user && Session.user.id;
    return html`${groups.map((g) => {
      const p = g.picked;
      const who = this._who(g.studentId);
      const many = g.attempts.length > 1;
      const open = many && this._open.has(g.key);
      return html`<tr data-key="${g.key}">
        <td>${many && html`<button type="button" class="icon-btn" data-action="toggle" data-key="${g.key}" aria-expanded="${open ? 'true' : 'false'}" aria-label="Lịch sử các lượt">${open ? '▾' : '▸'}</button> `}${who.name || '?'}</td>
        <td>${who.className || '?'}</td>
        ${scope === 'school' && html`<td>${who.teacherName || ''}${who.teacherId && who.teacherId === viewer && html` <span class="badge tone-blue">ADMIN</span>`}</td>`}
        <td>${p.exam_title || ''}${p.timeout && html` <span class="badge tone-red">Hết giờ</span>`}</td>
        <td>${many ? `×${g.attempts.length}` : '—'}</td>
        <td>${fmtDate(p.submitted_at)}</td>
        <td><b class="judge tone-${gradeTone(p.score)}">${fmt2(hundredths(p.score))}</b>${p.averaged && html` <span class="badge tone-grey">TB</span>`}</td>
        <td>${p.correct_count ?? ''}/${p.total_count ?? ''}</td>
        <td>${minSec(p.duration_sec)}</td>
      </tr>${open && this._history(g, scope)}`;
    })}`;
  },

  _table(groups, scope, policy) {
    const rows = this._rows(groups, scope);
    return html`<section class="card table-card"><div class="table-scroll"><table class="study-table gradebook">
      <thead><tr><th>Học sinh</th><th>Lớp</th>${scope === 'school' && html`<th>Giáo viên</th>`}<th>Đề</th><th>Lượt</th><th>Lần cuối</th><th>Điểm (${policyLabel(policy)})</th><th>Đúng/Tổng</th><th>Thời gian</th></tr></thead>
      <tbody>${rows}</tbody></table></div></section>`;
  },

  _history(g, scope) {
    const n = g.attempts.length;
    const last = n - 1;
    const prog = progressOf(g);
    const colspan = scope === 'school' ? 9 : 8;
    return html`<tr class="gradebook-history"><td colspan="${colspan}">
      <b>Lịch sử ${n} lượt — ${this._who(g.studentId).name || '?'}</b>
      <table class="study-table"><tbody>${g.attempts.map((r, i) => html`<tr>
        <td>${i + 1}${i === last ? ' (mới nhất)' : i === 0 ? ' (gốc)' : ''}</td>
        <td>${fmtDate(r.submitted_at)}</td>
        <td><b class="judge tone-${gradeTone(r.score)}">${fmt2(hundredths(r.score))}</b>${!g.picked.averaged && r === g.picked && html` <span class="badge tone-blue">Tính điểm</span>`}</td>
        <td>${r.correct_count ?? ''}/${r.total_count ?? ''}</td>
        <td>${minSec(r.duration_sec)}</td></tr>`)}</tbody></table>
      <p>Δ Tiến bộ: <b class="judge tone-${prog.tone}">${prog.text}</b> điểm (so với lượt gốc)</p>
    </td></tr>`;
  },

  async exportCsv() {
    const compact = await confirmAsync('Chọn kiểu export', html`<p><b>Gọn</b>: mỗi HS × đề một dòng theo chính sách điểm hiện tại.</p><p><b>Đầy đủ</b>: mọi lượt làm bài.</p>`, { okText: 'Export gọn', cancelText: 'Export đầy đủ' });
    const mode = compact ? 'compact' : 'full';
    const text = gradebookCsv(this._groups, mode, this.policy(), {
      nameOf: (id) => this._who(id).name,
      classOf: (id) => this._who(id).className,
    });
    saveTextFile(`bang-diem-${mode}-${Date.now()}.csv`, text, 'text/csv');
    toast(compact ? '✓ Đã export CSV (gọn)' : '✓ Đã export CSV (đầy đủ)', 'success');
  },

  _mount(page) {
    if (this._wired === page) return;
    this._wired = page;
    onAction(page, (el) => {
      const { action } = el.dataset;
      if (action === 'toggle') {
        const key = el.dataset.key;
        if (this._open.has(key)) this._open.delete(key);
        else this._open.add(key);
        this.render();
      } else if (action === 'scope') {
        Prefs.set(VIEW_KEY, el.dataset.v);
        this.render();
      } else if (action === 'export') {
        this.exportCsv().catch((err) => toast('Lỗi: ' + errorText(err), 'danger'));
      }
    });
    page.addEventListener('change', (e) => {
      const field = e.target.dataset && e.target.dataset.field;
      if (field === 'policy') {
        Prefs.set(POLICY_KEY, e.target.value);
        this.render();
      } else if (field === 'classFilter' || field === 'examFilter' || field === 'teacherFilter') {
        this[field] = e.target.value;
        this.render();
      }
    });
  },
};
