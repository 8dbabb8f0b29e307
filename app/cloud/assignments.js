// Assignments, personal extensions and retake requests in the cloud. The attempt rules themselves
// live on the server (`check_attempts`, `submit_result`); the attempts a page shows come from the
// server's count, which also counts results the student erased. Ids are checked before they reach a
// query; refusals (a second active assignment, a request no longer pending) reach the caller as
// errors with the server's text.
import { Cloud } from './cloud.js';
import { Session } from './session.js';
import { me } from './bank.js';
import { readByIds } from './by-ids.js';
import { Log } from '../foundation/log.js';
import { isUUID } from '../foundation/ui.js';

const RETURN_ROW = { prefer: 'return=representation' };
const WEEK_MS = 7 * 86_400_000;
export const NOT_PENDING_TEXT = 'Yêu cầu này không còn chờ duyệt.';
const STUDENT_COLUMNS = 'id,exam_id,class_id,assigned_student_id,due_at,created_at,max_attempts,allow_retake,'
  + 'classes(name,profiles!classes_teacher_id_fkey(full_name)),exams(id,title,duration_min,question_ids)';

const list = (rows) => (Array.isArray(rows) ? rows : []);
const first = (rows) => (Array.isArray(rows) ? rows[0] ?? null : rows ?? null);
const eqId = (id) => Cloud.eq(Cloud.uuid(id));
const isoOrNull = (t) => {
  if (t === null || t === undefined || t === '') return null;
  const d = new Date(t);
  if (Number.isNaN(d.getTime())) throw new Error('Thời hạn không hợp lệ');
  return d.toISOString();
};
const trimmedOrNull = (text) => {
  const s = String(text ?? '').trim();
  return s ? s : null;
};

/** The optional policy fields of a new or changed assignment. */
function policyFields({ maxAttempts, allowRetake } = {}) {
  const out = {};
  const n = Number(maxAttempts);
  if (Number.isFinite(n) && n > 0) out.max_attempts = Math.floor(n);
  if (typeof allowRetake === 'boolean') out.allow_retake = allowRetake;
  return out;
}

// ---- the teacher's side ----

/** Assigns an exam to a class (or, with `studentId`, to one student of it); answers the new row. */
export async function assignExam({ examId, classId, studentId, dueAt, maxAttempts, allowRetake }) {
  const body = { exam_id: Cloud.uuid(examId), class_id: Cloud.uuid(classId), due_at: isoOrNull(dueAt), ...policyFields({ maxAttempts, allowRetake }) };
  if (studentId) body.assigned_student_id = Cloud.uuid(studentId);
  return first(await Cloud._rest('/exam_assignments', { method: 'POST', body, headers: RETURN_ROW }));
}

/** One whole-class assignment for every class of the teacher (due in 7 days, one attempt by default). */
export async function assignExamToAllMyClasses(examId, { dueAt, maxAttempts = 1, allowRetake = false } = {}) {
  if (!Cloud.enabled()) return [];
  const classes = await Cloud.listClassesForTeacher();
  if (!classes.length) return [];
  const due = isoOrNull(dueAt ?? Date.now() + WEEK_MS);
  const body = classes.map((c) => ({ exam_id: Cloud.uuid(examId), class_id: Cloud.uuid(c.id), due_at: due, ...policyFields({ maxAttempts, allowRetake }) }));
  return list(await Cloud._rest('/exam_assignments', { method: 'POST', body, headers: { prefer: 'return=representation,resolution=merge-duplicates' } }));
}

/** A personal assignment for one student of one class, with the same defaults. */
export function assignExamToOneStudent(examId, studentId, classId, { dueAt, maxAttempts = 1, allowRetake = false } = {}) {
  return assignExam({ examId, classId, studentId, dueAt: dueAt ?? Date.now() + WEEK_MS, maxAttempts, allowRetake });
}

/** Changes only the given policy fields; nothing is sent when neither is given. */
export async function updateAssignmentRetakePolicy(id, { maxAttempts, allowRetake } = {}) {
  const body = policyFields({ maxAttempts, allowRetake });
  if (!Object.keys(body).length) return;
  await Cloud._rest(`/exam_assignments?id=${eqId(id)}`, { method: 'PATCH', body, headers: { prefer: 'return=minimal' } });
}

/** The exam's assignments with their class name, newest first. */
export async function assignmentsByExam(examId) {
  return list(await Cloud._rest(`/exam_assignments?exam_id=${eqId(examId)}&select=*,classes(name)&order=created_at.desc`));
}

/** Assignments of many exams at once (the assigned list), newest first. */
export async function assignmentsByExams(examIds) {
  const rows = await readByIds('exam_assignments', examIds, '*,classes(name)', { column: 'exam_id', extra: '&order=created_at.desc' });
  return rows.sort((a, b) => String(b.created_at || '').localeCompare(String(a.created_at || '')));
}

async function memberRows(classId) {
  return list(await Cloud._rest(`/class_members?class_id=${eqId(classId)}&select=student_id,status,profiles!class_members_student_id_fkey(full_name)`));
}

/** { done, total }: the class's membership rows, and how many of them have a result for the exam. */
export async function assignmentResultsCount(examId, classId) {
  const members = await memberRows(classId);
  if (!members.length) return { done: 0, total: 0 };
  const results = await readByIds('results', members.map((m) => m.student_id), 'student_id', { column: 'student_id', extra: `&exam_id=${eqId(examId)}` });
  return { done: new Set(results.map((r) => r.student_id)).size, total: members.length };
}

/**
 * Progress of many (exam, class) pairs in a few reads: Map "examId|classId" → { done, total }. Same
 * figures as `assignmentResultsCount` for each pair.
 */
export async function assignmentResultsCounts(pairs) {
  const out = new Map();
  const classIds = [...new Set(pairs.map((p) => p.classId))];
  const examIds = [...new Set(pairs.map((p) => p.examId))];
  if (!classIds.length) return out;
  const members = await readByIds('class_members', classIds, 'student_id,class_id', { column: 'class_id' });
  const byClass = new Map();
  for (const m of members) {
    if (!byClass.has(m.class_id)) byClass.set(m.class_id, new Set());
    byClass.get(m.class_id).add(m.student_id);
  }
  const students = [...new Set(members.map((m) => m.student_id))];
  const done = new Map(); // examId → Set of students with a result
  for (let i = 0; i < examIds.length; i += 100) {
    const part = examIds.slice(i, i + 100);
    const rows = students.length ? await readByIds('results', students, 'student_id,exam_id', { column: 'student_id', extra: `&exam_id=${Cloud.inIds(part)}` }) : [];
    for (const r of rows) {
      if (!done.has(r.exam_id)) done.set(r.exam_id, new Set());
      done.get(r.exam_id).add(r.student_id);
    }
  }
  for (const { examId, classId } of pairs) {
    const inClass = byClass.get(classId) || new Set();
    const finished = done.get(examId) || new Set();
    out.set(`${examId}|${classId}`, { done: [...inClass].filter((s) => finished.has(s)).length, total: inClass.size });
  }
  return out;
}

/** The status of one member: done, late_done, overdue_pending, in_progress, unlimited_pending. */
export function memberStatus({ result, effectiveDueAt }, now = Date.now()) {
  const due = effectiveDueAt ? Date.parse(effectiveDueAt) : NaN;
  if (result) return Number.isFinite(due) && Date.parse(result.submitted_at) > due ? 'late_done' : 'done';
  if (Number.isFinite(due)) return due < now ? 'overdue_pending' : 'in_progress';
  return 'unlimited_pending';
}

/** Per member of the class (any status): name, newest result, extension, effective due and status. */
export async function assignmentMemberStatuses(assignmentId, examId, classId, classDueAt, now = Date.now()) {
  const members = await memberRows(classId);
  if (!members.length) return [];
  const ids = members.map((m) => m.student_id);
  const [results, extensions] = await Promise.all([
    readByIds('results', ids, 'id,student_id,score,correct_count,total_count,submitted_at', { column: 'student_id', extra: `&exam_id=${eqId(examId)}&order=submitted_at.desc` }),
    list(await Cloud._rest(`/exam_extensions?assignment_id=${eqId(assignmentId)}&select=*`)),
  ]);
  return members.map((m) => {
    const result = results.filter((r) => r.student_id === m.student_id)
      .sort((a, b) => String(b.submitted_at).localeCompare(String(a.submitted_at)))[0] || null;
    const extension = extensions.find((e) => e.student_id === m.student_id) || null;
    const effectiveDueAt = (extension && extension.due_at) || classDueAt || null;
    return {
      studentId: m.student_id,
      name: (m.profiles && m.profiles.full_name) || '(chưa điền tên)',
      result, extension, effectiveDueAt,
      status: memberStatus({ result, effectiveDueAt }, now),
    };
  });
}

export async function cancelAssignment(id) {
  await Cloud._rest(`/exam_assignments?id=${eqId(id)}`, { method: 'PATCH', body: { cancelled_at: new Date().toISOString() }, headers: { prefer: 'return=minimal' } });
}

/** Restores a cancelled assignment; `dueAt` (when given, null included) also sets its deadline. */
export async function restoreAssignment(id, dueAt) {
  const body = { cancelled_at: null };
  if (dueAt !== undefined) body.due_at = isoOrNull(dueAt);
  await Cloud._rest(`/exam_assignments?id=${eqId(id)}`, { method: 'PATCH', body, headers: { prefer: 'return=minimal' } });
}

/** Deletes an assignment; the students' results stay. */
export async function deleteAssignment(id) {
  await Cloud._rest(`/exam_assignments?id=${eqId(id)}`, { method: 'DELETE' });
}

/** Sets the student's personal deadline on the assignment (changes the existing one); answers its id. */
export async function grantExtension({ assignmentId, studentId, dueAt, reason }) {
  const due = isoOrNull(dueAt);
  if (!due) throw new Error('Chọn hạn mới');
  const found = first(await Cloud._rest(`/exam_extensions?assignment_id=${eqId(assignmentId)}&student_id=${eqId(studentId)}&select=id`));
  const fields = { due_at: due, reason: trimmedOrNull(reason) };
  if (found) {
    await Cloud._rest(`/exam_extensions?id=${eqId(found.id)}`, { method: 'PATCH', body: fields, headers: { prefer: 'return=minimal' } });
    return found.id;
  }
  const row = first(await Cloud._rest('/exam_extensions', {
    method: 'POST', body: { assignment_id: Cloud.uuid(assignmentId), student_id: Cloud.uuid(studentId), ...fields }, headers: RETURN_ROW,
  }));
  return row && row.id;
}

export async function revokeExtension(extensionId) {
  await Cloud._rest(`/exam_extensions?id=${eqId(extensionId)}`, { method: 'DELETE' });
}

/** Number of pending requests the teacher may read (those on own exams); 0 on any error. */
export async function countPendingRetakeRequests() {
  if (!Cloud.enabled()) return 0;
  try {
    return list(await Cloud._rest('/retake_requests?status=eq.pending&select=id')).length;
  } catch (err) {
    Log.warn('cloud', 'countPendingRetakeRequests: ' + err.message);
    return 0;
  }
}

/** Pending requests with the exam's id and title and the student's id and name, oldest first. */
export async function listPendingRetakeRequests() {
  return list(await Cloud._rest('/retake_requests?status=eq.pending'
    + '&select=*,exams(id,title),profiles!retake_requests_student_id_fkey(id,full_name)&order=requested_at.asc'));
}

/** Approves or rejects a pending request; a request no longer pending is refused with its own text. */
export async function decideRetakeRequest(id, status, note) {
  if (status !== 'approved' && status !== 'rejected') throw new Error('status không hợp lệ');
  const body = { status, decided_at: new Date().toISOString(), decided_by: me(), teacher_note: trimmedOrNull(note) };
  const rows = list(await Cloud._rest(`/retake_requests?id=${eqId(id)}&status=eq.pending`, { method: 'PATCH', body, headers: RETURN_ROW }));
  if (!rows.length) throw new Error(NOT_PENDING_TEXT);
  return rows[0];
}

// ---- the student's side ----

/**
 * The student's active assignments, newest first, one per exam and class name (display only: the
 * rules count every assignment on the server), with the student's extension folded into `due_at`.
 */
export async function listAssignmentsForStudent() {
  if (!Cloud.enabled()) return [];
  const rows = list(await Cloud._rest(`/exam_assignments?cancelled_at=is.null&select=${STUDENT_COLUMNS}&order=created_at.desc`));
  const seen = new Set();
  const shown = [];
  for (const r of rows) {
    const key = `${r.exam_id}|${(r.classes && r.classes.name) || ''}`;
    if (seen.has(key)) continue;
    seen.add(key);
    shown.push(r);
  }
  if (!shown.length || !Session.user) return shown;
  let extensions = [];
  try {
    extensions = await readByIds('exam_extensions', shown.map((a) => a.id), 'assignment_id,due_at,reason', { column: 'assignment_id', extra: `&student_id=${Cloud.eq(me())}` });
  } catch (err) {
    Log.warn('cloud', 'load extensions fail (bỏ qua): ' + err.message);
    return shown;
  }
  return shown.map((a) => {
    const ext = extensions.find((e) => e.assignment_id === a.id);
    return ext ? { ...a, due_at: ext.due_at, has_extension: true, extension_reason: ext.reason, original_due_at: a.due_at } : a;
  });
}

/** Cancelled assignments the student can see, newest cancellation first, at most 20. */
export async function listCancelledAssignmentsForStudent() {
  if (!Cloud.enabled()) return [];
  return list(await Cloud._rest('/exam_assignments?cancelled_at=not.is.null&select=id,cancelled_at,created_at,classes(name),exams(id,title)&order=cancelled_at.desc&limit=20'));
}

/** Attempts used per exam by the signed-in student (erased results included): Map examId → n. */
export async function myAttemptCounts(examIds) {
  const ids = [...new Set((examIds || []).filter(isUUID).map((id) => id.toLowerCase()))];
  if (!ids.length) return new Map();
  const rows = list(await Cloud.rpc('count_my_attempts', { p_exam_ids: ids }));
  return new Map(rows.map((r) => [r.exam_id, Number(r.used) || 0]));
}

/** Attempts the signed-in student used on the exam (erased results included). */
export async function attemptCountFor(examId) {
  const counts = await myAttemptCounts([examId]);
  return counts.get(String(examId).toLowerCase()) || 0;
}

/**
 * Per assignment id: attempts_used (the server's count), approved_retakes, pending_request,
 * last_request, best_result (highest score, the newest of equals; results still readable).
 */
export async function retakeStatesForStudent(assignments) {
  const out = new Map();
  if (!assignments || !assignments.length) return out;
  const examIds = [...new Set(assignments.map((a) => a.exam_id || (a.exams && a.exams.id)).filter(Boolean))];
  const [counts, results, requests] = await Promise.all([
    myAttemptCounts(examIds),
    readByIds('results', examIds, 'id,exam_id,score,submitted_at', { column: 'exam_id', extra: `&student_id=${Cloud.eq(me())}&order=submitted_at.desc` }),
    readByIds('retake_requests', assignments.map((a) => a.id), '*', { column: 'assignment_id', extra: `&student_id=${Cloud.eq(me())}&order=requested_at.desc` }),
  ]);
  for (const a of assignments) {
    const examId = a.exam_id || (a.exams && a.exams.id);
    const mine = requests.filter((r) => r.assignment_id === a.id);
    let best = null;
    for (const r of results.filter((x) => x.exam_id === examId)) {
      if (!best || Number(r.score) > Number(best.score)
        || (Number(r.score) === Number(best.score) && String(r.submitted_at) > String(best.submitted_at))) best = r;
    }
    out.set(a.id, {
      attempts_used: counts.get(String(examId).toLowerCase()) || 0,
      approved_retakes: mine.filter((r) => r.status === 'approved').length,
      pending_request: mine.find((r) => r.status === 'pending') || null,
      last_request: mine[0] || null,
      best_result: best,
    });
  }
  return out;
}

/** Sends a retake request for an assignment; answers the row. */
export async function requestRetake({ assignmentId, examId, reason }) {
  const body = { assignment_id: Cloud.uuid(assignmentId), exam_id: Cloud.uuid(examId), student_id: me(), reason: trimmedOrNull(reason), status: 'pending' };
  return first(await Cloud._rest('/retake_requests', { method: 'POST', body, headers: RETURN_ROW }));
}

/** Withdraws the student's request while it is still pending. */
export async function cancelMyRetakeRequest(id) {
  const rows = list(await Cloud._rest(`/retake_requests?id=${eqId(id)}&status=eq.pending`, { method: 'DELETE', headers: RETURN_ROW }));
  if (!rows.length) throw new Error(NOT_PENDING_TEXT);
}
