// The gradebook: every attempt of the teacher's students, one grade per student and exam.
export default {
  feature: 'results',
  windows: ['TeacherResultsModule'],
  load: () => import('./results.js'),
  routes: [
    {
      route: 'teacher/results', page: 't-results', workspace: 'teacher',
      sidebar: { section: 'results', label: 'Bảng điểm', icon: 'chartBar', order: 10 },
      map: { group: 'assess', icon: 'chartBar', name: 'Bảng điểm', desc: 'Mọi lượt làm bài của học sinh theo lớp và theo đề, xuất ra file CSV.', order: 10 },
      keywords: 'bang diem ket qua diem so gradebook csv',
    },
  ],
  pages: [
    { id: 't-results', title: 'Bảng điểm', sub: 'Điểm của học sinh theo lớp và theo bài được giao.', empty: { icon: 'chartBar', title: 'Chưa có kết quả nào', text: 'Điểm sẽ xuất hiện khi học sinh nộp bài được giao.' } },
  ],
  events: {
    'results:added': (d, shell) => {
      shell.render('TeacherResultsModule');
      if (shell.mod('Auth')?.role === 'teacher') shell.bump('teacher/results');
    },
    'results:removed': 'render',
  },
};
