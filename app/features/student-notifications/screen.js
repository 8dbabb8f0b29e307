// The student's notifications: assignments, feedback, class decisions, battles and announcements.
export default {
  feature: 'student-notifications',
  windows: ['StudentNotifs'],
  load: () => import('./student-notifs.js'),
  routes: [
    {
      route: 'student/notifications', page: 's-notifications', workspace: 'student',
      sidebar: { section: 'overview', label: 'Thông báo', icon: 'bell', order: 20, count: 's-notif-badge' },
      map: { group: 'daily', icon: 'bell', name: 'Thông báo', desc: 'Đọc thông báo mới của thầy cô và của hệ thống.', order: 30 },
      keywords: 'thong bao tin nhan tin moi notification',
      enter: ({ run }) => {
        run('StudentNotifs', '_markAllRead');
        run('StudentNotifs', 'render');
      },
    },
  ],
  pages: [
    { id: 's-notifications', title: 'Thông báo', sub: 'Bài mới được giao, nhận xét và tin từ giáo viên.', empty: { icon: 'bell', title: 'Chưa có thông báo nào', text: 'Khi giáo viên giao bài hoặc gửi nhận xét, em sẽ thấy ở đây.' } },
  ],
};
