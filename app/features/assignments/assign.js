// Assignments (page t-assign): give an exam to a class with a deadline and an attempt policy, decide
// the students' retake requests, and follow every assignment: progress, per-student status with
// personal extensions, policy change, cancel, restore and delete. The attempt rules themselves are
// the server's; this page only sets the assignments they read.
import { Cloud } from '../../cloud/operations.js';
import { DB } from '../../foundation/db.js';
import { Log } from '../../foundation/log.js';
import { errorText } from '../../foundation/errors.js';
import { html } from '../../foundation/html.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { toast, fmtDate, confirmAsync, promptAsync, uiPrompt, modal } from '../../foundation/ui.js';
import { isTeacherOwn } from '../../foundation/records.js';
import { coalesced } from '../../foundation/coalesce.js';
import { SidebarNotify } from '../../shell/sidebar-notify.js';
import { ExtensionModal } from './extension-modal.js';
import { toLocalField, fromLocalField, examMinutes, deadlineHint, parsePolicyInput, assignmentState } from './deadline.js';
import { onAction } from '../../foundation/actions.js';

const HOUR = 3_600_000;
const STATUS_BADGE = {
  done: ['green', 'Đã làm'],
  late_done: ['amber', 'Đã làm (trễ)'],
  overdue_pending: ['red', 'Quá hạn — chưa làm'],
  in_progress: ['blue', 'Còn hạn — chưa làm'],
  unlimited_pending: ['grey', 'Chưa làm'],
};
const STATE_BADGE = {
  cancelled: ['grey', 'Đã huỷ'],
  expired: ['red', 'Đã hết hạn'],
  open: ['green', 'Đang mở'],
  unlimited: ['blue', 'Không giới hạn'],
};

const head = html`<header class="page-head"><div><h1>Giao bài tập</h1><p class="page-sub">Giao đề cho lớp với hạn nộp và số lần làm bài.</p></div></header>`;
const note = (text) => html`<div class="card"><p class="study-empty">${text}</p></div>`;
const cut = (text, n) => {
  const s = String(text ?? '');
  return s.length > n ? s.slice(0, n) + '…' : s;
};
const fail = (err) => toast('Lỗi: ' + errorText(err), 'danger', 6000);

export const AssignMgr = {
  _exams: [],
  _classes: [],
  _assignments: [],
  _open: new Set(),
  _wired: null,
  _seq: 0,

  init() {},

  _page() {
    return document.getElementById('t-assign');
  },

  render: coalesced(function draw() {
    return this._draw().catch((err) => {
      Log.error('assign', 'render: ' + errorText(err));
      const page = this._page();
      if (page) setHTML(page, html`${head}${note('Lỗi: ' + errorText(err))}`);
    });
  }),

  async _draw() {
    const page = this._page();
    if (!page) return;
    this._mount(page);
    if (!Cloud.enabled()) {
      setHTML(page, html`${head}${note('Cần đăng nhập Supabase.')}`);
      return;
    }
    const seq = ++this._seq;
    const [exams, classes] = await Promise.all([
      DB.all('exams').then((all) => all.filter(isTeacherOwn)).catch(() => []),
      Cloud.listClassesForTeacher(),
    ]);
    if (seq !== this._seq) return;
    this._exams = exams.sort((a, b) => (b.createdAt || 0) - (a.createdAt || 0));
    this._classes = classes;
    if (!exams.length) {
      setHTML(page, html`${head}${note('Chưa có đề. Vào "Tạo đề mới" để tạo.')}`);
      return;
    }
    if (!classes.length) {
      setHTML(page, html`${head}${note('Chưa có lớp. Vào "Lớp học" để tạo.')}`);
      return;
    }
    setHTML(page, html`${head}${this._form()}
      <section class="card" data-assign="requests"><h2>Yêu cầu xin làm lại</h2><p class="muted">Đang tải...</p></section>
      <section class="card table-card" data-assign="list"><h2>Đã giao</h2><p class="muted">Đang tải...</p></section>`);
    this._updateHint();
    await Promise.all([this.reloadRequests(), this._renderList(seq)]);
  },

  _form() {
    const examOpt = (e) => html`<option value="${e.id}">${e.title || '(không tên)'} (${(e.questionIds || []).length} câu, ${examMinutes(e)} phút)</option>`;
    return html`<section class="card"><h2>Giao đề mới</h2>
      <div class="assign-form">
        <label class="form-field"><span>Đề</span><select class="input" name="exam">${this._exams.map(examOpt)}</select></label>
        <label class="form-field"><span>Lớp</span><select class="input" name="class">${this._classes.map((c) => html`<option value="${c.id}">${c.name}</option>`)}</select></label>
        <label class="form-field"><span>Hạn nộp (tuỳ chọn)</span><input class="input" type="datetime-local" name="due"><small class="assign-hint" data-assign="hint"></small></label>
        <div class="assign-policy">
          <label><input type="radio" name="policy" value="limited" checked> Giới hạn: <input class="input" type="number" name="max" min="1" max="10" value="1" style="width:70px"> lượt/HS</label>
          <label><input type="radio" name="policy" value="unlimited"> Không giới hạn (HS làm bao nhiêu lần cũng được)</label>
        </div>
      </div>
      <p class="study-foot">Mặc định 1 lượt. HS hết lượt có thể bấm "Xin làm lại" — yêu cầu sẽ vào mục bên dưới chờ thầy/cô duyệt.</p>
      <button type="button" class="btn btn-primary" data-action="assign">Giao bài</button>
    </section>`;
  },

  _field(name) {
    const page = this._page();
    return page && page.querySelector(`[name="${name}"]`);
  },

  _selectedExam() {
    const el = this._field('exam');
    return el ? this._exams.find((e) => e.id === el.value) : undefined;
  },

  _updateHint() {
    const el = this._page() && this._page().querySelector('[data-assign="hint"]');
    if (!el) return;
    const due = fromLocalField(this._field('due') && this._field('due').value);
    const hint = deadlineHint(due, examMinutes(this._selectedExam()));
    el.textContent = hint ? hint.text : '';
    el.className = 'assign-hint' + (hint ? ` judge tone-${hint.tone}` : '');
  },

  /** "Giao bài": checks, pushes the exam and its questions, then assigns under the exam's current id. */
  async assign() {
    const examId = this._field('exam') && this._field('exam').value;
    const classId = this._field('class') && this._field('class').value;
    if (!examId) return toast('Chưa chọn đề', 'warn');
    if (!classId) return toast('Chưa chọn lớp', 'warn');
    const picked = this._exams.find((e) => e.id === examId);
    const d = examMinutes(picked);
    const dueText = this._field('due').value;
    const due = fromLocalField(dueText);
    if (dueText && due === null) return toast('Hạn nộp không hợp lệ', 'warn');
    const now = Date.now();
    if (due !== null && due <= now) return toast('⚠ Hạn nộp đã qua. Chọn thời điểm trong tương lai.', 'warn', 5000);
    if (due !== null && due < now + d * 60_000) {
      const left = Math.floor((due - now) / 60_000);
      const body = html`<p>Hạn nộp chỉ còn ${left} phút nhưng đề cần ${d} phút làm bài.</p><p>Học sinh KHÔNG kịp làm xong.</p><p>Vẫn giao? (Không khuyến nghị)</p>`;
      if (!(await confirmAsync('Hạn nộp quá gần', body, { okText: 'Vẫn giao', danger: true }))) return undefined;
    }
    const exam = await DB.get('exams', examId).catch(() => undefined);
    if (!exam) return toast('Không tìm thấy đề trong local DB. Thử refresh trang.', 'danger');
    const ids = exam.questionIds || [];
    if (!ids.length) return toast(`Đề "${exam.title || ''}" không có câu hỏi nào.`, 'danger');
    const questions = (await Promise.all(ids.map((id) => DB.get('questions', id).catch(() => undefined)))).filter(Boolean);
    if (!questions.length) return toast('Đề có ID câu hỏi nhưng không tìm thấy câu nào trong DB. Có thể câu đã bị xoá.', 'danger');
    const unlimited = this._page().querySelector('[name="policy"]:checked').value === 'unlimited';
    const typed = Math.floor(Number(this._field('max').value));
    const maxAttempts = unlimited ? 1 : Number.isFinite(typed) && typed >= 1 ? Math.min(typed, 10) : 1;
    const btn = this._page().querySelector('[data-action="assign"]');
    btn.disabled = true;
    btn.textContent = 'Đang giao...';
    try {
      const pushed = await Cloud.pushExam(exam, questions);
      await Cloud.assignExam({ examId: pushed.id, classId, dueAt: due, maxAttempts, allowRetake: unlimited });
      toast('✓ Đã giao bài cho lớp', 'success');
      this.render();
    } catch (err) {
      fail(err);
    } finally {
      btn.disabled = false;
      btn.textContent = 'Giao bài';
    }
    return undefined;
  },

  // ---- retake requests ----

  /** Reloads the request card and the sidebar badge (the notifications call it when a request arrives). */
  async reloadRequests() {
    const card = this._page() && this._page().querySelector('[data-assign="requests"]');
    let rows = [];
    try {
      rows = await Cloud.listPendingRetakeRequests();
    } catch (err) {
      Log.warn('assign', 'retake requests: ' + errorText(err));
      if (card) setHTML(card, html`<h2>Yêu cầu xin làm lại</h2><p class="study-empty">Lỗi: ${errorText(err)}</p>`);
      return;
    }
    SidebarNotify.set('teacher/assign', rows.length);
    if (!card) return;
    this._requests = rows;
    setHTML(card, html`<h2>Yêu cầu xin làm lại ${rows.length > 0 && html`<span class="count-pill">${rows.length}</span>`}</h2>
      ${rows.length ? html`<div class="table-scroll"><table class="study-table"><thead><tr><th>Học sinh</th><th>Đề</th><th>Lý do</th><th>Gửi lúc</th><th></th></tr></thead>
        <tbody>${rows.map((r) => html`<tr><td>${(r.profiles && r.profiles.full_name) || '(chưa điền tên)'}</td><td>${(r.exams && r.exams.title) || ''}</td>
          <td>${r.reason || '(không ghi)'}</td><td>${fmtDate(r.requested_at)}</td>
          <td class="row-actions"><button type="button" class="btn btn-primary btn-sm" data-action="approve" data-id="${r.id}">Duyệt</button>
          <button type="button" class="btn btn-ghost btn-sm" data-action="reject" data-id="${r.id}">Từ chối</button></td></tr>`)}</tbody></table></div>`
        : html`<p class="study-empty">Không có yêu cầu nào đang chờ duyệt.</p>`}`);
  },

  async _decide(id, status) {
    const approve = status === 'approved';
    const noteText = await promptAsync(approve ? 'Duyệt yêu cầu' : 'Từ chối yêu cầu', approve ? 'Ghi chú gửi HS (tuỳ chọn):' : 'Lý do từ chối (HS sẽ thấy):', { okText: approve ? 'Duyệt' : 'Từ chối' });
    if (noteText === null) return;
    if (!approve && !noteText.trim()) {
      toast('Cần ghi lý do từ chối', 'warn');
      return;
    }
    try {
      await Cloud.decideRetakeRequest(id, status, noteText);
      toast(approve ? '✓ Đã duyệt — HS có thêm 1 lượt' : '✗ Đã từ chối', approve ? 'success' : 'info');
    } catch (err) {
      fail(err);
    }
    await this.reloadRequests();
  },

  // ---- the assigned list ----

  async _renderList(seq) {
    const card = this._page() && this._page().querySelector('[data-assign="list"]');
    if (!card) return;
    const byId = new Map(this._exams.map((e) => [e.id, e]));
    let assignments = [];
    let counts = new Map();
    try {
      assignments = await Cloud.assignmentsByExams([...byId.keys()]);
      counts = await Cloud.assignmentResultsCounts(assignments.map((a) => ({ examId: a.exam_id, classId: a.class_id })));
    } catch (err) {
      Log.warn('assign', 'assigned list: ' + errorText(err));
    }
    if (seq !== undefined && seq !== this._seq) return;
    this._assignments = assignments;
    const now = Date.now();
    const row = (a) => {
      const exam = byId.get(a.exam_id) || {};
      const state = assignmentState(a, now);
      const [tone, label] = STATE_BADGE[state];
      const c = counts.get(`${a.exam_id}|${a.class_id}`) || { done: 0, total: 0 };
      const soon = a.due_at && !a.cancelled_at && Date.parse(a.due_at) - now < HOUR && Date.parse(a.due_at) > now;
      const open = this._open.has(a.id);
      return html`<tr class="${state === 'cancelled' ? 'assign-cancelled' : ''}">
        <td><button type="button" class="icon-btn" data-action="detail" data-id="${a.id}" aria-expanded="${open ? 'true' : 'false'}" aria-label="Trạng thái từng học sinh">${open ? '▾' : '▸'}</button>
          ${cut(exam.title, 40)}<br><small class="muted">${a.allow_retake ? 'Không giới hạn lượt' : `${Number(a.max_attempts) > 0 ? a.max_attempts : 1} lượt/HS`}</small>
          <button type="button" class="icon-btn" data-action="policy" data-id="${a.id}" title="Đổi số lượt" aria-label="Đổi số lượt">✎</button></td>
        <td>${(a.classes && a.classes.name) || ''}${a.assigned_student_id && html` <span class="badge tone-sky">cá nhân</span>`}</td>
        <td class="${soon ? 'due-soon' : ''}">${a.due_at ? fmtDate(a.due_at) : '—'}</td>
        <td>${fmtDate(a.created_at)}</td>
        <td>${c.done}/${c.total} đã nộp</td>
        <td><span class="badge tone-${tone}">${label}</span>${state === 'cancelled' && html` <small class="muted">${fmtDate(a.cancelled_at)}</small>`}</td>
        <td class="row-actions">
          ${(state === 'open' || state === 'unlimited') && html`<button type="button" class="btn btn-ghost btn-sm" data-action="cancel" data-id="${a.id}">Huỷ</button>`}
          ${state === 'cancelled' && html`<button type="button" class="btn btn-ghost btn-sm" data-action="restore" data-id="${a.id}">Khôi phục</button>`}
          <button type="button" class="btn btn-ghost btn-sm" data-action="delete" data-id="${a.id}">Xoá</button></td>
      </tr>${open && html`<tr class="assign-detail"><td colspan="7" data-detail="${a.id}"><p class="muted">Đang tải...</p></td></tr>`}`;
    };
    setHTML(card, html`<h2>Đã giao</h2>
      ${assignments.length ? html`<div class="table-scroll"><table class="study-table"><thead><tr><th>Đề</th><th>Lớp</th><th>Hạn nộp</th><th>Ngày giao</th><th>Tiến độ</th><th>Trạng thái</th><th></th></tr></thead>
        <tbody>${assignments.map(row)}</tbody></table></div>
        <p class="study-foot"><span class="badge tone-green">Đang mở</span> còn hạn nộp · <span class="badge tone-blue">Không giới hạn</span> không có hạn · <span class="badge tone-red">Đã hết hạn</span> quá hạn nộp · <span class="badge tone-grey">Đã huỷ</span> HS không còn thấy, có thể khôi phục</p>`
        : html`<p class="study-empty">Chưa giao bài nào.</p>`}`);
    for (const id of this._open) if (assignments.some((a) => a.id === id)) this._renderDetail(id);
  },

  _assignment(id) {
    return this._assignments.find((a) => a.id === id);
  },

  _examOf(a) {
    return this._exams.find((e) => e.id === a.exam_id) || {};
  },

  async _renderDetail(id) {
    const a = this._assignment(id);
    const cell = this._page() && this._page().querySelector(`[data-detail="${id}"]`);
    if (!a || !cell) return;
    let rows;
    try {
      rows = await Cloud.assignmentMemberStatuses(a.id, a.exam_id, a.class_id, a.due_at);
    } catch (err) {
      setHTML(cell, html`<p class="study-empty">Lỗi: ${errorText(err)}</p>`);
      return;
    }
    if (a.assigned_student_id) rows = rows.filter((r) => r.studentId === a.assigned_student_id);
    this._detailRows = { ...(this._detailRows || {}), [id]: rows };
    setHTML(cell, html`<b>Trạng thái từng học sinh:</b>
      ${rows.length ? html`<table class="study-table"><tbody>${rows.map((r) => {
        const [tone, label] = STATUS_BADGE[r.status];
        return html`<tr><td>${r.name}</td><td><span class="badge tone-${tone}">${label}</span></td>
          <td>${r.extension ? html`${fmtDate(r.extension.due_at)}${r.extension.reason && html` <small class="muted">(${r.extension.reason})</small>`}` : '—'}</td>
          <td>${r.result ? `${Number(r.result.score).toFixed(2)} (${r.result.correct_count ?? ''}/${r.result.total_count ?? ''})` : '—'}</td>
          <td class="row-actions">
            ${r.status === 'overdue_pending' && html`<button type="button" class="btn btn-ghost btn-sm" data-action="extend" data-id="${a.id}" data-student="${r.studentId}">Gia hạn</button>`}
            ${r.extension && html`<button type="button" class="btn btn-ghost btn-sm" data-action="unextend" data-id="${a.id}" data-ext="${r.extension.id}">Huỷ gia hạn</button>`}</td></tr>`;
      })}</tbody></table>` : html`<p class="study-empty">Lớp chưa có học sinh</p>`}`);
  },

  async _policy(id) {
    const a = this._assignment(id);
    if (!a) return;
    const current = a.allow_retake ? 'u' : String(Number(a.max_attempts) > 0 ? a.max_attempts : 1);
    const typed = await uiPrompt('Số lượt làm bài cho HS (nhập số 1–10, hoặc "u" = không giới hạn):', current, { title: 'Số lượt làm bài', okText: 'Lưu' });
    if (typed === null) return;
    const policy = parsePolicyInput(typed);
    if (!policy) {
      toast('Giá trị phải là 1–10 hoặc "u"', 'warn');
      return;
    }
    try {
      await Cloud.updateAssignmentRetakePolicy(id, policy);
      toast('✓ Đã cập nhật', 'success');
      this.render();
    } catch (err) {
      fail(err);
    }
  },

  async _cancel(id) {
    const body = html`<p>Huỷ giao bài này?</p><p>Học sinh sẽ nhận thông báo "đã bị huỷ". Các bài đã nộp vẫn lưu trong Bảng điểm.</p>`;
    if (!(await confirmAsync('Huỷ giao bài', body, { okText: 'Huỷ giao bài', cancelText: 'Không', danger: true }))) return;
    try {
      await Cloud.cancelAssignment(id);
      toast('✓ Đã huỷ giao bài — HS sẽ nhận thông báo', 'success');
      this.render();
    } catch (err) {
      fail(err);
    }
  },

  async _restore(id) {
    const a = this._assignment(id);
    if (!a) return;
    const now = Date.now();
    if (!a.due_at || Date.parse(a.due_at) > now) {
      if (!(await confirmAsync('Khôi phục', 'Khôi phục bài này? HS sẽ thấy lại và nhận thông báo.', { okText: 'Khôi phục' }))) return;
      try {
        await Cloud.restoreAssignment(id);
        toast('✓ Đã khôi phục bài tập', 'success');
        this.render();
      } catch (err) {
        fail(err);
      }
      return;
    }
    this._restoreExpired(a, now);
  },

  /** The restore dialog of an assignment whose deadline has passed: a new deadline, none, or the old one. */
  _restoreExpired(a, now) {
    const d = examMinutes(this._examOf(a));
    const proposed = now + 2 * Math.max(d, 30) * 60_000;
    const body = html`<label class="form-field"><span><input type="radio" name="rmode" value="new" checked> Hạn mới</span>
        <input class="input" type="datetime-local" name="rdue" value="${toLocalField(proposed)}"></label>
      <label><input type="radio" name="rmode" value="none"> Không giới hạn hạn nộp</label><br>
      <label><input type="radio" name="rmode" value="old"> Giữ hạn cũ (${fmtDate(a.due_at)} — đã hết)</label>
      <p class="form-error" data-restore="error" role="alert"></p>`;
    modal('Khôi phục bài đã quá hạn', body, (el) => {
      const mode = el.querySelector('[name="rmode"]:checked').value;
      let due;
      let text;
      if (mode === 'new') {
        due = fromLocalField(el.querySelector('[name="rdue"]').value);
        if (due === null || due < Date.now() + d * 60_000) {
          el.querySelector('[data-restore="error"]').textContent = `⚠ Hạn mới phải sau bây giờ ít nhất ${d} phút (thời lượng đề)`;
          return false;
        }
        text = `Đã khôi phục với hạn mới ${fmtDate(due)}`;
      } else if (mode === 'none') {
        due = null;
        text = 'Đã khôi phục không giới hạn hạn';
      } else {
        due = undefined;
        text = 'Đã khôi phục (hạn cũ — đã hết)';
      }
      return Cloud.restoreAssignment(a.id, due)
        .then(() => {
          toast(text, 'success');
          this.render();
        })
        .catch(fail);
    });
  },

  async _delete(id) {
    const a = this._assignment(id);
    if (!a) return;
    let done = 0;
    try {
      done = (await Cloud.assignmentResultsCount(a.exam_id, a.class_id)).done;
    } catch {
      done = 0;
    }
    const body = done > 0
      ? html`<p>Có ${done} HS đã làm bài này. Xoá assignment KHÔNG xoá kết quả của HS (vẫn ở Bảng điểm).</p><p>Xác nhận xoá?</p>`
      : 'Xoá assignment này? HS sẽ không thấy nữa.';
    if (!(await confirmAsync('Xoá bài đã giao', body, { okText: 'Xoá', danger: true }))) return;
    try {
      await Cloud.deleteAssignment(id);
      this._open.delete(id);
      toast('✓ Đã xoá', 'success');
      this.render();
    } catch (err) {
      fail(err);
    }
  },

  _extend(id, studentId) {
    const a = this._assignment(id);
    const row = ((this._detailRows || {})[id] || []).find((r) => r.studentId === studentId);
    if (!a || !row) return;
    ExtensionModal.open({ assignment: a, exam: this._examOf(a), studentName: row.name, studentId, onSaved: () => this._renderDetail(id) });
  },

  async _unextend(id, extensionId) {
    if (!(await confirmAsync('Huỷ gia hạn', 'Huỷ gia hạn cá nhân? HS sẽ trở về hạn chung của lớp.', { okText: 'Huỷ gia hạn', cancelText: 'Không', danger: true }))) return;
    try {
      await Cloud.revokeExtension(extensionId);
      toast('Đã huỷ gia hạn', 'success');
    } catch (err) {
      fail(err);
    }
    this._renderDetail(id);
  },

  _mount(page) {
    if (this._wired === page) return;
    this._wired = page;
    onAction(page, (el) => {
      const { action, id } = el.dataset;
      if (action === 'assign') this.assign();
      else if (action === 'approve') this._decide(id, 'approved');
      else if (action === 'reject') this._decide(id, 'rejected');
      else if (action === 'policy') this._policy(id);
      else if (action === 'cancel') this._cancel(id);
      else if (action === 'restore') this._restore(id);
      else if (action === 'delete') this._delete(id);
      else if (action === 'extend') this._extend(id, el.dataset.student);
      else if (action === 'unextend') this._unextend(id, el.dataset.ext);
      else if (action === 'detail') {
        if (this._open.has(id)) this._open.delete(id);
        else this._open.add(id);
        this._renderList();
      }
    });
    page.addEventListener('change', (e) => {
      const name = e.target.name;
      if (name === 'exam' || name === 'due') this._updateHint();
    });
    page.addEventListener('input', (e) => {
      if (e.target.name === 'due') this._updateHint();
    });
  },
};
