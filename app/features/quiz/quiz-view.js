// Markup of the quiz page: the attempt, the review after submission and the picker of personal
// exams. Views only render: every text that comes from a record is escaped by the `html` tag, and
// buttons carry `data-action` for the page's one delegated listener.
import { html } from '../../foundation/html.js';
import { scoreBand, levelTone } from '../../foundation/records.js';

const pad2 = (n) => String(n).padStart(2, '0');

/** "mm:ss" of the countdown, each part at least two digits. */
export function clockText(seconds) {
  const s = Math.max(0, Math.floor(Number(seconds) || 0));
  return pad2(Math.floor(s / 60)) + ':' + pad2(s % 60);
}

/** "m:ss" of a time taken. */
export function minSec(seconds) {
  const s = Math.max(0, Math.round(Number(seconds) || 0));
  return Math.floor(s / 60) + ':' + pad2(s % 60);
}

/** The score as shown: two decimals. */
export const scoreText = (score) => (Number(score) || 0).toFixed(2);

export const URGENT_SECONDS = 60;

function clockMarkup(st) {
  if (st.noTimer) return html`<span class="quiz-clock is-untimed">Không giới hạn thời gian</span>`;
  const urgent = st.remaining <= URGENT_SECONDS ? ' is-urgent' : '';
  return html`<span class="quiz-clock${urgent}" data-quiz="clock">Còn lại: ${clockText(st.remaining)}</span>`;
}

function questionBlock(q, i, picked) {
  return html`<article class="card quiz-q" id="quiz-q-${i + 1}" data-qid="${q.id}">
    <div class="quiz-q-meta">Câu ${i + 1}${q.difficulty ? html` · <span class="badge tone-${levelTone(q.difficulty)}">${q.difficulty}</span>` : ''}${q.chapter ? html` · <span>${q.chapter}</span>` : ''}</div>
    <div class="quiz-q-stem">${q.stem}</div>
    <div class="quiz-choices">${q.choices.map((c) => html`<button type="button" class="quiz-choice${picked === c.key ? ' is-picked' : ''}" data-action="pick" data-qid="${q.id}" data-key="${c.key}"><b>${c.key}.</b> ${c.text}</button>`)}</div>
  </article>`;
}

export function previewRunBanner() {
  return html`<div class="study-note tone-warn quiz-preview-banner">
    <div><b>Chế độ xem trước (giáo viên)</b><p>Bài làm thử không được lưu và không gửi đi đâu cả.</p></div>
    <button type="button" class="btn btn-ghost" data-action="preview-back">Quay lại đề</button>
  </div>`;
}

/** The attempt: heading with the clock, one block per question, the index panel and the counter. */
export function attemptView(st, { preview = false } = {}) {
  const n = st.questions.length;
  const answered = st.questions.filter((q) => st.answers[q.id]).length;
  return html`${preview && previewRunBanner()}
  <header class="page-head"><div><h1>${st.exam.title}</h1><p class="page-sub">${clockMarkup(st)} · ${n} câu</p></div></header>
  <div class="quiz-layout">
    <div class="quiz-questions">${st.questions.map((q, i) => questionBlock(q, i, st.answers[q.id]))}</div>
    <aside class="card quiz-side">
      <h2 class="card-title">Mục lục</h2>
      <div class="quiz-index">${st.questions.map((q, i) => html`<button type="button" class="quiz-cell${st.answers[q.id] ? ' is-done' : ''}" data-action="jump" data-i="${i + 1}">${i + 1}</button>`)}</div>
      <p class="quiz-count" data-quiz="count">Đã làm: ${answered}/${n}</p>
      <button type="button" class="btn btn-primary quiz-submit" data-action="submit">Nộp bài</button>
    </aside>
  </div>`;
}

/** One question of a review: the right choice and a wrong pick marked, each followed by its mark. */
export function reviewChoices(q, picked, marks = {}) {
  const { right: rightMark = '✓', wrong: wrongMark = '✗' } = marks;
  return html`<ul class="review-choices">${q.choices.map((c) => {
    const right = c.key === q.correct;
    const wrongPick = !right && c.key === picked;
    return html`<li class="${right ? 'is-correct' : wrongPick ? 'is-wrong' : ''}"><b>${c.key}.</b> ${c.text}${right ? html` <span class="review-mark">${rightMark}</span>` : ''}${wrongPick ? html` <span class="review-mark">${wrongMark}</span>` : ''}</li>`;
  })}</ul>`;
}

function outcomeNote(outcome) {
  if (outcome.state === 'unsent') {
    return html`<div class="study-note tone-warn" data-quiz="unsent"><b>Bài làm chưa lên máy chủ</b>
      <p>Không gửi được bài lúc này (mất kết nối). Bài đã được lưu trên máy này và sẽ tự động gửi lại khi có kết nối — em không cần làm lại.</p></div>`;
  }
  if (outcome.state === 'refused') {
    return html`<div class="study-note tone-danger" data-quiz="refused"><b>Bài làm KHÔNG được tính</b><p>${outcome.message}</p></div>`;
  }
  return '';
}

/** The review after submission: heading, four figures and every question with its verdict. */
export function reviewView({ result, questions, outcome, preview = false }) {
  const n = result.total;
  return html`${preview && html`<div class="study-note tone-warn quiz-preview-banner">
      <div><b>Đây là kết quả thử (giáo viên)</b><p>Kết quả này không được lưu, không gửi lên máy chủ và không tính cho học sinh nào.</p></div>
      <button type="button" class="btn btn-ghost" data-action="preview-exit">Về danh sách đề</button></div>`}
  <header class="page-head"><div><h1>${result.timeout ? 'Hết giờ — đã nộp tự động' : 'Đã nộp bài'}</h1><p class="page-sub">${result.examTitle}</p></div></header>
  ${outcomeNote(outcome)}
  <div class="stat-grid">
    <div class="card stat"><span class="stat-label">Điểm số</span><b class="stat-value score-${scoreBand(result.score)}" data-quiz="score">${scoreText(result.score)}</b><small>/ 10</small></div>
    <div class="card stat"><span class="stat-label">Đúng</span><b class="stat-value">${result.correct}</b><small>/ ${n}</small></div>
    <div class="card stat"><span class="stat-label">Sai</span><b class="stat-value">${n - result.correct}</b></div>
    <div class="card stat"><span class="stat-label">Thời gian</span><b class="stat-value">${minSec(result.duration)}</b></div>
  </div>
  <section class="card">
    <h2 class="card-title">Chi tiết từng câu</h2>
    <div class="review-list">${questions.map((q, i) => {
      const d = result.detail[i] || { ok: false, picked: null };
      return html`<article class="review-q ${d.ok ? 'is-ok' : 'is-bad'}">
        <div class="quiz-q-meta">Câu ${i + 1} <span class="badge tone-${d.ok ? 'green' : 'red'}">${d.ok ? 'Đúng' : 'Sai'}</span></div>
        <div class="quiz-q-stem">${q.stem}</div>
        ${reviewChoices(q, d.picked)}
      </article>`;
    })}</div>
  </section>
  <div class="study-actions"><button type="button" class="btn btn-primary" data-action="picker">Làm đề khác</button></div>`;
}

/** The personal-exam picker (newest first), or its empty state. */
export function pickerView(exams) {
  if (!exams.length) {
    return html`<header class="page-head"><div><h1>Ôn tập cá nhân</h1><p class="page-sub">Bộ đề ôn tập do em tự tạo · KHÔNG tính điểm chính thức</p></div></header>
    <div class="empty-state">
      <span class="empty-icon" data-icon="pencil" data-icon-size="28" aria-hidden="true"></span>
      <h2>Chưa có bộ đề ôn tập nào</h2>
      <p>Đề giáo viên giao nằm ở <a href="#" data-go="student/home">Lớp &amp; Bài giao</a>.</p>
      <p>Bộ đề ôn tập được tạo từ <a href="#" data-go="student/upload">Upload tài liệu</a> (AI tạo câu hỏi), <a href="#" data-go="student/weakness">Điểm yếu cần ôn</a> (làm lại câu sai) và <a href="#" data-go="student/flashcard">Flashcard</a> (kiểm tra với bộ thẻ).</p>
    </div>`;
  }
  const n = exams.length;
  return html`<header class="page-head"><div><h1>Ôn tập cá nhân</h1><p class="page-sub">${n} bộ đề ôn tập · KHÔNG tính điểm chính thức (chỉ để em luyện tập)</p></div>
    ${n >= 3 && html`<button type="button" class="btn btn-ghost" data-action="clean-all">Dọn ${n} đề tạm</button>`}</header>
  <div class="study-note tone-info"><p>Đề giáo viên giao (tính điểm chính thức) nằm ở trang <a href="#" data-go="student/home">Lớp &amp; Bài giao</a>.</p></div>
  <section class="card">
    <h2 class="card-title">Bộ đề ôn tập của em</h2>
    <ul class="picker-list">${exams.map((e) => html`<li class="picker-row" data-id="${e.id}">
      <div class="picker-main"><span class="badge tone-amber">Đề ôn tập tạm</span> <b class="picker-title">${e.title}</b>
        <small>${(e.questionIds || []).length} câu · ${Number(e.duration) || 0} phút</small></div>
      <button type="button" class="btn btn-primary" data-action="start" data-id="${e.id}">Bắt đầu ôn</button>
      <button type="button" class="icon-btn" data-action="delete" data-id="${e.id}" title="Xoá bộ đề ôn tập" aria-label="Xoá bộ đề ôn tập">×</button>
    </li>`)}</ul>
  </section>
  <p class="study-foot">Mọi lượt làm ở đây vẫn được lưu trong Lịch sử làm bài — chỉ không tính điểm chính thức.</p>`;
}
