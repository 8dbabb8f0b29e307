// The student's progress: scores of the last twenty attempts as a bar chart with the pass line.
export default {
  feature: 'progress',
  windows: ['StudentProgressModule'],
  load: () => import('./student-progress.js'),
  routes: [
    {
      route: 'student/progress', page: 's-progress', workspace: 'student',
      sidebar: { section: 'progress', label: 'Tiến độ của tôi', icon: 'chartLine', order: 10 },
      map: { group: 'progress', icon: 'chartLine', name: 'Tiến độ của tôi', desc: 'Biểu đồ điểm của em theo thời gian và theo từng chương.', order: 10 },
      keywords: 'tien do bieu do diem so tien bo progress',
    },
  ],
  pages: [
    { id: 's-progress', title: 'Tiến độ của tôi', sub: 'Theo dõi điểm số của bạn qua từng lần làm bài' },
  ],
  events: {
    'results:added': 'render',
    'results:removed': 'render',
  },
};
