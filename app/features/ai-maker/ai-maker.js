// The AI question maker: a modal with two tabs — new questions from the teacher's documents, or on a
// catalogue topic — a preview where the teacher ticks what to keep, and the save into the bank.
// Everything the model wrote is shown as plain text. A running generation shows how long it has
// been waiting and can be cancelled; closing the modal cancels it too.
import { DB } from '../../foundation/db.js';
import { Bus } from '../../foundation/bus.js';
import { Log } from '../../foundation/log.js';
import { html, icon } from '../../foundation/html.js';
import { toast, fmtSize } from '../../foundation/ui.js';
import { QuestionGen } from '../../ai/generate.js';
import { makeQuestion, stampBatch, isStudentOwn, levelTone } from '../../foundation/records.js';
import { mod } from '../../foundation/modules.js';
import { cloudEnabled } from '../../cloud/cloud-gate.js';
import { NARROW_SCREEN } from '../../foundation/breakpoints.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { openOverlay } from '../../foundation/overlay.js';
import { geminiErrorText } from '../../ai/gemini-errors.js';

export const DEFAULT_COUNT = 10;
export const MAX_COUNT = 50;
const AUTO = '— Tự động (AI chọn) —';
const NONE_YET = '— Chưa có, bấm "Mở Danh mục" —';

/** The number field as a count: an integer clamped to 1..50; anything that is not a number gives 10. */
export function clampCount(value) {
  const n = parseInt(String(value ?? '').trim(), 10);
  if (Number.isNaN(n)) return DEFAULT_COUNT;
  return Math.min(MAX_COUNT, Math.max(1, n));
}

/** A model field as text: strings trimmed, numbers written out, anything else empty. */
const text = (v) => (typeof v === 'string' ? v.trim() : typeof v === 'number' && Number.isFinite(v) ? String(v) : '');

/**
 * The question record of one model question, or null when it is not storable. Only the stem, the
 * choices and the right key are taken from the question itself, so nothing the model writes can set
 * an id, an owner or any other field of the record. `batch` describes the generation.
 */
export function recordOf(q, batch) {
  if (!q || typeof q !== 'object') return null;
  const hints = batch.hints;
  return makeQuestion({ stem: q.stem, choices: q.choices, correct: q.correct }, {
    chapter: text(q.chapter) || hints.chapter || 'Ch.1',
    difficulty: text(q.difficulty) || hints.difficulty || undefined,
    sourceQuote: text(q.source_quote) || undefined,
    source: batch.mode === 'topic' ? 'AI (chủ đề): ' + batch.topic : 'AI (mở rộng từ ' + batch.fileCount + ' tài liệu)',
    aiGenerated: true,
    aiMode: batch.mode,
    aiGrade: hints.grade || text(q.grade) || undefined,
    aiSubject: hints.subject || text(q.subject) || undefined,
    aiStyle: hints.style || undefined,
    aiReference: text(q.reference) || undefined,
    aiExplanation: text(q.explanation) || undefined,
  });
}

const NO_HINTS = Object.freeze({ grade: '', subject: '', chapter: '', difficulty: '', style: '' });

/** Names of a catalogue list, in order. */
function names(list) {
  return (Array.isArray(list) ? list : []).map((x) => (x && typeof x === 'object' ? x.name : x)).filter((n) => typeof n === 'string' && n !== '');
}

export const AiQuestionMaker = {
  // ---- state kept for the life of the page ----
  mode: 'expand',
  fileIds: [],
  grade: '',
  subject: '',
  chapter: '',
  difficulty: '',
  style: '',
  count: DEFAULT_COUNT,
  topic: '',
  useWebRef: false,
  generated: [],
  selected: new Set(),

  _files: [],
  _lists: { grades: [], subjects: [], difficulties: [], topics: [], chapters: [], styles: [] },
  _el: null,
  _overlay: null,
  _view: 'form',
  _loading: false,
  _busy: null, // { ctrl, timer, started } while a generation runs
  _saving: false,
  _records: [],
  _warning: '',
  _batch: null,

  /** Opens the modal; false when the teacher is not connected. */
  async open(opts = {}) {
    if (!cloudEnabled()) {
      toast('Cần đăng nhập tài khoản giáo viên để dùng AI tạo câu hỏi', 'danger');
      return false;
    }
    if (this._el) this.close();
    this.mode = this.mode === 'topic' ? 'topic' : 'expand';
    this._view = 'form';
    this._loading = true;
    this._mount();
    this._draw();
    try {
      await this._load();
    } finally {
      this._loading = false;
    }
    if (opts.fileId) {
      this.mode = 'expand';
      this.fileIds = this._files.some((f) => f.id === opts.fileId) ? [opts.fileId] : [];
    }
    if (this._el) {
      this._draw();
      this._el.querySelector('.aiqm-tab.active')?.focus();
    }
    return true;
  },

  /** Opens on the document tab with that one document chosen. */
  openWithFile(fileId) {
    return this.open({ fileId });
  },

  close() {
    this._cancelGeneration();
    if (this._el) {
      const overlay = this._overlay;
      this._el = null;
      this._overlay = null;
      overlay.close();
    }
  },

  isOpen() {
    return !!this._el;
  },

  // ---- loading ----

  async _catalog(method, ...args) {
    const catalog = mod('Catalog');
    if (!catalog || typeof catalog[method] !== 'function') return [];
    try {
      return names(await catalog[method](...args));
    } catch (err) {
      Log.warn('aiqm', `Catalog.${method}: ${err && err.message}`);
      return [];
    }
  },

  async _load() {
    let files = [];
    try {
      files = (await DB.all('files')).filter((f) => !isStudentOwn(f));
    } catch (err) {
      Log.error('aiqm', 'Không đọc được tài liệu: ' + err.message);
    }
    this._files = files;
    this.fileIds = this.fileIds.filter((id) => files.some((f) => f.id === id));
    const [grades, subjects, difficulties, topics] = await Promise.all([
      this._catalog('grades'), this._catalog('subjects'), this._catalog('difficulties'), this._catalog('topics'),
    ]);
    const keep = (value, list) => (list.includes(value) ? value : list[0] || '');
    this._lists = { ...this._lists, grades, subjects, difficulties, topics };
    this.grade = keep(this.grade, grades);
    this.subject = keep(this.subject, subjects);
    this.difficulty = keep(this.difficulty, difficulties);
    this.topic = keep(this.topic, topics);
    await this._loadSubjectLists();
    this.chapter = keep(this.chapter, this._lists.chapters);
    if (!this._lists.styles.includes(this.style)) this.style = '';
  },

  async _loadSubjectLists() {
    const [chapters, styles] = this.subject
      ? await Promise.all([this._catalog('chapters', this.subject), this._catalog('styles', this.subject)])
      : [[], []];
    this._lists = { ...this._lists, chapters, styles };
  },

  // ---- the modal ----

  _mount() {
    this._overlay = openOverlay({
      className: 'dlg-backdrop aiqm-backdrop',
      // the backdrop: a misplaced click must not lose the work
      backdrop: false,
      returnFocus: false,
      onKey: (e) => {
        if (e.key === 'Escape' && this._el) {
          e.preventDefault();
          this.close();
        }
      },
      markup: html`
      <div class="dlg aiqm" role="dialog" aria-modal="true" aria-labelledby="aiqm-title">
        <div class="aiqm-head">
          <h2 class="dlg-title" id="aiqm-title">${icon('sparkles', 20)} AI tạo câu hỏi</h2>
          <button type="button" class="icon-btn" data-action="close" aria-label="Đóng">×</button>
        </div>
        <div class="aiqm-body"></div>
        <div class="aiqm-foot"></div>
      </div>`,
    });
    const overlay = this._overlay.el;
    overlay.addEventListener('click', (e) => this._onClick(e));
    overlay.addEventListener('change', (e) => this._onChange(e));
    this._el = overlay;
  },

  _draw() {
    if (!this._el) return;
    const body = this._el.querySelector('.aiqm-body');
    const foot = this._el.querySelector('.aiqm-foot');
    if (this._view === 'preview') {
      setHTML(body, this._previewBody());
      setHTML(foot, this._previewFoot());
      return;
    }
    setHTML(body, html`
      <div class="aiqm-tabs" role="tablist">
        ${[['expand', 'fileText', 'Từ tệp kiến thức'], ['topic', 'bookOpen', 'Theo chủ đề']].map(([mode, ic, label]) => html`
          <button type="button" role="tab" class="aiqm-tab${this.mode === mode ? ' active' : ''}" aria-selected="${this.mode === mode ? 'true' : 'false'}" data-action="tab" data-tab="${mode}">${icon(ic, 16)} ${label}</button>`)}
      </div>
      <div class="aiqm-pane">${this._loading ? html`<p class="aiqm-loading"><span class="aiqm-spin" aria-hidden="true"></span> Đang tải tài liệu và danh mục...</p>` : this.mode === 'topic' ? this._topicPane() : this._filesPane()}</div>
      <div class="aiqm-status" role="status" aria-live="polite"></div>`);
    setHTML(foot, html`
      <button type="button" class="btn btn-ghost hidden" data-action="cancel">${icon('x', 14)} Huỷ</button>
      <button type="button" class="btn btn-primary" data-action="generate" ${this._loading ? 'disabled' : ''}>${icon('sparkles', 16)} <span class="aiqm-gen-label">Tạo câu hỏi</span></button>`);
  },

  _countField() {
    return html`<label class="aiqm-field aiqm-count"><span>Số câu:</span>
      <input class="input" type="number" name="count" min="1" max="${MAX_COUNT}" step="1" value="${this.count}"></label>`;
  },

  _filesPane() {
    const chosen = new Set(this.fileIds);
    return html`
      <div class="aiqm-label">Chọn tài liệu làm nguồn kiến thức</div>
      ${this._files.length
        ? html`<div class="aiqm-files">${this._files.map((f) => html`
            <label class="aiqm-file"><input type="checkbox" name="file" value="${f.id}" ${chosen.has(f.id) ? 'checked' : ''}>
              ${icon('fileText', 16)}<span class="aiqm-file-name">${f.name}</span><span class="aiqm-file-size">${fmtSize(f.size)}</span></label>`)}</div>`
        : html`<div class="aiqm-empty">Chưa có tài liệu nào. Vào trang Upload để tải tài liệu lên trước.</div>`}
      <p class="aiqm-note">${icon('info', 14)} AI tự xác định lớp, môn và chương từ nội dung tài liệu — bạn không cần chọn.</p>
      ${this._countField()}`;
  },

  _select(name, label, list, value, { auto = false } = {}) {
    const empty = list.length === 0;
    return html`<label class="aiqm-field"><span>${label}</span>
      <select class="input" name="${name}" ${empty && !auto ? 'disabled' : ''}>
        ${auto ? html`<option value="" ${value ? '' : 'selected'}>${AUTO}</option>` : ''}
        ${empty ? html`<option value="" disabled ${auto ? '' : 'selected'}>${NONE_YET}</option>` : ''}
        ${list.map((n) => html`<option value="${n}" ${n === value ? 'selected' : ''}>${n}</option>`)}
      </select></label>`;
  },

  _topicPane() {
    const L = this._lists;
    const missing = [[L.grades, 'Lớp'], [L.subjects, 'Môn'], [L.difficulties, 'Độ khó']].filter(([l]) => !l.length).map(([, n]) => n);
    const openCatalog = html`<button type="button" class="btn btn-ghost btn-sm" data-action="open-catalog">${icon('folders', 14)} Mở Danh mục</button>`;
    return html`
      ${L.topics.length
        ? html`<label class="aiqm-field aiqm-wide"><span>Chủ đề:</span><select class="input" name="topic">
            ${L.topics.map((n) => html`<option value="${n}" ${n === this.topic ? 'selected' : ''}>${n}</option>`)}</select></label>`
        : html`<div class="aiqm-alert alert alert-warn">${icon('alert', 16)}<span class="aiqm-alert-text">Chưa có chủ đề nào trong Danh mục. Hãy tạo chủ đề trước.</span>${openCatalog}</div>`}
      ${missing.length ? html`<div class="aiqm-alert alert alert-warn">${icon('alert', 16)}<span class="aiqm-alert-text">Danh mục còn thiếu: ${missing.join(', ')}.</span>${openCatalog}</div>` : ''}
      <label class="aiqm-check"><input type="checkbox" name="useWebRef" ${this.useWebRef ? 'checked' : ''}>
        <span>Tham khảo đề thi HSG / chuyên trên Internet (Google Search)</span></label>
      <p class="aiqm-note">Bật để AI tham khảo đề mẫu, nâng chất lượng — chậm hơn ~5s.</p>
      <div class="aiqm-grid">
        ${this._select('grade', 'Lớp:', L.grades, this.grade)}
        ${this._select('subject', 'Môn:', L.subjects, this.subject)}
        ${this._select('chapter', 'Chương / Chủ đề:', L.chapters, this.chapter, { auto: true })}
        ${this._select('difficulty', 'Độ khó:', L.difficulties, this.difficulty)}
        ${this._select('style', 'Dạng câu hỏi:', L.styles, this.style, { auto: true })}
        ${this._countField()}
      </div>`;
  },

  /** Takes what the form shows into the state, so that redraws keep it. */
  _readForm() {
    const el = this._el;
    if (!el || this._view !== 'form' || this._loading) return;
    const count = el.querySelector('input[name="count"]');
    if (count) this.count = count.value;
    if (this.mode === 'expand') {
      const boxes = el.querySelectorAll('input[name="file"]');
      if (boxes.length) this.fileIds = [...boxes].filter((b) => b.checked).map((b) => b.value);
      return;
    }
    const pick = (name, { mayBeEmpty = false } = {}) => {
      const s = el.querySelector(`select[name="${name}"]`);
      if (!s || s.disabled) return;
      if (s.value || mayBeEmpty) this[name] = s.value;
    };
    pick('grade');
    pick('subject');
    pick('difficulty');
    pick('topic');
    pick('chapter', { mayBeEmpty: true });
    pick('style', { mayBeEmpty: true });
    const web = el.querySelector('input[name="useWebRef"]');
    if (web) this.useWebRef = web.checked;
  },

  _onClick(e) {
    if (e.target === this._el) return; // the backdrop: a misplaced click must not lose the work
    const el = e.target.closest && e.target.closest('[data-action]');
    if (!el || !this._el || !this._el.contains(el) || el.disabled) return;
    switch (el.dataset.action) {
      case 'close':
        this.close();
        break;
      case 'tab':
        if (this._busy || el.dataset.tab === this.mode) break;
        this._readForm();
        this.mode = el.dataset.tab === 'topic' ? 'topic' : 'expand';
        this._draw();
        break;
      case 'open-catalog':
        this.close();
        mod('Nav')?.go?.('teacher/catalog');
        break;
      case 'generate':
        this.generate();
        break;
      case 'cancel':
        this._cancelGeneration(true);
        break;
      case 'select-all':
        this.selected = new Set(this._records.map((_, i) => i));
        this._syncPicks();
        break;
      case 'select-none':
        this.selected = new Set();
        this._syncPicks();
        break;
      case 'back':
        this._view = 'form';
        this._draw();
        break;
      case 'save':
        this.save();
        break;
      default:
    }
  },

  async _onChange(e) {
    const t = e.target;
    if (t.dataset && t.dataset.action === 'pick') {
      const i = Number(t.dataset.index);
      if (t.checked) this.selected.add(i);
      else this.selected.delete(i);
      this._syncPicks();
    } else if (t.name === 'subject' && this._view === 'form') {
      this._readForm();
      this.subject = t.value;
      this.chapter = '';
      this.style = '';
      await this._loadSubjectLists();
      if (this._el && this._view === 'form' && this.mode === 'topic') this._draw();
    }
  },

  // ---- generating ----

  async generate() {
    if (this._busy || !this._el) return;
    this._readForm();
    const L = this._lists;
    if (this.mode === 'topic' && (!L.grades.length || !L.subjects.length || !L.difficulties.length)) {
      toast('Cần tạo đủ danh mục Lớp / Môn / Độ khó trước khi tạo câu hỏi theo chủ đề', 'danger');
      return;
    }
    const count = clampCount(this.count);
    this.count = count;
    const field = this._el.querySelector('input[name="count"]');
    if (field) field.value = String(count);

    let batch;
    if (this.mode === 'expand') {
      if (!this.fileIds.length) {
        toast('Vui lòng chọn ít nhất 1 tài liệu', 'danger');
        return;
      }
      batch = { mode: 'expand', hints: NO_HINTS, fileCount: this.fileIds.length };
    } else {
      if (!this.topic) {
        toast('Chưa có chủ đề. Vào Danh mục → Chủ đề để tạo trước.', 'danger');
        return;
      }
      batch = {
        mode: 'topic', topic: this.topic,
        hints: { grade: this.grade, subject: this.subject, chapter: this.chapter, difficulty: this.difficulty, style: this.style },
      };
    }

    const ctrl = new AbortController();
    this._setBusy(ctrl);
    let answer;
    try {
      if (batch.mode === 'topic') {
        answer = await QuestionGen.generateFromTopic({ topic: batch.topic, count, ...batch.hints, useWebRef: this.useWebRef, signal: ctrl.signal });
      } else {
        const chosen = new Set(this.fileIds);
        const rows = this._files.filter((f) => chosen.has(f.id));
        answer = await QuestionGen.generateFromFiles(rows, { mode: 'expand', count, ...NO_HINTS, signal: ctrl.signal });
      }
    } catch (err) {
      if (ctrl.signal.aborted) return;
      const message = (err && err.message) || String(err);
      Log.error('aiqm', 'Generate fail: ' + message);
      toast('Lỗi tạo câu hỏi: ' + geminiErrorText(message), 'danger', 7000); // Gemini's English text stays in the log
      this._setIdle('');
      return;
    }
    if (ctrl.signal.aborted) return;

    const items = Array.isArray(answer && answer.questions) ? answer.questions : [];
    const kept = [];
    const records = [];
    for (const q of items) {
      const rec = recordOf(q, batch);
      if (rec) {
        kept.push(q);
        records.push(rec);
      }
    }
    const warning = text(answer && answer.warning);
    if (items.length !== kept.length) Log.warn('aiqm', `Bỏ ${items.length - kept.length} câu không hợp lệ (cần đề bài, 4 lựa chọn và đáp án A–D)`);
    if (!kept.length) {
      this._setIdle('');
      toast('AI không tạo được câu hỏi nào hợp lệ. ' + warning, 'warn', 7000);
      return;
    }
    this._setIdle('');
    this.generated = kept;
    this._records = records;
    this._batch = batch;
    this._warning = warning;
    this.selected = new Set(kept.map((_, i) => i));
    this._view = 'preview';
    this._draw();
  },

  _setBusy(ctrl) {
    const started = Date.now();
    const el = this._el;
    const btn = el.querySelector('[data-action="generate"]');
    btn.disabled = true;
    btn.querySelector('.aiqm-gen-label').textContent = 'Đang tạo...';
    el.querySelector('[data-action="cancel"]').classList.remove('hidden');
    for (const tab of el.querySelectorAll('[data-action="tab"]')) tab.disabled = true;
    const status = el.querySelector('.aiqm-status');
    setHTML(status, html`<span class="aiqm-spin" aria-hidden="true"></span>
      <span>Đang gọi AI Gemini... (10-30 giây)</span><span class="aiqm-elapsed">0 giây</span>`);
    const elapsed = status.querySelector('.aiqm-elapsed');
    const timer = setInterval(() => {
      elapsed.textContent = Math.round((Date.now() - started) / 1000) + ' giây';
    }, 1000);
    this._busy = { ctrl, timer };
  },

  _setIdle(statusText) {
    if (this._busy) clearInterval(this._busy.timer);
    this._busy = null;
    const el = this._el;
    if (!el || this._view !== 'form') return;
    const btn = el.querySelector('[data-action="generate"]');
    if (btn) {
      btn.disabled = false;
      btn.querySelector('.aiqm-gen-label').textContent = 'Tạo câu hỏi';
    }
    el.querySelector('[data-action="cancel"]')?.classList.add('hidden');
    for (const tab of el.querySelectorAll('[data-action="tab"]')) tab.disabled = false;
    const status = el.querySelector('.aiqm-status');
    if (status) status.textContent = statusText;
  },

  /** Stops a running generation; its answer, should it still come, is ignored. */
  _cancelGeneration(say = false) {
    if (!this._busy) return;
    this._busy.ctrl.abort();
    Log.info('aiqm', 'Đã huỷ tạo câu hỏi');
    this._setIdle(say ? 'Đã huỷ. Bạn có thể chỉnh lại rồi bấm "Tạo câu hỏi".' : '');
  },

  // ---- preview ----

  _previewBody() {
    const open = !(globalThis.matchMedia && globalThis.matchMedia(NARROW_SCREEN).matches);
    const expand = this._batch && this._batch.mode === 'expand';
    const style = this._batch && this._batch.hints.style;
    return html`
      ${this._warning ? html`<div class="aiqm-alert alert alert-warn">${icon('alert', 16)}<span class="aiqm-alert-text">${this._warning}</span></div>` : ''}
      <div class="aiqm-prev-head">
        <h3>${this._records.length} câu hỏi do AI tạo</h3>
        <div class="aiqm-prev-tools">
          <button type="button" class="btn btn-ghost btn-sm" data-action="select-all">Chọn tất cả</button>
          <button type="button" class="btn btn-ghost btn-sm" data-action="select-none">Bỏ chọn</button>
        </div>
      </div>
      <div class="aiqm-cards">${this._records.map((r, i) => {
        const q = this.generated[i];
        return html`
        <details class="aiqm-card" data-index="${i}" ${open ? 'open' : ''}>
          <summary>
            <input type="checkbox" data-action="pick" data-index="${i}" aria-label="Chọn câu ${i + 1}" ${this.selected.has(i) ? 'checked' : ''}>
            <span class="aiqm-no">Câu ${i + 1}</span>
            <span class="aiqm-stem">${r.stem}</span>
          </summary>
          <div class="aiqm-tags">
            ${r.difficulty ? html`<span class="aiqm-tag tone-${levelTone(r.difficulty)}">${r.difficulty}</span>` : ''}
            <span class="aiqm-tag">${r.chapter}</span>
            ${expand && text(q.subject) ? html`<span class="aiqm-tag">${text(q.subject)}</span>` : ''}
            ${expand && text(q.grade) ? html`<span class="aiqm-tag">${text(q.grade)}</span>` : ''}
            ${style ? html`<span class="aiqm-tag">${style}</span>` : ''}
            ${r.sourceQuote ? html`<span class="aiqm-tag tone-src">Có nguồn</span>` : ''}
            ${r.aiReference ? html`<span class="aiqm-tag tone-src">Tham chiếu</span>` : ''}
          </div>
          <ol class="aiqm-choices">${r.choices.map((c) => html`
            <li class="${c.key === r.correct ? 'is-correct' : ''}"><b>${c.key}.</b> <span>${c.text}</span>${c.key === r.correct ? html` ${icon('check', 14)}<span class="sr-only">(đáp án đúng)</span>` : ''}</li>`)}
          </ol>
          ${r.sourceQuote ? html`<p class="aiqm-extra"><b>Trích:</b> “${r.sourceQuote}”</p>` : ''}
          ${r.aiReference ? html`<p class="aiqm-extra"><b>Tham chiếu:</b> ${r.aiReference}</p>` : ''}
          ${r.aiExplanation ? html`<p class="aiqm-extra"><b>Giải thích:</b> ${r.aiExplanation}</p>` : ''}
        </details>`;
      })}</div>`;
  },

  _previewFoot() {
    return html`
      <span class="aiqm-picked" id="aiqm-picked">${this.selected.size}/${this._records.length} câu được chọn</span>
      <span class="aiqm-foot-gap"></span>
      <button type="button" class="btn btn-ghost" data-action="back">← Quay lại</button>
      <button type="button" class="btn btn-primary" data-action="save">${icon('save', 16)} <span class="aiqm-save-label">Lưu câu đã chọn</span></button>`;
  },

  _syncPicks() {
    if (!this._el) return;
    for (const box of this._el.querySelectorAll('input[data-action="pick"]')) box.checked = this.selected.has(Number(box.dataset.index));
    const counter = this._el.querySelector('#aiqm-picked');
    if (counter) counter.textContent = `${this.selected.size}/${this._records.length} câu được chọn`;
  },

  // ---- saving ----

  /** Saves the ticked questions in the order the model gave them; the bank lists them in that order. */
  async save() {
    if (this._saving) return;
    if (!this.selected.size) {
      toast('Chưa chọn câu nào', 'danger');
      return;
    }
    this._saving = true;
    const btn = this._el && this._el.querySelector('[data-action="save"]');
    if (btn) {
      btn.disabled = true;
      btn.querySelector('.aiqm-save-label').textContent = 'Đang lưu...';
    }
    const counter = this._el && this._el.querySelector('#aiqm-picked');
    const records = stampBatch(this._records.filter((_, i) => this.selected.has(i)).map((r) => ({ ...r })), Date.now());
    const cloud = cloudEnabled() ? mod('Cloud') : null;
    let saved = 0;
    try {
      for (const rec of records) {
        await DB.put('questions', rec);
        saved++;
        if (cloud) {
          try {
            await cloud.upsertQuestion(rec);
          } catch (err) {
            Log.warn('cloud', 'Sync fail: ' + ((err && err.message) || err));
          }
        }
        if (counter) counter.textContent = `Đang lưu ${saved}/${records.length}...`;
      }
    } catch (err) {
      Log.error('aiqm', 'Lưu câu hỏi thất bại: ' + err.message);
      toast('Lỗi: ' + err.message + (saved ? ` (đã lưu ${saved} câu)` : ''), 'danger');
      if (saved) Bus.emit('questions:bulkAdded', { count: saved, source: 'AI ' + this._batch.mode });
      this._saving = false;
      if (btn) {
        btn.disabled = false;
        btn.querySelector('.aiqm-save-label').textContent = 'Lưu câu đã chọn';
      }
      return;
    }
    toast('✓ Đã lưu ' + records.length + ' câu vào ngân hàng', 'success');
    Bus.emit('questions:bulkAdded', { count: records.length, source: 'AI ' + this._batch.mode });
    this.generated = [];
    this.selected = new Set();
    this.fileIds = [];
    this._records = [];
    this._saving = false;
    this._view = 'form';
    this.close();
  },
};
