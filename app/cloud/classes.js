// Classes, memberships and invitations in the cloud: the teacher's classes (cached 30 s), join requests
// and their review, members with their results and overdue assignments, removal, invitations and
// their acceptance, and the student's side (join by code, leave, own memberships). Ids are checked
// before they reach a query; refusals of the procedures reach the caller as errors with their text.
import { Cloud } from './cloud.js';
import { Session } from './session.js';
import { me } from './bank.js';
import { readByIds } from './by-ids.js';
import { Bus } from '../foundation/bus.js';
import { inviteToken, isInviteToken } from '../foundation/invite-link.js';

/** Cache key prefix of the teacher's class list; every class write drops it. */
export const CLASS_MEMO = 'teacherClasses:';
const RETURN_ROW = { prefer: 'return=representation' };
const MINIMAL = { prefer: 'return=minimal' };
const NO_NAME = '(chưa điền tên)';

const list = (rows) => (Array.isArray(rows) ? rows : []);
const first = (rows) => (Array.isArray(rows) ? rows[0] ?? null : rows ?? null);
const eqId = (id) => Cloud.eq(Cloud.uuid(id));

/** Drops the teacher's cached class list (a class written elsewhere, e.g. a restored backup). */
export function invalidateClassList() {
  Cloud.memoInvalidate(CLASS_MEMO);
}

// ---- the teacher's classes ----

/** The teacher's classes, newest first; kept 30 seconds. */
export async function listClassesForTeacher() {
  if (!Cloud.enabled()) return [];
  const who = me();
  return Cloud.memo(CLASS_MEMO + who, async () =>
    list(await Cloud._rest(`/classes?teacher_id=${Cloud.eq(who)}&select=*&order=created_at.desc`)));
}

export async function createClass({ name, subject, requiresApproval } = {}) {
  const body = { teacher_id: me(), name: String(name ?? '').trim(), subject: subject ?? null, requires_approval: !!requiresApproval };
  const row = first(await Cloud._rest('/classes', { method: 'POST', body, headers: RETURN_ROW }));
  invalidateClassList();
  return row;
}

export async function updateClassApproval(classId, requiresApproval) {
  await Cloud._rest(`/classes?id=${eqId(classId)}`, { method: 'PATCH', body: { requires_approval: !!requiresApproval }, headers: MINIMAL });
  invalidateClassList();
}

/** Deletes the class; its memberships, assignments and invitations go with it. */
export async function deleteClass(id) {
  await Cloud._rest(`/classes?id=${eqId(id)}`, { method: 'DELETE' });
  invalidateClassList();
}

// ---- join requests ----

/** Pending requests of the class, oldest first: student_id, full_name, email, requested_at. */
export async function listPendingMembers(classId) {
  return list(await Cloud.rpc('list_pending_members', { p_class_id: Cloud.uuid(classId) }));
}

/** Pending requests over all the teacher's classes; anything but a number reads as 0. */
export async function countPendingMembers() {
  const n = Number(await Cloud.rpc('count_pending_members', {}));
  return Number.isFinite(n) ? n : 0;
}

/** "approve" approves; any other decision rejects. Raises the procedure's refusal. */
export async function reviewMember(classId, studentId, decision) {
  const answer = first(await Cloud.rpc('review_class_member', {
    p_class_id: Cloud.uuid(classId), p_student_id: Cloud.uuid(studentId), p_decision: decision === 'approve' ? 'approve' : 'reject',
  }));
  if (answer && answer.ok === false) throw new Error(answer.error || 'Lỗi duyệt');
  return answer;
}

// ---- members ----

/** Approved members of the class with their profile (id, full_name, school, grade). */
export async function classMembers(classId) {
  const select = 'student_id,joined_at,profiles!class_members_student_id_fkey(id,full_name,school,grade)';
  return list(await Cloud._rest(`/class_members?class_id=${eqId(classId)}&status=eq.approved&select=${select}&order=joined_at.asc`));
}

/** Every result of the student the teacher may read, newest first. */
export async function studentResults(studentId) {
  return list(await Cloud._rest(`/results?student_id=${eqId(studentId)}&select=*&order=submitted_at.desc`));
}

/** The scores of these students' results (student_id, score): what a member table counts and averages. */
export function resultScoresFor(studentIds) {
  return readByIds('results', studentIds, 'student_id,score', { column: 'student_id' });
}

/**
 * Overdue assignments of several students at once: Map studentId → rows (id, due_at, exam_id, exams,
 * classes, extension). An assignment counts for a student when it is of one of their classes (any
 * membership status), not cancelled, for the whole class or for them, without a result of theirs for
 * its exam, and its effective due time (their extension's, else its own) lies in the past.
 */
export async function overdueAssignmentsForStudents(studentIds, now = Date.now()) {
  const ids = [...new Set(studentIds.map((id) => Cloud.uuid(id)))];
  const out = new Map(ids.map((id) => [id, []]));
  if (!ids.length) return out;
  const memberships = await readByIds('class_members', ids, 'class_id,student_id', { column: 'student_id' });
  const classIds = [...new Set(memberships.map((m) => m.class_id))];
  if (!classIds.length) return out;
  const assignments = await readByIds('exam_assignments', classIds,
    'id,due_at,exam_id,class_id,assigned_student_id,exams(title,duration_min),classes(name)',
    { column: 'class_id', extra: '&cancelled_at=is.null&order=due_at.asc' });
  const examIds = [...new Set(assignments.map((a) => a.exam_id).filter(Boolean))];
  if (!assignments.length) return out;
  const [results, extensions] = await Promise.all([
    examIds.length ? readByIds('results', ids, 'student_id,exam_id', { column: 'student_id', extra: `&exam_id=${Cloud.inIds(examIds)}` }) : [],
    readByIds('exam_extensions', ids, '*', { column: 'student_id', extra: `&assignment_id=${Cloud.inIds(assignments.map((a) => a.id))}` }),
  ]);
  const done = new Set(results.map((r) => r.student_id + ' ' + r.exam_id));
  const extOf = new Map(extensions.map((x) => [x.student_id + ' ' + x.assignment_id, x]));
  for (const m of memberships) {
    for (const a of assignments) {
      if (a.class_id !== m.class_id) continue;
      if (a.assigned_student_id && a.assigned_student_id !== m.student_id) continue;
      if (done.has(m.student_id + ' ' + a.exam_id)) continue;
      const extension = extOf.get(m.student_id + ' ' + a.id) || null;
      const due = Date.parse((extension && extension.due_at) || a.due_at || '');
      if (!Number.isFinite(due) || due >= now) continue;
      out.get(m.student_id)?.push({ ...a, extension });
    }
  }
  return out;
}

/** The student's overdue assignments, each with its `extension` (or null). */
export async function overdueAssignmentsForStudent(studentId) {
  const id = Cloud.uuid(studentId);
  return (await overdueAssignmentsForStudents([id])).get(id) || [];
}

/** Removes the student from the class with an optional reason; the row stays as "kicked". */
export async function kickMember(classId, studentId, reason) {
  const text = String(reason ?? '').trim();
  await Cloud.rpc('kick_class_member', { p_class_id: Cloud.uuid(classId), p_student_id: Cloud.uuid(studentId), p_reason: text || null });
}

/** Deletes the membership row itself (a database without the removal procedure). */
export async function deleteMembership(classId, studentId) {
  await Cloud._rest(`/class_members?class_id=${eqId(classId)}&student_id=${eqId(studentId)}`, { method: 'DELETE' });
}

/**
 * Approved members of all the teacher's classes: [{ studentId, studentName, classId, className }],
 * by class name and then student name.
 */
export async function listStudentsForTeacher() {
  if (!Cloud.enabled()) return [];
  const classes = await listClassesForTeacher();
  if (!classes.length) return [];
  const names = new Map(classes.map((c) => [c.id, c.name || '']));
  const rows = await readByIds('class_members', classes.map((c) => c.id),
    'class_id,student_id,profiles!class_members_student_id_fkey(full_name)', { column: 'class_id', extra: '&status=eq.approved' });
  return rows
    .map((r) => ({ studentId: r.student_id, studentName: (r.profiles && r.profiles.full_name) || NO_NAME, classId: r.class_id, className: names.get(r.class_id) || '' }))
    .sort((a, b) => a.className.localeCompare(b.className, 'vi') || a.studentName.localeCompare(b.studentName, 'vi'));
}

// ---- invitations ----

/** Trimmed, lower-cased lines that hold an "@"; other lines are dropped. */
export function inviteEmails(text) {
  return String(text ?? '').split(/\r?\n/).map((l) => l.trim().toLowerCase()).filter((l) => l.includes('@'));
}

/** One invitation per e-mail, or one generic invitation for an empty list; answers the rows. */
export async function createInvites(classId, emails = []) {
  const cls = Cloud.uuid(classId);
  const by = me();
  const wanted = (emails || []).map((e) => String(e ?? '').trim().toLowerCase());
  const rows = (wanted.length ? wanted : [null]).map((email) => ({ class_id: cls, invited_by: by, email: email || null, token: inviteToken() }));
  return list(await Cloud._rest('/class_invites', { method: 'POST', body: rows, headers: RETURN_ROW }));
}

export async function listInvites(classId) {
  return list(await Cloud._rest(`/class_invites?class_id=${eqId(classId)}&select=id,email,token,status,expires_at,created_at,accepted_at&order=created_at.desc`));
}

export async function deleteInvite(inviteId) {
  await Cloud._rest(`/class_invites?id=${eqId(inviteId)}`, { method: 'DELETE' });
}

/** The invitation's row (class, teacher, bound e-mail) or null; callable before sign-in. */
export async function getInviteByToken(token) {
  if (!isInviteToken(token)) return null;
  return first(await Cloud.rpc('get_invite_by_token', { p_token: token })) || null;
}

/** The procedure's answer ({ ok, type, class_id } or { ok: false, error }), unchanged. */
export async function acceptInvite(token) {
  return Cloud.rpc('accept_invite', { p_token: String(token ?? '') });
}

// ---- the student's side ----

/** Asks to join the class of this code; raises the server's refusal. Emits "class:joined". */
export async function joinClass(joinCode) {
  const res = first(await Cloud.rpc('request_join_class', { p_join_code: String(joinCode ?? '').trim() }));
  if (!res || res.ok === false) throw new Error((res && (res.error || res.message)) || 'Không join được lớp');
  Bus.emit('class:joined', { result: res });
  return res;
}

/** Deletes the signed-in student's membership row of the class (leave, cancel, clear a notice). */
export async function leaveClass(classId) {
  await Cloud._rest(`/class_members?class_id=${eqId(classId)}&student_id=${Cloud.eq(me())}`, { method: 'DELETE' });
}

/** The signed-in student's memberships of every status, with the class and its teacher's name, newest first. */
export async function listClassesForStudent() {
  if (!Cloud.enabled() || !Session.user) return [];
  const select = 'joined_at,status,requested_at,kick_reason,classes(id,name,subject,join_code,teacher_id,profiles!classes_teacher_id_fkey(full_name))';
  return list(await Cloud._rest(`/class_members?student_id=${Cloud.eq(me())}&select=${select}&order=joined_at.desc`));
}
