// The exam builder, reached from the exam list and the dashboard.
export default {
  feature: 'create-exam',
  windows: ['CreateExamModule'],
  load: () => import('./create-exam.js'),
  startup: 'init',
  routes: [
    {
      route: 'teacher/create-exam', page: 't-create-exam', workspace: 'teacher',
      enter: null,
    },
  ],
  pages: [
    { id: 't-create-exam', title: 'Tạo đề', sub: 'Chọn chương, số câu và thời gian để tạo đề từ ngân hàng câu hỏi.', empty: { icon: 'plusCircle', title: 'Tạo đề mới', text: 'Ngân hàng cần có câu hỏi trước khi tạo đề.' } },
  ],
  events: {
    'questions:added': 'render',
    'questions:updated': 'render',
    'questions:removed': 'render',
    'questions:bulkAdded': 'render',
    'questions:bulkRemoved': 'render',
  },
};
