// What the exam list reads beside the exams themselves: the active assignments of the teacher's exams
// (one badge each) and the submitted results of exams about to be deleted. Both read in chunks of at
// most 100 exam ids, answers merged; a failed chunk fails the read.
import { readByIds } from './by-ids.js';

const ASSIGNMENT_COLUMNS = 'exam_id,assigned_student_id,classes(id,name),profiles!exam_assignments_assigned_student_id_fkey(full_name)';

/** The assignments of these exams that are not cancelled, with their class and single student's name. */
export function activeAssignmentsOfExams(examIds) {
  return readByIds('exam_assignments', examIds, ASSIGNMENT_COLUMNS, { column: 'exam_id', extra: '&cancelled_at=is.null' });
}

/** How many results were submitted for these exams (ids of rows counted, never their content). */
export async function countSubmittedResults(examIds) {
  const rows = await readByIds('results', examIds, 'id', { column: 'exam_id' });
  return rows.length;
}
