// The teacher's catalog screen (page t-catalog): the global rows (grades, topics, difficulties), the
// subjects with their chapters and question styles, one-click suggestion chips, rename, delete and
// the order of difficulties. Every read and write goes through `Catalog`.
import { html, icon } from '../../foundation/html.js';
import { toast, confirmAsync, promptAsync } from '../../foundation/ui.js';
import { fold } from '../../foundation/fold.js';
import { Log } from '../../foundation/log.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { errorText } from '../../foundation/errors.js';
import { cloudEnabled } from '../../cloud/cloud-gate.js';
import { serialized } from '../../shell/page-watch.js';
import { Catalog, cleanName } from './catalog-reader.js';

export { Catalog };

const PAGE = 't-catalog';
const TAG = 'catalog';
export const CAP = { global: 6, subjects: 4, scoped: 5, noSubject: 6 };

export const KIND_INFO = {
  grade: { title: 'Lớp', one: 'lớp', placeholder: 'VD: Lớp 10, Lớp 12, Ôn thi ĐH...', suggest: ['Lớp 6', 'Lớp 9', 'Lớp 10', 'Lớp 11', 'Lớp 12', 'Ôn thi THPT'] },
  topic: { title: 'Chủ đề', one: 'chủ đề', placeholder: 'VD: Tư duy logic, Đọc hiểu, Vận dụng thực tế...', suggest: ['Tư duy logic', 'Đọc hiểu', 'Vận dụng thực tế', 'Kiến thức cơ bản', 'Nâng cao'] },
  subject: { title: 'Môn', one: 'môn', placeholder: 'VD: Toán, Vật lý, Sinh học, Tiếng Anh...', suggest: ['Toán', 'Vật lý', 'Hoá học', 'Sinh học', 'Ngữ văn', 'Tiếng Anh', 'Lịch sử', 'Địa lý'] },
  chapter: { title: 'Chương', one: 'chương', placeholder: 'Chương / chủ đề trong sách giáo khoa của môn này...' },
  difficulty: { title: 'Độ khó', one: 'độ khó', placeholder: 'VD: Nhận biết, Thông hiểu, Vận dụng, Vận dụng cao...', suggest: ['Nhận biết', 'Thông hiểu', 'Vận dụng', 'Vận dụng cao'] },
  style: { title: 'Dạng câu hỏi', one: 'dạng câu hỏi', placeholder: 'Dạng/kiểu bài đặc thù của môn này...' },
};

const CHAPTERS_BY_SUBJECT = {
  'Toán': ['Đại số', 'Hình học', 'Giải tích', 'Lượng giác'],
  'Vật lý': ['Cơ học', 'Điện - Từ', 'Quang học'],
  'Hoá học': ['Hoá đại cương', 'Hoá vô cơ', 'Hoá hữu cơ'],
  'Sinh học': ['Tế bào', 'Di truyền', 'Tiến hoá', 'Sinh thái'],
  'Ngữ văn': ['Văn học dân gian', 'Văn học trung đại', 'Văn học hiện đại'],
  'Lịch sử': ['Cổ đại', 'Trung đại', 'Cận đại', 'Hiện đại'],
  'Địa lý': ['Tự nhiên', 'Kinh tế', 'Vùng miền'],
  'Tiếng Anh': ['Tenses', 'Conditionals', 'Reading', 'Vocabulary'],
};
const STYLES_BY_SUBJECT = {
  'Toán': ['Phép tính', 'Toán đố', 'Tư duy / suy luận', 'Hình học', 'Đại số'],
  'Vật lý': ['Lý thuyết', 'Bài tập tính toán', 'Hiện tượng - thí nghiệm'],
  'Hoá học': ['Lý thuyết', 'Phản ứng & PTHH', 'Tính toán hoá'],
  'Sinh học': ['Lý thuyết', 'Thực nghiệm', 'Phân tích di truyền'],
  'Ngữ văn': ['Đọc hiểu', 'Nghị luận xã hội', 'Nghị luận văn học'],
  'Lịch sử': ['Sự kiện', 'Niên đại', 'Phân tích nguyên nhân - kết quả'],
  'Địa lý': ['Lý thuyết', 'Bản đồ - biểu đồ', 'Phân tích số liệu'],
  'Tiếng Anh': ['Grammar', 'Vocabulary', 'Reading', 'Pronunciation'],
};

// Diacritics aside ("Hóa học" and "Hoá học" are one subject), and the "ý"/"í" spellings alike.
const subjectKey = (name) => fold(name).replace(/\s+/g, ' ').trim();

/** The chapter or style suggestions of a subject name, found without regard to diacritics. */
export function scopedSuggestions(kind, subjectName) {
  const table = kind === 'chapter' ? CHAPTERS_BY_SUBJECT : STYLES_BY_SUBJECT;
  const want = subjectKey(subjectName);
  const hit = Object.keys(table).find((k) => subjectKey(k) === want);
  return hit ? table[hit] : [];
}

const sameName = (name) => cleanName(name).toLocaleLowerCase('vi');

/** The suggestion chips to show: those no entry already names (case aside), then at most `cap`. */
export function visibleChips(suggestions, entries, cap) {
  const taken = new Set(entries.map((e) => sameName(e.name)));
  return suggestions.filter((s) => !taken.has(sameName(s))).slice(0, cap);
}

/** The message of a failed write: a duplicate is "Mục này đã tồn tại". */
export function writeErrorText(err) {
  const m = errorText(err);
  return /duplicate|unique/i.test(m) ? ['Mục này đã tồn tại', 'danger'] : ['Lỗi: ' + m, 'danger'];
}

/** The order of a list after moving entry `id` one step (dir −1 up, +1 down); null when it cannot move. */
export function movedOrder(entries, id, dir) {
  const i = entries.findIndex((e) => e.id === id);
  const j = i + dir;
  if (i < 0 || j < 0 || j >= entries.length) return null;
  const out = [...entries];
  [out[i], out[j]] = [out[j], out[i]];
  return out;
}

export const CatalogModule = {
  _root: null,
  _subjectId: null,
  _data: null,

  init() {
    this._mount();
  },

  render() {
    if (!this._mount()) return Promise.resolve();
    return this._reload();
  },

  _reload: serialized(() => CatalogModule._load()),

  async _load() {
    if (!cloudEnabled()) {
      this._data = null;
      setHTML(this._root, html`<header class="page-head"><div><h1>Danh mục</h1></div></header>
        <div class="empty-state" id="cat-offline"><h2>Cần tài khoản giáo viên</h2><p>Cần đăng nhập tài khoản giáo viên (Supabase) để tạo và lưu danh mục.</p></div>`);
      return;
    }
    try {
      const [grade, topic, difficulty, subject] = await Promise.all([Catalog.grades(), Catalog.topics(), Catalog.difficulties(), Catalog.subjects()]);
      const selected = subject.find((s) => s.id === this._subjectId) || subject[0] || null;
      this._subjectId = selected ? selected.id : null;
      const [chapter, style] = selected ? await Promise.all([Catalog.chapters(selected.name), Catalog.styles(selected.name)]) : [[], []];
      this._data = { grade, topic, difficulty, subject, chapter, style, selected };
    } catch (err) {
      Log.warn(TAG, 'load fail: ' + errorText(err));
      toast('Lỗi: ' + errorText(err), 'danger');
      return;
    }
    this._draw();
  },

  // ---- drawing ----

  _mount() {
    const root = document.getElementById(PAGE);
    if (!root) return null;
    if (this._root === root) return root;
    this._root = root;
    root.addEventListener('click', (e) => this._onClick(e));
    root.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter') return;
      const input = e.target.closest && e.target.closest('input[data-kind]');
      if (!input) return;
      e.preventDefault();
      this.add(input.dataset.kind, input.value);
    });
    return root;
  },

  _chip(kind, entry, i, n) {
    const ordered = kind === 'difficulty';
    return html`<span class="cat-chip" data-kind="${kind}" data-id="${entry.id}">
      <span class="cat-chip-name">${entry.name}</span>
      ${ordered ? html`<button type="button" class="cat-mini" data-action="up" data-kind="${kind}" data-id="${entry.id}" aria-label="Lên" ${i === 0 ? html`disabled` : ''}>↑</button><button type="button" class="cat-mini" data-action="down" data-kind="${kind}" data-id="${entry.id}" aria-label="Xuống" ${i === n - 1 ? html`disabled` : ''}>↓</button>` : ''}
      <button type="button" class="cat-mini" data-action="rename" data-kind="${kind}" data-id="${entry.id}" aria-label="Đổi tên">${icon('edit', 12)}</button>
      <button type="button" class="cat-mini cat-del" data-action="delete" data-kind="${kind}" data-id="${entry.id}" aria-label="Xoá">×</button>
    </span>`;
  },

  _suggestions(kind, names) {
    return names.length
      ? html`<div class="cat-suggest">${names.map((s) => html`<button type="button" class="cat-suggestion" data-action="suggest" data-kind="${kind}" data-name="${s}">+ ${s}</button>`)}</div>`
      : '';
  },

  _input(kind, label = '+ Thêm') {
    return html`<div class="cat-add"><input class="input" type="text" data-kind="${kind}" id="cat-input-${kind}" placeholder="${KIND_INFO[kind].placeholder}" aria-label="Thêm ${KIND_INFO[kind].one}"><button type="button" class="btn btn-primary btn-sm" data-action="add" data-kind="${kind}">${label}</button></div>`;
  },

  _section(kind, entries, suggestions, cls = 'cat-row') {
    return html`<div class="${cls}" id="cat-${kind}">
      <div class="cat-row-head"><b>${KIND_INFO[kind].title}</b> <span class="cat-count">${entries.length} mục</span></div>
      <div class="cat-chips">${entries.length
        ? entries.map((e, i) => this._chip(kind, e, i, entries.length))
        : html`<span class="cat-empty">Chưa có — thêm bên dưới hoặc bấm gợi ý</span>`}</div>
      ${this._suggestions(kind, suggestions)}
      ${this._input(kind)}
    </div>`;
  },

  _draw() {
    const d = this._data;
    if (!d || !this._root) return;
    const sel = d.selected;
    const subjects = d.subject.length
      ? html`<div class="cat-subjects" id="cat-subject">
          <div class="cat-row-head"><b>Môn (${d.subject.length})</b></div>
          <ul class="cat-subject-list">${d.subject.map((s) => html`<li class="cat-subject${sel && s.id === sel.id ? html` is-selected` : ''}" data-action="select" data-id="${s.id}">
            <span class="cat-chip-name">${s.name}</span>
            <button type="button" class="cat-mini" data-action="rename" data-kind="subject" data-id="${s.id}" aria-label="Đổi tên môn">${icon('edit', 12)}</button>
            <button type="button" class="cat-mini cat-del" data-action="delete" data-kind="subject" data-id="${s.id}" aria-label="Xoá môn">×</button>
          </li>`)}</ul>
          ${this._suggestions('subject', visibleChips(KIND_INFO.subject.suggest, d.subject, CAP.subjects))}
          ${this._input('subject', '+')}
        </div>
        <div class="cat-scoped" id="cat-selected">
          <h3 class="cat-selected-name">${sel.name}</h3><p class="cat-hint">Quản lý nội dung của môn này</p>
          ${this._section('chapter', d.chapter, visibleChips(scopedSuggestions('chapter', sel.name), d.chapter, CAP.scoped), 'cat-row cat-scoped-row')}
          ${this._section('style', d.style, visibleChips(scopedSuggestions('style', sel.name), d.style, CAP.scoped), 'cat-row cat-scoped-row')}
        </div>`
      : html`<div class="cat-no-subject" id="cat-subject"><h3>Bạn chưa có Môn nào</h3>
          <p class="cat-hint">Chương và Dạng câu hỏi được sắp xếp bên trong từng Môn: tạo Môn trước.</p>
          ${this._suggestions('subject', visibleChips(KIND_INFO.subject.suggest, d.subject, CAP.noSubject))}
          ${this._input('subject', '+')}
        </div>`;
    setHTML(this._root, html`
      <header class="page-head"><div><h1>Danh mục</h1><p class="page-sub">Nguồn dữ liệu cho mọi dropdown khi tạo câu hỏi &amp; đề thi. Tự tạo, không có mục mặc định.</p></div></header>
      <div class="page-body">
        <section class="card cat-zone"><h2 class="card-title">Tag toàn cục</h2><p class="cat-hint">Dùng chung cho mọi môn — không lệ thuộc Môn</p>
          ${['grade', 'topic', 'difficulty'].map((k) => this._section(k, d[k], visibleChips(KIND_INFO[k].suggest, d[k], CAP.global)))}
        </section>
        <section class="card cat-zone"><h2 class="card-title">Theo Môn</h2><p class="cat-hint">Chương &amp; Dạng câu hỏi thuộc về từng Môn</p>
          <div class="cat-by-subject">${subjects}</div>
        </section>
      </div>`);
  },

  // ---- actions ----

  _onClick(e) {
    const el = e.target.closest && e.target.closest('[data-action]');
    if (!el || !this._root.contains(el)) return;
    const { action, kind, id } = el.dataset;
    if (action === 'select') {
      if (e.target.closest('button')) return;
      this._subjectId = id;
      this.render();
    } else if (action === 'add') {
      this.add(kind, this._root.querySelector('#cat-input-' + kind)?.value ?? '');
    } else if (action === 'suggest') this.add(kind, el.dataset.name);
    else if (action === 'rename') this.rename(kind, id);
    else if (action === 'delete') this.remove(kind, id);
    else if (action === 'up' || action === 'down') this.move(kind, id, action === 'up' ? -1 : 1);
  },

  _entries(kind) {
    return (this._data && this._data[kind]) || [];
  },

  _entry(kind, id) {
    return this._entries(kind).find((e) => e.id === id);
  },

  async add(kind, name) {
    const clean = cleanName(name);
    if (!clean) {
      toast('Nhập tên trước', 'warn');
      return false;
    }
    const parentSubject = Catalog.isScoped(kind) ? this._data?.selected?.name ?? null : null;
    try {
      await Catalog.add(kind, clean, { parentSubject, sortOrder: this._entries(kind).length });
      toast('✓ Đã thêm "' + clean + '"', 'success');
    } catch (err) {
      toast(...writeErrorText(err));
      return false;
    }
    await this.render();
    return true;
  },

  async rename(kind, id) {
    const entry = this._entry(kind, id);
    if (!entry) return;
    const typed = await promptAsync('Nhập thông tin', kind === 'subject' ? 'Đổi tên môn:' : 'Đổi tên:', { placeholder: entry.name });
    if (typed === null || cleanName(typed) === entry.name || !cleanName(typed)) return;
    try {
      await Catalog.rename(kind, id, typed);
      toast('✓ Đã đổi tên', 'info');
    } catch (err) {
      toast(...writeErrorText(err));
      return;
    }
    await this.render();
  },

  async remove(kind, id) {
    const entry = this._entry(kind, id);
    if (!entry) return;
    const text = kind === 'subject'
      ? 'Xoá môn "' + entry.name + '"?\nChương & Dạng câu hỏi của môn này cũng sẽ mất.'
      : 'Xoá "' + entry.name + '"?\nCâu hỏi/đề đã tạo trước đó không bị ảnh hưởng.';
    if (!(await confirmAsync('Xác nhận', text, { danger: true, okText: 'Xoá' }))) return;
    try {
      await Catalog.remove(kind, id);
      if (kind === 'subject' && this._subjectId === id) this._subjectId = null;
      toast('Đã xoá', 'info');
    } catch (err) {
      toast('Lỗi: ' + errorText(err), 'danger');
      return;
    }
    await this.render();
  },

  /** Moves a term one step and writes positions 0…n−1 to every term of the list. */
  async move(kind, id, dir) {
    try {
      Catalog.invalidate(kind);
      const order = movedOrder(await Catalog.list(kind), id, dir);
      if (!order) return;
      for (let i = 0; i < order.length; i++) await Catalog.reorder(kind, order[i].id, i);
    } catch (err) {
      toast('Lỗi: ' + errorText(err), 'danger');
    }
    await this.render();
  },
};
