// Printing (pages t-print, t-print-answer, t-print-sheet): each page lists the local exams and shows
// the paper of the chosen one as a white A4 preview at the printed width, split into pages by the
// planner (a marker "── Trang k / n ──" before each page start, shown on screen only). "In" prints
// inside the page with window.print() once the breaks exist. While a print page is the one showing,
// the print rules apply (Ctrl+P there prints the same paper): only its preview prints, at 100 %.
import { DB } from '../../foundation/db.js';
import { Log } from '../../foundation/log.js';
import { html } from '../../foundation/html.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { errorText } from '../../foundation/errors.js';
import { isTeacherOwn } from '../../foundation/records.js';
import { connectedCloud } from '../../cloud/cloud-gate.js';
import { onShown } from '../../shell/page-watch.js';
import { paperView, MODES } from './print-view.js';
import { pageStarts, PAGE_HEIGHT_MM } from './page-breaks.js';

const TAG = 'print';
export const PAGES = { 't-print': 'exam', 't-print-answer': 'answer', 't-print-sheet': 'sheet' };
const PRINT_ATTR = 'data-print-page';
const PATH_CLASS = 'pr-path';
const PAGE_STYLE_ID = 'pr-page-style';
// The sheet the browser prints on; only while a print page shows, so other pages print as before.
const PAGE_RULE = '@page { size: A4; margin: 15mm 12mm; }';

const newestFirst = (a, b) => (Number(b.createdAt) || 0) - (Number(a.createdAt) || 0);
const nextFrame = () => new Promise((r) => (typeof requestAnimationFrame === 'function' ? requestAnimationFrame(() => r()) : setTimeout(r, 0)));

export const PrintModule = {
  _roots: {},
  _chosen: {},
  _ready: {},
  _exams: [],
  _watched: false,

  /** Wires the three pages once; cheap and repeatable (called again when an exam is added). */
  init() {
    for (const pageId of Object.keys(PAGES)) this._mount(pageId);
    if (!this._watched) {
      this._watched = true;
      for (const pageId of Object.keys(PAGES)) onShown(pageId, () => this._activate(pageId), () => this._deactivate(pageId));
    }
    // Drawn pages get the new exam on their next visit.
    for (const pageId of Object.keys(this._ready)) this._ready[pageId] = null;
  },

  _mount(pageId) {
    const root = document.getElementById(pageId);
    if (!root) return null;
    if (this._roots[pageId] === root) return root;
    this._roots[pageId] = root;
    root.addEventListener('click', (e) => this._onClick(pageId, e));
    return root;
  },

  /** Draws a print page: its exam list and the preview of the chosen (else newest) exam. */
  async render(pageId, mode = PAGES[pageId]) {
    const root = this._mount(pageId);
    if (!root || !MODES.includes(mode)) return;
    await this._refresh();
    this._exams = (await DB.all('exams')).filter((e) => isTeacherOwn(e) && e.owner !== 'cloud').sort(newestFirst);
    if (!this._exams.some((e) => e.id === this._chosen[pageId])) this._chosen[pageId] = this._exams[0]?.id ?? null;
    setHTML(root, html`
      <header class="page-head no-print"><div><h1>${this._title(mode)}</h1><p class="page-sub">Chọn đề, xem trước rồi bấm In (khổ A4).</p></div></header>
      <div class="page-body">
        ${this._exams.length
          ? html`<ul class="card pr-list no-print">${this._exams.map((e) => html`<li class="pr-item${e.id === this._chosen[pageId] ? html` is-chosen` : ''}">
              <span class="pr-item-name">${e.title || ''} · ${(e.questionIds || []).length} câu</span>
              <button type="button" class="btn btn-ghost btn-sm" data-action="preview" data-id="${e.id}">Xem trước</button>
              <button type="button" class="btn btn-primary btn-sm" data-action="print" data-id="${e.id}">In</button>
            </li>`)}</ul>
            <div class="pr-sheetwrap"><div class="pr-preview" data-mode="${mode}"></div></div>`
          : html`<div class="empty-state pr-empty"><h2>Chưa có đề để in</h2><p>Vào Ngân hàng câu hỏi, chọn câu và tạo đề trước, rồi quay lại đây để in.</p></div>`}
      </div>`);
    this._markPath(pageId);
    if (this._chosen[pageId]) await this._preview(pageId, mode, this._chosen[pageId]);
  },

  _title(mode) {
    return mode === 'answer' ? 'In đáp án' : mode === 'sheet' ? 'Phiếu trả lời trắc nghiệm' : 'In đề cho học sinh';
  },

  /** Connected: the local copies of the teacher's exams and questions are refreshed first. */
  async _refresh() {
    const cloud = connectedCloud();
    if (!cloud) return;
    try {
      await cloud.myExams();
      await cloud.myQuestions();
    } catch (err) {
      Log.warn(TAG, 'refresh fail: ' + errorText(err));
    }
  },

  async _preview(pageId, mode, examId) {
    const root = this._roots[pageId];
    const box = root && root.querySelector('.pr-preview');
    const exam = this._exams.find((e) => e.id === examId);
    if (!box || !exam) return;
    this._chosen[pageId] = examId;
    for (const li of root.querySelectorAll('.pr-item')) li.classList.toggle('is-chosen', li.querySelector(`[data-id="${examId}"]`) !== null);
    const questions = [];
    for (const id of exam.questionIds || []) {
      const q = await DB.get('questions', id).catch(() => undefined);
      if (q) questions.push(q);
    }
    setHTML(box, paperView(mode, exam, questions));
    const ready = this._planPages(box);
    this._ready[pageId] = ready;
    await ready;
  },

  /** Measures the blocks once laid out and inserts the page markers and breaks. */
  async _planPages(box) {
    if (document.fonts && document.fonts.ready) await document.fonts.ready;
    await nextFrame();
    const blocks = [...box.querySelectorAll(':scope > .pr-block')];
    const probe = document.createElement('div');
    probe.style.cssText = `height:${PAGE_HEIGHT_MM}mm;position:absolute;visibility:hidden;`;
    box.appendChild(probe);
    const pageHeight = probe.getBoundingClientRect().height;
    probe.remove();
    const boxes = blocks.map((b) => {
      const r = b.getBoundingClientRect();
      return { top: r.top, height: r.height };
    });
    const starts = pageStarts(boxes, pageHeight);
    const pages = starts.length + 1;
    starts.forEach((i, k) => {
      blocks[i].classList.add('pr-break');
      const marker = document.createElement('div');
      marker.className = 'pr-marker';
      marker.textContent = '── Trang ' + (k + 1) + ' / ' + pages + ' ──';
      blocks[i].before(marker);
    });
    const last = document.createElement('div');
    last.className = 'pr-marker';
    last.textContent = '── Trang ' + pages + ' / ' + pages + ' ──';
    box.appendChild(last);
    box.dataset.pages = String(pages);
    return pages;
  },

  _onClick(pageId, e) {
    const el = e.target.closest && e.target.closest('[data-action]');
    if (!el) return;
    const mode = PAGES[pageId];
    if (el.dataset.action === 'preview') this._preview(pageId, mode, el.dataset.id);
    else if (el.dataset.action === 'print') this.print(pageId, el.dataset.id);
  },

  /** Draws the paper again and opens the print dialog once its pages are planned. */
  async print(pageId, examId) {
    await this._preview(pageId, PAGES[pageId], examId || this._chosen[pageId]);
    this._activate(pageId);
    window.print();
  },

  // ---- the print rules follow the page that shows ----

  /** Marks the elements from the preview up to the body, which the print rules keep. */
  _markPath(pageId) {
    for (const el of document.querySelectorAll('.' + PATH_CLASS)) el.classList.remove(PATH_CLASS);
    const root = this._roots[pageId];
    const preview = root && root.querySelector('.pr-preview');
    for (let el = preview ? preview.parentElement : root; el && el !== document.documentElement; el = el.parentElement) el.classList.add(PATH_CLASS);
  },

  _activate(pageId) {
    document.documentElement.setAttribute(PRINT_ATTR, pageId);
    this._markPath(pageId);
    if (!document.getElementById(PAGE_STYLE_ID)) {
      const style = document.createElement('style');
      style.id = PAGE_STYLE_ID;
      style.textContent = PAGE_RULE;
      document.head.appendChild(style);
    }
  },

  _deactivate(pageId) {
    if (document.documentElement.getAttribute(PRINT_ATTR) !== pageId) return;
    document.documentElement.removeAttribute(PRINT_ATTR);
    document.getElementById(PAGE_STYLE_ID)?.remove();
    for (const el of document.querySelectorAll('.' + PATH_CLASS)) el.classList.remove(PATH_CLASS);
  },
};
