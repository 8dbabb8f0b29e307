// The one translation between a local study record and its table row, both ways. Pure functions:
// no request, no store. A pull overlays the cloud row on the local record of the same id, so fields
// the cloud does not keep (AI provenance, sort index, a document's content) survive.
import { normalizeChoices, OWNER, KIND } from '../foundation/records.js';

export const DEFAULT_CHAPTER = 'Ch.1';
export const DEFAULT_DIFFICULTY = 'Nhận biết';

/** Milliseconds of an ISO time (or of a number); `fallback` when it is neither. */
export function toMs(value, fallback = null) {
  if (typeof value === 'number' && Number.isFinite(value)) return value;
  const t = Date.parse(value);
  return Number.isFinite(t) ? t : fallback;
}

const orNull = (v) => (v === undefined || v === null || v === '' ? null : v);
const text = (v) => String(v ?? '');
const minutes = (v) => Math.max(0, Math.round(Number(v) || 0));
const idList = (v) => (Array.isArray(v) ? v.filter(Boolean) : []);

/** `base` overlaid by `cloud`; a cloud value of undefined removes the field (the cloud row lacks it). */
function overlay(base, cloud) {
  const out = { ...(base || {}) };
  for (const [k, v] of Object.entries(cloud)) {
    if (v === undefined) delete out[k];
    else out[k] = v;
  }
  return out;
}

// ---- teacher questions ----

/** The `questions` row of a teacher question; empty chapter and difficulty get their defaults. */
export function questionRow(q, ownerId) {
  const row = {
    id: q.id,
    owner_id: ownerId,
    stem: text(q.stem),
    chapter: text(q.chapter).trim() || DEFAULT_CHAPTER,
    difficulty: text(q.difficulty).trim() || DEFAULT_DIFFICULTY,
    choices: q.choices,
    correct: q.correct,
    source_quote: orNull(q.sourceQuote),
    source_file: orNull(q.source),
  };
  return row;
}

/** The cloud fields of a question row, as local record fields (undefined: the row has none). */
function questionFields(row) {
  return {
    id: row.id,
    stem: text(row.stem),
    choices: normalizeChoices(row.choices) || [],
    correct: row.correct,
    chapter: row.chapter ?? '',
    difficulty: row.difficulty ?? null,
    sourceQuote: orNull(row.source_quote) ?? undefined,
    source: orNull(row.source_file) ?? undefined,
  };
}

/** A teacher's own question pulled from the cloud, over its local copy (owner "teacher"). */
export function questionFromRow(row, local) {
  return overlay(local, { ...questionFields(row), createdAt: toMs(row.created_at, local?.createdAt ?? Date.now()), owner: OWNER.TEACHER });
}

/** A teacher's question cached on a student's machine (owner "cloud"). */
export function cachedQuestion(row, now = Date.now()) {
  const q = overlay(null, { ...questionFields(row), createdAt: now, owner: OWNER.CLOUD });
  return q;
}

// ---- teacher exams ----

export function examRow(e, ownerId) {
  return { id: e.id, owner_id: ownerId, title: text(e.title), duration_min: minutes(e.duration), question_ids: idList(e.questionIds) };
}

/** A teacher's own exam pulled from the cloud; subject and grade stay those of the local copy. */
export function examFromRow(row, local) {
  return {
    ...(local || {}),
    id: row.id,
    title: text(row.title),
    duration: minutes(row.duration_min),
    questionIds: idList(row.question_ids),
    createdAt: toMs(row.created_at, local?.createdAt ?? Date.now()),
    subject: local?.subject ?? null,
    grade: local?.grade ?? null,
  };
}

/** A teacher's exam cached on a student's machine (owner "cloud"). */
export function cachedExam(row, now = Date.now()) {
  return {
    id: row.id,
    title: text(row.title),
    duration: minutes(row.duration_min),
    questionIds: idList(row.question_ids),
    createdAt: toMs(row.created_at, now),
    owner: OWNER.CLOUD,
  };
}

// ---- a student's personal data ----

export function personalFileRow(f, userId) {
  return { id: f.id, user_id: userId, name: text(f.name), size: Number(f.size) || 0, type: orNull(f.type) };
}

/** The file's row over its local record: the content (`data`) and `questionsCount` stay local. */
export function personalFileFromRow(row, local) {
  return overlay(local, {
    id: row.id, name: text(row.name), size: Number(row.size) || 0, type: row.type ?? '',
    uploadedAt: toMs(row.uploaded_at, local?.uploadedAt ?? Date.now()), owner: OWNER.STUDENT,
  });
}

export function personalQuestionRow(q, userId) {
  return {
    id: q.id, user_id: userId, stem: text(q.stem), choices: q.choices, correct: q.correct,
    chapter: orNull(q.chapter), difficulty: orNull(q.difficulty), source_quote: orNull(q.sourceQuote), source_file_id: orNull(q.sourceFileId),
  };
}

export function personalQuestionFromRow(row, local) {
  return overlay(local, {
    id: row.id, stem: text(row.stem), choices: normalizeChoices(row.choices) || [], correct: row.correct,
    chapter: row.chapter ?? '', difficulty: row.difficulty ?? null, sourceQuote: orNull(row.source_quote) ?? undefined,
    sourceFileId: orNull(row.source_file_id) ?? undefined, createdAt: toMs(row.created_at, local?.createdAt ?? Date.now()), owner: OWNER.STUDENT,
  });
}

export function personalExamRow(e, userId) {
  return { id: e.id, user_id: userId, title: text(e.title), duration_min: minutes(e.duration), question_ids: idList(e.questionIds) };
}

export function personalExamFromRow(row, local) {
  return overlay(local, {
    id: row.id, title: text(row.title), duration: minutes(row.duration_min), questionIds: idList(row.question_ids),
    createdAt: toMs(row.created_at, local?.createdAt ?? Date.now()), owner: OWNER.STUDENT,
  });
}

// ---- results ----

/**
 * A `results` row as a local result. Both exam ids empty: an official result of a removed exam (the
 * score must not vanish from history). `owner` is the current role.
 */
export function resultFromRow(row, role) {
  const examId = row.exam_id || row.personal_exam_id || '';
  const kind = !row.exam_id && row.personal_exam_id ? KIND.PERSONAL : KIND.OFFICIAL;
  return {
    id: row.id,
    examId,
    examTitle: text(row.exam_title),
    score: Number.parseFloat(row.score) || 0,
    correct: Number(row.correct_count) || 0,
    total: Number(row.total_count) || 0,
    duration: Number(row.duration_sec) || 0,
    timeout: !!row.timeout,
    detail: Array.isArray(row.detail) ? row.detail : [],
    submittedAt: toMs(row.submitted_at, 0),
    owner: role || OWNER.STUDENT,
    kind,
  };
}

/** The named arguments of `submit_result` for a local result (its own id, so a repeat is known). */
export function submitArgs(r) {
  return {
    p_exam_id: r.examId,
    p_exam_title: text(r.examTitle),
    p_score: Number(r.score) || 0,
    p_correct_count: Number(r.correct) || 0,
    p_total_count: Number(r.total) || 0,
    p_duration_sec: Math.round(Number(r.duration) || 0),
    p_timeout: !!r.timeout,
    p_detail: Array.isArray(r.detail) ? r.detail : [],
    p_result_id: r.id,
  };
}

/** The row inserted directly when the database has no `submit_result` (an old set-up). */
export function resultRow(r, studentId) {
  const personal = r.kind === KIND.PERSONAL;
  const answers = {};
  for (const d of Array.isArray(r.detail) ? r.detail : []) if (d && d.qid) answers[d.qid] = d.picked ?? null;
  return {
    id: r.id,
    exam_id: personal ? null : r.examId || null,
    personal_exam_id: personal ? r.examId || null : null,
    student_id: studentId,
    exam_title: text(r.examTitle),
    score: Number(r.score) || 0,
    correct_count: Number(r.correct) || 0,
    total_count: Number(r.total) || 0,
    duration_sec: Math.round(Number(r.duration) || 0),
    timeout: !!r.timeout,
    detail: Array.isArray(r.detail) ? r.detail : [],
    submitted_at: new Date(toMs(r.submittedAt, Date.now())).toISOString(),
    answers,
  };
}
