// The parent report: its builder (opened from the class page) and the public viewer the start-up
// shows for "?report=". No page of its own.
export default {
  feature: 'student-report',
  windows: ['StudentReportModule'],
  load: () => import('./student-report.js'),
  routes: [],
};
