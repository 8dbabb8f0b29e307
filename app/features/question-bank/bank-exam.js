// "Tạo đề từ các câu đã chọn": an exam made straight from the questions ticked in the bank, with a
// preview, the level and chapter counts, the time limit and who may use the exam code.
import { DB } from '../../foundation/db.js';
import { Bus } from '../../foundation/bus.js';
import { Log } from '../../foundation/log.js';
import { html, raw } from '../../foundation/html.js';
import { toast } from '../../foundation/ui.js';
import { makeExam, examTitles } from '../../foundation/records.js';
import { connectedCloud, syncExam, loadStudents, studentLabel, assignNewExam } from '../../cloud/bank-cloud.js';
import { openPanel } from './bank-dialog.js';
import { errorText } from '../../foundation/errors.js';
import { NARROW_SCREEN } from '../../foundation/breakpoints.js';
import { setHTML } from '../../foundation/markup-dom.js';

const TAG = 'qbank';
const DEFAULT_MINUTES = 45;

/** [label, count] pairs in order of first appearance; `missing` names questions without a value. */
export function countBy(questions, field, missing) {
  const counts = new Map();
  for (const q of questions) {
    const v = (q && q[field]) || missing;
    counts.set(v, (counts.get(v) || 0) + 1);
  }
  return [...counts];
}

/** The typed number of minutes as a whole number; 45 when it is not a number. */
export function minutesOf(text) {
  const n = parseInt(String(text ?? '').trim(), 10);
  return Number.isNaN(n) ? DEFAULT_MINUTES : n;
}

export const BankExamDialog = {
  _panel: null,

  /**
   * Opens the dialog for the ticked ids (table order); `byId` maps ids to the loaded records. Ids
   * missing from it stay in the exam but are not previewed or counted.
   */
  open(ids, byId) {
    const found = ids.map((id) => byId.get(id)).filter(Boolean);
    if (!found.length) {
      toast('Không tìm thấy data câu hỏi', 'danger');
      return null;
    }
    this._panel?.close();
    const n = found.length;
    const wide = typeof matchMedia === 'function' ? !matchMedia(NARROW_SCREEN).matches : true;
    const levels = countBy(found, 'difficulty', 'Khác');
    const chapters = countBy(found, 'chapter', 'Ch.?');
    const body = html`<div class="bx">
      <aside class="bx-side">
        <label class="qb-field"><span class="bx-cap">TÊN ĐỀ</span><input class="input" id="bx-title" value="${examTitles.bankSelection(n)}" autocomplete="off"></label>
        <label class="qb-field"><span class="bx-cap">THỜI GIAN (phút)</span><input class="input" id="bx-minutes" type="number" min="5" max="180" step="1" value="${DEFAULT_MINUTES}"></label>
        <div class="bx-block"><span class="bx-cap">PHÂN BỐ BLOOM</span>
          <ul class="bx-counts">${levels.map(([k, c]) => html`<li><span>${k}</span><b>${c}</b></li>`)}</ul></div>
        <div class="bx-block"><span class="bx-cap">CHƯƠNG</span>
          <ul class="bx-counts">${chapters.map(([k, c]) => html`<li><span>${k}</span><b>${c} câu</b></li>`)}</ul></div>
        <label class="bx-toggle"><input type="checkbox" id="bx-show-key" checked> Hiện đáp án đúng (xanh)</label>
        <fieldset class="bx-block bx-target"><legend class="bx-cap">MÃ ĐỀ DÙNG CHO AI?</legend>
          <label><input type="radio" name="bx-target" value="all" checked> Tất cả lớp tôi dạy</label>
          <label><input type="radio" name="bx-target" value="one"> Một HS cụ thể</label>
          <select class="input hidden" id="bx-student" aria-label="Học sinh"></select>
          <label><input type="radio" name="bx-target" value="none"> Tắt</label>
        </fieldset>
      </aside>
      <div class="bx-preview show-key" id="bx-preview">
        ${found.map((q, i) => html`<details class="bx-q"${raw(wide ? ' open' : '')}>
          <summary><b>Câu ${i + 1}</b> <span class="bx-q-stem">${q.stem}</span>
            <span class="badge">${q.difficulty || 'Khác'}</span><span class="bx-q-ch">${q.chapter || 'Ch.?'}</span></summary>
          <ul class="bx-choices">${(q.choices || []).map((c) => html`<li class="${c.key === q.correct ? 'is-right' : ''}"><b>${c.key}.</b> ${c.text}</li>`)}</ul>
        </details>`)}
      </div>
    </div>`;
    const foot = html`<button type="button" class="btn btn-ghost" data-panel="close">Huỷ</button>
      <button type="button" class="btn btn-primary" data-bx="save">Lưu đề</button>`;
    const panel = openPanel({ title: 'Tạo đề từ ' + n + ' câu đã chọn', body, foot, className: 'bx-panel', onClose: () => { if (this._panel === panel) this._panel = null; } });
    this._panel = panel;
    const el = panel.el;
    let students = null; // loaded once, the first time "Một HS cụ thể" is chosen
    el.addEventListener('change', async (e) => {
      const t = e.target;
      if (t.id === 'bx-show-key') el.querySelector('#bx-preview').classList.toggle('show-key', t.checked);
      if (t.name === 'bx-target') {
        const select = el.querySelector('#bx-student');
        select.classList.toggle('hidden', t.value !== 'one');
        if (t.value === 'one' && students === null) {
          students = [];
          setHTML(select, html`<option value="">Đang tải...</option>`);
          try {
            students = await loadStudents();
            setHTML(select, students.length
              ? html`<option value="">— Chọn học sinh —</option>${students.map((s, i) => html`<option value="${i}">${studentLabel(s)}</option>`)}`
              : html`<option value="">(chưa có HS approved)</option>`);
          } catch (err) {
            Log.warn(TAG, 'Tải danh sách HS lỗi: ' + errorText(err));
            setHTML(select, html`<option value="">(lỗi)</option>`);
          }
        }
      }
    });
    el.addEventListener('click', async (e) => {
      const btn = e.target.closest('[data-bx="save"]');
      if (!btn) return;
      const title = el.querySelector('#bx-title').value.trim();
      if (!title) {
        toast('Phải nhập tên đề', 'warn');
        return;
      }
      const target = el.querySelector('input[name="bx-target"]:checked')?.value || 'all';
      const pickedIndex = el.querySelector('#bx-student').value;
      const student = target === 'one' && pickedIndex !== '' && students ? students[Number(pickedIndex)] : null;
      if (connectedCloud() && target === 'one' && !student) {
        toast('⚠ Chọn HS trước khi lưu đề', 'warn');
        return;
      }
      btn.disabled = true;
      try {
        const exam = await this._save(title, minutesOf(el.querySelector('#bx-minutes').value), ids, target, student);
        toast(`✓ Đã tạo đề "${exam.title}" với ${n} câu`, 'success');
        Bus.emit('exams:added', { id: exam.id, title: exam.title });
        panel.close();
      } catch (err) {
        btn.disabled = false;
        Log.error(TAG, 'Tạo đề thất bại: ' + errorText(err));
        toast('Lỗi: ' + errorText(err), 'danger');
      }
    });
    return panel;
  },

  async _save(title, minutes, ids, target, student) {
    const exam = makeExam({ title, duration: minutes, questionIds: ids });
    await DB.put('exams', exam);
    await syncExam(exam, TAG);
    await assignNewExam(exam, target, student, TAG);
    return exam;
  },
};
