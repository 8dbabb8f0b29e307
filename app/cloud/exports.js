// What the teacher's data export reads and writes: classes, their approved members with profiles,
// their assignments, the members' results on the teacher's exams, and every own question and exam.
// Long lists are read page by page in a stable order (no silent cap); lists of ids go in chunks of
// at most 100 (`readByIds`). Writes create new rows owned by the signed-in teacher.
import { Cloud } from './cloud.js';
import { me } from './bank.js';
import { readByIds, IDS_PER_REQUEST } from './by-ids.js';
import { questionRow } from './mappers.js';

export const PAGE_ROWS = 1000;
const MEMBER_COLUMNS = 'class_id,student_id,status,joined_at,profiles!class_members_student_id_fkey(full_name,school,grade)';

const rowsOf = (got) => (Array.isArray(got) ? got : []);

/** Every row of a read, page after page (`path` carries a total order); `read(extra)` does one request. */
export async function readPages(read, pageRows = PAGE_ROWS) {
  const out = [];
  for (let offset = 0; ; offset += pageRows) {
    const page = rowsOf(await read(`&limit=${pageRows}&offset=${offset}`));
    out.push(...page);
    if (page.length < pageRows) return out;
  }
}

/** Every row of one table query, paged. */
function allRows(path) {
  return readPages((extra) => Cloud._rest(path + extra));
}

/** Rows whose `column` is in `ids`, chunk by chunk and page by page. */
async function allRowsByIds(table, ids, columns, column, extra) {
  const list = [...new Set(ids || [])];
  const out = [];
  for (let i = 0; i < list.length; i += IDS_PER_REQUEST) {
    const part = list.slice(i, i + IDS_PER_REQUEST);
    out.push(...await readPages((page) => readByIds(table, part, columns, { column, extra: extra + page })));
  }
  return out;
}

/** The signed-in teacher's profile row, or null. */
export async function exportProfile() {
  return rowsOf(await Cloud._rest(`/profiles?id=${Cloud.eq(me())}&select=*`))[0] ?? null;
}

/** The teacher's classes, oldest first. */
export function exportClasses() {
  return allRows(`/classes?teacher_id=${Cloud.eq(me())}&select=*&order=created_at.asc,id.asc`);
}

/** The approved members of one class with their profiles, in joining order. */
export function exportClassMembers(classId) {
  return allRows(`/class_members?class_id=${Cloud.eq(Cloud.uuid(classId))}&status=eq.approved&select=${MEMBER_COLUMNS}&order=joined_at.asc,student_id.asc`);
}

/** Membership rows (any status) of these classes, with profiles. */
export function exportMembersOfClasses(classIds) {
  return allRowsByIds('class_members', classIds, MEMBER_COLUMNS, 'class_id', '&order=class_id.asc,joined_at.asc,student_id.asc');
}

/** The exam assignments of these classes. */
export function exportAssignmentsOfClasses(classIds) {
  return allRowsByIds('exam_assignments', classIds, '*', 'class_id', '&order=created_at.asc,id.asc');
}

/** `{ student_id, email }` of a class's approved members (the server's procedure). */
export async function classMemberEmails(classId) {
  return rowsOf(await Cloud.rpc('get_class_member_emails', { p_class_id: Cloud.uuid(classId) }));
}

/** Results of these students on these exams, newest first (both lists chunked). */
export async function exportResults(studentIds, examIds) {
  const exams = [...new Set(examIds || [])];
  const out = [];
  for (let i = 0; i < exams.length; i += IDS_PER_REQUEST) {
    const extra = `&exam_id=${Cloud.inIds(exams.slice(i, i + IDS_PER_REQUEST))}&order=submitted_at.desc,id.asc`;
    out.push(...await allRowsByIds('results', studentIds, '*', 'student_id', extra));
  }
  const time = (r) => Date.parse(r.submitted_at) || 0;
  return out.sort((a, b) => time(b) - time(a));
}

/** Every own question row, newest first. */
export function exportQuestionRows() {
  return allRows(`/questions?owner_id=${Cloud.eq(me())}&select=*&order=created_at.desc,id.asc`);
}

/** Every own exam row, newest first. */
export function exportExamRows() {
  return allRows(`/exams?owner_id=${Cloud.eq(me())}&select=*&order=created_at.desc,id.asc`);
}

/** Inserts one new question (a record with a fresh id) owned by the teacher, with its subject. */
export async function insertQuestion(rec, subject = null) {
  const row = { ...questionRow(rec, me()), subject: typeof subject === 'string' && subject.trim() ? subject.trim() : null };
  await Cloud._rest('/questions', { method: 'POST', body: row, headers: { prefer: 'return=minimal' } });
}

/** Creates one class of the teacher from a backup's class row. */
export async function insertClass({ name, subject, requires_approval: approval }) {
  const body = { name: String(name).trim(), subject: typeof subject === 'string' ? subject : null, requires_approval: approval === true, teacher_id: me() };
  await Cloud._rest('/classes', { method: 'POST', body, headers: { prefer: 'return=minimal' } });
}
