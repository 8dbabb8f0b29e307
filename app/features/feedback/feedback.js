// The teacher's feedback page (t-feedback, "Nhận xét học sinh"): a class, its approved members and
// the editor for each (also opened from the class page), and the per-student analysis that the
// editor and the parent report share. The analysis never fails as a whole: missing questions or class
// data leave their parts empty.
import { Log } from '../../foundation/log.js';
import { mod } from '../../foundation/modules.js';
import { errorText } from '../../foundation/errors.js';
import { analyzeResults } from '../student-report/analysis.js';
import { detailItems } from '../results/grading.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { toast } from '../../foundation/ui.js';
import { connectedCloud } from '../../cloud/cloud-gate.js';
import { buildPrompt } from './prompt.js';
import { pageView, analysisCard } from './feedback-view.js';
import { openFeedbackEditor } from './editor.js';

const PAGE = 't-feedback';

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
  _classId: null,
  _wired: null,

  /** The page: the teacher's classes, the chosen one's approved members, "Soạn nhận xét" for each. */
  async render() {
    const page = document.getElementById(PAGE);
    if (!page) return;
    this._mount(page);
    const c = connectedCloud();
    let classes = [];
    let members = [];
    try {
      classes = c ? (await c.listClassesForTeacher()) || [] : [];
      if (!classes.some((k) => k.id === this._classId)) this._classId = classes[0]?.id || null;
      if (this._classId) {
        members = ((await c.classMembers(this._classId)) || []).map((m) => ({ id: m.student_id, name: (m.profiles && m.profiles.full_name) || '(chưa điền tên)' }));
      }
    } catch (err) {
      Log.warn('feedback', 'render: ' + errorText(err));
      toast('Lỗi: ' + errorText(err), 'danger');
    }
    setHTML(page, pageView({ classes, classId: this._classId, members }));
  },

  _mount(page) {
    if (this._wired === page) return;
    this._wired = page;
    page.addEventListener('click', (e) => {
      const el = e.target.closest && e.target.closest('[data-action="compose"]');
      if (el && page.contains(el)) this.openEditor({ studentId: el.dataset.id, studentName: el.dataset.name, classId: this._classId });
    });
    page.addEventListener('change', (e) => {
      if (e.target.matches && e.target.matches('[data-fb="class"]')) {
        this._classId = e.target.value;
        this.render();
      }
    });
  },

  /** The editor for one student (see editor.js); answers { el, close, ready }. */
  openEditor({ studentId, studentName, classId }) {
    return openFeedbackEditor(this, { studentId, studentName, classId });
  },

  _renderAnalysisCard(analysis) {
    return analysisCard(analysis);
  },

  /** The model's prompt from the analysis alone: no key, no request. */
  _buildPrompt(studentName, analysis) {
    return buildPrompt(studentName, analysis);
  },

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
