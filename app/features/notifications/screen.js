// The teacher's notifications: the class's submissions and joins, and the program's own notes.
export default {
  feature: 'notifications',
  windows: ['NotificationsModule'],
  load: () => import('./notifications.js'),
  routes: [
    {
      route: 'teacher/notifications', page: 't-notifications', workspace: 'teacher',
      sidebar: { section: 'overview', label: 'Thông báo', icon: 'bell', order: 20, count: 'notif-badge' },
      map: { group: 'daily', icon: 'bell', name: 'Thông báo', desc: 'Bài nộp mới, yêu cầu vào lớp và xin làm lại của học sinh.', order: 20 },
      keywords: 'thong bao bai nop yeu cau vao lop notification',
      enter: ({ run }) => {
        run('NotificationsModule', 'markAllRead');
        run('NotificationsModule', 'render');
      },
    },
  ],
  pages: [
    { id: 't-notifications', title: 'Thông báo', sub: 'Bài nộp mới, yêu cầu vào lớp và tin nhắn từ hệ thống.', empty: { icon: 'bell', title: 'Chưa có thông báo nào', text: 'Khi học sinh nộp bài hoặc xin vào lớp, thông báo sẽ xuất hiện tại đây.' } },
  ],
  events: {
    'files:added': (d, shell) => {
      if (d && d.name) shell.run('NotificationsModule', 'push', 'Upload tài liệu: ' + d.name, 'File mới');
    },
    'questions:bulkAdded': (d, shell) => {
      if (d && d.count) shell.run('NotificationsModule', 'push', 'Thêm ' + d.count + ' câu hỏi mới', d.source || 'Ngân hàng');
    },
    'exams:added': (d, shell) => {
      if (d && d.title) shell.run('NotificationsModule', 'push', 'Tạo đề: ' + d.title, 'Đề mới');
    },
    'results:added': (d, shell) => {
      if (d && d.examTitle) shell.run('NotificationsModule', 'push', 'Nộp bài: ' + d.examTitle, 'Điểm: ' + d.score);
    },
  },
};
