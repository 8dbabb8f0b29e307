// A student's attempts: list, review and retake.
export default {
  feature: 'history',
  windows: ['HistoryModule'],
  load: () => import('./history.js'),
  routes: [
    {
      route: 'student/history', page: 's-history', workspace: 'student',
      sidebar: { section: 'progress', label: 'Lịch sử làm bài', icon: 'clock', order: 20 },
      map: { group: 'progress', icon: 'clock', name: 'Lịch sử làm bài', desc: 'Xem lại các bài đã làm cùng đáp án, và làm lại khi cần.', order: 20 },
      keywords: 'lich su bai da lam xem lai lam lai ket qua diem history',
    },
  ],
  pages: [
    { id: 's-history', title: 'Lịch sử làm bài', sub: 'Tất cả lượt làm bài, xem lại từng câu và làm lại.', empty: { icon: 'clock', title: 'Chưa có lượt làm bài nào', text: 'Bài em đã nộp sẽ được lưu tại đây.' } },
  ],
  events: {
    'results:added': 'render',
    'results:removed': 'render',
  },
};
