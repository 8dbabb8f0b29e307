// The student's overview: official scores apart from self-study, streaks, open exams, recent attempts.
export default {
  feature: 'student-home',
  windows: ['StudentHomeModule'],
  load: () => import('./student-home.js'),
  startup: 'init',
  routes: [
    {
      route: 'student/overview', page: 's-overview', workspace: 'student',
      sidebar: { section: 'overview', label: 'Tổng quan', icon: 'home', order: 10 },
      map: { group: 'daily', icon: 'layoutDashboard', name: 'Tổng quan', desc: 'Xem nhanh điểm gần đây, bài cần làm và gợi ý ôn tập cho hôm nay.', order: 10 },
      keywords: 'tong quan trang chu home dashboard hom nay',
    },
  ],
  pages: [
    { id: 's-overview', title: 'Tổng quan', sub: 'Bài cần làm, điểm gần đây và tiến độ học tập của em.' },
  ],
  events: {
    'exams:added': 'render',
    'results:added': 'render',
    'results:removed': 'render',
  },
};
