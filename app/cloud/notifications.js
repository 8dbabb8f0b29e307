// What the notification pages and the teacher's dashboard read, and the teacher's feedback notes:
// the teacher's recent submissions and joins, the dashboard's class results with their questions, the
// student's feedback notes, extensions, class decisions and battle outcomes. Ids are checked before
// they reach a query; id lists go out in blocks of 100 (by-ids.js) and are merged and re-sorted here
// before any cap, so a cap keeps the newest rows of the whole set.
import { Cloud } from './cloud.js';
import { me, myExamIdsList } from './bank.js';
import { readByIds } from './by-ids.js';
import { listClassesForTeacher } from './classes.js';
import { classMemberships } from './gradebook.js';

export const RECENT_DAYS = 7;
export const RECENT_RESULTS_CAP = 50;
export const RECENT_JOINS_CAP = 30;
export const DASHBOARD_RESULTS_CAP = 200;
export const STUDENT_ROWS_CAP = 20;
export const BATTLE_RESULTS_CAP = 10;
export const MISSED_BATTLE_DAYS = 3;
const DAY_MS = 86_400_000;
const NOTE_COLUMNS = 'id,student_id,class_id,content,created_at';
const RECENT_RESULT_COLUMNS = 'id,student_id,exam_id,exam_title,score,correct_count,total_count,submitted_at';
const DASHBOARD_RESULT_COLUMNS = 'id,student_id,exam_id,exam_title,score,correct_count,total_count,duration_sec,submitted_at,detail';

const list = (rows) => (Array.isArray(rows) ? rows : []);
const lower = (id) => String(id ?? '').toLowerCase();
const ms = (t) => {
  const n = Date.parse(t || '');
  return Number.isFinite(n) ? n : 0;
};
const newestBy = (col) => (a, b) => ms(b[col]) - ms(a[col]);
const sinceIso = (now, days) => new Date(now - days * DAY_MS).toISOString();
/** Rows once each by a key (the first wins), for answers merged from several blocks. */
const unique = (rows, key) => {
  const seen = new Set();
  return rows.filter((r) => {
    const k = key(r);
    if (seen.has(k)) return false;
    seen.add(k);
    return true;
  });
};

/**
 * The classes of each student with this teacher, by the teacher's class order: Map studentId →
 * "10A1, 10A2". Built from membership rows of any status.
 */
export function studentClassNames(members, classes) {
  const order = new Map(classes.map((c, i) => [lower(c.id), i]));
  const names = new Map(classes.map((c) => [lower(c.id), c.name || '']));
  const per = new Map();
  for (const m of members) {
    const k = lower(m.studentId);
    const set = per.get(k) || new Set();
    set.add(lower(m.classId));
    per.set(k, set);
  }
  const out = new Map();
  for (const [student, set] of per) {
    out.set(student, [...set].sort((a, b) => (order.get(a) ?? 0) - (order.get(b) ?? 0)).map((id) => names.get(id)).filter(Boolean).join(', '));
  }
  return out;
}

/** The teacher's classes, their membership rows (any status) and own exam ids, read side by side. */
async function teacherScope() {
  const classes = await listClassesForTeacher();
  if (!classes.length) return { classes, members: [], examIds: [] };
  const [members, examIds] = await Promise.all([classMemberships(classes.map((c) => c.id)), myExamIdsList()]);
  return { classes, members, examIds };
}

/** Results of the students on the teacher's own exams with extra query text, merged newest first, capped. */
async function ownExamResults(members, examIds, columns, extra, limit) {
  const students = [...new Set(members.map((m) => m.studentId))];
  const own = new Set(examIds.map(lower));
  if (!students.length || !own.size) return [];
  const rows = await readByIds('results', students, columns, { column: 'student_id', extra: `${extra}&order=submitted_at.desc&limit=${limit}` });
  return unique(rows.filter((r) => own.has(lower(r.exam_id))), (r) => r.id)
    .sort(newestBy('submitted_at'))
    .slice(0, limit);
}

/**
 * Submissions of the last `days` days by the students of the teacher's classes on the teacher's own
 * exams, newest first, at most `limit`: [{ id, studentId, studentName, className, examId, examTitle,
 * score, correct, total, t }]. The class is every class of the student with this teacher.
 */
export async function recentResultsForTeacher({ days = RECENT_DAYS, limit = RECENT_RESULTS_CAP, now = Date.now() } = {}) {
  if (!Cloud.enabled()) return [];
  const { classes, members, examIds } = await teacherScope();
  const rows = await ownExamResults(members, examIds, RECENT_RESULT_COLUMNS, `&submitted_at=gte.${Cloud.enc(sinceIso(now, days))}`, limit);
  const names = new Map(members.map((m) => [lower(m.studentId), m.name]));
  const classNames = studentClassNames(members, classes);
  return rows.map((r) => ({
    id: r.id, studentId: r.student_id, studentName: names.get(lower(r.student_id)) || '', className: classNames.get(lower(r.student_id)) || '',
    examId: r.exam_id, examTitle: r.exam_title || '', score: Number(r.score) || 0, correct: Number(r.correct_count) || 0,
    total: Number(r.total_count) || 0, t: ms(r.submitted_at),
  }));
}

/**
 * Membership rows of the teacher's classes that joined in the last `days` days, newest first, at most
 * `limit`: [{ studentId, studentName, classId, className, status, t }].
 */
export async function recentJoinsForTeacher({ days = RECENT_DAYS, limit = RECENT_JOINS_CAP, now = Date.now() } = {}) {
  if (!Cloud.enabled()) return [];
  const classes = await listClassesForTeacher();
  if (!classes.length) return [];
  const names = new Map(classes.map((c) => [lower(c.id), c.name || '']));
  const rows = await readByIds('class_members', classes.map((c) => c.id), 'class_id,student_id,status,joined_at,profiles!class_members_student_id_fkey(full_name)', {
    column: 'class_id', extra: `&joined_at=gte.${Cloud.enc(sinceIso(now, days))}&order=joined_at.desc&limit=${limit}`,
  });
  return unique(rows, (r) => lower(r.class_id) + '|' + lower(r.student_id))
    .sort(newestBy('joined_at'))
    .slice(0, limit)
    .map((r) => ({
      studentId: r.student_id, studentName: (r.profiles && r.profiles.full_name) || '', classId: r.class_id,
      className: names.get(lower(r.class_id)) || '', status: r.status, t: ms(r.joined_at),
    }));
}

/**
 * The dashboard's class results: the 200 newest results of the teacher's students on own exams in the
 * local result form (with `studentId`, `studentName`), and the questions their details name (`id`,
 * `stem`, `chapter`, `difficulty`). Without classes, members or own exams: nothing is read.
 */
export async function dashboardResults({ limit = DASHBOARD_RESULTS_CAP } = {}) {
  if (!Cloud.enabled()) return { results: [], questions: [] };
  const { members, examIds } = await teacherScope();
  const rows = await ownExamResults(members, examIds, DASHBOARD_RESULT_COLUMNS, '', limit);
  const names = new Map(members.map((m) => [lower(m.studentId), m.name]));
  const results = rows.map((r) => ({
    id: r.id, examId: r.exam_id, examTitle: r.exam_title || '', score: Number(r.score) || 0, correct: Number(r.correct_count) || 0,
    total: Number(r.total_count) || 0, duration: Number(r.duration_sec) || 0, submittedAt: ms(r.submitted_at), detail: r.detail,
    studentId: r.student_id, studentName: names.get(lower(r.student_id)) || '',
  }));
  const qids = new Set();
  for (const r of results) for (const it of Array.isArray(r.detail) ? r.detail : []) if (it && it.qid) qids.add(String(it.qid));
  const questions = qids.size ? await readByIds('questions', [...qids], 'id,stem,chapter,difficulty') : [];
  return { results, questions };
}

// ---- feedback notes ----

/** Stores a note about a student (the teacher is the caller); answers the stored row. */
export async function createFeedback({ studentId, classId, content }) {
  const text = String(content ?? '').trim();
  if (!text) throw new Error('Phải nhập nội dung');
  const body = { teacher_id: me(), student_id: Cloud.uuid(studentId), class_id: classId ? Cloud.uuid(classId) : null, content: text };
  const rows = await Cloud._rest('/feedbacks', { method: 'POST', body, headers: { prefer: 'return=representation' } });
  return list(rows)[0] || null;
}

export async function deleteFeedback(id) {
  await Cloud._rest(`/feedbacks?id=${Cloud.eq(Cloud.uuid(id))}`, { method: 'DELETE' });
}

// ---- the student's notifications ----

/** The 20 newest notes about the caller, with the teacher's name. */
export async function myFeedbackNotes() {
  if (!Cloud.enabled()) return [];
  return list(await Cloud._rest(`/feedbacks?student_id=${Cloud.eq(me())}&select=${NOTE_COLUMNS},profiles!feedbacks_teacher_id_fkey(full_name)`
    + `&order=created_at.desc&limit=${STUDENT_ROWS_CAP}`));
}

/** The caller's 20 newest extensions with the exam's title. */
export async function myExtensions() {
  if (!Cloud.enabled()) return [];
  return list(await Cloud._rest(`/exam_extensions?student_id=${Cloud.eq(me())}&select=id,due_at,reason,granted_at,exam_assignments(exams(title))`
    + `&order=granted_at.desc&limit=${STUDENT_ROWS_CAP}`));
}

/** The caller's 20 most recently reviewed memberships, with the class and the reviewer's name. */
export async function myReviewedMemberships() {
  if (!Cloud.enabled()) return [];
  return list(await Cloud._rest(`/class_members?student_id=${Cloud.eq(me())}&reviewed_at=not.is.null`
    + '&select=class_id,status,reviewed_at,kick_reason,classes(name),profiles!class_members_reviewed_by_fkey(full_name)'
    + `&order=reviewed_at.desc&limit=${STUDENT_ROWS_CAP}`));
}

/** The submitted players of the rooms (battle_id, user_id, full_name, score, correct_count, total_questions). */
export function submittedPlayers(roomIds) {
  return readByIds('battle_participants', roomIds, 'battle_id,user_id,full_name,score,correct_count,total_questions', {
    column: 'battle_id', extra: '&submitted_at=not.is.null',
  });
}

/**
 * Rooms ended in the last 3 days (at most 20, newest first) that invited the caller and that the
 * caller never joined.
 */
export async function myMissedBattles({ now = Date.now() } = {}) {
  if (!Cloud.enabled()) return [];
  const who = me();
  const rooms = list(await Cloud._rest(`/battle_rooms?status=eq.ended&ended_at=gte.${Cloud.enc(sinceIso(now, MISSED_BATTLE_DAYS))}`
    + `&select=id,exam_title,host_name,class_id,invited_user_ids,ended_at,classes(name)&order=ended_at.desc&limit=${STUDENT_ROWS_CAP}`));
  const invited = rooms.filter((r) => Array.isArray(r.invited_user_ids) && r.invited_user_ids.some((u) => lower(u) === who));
  if (!invited.length) return [];
  const joined = new Set((await readByIds('battle_participants', invited.map((r) => r.id), 'battle_id', { column: 'battle_id', extra: `&user_id=${Cloud.eq(who)}` }))
    .map((p) => lower(p.battle_id)));
  return invited.filter((r) => !joined.has(lower(r.id)));
}
