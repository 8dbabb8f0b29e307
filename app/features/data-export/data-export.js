// Data export (page t-export, teachers only): a class report as CSV, the full backup as JSON and its
// restore into the signed-in account, and the question bank out to and in from the shared question
// file. Every action needs the cloud connection. Reads that fail give an empty part, named in the
// info line and a warning; restores and imports go on past failing items and count them.
import { html, icon } from '../../foundation/html.js';
import { toast, confirmAsync, alertAsync } from '../../foundation/ui.js';
import { Log } from '../../foundation/log.js';
import { Bus } from '../../foundation/bus.js';
import { mod } from '../../foundation/modules.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { errorText } from '../../foundation/errors.js';
import { saveTextFile } from '../../foundation/save-file.js';
import { parseJSONFile } from '../../foundation/json-text.js';
import { connectedCloud } from '../../cloud/cloud-gate.js';
import { questionFromRow, examFromRow } from '../../cloud/mappers.js';
import { sizeProblem } from '../question-bank/bank-files.js';
import { safeClassName, dateStamp, reportCSV, backupDoc, questionFile, restorePlan, importPlan, skippedText } from './export-files.js';

const PAGE = 't-export';
const TAG = 'export';
const NEED_CLOUD = 'Tính năng yêu cầu kết nối Supabase';
const NEED_CLOUD_SHORT = 'Cần kết nối Supabase';
const NOT_SIGNED_IN = 'Chưa đăng nhập';
const PROGRESS = 'Đang tải dữ liệu... ';

function signedInUser() {
  const auth = mod('Auth');
  return (auth && auth.user) || null;
}

/** The file the person picks, or null. */
function pickFile(accept) {
  return new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = accept;
    input.className = 'hidden';
    input.addEventListener('change', () => {
      const file = input.files && input.files[0];
      input.remove();
      resolve(file || null);
    }, { once: true });
    input.addEventListener('cancel', () => {
      input.remove();
      resolve(null);
    }, { once: true });
    document.body.appendChild(input);
    input.click();
  });
}

export const DataExportModule = {
  _root: null,
  _classes: null,
  _classesFailed: false,

  init() {
    this._mount();
  },

  async render() {
    if (!this._mount()) return;
    const auth = mod('Auth');
    if (auth && auth.role && auth.role !== 'teacher' && auth.role !== 'admin') {
      setHTML(this._root, html`<header class="page-head"><div><h1>Xuất / Phục hồi dữ liệu</h1><p class="page-sub">Chỉ dành cho giáo viên.</p></div></header>`);
      return;
    }
    this._draw();
    await this._loadClasses();
  },

  _mount() {
    const root = document.getElementById(PAGE);
    if (!root) return null;
    if (this._root === root) return root;
    this._root = root;
    root.addEventListener('click', (e) => this._onClick(e));
    return root;
  },

  _draw() {
    setHTML(this._root, html`
      <header class="page-head"><div><h1>Xuất / Phục hồi dữ liệu</h1><p class="page-sub">Báo cáo lớp dạng CSV, sao lưu toàn bộ dữ liệu ra file và phục hồi khi cần.</p></div></header>
      <div class="page-body dx-grid">
        <section class="card"><h2 class="card-title">${icon('fileText', 18)} Báo cáo lớp (CSV)</h2>
          <div class="dx-row"><select class="input" id="dx-class" aria-label="Chọn lớp"><option value="">— Chọn lớp —</option></select>
          <button type="button" class="btn btn-primary" data-action="csv">${icon('download', 16)} Tải CSV (mở Excel)</button></div>
        </section>
        <section class="card"><h2 class="card-title">${icon('archive', 18)} Sao lưu toàn bộ</h2>
          <div class="dx-row"><button type="button" class="btn btn-primary" data-action="backup">${icon('download', 16)} Tải file backup (.json)</button>
          <button type="button" class="btn btn-ghost" data-action="restore">${icon('upload', 16)} Phục hồi từ file backup</button></div>
        </section>
        <section class="card"><h2 class="card-title">${icon('book', 18)} Ngân hàng câu hỏi</h2>
          <div class="dx-row"><button type="button" class="btn btn-primary" data-action="bank-out">${icon('download', 16)} Tải ngân hàng (.json)</button>
          <button type="button" class="btn btn-ghost" data-action="bank-in">${icon('upload', 16)} Nhập câu hỏi từ file</button></div>
        </section>
        <p class="dx-info" id="dx-info" role="status"></p>
      </div>`);
    this._fillClasses();
  },

  _info(text) {
    const el = this._root && this._root.querySelector('#dx-info');
    if (el) el.textContent = text;
  },

  _fillClasses() {
    const select = this._root && this._root.querySelector('#dx-class');
    if (!select || (!this._classes && !this._classesFailed)) return;
    const options = this._classesFailed
      ? html`<option value="">(Lỗi tải lớp)</option>`
      : html`<option value="">— Chọn lớp —</option>${this._classes.map((c) => html`<option value="${c.id}">${c.name}</option>`)}`;
    setHTML(select, options);
  },

  /** The teacher's classes, read once (again after a restore). */
  async _loadClasses() {
    const cloud = connectedCloud();
    if (!cloud || this._classes) return;
    try {
      this._classes = await cloud.exportClasses();
      this._classesFailed = false;
    } catch (err) {
      Log.warn(TAG, 'classes fail: ' + errorText(err));
      this._classesFailed = true;
    }
    this._fillClasses();
  },

  _onClick(e) {
    const el = e.target.closest && e.target.closest('[data-action]');
    if (!el || !this._root.contains(el)) return;
    const action = el.dataset.action;
    if (action === 'csv') {
      const select = this._root.querySelector('#dx-class');
      const id = select ? select.value : '';
      this.exportClassReportCSV(id, id ? select.selectedOptions[0].textContent : '');
    } else if (action === 'backup') this.exportFullBackupJSON();
    else if (action === 'restore') this._pickThen((f) => this.importFullBackupJSON(f), NEED_CLOUD_SHORT, true);
    else if (action === 'bank-out') this.exportQuestionBankJSON();
    else if (action === 'bank-in') this._pickThen((f) => this.importQuestionBankJSON(f), NEED_CLOUD_SHORT, true);
  },

  async _pickThen(fn, refusal, needUser) {
    if (!connectedCloud()) return toast(refusal, 'warn');
    if (needUser && !signedInUser()) return toast(NOT_SIGNED_IN, 'warn');
    const file = await pickFile('.json,application/json');
    if (file) await fn(file);
  },

  /** A read that may fail: its rows, or `empty` with the part's name noted. */
  async _part(missed, name, read, empty = []) {
    try {
      return await read();
    } catch (err) {
      Log.warn(TAG, name + ': ' + errorText(err));
      missed.push(name);
      return empty;
    }
  },

  _reportMissed(missed, line) {
    if (!missed.length) return line;
    const note = 'Không đọc được: ' + missed.join(', ') + ' (phần đó để trống).';
    toast(note, 'warn');
    return line + ' ' + note;
  },

  async exportClassReportCSV(classId, className) {
    const cloud = connectedCloud();
    if (!cloud) return toast(NEED_CLOUD, 'warn');
    if (!classId) return toast('Vui lòng chọn lớp', 'warn');
    try {
      const members = await cloud.exportClassMembers(classId);
      if (!members.length) return toast('Lớp chưa có HS nào', 'warn');
      const missed = [];
      const emailRows = await this._part(missed, 'email', () => cloud.classMemberEmails(classId));
      const emails = new Map(emailRows.map((r) => [r.student_id, r.email || '']));
      const examIds = await cloud.myExamIdsList();
      const results = examIds.length
        ? await this._part(missed, 'bài làm', () => cloud.exportResults(members.map((m) => m.student_id), examIds))
        : [];
      const report = reportCSV({ className, members, emails, results });
      saveTextFile('baocao-' + safeClassName(className) + '-' + dateStamp() + '.csv', report.text, 'text/csv');
      this._info(this._reportMissed(missed, 'Đã tải báo cáo: ' + report.students + ' HS, ' + report.results + ' bài làm.'));
    } catch (err) {
      Log.error(TAG, 'report fail: ' + errorText(err));
      toast('Lỗi xuất báo cáo: ' + errorText(err), 'danger');
    }
  },

  async exportFullBackupJSON() {
    const cloud = connectedCloud();
    if (!cloud) return toast(NEED_CLOUD, 'warn');
    const user = signedInUser();
    if (!user) return toast(NOT_SIGNED_IN, 'warn');
    const step = (k, name) => this._info(PROGRESS + '(' + k + '/6) ' + name);
    const missed = [];
    try {
      step(1, 'Hồ sơ');
      const profile = await this._part(missed, 'hồ sơ', () => cloud.exportProfile(), null);
      step(2, 'Lớp học');
      const classes = await this._part(missed, 'lớp học', () => cloud.exportClasses());
      step(3, 'Câu hỏi');
      const questions = (await this._part(missed, 'câu hỏi', () => cloud.exportQuestionRows())).map((r) => questionFromRow(r, undefined));
      step(4, 'Đề thi');
      const exams = (await this._part(missed, 'đề thi', () => cloud.exportExamRows())).map((r) => examFromRow(r, undefined));
      step(5, 'HS và bài làm');
      const classIds = classes.map((c) => c.id);
      let members = [];
      let assignments = [];
      let results = [];
      if (classIds.length) {
        members = await this._part(missed, 'thành viên lớp', () => cloud.exportMembersOfClasses(classIds));
        assignments = await this._part(missed, 'bài giao', () => cloud.exportAssignmentsOfClasses(classIds));
        const students = [...new Set(members.map((m) => m.student_id))];
        const examIds = exams.map((e) => e.id);
        if (students.length && examIds.length) results = await this._part(missed, 'bài làm', () => cloud.exportResults(students, examIds));
      }
      step(6, 'Đóng gói');
      const doc = backupDoc({ user, profile, classes, members, assignments, questions, exams, results });
      saveTextFile('voxamel-backup-' + dateStamp() + '.json', JSON.stringify(doc, null, 2));
      const s = doc.stats;
      this._info(this._reportMissed(missed, 'Đã tải backup: ' + s.classes + ' lớp, ' + s.questions + ' câu hỏi, ' + s.exams + ' đề, ' + s.students + ' HS, ' + s.results + ' bài làm.'));
    } catch (err) {
      Log.error(TAG, 'backup fail: ' + errorText(err));
      toast('Lỗi backup: ' + errorText(err), 'danger');
      this._info('Lỗi backup: ' + errorText(err));
    }
  },

  /** The parsed JSON of a picked file, or null after telling why it cannot be read. */
  async _readJSON(file, badJSON) {
    const tooBig = sizeProblem(file.size);
    if (tooBig) {
      toast(tooBig, 'danger');
      return null;
    }
    try {
      return parseJSONFile(await file.text());
    } catch {
      toast(badJSON, 'danger');
      return null;
    }
  },

  async importFullBackupJSON(file) {
    const cloud = connectedCloud();
    if (!cloud) return toast(NEED_CLOUD_SHORT, 'warn');
    if (!signedInUser()) return toast(NOT_SIGNED_IN, 'warn');
    if (!(await confirmAsync('Xác nhận', '⚠️ Phục hồi từ file backup sẽ THÊM dữ liệu trong file vào tài khoản hiện tại (không ghi đè). Tiếp tục?'))) return;
    const data = await this._readJSON(file, 'File không hợp lệ — không phải JSON');
    if (!data) return;
    const plan = restorePlan(data);
    if (plan.error) return toast(plan.error, 'danger');
    let ok = 0;
    let fail = 0;
    this._info('Đang phục hồi ' + plan.questions.length + ' câu hỏi...');
    for (const { rec, subject } of plan.questions) {
      try {
        await cloud.insertQuestion(rec, subject);
        ok++;
      } catch (err) {
        fail++;
        Log.warn(TAG, 'restore question fail: ' + errorText(err));
      }
    }
    this._info('Đang phục hồi ' + plan.classes.length + ' lớp...');
    for (const c of plan.classes) {
      try {
        await cloud.insertClass(c);
        ok++;
      } catch (err) {
        fail++;
        Log.warn(TAG, 'restore class fail: ' + errorText(err));
      }
    }
    // The class lists read before are out of date now.
    this._classes = null;
    cloud.invalidateClassList();
    const done = 'Phục hồi xong: ' + ok + ' mục thành công, ' + fail + ' mục lỗi (có thể do trùng dữ liệu).' + skippedText(plan.skipped);
    this._info(done);
    if (plan.questions.length) Bus.emit('questions:bulkAdded', { count: ok, source: 'Phục hồi backup' });
    await alertAsync('Phục hồi xong', done + '\nTải lại trang để thấy dữ liệu mới.');
    await this._loadClasses();
  },

  async exportQuestionBankJSON() {
    const cloud = connectedCloud();
    if (!cloud) return toast(NEED_CLOUD_SHORT, 'warn');
    try {
      const rows = await cloud.exportQuestionRows();
      if (!rows.length) return toast('Ngân hàng câu hỏi của bạn đang trống', 'warn');
      saveTextFile('voxamel-questions-' + dateStamp() + '.json', JSON.stringify(questionFile(rows), null, 2));
      this._info('Đã tải ' + rows.length + ' câu hỏi.');
    } catch (err) {
      Log.error(TAG, 'question file fail: ' + errorText(err));
      toast('Lỗi: ' + errorText(err), 'danger');
    }
  },

  async importQuestionBankJSON(file) {
    const cloud = connectedCloud();
    if (!cloud) return toast(NEED_CLOUD_SHORT, 'warn');
    if (!signedInUser()) return toast(NOT_SIGNED_IN, 'warn');
    const data = await this._readJSON(file, 'File không phải JSON hợp lệ');
    if (!data) return;
    const plan = importPlan(data);
    if (plan.error) return toast(plan.error, 'warn');
    if (!(await confirmAsync('Xác nhận', 'Nhập ' + plan.total + ' câu hỏi vào ngân hàng của bạn?'))) return;
    let ok = 0;
    let fail = 0;
    const n = plan.questions.length;
    for (const { rec, subject } of plan.questions) {
      try {
        await cloud.insertQuestion(rec, subject);
        ok++;
      } catch (err) {
        fail++;
        Log.warn(TAG, 'import question fail: ' + errorText(err));
      }
      this._info('Đang nhập... ' + ok + '/' + n);
    }
    const done = 'Nhập xong: ' + ok + ' thành công, ' + fail + ' lỗi.' + skippedText(plan.skipped);
    this._info(done);
    if (ok) Bus.emit('questions:bulkAdded', { count: ok, source: 'Nhập file' });
    await alertAsync('Nhập câu hỏi', done);
  },
};
