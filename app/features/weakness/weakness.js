// The weakness coach (page s-weakness): which questions the student still gets wrong, which chapters
// and levels are weak, how this week compares with the last, and two ways to work on it — the wrong
// questions as flashcards, or a new practice exam made of exactly those questions.
import { DB } from '../../foundation/db.js';
import { Log } from '../../foundation/log.js';
import { errorText } from '../../foundation/errors.js';
import { html, icon } from '../../foundation/html.js';
import { toast } from '../../foundation/ui.js';
import { examTitles, normalizeChoices, OWNER } from '../../foundation/records.js';
import { Nav } from '../../shell/nav.js';
import { mod } from '../../foundation/modules.js';
import { cloudOn, loadAttempts, cachedQuestion } from '../../cloud/student-link.js';
import { analyse, judge, flashcardMinutes } from './weakness-analysis.js';
import { openPanel } from '../../foundation/panel.js';
import { coalesced } from '../../foundation/coalesce.js';
import { reviewChoices } from '../quiz/quiz-view.js';
import { startPractice } from '../quiz/practice.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { onAction } from '../../foundation/actions.js';

const TABS = [
  ['all', 'Tất cả'],
  ['official', 'Đề chính thức'],
  ['personal', 'Tự ôn'],
];
const TAB_LINES = {
  all: 'Gộp cả đề chính thức và bài tự ôn — mỗi câu chỉ tính 1 lần.',
  official: 'Chỉ tính câu sai trong các đề giáo viên giao cho em.',
  personal: 'Chỉ tính câu sai trong các bài em tự ôn luyện.',
};
const EMPTY_TITLES = { all: 'Chưa có dữ liệu phân tích', official: 'Chưa có bài chính thức nào', personal: 'Chưa có bài tự ôn nào' };
const TIP_WIDTH = 300;
const TIP_MARGIN = 12;

const pct = (rate) => Math.round(rate * 100) + '%';
const tip = (text) => html`<button type="button" class="tip-btn" data-action="tip" data-tip="${text}" aria-label="Giải thích">${icon('info', 14)}</button>`;

export const WeaknessModule = {
  _source: 'all',
  _wired: null,
  _seq: 0,
  _data: null,
  _questions: new Map(),
  _tipEl: null,

  _page() {
    return document.getElementById('s-weakness');
  },

  /** Draws the coach; calls made in one go (an event and the shell's refresh) draw once. */
  render: coalesced(function draw() {
    return this._draw();
  }),

  async _draw() {
    const page = this._page();
    if (!page) return;
    this._mount(page);
    const seq = ++this._seq;
    const attempts = (await loadAttempts()).filter((a) => a.kind !== 'battle');
    const cloud = cloudOn();
    const officialExamIds = new Set();
    if (cloud) {
      try {
        for (const a of (await cloud.listAssignmentsForStudent()) || []) {
          const id = a.exams?.id ?? a.exam_id;
          if (id) officialExamIds.add(id);
        }
      } catch (err) {
        Log.warn('weakness', 'listAssignmentsForStudent: ' + errorText(err));
      }
    }
    // Without attempts there is nothing to look up (a teacher's machine holds the whole bank).
    const questions = new Map(attempts.length ? (await DB.all('questions')).map((q) => [q.id, q]) : []);
    const missing = [...new Set(attempts.flatMap((a) => (a.detail || []).map((d) => d.qid)))].filter((id) => id && !questions.has(id));
    if (cloud && missing.length) {
      try {
        for (const row of await cloud.readQuestions(missing)) {
          if (!questions.has(row.id)) questions.set(row.id, cachedQuestion(row));
        }
      } catch (err) {
        Log.warn('weakness', 'fetch questions: ' + errorText(err));
      }
    }
    if (seq !== this._seq) return;
    this._questions = questions;
    this._data = analyse({ attempts, questions, officialExamIds, tab: this._source, now: Date.now() });
    setHTML(page, this._view(this._data));
  },

  _tabs(data) {
    return html`<div class="chips coach-tabs" role="tablist">${TABS.map(([id, label]) => html`<button type="button" role="tab" class="chip${this._source === id ? ' is-on' : ''}" data-action="tab" data-tab="${id}" aria-selected="${this._source === id ? 'true' : 'false'}">${label} <span class="chip-count">${data.badges[id]}</span></button>`)}</div>`;
  },

  _view(d) {
    if (!d.scopeCount) {
      return html`<header class="page-head"><div><h1>Điểm yếu cần ôn</h1><p class="page-sub">Smart Coach phân tích điểm mạnh/yếu để chỉ cho em ôn đúng chỗ</p></div></header>
      ${this._tabs(d)}
      <div class="empty-state">
        <span class="empty-icon" data-icon="target" data-icon-size="28" aria-hidden="true"></span>
        <h2>${EMPTY_TITLES[this._source]}</h2>
        <p>${this._source === 'all' ? 'Smart Coach cần ít nhất 1 lần làm bài kiểm tra để bắt đầu phân tích.' : 'Chọn tab khác hoặc làm thêm bài ở nguồn này.'}</p>
        <button type="button" class="btn btn-primary" data-go="student/home">Đi tới Lớp &amp; Bài giao</button>
      </div>`;
    }
    const n = d.remaining;
    const overlap = d.badges.official + d.badges.personal - d.badges.all;
    const questionOf = (id) => this._questions.get(id);
    const table = (rows, firstCol) => (rows.length
      ? html`<table class="study-table"><thead><tr><th>${firstCol}</th><th>Đã làm</th><th>Số sai</th><th>% Sai</th><th>Đánh giá</th></tr></thead>
        <tbody>${rows.map((r) => {
          const j = judge(r.rate);
          return html`<tr><td>${r.name}</td><td>${r.total} câu</td><td>${r.wrong}</td><td>${pct(r.rate)}</td><td><span class="judge tone-${j.tone}">${j.text}</span></td></tr>`;
        })}</tbody></table>`
      : html`<p class="study-empty">Chưa có dữ liệu</p>`);
    return html`<header class="page-head"><div><h1>Điểm yếu cần ôn — Smart Coach</h1>
      <p class="page-sub">Em còn <b data-coach="remaining">${n}</b> câu đang sai. Mức độ được tính theo lần làm gần nhất của mỗi câu — làm đúng ở lần sau là câu đó không còn bị tính là sai.</p></div></header>
    ${this._tabs(d)}
    <p class="coach-line">${TAB_LINES[this._source]}</p>
    ${overlap > 0 && html`<div class="study-note tone-info"><p>Có ${overlap} câu xuất hiện ở cả hai nguồn (sai trong đề chính thức rồi được ôn lại): "Tất cả" chỉ tính những câu này 1 lần, nên số của nó nhỏ hơn tổng hai tab kia.</p></div>`}
    <div class="coach-overall card">
      <div><small class="coach-cap">MỨC TỔNG THỂ</small><b class="coach-level score-${d.level.tone}">${d.level.label}</b><p>${d.level.detail}</p></div>
      <div><small class="coach-cap">SO VỚI TUẦN TRƯỚC</small><p class="coach-trend score-${d.trend.tone}">${d.trend.text}</p></div>
    </div>
    ${n > 0
      ? html`<section class="card coach-action">
          <h2 class="card-title">Đề xuất hôm nay</h2>
          <p>Em còn ${n} câu sai cần ôn lại.</p>
          <div class="study-actions">
            <button type="button" class="btn btn-ghost" data-action="flashcards">Ôn flashcard ${n} câu sai <small>(~${flashcardMinutes(n)} phút)</small></button>
            <button type="button" class="btn btn-primary" data-action="retest">Làm lại bài kiểm tra với ${n} câu sai</button>
          </div>
          <p class="muted">Lật thẻ chỉ để ôn lại; chỉ khi làm bài kiểm tra mới thì kết quả đúng/sai mới được cập nhật.</p>
        </section>`
      : html`<section class="card coach-action"><h2 class="card-title">Tuyệt vời!</h2><p>Em không còn câu nào làm sai.</p></section>`}
    ${d.top.length > 0 && html`<section class="card">
      <h2 class="card-title">Top ${d.top.length} câu sai nhiều nhất ${tip('Câu em làm sai trong nhiều lần làm bài nhất → cần ôn kĩ')}</h2>
      <ol class="coach-top">${d.top.map((t, i) => {
        const q = questionOf(t.id);
        return html`<li class="coach-top-row" data-id="${t.id}">
          <span class="coach-rank">#${i + 1}</span>
          <div class="coach-top-main"><p class="coach-stem">${q.stem}</p>
            <small>${q.chapter || 'Khác'} · ${q.difficulty || 'Khác'} · ${t.count} lần sai</small></div>
          <button type="button" class="btn btn-ghost" data-action="view" data-id="${t.id}">Xem</button>
        </li>`;
      })}</ol></section>`}
    <div class="coach-tables">
      <section class="card"><h2 class="card-title">Theo chương / chủ đề ${tip('% sai = số câu sai ÷ tổng câu đã làm trong chương đó')}</h2>${table(d.chapterRows, 'Chương / Chủ đề')}</section>
      <section class="card"><h2 class="card-title">Theo độ khó ${tip('Cho biết em yếu ở kiến thức nền (Nhận biết) hay vận dụng (Vận dụng cao)')}</h2>${table(d.levelRows, 'Mức độ')}</section>
    </div>
    <p class="study-foot">% sai = số câu đang sai ÷ số câu đã làm trong nhóm, mỗi câu tính theo lần làm gần nhất. So sánh với tuần trước dùng 7 ngày gần nhất.</p>`;
  },

  _mount(page) {
    if (this._wired === page) return;
    this._wired = page;
    onAction(page, (el, e) => {
      const { action } = el.dataset;
      if (action === 'tab') {
        this._source = el.dataset.tab;
        this.render();
      } else if (action === 'tip') {
        e.stopPropagation();
        this._showTip(el);
      } else if (action === 'view') this.openQuestion(el.dataset.id);
      else if (action === 'flashcards') this.reviewFlashcards();
      else if (action === 'retest') this.retest();
    });
  },

  /** A dark pop-up under the button, kept inside the window; the next click anywhere closes it. */
  _showTip(btn) {
    this._tipEl?.remove();
    const pop = document.createElement('div');
    pop.className = 'tip-pop';
    pop.setAttribute('role', 'tooltip');
    pop.textContent = btn.dataset.tip;
    pop.style.maxWidth = TIP_WIDTH + 'px';
    document.body.appendChild(pop);
    const r = btn.getBoundingClientRect();
    const w = Math.min(TIP_WIDTH, pop.offsetWidth || TIP_WIDTH);
    const left = Math.max(TIP_MARGIN, Math.min(r.left, window.innerWidth - w - TIP_MARGIN));
    pop.style.left = left + 'px';
    pop.style.top = r.bottom + 6 + 'px';
    this._tipEl = pop;
    const close = () => {
      pop.remove();
      if (this._tipEl === pop) this._tipEl = null;
    };
    setTimeout(() => document.addEventListener('click', close, { once: true, capture: true }), 0);
  },

  /** The dialog of one wrong question: right answer, last wrong pick, source quote. */
  openQuestion(id) {
    const q = this._questions.get(id);
    const info = this._data && this._data.wrongInfo.get(id);
    if (!q || !info) return null;
    const choices = normalizeChoices(q.choices) || [];
    const markup = html`<header class="panel-head"><div><small class="coach-cap">CÂU EM SAI ${info.count} LẦN</small>
        <p class="muted">${q.chapter || 'Khác'} · ${q.difficulty || 'Khác'}</p></div>
        <button type="button" class="icon-btn" data-action="close" aria-label="Đóng">×</button></header>
      <div class="panel-body">
        <p class="quiz-q-stem">${q.stem}</p>
        ${reviewChoices({ ...q, choices }, info.picked, { right: 'Đáp án đúng', wrong: '← Em chọn (sai)' })}
        ${q.sourceQuote && html`<blockquote class="coach-quote">${q.sourceQuote}</blockquote>`}
      </div>
      <div class="dlg-actions"><button type="button" class="btn btn-primary" data-action="close">Đã hiểu</button></div>`;
    return openPanel(markup, { className: 'coach-question' });
  },

  /** The wrong questions as flashcards. */
  reviewFlashcards() {
    const fc = mod('FlashcardModule');
    if (fc) {
      fc.mode = 'wrong';
      fc.loaded = false;
      fc.deck = [];
      fc.all = [];
    }
    Nav.go('student/flashcard');
  },

  /** A new practice exam made of exactly the wrong questions, started at once. */
  async retest() {
    const wrong = this._data ? this._data.wrongSet : [];
    const ids = wrong.filter((id) => this._questions.has(id));
    if (!ids.length) {
      toast('Không có câu sai để làm lại', 'warn');
      return null;
    }
    const now = Date.now();
    for (const id of ids) {
      if (await DB.get('questions', id)) continue;
      const q = this._questions.get(id);
      await DB.put('questions', {
        id, stem: q.stem, choices: q.choices, correct: q.correct, chapter: q.chapter, difficulty: q.difficulty, createdAt: now, owner: OWNER.CLOUD,
      });
    }
    return startPractice({ ids, title: examTitles.weakness(ids.length), tag: 'weakness', toastText: `✓ Bắt đầu ôn ${ids.length} câu sai` });
  },
};
