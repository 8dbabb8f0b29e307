// The school: announcements with their listener, teacher management and the activity monitor (the
// last two in the section shown to school administrators), and joining a school by invitation.
export default [
  {
    feature: 'broadcast',
    windows: ['BroadcastModule'],
    load: () => import('./broadcast.js'),
    routes: [
      {
        route: 'teacher/broadcast', page: 't-broadcast', workspace: 'teacher',
        sidebar: { section: 'overview', label: 'Gửi thông báo', icon: 'megaphone', order: 30 },
        map: { group: 'daily', icon: 'megaphone', name: 'Gửi thông báo', desc: 'Gửi thông báo tới học sinh các lớp, hoặc tới giáo viên trong trường.', order: 30 },
        keywords: 'gui thong bao loa thong bao chung broadcast',
      },
    ],
    pages: [
      { id: 't-broadcast', title: 'Gửi thông báo', sub: 'Gửi thông báo cho cả trường (Admin) hoặc lớp/HS (Giáo viên).' },
    ],
  },
  {
    feature: 'manage-seats',
    windows: ['ManageSeatsModule'],
    load: () => import('./manage-seats.js'),
    routes: [
      {
        route: 'teacher/manage-seats', page: 't-manage-seats', workspace: 'teacher',
        sidebar: { section: 'school', label: 'Quản lý giáo viên', icon: 'users', order: 10 },
        map: { group: 'school', icon: 'users', name: 'Quản lý giáo viên', desc: 'Mời giáo viên vào trường, xem ai đang trực tuyến và gỡ khỏi trường.', order: 10 },
        keywords: 'quan ly giao vien moi giao vien truong hoc seat',
      },
    ],
    pages: [
      { id: 't-manage-seats', title: 'Quản lý giáo viên', sub: 'Mời giáo viên vào trường, xem ai đang trực tuyến và gỡ khỏi trường.' },
    ],
  },
  {
    feature: 'activity-monitor',
    windows: ['ActivityMonitorModule'],
    load: () => import('./activity-monitor.js'),
    routes: [
      {
        route: 'teacher/activity-monitor', page: 't-activity-monitor', workspace: 'teacher',
        sidebar: { section: 'school', label: 'Theo dõi hoạt động', icon: 'activity', order: 20 },
        map: { group: 'school', icon: 'activity', name: 'Theo dõi hoạt động', desc: 'Xem mỗi giáo viên trong trường dùng ứng dụng bao lâu.', order: 20 },
        keywords: 'theo doi hoat dong truc tuyen online thoi gian su dung activity',
      },
    ],
    pages: [
      { id: 't-activity-monitor', title: 'Theo dõi hoạt động', sub: 'Thời gian sử dụng app của các giáo viên trong trường.' },
    ],
  },
  {
    // every signed-in user listens for announcements; the compose screen stays unloaded meanwhile
    feature: 'broadcast-listener',
    windows: ['BroadcastListener'],
    load: () => import('./broadcast-listener.js'),
    routes: [],
  },
  {
    feature: 'school-invite',
    windows: ['SchoolInvite'],
    load: () => import('./school-invite.js'),
    routes: [],
  },
];
