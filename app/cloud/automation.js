// The automation pipelines in the cloud: pipelines, their documents in rotation order and their runs
// (one per pipeline and schedule slot). Ids are checked and every value is encoded before it reaches
// a query; the claim of a run is a conditional update, so one client only takes it.
import { Cloud } from './cloud.js';
import { me } from './bank.js';
import { readByIds } from './by-ids.js';

const RETURN_ROW = { prefer: 'return=representation' };
const MINIMAL = { prefer: 'return=minimal' };
const list = (rows) => (Array.isArray(rows) ? rows : []);
const first = (rows) => (Array.isArray(rows) ? rows[0] ?? null : rows ?? null);
const eqId = (id) => Cloud.eq(Cloud.uuid(id));

export async function ap_listPipelines() {
  if (!Cloud.enabled()) return [];
  return list(await Cloud._rest(`/auto_pipelines?teacher_id=${Cloud.eq(me())}&select=*&order=created_at.desc`));
}

export async function ap_createPipeline(row) {
  return first(await Cloud._rest('/auto_pipelines', { method: 'POST', body: { ...row, teacher_id: me() }, headers: RETURN_ROW }));
}

export async function ap_updatePipeline(id, patch) {
  await Cloud._rest(`/auto_pipelines?id=${eqId(id)}`, { method: 'PATCH', body: patch, headers: MINIMAL });
}

export async function ap_deletePipeline(id) {
  await Cloud._rest(`/auto_pipelines?id=${eqId(id)}`, { method: 'DELETE' });
}

export async function ap_listFiles(pipelineId) {
  return list(await Cloud._rest(`/auto_pipeline_files?pipeline_id=${eqId(pipelineId)}&select=*&order=order_idx.asc`));
}

/** One row per document: its local record id, its name and its place; the text stays on the machine. */
export async function ap_addFiles(pipelineId, files) {
  const body = (files || []).map((f) => ({
    pipeline_id: Cloud.uuid(pipelineId),
    file_local_id: f.file_local_id ?? f.fileLocalId ?? null,
    source_filename: f.source_filename ?? f.sourceFilename,
    order_idx: Number.isFinite(Number(f.order_idx)) ? Number(f.order_idx) : 0,
    content: '',
  }));
  if (!body.length) return [];
  return list(await Cloud._rest('/auto_pipeline_files', { method: 'POST', body, headers: RETURN_ROW }));
}

export async function ap_deleteFile(id) {
  await Cloud._rest(`/auto_pipeline_files?id=${eqId(id)}`, { method: 'DELETE' });
}

export async function ap_listRuns(pipelineId, limit = 30) {
  const n = Math.max(1, Math.min(1000, Math.floor(Number(limit) || 30)));
  return list(await Cloud._rest(`/auto_pipeline_runs?pipeline_id=${eqId(pipelineId)}&select=*&order=scheduled_at.desc&limit=${n}`));
}

export async function ap_createRun(row) {
  return first(await Cloud._rest('/auto_pipeline_runs', { method: 'POST', body: row, headers: RETURN_ROW }));
}

export async function ap_updateRun(id, patch) {
  await Cloud._rest(`/auto_pipeline_runs?id=${eqId(id)}`, { method: 'PATCH', body: patch, headers: MINIMAL });
}

/** The teacher's runs waiting for their exam whose reading deadline has passed. */
export async function ap_pendingExamRuns(now = Date.now()) {
  if (!Cloud.enabled()) return [];
  return list(await Cloud._rest('/auto_pipeline_runs?status=eq.pending_exam'
    + `&exam_scheduled_at=lte.${Cloud.enc(new Date(now).toISOString())}`
    + `&select=*,auto_pipelines!inner(teacher_id)&auto_pipelines.teacher_id=${Cloud.eq(me())}`));
}

/**
 * Claims a pending run for its exam phase: only while it is still pending with the deadline just
 * read, it moves that deadline to `until`. Answers the claimed row, or null when another client
 * took it first.
 */
export async function ap_claimRun(run, until) {
  const seen = run.exam_scheduled_at === null || run.exam_scheduled_at === undefined
    ? 'is.null' : Cloud.eq(run.exam_scheduled_at);
  const rows = await Cloud._rest(`/auto_pipeline_runs?id=${eqId(run.id)}&status=eq.pending_exam&exam_scheduled_at=${seen}`, {
    method: 'PATCH', body: { exam_scheduled_at: new Date(until).toISOString() }, headers: RETURN_ROW,
  });
  return first(rows);
}

/** One whole-class assignment of an automation exam: one attempt, no retakes. */
export async function ap_assignExam(examId, classId, dueAt) {
  await Cloud._rest('/exam_assignments', {
    method: 'POST',
    body: { exam_id: Cloud.uuid(examId), class_id: Cloud.uuid(classId), due_at: new Date(dueAt).toISOString(), max_attempts: 1, allow_retake: false },
    headers: MINIMAL,
  });
}

/**
 * The stems of every question the pipeline's runs created, newest run first (so the first stems of
 * the answer are the newest); any failure answers an empty list.
 */
export async function ap_previousStems(pipelineId) {
  try {
    const runs = list(await Cloud._rest(`/auto_pipeline_runs?pipeline_id=${eqId(pipelineId)}`
      + `&select=question_ids,scheduled_at&question_ids=not.eq.${Cloud.enc('{}')}&order=scheduled_at.desc`));
    const ids = [...new Set(runs.flatMap((r) => list(r.question_ids)).map((id) => String(id).toLowerCase()))];
    if (!ids.length) return [];
    const rows = await readByIds('questions', ids, 'id,stem');
    const stemOf = new Map(rows.map((r) => [String(r.id).toLowerCase(), r.stem]));
    return ids.map((id) => stemOf.get(id)).filter((s) => typeof s === 'string' && s.trim());
  } catch {
    return [];
  }
}
