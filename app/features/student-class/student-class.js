// The student's class page (page s-home, "Lớp & Bài giao"): joining by class code, the memberships with
// their state (leave, cancel a request, clear a removal notice), opening an assigned exam by its exam
// code, and the assigned exams with deadlines, attempts and retake requests. The attempt figures are
// the server's verdicts (`Cloud.checkAttempts`, one call for every listed exam); every start goes
// through `QuizModule.start`, which checks the rules again.
import { Log } from '../../foundation/log.js';
import { html } from '../../foundation/html.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { toast, confirmAsync } from '../../foundation/ui.js';
import { openPanel } from '../../foundation/panel.js';
import { mod, run } from '../../foundation/modules.js';
import { errorText } from '../../foundation/errors.js';
import { Nav } from '../../shell/nav.js';
import {
  CODE_LENGTH, cleanExamCode, matchExamCode, deadlineState, attemptFigures, frameHead, examCodeCard, classCardView,
  assignmentsView, retakeButton, retakeDialogView,
} from './student-class-view.js';

const PAGE = 's-home';
const ERROR_TOAST_MS = 6000;
const MIN_REASON = 5;
const REMOVED_TEXT = 'Đề này đã được giáo viên gỡ — không cần xin làm lại. Điểm đã nộp của em vẫn được giữ trong Lịch sử.';
const REMOVED_MEANWHILE_TEXT = 'Đề này vừa được giáo viên gỡ — không cần xin làm lại. Điểm đã nộp của em vẫn được giữ.';

const cloud = () => mod('Cloud');
const fail = (err) => toast('Lỗi: ' + errorText(err), 'danger');

export const StudentClassMgr = {
  _wired: null,
  _memberships: [],
  _assignments: [],
  _states: {},
  _verdicts: new Map(),
  _seq: 0,

  _page() {
    return document.getElementById(PAGE);
  },

  /** The student's assignments. */
  async _loadAssignments() {
    return (await cloud().listAssignmentsForStudent()) || [];
  },

  async render() {
    const page = this._page();
    const c = cloud();
    if (!page || !c || !c.enabled() || mod('Auth')?.role !== 'student') return;
    this._mount(page);
    const seq = ++this._seq;
    const step = async (what, load, empty) => {
      try {
        return await load();
      } catch (err) {
        Log.warn('student-class', what + ': ' + errorText(err));
        return empty;
      }
    };
    const memberships = await step('load classes', () => c.listClassesForStudent(), []);
    const assignments = await step('load assignments', () => this._loadAssignments(), []);
    const states = assignments.length ? await step('load retakes', () => c.retakeStatesForStudent(assignments), {}) : {};
    const examIds = [...new Set(assignments.map((a) => a.exams && a.exams.id).filter(Boolean))];
    const verdicts = examIds.length ? await step('check attempts', () => c.checkAttempts(examIds), []) : [];
    if (seq !== this._seq) return;
    this._memberships = memberships;
    this._assignments = assignments;
    this._states = states || {};
    this._verdicts = new Map((verdicts || []).map((v) => [String(v.examId).toLowerCase(), v]));
    this._draw(page);
  },

  _rows(now = Date.now()) {
    const stateOf = (a) => {
      const s = (this._states instanceof Map ? this._states.get(a.id) : this._states[a.id]) || {};
      return { pending: s.pending_request || null, last: s.last_request || null, best: s.best_result || null };
    };
    return this._assignments.map((a) => ({
      a,
      deadline: deadlineState(a.due_at, now),
      figures: attemptFigures(this._verdicts.get(String(a.exams?.id || '').toLowerCase())),
      state: stateOf(a),
    }));
  },

  _draw(page) {
    const auth = mod('Auth') || {};
    const profile = auth.profile || {};
    const name = profile.full_name || auth.user?.user_metadata?.full_name || auth.user?.email || '';
    setHTML(page, html`${frameHead(profile, name)}${examCodeCard()}${classCardView(this._memberships)}${assignmentsView(this._rows())}`);
  },

  /** The retake control of an assignment (markup), given its pending and newest request. */
  _renderRetakeBtn(assignment, pending, last) {
    return retakeButton(assignment, pending, last);
  },

  // ---- actions ----

  _mount(page) {
    if (this._wired === page) return;
    this._wired = page;
    page.addEventListener('click', (e) => {
      const el = e.target.closest && e.target.closest('[data-action]');
      if (!el || !page.contains(el) || el.disabled) return;
      this._act(el.dataset.action, el).catch((err) => Log.warn('student-class', el.dataset.action + ': ' + errorText(err)));
    });
    page.addEventListener('input', (e) => {
      const el = e.target;
      if (el && el.dataset && el.dataset.field === 'exam-code') {
        const clean = cleanExamCode(el.value);
        if (clean !== el.value) el.value = clean;
      }
    });
    page.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter' || e.isComposing) return;
      const field = e.target && e.target.dataset && e.target.dataset.field;
      if (field === 'exam-code') page.querySelector('[data-action="exam-code"]')?.click();
      else if (field === 'class-code') page.querySelector('[data-action="join"]')?.click();
    });
  },

  async _act(action, el) {
    switch (action) {
      case 'profile':
        if (!Nav.go('student/profile')) run('ProfileModule', 'render', 's-profile');
        return undefined;
      case 'exam-code': return this._openByCode(el);
      case 'join': return this._join(el);
      case 'leave': return this._leave(el.dataset.id);
      case 'start': return this._start(el.dataset.exam);
      case 'retake': {
        const a = this._assignments.find((x) => x.id === el.dataset.id);
        if (!a) return undefined;
        return this._openRetakeRequestModal({ assignmentId: a.id, examId: a.exams?.id, examTitle: a.exams?.title || '', onSaved: () => this.render() });
      }
      case 'retake-cancel': return this._cancelRetake(el.dataset.id);
      default: return undefined;
    }
  },

  async _start(examId) {
    const quiz = mod('QuizModule');
    if (!quiz || !examId) return;
    try {
      await quiz.start(examId);
    } catch (err) {
      toast('Lỗi mở đề: ' + errorText(err), 'danger');
    }
  },

  async _openByCode(btn) {
    const field = this._page().querySelector('[data-field="exam-code"]');
    const code = cleanExamCode(field?.value);
    if (code.length !== CODE_LENGTH) {
      toast('Mã đề phải 6 ký tự', 'warn');
      return;
    }
    btn.disabled = true;
    btn.textContent = 'Đang tìm...';
    try {
      this._assignments = await this._loadAssignments();
      const found = matchExamCode(this._assignments, code);
      if (!found.length) {
        toast(`Không tìm thấy đề "${code}". Kiểm tra lại mã hoặc hỏi GV chưa giao cho lớp bạn.`, 'danger');
        return;
      }
      toast('✓ Tìm thấy: ' + (found[0].exams.title || ''), 'success');
      await this._start(found[0].exams.id);
    } catch (err) {
      fail(err);
    } finally {
      btn.disabled = false;
      btn.textContent = 'Vào làm bài';
    }
  },

  async _join(btn) {
    const field = this._page().querySelector('[data-field="class-code"]');
    const code = String(field?.value || '').trim().toLowerCase();
    if (code.length !== CODE_LENGTH) {
      toast('Mã lớp phải 6 ký tự', 'danger');
      return;
    }
    btn.disabled = true;
    try {
      const res = await cloud().joinClass(code);
      if (res && res.status === 'pending') toast('⏳ ' + (res.message || 'Đã gửi yêu cầu, đang chờ giáo viên duyệt'), 'info');
      else toast('✓ ' + ((res && res.message) || 'Đã tham gia lớp'), 'success');
      await this.render();
    } catch (err) {
      btn.disabled = false;
      toast('Lỗi: ' + errorText(err), 'warn', ERROR_TOAST_MS);
    }
  },

  async _leave(classId) {
    if (!(await confirmAsync('Rời lớp', 'Rời khỏi lớp này?', { okText: 'Đồng ý' }))) return;
    try {
      await cloud().leaveClass(classId);
      toast('Đã rời lớp', 'success');
      await this.render();
    } catch (err) {
      fail(err);
    }
  },

  async _cancelRetake(requestId) {
    if (!(await confirmAsync('Xin làm lại', 'Huỷ yêu cầu xin làm lại?', { okText: 'Đồng ý' }))) return;
    try {
      await cloud().cancelMyRetakeRequest(requestId);
      toast('Đã huỷ yêu cầu', 'success');
      await this.render();
    } catch (err) {
      fail(err);
    }
  },

  /** The retake request dialog; `onSaved` after a request is sent (or the assignment turned out gone). */
  async _openRetakeRequestModal({ assignmentId, examId, examTitle, onSaved }) {
    try {
      const open = await this._loadAssignments();
      if (!open.some((a) => a.id === assignmentId)) {
        toast(REMOVED_TEXT, 'warn');
        await this.render();
        return null;
      }
    } catch {
      // The check is a courtesy: the server decides.
    }
    const panel = openPanel(retakeDialogView(examTitle), {
      className: 'cl-panel',
      onAction: async (action, el, close) => {
        if (action !== 'send') return;
        const reason = String(panel.el.querySelector('[data-field="reason"]').value || '').trim();
        if (reason.length < MIN_REASON) {
          toast('Ghi rõ lý do (ít nhất 5 ký tự)', 'warn');
          return;
        }
        el.disabled = true;
        try {
          await cloud().requestRetake({ assignmentId, examId, reason });
          close();
          toast('✓ Đã gửi yêu cầu. Chờ GV duyệt.', 'success');
          if (onSaved) await onSaved();
        } catch (err) {
          el.disabled = false;
          const msg = errorText(err);
          if (/duplicate|uniq_retake_pending/i.test(msg)) toast('Em đã có 1 yêu cầu đang chờ duyệt cho bài này.', 'warn');
          else if (/foreign key|violates|not present in table/i.test(msg)) {
            close();
            toast(REMOVED_MEANWHILE_TEXT, 'warn');
            if (onSaved) await onSaved();
          } else fail(err);
        }
      },
    });
    return panel;
  },
};
