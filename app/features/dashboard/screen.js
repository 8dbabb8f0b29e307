// The teacher's landing page: material counts, class results, often-missed questions, recent activity.
import { WELCOME } from './welcome.js';

export default {
  feature: 'dashboard',
  windows: ['DashboardModule'],
  load: () => import('./dashboard.js'),
  startup: 'init-skip',
  routes: [
    {
      route: 'teacher/dashboard', page: 't-dashboard', workspace: 'teacher',
      sidebar: { section: 'overview', label: 'Dashboard', icon: 'layoutDashboard', order: 10 },
      map: { group: 'daily', icon: 'layoutDashboard', name: 'Dashboard', desc: 'Tổng quan lớp học, bài nộp mới và những việc cần làm hôm nay.', order: 10 },
      keywords: 'dashboard tong quan trang chu viec can lam',
    },
  ],
  pages: [
    { id: 't-dashboard', title: 'Dashboard — Tổng quan', sub: 'Tổng quan lớp học, bài giao và kết quả gần đây của bạn.', body: WELCOME },
  ],
  events: {
    'files:added': 'render',
    'files:removed': 'render',
    'questions:added': 'render',
    'questions:removed': 'render',
    'questions:bulkAdded': 'render',
    'questions:bulkRemoved': 'render',
    'exams:added': 'render',
    'exams:removed': 'render',
    'results:added': 'render',
    'results:removed': 'render',
  },
};
