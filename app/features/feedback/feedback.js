// Feedback to students: for now the per-student analysis that the parent report and the feedback
// editor share. It never fails as a whole: missing questions or class data leave their parts empty.
import { Log } from '../../foundation/log.js';
import { mod } from '../../foundation/modules.js';
import { errorText } from '../../foundation/errors.js';
import { analyzeResults } from '../student-report/analysis.js';
import { detailItems } from '../results/grading.js';

const cloud = () => mod('Cloud');

/** The student's results the analysis counts: the teacher's own exams (a school administrator: all readable). */
async function readableResults(c, studentId) {
  const rows = (await c.studentResults(studentId)) || [];
  if (mod('Access')?.isAdmin?.()) return rows;
  const own = new Set(((await c.myExamIdsList()) || []).map((id) => String(id).toLowerCase()));
  return rows.filter((r) => r && r.exam_id && own.has(String(r.exam_id).toLowerCase()));
}

export const FeedbackMgr = {
  /** The results behind the last analysis (the report builder's recent list reuses them). */
  _lastResults: [],

  /**
   * The analysis of one student's results (see analysis.js): the comparison uses `classId`, else the
   * class of the student's earliest membership.
   */
  async _analyzeStudent(studentId, classId = null) {
    const c = cloud();
    const results = await readableResults(c, studentId);
    this._lastResults = results;
    if (!results.length) return analyzeResults([]);
    const qids = [...new Set(results.flatMap((r) => detailItems(r).map((it) => it.qid)))];
    let questions = [];
    try {
      questions = qids.length ? await c.questionsByIds(qids, 'id,stem,chapter') : [];
    } catch (err) {
      Log.warn('feedback', 'Không load được questions để phân tích: ' + errorText(err));
      questions = [];
    }
    let classScores = null;
    try {
      const klass = classId || (await c.firstMembershipClass(studentId));
      if (klass) {
        const members = [...new Set((await c.classMemberships([klass])).map((m) => m.studentId))];
        const exams = [...new Set(results.map((r) => r.exam_id).filter(Boolean))];
        const rows = members.length && exams.length ? await c.resultsOf(members, exams, { columns: 'id,score' }) : [];
        classScores = rows.map((r) => r.score);
      }
    } catch (err) {
      Log.warn('feedback', 'class comparison: ' + errorText(err));
      classScores = null;
    }
    return analyzeResults(results, questions, classScores);
  },
};
