// Item analysis: the questions and chapters the teacher's students answer wrongly most often.
export default {
  feature: 'analysis',
  windows: ['TeacherAnalysisModule'],
  load: () => import('./analysis.js'),
  routes: [
    {
      route: 'teacher/analysis', page: 't-analysis', workspace: 'teacher',
      sidebar: { section: 'results', label: 'Phân tích lỗi sai', icon: 'target', order: 30 },
      map: { group: 'assess', icon: 'target', name: 'Phân tích lỗi sai', desc: 'Câu nào nhiều học sinh sai nhất và học sinh nào cần kèm thêm.', order: 30 },
      keywords: 'phan tich loi sai cau sai nhieu item analysis',
    },
  ],
  pages: [
    { id: 't-analysis', title: 'Phân tích lỗi sai', sub: 'Những câu học sinh hay làm sai và lựa chọn gây nhầm lẫn.', empty: { icon: 'target', title: 'Chưa đủ dữ liệu để phân tích', text: 'Phân tích sẽ có khi học sinh bắt đầu nộp bài.' } },
  ],
  events: {
    'results:added': 'render',
    'results:removed': 'render',
  },
};
