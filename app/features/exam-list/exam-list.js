// The teacher's exam list (page t-exam-list): every exam with its subject and grade, size, exam code,
// time limit and the classes or students it is assigned to; a trial run, and deletion of one or of the
// ticked exams. Connected, the cloud's exams are listed (an unreadable cloud list falls back to the
// local records with a notice); the assignment badges are read in chunks of 100 exams.
import { DB } from '../../foundation/db.js';
import { Bus } from '../../foundation/bus.js';
import { Log } from '../../foundation/log.js';
import { html, icon } from '../../foundation/html.js';
import { toast, confirmAsync } from '../../foundation/ui.js';
import { examCode, isTeacherOwn } from '../../foundation/records.js';
import { findSubject, findGrade } from '../../foundation/subject-grade.js';
import { run } from '../../foundation/modules.js';
import { connectedCloud } from '../../cloud/cloud-gate.js';
import { serialized } from '../../shell/page-watch.js';
import { Nav } from '../../shell/nav.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { errorText } from '../../foundation/errors.js';

const PAGE = 't-exam-list';
const TAG = 'examlist';
const SCAN_QUESTIONS = 5;
export const NO_LIMIT = 'Không giới hạn';

/** "d phút", or "Không giới hạn" for 0 or no duration. */
export function durationText(minutes) {
  const d = Number(minutes);
  return Number.isFinite(d) && d > 0 ? d + ' phút' : NO_LIMIT;
}

/** The most frequent non-empty text of a list ('' when none); ties go to the first seen. */
function mostFrequent(values) {
  const counts = new Map();
  for (const v of values) {
    const t = typeof v === 'string' ? v.trim() : '';
    if (t) counts.set(t, (counts.get(t) || 0) + 1);
  }
  let best = '';
  let n = 0;
  for (const [t, c] of counts) if (c > n) [best, n] = [t, c];
  return best;
}

/** The first answer of `finder` over the title, then the chapter and source of the first questions. */
function foundIn(exam, questions, finder) {
  const fromTitle = finder(exam.title || '');
  if (fromTitle) return fromTitle;
  for (const q of questions.slice(0, SCAN_QUESTIONS)) {
    const got = finder(q.chapter || '') || finder(q.source || '');
    if (got) return got;
  }
  return '';
}

/** The exam's subject: stored, the questions' AI subject, their subject, else found in the texts ('' for none). */
export function examSubject(exam, questions = []) {
  return (typeof exam.subject === 'string' && exam.subject.trim())
    || mostFrequent(questions.map((q) => q.aiSubject))
    || mostFrequent(questions.map((q) => q.subject))
    || foundIn(exam, questions, findSubject);
}

/** The exam's grade, in the same order of sources. */
export function examGrade(exam, questions = []) {
  return (typeof exam.grade === 'string' && exam.grade.trim())
    || mostFrequent(questions.map((q) => q.aiGrade))
    || mostFrequent(questions.map((q) => q.grade))
    || foundIn(exam, questions, findGrade);
}

/** The "Môn" cell: subject, then " · " + grade; "—" when neither is known. */
export function subjectCell(subject, grade) {
  if (subject && grade) return subject + ' · ' + grade;
  return subject || grade || '—';
}

/** Assignment rows → exam id → badges [{ label, title }]. */
export function badgesByExam(rows) {
  const out = new Map();
  for (const r of Array.isArray(rows) ? rows : []) {
    if (!r || !r.exam_id) continue;
    const className = (r.classes && r.classes.name) || '';
    const badge = r.assigned_student_id
      ? { label: ((r.profiles && r.profiles.full_name) || 'HS') + ' (' + className + ')', title: 'Đề cá nhân — chỉ HS này vào được' }
      : { label: className, title: '' };
    if (!out.has(r.exam_id)) out.set(r.exam_id, []);
    out.get(r.exam_id).push(badge);
  }
  return out;
}

/** The confirmation of a deletion of n exams (n = 1: one exam) with k submitted results. */
export function deleteQuestion(n, submitted) {
  const head = n === 1 ? 'Xoá đề này?' : 'Xoá ' + n + ' đề đã chọn?';
  if (!submitted) return head + ' HS sẽ không thấy đề nữa.';
  return head + '\nCó ' + submitted + ' bài học sinh ĐÃ NỘP.\nHọc sinh vẫn giữ điểm trong lịch sử (đánh dấu là đề đã bị xoá); chỉ đề và các lượt giao đề biến mất.';
}

const newestFirst = (a, b) => (Number(b.createdAt) || 0) - (Number(a.createdAt) || 0);

export const ExamListModule = {
  exams: [],
  notice: '',
  _questions: new Map(),
  _badges: new Map(),
  _selected: new Set(),
  _root: null,

  render() {
    if (!this._mount()) return Promise.resolve();
    return this._reload();
  },

  _reload: serialized(() => ExamListModule._load()),

  async _load() {
    const cloud = connectedCloud();
    this.notice = '';
    let exams = null;
    if (cloud) {
      try {
        exams = await cloud.myExams();
      } catch (err) {
        Log.warn(TAG, 'Cloud exams fail: ' + errorText(err));
        this.notice = 'Không tải được danh sách đề trên cloud: ' + errorText(err) + '. Đang hiển thị đề trên máy.';
      }
    }
    if (!exams) exams = (await DB.all('exams')).filter((e) => isTeacherOwn(e) && e.owner !== 'cloud');
    this.exams = [...exams].filter(Boolean).sort(newestFirst);
    const questions = new Map();
    for (const q of await DB.all('questions')) questions.set(q.id, q);
    this._questions = questions;
    this._badges = new Map();
    if (cloud && this.exams.length) {
      try {
        if (typeof cloud.activeAssignmentsOfExams !== 'function') throw new Error('chưa có danh sách giao đề');
        this._badges = badgesByExam(await cloud.activeAssignmentsOfExams(this.exams.map((e) => e.id)));
      } catch (err) {
        Log.warn(TAG, 'fetch assignments fail: ' + errorText(err));
      }
    }
    const ids = new Set(this.exams.map((e) => e.id));
    for (const id of [...this._selected]) if (!ids.has(id)) this._selected.delete(id);
    this._draw();
  },

  _questionsOf(exam) {
    return (exam.questionIds || []).map((id) => this._questions.get(id)).filter(Boolean);
  },

  // ---- drawing ----

  _mount() {
    const root = document.getElementById(PAGE);
    if (!root) return null;
    if (this._root === root) return root;
    this._root = root;
    root.addEventListener('click', (e) => this._onClick(e));
    root.addEventListener('change', (e) => this._onChange(e));
    return root;
  },

  _row(exam) {
    const qs = this._questionsOf(exam);
    const code = examCode(exam.id);
    const badges = this._badges.get(exam.id) || [];
    const picked = this._selected.has(exam.id);
    return html`<tr data-id="${exam.id}">
      <td><input type="checkbox" data-action="tick" data-id="${exam.id}" aria-label="Chọn đề này" ${picked ? html`checked` : ''}></td>
      <td class="el-title">${exam.title || ''}</td>
      <td class="el-subject">${subjectCell(examSubject(exam, qs), examGrade(exam, qs))}</td>
      <td class="el-size">${(exam.questionIds || []).length} câu</td>
      <td><button type="button" class="btn btn-ghost btn-sm el-code" data-action="copy" data-code="${code}" title="Bấm để copy mã đề">${code}</button></td>
      <td class="el-time">${durationText(exam.duration)}</td>
      <td class="el-classes">${badges.length
        ? badges.map((b) => html`<span class="badge el-badge" title="${b.title || null}">${b.label}</span>`)
        : html`<span class="el-none">Chưa giao</span>`}</td>
      <td><span class="badge el-ready">Sẵn sàng</span></td>
      <td class="el-actions">
        <button type="button" class="btn btn-ghost btn-sm" data-action="try" data-id="${exam.id}">Làm thử</button>
        <button type="button" class="btn btn-ghost btn-sm el-del" data-action="delete" data-id="${exam.id}" aria-label="Xoá đề" title="Xoá đề">×</button>
      </td>
    </tr>`;
  },

  _draw() {
    const root = this._root;
    if (!root) return;
    const n = this.exams.length;
    setHTML(root, html`
      <header class="page-head"><div><h1>Danh sách đề đã tạo</h1><p class="page-sub" id="el-count">${n} đề đã tạo</p></div>
        <div class="el-tools">
          <span id="el-picked">${this._selected.size} đã chọn</span>
          <button type="button" class="btn btn-ghost" data-action="delete-selected">${icon('trash', 16)} Xoá đề đã chọn</button>
          <button type="button" class="btn btn-primary" data-action="create">${icon('plusCircle', 16)} Tạo đề mới</button>
        </div>
      </header>
      <div class="page-body">
        ${this.notice ? html`<div class="alert alert-warn el-notice" role="status">${this.notice}</div>` : ''}
        ${n ? html`<div class="card el-card"><table class="el-table">
          <thead><tr><th></th><th>Tên đề</th><th>Môn</th><th>Số câu</th><th>Mã đề</th><th>Thời gian</th><th>Lớp</th><th>Trạng thái</th><th></th></tr></thead>
          <tbody id="el-rows">${this.exams.map((e) => this._row(e))}</tbody>
        </table></div>`
          : html`<div class="empty-state" id="el-empty"><h2>Chưa có đề nào</h2><p>Vào Ngân hàng câu hỏi, tick chọn các câu rồi bấm "Tạo đề từ các câu đã chọn".</p></div>`}
      </div>`);
  },

  // ---- actions ----

  _onChange(e) {
    const box = e.target.closest && e.target.closest('[data-action="tick"]');
    if (!box) return;
    if (box.checked) this._selected.add(box.dataset.id);
    else this._selected.delete(box.dataset.id);
    const counter = this._root.querySelector('#el-picked');
    if (counter) counter.textContent = this._selected.size + ' đã chọn';
  },

  _onClick(e) {
    const el = e.target.closest && e.target.closest('[data-action]');
    if (!el || !this._root.contains(el)) return;
    const action = el.dataset.action;
    if (action === 'copy') this._copy(el.dataset.code);
    else if (action === 'try') this.tryOut(el.dataset.id);
    else if (action === 'delete') this.deleteExams([el.dataset.id]);
    else if (action === 'delete-selected') this.deleteSelected();
    else if (action === 'create') Nav.go('teacher/create-exam');
  },

  async _copy(code) {
    try {
      await navigator.clipboard.writeText(code);
      toast('✓ Đã copy mã đề: ' + code, 'success');
    } catch {
      toast('Mã đề: ' + code, 'info');
    }
  },

  tryOut(id) {
    return run('QuizModule', 'tryOut', id, 'teacher/exam-list');
  },

  deleteSelected() {
    const ids = [...this._selected];
    if (!ids.length) {
      toast('Chưa chọn đề nào', 'warn');
      return Promise.resolve(false);
    }
    return this.deleteExams(ids);
  },

  /** Deletes exams after a confirmation that counts their submitted results; answers whether it ran. */
  async deleteExams(ids) {
    const cloud = connectedCloud();
    let submitted = 0;
    if (cloud && typeof cloud.countSubmittedResults === 'function') {
      try {
        submitted = await cloud.countSubmittedResults(ids);
      } catch (err) {
        Log.warn(TAG, 'count results fail: ' + errorText(err));
      }
    }
    const one = ids.length === 1;
    if (!(await confirmAsync('Xác nhận', deleteQuestion(ids.length, submitted), { danger: true, okText: 'Xoá' }))) return false;
    let ok = 0;
    let fail = 0;
    for (const id of ids) {
      try {
        if (cloud) await cloud.deleteExam(id);
        await DB.del('exams', id);
        this._selected.delete(id);
        ok++;
      } catch (err) {
        fail++;
        Log.warn(TAG, 'Delete exam fail: ' + errorText(err), { id });
        if (one) toast('Lỗi: ' + errorText(err), 'danger');
      }
    }
    if (one) {
      if (ok) {
        toast('Đã xoá', 'info');
        Bus.emit('exams:removed', { id: ids[0] });
      }
    } else {
      if (fail) toast('Đã xoá ' + ok + '/' + ids.length + ' đề (' + fail + ' lỗi)', 'warn');
      else toast('Đã xoá ' + ok + ' đề', 'info');
      Bus.emit('exams:removed', { count: ok });
    }
    await this.render();
    return true;
  },
};
