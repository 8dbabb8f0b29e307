// The class leaderboard for teachers and students; each route draws its own page.
export default {
  feature: 'leaderboard',
  windows: ['LeaderboardModule'],
  load: () => import('./leaderboard.js'),
  routes: [
    {
      route: 'teacher/leaderboard', page: 't-leaderboard', workspace: 'teacher',
      sidebar: { section: 'results', label: 'Bảng xếp hạng', icon: 'award', order: 20 },
      map: { group: 'assess', icon: 'award', name: 'Bảng xếp hạng', desc: 'Thứ hạng của học sinh trong từng lớp.', order: 20 },
      keywords: 'bang xep hang thu hang top leaderboard',
      enter: ({ run }) => run('LeaderboardModule', 'render', 't-leaderboard'),
    },
    {
      route: 'student/leaderboard', page: 's-leaderboard', workspace: 'student',
      sidebar: { section: 'social', label: 'Bảng xếp hạng', icon: 'award', order: 20 },
      map: { group: 'compete', icon: 'award', name: 'Bảng xếp hạng', desc: 'Xem thứ hạng của em so với các bạn trong lớp.', order: 20 },
      keywords: 'bang xep hang thu hang top leaderboard',
      enter: ({ run }) => run('LeaderboardModule', 'render', 's-leaderboard'),
    },
  ],
  pages: [
    { id: 't-leaderboard', title: 'Bảng xếp hạng', sub: 'Xếp hạng học sinh trong lớp theo điểm và số bài đã làm.', empty: { icon: 'award', title: 'Chưa có xếp hạng', text: 'Bảng xếp hạng được tính từ kết quả làm bài của lớp.' } },
    { id: 's-leaderboard', title: 'Bảng xếp hạng', sub: 'Thứ hạng của em trong lớp.', empty: { icon: 'award', title: 'Chưa có xếp hạng', text: 'Bảng xếp hạng được tính từ kết quả làm bài của lớp.' } },
  ],
};
