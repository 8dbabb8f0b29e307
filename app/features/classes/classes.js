// The teacher's class page (page t-class): subjects, class creation, one card per class with its join
// code, approval switch, join requests and member table (results, overdue work, removal), and the
// class entries of the teacher's sidebar with the pending-request badge. Every load of a class area runs
// at once; a failed load leaves its area empty or says so in red.
import { Bus } from '../../foundation/bus.js';
import { Log } from '../../foundation/log.js';
import { html } from '../../foundation/html.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { toast, confirmAsync, promptAsync } from '../../foundation/ui.js';
import { openPanel } from '../../foundation/panel.js';
import { mod } from '../../foundation/modules.js';
import { errorText } from '../../foundation/errors.js';
import { Nav } from '../../shell/nav.js';
import { pageView, needsLoginView, pendingView, membersView, resultsView, overdueView, sidebarView } from './class-view.js';
import { InviteMgr } from './invites.js';

const PAGE = 't-class';
const ROUTE = 'teacher/class';
const TEACHERS = ['teacher', 'admin'];
const SCROLL_DELAY_MS = 200;
const OUTLINE_MS = 1500;
const ERROR_TOAST_MS = 6000;
const NO_KICK_PROCEDURE = /kick_class_member/;

const cloud = () => mod('Cloud');
const signedTeacher = () => {
  const c = cloud();
  return !!c && c.enabled() && TEACHERS.includes(mod('Auth')?.role);
};
const fail = (err) => toast('Lỗi: ' + errorText(err), 'danger');

export const ClassMgr = {
  _wired: null,
  _classes: [],
  /** Start-up: before sign-in the page can only say that it needs it. */
  init() {
    const page = this._page();
    if (page && !(cloud() && cloud().enabled())) setHTML(page, needsLoginView());
  },

  _page() {
    return document.getElementById(PAGE);
  },

  /** The whole page; answers once every class's pending and member areas are drawn. */
  async render() {
    const page = this._page();
    if (!page) return;
    const c = cloud();
    if (!c || !c.enabled()) {
      setHTML(page, needsLoginView());
      return;
    }
    this._mount(page);
    const [classes, subjects] = await Promise.all([
      c.listClassesForTeacher().catch((err) => { Log.warn('class', 'load classes: ' + errorText(err)); return []; }),
      c.listSubjects().catch((err) => { Log.warn('class', 'load subjects: ' + errorText(err)); return []; }),
    ]);
    this._classes = classes;
    this._subjects = subjects;
    setHTML(page, pageView(classes, subjects));
    await Promise.all(classes.flatMap((k) => [this.renderPending(k.id), this.renderMembers(k.id)]));
  },

  _area(kind, classId) {
    return this._page()?.querySelector(`[data-${kind}="${CSS.escape(classId)}"]`) || null;
  },

  async renderPending(classId) {
    let rows = [];
    try {
      rows = await cloud().listPendingMembers(classId);
    } catch (err) {
      Log.warn('class', 'load pending: ' + errorText(err));
    }
    const area = this._area('pending', classId);
    if (area) setHTML(area, pendingView(classId, rows));
  },

  async renderMembers(classId) {
    const area = this._area('members', classId);
    if (!area) return;
    setHTML(area, html`<p class="muted">Đang tải thành viên...</p>`);
    const c = cloud();
    try {
      const members = await c.classMembers(classId);
      const ids = members.map((m) => m.student_id);
      const [scores, overdue] = ids.length ? await Promise.all([
        c.resultScoresFor(ids).catch(() => []),
        c.overdueAssignmentsForStudents(ids).catch(() => new Map()),
      ]) : [[], new Map()];
      const byStudent = new Map(ids.map((id) => [id, []]));
      for (const r of scores) byStudent.get(r.student_id)?.push(r.score);
      const rows = members.map((member) => ({
        member, scores: byStudent.get(member.student_id) || [], overdue: (overdue.get(member.student_id) || []).length,
      }));
      const extras = { feedback: typeof mod('FeedbackMgr')?.openEditor === 'function', report: !!mod('StudentReportModule'), extension: !!mod('ExtensionModal') };
      const now = this._area('members', classId);
      if (now) setHTML(now, membersView(classId, rows, extras));
    } catch (err) {
      Log.error('class', 'Load members fail: ' + errorText(err));
      const now = this._area('members', classId);
      if (now) setHTML(now, html`<p class="score-bad">Lỗi: ${errorText(err)}</p>`);
    }
  },

  async showStudentResults(studentId, studentName) {
    let results = [];
    try {
      results = await cloud().studentResults(studentId);
    } catch (err) {
      fail(err);
      return;
    }
    openPanel(resultsView(studentName, results), { className: 'cl-panel' });
  },

  /** The sidebar's class entries and the pending badge; only for a signed-in teacher. */
  async renderSidebar() {
    if (!signedTeacher()) return;
    try {
      const c = cloud();
      const classes = await c.listClassesForTeacher();
      const pending = await c.countPendingMembers().catch(() => 0);
      const box = document.getElementById('class-list-dynamic');
      if (box) {
        setHTML(box, sidebarView(classes));
        this._wireSidebar(box);
      }
      const old = document.getElementById('class-count-badge');
      if (old) old.classList.add('hidden');
      const notify = mod('SidebarNotify');
      if (notify) {
        if (pending > 0) {
          if (!Nav.isShowing(PAGE)) notify.set(ROUTE, pending);
        } else notify.clear(ROUTE);
      }
    } catch (err) {
      Log.warn('class', 'Sidebar render fail: ' + errorText(err));
    }
  },

  _wireSidebar(box) {
    if (box.dataset.wired) return;
    box.dataset.wired = '1';
    box.addEventListener('click', (e) => {
      const entry = e.target.closest('[data-class-entry]');
      if (!entry) return;
      const id = entry.dataset.classEntry;
      if (!Nav.go(ROUTE)) this.render();
      setTimeout(() => {
        const card = this._area('class-card', id);
        if (!card) return;
        card.scrollIntoView?.({ behavior: 'smooth', block: 'start' });
        card.classList.add('cl-outline');
        setTimeout(() => card.classList.remove('cl-outline'), OUTLINE_MS);
      }, SCROLL_DELAY_MS);
    });
  },

  // ---- actions ----

  _mount(page) {
    if (this._wired === page) return;
    this._wired = page;
    page.addEventListener('click', (e) => {
      const el = e.target.closest && e.target.closest('[data-action]');
      if (!el || !page.contains(el) || el.dataset.action === 'toggle-approval') return;
      this._act(el.dataset.action, el).catch((err) => Log.warn('class', el.dataset.action + ': ' + errorText(err)));
    });
    page.addEventListener('change', (e) => {
      const el = e.target;
      if (el && el.dataset && el.dataset.action === 'toggle-approval') this._toggleApproval(el);
    });
    page.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter' || e.isComposing) return;
      const field = e.target && e.target.dataset && e.target.dataset.field;
      if (field === 'subject-name') page.querySelector('[data-action="add-subject"]')?.click();
    });
  },

  async _act(action, el) {
    const { id, name } = el.dataset;
    const classId = el.dataset.class;
    switch (action) {
      case 'add-subject': return this._addSubject();
      case 'del-subject': return this._deleteSubject(id);
      case 'create-class': return this._createClass(el);
      case 'copy-code': return this._copyCode(el.dataset.code);
      case 'invite': return InviteMgr.open(id, this._classes.find((k) => k.id === id)?.name || '');
      case 'refresh-members': return this.renderMembers(id);
      case 'delete-class': return this._deleteClass(id);
      case 'approve': return this._approve(el, classId, id);
      case 'reject': return this._reject(el, classId, id);
      case 'results': return this.showStudentResults(id, name);
      case 'feedback': return mod('FeedbackMgr')?.openEditor({ studentId: id, studentName: name, classId });
      case 'report': return mod('StudentReportModule')?.openBuilder(id, name, classId, this._classes.find((k) => k.id === classId)?.name || '');
      case 'extend': return this._extend(classId, id, name);
      case 'kick': return this._kick(classId, id, name);
      default: return undefined;
    }
  },

  async _addSubject() {
    const input = this._page().querySelector('[data-field="subject-name"]');
    const name = String(input?.value || '').trim();
    if (!name) {
      toast('Phải nhập tên môn', 'danger');
      return;
    }
    try {
      await cloud().createSubject(name);
      toast(`✓ Đã thêm môn "${name}"`, 'success');
      await this.render();
    } catch (err) {
      if (/duplicate/i.test(errorText(err))) toast('Môn này đã có rồi', 'warn');
      else fail(err);
    }
  },

  async _deleteSubject(id) {
    if (!(await confirmAsync('Xoá môn', 'Xoá môn này? (Lớp đã tạo với môn này vẫn giữ nguyên tên môn cũ.)', { okText: 'Xoá', danger: true }))) return;
    try {
      await cloud().deleteSubject(id);
      toast('Đã xoá', 'success');
      await this.render();
    } catch (err) {
      fail(err);
    }
  },

  async _createClass(btn) {
    const page = this._page();
    const name = String(page.querySelector('[data-field="class-name"]')?.value || '').trim();
    const subject = page.querySelector('[data-field="class-subject"]')?.value || '';
    const requiresApproval = !!page.querySelector('[data-field="class-approval"]')?.checked;
    if (!name) {
      toast('Phải nhập tên lớp', 'danger');
      return;
    }
    btn.disabled = true;
    try {
      await cloud().createClass({ name, subject, requiresApproval });
      toast(requiresApproval ? '✓ Đã tạo lớp (cần duyệt HS khi join)' : '✓ Đã tạo lớp', 'success');
      await Promise.all([this.render(), this.renderSidebar()]);
    } catch (err) {
      btn.disabled = false;
      fail(err);
    }
  },

  async _copyCode(code) {
    try {
      await navigator.clipboard.writeText(code);
      toast('✓ Đã copy mã: ' + code, 'success');
    } catch {
      toast('Không copy được, vui lòng copy thủ công', 'warn');
    }
  },

  async _toggleApproval(box) {
    const on = box.checked;
    try {
      await cloud().updateClassApproval(box.dataset.id, on);
      toast(on ? '✓ Bật yêu cầu duyệt cho lớp' : '✓ Tắt yêu cầu duyệt — HS join tự động', 'success');
      await this.render();
    } catch (err) {
      box.checked = !on;
      fail(err);
    }
  },

  async _deleteClass(id) {
    if (!(await confirmAsync('Xoá lớp', 'Xoá lớp này? Tất cả thành viên + bài giao sẽ bị xoá theo.', { okText: 'Xoá', danger: true }))) return;
    try {
      await cloud().deleteClass(id);
      toast('Đã xoá', 'success');
      await Promise.all([this.render(), this.renderSidebar()]);
    } catch (err) {
      fail(err);
    }
  },

  async _approve(btn, classId, studentId) {
    btn.disabled = true;
    try {
      await cloud().reviewMember(classId, studentId, 'approve');
      toast('✓ Đã duyệt học sinh', 'success');
      await Promise.all([this.renderPending(classId), this.renderMembers(classId)]);
      Bus.emit('class:approval', { classId, studentId, decision: 'approve' });
    } catch (err) {
      btn.disabled = false;
      toast('Lỗi: ' + errorText(err), 'warn', ERROR_TOAST_MS);
    }
  },

  async _reject(btn, classId, studentId) {
    if (!(await confirmAsync('Từ chối', 'Từ chối học sinh này? Họ sẽ không thể tham gia lớp.', { okText: 'Từ chối', danger: true }))) return;
    btn.disabled = true;
    try {
      await cloud().reviewMember(classId, studentId, 'reject');
      toast('✓ Đã từ chối', 'success');
      await this.renderPending(classId);
      Bus.emit('class:approval', { classId, studentId, decision: 'reject' });
    } catch (err) {
      btn.disabled = false;
      btn.textContent = '✗ Từ chối';
      fail(err);
    }
  },

  async _extend(classId, studentId, name) {
    const c = cloud();
    let rows;
    try {
      rows = await c.overdueAssignmentsForStudent(studentId);
    } catch (err) {
      fail(err);
      return;
    }
    if (!rows.length) {
      toast('HS không có bài quá hạn nào', 'info');
      await this.renderMembers(classId);
      return;
    }
    openPanel(overdueView(name, rows), {
      className: 'cl-panel',
      onAction: (action, el, close) => {
        if (action !== 'extend-one') return;
        const a = rows[Number(el.dataset.i)];
        close();
        mod('ExtensionModal')?.open({
          assignment: a,
          exam: { id: a.exam_id, title: a.exams?.title || '', duration_min: a.exams?.duration_min },
          studentName: name, studentId,
          onSaved: () => this.renderMembers(classId),
        });
      },
    });
  },

  async _kick(classId, studentId, name) {
    const body = `Đuổi học sinh "${name}" khỏi lớp?\nHS sẽ nhận thông báo kèm lý do bạn nhập bên dưới.`;
    const reason = await promptAsync('Mời học sinh ra khỏi lớp', body, { placeholder: 'VD: Vi phạm nội quy lớp (tuỳ chọn)', okText: 'Đuổi', cancelText: 'Huỷ', danger: true });
    if (reason === null) return;
    const c = cloud();
    try {
      await c.kickMember(classId, studentId, reason);
      toast(`Đã đuổi "${name}" khỏi lớp. HS sẽ thấy thông báo.`, 'success');
      await this.renderMembers(classId);
    } catch (err) {
      if (!NO_KICK_PROCEDURE.test(errorText(err))) {
        fail(err);
        return;
      }
      const ok = await confirmAsync('Mời học sinh ra khỏi lớp', 'RPC chưa cài (cần SQL v15). Đuổi tạm bằng cách xoá luôn? (HS sẽ không nhận thông báo)', { okText: 'Xoá', danger: true });
      if (!ok) return;
      try {
        await c.deleteMembership(classId, studentId);
        toast('Đã xoá khỏi lớp (không thông báo)', 'success');
        await this.renderMembers(classId);
      } catch (err2) {
        fail(err2);
      }
    }
  },
};

export { InviteMgr };
