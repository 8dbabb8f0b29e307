// What happens on entering a route from the sidebar, after the page switch: the screen's own refresh.
// A screen that is not part of the build is skipped (see `run`).
import { mod, run } from '../foundation/modules.js';

const render = (name) => () => run(name, 'render');

export const ROUTE_CALLS = {
  // teacher workspace
  'teacher/dashboard': render('DashboardModule'),
  'teacher/notifications': () => {
    run('NotificationsModule', 'markAllRead');
    run('NotificationsModule', 'render');
  },
  'teacher/broadcast': render('BroadcastModule'),
  'teacher/catalog': render('CatalogModule'),
  'teacher/upload': render('UploadModule'),
  'teacher/question-bank': render('QuestionBankModule'),
  'teacher/exam-list': render('ExamListModule'),
  'teacher/class': render('ClassMgr'),
  'teacher/assign': render('AssignMgr'),
  'teacher/materials': render('MaterialMgr'),
  'teacher/battle': render('TeacherBattleModule'),
  'teacher/manage-seats': render('ManageSeatsModule'),
  'teacher/activity-monitor': render('ActivityMonitorModule'),
  'teacher/results': render('TeacherResultsModule'),
  'teacher/leaderboard': render('LeaderboardModule'),
  'teacher/analysis': render('TeacherAnalysisModule'),
  'teacher/report': render('TeacherReportModule'),
  'teacher/feedback': render('FeedbackMgr'),
  'teacher/print': () => run('PrintModule', 'render', 't-print', 'exam'),
  'teacher/print-answer': () => run('PrintModule', 'render', 't-print-answer', 'answer'),
  'teacher/print-sheet': () => run('PrintModule', 'render', 't-print-sheet', 'sheet'),
  'teacher/export': render('DataExportModule'),
  'teacher/own-supabase': render('OwnSupabaseModule'),
  'teacher/admin-monitoring': render('AdminMonitoring'),
  'teacher/admin-settings': render('AdminPageModule'),
  'teacher/dev-infrastructure': null, // static page
  'teacher/profile': () => run('ProfileModule', 'render', 't-profile'),
  'teacher/settings': render('GeneralSettingsModule'),
  'teacher/api': () => run('SettingsModule', 'init'),

  // student workspace
  'student/overview': render('StudentHomeModule'),
  'student/notifications': () => {
    run('StudentNotifs', '_markAllRead');
    run('StudentNotifs', 'render');
  },
  'student/home': () => {
    const cloud = mod('Cloud');
    if (cloud && typeof cloud.enabled === 'function' && cloud.enabled() && mod('Auth')?.role === 'student') run('StudentClassMgr', 'render');
  },
  'student/materials': () => {
    run('MaterialReader', 'render');
    run('MaterialReader', 'refreshBadge');
  },
  'student/upload': render('StudentUploadModule'),
  'student/quiz': () => {
    const quiz = mod('QuizModule');
    if (quiz) quiz.state = null;
    run('QuizModule', 'showPicker');
  },
  'student/flashcard': render('FlashcardModule'),
  'student/progress': render('StudentProgressModule'),
  'student/history': render('HistoryModule'),
  'student/weakness': render('WeaknessModule'),
  'student/group': render('BattleModule'),
  'student/leaderboard': render('LeaderboardModule'),
  'student/profile': () => run('ProfileModule', 'render', 's-profile'),
};

export const RouteCalls = {
  _installed: false,

  /** One document click listener: the refresh of the clicked sidebar entry's route. */
  install(doc = document) {
    if (this._installed) return;
    this._installed = true;
    doc.addEventListener('click', (e) => {
      const entry = e.target && typeof e.target.closest === 'function' ? e.target.closest('.sidebar [data-route]') : null;
      if (entry) this.enter(entry.dataset.route);
    });
  },

  enter(route) {
    const call = ROUTE_CALLS[route];
    if (call) call();
  },
};
