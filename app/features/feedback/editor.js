// The feedback editor: the student's analysis in a data panel, an AI suggestion from it (with a short
// progress log), the teacher's earlier notes with deletion, and saving a new note. The student hears
// of a saved note through their realtime channel.
import { Log } from '../../foundation/log.js';
import { errorText } from '../../foundation/errors.js';
import { toast, confirmAsync } from '../../foundation/ui.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { mod } from '../../foundation/modules.js';
import { openPanel } from '../../foundation/panel.js';
import { editorView, notesView } from './feedback-view.js';

export const STEP_MS = 200;
const NO_KEY_TEXT = 'Chưa có Gemini API key. Vào Giáo viên → API Keys.';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * Opens the editor for a student; `mgr` is FeedbackMgr (analysis, prompt). Answers { el, close, ready }
 * where `ready` settles when the analysis has been drawn.
 */
export function openFeedbackEditor(mgr, { studentId, studentName, classId }) {
  const name = String(studentName ?? '');
  const state = { analysis: null, failed: false, busy: false };
  const panel = openPanel(editorView(name), { className: 'fb-dialog', onAction: (action, el) => act(action, el) });
  const part = (k) => panel.el.querySelector(`[data-fb="${k}"]`);
  const cloud = () => mod('Cloud');

  const ready = (async () => {
    try {
      state.analysis = await mgr._analyzeStudent(studentId, classId);
      setHTML(part('data'), mgr._renderAnalysisCard(state.analysis));
    } catch (err) {
      state.failed = true;
      setHTML(part('data'), 'Lỗi phân tích: ' + errorText(err));
    }
  })();

  const showNotes = async () => {
    const box = part('notes');
    box.classList.remove('hidden');
    try {
      setHTML(box, notesView(await cloud().listFeedbacks(studentId)));
    } catch (err) {
      setHTML(box, 'Lỗi: ' + errorText(err));
    }
  };

  const logLine = (text) => {
    const box = part('log');
    box.classList.remove('hidden');
    box.textContent += (box.textContent ? '\n' : '') + text;
  };

  async function suggest() {
    const ai = mod('AI');
    if (!ai || !ai.hasKey()) return toast(NO_KEY_TEXT, 'warn');
    if (!state.analysis) return toast(state.failed ? 'Lỗi phân tích: không có dữ liệu' : 'Đang chờ phân tích dữ liệu...', 'info');
    const a = state.analysis;
    if (!a.totalResults) return toast('HS chưa làm bài nào → không có data để AI dựa vào', 'warn');
    if (state.busy) return undefined;
    state.busy = true;
    part('log').textContent = '';
    try {
      const weak = (a.weakChapters || []).map((c) => c.chapter).join(', ');
      const steps = [
        `✓ Đọc ${a.totalResults} bài làm của HS`,
        `✓ Điểm TB ${a.avg} · cao nhất ${a.max} · thấp nhất ${a.min}`,
        `✓ Xu hướng: ${a.trend}`,
        weak ? `✓ Chương yếu: ${weak}` : '✓ Chưa có chương nào nổi bật yếu',
        `✓ So với lớp: ${a.classAvg}${a.compareToClass ? ' → ' + a.compareToClass : ''}`,
        '→ Đang gửi dữ liệu cho Gemini...',
      ];
      for (const s of steps) {
        logLine(s);
        await sleep(STEP_MS);
      }
      const started = Date.now();
      const answer = await ai.callText(mgr._buildPrompt(name, a), true);
      const text = String((answer && typeof answer === 'object' ? answer.feedback : answer) ?? '').trim();
      logLine(`✓ Gemini trả lời sau ${Date.now() - started} ms · ${text.length} ký tự`);
      part('content').value = text || '(AI không trả về nội dung)';
      toast('✓ Đã có gợi ý từ AI', 'success');
    } catch (err) {
      logLine('✗ ' + errorText(err));
      Log.warn('feedback', 'AI suggest: ' + errorText(err));
      toast('Lỗi: ' + errorText(err), 'danger');
    } finally {
      state.busy = false;
    }
    return undefined;
  }

  async function save(btn) {
    const content = part('content').value.trim();
    if (!content) return toast('Phải nhập nội dung', 'warn');
    btn.disabled = true;
    try {
      await cloud().createFeedback({ studentId, classId, content });
      toast('✓ Đã lưu nhận xét', 'success');
      part('content').value = '';
      await showNotes();
    } catch (err) {
      Log.warn('feedback', 'save: ' + errorText(err));
      toast('Lỗi: ' + errorText(err), 'danger');
    } finally {
      btn.disabled = false;
    }
    return undefined;
  }

  async function removeNote(id) {
    if (!(await confirmAsync('Xác nhận', 'Xoá nhận xét này?', { okText: 'Xoá', danger: true }))) return;
    try {
      await cloud().deleteFeedback(id);
      toast('Đã xoá', 'success');
      await showNotes();
    } catch (err) {
      toast('Lỗi: ' + errorText(err), 'danger');
    }
  }

  function act(action, el) {
    if (action === 'suggest') suggest();
    else if (action === 'notes') showNotes();
    else if (action === 'save') save(el);
    else if (action === 'delete-note') removeNote(el.dataset.id);
  }

  return { el: panel.el, close: panel.close, ready };
}
