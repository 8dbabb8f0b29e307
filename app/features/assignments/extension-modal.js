// The personal extension dialog: one student of a class gets a later deadline on one assignment;
// the other students keep the class deadline. Opened from the assignment detail and the class page.
import { Cloud } from '../../cloud/operations.js';
import { html } from '../../foundation/html.js';
import { modal, toast, fmtDate } from '../../foundation/ui.js';
import { errorText } from '../../foundation/errors.js';
import { toLocalField, fromLocalField, examMinutes } from './deadline.js';

export const ExtensionModal = {
  /** Opens the dialog; `onSaved()` runs after a successful save. */
  open({ assignment, exam, studentName, studentId, onSaved, now = Date.now() } = {}) {
    if (!assignment || !studentId) return null;
    const d = examMinutes(exam);
    const proposed = now + Math.max(2 * d, 60) * 60_000;
    const title = (exam && exam.title) || '';
    const old = assignment.due_at ? fmtDate(assignment.due_at) : '—';
    const body = html`<p>Cho <b>${studentName || 'HS'}</b> với đề <b>${title}</b></p>
      <p class="muted">Hạn chung của lớp: ${old} (đã qua).</p>
      <p>Gia hạn riêng cho HS này — các HS khác không bị ảnh hưởng.</p>
      <label class="form-field"><span>Hạn nộp mới cho HS này</span><input class="input" type="datetime-local" name="ext-due" value="${toLocalField(proposed)}"></label>
      <p class="study-foot">Đề cần ${d} phút làm bài.</p>
      <label class="form-field"><span>Lý do (tuỳ chọn, HS sẽ thấy)</span><input class="input" type="text" name="ext-reason" maxlength="300"></label>
      <p class="form-error" data-ext="error" role="alert"></p>`;
    const overlay = modal('Gia hạn cá nhân', body, (el) => {
      const due = fromLocalField(el.querySelector('[name="ext-due"]').value);
      const error = el.querySelector('[data-ext="error"]');
      if (due === null) {
        error.textContent = 'Chọn hạn mới';
        return false;
      }
      if (due < Date.now() + d * 60_000) {
        error.textContent = `Hạn mới phải sau hiện tại ít nhất ${d} phút`;
        return false;
      }
      const reason = el.querySelector('[name="ext-reason"]').value;
      return Cloud.grantExtension({ assignmentId: assignment.id, studentId, dueAt: due, reason })
        .then(() => {
          toast(`✓ Đã gia hạn cho ${studentName || 'HS'} đến ${fmtDate(due)}`, 'success');
          if (typeof onSaved === 'function') onSaved();
        })
        .catch((err) => toast('Lỗi: ' + errorText(err), 'danger', 6000));
    });
    return overlay;
  },
};
