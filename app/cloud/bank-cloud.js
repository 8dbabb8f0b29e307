// The cloud side of the question bank and the exam builders: every call goes through the named `Cloud`
// operations when connected, so both screens work on local data alone. Also the
// assignment of a freshly made exam ("Mã đề dùng cho ai?"), shared by the two ways of making one.
import { Log } from '../foundation/log.js';
import { examCode } from '../foundation/records.js';
import { connectedCloud } from './cloud-gate.js';
import { errorText } from '../foundation/errors.js';

export { connectedCloud };

async function push(send, record, tag, failText) {
  const cloud = connectedCloud();
  if (!cloud) return true;
  try {
    await send(cloud, record);
    return true;
  } catch (err) {
    Log.warn(tag, failText + errorText(err), { id: record.id });
    return false;
  }
}

/**
 * Pushes a question written locally when connected. Best effort: a failure is logged as "Sync
 * question fail" and the local record stays. True when it reached the cloud or there was no cloud.
 */
export const syncQuestion = (record, tag) => push((cloud, q) => cloud.upsertQuestion(q), record, tag, 'Sync question fail: ');

/** The same for an exam ("Sync exam fail"). */
export const syncExam = (exam, tag) => push((cloud, e) => cloud.upsertExam(e), exam, tag, 'Sync exam fail: ');

/** The approved students of the teacher's classes: [{ studentId, studentName, classId, className }]. */
export async function loadStudents() {
  const cloud = connectedCloud();
  // Until the class family exists on Cloud, the list is empty.
  if (!cloud || typeof cloud.listStudentsForTeacher !== 'function') return [];
  const rows = await cloud.listStudentsForTeacher();
  return Array.isArray(rows) ? rows.filter((r) => r && r.studentId) : [];
}

/** "class — student", as the student pickers list them. */
export const studentLabel = (s) => `${s.className || ''} — ${s.studentName || ''}`;

/**
 * Assigns a new exam when connected: `all` to every class of the teacher, `one` to the given student
 * ({ studentId, classId }), `none` not at all. A failure is logged and never undoes the exam.
 */
export async function assignNewExam(exam, target, student, tag) {
  const cloud = connectedCloud();
  if (!cloud) return;
  try {
    if (target === 'all') {
      const rows = await cloud.assignExamToAllMyClasses(exam.id);
      const n = Array.isArray(rows) ? rows.length : 0;
      if (n) Log.ok(tag, 'Auto-giao ' + n + ' lớp');
    } else if (target === 'one' && student) {
      await cloud.assignExamToOneStudent(exam.id, student.studentId, student.classId);
      Log.ok(tag, 'Giao riêng cho 1 HS — mã đề: ' + examCode(exam.id));
    }
  } catch (err) {
    Log.warn(tag, 'Giao fail: ' + errorText(err));
  }
}

/**
 * Deletes questions in the cloud one by one; the ids whose deletion failed there (each logged).
 * Not connected: nothing to do, no failures.
 */
export async function deleteInCloud(ids, tag) {
  const failed = [];
  const cloud = connectedCloud();
  if (!cloud) return failed;
  for (const id of ids) {
    try {
      await cloud.deleteQuestion(id);
    } catch (err) {
      failed.push(id);
      Log.warn(tag, 'Cloud delete fail: ' + errorText(err), { id });
    }
  }
  return failed;
}
