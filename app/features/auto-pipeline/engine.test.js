// The engine against a stand-in cloud that keeps rows and refuses like the server (one run per slot,
// a claim only while the run is still pending with the deadline just read).
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { AutoPipeline } from './engine.js';

const NOW = Date.parse('2026-03-02T08:00:30+07:00');
const P = '90000000-0000-4000-8000-000000000001';
const K1 = '10000000-0000-4000-8000-000000000001';
const K2 = '10000000-0000-4000-8000-000000000002';
let seq = 0;
const newId = () => `a0000000-0000-4000-8000-${String(++seq).padStart(12, '0')}`;

function fakeCloud({ pipelines, files, failClass = () => false }) {
  const db = { pipelines, files, runs: [], materials: [], assigned: [], questions: [], exams: [] };
  const c = {
    db,
    enabled: () => true,
    async ap_listPipelines() { return db.pipelines.map((p) => ({ ...p })); },
    async ap_updatePipeline(id, patch) { Object.assign(db.pipelines.find((p) => p.id === id), patch); },
    async ap_listFiles(id) { return db.files.filter((f) => f.pipeline_id === id).sort((a, b) => a.order_idx - b.order_idx); },
    async ap_createRun(row) {
      if (db.runs.some((r) => r.pipeline_id === row.pipeline_id && r.scheduled_at === row.scheduled_at)) {
        throw new Error('duplicate key value violates unique constraint "ux_auto_pipeline_runs_slot"');
      }
      const run = { id: newId(), material_ids: [], question_ids: [], exam_id: null, error_log: null, ...row };
      db.runs.push(run);
      return { ...run };
    },
    async ap_updateRun(id, patch) { Object.assign(db.runs.find((r) => r.id === id), patch); },
    async ap_pendingExamRuns(now) {
      return db.runs.filter((r) => r.status === 'pending_exam' && Date.parse(r.exam_scheduled_at) <= now).map((r) => ({ ...r }));
    },
    async ap_claimRun(run, until) {
      const row = db.runs.find((r) => r.id === run.id && r.status === 'pending_exam' && r.exam_scheduled_at === run.exam_scheduled_at);
      if (!row) return null;
      row.exam_scheduled_at = new Date(until).toISOString();
      return { ...row };
    },
    async ap_previousStems() { return db.questions.map((q) => q.stem); },
    async assignMaterial({ classIds, title }) {
      if (failClass(classIds[0])) throw new Error('new row violates row-level security policy');
      const row = { id: newId(), class_id: classIds[0], title };
      db.materials.push(row);
      return [row];
    },
    async upsertQuestion(q) { db.questions.push(q); },
    async upsertExam(e) { db.exams.push(e); },
    async ap_assignExam(examId, classId) {
      if (failClass(classId)) throw new Error('refused');
      db.assigned.push([examId, classId]);
    },
  };
  return c;
}

const pipeline = (over = {}) => ({
  id: P, name: 'Sinh 12', enabled: true, class_ids: [K1, K2], schedule_times: ['08:00', '20:00'], schedule_timezone: 'Asia/Ho_Chi_Minh',
  question_count: 2, read_duration_sec: 1800, read_deadline_hours: 3, exam_duration_min: 30, exam_deadline_hours: 8,
  cursor_idx: 0, consecutive_failures: 0, next_run_at: '2026-03-02T01:00:00.000Z', ...over,
});
const fileRow = (i, over = {}) => ({ id: `91000000-0000-4000-8000-00000000000${i}`, pipeline_id: P, source_filename: `bai${i}.md`, content: `Nội dung ${i}`, file_local_id: null, order_idx: i, ...over });
const q = (stem) => ({ stem, choices: ['A', 'B', 'C', 'D'].map((key) => ({ key, text: key + stem })), correct: 'B' });

let gemini;
beforeEach(() => {
  seq = 0;
  gemini = { calls: [], getKey: () => 'AIza-test', async _call(parts) { gemini.calls.push(parts[0].text); return { questions: [q('Một?'), q('Hai?'), { stem: 'hỏng' }] }; } };
  globalThis.Gemini = gemini;
});

test('phase A: one run per slot across two clients; the rotation moves on; a failure after the run exists marks it failed', async () => {
  const c = fakeCloud({ pipelines: [pipeline()], files: [fileRow(0), fileRow(1), fileRow(2)] });
  globalThis.Cloud = c;
  await AutoPipeline.fireDue(NOW);
  // a second client that read the pipeline before the first one moved it
  c.db.pipelines[0].next_run_at = '2026-03-02T01:00:00.000Z';
  c.db.pipelines[0].cursor_idx = 0;
  await AutoPipeline.fireDue(NOW);
  assert.equal(c.db.runs.length, 1);
  assert.deepEqual(c.db.materials.map((m) => [m.class_id, m.title]), [[K1, '[Auto] bai0.md'], [K2, '[Auto] bai0.md']]);
  assert.deepEqual([c.db.pipelines[0].next_run_at, c.db.pipelines[0].cursor_idx], ['2026-03-02T13:00:00.000Z', 1]);
  // two more slots take files 2 and 3, then file 1 again
  for (const slot of ['2026-03-02T13:00:00.000Z', '2026-03-03T01:00:00.000Z', '2026-03-03T13:00:00.000Z']) {
    c.db.pipelines[0].next_run_at = slot;
    await AutoPipeline.fireDue(Date.parse(slot) + 1000);
  }
  assert.deepEqual(c.db.runs.map((r) => r.source_filename), ['bai0.md', 'bai1.md', 'bai2.md', 'bai0.md']);
  // no class takes the reading: the slot's run is failed, so no exam will be made for it
  const lost = fakeCloud({ pipelines: [pipeline()], files: [fileRow(0)], failClass: () => true });
  globalThis.Cloud = lost;
  await AutoPipeline.fireDue(NOW);
  assert.deepEqual(lost.db.runs.map((r) => [r.status, r.error_log]), [['failed', 'Không giao được cho bất kỳ lớp nào']]);
  assert.equal(lost.db.pipelines[0].consecutive_failures, 1);
});

test('phase A: three failures in a row switch the pipeline off with a toast', async () => {
  const c = fakeCloud({ pipelines: [pipeline()], files: [] });
  globalThis.Cloud = c;
  for (let i = 0; i < 3; i++) await AutoPipeline.fireDue(NOW);
  const toasts = [...document.querySelectorAll('.toast-msg')].map((e) => e.textContent);
  assert.equal(c.db.pipelines[0].enabled, false);
  assert.equal(c.db.pipelines[0].consecutive_failures, 3);
  assert.ok(toasts.some((t) => t === '⚠ Pipeline "Sinh 12" đã tự tắt sau 3 lần lỗi: Pipeline không có tệp nào'), toasts.join(' | '));
});

test('phase B: claimed once by two clients; questions, exam and assignments; no class → failed, keeping what was made', async () => {
  const c = fakeCloud({ pipelines: [pipeline()], files: [fileRow(0)] });
  globalThis.Cloud = c;
  await AutoPipeline.fireDue(NOW);
  const later = NOW + 3 * 3_600_000 + 1000;
  const [runA, runB] = [await c.ap_pendingExamRuns(later), await c.ap_pendingExamRuns(later)];
  assert.equal(runA.length, 1);
  // both clients read the pending run; only the first claim goes on
  const pending = c.ap_pendingExamRuns;
  let reads = [runA, runB];
  c.ap_pendingExamRuns = async () => reads.shift();
  await Promise.all([AutoPipeline.fireExamPhase(later), AutoPipeline.fireExamPhase(later)]);
  c.ap_pendingExamRuns = pending;
  assert.equal(gemini.calls.length, 1);
  assert.ok(!gemini.calls[0].includes('PHẢI TRÁNH'), 'no earlier stems yet');
  const [run] = c.db.runs;
  assert.equal(run.status, 'completed');
  assert.equal(run.question_ids.length, 2);
  assert.equal(c.db.exams.length, 1);
  assert.match(c.db.exams[0].title, /^\[Auto\] Đề kiểm tra — bai0 — /);
  assert.deepEqual(c.db.assigned.map(([, k]) => k), [K1, K2]);
  assert.deepEqual(c.db.questions.map((x) => [x.stem, x.source, x.aiMode, x.chapter, x.sortIdx]), [['Một?', '[Auto] bai0.md', 'auto-pipeline', 'bai0', 0], ['Hai?', '[Auto] bai0.md', 'auto-pipeline', 'bai0', 1]]);

  // the next slot avoids the earlier stems; no class takes the exam
  const c2 = fakeCloud({ pipelines: [pipeline()], files: [fileRow(0)] });
  c2.db.questions.push(...c.db.questions);
  globalThis.Cloud = c2;
  await AutoPipeline.fireDue(NOW);
  c2.ap_assignExam = async () => { throw new Error('refused'); };
  await AutoPipeline.fireExamPhase(later);
  assert.ok(gemini.calls[1].includes('PHẢI TRÁNH LẶP LẠI Ý:\n1. Một?\n2. Hai?'));
  const [r2] = c2.db.runs;
  assert.deepEqual([r2.status, r2.error_log, r2.question_ids.length, !!r2.exam_id], ['failed', 'Không giao được đề cho lớp nào', 2, true]);
});

test('a tick never throws and never overlaps', async () => {
  let lists = 0;
  globalThis.Cloud = { enabled: () => true, ap_listPipelines: async () => { lists++; throw new Error('mất mạng'); }, ap_pendingExamRuns: async () => [] };
  await Promise.all([AutoPipeline._tick(), AutoPipeline._tick()]);
  assert.equal(lists, 1);
});
