// The cloud side of the question bank and the exam builders: every call goes through the `Cloud`
// client when it is on the page and connected, so both screens work on local data alone. Also the
// assignment of a freshly made exam ("Mã đề dùng cho ai?"), shared by the two ways of making one.
import { Log } from '../foundation/log.js';
import { examCode } from '../foundation/records.js';
import { connectedCloud } from './cloud-gate.js';
import { errorText } from '../foundation/errors.js';

export { connectedCloud };


/**
 * `Cloud[op](...args)` when connected. Resolves undefined when not connected or when this build's
 * client lacks the operation; a failing call rejects with its error.
 */
export async function cloudOp(op, ...args) {
  const cloud = connectedCloud();
  if (!cloud || typeof cloud[op] !== 'function') return undefined;
  return cloud[op](...args);
}

/**
 * Pushes a record written locally (`upsertQuestion` or `upsertExam`) when connected. Best effort: a
 * failure is logged as "Sync question fail" / "Sync exam fail" and the local record stays. True when
 * it reached the cloud or there was no cloud to reach.
 */
export async function pushRecord(op, record, tag) {
  if (!connectedCloud()) return true;
  try {
    await cloudOp(op, record);
    return true;
  } catch (err) {
    Log.warn(tag, (op === 'upsertExam' ? 'Sync exam fail: ' : 'Sync question fail: ') + errorText(err), { id: record.id });
    return false;
  }
}

/** The approved students of the teacher's classes: [{ studentId, studentName, classId, className }]. */
export async function loadStudents() {
  const rows = await cloudOp('listStudentsForTeacher');
  return Array.isArray(rows) ? rows.filter((r) => r && r.studentId) : [];
}

/** "class — student", as the student pickers list them. */
export const studentLabel = (s) => `${s.className || ''} — ${s.studentName || ''}`;

/**
 * Assigns a new exam when connected: `all` to every class of the teacher, `one` to the given student
 * ({ studentId, classId }), `none` not at all. A failure is logged and never undoes the exam.
 */
export async function assignNewExam(exam, target, student, tag) {
  if (!connectedCloud()) return;
  try {
    if (target === 'all') {
      const rows = await cloudOp('assignExamToAllMyClasses', exam.id);
      const n = Array.isArray(rows) ? rows.length : 0;
      if (n) Log.ok(tag, 'Auto-giao ' + n + ' lớp');
    } else if (target === 'one' && student) {
      await cloudOp('assignExamToOneStudent', exam.id, student.studentId, student.classId);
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
  if (!connectedCloud()) return failed;
  for (const id of ids) {
    try {
      await cloudOp('deleteQuestion', id);
    } catch (err) {
      failed.push(id);
      Log.warn(tag, 'Cloud delete fail: ' + errorText(err), { id });
    }
  }
  return failed;
}
