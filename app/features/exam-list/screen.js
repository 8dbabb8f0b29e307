// The teacher's list of finished exams: trial run, exam codes, assignment badges, deletion.
export default {
  feature: 'exam-list',
  windows: ['ExamListModule'],
  load: () => import('./exam-list.js'),
  routes: [
    {
      route: 'teacher/exam-list', page: 't-exam-list', workspace: 'teacher',
      sidebar: { section: 'content', label: 'Danh sách đề', icon: 'fileText', order: 40 },
      map: { group: 'content', icon: 'fileText', name: 'Danh sách đề', desc: 'Các đề đã tạo: xem, in, giao cho lớp, hoặc tạo đề mới.', order: 40 },
      keywords: 'danh sach de thi tao de ra de exam',
    },
  ],
  pages: [
    { id: 't-exam-list', title: 'Danh sách đề', sub: 'Các đề đã tạo: xem, in, giao cho lớp hoặc xuất file.', empty: { icon: 'fileText', title: 'Chưa có đề nào', text: 'Tạo đề đầu tiên từ ngân hàng câu hỏi chỉ trong vài bước.' } },
  ],
  events: {
    'exams:added': (d, shell) => {
      shell.render('ExamListModule');
      shell.bump('teacher/exam-list');
    },
    'exams:removed': 'render',
  },
};
