// The teacher's readings (page t-materials, "Bài đọc đã giao") and the "Giao bài đọc" dialog opened
// from the upload list: the text of one uploaded document handed out to chosen classes with a note,
// a deadline and a minimum reading time; the list shows each reading's progress per class.
import { Bus } from '../../foundation/bus.js';
import { Log } from '../../foundation/log.js';
import { DB } from '../../foundation/db.js';
import { html, icon } from '../../foundation/html.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { toast, confirmAsync } from '../../foundation/ui.js';
import { openOverlay } from '../../foundation/overlay.js';
import { mod } from '../../foundation/modules.js';
import { errorText } from '../../foundation/errors.js';
import {
  READ_TIMES, DEFAULT_READ_SEC, DEFAULT_DUE_MS, EMPTY_FILE_TEXT, earliestDue, deadlineProblem, documentText, readProgress, localInputValue,
} from './rules.js';

const PAGE = 't-materials';
const TEACHERS = ['teacher', 'admin'];
const PREVIEW_CHARS = 2000;
const NEEDS_TEACHER_TEXT = 'Cần đăng nhập tài khoản giáo viên để giao bài đọc';

const cloud = () => mod('Cloud');
const signedTeacher = () => {
  const c = cloud();
  return !!c && c.enabled() && TEACHERS.includes(mod('Auth')?.role);
};
const fmtTime = (t) => new Date(t).toLocaleString('vi-VN', { hour: '2-digit', minute: '2-digit', day: '2-digit', month: '2-digit', year: 'numeric' });
const fmtDay = (t) => new Date(t).toLocaleDateString('vi-VN');
const baseName = (name) => String(name || '').replace(/\.[^.]+$/, '');

function dialogView(file, text, classes) {
  const rest = text.length - PREVIEW_CHARS;
  return html`<div class="dlg mat-dlg" role="dialog" aria-modal="true" aria-labelledby="mat-dlg-title" style="max-width:620px">
    <div class="dlg-main">
      <h2 class="dlg-title" id="mat-dlg-title">${icon('bookOpen', 20)} Giao bài đọc</h2>
      <p class="mat-file">Tệp: <b>${file.name}</b> · ${text.length.toLocaleString('vi-VN')} ký tự</p>
      <label class="field"><span>Tiêu đề bài đọc:</span><input class="input" data-field="title" maxlength="200" value="${baseName(file.name)}"></label>
      <fieldset class="field mat-classes"><legend>Giao cho lớp (chọn ít nhất 1):</legend>
        ${classes.map((c) => html`<label class="check"><input type="checkbox" data-field="class" value="${c.id}"> ${c.name}${c.subject ? html` <small class="muted">(${c.subject})</small>` : ''}</label>`)}
      </fieldset>
      <label class="field"><span>Ghi chú (HS sẽ thấy):</span><textarea class="input" data-field="note" rows="2" maxlength="1000"></textarea></label>
      <label class="field"><span>Thời gian đọc tối thiểu:</span><select class="input" data-field="read-sec">
        ${READ_TIMES.map(([sec, label]) => html`<option value="${sec}"${sec === DEFAULT_READ_SEC ? ' selected' : ''}>${label}</option>`)}
      </select><small class="hint">HS phải mở viewer ít nhất thời gian này mới được đánh dấu đã đọc (đảm bảo đọc kỹ).</small></label>
      <label class="field"><span>Hạn đọc (tối thiểu +60 phút):</span><input class="input" type="datetime-local" data-field="due">
        <small class="hint">HS có thể bận lúc giao — hạn phải sau ít nhất 60 phút.</small></label>
      <details class="mat-preview"><summary>Xem trước nội dung sẽ giao</summary>
        <pre class="mat-preview-text">${text.slice(0, PREVIEW_CHARS)}${rest > 0 ? `\n... (${rest.toLocaleString('vi-VN')} ký tự nữa)` : ''}</pre></details>
    </div>
    <div class="dlg-actions"><button type="button" class="btn btn-ghost" data-action="cancel">Huỷ</button>
      <button type="button" class="btn btn-primary" data-action="assign">Giao bài đọc</button></div>
  </div>`;
}

function rowView(m, approved) {
  const cls = m.classes || {};
  const members = approved.get(String(m.class_id).toLowerCase());
  const p = readProgress((m.material_reads || []).map((r) => r.student_id), members);
  const passed = m.due_at && new Date(m.due_at).getTime() < Date.now();
  return html`<tr data-id="${m.id}">
    <td><b>${m.title}</b>${m.source_filename ? html`<div class="muted small">${m.source_filename}</div>` : ''}${m.note ? html`<div class="small">${m.note}</div>` : ''}</td>
    <td>${cls.name || ''}</td>
    <td><div class="mat-progress" title="${p.pct}%"><div class="mat-bar tone-${p.tone}" style="width:${p.pct}%"></div></div><span class="mat-count">${p.read}/${p.size}</span></td>
    <td>${m.due_at ? html`<span class="${passed ? 'text-danger' : ''}">${passed ? html`${icon('alert', 14)} ` : ''}${fmtTime(m.due_at)}</span>` : '—'}</td>
    <td>${m.created_at ? fmtDay(m.created_at) : ''}</td>
    <td><button type="button" class="icon-btn" data-action="delete" data-id="${m.id}" aria-label="Xoá" title="Xoá">×</button></td>
  </tr>`;
}

function listView(rows, approved) {
  const head = html`<header class="page-head"><div><h1>Bài đọc đã giao</h1>
    <p class="page-sub">${rows.length} bài đọc · HS đánh dấu <b>đã đọc</b> sau khi mở đủ thời gian</p></div></header>`;
  if (!rows.length) {
    return html`${head}<div class="page-body"><div class="empty-state"><span class="empty-icon" data-icon="bookOpen" data-icon-size="28" aria-hidden="true"></span>
      <h2>Chưa giao bài đọc nào</h2><p>Vào "Upload tài liệu", chọn một tệp và bấm "Giao bài đọc".</p></div></div>`;
  }
  return html`${head}<div class="page-body"><div class="card"><table class="table mat-table">
    <thead><tr><th>Tiêu đề</th><th>Lớp</th><th>Tiến độ đọc</th><th>Hạn</th><th>Đã giao</th><th></th></tr></thead>
    <tbody>${rows.map((m) => rowView(m, approved))}</tbody></table></div></div>`;
}

export const MaterialMgr = {
  _wired: null,
  _seq: 0,

  init() {},

  _page() {
    return document.getElementById(PAGE);
  },

  /** The teacher's list of readings with their progress. */
  async render() {
    const page = this._page();
    if (!page) return;
    this._mount(page);
    if (!signedTeacher()) {
      setHTML(page, html`<header class="page-head"><div><h1>Bài đọc đã giao</h1></div></header>
        <div class="alert alert-warn">${NEEDS_TEACHER_TEXT}</div>`);
      return;
    }
    const seq = ++this._seq;
    try {
      const c = cloud();
      const rows = await c.listMaterialsForTeacher();
      let approved = new Map();
      try {
        approved = await c.approvedMembersByClass(rows.map((m) => m.class_id));
      } catch (err) {
        Log.warn('materials', 'class sizes: ' + errorText(err));
      }
      if (seq !== this._seq) return;
      setHTML(page, listView(rows, approved));
    } catch (err) {
      if (seq !== this._seq) return;
      setHTML(page, html`<header class="page-head"><div><h1>Bài đọc đã giao</h1></div></header>
        <div class="alert alert-danger">Lỗi tải: ${errorText(err)}</div>`);
    }
  },

  _mount(page) {
    if (this._wired === page) return;
    this._wired = page;
    page.addEventListener('click', (e) => {
      const el = e.target.closest && e.target.closest('[data-action="delete"]');
      if (el && page.contains(el)) this._delete(el.dataset.id).catch((err) => Log.warn('materials', 'delete: ' + errorText(err)));
    });
  },

  async _delete(id) {
    if (!(await confirmAsync('Xoá bài đọc', 'Xoá bài đọc này? HS sẽ không còn thấy nữa.', { danger: true, okText: 'Xoá' }))) return;
    try {
      await cloud().deleteMaterialAssignment(id);
    } catch (err) {
      toast('Lỗi: ' + errorText(err), 'danger');
      return;
    }
    toast('Đã xoá', 'success');
    await this.render();
  },

  /** The "Giao bài đọc" dialog for one uploaded document. */
  async openAssign(fileId) {
    if (!signedTeacher()) {
      toast(NEEDS_TEACHER_TEXT, 'danger');
      return;
    }
    const file = await DB.get('files', fileId);
    if (!file) {
      toast('Không tìm thấy tệp', 'danger');
      return;
    }
    let text;
    try {
      text = await documentText(file);
    } catch (err) {
      toast(errorText(err), 'danger');
      return;
    }
    if (!String(text || '').trim()) {
      toast(EMPTY_FILE_TEXT, 'warn');
      return;
    }
    let classes;
    try {
      classes = await cloud().listClassesForTeacher();
    } catch (err) {
      toast('Lỗi tải: ' + errorText(err), 'danger');
      return;
    }
    if (!classes.length) {
      toast('Bạn chưa có lớp nào. Tạo lớp ở "Quản lý lớp" trước.', 'warn');
      return;
    }
    this._openDialog(file, text, classes);
  },

  _openDialog(file, text, classes) {
    const dialog = openOverlay({ className: 'dlg-backdrop mat-backdrop', markup: dialogView(file, text, classes), backdrop: false, returnFocus: false });
    const el = dialog.el;
    const field = (name) => el.querySelector(`[data-field="${name}"]`);
    const due = field('due');
    const syncMin = () => {
      due.min = localInputValue(earliestDue(Number(field('read-sec').value)));
    };
    syncMin();
    due.value = localInputValue(Date.now() + DEFAULT_DUE_MS);
    field('read-sec').addEventListener('change', syncMin);
    el.addEventListener('click', (e) => {
      const btn = e.target.closest && e.target.closest('[data-action]');
      if (!btn) return;
      if (btn.dataset.action === 'cancel') dialog.close();
      else if (btn.dataset.action === 'assign') this._submit(el, file, text, dialog).catch((err) => Log.warn('materials', 'assign: ' + errorText(err)));
    });
    field('title').focus();
  },

  async _submit(el, file, text, dialog) {
    const field = (name) => el.querySelector(`[data-field="${name}"]`);
    const title = field('title').value.trim();
    const classIds = [...el.querySelectorAll('[data-field="class"]:checked')].map((b) => b.value);
    const readSec = Number(field('read-sec').value) || DEFAULT_READ_SEC;
    if (!title) return toast('Nhập tiêu đề', 'warn');
    if (!classIds.length) return toast('Chọn ít nhất 1 lớp', 'warn');
    const dueText = field('due').value;
    const dueMs = dueText ? new Date(dueText).getTime() : null;
    const problem = deadlineProblem(dueMs, readSec);
    if (problem) return toast(problem, 'danger');
    const btn = el.querySelector('[data-action="assign"]');
    btn.disabled = true;
    btn.textContent = 'Đang giao...';
    try {
      await cloud().assignMaterial({
        classIds, title, content: text, sourceFilename: file.name, note: field('note').value.trim(), dueAt: dueMs, readDurationSec: readSec,
      });
    } catch (err) {
      toast('Lỗi giao bài: ' + errorText(err), 'danger', 6000);
      btn.disabled = false;
      btn.textContent = 'Giao bài đọc';
      return;
    }
    toast(`✓ Đã giao "${title}" cho ${classIds.length} lớp`, 'success');
    dialog.close();
    Bus.emit('materials:added', { title, classCount: classIds.length });
  },
};
