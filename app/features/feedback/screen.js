// Feedback notes to students: a class's members, the editor with the AI suggestion, earlier notes.
export default {
  feature: 'feedback',
  windows: ['FeedbackMgr'],
  load: () => import('./feedback.js'),
  routes: [
    {
      route: 'teacher/feedback', page: 't-feedback', workspace: 'teacher',
      sidebar: { section: 'results', label: 'Nhận xét HS', icon: 'message', order: 50 },
      map: { group: 'assess', icon: 'message', name: 'Nhận xét HS', desc: 'Viết nhận xét cho từng học sinh và đọc góp ý của các em.', order: 50 },
      keywords: 'nhan xet hoc sinh gop y feedback',
    },
  ],
  pages: [
    { id: 't-feedback', title: 'Nhận xét học sinh', sub: 'Nhận xét và lời khuyên gửi tới từng học sinh.', empty: { icon: 'message', title: 'Chưa có nhận xét nào', text: 'Nhận xét bạn gửi sẽ được lưu tại đây.' } },
  ],
};
