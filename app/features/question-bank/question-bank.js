// The teacher's question bank (page t-question-bank): the merged local and cloud questions, search and
// filters answered from an in-memory index, a list that draws only the rows in view (the bank may hold
// thousands; a first read of the newest rows paints the first screen while the rest streams in), the add/edit dialog, group edit and deletion of the ticked rows, and the entries to the
// AI maker, the file imports and exports and the exam from the ticked questions.
import { DB } from '../../foundation/db.js';
import { Bus } from '../../foundation/bus.js';
import { Log } from '../../foundation/log.js';
import { html, raw, esc, icon } from '../../foundation/html.js';
import { toast, modal, uiConfirm } from '../../foundation/ui.js';
import { makeQuestion, stampBatch, LEVELS, CHOICE_KEYS, levelTone } from '../../foundation/records.js';
import { mod } from '../../foundation/modules.js';
import { Nav } from '../../shell/nav.js';
import { BankIndex, mergeQuestions } from './bank-index.js';
import { connectedCloud, deleteInCloud, syncQuestion } from '../../cloud/bank-cloud.js';
import { isShown, onShown, serialized } from '../../shell/page-watch.js';
import { BankFiles } from './bank-files.js';
import { BankExamDialog } from './bank-exam.js';
import { errorText } from '../../foundation/errors.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { systemInt } from '../../foundation/system-setting.js';

const PAGE = 't-question-bank';
const TAG = 'qbank';
const OVERSCAN = 8;
const ROW_H = 48; // the height of a list row in the style sheet (--qb-row-h) when it cannot be read
const SEARCH_WAIT_MS = 200;
const SAMPLE_COUNT = 20;
/** Rows read ahead of the rest when the records are not in memory: more than a tall window shows. */
const FIRST_ROWS = 100;
/** What the count, the empty list and the filters say until every record has arrived. */
const LOADING_TEXT = 'Đang tải...';
const CHANGE_EVENTS = ['questions:added', 'questions:updated', 'questions:removed', 'questions:bulkAdded', 'questions:bulkRemoved'];

const cut = (s, n) => {
  const t = String(s ?? '');
  return t.length > n ? t.slice(0, n) + '…' : t;
};

/** The provenance badge of a question: { label, tone, title }, by the first rule that applies. */
export function provenance(q) {
  if (q.sourceQuote) return { label: 'Trích nguyên văn', tone: 'green', title: 'Trích nguyên văn từ tài liệu:\n' + String(q.sourceQuote).slice(0, 200) };
  if (q.aiReference) return { label: 'AI có tham chiếu', tone: 'blue', title: 'AI dựa trên phần kiến thức:\n' + String(q.aiReference).slice(0, 200) };
  if (q.aiMode === 'topic') return { label: 'AI theo chủ đề', tone: 'violet', title: 'AI sinh từ chủ đề tự do, không có tài liệu nguồn' };
  if (q.aiGenerated) return { label: 'AI', tone: 'amber', title: 'AI sinh — không kèm tham chiếu nguồn' };
  if (q.source) return { label: cut(q.source, 18), tone: 'grey', title: String(q.source) };
  return { label: '— GV tự soạn —', tone: 'none', title: '' };
}

/** The toast of a group edit: '✓ Áp dụng độ khó "X" + chương "Y" cho ok/n câu · e lỗi'. */
export function groupEditText(difficulty, chapter, ok, n, errors) {
  const parts = [];
  if (difficulty) parts.push(`độ khó "${difficulty}"`);
  if (chapter) parts.push(`chương "${chapter}"`);
  return '✓ Áp dụng ' + parts.join(' + ') + ' cho ' + ok + '/' + n + ' câu' + (errors ? ' · ' + errors + ' lỗi' : '');
}

/**
 * The toast after a deletion: plain success, or a warning that counts the questions the cloud kept
 * (they come back with the next cloud listing).
 */
export function deletedToast(n, cloudFailures) {
  const done = n === 1 ? 'Đã xoá' : 'Đã xoá ' + n + ' câu';
  if (!cloudFailures) return [done, 'info'];
  return [done + ' trên máy · ' + cloudFailures + ' câu chưa xoá được trên cloud (sẽ hiện lại khi đồng bộ)', 'warn'];
}

/** The 20 blank sample questions offered when there is no AI key. */
export function sampleQuestions(now = Date.now()) {
  const out = [];
  for (let i = 1; i <= SAMPLE_COUNT; i++) {
    out.push(makeQuestion({
      stem: 'Câu hỏi mẫu #' + i + ' — chỉnh sửa nội dung thật ở đây.',
      choices: CHOICE_KEYS.map((k) => ({ key: k, text: k })),
      correct: 'ABCD'[i % 4],
    }, { chapter: 'Ch.' + (1 + (i % 3)), difficulty: LEVELS[i % 3] }));
  }
  return stampBatch(out, now);
}

/** What the bank's imports take, in one line: the formats of each and the size limit they share. */
export function formatsText(maxMb = systemInt('max_file_size_mb', 10)) {
  const limit = Number.isFinite(maxMb) ? ' · tối đa ' + maxMb + ' MB mỗi file' : '';
  return 'Import từ file: .docx, .pdf, .pptx, .txt (câu hỏi dạng "Câu 1: … A. … Đáp án: …" hoặc bảng đáp án) · Import JSON: file .json xuất từ Voxamel' + limit + '.';
}

/** The editor's fields as typed: stem, chapter and quote trimmed, choices A–D as typed. */
function editorForm(el) {
  const val = (sel) => el.querySelector(sel)?.value ?? '';
  return {
    stem: val('#qe-stem').trim(),
    chapter: val('#qe-chapter').trim(),
    difficulty: val('#qe-level').trim(),
    quote: val('#qe-quote').trim(),
    correct: el.querySelector('input[name="qe-correct"]:checked')?.value || 'A',
    choices: CHOICE_KEYS.map((key) => ({ key, text: val('#qe-choice-' + key) })),
  };
}

/** What the editor's form lacks, as { field, text }, or null: a stem, then four non-blank choices. */
export function editorProblem(form) {
  if (!form.stem) return { field: 'qe-stem', text: 'Phải nhập nội dung câu hỏi' };
  const blank = form.choices.filter((c) => !String(c.text ?? '').trim()).map((c) => c.key);
  if (blank.length) return { field: 'qe-choice-' + blank[0], text: 'Phải nhập đủ 4 phương án (còn trống: ' + blank.join(', ') + ')' };
  return null;
}

/** Marks the fields the form lacks and says why; answers whether the form may be saved. */
function markEditorProblem(el, form) {
  for (const f of el.querySelectorAll('[aria-invalid]')) {
    f.removeAttribute('aria-invalid');
    f.classList.remove('is-invalid');
  }
  const problem = editorProblem(form);
  if (!problem) return true;
  const fields = problem.field === 'qe-stem'
    ? [el.querySelector('#qe-stem')]
    : form.choices.filter((c) => !String(c.text ?? '').trim()).map((c) => el.querySelector('#qe-choice-' + c.key));
  for (const f of fields) {
    if (!f) continue;
    f.setAttribute('aria-invalid', 'true');
    f.classList.add('is-invalid');
  }
  fields[0]?.focus();
  toast(problem.text, 'danger');
  return false;
}

export const QuestionBankModule = {
  // screen state kept while the application runs
  filterText: '',
  filterChapter: '',
  filterDifficulty: '',

  _root: null,
  _index: new BankIndex(),
  _filtered: [],
  _selected: new Set(),
  _bulkOpen: false,
  _banner: '',
  _stale: true,
  _local: null, // the local records as last read, or null when they must be read again
  _reading: null,
  _gen: 0,
  _indexed: null,
  _partial: false, // the index holds only the first screen's rows; the rest is still being read
  _complete: false, // a whole listing has been drawn (later reloads keep it up until the new one is in)
  _viewH: 720, // height of the scroll box as last measured
  _scrolled: false,
  _range: [0, 0],
  _uses: new Map(), // question id → the number of local exams that list it
  _rowH: 0, // the list row height as last read from the style sheet
  _searchTimer: 0,
  _scrollFrame: 0,
  _registered: false,

  init() {
    this._mount();
    if (!this._registered) {
      this._registered = true;
      onShown(PAGE, () => setTimeout(() => {
        if (this._stale) this.render();
      }, 0));
      // Every writer announces its change: the records in memory are read again on the next draw.
      for (const event of CHANGE_EVENTS) Bus.on(event, () => this._forget());
      // A large bank takes a moment to read: read it while the teacher's page is idle after start-up.
      const idle = typeof requestIdleCallback === 'function' ? (fn) => requestIdleCallback(fn, { timeout: 4000 }) : (fn) => setTimeout(fn, 500);
      idle(() => {
        if (Nav.workspace() === 'teacher' && !this._local) this._localRecords().catch(() => {});
      });
    }
    return this.render();
  },

  /**
   * Reloads the records and redraws. While the page is hidden it only notes that the view is out of
   * date; the page draws when it is shown.
   */
  render() {
    if (!this._mount()) return Promise.resolve();
    if (!isShown(PAGE)) {
      this._stale = true;
      return Promise.resolve();
    }
    this._stale = false;
    return this._reload();
  },

  _reload: serialized(() => QuestionBankModule._load()),

  /**
   * The local question records, read from the store only when they may have changed since the last
   * read: after a change event, or when the number of records differs (a write that announced nothing).
   */
  async _localRecords() {
    if (this._local && (await DB.count('questions')) === this._local.length) return this._local;
    // A read begun before the latest change may miss it: begin another.
    if (!this._reading || this._reading.gen !== this._gen) {
      const gen = this._gen;
      // In batches: the page paints and answers input while a large bank is read.
      const list = [];
      const reading = DB.each('questions', (rows) => {
        for (const row of rows) list.push(row);
      }).then(() => {
        if (gen === this._gen) this._local = list;
        return list;
      }).finally(() => {
        if (this._reading === reading) this._reading = null;
      });
      reading.gen = gen;
      this._reading = reading;
    }
    return this._reading;
  },

  /**
   * How many exams of the local store list each question: what "Đã dùng" shows. A question no local
   * exam lists shows its stored `usedCount` (a count another device may have written), else 0.
   */
  async _examUses() {
    const uses = new Map();
    try {
      for (const exam of await DB.all('exams')) {
        for (const id of new Set(Array.isArray(exam?.questionIds) ? exam.questionIds : [])) uses.set(id, (uses.get(id) || 0) + 1);
      }
    } catch (err) {
      Log.warn(TAG, 'Exam count fail: ' + errorText(err));
    }
    return uses;
  },

  /** The records in memory are out of date. */
  _forget() {
    this._gen++;
    this._local = null;
  },

  /**
   * Local records, then the cloud's when connected; the index is rebuilt and the screen drawn. On the
   * first load, the newest records are read first and drawn at once, marked as still loading, while
   * the whole store is read behind them.
   */
  async _load() {
    let loaded = false;
    let firstScreen = null;
    if (!this._local && !this._complete) {
      // Asked before the whole read, so the store answers it first.
      firstScreen = DB.newest('questions', FIRST_ROWS);
    }
    const reading = this._localRecords();
    const uses = this._examUses();
    if (firstScreen) {
      Promise.all([firstScreen, uses]).then(([rows, counts]) => {
        if (loaded || this._local) return;
        this._uses = counts;
        this._index.rebuild(rows);
        this._indexed = null;
        this._partial = true;
        this._draw();
      }).catch((err) => Log.warn(TAG, 'First rows: ' + errorText(err)));
    }
    let local;
    try {
      local = await reading;
    } finally {
      loaded = true;
    }
    this._uses = await uses;
    let cloudList = null;
    this._banner = '';
    if (connectedCloud()) {
      try {
        const rows = await connectedCloud().myQuestions();
        cloudList = Array.isArray(rows) ? rows : [];
      } catch (err) {
        Log.warn(TAG, 'Cloud fetch fail: ' + errorText(err));
        this._banner = 'Không kết nối được cloud: ' + errorText(err) + '. Đang hiển thị data local.';
      }
    }
    // The index of the same local records and no cloud list is still good.
    if (cloudList || this._indexed !== local) {
      this._index.rebuild(cloudList ? mergeQuestions(local, cloudList) : local);
      this._indexed = cloudList ? null : local;
    }
    for (const id of [...this._selected]) if (!this._index.byId.has(id)) this._selected.delete(id);
    const wasPartial = this._partial;
    this._partial = false;
    this._complete = true;
    this._draw(wasPartial);
  },

  /** The merged list as last loaded, newest first. */
  questions() {
    return this._index.all;
  },

  // ---- page skeleton and listeners ----

  _mount() {
    const root = document.getElementById(PAGE);
    if (!root) return null;
    if (this._root === root && root.querySelector('#qb-rows')) return root;
    this._root = root;
    setHTML(root, html`
      <header class="page-head qb-head">
        <div>
          <h1>${icon('book', 22)} Ngân hàng câu hỏi</h1>
          <p class="page-sub">Tất cả câu hỏi của bạn, lọc theo chương và mức độ.</p>
        </div>
        <div class="qb-actions">
          <button type="button" class="btn btn-primary" data-action="add">+ Thêm câu mới</button>
          <button type="button" class="btn btn-ghost" data-action="ai">${icon('sparkles', 16)} AI thêm câu</button>
          <button type="button" class="btn btn-ghost" data-action="import">${icon('upload', 16)} Import từ file (Word/PDF)</button>
          <button type="button" class="btn btn-ghost" data-action="import-json">${icon('upload', 16)} Import JSON</button>
          <button type="button" class="btn btn-ghost" data-action="export">${icon('download', 16)} Export JSON</button>
          <button type="button" class="btn btn-ghost" data-action="builder">${icon('plusCircle', 16)} Tạo đề kiểm tra</button>
        </div>
      </header>
      <div class="page-body">
        <p class="qb-formats" id="qb-formats"></p>
        <div class="alert alert-warn qb-banner hidden" id="qb-banner" role="status"></div>
        <div class="card qb-filters">
          <label class="qb-search">${icon('search', 16)}<input type="search" id="qb-search" class="input" placeholder="Tìm câu hỏi..." autocomplete="off" aria-label="Tìm câu hỏi"></label>
          <select id="qb-chapter" class="input" aria-label="Lọc theo chương"></select>
          <select id="qb-difficulty" class="input" aria-label="Lọc theo độ khó"></select>
          <button type="button" class="btn btn-ghost hidden" data-action="clear-filter">Xoá filter</button>
        </div>
        <div class="qb-bulk hidden" id="qb-bulk"></div>
        <section class="card qb-list">
          <div class="qb-list-head">
            <b id="qb-count" aria-live="polite"></b>
            <span class="qb-sel-actions">
              <button type="button" class="btn btn-ghost" data-action="exam-from-selection">${icon('fileText', 16)} Tạo đề từ các câu đã chọn</button>
              <button type="button" class="btn btn-ghost qb-danger" data-action="delete-selected">${icon('trash', 16)} Xoá đã chọn</button>
            </span>
          </div>
          <div class="qb-table" role="table" aria-label="Danh sách câu hỏi">
            <div class="qb-row qb-row-head" role="row">
              <span class="qb-c-tick" role="columnheader"><input type="checkbox" id="qb-all" aria-label="Chọn tất cả câu đang hiển thị"></span>
              <span class="qb-c-stem" role="columnheader">Câu hỏi</span>
              <span class="qb-c-chapter" role="columnheader">Chương</span>
              <span class="qb-c-level" role="columnheader">Độ khó</span>
              <span class="qb-c-src" role="columnheader">Nguồn</span>
              <span class="qb-c-used" role="columnheader">Đã dùng</span>
              <span class="qb-c-act" role="columnheader"><span class="qb-sr">Thao tác</span></span>
            </div>
            <div class="qb-scroll" id="qb-scroll" role="rowgroup">
              <div class="qb-pad" id="qb-pad-top"></div>
              <div id="qb-rows"></div>
              <div class="qb-pad" id="qb-pad-bottom"></div>
            </div>
            <div class="qb-empty hidden" id="qb-empty"></div>
          </div>
        </section>
      </div>`);
    root.addEventListener('click', (e) => this._onClick(e));
    root.addEventListener('change', (e) => this._onChange(e));
    root.addEventListener('input', (e) => {
      if (e.target.id === 'qb-search') this._onSearch(e.target.value);
    });
    root.addEventListener('keydown', (e) => {
      if ((e.key === 'Enter' || e.key === ' ') && e.target.id === 'qb-bulk-open') {
        e.preventDefault();
        this._toggleBulk();
        this._root.querySelector('#qb-bulk-open')?.focus();
      }
    });
    root.querySelector('#qb-scroll').addEventListener('scroll', () => {
      if (this._scrollFrame) return;
      this._scrollFrame = requestAnimationFrame(() => {
        this._scrollFrame = 0;
        this._drawRows(false);
      });
    }, { passive: true });
    return root;
  },

  _onClick(e) {
    const el = e.target.closest && e.target.closest('[data-action]');
    if (!el || !this._root.contains(el)) return;
    const id = el.dataset.id;
    switch (el.dataset.action) {
      case 'add': return this.openEditor();
      case 'edit': return this._editById(id);
      case 'delete': return this._deleteOne(id);
      case 'ai': return this.aiBulkAdd();
      case 'import': return this.importFromFile();
      case 'import-json': return BankFiles.pickJSON();
      case 'export': return BankFiles.exportJSON();
      case 'builder': return mod('CreateExamModule')?.open?.();
      case 'clear-filter': return this._clearFilter();
      case 'delete-selected': return this._deleteSelected();
      case 'exam-from-selection': return this._examFromSelection();
      case 'bulk-toggle': return this._toggleBulk();
      case 'bulk-apply': return this._applyGroupEdit();
      default: return undefined;
    }
  },

  _onChange(e) {
    const t = e.target;
    if (t.id === 'qb-chapter' || t.id === 'qb-difficulty') {
      if (t.id === 'qb-chapter') this.filterChapter = t.value;
      else this.filterDifficulty = t.value;
      this._drawList();
    } else if (t.id === 'qb-all') {
      for (const q of this._filtered) {
        if (t.checked) this._selected.add(q.id);
        else this._selected.delete(q.id);
      }
      this._drawRows(true);
      this._drawSelection();
    } else if (t.dataset && t.dataset.action === 'tick') {
      if (t.checked) this._selected.add(t.dataset.id);
      else this._selected.delete(t.dataset.id);
      this._drawSelection();
    }
  },

  _onSearch(value) {
    clearTimeout(this._searchTimer);
    this._searchTimer = setTimeout(() => {
      this.filterText = value;
      this._drawList();
    }, SEARCH_WAIT_MS);
  },

  _clearFilter() {
    clearTimeout(this._searchTimer);
    this.filterText = '';
    this.filterChapter = '';
    this.filterDifficulty = '';
    this._draw();
  },

  // ---- drawing ----

  /**
   * Draws everything from the index: the filter controls, then the list. While only the first rows
   * are in, the filters keep their values and wait (disabled) for the whole list. `keepScroll`: the
   * list grew under the teacher's eyes, keep the place.
   */
  _draw(keepScroll = false) {
    const root = this._root;
    if (!root) return;
    const index = this._index;
    const partial = this._partial;
    if (!partial) {
      if (this.filterChapter && !index.chapters.includes(this.filterChapter)) this.filterChapter = '';
      if (this.filterDifficulty && !index.difficulties.includes(this.filterDifficulty)) this.filterDifficulty = '';
    }

    root.querySelector('#qb-formats').textContent = formatsText();
    const banner = root.querySelector('#qb-banner');
    banner.textContent = this._banner;
    banner.classList.toggle('hidden', !this._banner);
    const search = root.querySelector('#qb-search');
    if (search.value !== this.filterText && document.activeElement !== search) search.value = this.filterText;
    const chapter = root.querySelector('#qb-chapter');
    const chapters = partial ? [this.filterChapter].filter(Boolean) : index.chapters;
    setHTML(chapter, html`<option value="">Tất cả chương (${partial ? '…' : index.chapters.length})</option>${chapters.map((c) => html`<option value="${c}">${c}</option>`)}`);
    chapter.value = this.filterChapter;
    const level = root.querySelector('#qb-difficulty');
    const levels = partial ? [this.filterDifficulty].filter(Boolean) : index.difficulties;
    setHTML(level, html`<option value="">Tất cả độ khó</option>${levels.map((d) => html`<option value="${d}">${d}</option>`)}`);
    level.value = this.filterDifficulty;
    chapter.disabled = partial;
    level.disabled = partial;
    root.querySelector('#qb-all').disabled = partial;
    this._drawList(keepScroll);
  },

  /** Filters from the index and draws the list: what a keystroke or a filter change redraws. */
  _drawList(keepScroll = false) {
    const root = this._root;
    if (!root) return;
    const index = this._index;
    this._filtered = index.filter({ text: this.filterText, chapter: this.filterChapter, difficulty: this.filterDifficulty });
    const filtering = !!(this.filterText || this.filterChapter || this.filterDifficulty);
    root.querySelector('[data-action="clear-filter"]').classList.toggle('hidden', !filtering);

    const n = index.size;
    const shown = this._filtered.length;
    // Until every record is in, no number is shown as the bank's size.
    root.querySelector('#qb-count').textContent = this._partial ? LOADING_TEXT : n + ' câu hỏi' + (shown < n ? ' · hiển thị ' + shown : '');
    const empty = root.querySelector('#qb-empty');
    if (!shown) {
      setHTML(empty, this._partial
        ? LOADING_TEXT
        : n
          ? 'Không có câu hỏi nào khớp filter.'
          : html`Chưa có câu hỏi. Click <b>"+ Thêm câu mới"</b> để bắt đầu.`);
    }
    empty.classList.toggle('hidden', shown > 0);
    const scroll = root.querySelector('#qb-scroll');
    scroll.classList.toggle('hidden', !shown);
    if (this._scrolled && !keepScroll) {
      scroll.scrollTop = 0;
      this._scrolled = false;
    }
    this._drawRows(true, true);
    // The pads now match the longer list: the rows at the kept place can be measured and drawn.
    if (keepScroll && scroll.scrollTop > 0) this._drawRows(true);
    this._drawSelection();
  },

  /**
   * Draws the rows in view plus a margin; `force` redraws even when the range did not change. After a
   * scroll the scroll box is measured (its layout is fresh then). A new list is drawn from the top
   * with the last known view height, so drawing it never waits for a layout of the whole page.
   */
  _drawRows(force, fromTop = false) {
    const root = this._root;
    const list = this._filtered;
    let top = 0;
    if (!fromTop) {
      const scroll = root.querySelector('#qb-scroll');
      // Lengths read from the scroll box and the ones written into it differ by the text-size zoom.
      const scale = list.length && scroll.scrollHeight ? scroll.scrollHeight / (list.length * this._rowHeight(false)) || 1 : 1;
      top = scroll.scrollTop / scale;
      if (top > 0) this._scrolled = true;
      if (scroll.clientHeight) this._viewH = scroll.clientHeight / scale;
    }
    const rowH = this._rowHeight(force);
    const first = Math.max(0, Math.floor(top / rowH) - OVERSCAN);
    const last = Math.min(list.length, Math.ceil((top + this._viewH) / rowH) + OVERSCAN);
    if (!force && first === this._range[0] && last === this._range[1]) return;
    this._range = [first, last];
    setHTML(root.querySelector('#qb-rows'), html`${list.slice(first, last).map((q) => this._rowHTML(q))}`);
    root.querySelector('#qb-pad-top').style.height = first * rowH + 'px';
    root.querySelector('#qb-pad-bottom').style.height = (list.length - last) * rowH + 'px';
  },

  /** The row height the style sheet sets (taller on a phone), read again on a full redraw. */
  _rowHeight(fresh) {
    if (fresh || !this._rowH) {
      const table = this._root && this._root.querySelector('.qb-table');
      const value = table && typeof getComputedStyle === 'function' ? parseFloat(getComputedStyle(table).getPropertyValue('--qb-row-h')) : NaN;
      this._rowH = value > 0 ? value : ROW_H;
    }
    return this._rowH;
  },

  _rowHTML(q) {
    const p = provenance(q);
    const picked = this._selected.has(q.id);
    return html`<div class="qb-row" role="row" data-id="${q.id}">
      <span class="qb-c-tick" role="cell"><input type="checkbox" data-action="tick" data-id="${q.id}" aria-label="Chọn câu này"${raw(picked ? ' checked' : '')}></span>
      <span class="qb-c-stem" role="cell" title="${q.stem}">${cut(q.stem, 80)}</span>
      <span class="qb-c-chapter" role="cell" title="${q.chapter}">${q.chapter}</span>
      <span class="qb-c-level" role="cell"><span class="badge qb-tone-${levelTone(q.difficulty)}">${q.difficulty || '—'}</span></span>
      <span class="qb-c-src" role="cell"><span class="badge qb-tone-${p.tone}"${raw(p.title ? ` title="${esc(p.title)}"` : '')}>${p.label}</span></span>
      <span class="qb-c-used" role="cell">${this._uses.get(q.id) || Number(q.usedCount) || 0} lần</span>
      <span class="qb-c-act" role="cell">
        <button type="button" class="btn btn-ghost qb-mini" data-action="edit" data-id="${q.id}">Sửa</button>
        <button type="button" class="btn btn-ghost qb-mini qb-danger" data-action="delete" data-id="${q.id}" aria-label="Xoá câu hỏi" title="Xoá">×</button>
      </span>
    </div>`;
  },

  /** Select-all box, the group-edit bar and the selection counters. */
  _drawSelection() {
    const root = this._root;
    const n = this._selected.size;
    const all = root.querySelector('#qb-all');
    let picked = 0;
    for (const q of this._filtered) if (this._selected.has(q.id)) picked++;
    all.checked = picked > 0 && picked === this._filtered.length;
    all.indeterminate = picked > 0 && picked < this._filtered.length;
    const bar = root.querySelector('#qb-bulk');
    if (!n) this._bulkOpen = false;
    bar.classList.toggle('hidden', !n);
    bar.classList.toggle('is-open', this._bulkOpen);
    const head = html`<div class="qb-bulk-head" id="qb-bulk-open" data-action="bulk-toggle" role="button" tabindex="0" aria-expanded="${this._bulkOpen ? 'true' : 'false'}">
        ${icon(this._bulkOpen ? 'chevronDown' : 'chevronRight', 16)}
        <span><b class="qb-bulk-n">${n}</b> câu đã chọn — bấm để mở <b>hành động hàng loạt</b><small>Mở ra để gán lại độ khó và chương cho tất cả câu đã chọn cùng lúc.</small></span>
      </div>`;
    if (!this._bulkOpen) {
      setHTML(bar, head);
      return;
    }
    const levels = [...new Set([...this._index.difficulties, ...LEVELS])];
    // Keep what the teacher typed when the bar is redrawn.
    const typedLevel = root.querySelector('#qb-bulk-level')?.value ?? '';
    const typedChapter = root.querySelector('#qb-bulk-chapter')?.value ?? '';
    setHTML(bar, html`${head}
      <div class="qb-bulk-body">
        <label class="qb-field"><span>Gán độ khó cho tất cả</span><input class="input" id="qb-bulk-level" list="qb-bulk-levels" autocomplete="off" value="${typedLevel}"></label>
        <label class="qb-field"><span>Đổi chương cho tất cả</span><input class="input" id="qb-bulk-chapter" list="qb-bulk-chapters" autocomplete="off" value="${typedChapter}"></label>
        <button type="button" class="btn btn-primary" data-action="bulk-apply">Áp dụng</button>
        <datalist id="qb-bulk-levels">${levels.map((l) => html`<option value="${l}"></option>`)}</datalist>
        <datalist id="qb-bulk-chapters">${this._index.chapters.map((c) => html`<option value="${c}"></option>`)}</datalist>
        <p class="qb-hint">Điền một hoặc cả hai ô. Ô để trống giữ nguyên giá trị cũ của từng câu.</p>
      </div>`);
  },

  _toggleBulk() {
    this._bulkOpen = !this._bulkOpen;
    this._drawSelection();
  },

  // ---- adding and editing ----

  async _editById(id) {
    const rec = (await DB.get('questions', id)) || this._index.byId.get(id);
    if (rec) this.openEditor(rec);
  },

  /** The add/edit dialog; `existing` is the record to edit. */
  openEditor(existing) {
    const q = existing || { stem: '', choices: CHOICE_KEYS.map((key) => ({ key, text: '' })), correct: 'A', chapter: '', difficulty: '' };
    const chapters = this._index.chapters;
    const levels = this._index.difficulties;
    const textOf = (key) => (Array.isArray(q.choices) ? (q.choices.find((c) => c && c.key === key) || {}).text : '') || '';
    const body = html`
      <div class="qe">
        <label class="qb-field"><span>Câu hỏi</span><textarea class="input" id="qe-stem" rows="3">${q.stem || ''}</textarea></label>
        <div class="qe-two">
          <label class="qb-field"><span>Chương</span>
            <input class="input" id="qe-chapter" list="qe-chapters" placeholder="VD: Ch.1, Đại số, Di truyền..." autocomplete="off" value="${q.chapter || ''}">
            <small>${chapters.length ? 'Gõ tên chương hoặc chọn từ danh sách đã có' : 'Gõ tên chương (chương đầu tiên)'}</small>
          </label>
          <label class="qb-field"><span>Độ khó (tuỳ chọn)</span>
            <input class="input" id="qe-level" list="qe-levels" placeholder="Để trống hoặc gõ tuỳ ý" autocomplete="off" value="${q.difficulty || ''}">
            <small>${levels.length ? 'Gõ hoặc chọn từ danh sách đã có' : 'Bỏ trống nếu không phân loại'}</small>
          </label>
        </div>
        <datalist id="qe-chapters">${chapters.map((c) => html`<option value="${c}"></option>`)}</datalist>
        <datalist id="qe-levels">${levels.map((l) => html`<option value="${l}"></option>`)}</datalist>
        <fieldset class="qe-choices"><legend>Phương án</legend>
          ${CHOICE_KEYS.map((k) => html`<label class="qe-choice">
            <input type="radio" name="qe-correct" value="${k}" aria-label="${'Đáp án đúng ' + k}"${raw(q.correct === k ? ' checked' : '')}>
            <b>${k}</b>
            <input class="input" id="${'qe-choice-' + k}" placeholder="${'Phương án ' + k}" autocomplete="off" value="${textOf(k)}">
          </label>`)}
          <small>Chọn nút radio bên trái phương án đúng.</small>
        </fieldset>
        ${q.sourceQuote ? html`<div class="qe-quote-box"><b>Trích từ tài liệu (AI verify):</b><p>${q.sourceQuote}</p></div>` : ''}
        <label class="qb-field"><span>Trích dẫn nguồn (tuỳ chọn — copy đoạn từ tài liệu xác nhận đáp án)</span><textarea class="input" id="qe-quote" rows="2"></textarea></label>
      </div>`;
    const title = existing ? 'Sửa câu hỏi' : 'Thêm câu hỏi mới';
    return modal(title, body, (el) => {
      const form = editorForm(el);
      if (!markEditorProblem(el, form)) return false;
      return this._saveEditor(form, existing);
    });
  },

  /**
   * Stores the dialog's fields. An edit changes only what the dialog shows: every other field of the
   * record (source, AI fields, owner, order, created time and the rest) is kept as it was.
   */
  async _saveEditor(form, existing) {
    const made = makeQuestion({
      stem: form.stem,
      choices: form.choices,
      correct: form.correct,
      chapter: form.chapter,
      difficulty: form.difficulty || undefined,
      sourceQuote: form.quote || (existing && existing.sourceQuote) || undefined,
      createdAt: existing && Number.isFinite(existing.createdAt) ? existing.createdAt : Date.now(),
    }, existing ? { id: existing.id } : {});
    if (!made) {
      toast('Lỗi: câu hỏi không hợp lệ', 'danger');
      return;
    }
    const rec = existing ? { ...existing, ...made } : made;
    if (!form.difficulty) delete rec.difficulty;
    await DB.put('questions', rec);
    await syncQuestion(rec, TAG);
    toast(existing ? 'Đã cập nhật' : 'Đã thêm câu hỏi mới', 'success');
    Bus.emit(existing ? 'questions:updated' : 'questions:added', { id: rec.id });
  },

  // ---- AI and samples ----

  /** "AI thêm câu": the AI maker with a key, else the offer of blank sample questions. */
  async aiBulkAdd() {
    const gemini = mod('Gemini');
    const key = gemini && typeof gemini.getKey === 'function' ? gemini.getKey() : '';
    if (key) {
      const maker = mod('AiQuestionMaker');
      if (maker && typeof maker.open === 'function') return maker.open();
      toast('Trình tạo câu hỏi AI chưa có trong bản này', 'warn');
      return undefined;
    }
    const yes = await uiConfirm('Chưa có API Key Gemini. Tạo 20 câu mẫu trống để bạn tự điền nội dung?', { title: 'Xác nhận' });
    if (!yes) return undefined;
    const samples = sampleQuestions();
    for (const q of samples) await DB.put('questions', q);
    toast('✓ Đã thêm 20 câu mẫu', 'success');
    Bus.emit('questions:bulkAdded', { count: samples.length });
    return samples;
  },

  /** "Import từ file (Word/PDF)". */
  importFromFile() {
    return BankFiles.pickQuestionFile();
  },

  // ---- group edit ----

  async _applyGroupEdit() {
    const root = this._root;
    if (!this._selected.size) {
      toast('Chưa chọn câu nào', 'warn');
      return;
    }
    const difficulty = (root.querySelector('#qb-bulk-level')?.value || '').trim();
    const chapter = (root.querySelector('#qb-bulk-chapter')?.value || '').trim();
    if (!difficulty && !chapter) {
      toast('Nhập độ khó hoặc chương để áp dụng', 'warn');
      return;
    }
    const picked = this._index.all.filter((q) => this._selected.has(q.id));
    let ok = 0;
    let errors = 0;
    const cloud = connectedCloud();
    for (const q of picked) {
      // The stored record in full (the listing may hold the cloud's copy): only the two fields change.
      let rec;
      try {
        rec = { ...((await DB.get('questions', q.id)) || q) };
      } catch {
        rec = { ...q };
      }
      if (difficulty) rec.difficulty = difficulty;
      if (chapter) rec.chapter = chapter;
      try {
        await DB.put('questions', rec);
        if (cloud) await cloud.upsertQuestion(rec);
        ok++;
      } catch (err) {
        errors++;
        Log.warn(TAG, 'Group edit fail: ' + errorText(err), { id: q.id });
      }
    }
    toast(groupEditText(difficulty, chapter, ok, picked.length, errors), errors ? 'warn' : 'success');
    this._forget();
    const typed = [root.querySelector('#qb-bulk-level'), root.querySelector('#qb-bulk-chapter')];
    for (const input of typed) if (input) input.value = '';
    this._stale = false;
    await this._reload();
  },

  // ---- deletion ----

  async _deleteOne(id) {
    if (!id) return;
    const yes = await uiConfirm('Xoá câu hỏi này?', { title: 'Xác nhận', danger: true, okText: 'Xoá' });
    if (!yes) return;
    await DB.del('questions', id);
    const failed = await deleteInCloud([id], TAG);
    this._selected.delete(id);
    const [text, kind] = deletedToast(1, failed.length);
    toast(text, kind, failed.length ? 6000 : undefined);
    Bus.emit('questions:removed', { id });
  },

  async _deleteSelected() {
    const ids = [...this._selected];
    if (!ids.length) {
      toast('Chưa chọn câu nào', 'warn');
      return;
    }
    const yes = await uiConfirm('Xoá ' + ids.length + ' câu đã chọn?', { title: 'Xác nhận', danger: true, okText: 'Xoá' });
    if (!yes) return;
    for (const id of ids) await DB.del('questions', id);
    const failed = await deleteInCloud(ids, TAG);
    this._selected.clear();
    const [text, kind] = deletedToast(ids.length, failed.length);
    toast(text, kind, failed.length ? 6000 : undefined);
    Bus.emit('questions:bulkRemoved', { count: ids.length });
  },

  // ---- exam from the ticked questions ----

  _examFromSelection() {
    if (!this._selected.size) {
      toast('Chưa chọn câu nào', 'warn');
      return undefined;
    }
    // Table order: the merged list's order; ticked ids no longer listed go last.
    const order = this._index.all.filter((q) => this._selected.has(q.id)).map((q) => q.id);
    const listed = new Set(order);
    for (const id of this._selected) if (!listed.has(id)) order.push(id);
    return BankExamDialog.open(order, this._index.byId);
  },
};
