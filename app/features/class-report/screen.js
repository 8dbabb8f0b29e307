// The class report: ranking, pass rate, weak chapters and a CSV of one class.
export default {
  feature: 'class-report',
  windows: ['TeacherReportModule'],
  load: () => import('./report.js'),
  routes: [
    {
      route: 'teacher/report', page: 't-report', workspace: 'teacher',
      sidebar: { section: 'results', label: 'Báo cáo lớp', icon: 'chartLine', order: 40 },
      map: { group: 'assess', icon: 'chartLine', name: 'Báo cáo lớp', desc: 'Báo cáo tổng hợp của lớp và báo cáo từng em gửi phụ huynh.', order: 40 },
      keywords: 'bao cao lop phu huynh report',
    },
  ],
  pages: [
    { id: 't-report', title: 'Báo cáo lớp', sub: 'Tổng hợp kết quả của lớp và báo cáo gửi phụ huynh.', empty: { icon: 'chartLine', title: 'Chưa có báo cáo', text: 'Chọn lớp để xem báo cáo tổng hợp.' } },
  ],
};
