// The teacher's question bank and exams in the cloud (`questions`, `exams`), and the student's cache
// of an assigned exam. Reads overlay the cloud rows on the local records of the same id and store them;
// writes raise the server's message. Without a signed-in project every operation answers empty.
import { Cloud } from './cloud.js';
import { Session } from './session.js';
import { readByIds } from './by-ids.js';
import { DB } from '../foundation/db.js';
import { Log } from '../foundation/log.js';
import { isUUID, uid } from '../foundation/ui.js';
import { questionRow, questionFromRow, cachedQuestion, examRow, examFromRow, cachedExam } from './mappers.js';

const MAX_QUESTIONS = 2000;
const EXAM_IDS_MEMO = 'myExamIds:';
const UPSERT = { prefer: 'resolution=merge-duplicates,return=minimal' };
export const QUESTION_COLUMNS = 'id,stem,choices,correct,chapter,difficulty,source_quote,source_file';

/** The signed-in user's id, checked. */
export function me() {
  return Cloud.uuid(Session.user && Session.user.id);
}

/** An id that must be a UUID before a write; anything else is refused here. */
function writableId(id) {
  if (!isUUID(id)) throw new Error('Mã định danh không hợp lệ: ' + String(id ?? ''));
  return id;
}

/** The teacher's own questions (newest first, at most 2000), overlaid on and stored over the local records. */
export async function myQuestions() {
  if (!Cloud.enabled()) return [];
  const rows = await Cloud._rest(`/questions?owner_id=${Cloud.eq(me())}&select=*&order=created_at.desc&limit=${MAX_QUESTIONS}`);
  const out = [];
  for (const row of Array.isArray(rows) ? rows : []) {
    const local = await DB.get('questions', row.id).catch(() => undefined);
    const rec = questionFromRow(row, local);
    await DB.put('questions', rec);
    out.push(rec);
  }
  return out;
}

/** Upserts one question; answers the row sent. */
export async function upsertQuestion(q) {
  if (!Cloud.enabled()) return null;
  writableId(q && q.id);
  const row = questionRow(q, me());
  if (typeof q.createdAt === 'number' && Number.isFinite(q.createdAt)) row.created_at = new Date(q.createdAt).toISOString();
  await Cloud._rest('/questions?on_conflict=id', { method: 'POST', body: row, headers: UPSERT });
  return row;
}

export async function deleteQuestion(id) {
  if (!Cloud.enabled() || !isUUID(id)) return;
  await Cloud._rest('/questions?id=' + Cloud.eq(Cloud.uuid(id)), { method: 'DELETE' });
}

/** The teacher's own exams, newest first; subject and grade stay those of the local copy. */
export async function myExams() {
  if (!Cloud.enabled()) return [];
  const rows = await Cloud._rest(`/exams?owner_id=${Cloud.eq(me())}&select=*&order=created_at.desc`);
  const out = [];
  for (const row of Array.isArray(rows) ? rows : []) {
    const local = await DB.get('exams', row.id).catch(() => undefined);
    const rec = examFromRow(row, local);
    await DB.put('exams', rec);
    out.push(rec);
  }
  return out;
}

/** Upserts one exam; answers the row sent. */
export async function upsertExam(e) {
  if (!Cloud.enabled()) return null;
  writableId(e && e.id);
  const row = examRow(e, me());
  await Cloud._rest('/exams?on_conflict=id', { method: 'POST', body: [row], headers: UPSERT });
  Cloud.memoInvalidate(EXAM_IDS_MEMO);
  return row;
}

export async function deleteExam(id) {
  if (!Cloud.enabled() || !isUUID(id)) return;
  await Cloud._rest('/exams?id=' + Cloud.eq(Cloud.uuid(id)), { method: 'DELETE' });
  Cloud.memoInvalidate(EXAM_IDS_MEMO);
}

/** The ids of the teacher's own exams (memo 30 s); a failed read gives an empty list. */
export async function myExamIdsList() {
  if (!Cloud.enabled()) return [];
  const who = me();
  try {
    return await Cloud.memo(EXAM_IDS_MEMO + who, async () => {
      const rows = await Cloud._rest(`/exams?owner_id=${Cloud.eq(who)}&select=id`);
      return (Array.isArray(rows) ? rows : []).map((r) => r.id);
    });
  } catch (err) {
    Log.warn('cloud', 'myExamIdsList: ' + err.message);
    return [];
  }
}

/**
 * Makes sure an exam and its questions exist in the cloud (before it is assigned). Records made by
 * older versions with short ids get new UUIDs first, locally too; the exam keeps its question order.
 * Answers the exam as stored (its id may be new).
 */
export async function pushExam(exam, questions = []) {
  if (!Cloud.enabled()) return exam;
  const renamed = new Map();
  const qs = [];
  for (const q of questions) {
    if (isUUID(q.id)) {
      qs.push(q);
      continue;
    }
    const fresh = { ...q, id: uid() };
    renamed.set(q.id, fresh.id);
    Log.info('cloud', 'Migrate question id ' + q.id + ' → ' + fresh.id);
    await DB.del('questions', q.id);
    await DB.put('questions', fresh);
    qs.push(fresh);
  }
  let out = { ...exam, questionIds: (exam.questionIds || []).map((id) => renamed.get(id) || id) };
  if (!isUUID(out.id)) {
    const old = out.id;
    out = { ...out, id: uid() };
    Log.info('cloud', 'Migrate exam id ' + old + ' → ' + out.id);
    await DB.del('exams', old);
  }
  await DB.put('exams', out);
  const owner = me();
  if (qs.length) {
    const rows = qs.map((q) => questionRow(q, owner));
    await Cloud._rest('/questions?on_conflict=id', { method: 'POST', body: rows, headers: UPSERT });
  }
  await Cloud._rest('/exams?on_conflict=id', { method: 'POST', body: [examRow(out, owner)], headers: UPSERT });
  Cloud.memoInvalidate(EXAM_IDS_MEMO);
  Log.ok('cloud', 'Đã sync đề + ' + qs.length + ' câu lên Supabase');
  return out;
}

/**
 * An exam row and its question rows, or null when the exam is not readable (no enabled check: an
 * assigned exam is read with whatever session there is).
 */
export async function loadExam(examId) {
  if (!isUUID(examId)) return null;
  const rows = await Cloud._rest(`/exams?id=${Cloud.eq(Cloud.uuid(examId))}&select=*`);
  const exam = Array.isArray(rows) ? rows[0] : null;
  if (!exam) return null;
  const questions = await readQuestions(exam.question_ids || []);
  return { exam, questions };
}

/** Teacher question rows for these ids (chunked; ids that are not UUIDs are skipped). */
export function readQuestions(ids, columns = QUESTION_COLUMNS) {
  return readByIds('questions', ids, columns);
}

/** Stores an exam read with `loadExam` and its questions as this machine's cache; answers the exam record. */
export async function cacheLoadedExam({ exam: row, questions: rows }) {
  const exam = cachedExam(row);
  await DB.put('exams', exam);
  const now = Date.now();
  for (const q of rows || []) await DB.put('questions', cachedQuestion(q, now));
  return exam;
}

/** Reads the missing questions of these ids from the cloud into the local cache; answers how many came. */
export async function cacheQuestions(ids) {
  const now = Date.now();
  const rows = await readQuestions(ids);
  for (const row of rows) await DB.put('questions', cachedQuestion(row, now));
  return rows.length;
}
