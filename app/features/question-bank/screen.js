// The question bank with its dialogs, file import and exam-from-selection.
export default {
  feature: 'question-bank',
  windows: ['QuestionBankModule'],
  load: () => import('./question-bank.js'),
  startup: 'init',
  routes: [
    {
      route: 'teacher/question-bank', page: 't-question-bank', workspace: 'teacher',
      sidebar: { section: 'content', label: 'Ngân hàng câu hỏi', icon: 'book', order: 30 },
      map: { group: 'content', icon: 'book', name: 'Ngân hàng câu hỏi', desc: 'Xem, sửa, lọc và chia sẻ mọi câu hỏi bạn đã tạo.', order: 30 },
      keywords: 'ngan hang cau hoi question bank sua cau hoi',
    },
  ],
  pages: [
    { id: 't-question-bank', title: 'Ngân hàng câu hỏi', sub: 'Tất cả câu hỏi của bạn, lọc theo chương và mức độ.', empty: { icon: 'book', title: 'Ngân hàng câu hỏi đang trống', text: 'Câu hỏi do AI tạo hoặc bạn tự soạn sẽ được lưu tại đây.' } },
  ],
  events: {
    'questions:added': (d, shell) => {
      shell.render('QuestionBankModule');
      shell.bump('teacher/question-bank');
    },
    'questions:updated': 'render',
    'questions:removed': 'render',
    'questions:bulkAdded': (d, shell) => {
      shell.render('QuestionBankModule');
      const count = Number(d && d.count);
      shell.bump('teacher/question-bank', count > 0 ? count : 1);
    },
    'questions:bulkRemoved': 'render',
    // "Đã dùng" counts the exams that list a question.
    'exams:added': 'render',
    'exams:removed': 'render',
  },
};
