// The three printed papers as markup, pure functions of an exam and its questions: the exam paper, the
// answer key and the answer sheet. Each is a column of `.pr-block` elements that the page planner
// keeps whole; every text of a record is escaped by `html`.
import { html } from '../../foundation/html.js';
import { CHOICE_KEYS } from '../../foundation/records.js';

export const MODES = ['exam', 'answer', 'sheet'];
const KEY_COLUMNS = 5;
const SHEET_COLUMNS = 4;
const DETAIL_COLUMNS = 2;

/** "d phút", or "Không giới hạn" for no limit. */
export function timeText(minutes) {
  const d = Number(minutes);
  return Number.isFinite(d) && d > 0 ? d + ' phút' : 'Không giới hạn';
}

function rows(list, size) {
  const out = [];
  for (let i = 0; i < list.length; i += size) out.push(list.slice(i, i + size));
  return out;
}

const choiceText = (q, key) => {
  const c = (q.choices || []).find((x) => x && x.key === key);
  return c ? c.text : '';
};

function examPaper(exam, questions) {
  return html`<div class="pr-block pr-head">
      <h2 class="pr-title">${exam.title || ''}</h2>
      <p class="pr-fields"><span>Họ tên: ........................</span><span>Lớp: .....</span><span>Thời gian: ${timeText(exam.duration)}</span></p>
    </div>
    ${questions.map((q, i) => html`<div class="pr-block pr-q" data-q="${i + 1}">
      <p class="pr-stem"><b>Câu ${i + 1}:</b> ${q.stem}</p>
      <ol class="pr-choices">${CHOICE_KEYS.map((k) => html`<li>${k}. ${choiceText(q, k)}</li>`)}</ol>
    </div>`)}`;
}

function answerKey(exam, questions) {
  const numbered = questions.map((q, i) => ({ q, n: i + 1 }));
  const detail = rows(numbered, DETAIL_COLUMNS);
  return html`<div class="pr-block pr-head"><h2 class="pr-title">ĐÁP ÁN — ${exam.title || ''}</h2></div>
    ${rows(numbered, KEY_COLUMNS).map((row) => html`<div class="pr-block pr-key-row">${row.map(({ q, n }) => html`<div class="pr-key-box"><span class="pr-key-no">Câu ${n}</span><b class="pr-key">${q.correct}</b></div>`)}</div>`)}
    ${detail.map((row, r) => html`<div class="pr-block pr-detail-row">${r === 0 ? html`<h3 class="pr-detail-title">Chi tiết:</h3>` : ''}<div class="pr-detail-cols">${row.map(({ q, n }) => html`<p class="pr-detail">Câu ${n}: ${q.correct} — ${choiceText(q, q.correct)}</p>`)}</div></div>`)}`;
}

function answerSheet(exam, questions) {
  const numbers = questions.map((_, i) => i + 1);
  return html`<div class="pr-block pr-head">
      <h2 class="pr-title">PHIẾU TRẢ LỜI TRẮC NGHIỆM</h2>
      <p class="pr-fields"><span>Họ tên: ........................</span><span>Lớp: .....</span><span>SBD: .......</span></p>
      <p class="pr-sheet-line">${exam.title || ''} · ${questions.length} câu · ${timeText(exam.duration)}</p>
    </div>
    ${rows(numbers, SHEET_COLUMNS).map((row) => html`<div class="pr-block pr-sheet-row">${row.map((n) => html`<div class="pr-sheet-box"><span class="pr-key-no">Câu ${n}</span><span class="pr-bubbles"><span>○ A</span><span>○ B</span></span><span class="pr-bubbles"><span>○ C</span><span>○ D</span></span></div>`)}</div>`)}`;
}

/** The paper of one mode. */
export function paperView(mode, exam, questions) {
  if (mode === 'answer') return answerKey(exam, questions);
  if (mode === 'sheet') return answerSheet(exam, questions);
  return examPaper(exam, questions);
}
