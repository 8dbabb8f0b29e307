// The shell's answers to data events: re-render the screens that show the data, note it in the
// notification list, and raise the sidebar counter unless its page is the one showing.
import { Bus } from '../foundation/bus.js';
import { Nav } from './nav.js';
import { SidebarNotify } from './sidebar-notify.js';
import { mod, run } from '../foundation/modules.js';

const rerender = (...names) => { for (const n of names) run(n, 'render'); };
const bumpUnlessShowing = (route, pageId, n = 1) => { if (!Nav.isShowing(pageId)) SidebarNotify.bump(route, n); };
const notify = (text, sub) => run('NotificationsModule', 'push', text, sub);
const RESULT_SCREENS = ['HistoryModule', 'DashboardModule', 'StudentHomeModule', 'StudentProgressModule', 'WeaknessModule', 'TeacherResultsModule', 'TeacherAnalysisModule'];

/** event → what the shell does, in the order it does it */
export const SHELL_EVENTS = {
  'files:added': (d) => {
    rerender('UploadModule', 'StudentUploadModule', 'DashboardModule');
    if (d && d.name) notify('Upload tài liệu: ' + d.name, 'File mới');
  },
  'files:updated': () => rerender('UploadModule', 'StudentUploadModule'),
  'files:removed': () => rerender('UploadModule', 'StudentUploadModule', 'DashboardModule'),
  'questions:added': () => {
    rerender('QuestionBankModule', 'CreateExamModule', 'DashboardModule');
    bumpUnlessShowing('teacher/question-bank', 't-question-bank');
  },
  'questions:updated': () => rerender('QuestionBankModule', 'CreateExamModule'),
  'questions:removed': () => rerender('QuestionBankModule', 'CreateExamModule', 'DashboardModule'),
  'questions:bulkAdded': (d) => {
    rerender('QuestionBankModule', 'CreateExamModule', 'UploadModule', 'DashboardModule');
    const count = d && d.count;
    bumpUnlessShowing('teacher/question-bank', 't-question-bank', Number(count) > 0 ? Number(count) : 1);
    const flash = mod('FlashcardModule');
    if (flash) {
      flash.deck = [];
      run('FlashcardModule', 'render');
    }
    if (count) notify('Thêm ' + count + ' câu hỏi mới', (d && d.source) || 'Ngân hàng');
  },
  'questions:bulkRemoved': () => rerender('QuestionBankModule', 'CreateExamModule', 'DashboardModule'),
  'exams:added': (d) => {
    rerender('ExamListModule', 'DashboardModule');
    bumpUnlessShowing('teacher/exam-list', 't-exam-list');
    if (d && d.title) {
      notify('Tạo đề: ' + d.title, 'Đề mới');
      rerender('StudentHomeModule');
      run('PrintModule', 'init');
    }
  },
  'exams:removed': () => rerender('ExamListModule', 'DashboardModule'),
  'results:added': (d) => {
    rerender(...RESULT_SCREENS);
    if (d && d.examTitle) notify('Nộp bài: ' + d.examTitle, 'Điểm: ' + d.score);
    if (mod('Auth')?.role === 'teacher') bumpUnlessShowing('teacher/results', 't-results');
  },
  'results:removed': () => rerender(...RESULT_SCREENS),
  'class:approval': () => run('ClassMgr', 'renderSidebar'),
};

export const ShellEvents = {
  _registered: false,

  register() {
    if (this._registered) return;
    this._registered = true;
    for (const [event, handler] of Object.entries(SHELL_EVENTS)) Bus.on(event, handler);
  },
};
