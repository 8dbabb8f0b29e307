// The three print pages: the exam paper, the answer key and the answer sheet of a local exam.
export default {
  feature: 'print',
  windows: ['PrintModule'],
  load: () => import('./print.js'),
  startup: 'init-skip',
  routes: [
    {
      route: 'teacher/print', page: 't-print', workspace: 'teacher',
      sidebar: { section: 'print', label: 'In đề học sinh', icon: 'printer', order: 10 },
      map: { group: 'print', icon: 'printer', name: 'In đề học sinh', desc: 'In đề thi ra giấy cho học sinh làm bài trên lớp.', order: 10 },
      keywords: 'in de hoc sinh de giay print',
      enter: ({ run }) => run('PrintModule', 'render', 't-print', 'exam'),
    },
    {
      route: 'teacher/print-answer', page: 't-print-answer', workspace: 'teacher',
      sidebar: { section: 'print', label: 'In đáp án', icon: 'checkCircle', order: 20 },
      map: { group: 'print', icon: 'checkCircle', name: 'In đáp án', desc: 'In bảng đáp án của đề để chấm bài nhanh.', order: 20 },
      keywords: 'in dap an print answer',
      enter: ({ run }) => run('PrintModule', 'render', 't-print-answer', 'answer'),
    },
    {
      route: 'teacher/print-sheet', page: 't-print-sheet', workspace: 'teacher',
      sidebar: { section: 'print', label: 'Phiếu trả lời', icon: 'grid', order: 30 },
      map: { group: 'print', icon: 'grid', name: 'Phiếu trả lời', desc: 'In phiếu tô đáp án trắc nghiệm cho học sinh.', order: 30 },
      keywords: 'phieu tra loi phieu to answer sheet',
      enter: ({ run }) => run('PrintModule', 'render', 't-print-sheet', 'sheet'),
    },
  ],
  pages: [
    { id: 't-print', title: 'In đề cho học sinh', sub: 'Bản in đề thi dành cho học sinh.', empty: { icon: 'printer', title: 'Chưa có đề để in', text: 'Tạo đề trước, sau đó chọn đề để in.' } },
    { id: 't-print-answer', title: 'In đáp án', sub: 'Bản in đáp án dành cho giáo viên.', empty: { icon: 'checkCircle', title: 'Chưa có đáp án để in', text: 'Đáp án được lấy từ các đề bạn đã tạo.' } },
    { id: 't-print-sheet', title: 'Phiếu trả lời trắc nghiệm', sub: 'Phiếu tô đáp án cho bài kiểm tra trên giấy.', empty: { icon: 'grid', title: 'Chưa có phiếu trả lời', text: 'Chọn đề để in phiếu trả lời tương ứng.' } },
  ],
  events: {
    'exams:added': (d, shell) => {
      if (d && d.title) shell.run('PrintModule', 'init');
    },
  },
};
