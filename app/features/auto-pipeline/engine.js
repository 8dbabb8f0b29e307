// The automation engine, running in the teacher's open client: every minute it fires the pipelines
// whose slot has come (phase A: the next document of the rotation handed out as a reading to each
// class) and then the exam phase of runs whose reading deadline has passed (phase B: the model writes
// new questions from the same document, avoiding earlier ones; the exam goes to the same classes).
// Several clients of one teacher may run it at once: the slot index lets one run exist per slot, and
// phase B first claims its run with a conditional update. A tick never throws and never overlaps.
import { Log } from '../../foundation/log.js';
import { DB } from '../../foundation/db.js';
import { toast } from '../../foundation/ui.js';
import { mod } from '../../foundation/modules.js';
import { errorText } from '../../foundation/errors.js';
import { keepValidQuestions, stampBatch, makeExam, examTitles, OWNER } from '../../foundation/records.js';
import { documentText } from '../materials/rules.js';
import { nextRunISO, examPrompt } from './schedule.js';

export const POLL_MS = 60_000;
export const MAX_FAILURES = 3;
export const CLAIM_MS = 30 * 60_000;
const ERROR_CHARS = 500;
const TAG = 'autopipe';
const HOUR = 3_600_000;

const cloud = () => mod('Cloud');
const stripExt = (name) => String(name || '').replace(/\.[^./\\]+$/, '');
const cut = (err) => errorText(err).slice(0, ERROR_CHARS);

/** An error that keeps what the exam phase already made, so the failed run still records it. */
class PhaseError extends Error {
  constructor(message, patch) {
    super(message);
    this.patch = patch;
  }
}

export const AutoPipeline = {
  _timer: null,
  _busy: false,

  /** Starts polling for a signed-in teacher; one tick at once, then one every minute. */
  start() {
    const c = cloud();
    if (this._timer || !c || !c.enabled() || mod('Auth')?.role !== 'teacher') return;
    this._timer = setInterval(() => this._tick(), POLL_MS);
    this._tick();
  },

  stop() {
    if (this._timer) clearInterval(this._timer);
    this._timer = null;
  },

  async _tick() {
    if (this._busy) return;
    this._busy = true;
    try {
      await this.fireDue();
      await this.fireExamPhase();
    } catch (err) {
      Log.warn(TAG, 'tick: ' + errorText(err));
    } finally {
      this._busy = false;
    }
  },

  _nextRunISO(pipeline, now = Date.now()) {
    return nextRunISO(pipeline, now);
  },

  /** The text of a document record by its extension (PDF refused). */
  extractText(file) {
    return documentText(file);
  },

  /** The document's text: the teacher's local record when linked and readable, else the stored text, else ''. */
  async _resolveContent(fileRow) {
    if (fileRow && fileRow.file_local_id) {
      const local = await DB.get('files', fileRow.file_local_id).catch(() => undefined);
      if (local) {
        try {
          const text = await this.extractText(local);
          if (String(text || '').trim()) return text;
        } catch (err) {
          Log.warn(TAG, `live extract fail "${local.name}": ${errorText(err)}`);
        }
      }
    }
    const stored = fileRow && fileRow.content;
    return typeof stored === 'string' && stored.trim() ? stored : '';
  },

  // ---- phase A: readings ----

  async fireDue(now = Date.now()) {
    const c = cloud();
    const pipelines = await c.ap_listPipelines();
    for (const p of pipelines) {
      if (!p.enabled) continue;
      try {
        if (!p.next_run_at) {
          await c.ap_updatePipeline(p.id, { next_run_at: this._nextRunISO(p, now) });
          continue;
        }
        if (new Date(p.next_run_at).getTime() > now) continue;
        await this._fireReading(p, now);
      } catch (err) {
        Log.warn(TAG, `pipeline ${p.id} phaseA fail: ${errorText(err)}`);
        await this._countFailure(p, err);
      }
    }
  },

  async _fireReading(p, now) {
    const c = cloud();
    const files = await c.ap_listFiles(p.id);
    if (!files.length) throw new Error('Pipeline không có tệp nào');
    const cursor = Math.max(0, Number(p.cursor_idx) || 0);
    const file = files[cursor % files.length];
    const nextCursor = (cursor + 1) % files.length;
    const readDue = new Date(now + Number(p.read_deadline_hours) * HOUR).toISOString();
    let run;
    try {
      run = await c.ap_createRun({
        pipeline_id: p.id, scheduled_at: p.next_run_at, file_id: file.id, source_filename: file.source_filename,
        status: 'pending_exam', exam_scheduled_at: readDue,
      });
    } catch (err) {
      if (!/duplicate|unique/i.test(errorText(err))) throw err;
      // another client of this teacher fired the slot: only the schedule moves on
      await c.ap_updatePipeline(p.id, { next_run_at: this._nextRunISO(p, now), cursor_idx: nextCursor });
      return;
    }
    try {
      const content = await this._resolveContent(file);
      if (!content.trim()) throw new Error(`Tệp "${file.source_filename}" đã bị xoá khỏi kho Upload — pipeline tạm dừng`);
      const ids = [];
      for (const classId of p.class_ids || []) {
        try {
          const [row] = await c.assignMaterial({
            classIds: [classId], title: '[Auto] ' + file.source_filename, content, sourceFilename: file.source_filename,
            note: `Tự động giao bởi pipeline "${p.name}"`, dueAt: readDue, readDurationSec: p.read_duration_sec,
          });
          if (row && row.id) ids.push(row.id);
        } catch (err) {
          Log.warn(TAG, `pipeline ${p.id} class ${classId}: ${errorText(err)}`);
        }
      }
      if (!ids.length) throw new Error('Không giao được cho bất kỳ lớp nào');
      await c.ap_updateRun(run.id, { material_ids: ids });
      await c.ap_updatePipeline(p.id, {
        last_run_at: new Date(now).toISOString(), next_run_at: this._nextRunISO(p, now), cursor_idx: nextCursor, consecutive_failures: 0,
      });
      Log.info(TAG, `pipeline "${p.name}" giao bài đọc ${ids.length} lớp`);
    } catch (err) {
      // the run of this slot exists: it is marked failed, so no exam is made for it
      await c.ap_updateRun(run.id, { status: 'failed', error_log: cut(err) }).catch(() => {});
      throw err;
    }
  },

  async _countFailure(p, err) {
    const n = (Number(p.consecutive_failures) || 0) + 1;
    const patch = { consecutive_failures: n };
    if (n >= MAX_FAILURES) patch.enabled = false;
    try {
      await cloud().ap_updatePipeline(p.id, patch);
    } catch {
      return;
    }
    if (n >= MAX_FAILURES) toast(`⚠ Pipeline "${p.name}" đã tự tắt sau ${n} lần lỗi: ${errorText(err)}`, 'danger', 8000);
  },

  // ---- phase B: exams ----

  async fireExamPhase(now = Date.now()) {
    const c = cloud();
    const runs = await c.ap_pendingExamRuns(now);
    for (const run of runs) {
      let claimed;
      try {
        claimed = await c.ap_claimRun(run, now + CLAIM_MS);
      } catch (err) {
        Log.warn(TAG, `run ${run.id} claim fail: ${errorText(err)}`);
        continue;
      }
      if (!claimed) continue;
      try {
        await this._makeExam(claimed, now);
      } catch (err) {
        Log.warn(TAG, `run ${run.id} phaseB fail: ${errorText(err)}`);
        await c.ap_updateRun(run.id, { ...(err.patch || {}), status: 'failed', error_log: cut(err) }).catch((e) => Log.warn(TAG, 'run update: ' + errorText(e)));
      }
    }
  },

  async _makeExam(run, now) {
    const c = cloud();
    const p = (await c.ap_listPipelines()).find((x) => x.id === run.pipeline_id);
    if (!p) throw new Error('Pipeline đã bị xoá');
    const file = (await c.ap_listFiles(p.id)).find((f) => f.id === run.file_id);
    if (!file) throw new Error('Tệp nguồn đã bị xoá');
    const content = await this._resolveContent(file);
    if (!content.trim()) throw new Error(`Tệp "${file.source_filename}" đã bị xoá khỏi kho Upload`);
    const stems = await c.ap_previousStems(p.id);
    const gemini = mod('Gemini');
    if (!gemini || !gemini.getKey()) throw new Error('Chưa cấu hình Gemini API key');
    const answer = await gemini._call([{ text: examPrompt({ fileName: file.source_filename, count: p.question_count, stems, text: content }) }]);
    const items = (Array.isArray(answer && answer.questions) ? answer.questions : []).map((q) => {
      const { id: _drop, ...rest } = q || {};
      return rest;
    });
    const questions = keepValidQuestions(items, {
      defaultChapter: stripExt(file.source_filename), source: '[Auto] ' + file.source_filename,
      aiGenerated: true, aiMode: 'auto-pipeline', autoPipelineId: p.id, owner: OWNER.TEACHER,
    });
    if (!questions.length) throw new Error('AI không sinh được câu hợp lệ');
    stampBatch(questions, Date.now());
    const saved = [];
    for (const q of questions) {
      try {
        await DB.put('questions', q);
        await c.upsertQuestion(q);
        saved.push(q.id);
      } catch (err) {
        Log.warn(TAG, 'save q fail: ' + errorText(err));
      }
    }
    if (!saved.length) throw new Error('Không lưu được câu hỏi');
    const exam = makeExam({ title: examTitles.automation(file.source_filename, now), duration: p.exam_duration_min, questionIds: saved, createdAt: now });
    await DB.put('exams', exam);
    try {
      await c.upsertExam(exam);
    } catch (err) {
      throw new PhaseError(errorText(err), { question_ids: saved });
    }
    const due = now + Number(p.exam_deadline_hours) * HOUR;
    let assigned = 0;
    for (const classId of p.class_ids || []) {
      try {
        await c.ap_assignExam(exam.id, classId, due);
        assigned++;
      } catch (err) {
        Log.warn(TAG, `run ${run.id} class ${classId}: ${errorText(err)}`);
      }
    }
    if (!assigned) throw new PhaseError('Không giao được đề cho lớp nào', { exam_id: exam.id, question_ids: saved });
    await c.ap_updateRun(run.id, { status: 'completed', exam_id: exam.id, question_ids: saved });
    Log.info(TAG, `pipeline "${p.name}" đã giao đề ${exam.id.slice(0, 8)} (${saved.length} câu)`);
  },
};
