// Assignments: give exams to classes with deadlines and attempt limits; retakes and personal extensions.
export default {
  feature: 'assignments',
  windows: ['AssignMgr', 'ExtensionModal'],
  load: () => import('./index.js'),
  routes: [
    {
      route: 'teacher/assign', page: 't-assign', workspace: 'teacher',
      sidebar: { section: 'classes', label: 'Giao bài tập', icon: 'listChecks', order: 20 },
      map: { group: 'classes', icon: 'listChecks', name: 'Giao bài tập', desc: 'Giao đề cho lớp với hạn nộp và số lần làm, gia hạn hoặc cho làm lại.', order: 20 },
      keywords: 'giao bai tap bai giao han nop gia han lam lai assignment',
    },
  ],
  pages: [
    { id: 't-assign', title: 'Giao bài tập', sub: 'Giao đề cho lớp với hạn nộp và số lần làm bài.', empty: { icon: 'listChecks', title: 'Chưa giao bài nào', text: 'Bài đã giao, hạn nộp và yêu cầu làm lại sẽ hiện tại đây.' } },
  ],
  events: {
    'exams:added': 'render',
    'exams:removed': 'render',
  },
};
