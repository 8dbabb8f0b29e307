// The class report (page t-report): one class's ranking by mean score, its pass rate, the members
// who have not submitted anything and the chapters the class gets wrong, with a CSV export.
import { Cloud } from '../../cloud/operations.js';
import { Log } from '../../foundation/log.js';
import { errorText } from '../../foundation/errors.js';
import { html, icon } from '../../foundation/html.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { toast } from '../../foundation/ui.js';
import { saveTextFile } from '../../foundation/save-file.js';
import { classReport, classReportCsv, detailItems, gradeTone, meanTone, fileSafe } from '../results/grading.js';

const head = html`<header class="page-head"><div><h1>Báo cáo lớp</h1><p class="page-sub">Tổng quan từng lớp + xếp hạng + chương yếu chung</p></div></header>`;
const empty = (text) => html`<div class="card"><p class="study-empty">${text}</p></div>`;
const PLACE_TONE = ['gold', 'silver', 'bronze'];

export const TeacherReportModule = {
  classId: '',
  _report: null,
  _className: '',
  _wired: null,
  _seq: 0,

  init() {},

  _page() {
    return document.getElementById('t-report');
  },

  async render() {
    const page = this._page();
    if (!page) return;
    this._mount(page);
    if (!Cloud.enabled()) {
      setHTML(page, html`${head}${empty('Cần đăng nhập Supabase.')}`);
      return;
    }
    let classes;
    try {
      classes = await Cloud.listClassesForTeacher();
    } catch (err) {
      Log.error('report', 'classes: ' + errorText(err));
      setHTML(page, html`${head}${empty('Lỗi: ' + errorText(err))}`);
      return;
    }
    if (!classes.some((c) => c.id === this.classId)) this.classId = classes.length ? classes[0].id : '';
    const opt = (c) => html`<option value="${c.id}"${c.id === this.classId ? ' selected' : ''}>${c.name}</option>`;
    setHTML(page, html`${head}<div class="card filter-bar"><label>Lớp: <select class="input" data-field="classId">${classes.length ? classes.map(opt) : html`<option value="">(Chưa có lớp nào)</option>`}</select></label></div>
      <div data-report="body">${classes.length ? empty('Đang phân tích...') : empty('Tạo lớp ở "Quản lý lớp" trước.')}</div>`);
    if (classes.length) await this.report(this.classId, (classes.find((c) => c.id === this.classId) || {}).name || '');
  },

  /** Reports one class into the page's body. */
  async report(classId, className) {
    const body = this._page() && this._page().querySelector('[data-report="body"]');
    if (!body) return;
    const seq = ++this._seq;
    this._report = null;
    this._className = className;
    setHTML(body, empty('Đang phân tích...'));
    let view;
    try {
      view = await this._build(classId);
    } catch (err) {
      Log.error('report', 'build: ' + errorText(err));
      view = empty('Lỗi: ' + errorText(err));
    }
    if (seq === this._seq) setHTML(body, view);
  },

  async _build(classId) {
    const [members, own] = await Promise.all([Cloud.classMemberships([classId], { approvedOnly: true }), Cloud.myExamIdsList()]);
    if (!members.length) return empty('Lớp chưa có HS nào.');
    if (!own.length) return empty('Bạn chưa tạo đề nào.');
    const results = await Cloud.resultsOf(members.map((m) => m.studentId), own, { columns: 'id,student_id,score,submitted_at,detail', ownExams: true });
    if (!results.length) return empty('Lớp chưa có HS nào làm bài.');
    const qids = new Set(results.flatMap((r) => detailItems(r).map((it) => it.qid)));
    const questions = qids.size ? await Cloud.questionsByIds([...qids], 'id,chapter') : [];
    const chapterOf = new Map(questions.map((q) => [String(q.id), q.chapter]));
    const r = classReport(members.map((m) => ({ studentId: m.studentId, name: m.name })), results, chapterOf);
    this._report = r;
    return html`<div class="stat-grid">
        <div class="card stat"><span class="stat-label">Sĩ số</span><b class="stat-value">${r.members}</b><small>${r.ranked.length} đã làm bài</small></div>
        <div class="card stat"><span class="stat-label">Điểm TB lớp</span><b class="stat-value${r.classMeanH === null ? '' : ` judge tone-${meanTone(r.classMeanH / 100)}`}">${r.classMean}</b></div>
        <div class="card stat"><span class="stat-label">% Đạt (≥5)</span><b class="stat-value">${r.passPercent}%</b><small>${r.passed}/${r.ranked.length}</small></div>
        <div class="card stat"><span class="stat-label">Chưa làm bài</span><b class="stat-value">${r.notDone.length}</b><small>HS</small></div>
      </div>
      <section class="card table-card"><h2>Xếp hạng (theo điểm TB)</h2>
        ${r.ranked.length ? html`<table class="study-table report-rank"><thead><tr><th>Hạng</th><th>Học sinh</th><th>Bài</th><th>TB</th></tr></thead>
        <tbody>${r.ranked.map((s, i) => html`<tr class="${i < 3 ? `place-${PLACE_TONE[i]}` : ''}"><td>${i < 3 ? html`<span class="medal medal-${PLACE_TONE[i]}" title="${`Hạng ${s.rank}`}">${icon('award', 16)}${s.rank}</span>` : `#${s.rank}`}</td><td>${s.name || '(chưa điền tên)'}</td><td>${s.count}</td><td><b class="judge tone-${gradeTone(s.meanH / 100)}">${s.mean}</b></td></tr>`)}</tbody></table>`
        : html`<p class="study-empty">Chưa có HS nào làm bài</p>`}</section>
      <section class="card"><h2>Chương lớp yếu</h2>
        ${r.weak.length ? html`<table class="study-table"><thead><tr><th>Chương</th><th>Lượt làm</th><th>% Sai</th></tr></thead>
        <tbody>${r.weak.map((c) => html`<tr><td>${c.chapter}</td><td>${c.total}</td><td><span class="badge tone-${c.rate > 0.5 ? 'red' : 'amber'}">${Math.round(c.rate * 100)}%</span></td></tr>`)}</tbody></table>`
        : html`<p class="study-empty">Lớp chưa có chương yếu nào (% sai &lt;30% hoặc dữ liệu chưa đủ)</p>`}</section>
      ${r.notDone.length > 0 && html`<section class="card"><h2>HS chưa làm bài nào (${r.notDone.length})</h2><p>${r.notDone.map((m) => html`<span class="badge tone-grey">${m.name || '(chưa điền tên)'}</span> `)}</p></section>`}
      <section class="card"><h2>Xuất báo cáo</h2><p class="study-foot">CSV gồm tất cả HS, số bài, điểm TB, xếp hạng.</p>
        <button type="button" class="btn btn-primary" data-action="export">Export CSV</button></section>`;
  },

  exportCsv() {
    if (!this._report) return;
    saveTextFile(`bao-cao-${fileSafe(this._className)}-${Date.now()}.csv`, classReportCsv(this._report), 'text/csv');
    toast('✓ Đã export CSV', 'success');
  },

  _mount(page) {
    if (this._wired === page) return;
    this._wired = page;
    page.addEventListener('change', (e) => {
      if (e.target.dataset && e.target.dataset.field === 'classId') {
        this.classId = e.target.value;
        const name = e.target.selectedOptions[0] ? e.target.selectedOptions[0].textContent : '';
        this.report(this.classId, name);
      }
    });
    page.addEventListener('click', (e) => {
      const el = e.target.closest && e.target.closest('[data-action="export"]');
      if (el && page.contains(el)) this.exportCsv();
    });
  },
};
