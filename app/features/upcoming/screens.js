// Screens that are on the page but not built yet: their sidebar entries, map cards and empty pages,
// and the names the shell will call once they exist (a name that is not on `window` is skipped).
// A feature that gets built moves its descriptor into its own folder and drops it from this list.

export default [
  {
    feature: 'broadcast',
    windows: ['BroadcastModule'],
    routes: [
      {
        route: 'teacher/broadcast', page: 't-broadcast', workspace: 'teacher',
        sidebar: { section: 'overview', label: 'Gửi thông báo', icon: 'megaphone', order: 30 },
        map: { group: 'daily', icon: 'megaphone', name: 'Gửi thông báo', desc: 'Gửi thông báo tới học sinh các lớp, hoặc tới giáo viên trong trường.', order: 30 },
        keywords: 'gui thong bao loa thong bao chung broadcast',
      },
    ],
    pages: [
      { id: 't-broadcast', title: 'Gửi thông báo', sub: 'Gửi thông báo tới học sinh các lớp hoặc giáo viên trong trường.', empty: { icon: 'megaphone', title: 'Chưa gửi thông báo nào', text: 'Thông báo đã gửi và số người đã đọc sẽ được liệt kê ở đây.' } },
    ],
  },
  {
    feature: 'manage-seats',
    windows: ['ManageSeatsModule'],
    routes: [
      {
        route: 'teacher/manage-seats', page: 't-manage-seats', workspace: 'teacher',
        sidebar: { section: 'school', label: 'Quản lý giáo viên', icon: 'users', order: 10 },
        map: { group: 'school', icon: 'users', name: 'Quản lý giáo viên', desc: 'Mời giáo viên vào trường, xem ai đang trực tuyến và gỡ khỏi trường.', order: 10 },
        keywords: 'quan ly giao vien moi giao vien truong hoc seat',
      },
    ],
    pages: [
      { id: 't-manage-seats', title: 'Quản lý giáo viên', sub: 'Giáo viên thuộc trường, lời mời và chỗ sử dụng.', empty: { icon: 'users', title: 'Chưa có giáo viên nào', text: 'Mời giáo viên tham gia trường bằng đường link.' } },
    ],
  },
  {
    feature: 'activity-monitor',
    windows: ['ActivityMonitorModule'],
    routes: [
      {
        route: 'teacher/activity-monitor', page: 't-activity-monitor', workspace: 'teacher',
        sidebar: { section: 'school', label: 'Theo dõi hoạt động', icon: 'activity', order: 20 },
        map: { group: 'school', icon: 'activity', name: 'Theo dõi hoạt động', desc: 'Xem mỗi giáo viên trong trường dùng ứng dụng bao lâu.', order: 20 },
        keywords: 'theo doi hoat dong truc tuyen online thoi gian su dung activity',
      },
    ],
    pages: [
      { id: 't-activity-monitor', title: 'Theo dõi hoạt động', sub: 'Giáo viên đang trực tuyến và thời gian sử dụng gần đây.', empty: { icon: 'activity', title: 'Chưa có dữ liệu hoạt động', text: 'Hoạt động của giáo viên trong trường sẽ hiện tại đây.' } },
    ],
  },
];
