// The weakness coach: questions a student keeps getting wrong.
export default {
  feature: 'weakness',
  windows: ['WeaknessModule'],
  load: () => import('./weakness.js'),
  routes: [
    {
      route: 'student/weakness', page: 's-weakness', workspace: 'student',
      sidebar: { section: 'progress', label: 'Điểm yếu cần ôn', icon: 'target', order: 30 },
      map: { group: 'progress', icon: 'target', name: 'Điểm yếu cần ôn', desc: 'Smart Coach gợi ý câu hay sai, ôn lại đúng tự khỏi.', order: 30 },
      keywords: 'diem yeu cau sai on lai smart coach weakness',
    },
  ],
  pages: [
    { id: 's-weakness', title: 'Điểm yếu cần ôn', sub: 'Những câu em hay sai, ôn lại cho đến khi nhớ.', empty: { icon: 'target', title: 'Chưa có điểm yếu nào', text: 'Sau vài bài làm, Voxamel sẽ gợi ý những câu cần ôn lại.' } },
  ],
  events: {
    'results:added': 'render',
    'results:removed': 'render',
  },
};
