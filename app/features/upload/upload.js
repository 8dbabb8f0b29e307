// The teacher's library of source documents on this machine (page t-upload): picking and dropping
// .docx, .txt and .md files up to 1 MB (each checked to be what its name says before it is stored), the list with its type, size and age, and deletion. The
// documents feed reading assignments and AI question generation; they never leave this machine
// except as the text of a generation request.
import { DB } from '../../foundation/db.js';
import { Bus } from '../../foundation/bus.js';
import { Log } from '../../foundation/log.js';
import { html, icon } from '../../foundation/html.js';
import { toast, uiConfirm, fmtSize } from '../../foundation/ui.js';
import { makeFile, isStudentOwn } from '../../foundation/records.js';
import { mod } from '../../foundation/modules.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { documentProblem } from '../../ai/signature.js';
import { isShown } from '../../shell/page-watch.js';

export const UPLOAD_EXTS = Object.freeze(['docx', 'txt', 'md']);
export const UPLOAD_MAX_BYTES = 1048576;
const PICKER_ACCEPT = '.docx,.txt,.md';

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

/** How long ago a document was uploaded, in the list's words. */
export function ageText(t, now = Date.now()) {
  const age = now - Number(t);
  if (!Number.isFinite(age)) return '';
  if (age < MINUTE) return 'vừa xong';
  if (age < HOUR) return Math.floor(age / MINUTE) + ' phút trước';
  if (age < DAY) return Math.floor(age / HOUR) + ' giờ trước';
  if (age < 7 * DAY) return Math.floor(age / DAY) + ' ngày trước';
  return new Date(Number(t)).toLocaleDateString('vi-VN');
}

/** The short type badge of a stored media type or extension. */
export function typeBadge(type) {
  const raw = String(type || '');
  const t = raw.toLowerCase();
  if (t.includes('docx') || t.includes('word')) return 'DOCX';
  if (t === 'md' || t.includes('markdown')) return 'MD';
  if (t === 'txt' || t.includes('plain')) return 'TXT';
  return raw.slice(0, 8) || '?';
}

const extOf = (name) => {
  const s = String(name || '');
  const dot = s.lastIndexOf('.');
  return dot >= 0 ? s.slice(dot + 1).toLowerCase() : '';
};

export const UploadModule = {
  _root: null,
  _wired: null, // the element whose listeners are installed
  _picked: new Set(),
  _seq: 0,

  init() {
    this._mount();
    // the list is drawn when shown (the route draws it on entry): start-up reads no documents for a hidden page
    return isShown('t-upload') ? this.render() : undefined;
  },

  /** The page skeleton and its listeners, once. */
  _mount() {
    const root = document.getElementById('t-upload');
    if (!root) return null;
    if (this._root === root && root.querySelector('#up-list')) return root;
    this._root = root;
    setHTML(root, html`
      <header class="page-head"><div>
        <h1>${icon('upload', 22)} Upload tài liệu nguồn</h1>
        <p class="page-sub">Thư viện tài liệu của bạn trên máy này: dùng để <b>Giao bài đọc</b> cho lớp và để AI tạo câu hỏi trắc nghiệm từ kiến thức trong tài liệu.</p>
      </div></header>
      <div class="page-body">
        <div class="up-top">
          <div class="up-drop" data-action="pick" role="button" tabindex="0" aria-describedby="up-drop-hint">
            <span class="up-drop-icon">${icon('upload', 28)}</span>
            <b class="up-drop-title">Kéo thả hoặc click để chọn file</b>
            <span id="up-drop-hint" class="up-drop-hint">Hỗ trợ: DOCX, TXT, MD · tối đa <b>1 MB / file</b></span>
            <input type="file" id="up-input" class="hidden" multiple accept="${PICKER_ACCEPT}" tabindex="-1">
          </div>
          <div class="card up-tips">
            <h2 class="card-title">${icon('info', 18)} Mẹo soạn tài liệu kiến thức</h2>
            <ul>
              <li>Mỗi tài liệu nên gói gọn một chương hoặc một chủ đề.</li>
              <li>Viết rõ định nghĩa, công thức, ví dụ và đáp án — AI dựa vào đó để ra câu hỏi có căn cứ.</li>
              <li>Tài liệu PDF hay PowerPoint: mở bằng Word và lưu thành .docx trước khi tải lên.</li>
              <li>Tài liệu chỉ nằm trên máy này. Nội dung của nó chỉ được gửi tới Gemini khi bạn tạo câu hỏi.</li>
            </ul>
          </div>
        </div>
        <section class="card up-list" id="up-list" aria-live="polite"></section>
      </div>`);
    if (this._wired !== root) {
      this._wired = root;
      root.addEventListener('click', (e) => this._onClick(e));
      root.addEventListener('change', (e) => this._onChange(e));
      root.addEventListener('keydown', (e) => {
        if ((e.key === 'Enter' || e.key === ' ') && e.target.closest && e.target.closest('.up-drop') === e.target) {
          e.preventDefault();
          this._openPicker();
        }
      });
      root.addEventListener('dragover', (e) => {
        const zone = e.target.closest && e.target.closest('.up-drop');
        if (!zone) return;
        e.preventDefault();
        zone.classList.add('is-over');
      });
      root.addEventListener('dragleave', (e) => {
        const zone = e.target.closest && e.target.closest('.up-drop');
        if (zone && !zone.contains(e.relatedTarget)) zone.classList.remove('is-over');
      });
      root.addEventListener('drop', (e) => {
        const zone = e.target.closest && e.target.closest('.up-drop');
        if (!zone) return;
        e.preventDefault();
        zone.classList.remove('is-over');
        const files = e.dataTransfer && e.dataTransfer.files;
        if (files && files.length) this.handle(files);
      });
    }
    return root;
  },

  _openPicker() {
    this._root?.querySelector('#up-input')?.click();
  },

  _onClick(e) {
    const el = e.target.closest && e.target.closest('[data-action]');
    if (!el || !this._root.contains(el)) return;
    const id = el.dataset.id;
    switch (el.dataset.action) {
      case 'pick':
        if (e.target.id !== 'up-input') this._openPicker();
        break;
      case 'delete':
        this._deleteOne(id);
        break;
      case 'delete-picked':
        this._deletePicked();
        break;
      case 'assign': {
        const materials = mod('MaterialMgr');
        if (materials && typeof materials.openAssign === 'function') materials.openAssign(id);
        else toast('Chức năng Giao bài đọc chưa có trong bản này', 'warn');
        break;
      }
      case 'generate': {
        const maker = mod('AiQuestionMaker');
        if (maker) maker.openWithFile(id);
        break;
      }
      default:
    }
  },

  _onChange(e) {
    const t = e.target;
    if (t.id === 'up-input') {
      const files = [...(t.files || [])];
      t.value = '';
      if (files.length) this.handle(files);
    } else if (t.dataset.action === 'pick-row') {
      if (t.checked) this._picked.add(t.dataset.id);
      else this._picked.delete(t.dataset.id);
      this._syncPicks();
    } else if (t.dataset.action === 'pick-all') {
      for (const box of this._root.querySelectorAll('[data-action="pick-row"]')) {
        box.checked = t.checked;
        if (t.checked) this._picked.add(box.dataset.id);
        else this._picked.delete(box.dataset.id);
      }
      this._syncPicks();
    }
  },

  /** Stores picked or dropped files one by one; refused ones are reported and the rest go on. */
  async handle(files) {
    for (const file of [...(files || [])]) {
      const name = String(file.name || '');
      const ext = extOf(name);
      if (!UPLOAD_EXTS.includes(ext)) {
        toast(`✗ "${name}": chỉ hỗ trợ DOCX, TXT, MD. Convert sang Word trước khi upload.`, 'danger');
        continue;
      }
      if (file.size > UPLOAD_MAX_BYTES) {
        toast(`✗ "${name}" (${Math.round(file.size / 1024)} KB) vượt 1 MB. Hãy chia nhỏ file.`, 'danger');
        continue;
      }
      try {
        const data = await file.arrayBuffer();
        const problem = await documentProblem(name, data);
        if (problem) {
          Log.warn('upload', 'Từ chối "' + name + '": nội dung không khớp định dạng', { size: file.size });
          toast(problem, 'danger', 7000);
          continue;
        }
        const rec = { ...makeFile({ name, size: file.size, type: file.type, data, owner: 'teacher' }), questionsCount: 0 };
        await DB.put('files', rec);
        toast('✓ Đã upload: ' + name, 'success');
        Bus.emit('files:added', { id: rec.id, name: rec.name });
      } catch (err) {
        Log.error('upload', `Lưu "${name}" thất bại: ${err && err.message}`);
        toast(`✗ "${name}": ${(err && err.message) || err}`, 'danger');
      }
    }
    await this.render();
  },

  /** The teacher's documents, newest first. */
  async _docs() {
    const all = await DB.all('files');
    return all.filter((f) => !isStudentOwn(f)).sort((a, b) => (Number(b.uploadedAt) || 0) - (Number(a.uploadedAt) || 0));
  },

  async render() {
    if (!this._mount()) return;
    const seq = ++this._seq;
    let docs;
    try {
      docs = await this._docs();
    } catch (err) {
      Log.error('upload', 'Không đọc được danh sách tài liệu: ' + err.message);
      docs = [];
    }
    if (seq !== this._seq) return;
    const ids = new Set(docs.map((d) => d.id));
    for (const id of [...this._picked]) if (!ids.has(id)) this._picked.delete(id);
    const now = Date.now();
    const list = this._root.querySelector('#up-list');
    const rows = docs.map((d) => html`
      <tr data-id="${d.id}">
        <td class="up-col-pick"><input type="checkbox" data-action="pick-row" data-id="${d.id}" aria-label="Chọn ${d.name}" ${this._picked.has(d.id) ? 'checked' : ''}></td>
        <td class="up-col-name">${icon('fileText', 16)}<span class="up-name" title="${d.name}">${d.name}</span></td>
        <td><span class="badge up-type">${typeBadge(d.type)}</span></td>
        <td class="up-num">${fmtSize(d.size)}</td>
        <td class="up-when" title="${new Date(Number(d.uploadedAt)).toLocaleString('vi-VN')}">${ageText(d.uploadedAt, now)}</td>
        <td><span class="up-status">${icon('checkCircle', 14)} Đã lưu</span></td>
        <td class="up-actions">
          <button type="button" class="btn btn-ghost btn-sm" data-action="generate" data-id="${d.id}">${icon('sparkles', 14)} Tạo câu hỏi</button>
          <button type="button" class="btn btn-ghost btn-sm" data-action="assign" data-id="${d.id}">${icon('bookOpen', 14)} Giao bài đọc</button>
          <button type="button" class="icon-btn up-del" data-action="delete" data-id="${d.id}" title="Xoá" aria-label="Xoá ${d.name}">×</button>
        </td>
      </tr>`);
    setHTML(list, html`
      <div class="up-list-head">
        <h2 class="card-title">Tài liệu đã upload (${docs.length})</h2>
        <div class="up-bulk">
          <span class="up-picked" id="up-picked">${this._picked.size} đã chọn</span>
          <button type="button" class="btn btn-ghost btn-sm" data-action="delete-picked">${icon('trash', 14)} Xoá đã chọn</button>
        </div>
      </div>
      ${docs.length
        ? html`<div class="up-table-wrap"><table class="up-table">
            <thead><tr>
              <th class="up-col-pick"><input type="checkbox" data-action="pick-all" aria-label="Chọn tất cả" ${docs.length && this._picked.size === docs.length ? 'checked' : ''}></th>
              <th>Tên tài liệu</th><th>Loại</th><th>Dung lượng</th><th>Tải lên</th><th>Trạng thái</th><th></th>
            </tr></thead>
            <tbody>${rows}</tbody>
          </table></div>`
        : html`<p class="up-empty">Chưa có tài liệu. Kéo thả hoặc click vùng trên để upload.</p>`}`);
  },

  _syncPicks() {
    const counter = this._root.querySelector('#up-picked');
    if (counter) counter.textContent = this._picked.size + ' đã chọn';
    const all = this._root.querySelector('[data-action="pick-all"]');
    const boxes = this._root.querySelectorAll('[data-action="pick-row"]');
    if (all) all.checked = boxes.length > 0 && [...boxes].every((b) => b.checked);
  },

  async _deleteOne(id) {
    if (!id || !(await uiConfirm('Xoá tài liệu này?', { title: 'Xác nhận', danger: true, okText: 'Xoá' }))) return;
    await DB.del('files', id);
    this._picked.delete(id);
    toast('Đã xoá tài liệu', 'info');
    Bus.emit('files:removed', { id });
    await this.render();
  },

  async _deletePicked() {
    const ids = [...this._picked];
    if (!ids.length) {
      toast('Chưa chọn tài liệu nào', 'warn');
      return;
    }
    if (!(await uiConfirm('Xoá ' + ids.length + ' tài liệu đã chọn?', { danger: true, okText: 'Xoá' }))) return;
    for (const id of ids) await DB.del('files', id);
    this._picked.clear();
    toast('Đã xoá ' + ids.length + ' tài liệu', 'info');
    Bus.emit('files:removed', { count: ids.length });
    await this.render();
  },
};
