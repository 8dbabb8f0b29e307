// Item analysis (page t-analysis): which questions and chapters the students of the teacher's classes
// answer wrongly most often, over the latest results on the teacher's own exams.
import { Cloud } from '../../cloud/operations.js';
import { Log } from '../../foundation/log.js';
import { errorText } from '../../foundation/errors.js';
import { html } from '../../foundation/html.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { coalesced } from '../../foundation/coalesce.js';
import { questionTries, itemAnalysis, rateBadge } from '../results/grading.js';

const head = html`<header class="page-head"><div><h1>Phân tích lỗi sai</h1><p class="page-sub">Câu hỏi HS hay sai nhất + chương yếu của cả lớp</p></div></header>`;
const note = (text) => html`${head}<div class="card"><p class="study-empty">${text}</p></div>`;
const cut = (text, n) => {
  const s = String(text ?? '');
  return s.length > n ? s.slice(0, n) + '…' : s;
};
const rate = (r) => {
  const b = rateBadge(r);
  return html`<span class="badge tone-${b.tone}">${b.percent}%</span>`;
};
const DIFFICULTY_TONE = { 'Nhận biết': 'blue', 'Thông hiểu': 'amber' };

export const TeacherAnalysisModule = {
  _seq: 0,

  init() {},

  render: coalesced(function draw() {
    const page = document.getElementById('t-analysis');
    if (!page) return undefined;
    const seq = ++this._seq;
    return this._load()
      .then((view) => seq === this._seq && setHTML(page, view))
      .catch((err) => {
        Log.error('analysis', 'render: ' + errorText(err));
        if (seq === this._seq) setHTML(page, note('Lỗi: ' + errorText(err)));
      });
  }),

  async _load() {
    if (!Cloud.enabled()) return note('Cần đăng nhập Supabase.');
    const classes = await Cloud.listClassesForTeacher();
    if (!classes.length) return note('Chưa có lớp nào.');
    const [members, own] = await Promise.all([Cloud.classMemberships(classes.map((c) => c.id)), Cloud.myExamIdsList()]);
    if (!members.length) return note('Lớp chưa có HS.');
    if (!own.length) return note('Bạn chưa tạo đề nào.');
    const results = await Cloud.resultsOf(members.map((m) => m.studentId), own, { columns: 'id,submitted_at,detail', ownExams: true });
    if (!results.length) return note('Chưa có lượt làm nào để phân tích.');
    const tries = questionTries(results);
    if (!tries.size) return note('Chưa có data.');
    const questions = await Cloud.questionsByIds([...tries.keys()]);
    const { questions: rows, chapters } = itemAnalysis(tries, questions);
    return html`${head}
    <section class="card"><h2>Chương yếu của cả lớp</h2>
      <table class="study-table"><thead><tr><th>Chương</th><th>Lượt làm</th><th>Sai</th><th>% Sai</th></tr></thead>
      <tbody>${chapters.map((c) => html`<tr><td>${c.chapter}</td><td>${c.total}</td><td>${c.wrong}</td><td>${rate(c.rate)}</td></tr>`)}</tbody></table></section>
    <section class="card"><h2>Top 10 câu hay sai nhất</h2>
      <ol class="analysis-top">${rows.slice(0, 10).map((q) => html`<li><span>${cut(q.stem, 60)}</span> <small class="muted">${q.chapter || '—'} · ${q.tries} lượt</small> ${rate(q.rate)}</li>`)}</ol></section>
    <section class="card table-card"><h2>Toàn bộ câu hỏi đã có thống kê (${rows.length})</h2>
      <div class="table-scroll"><table class="study-table"><thead><tr><th>Câu hỏi</th><th>Chương</th><th>Mức độ</th><th>Lượt</th><th>Sai</th><th>% Sai</th></tr></thead>
      <tbody>${rows.map((q) => html`<tr><td>${cut(q.stem, 80)}</td><td>${q.chapter || '—'}</td>
        <td>${q.difficulty ? html`<span class="badge tone-${DIFFICULTY_TONE[q.difficulty] || 'red'}">${q.difficulty}</span>` : '—'}</td>
        <td>${q.tries}</td><td>${q.wrong}</td><td>${rate(q.rate)}</td></tr>`)}</tbody></table></div></section>`;
  },
};
