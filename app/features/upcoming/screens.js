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
    feature: 'battle-host',
    windows: ['TeacherBattleModule'],
    routes: [
      {
        route: 'teacher/battle', page: 't-battle', workspace: 'teacher',
        sidebar: { section: 'classes', label: 'Phòng đấu thi', icon: 'trophy', order: 40 },
        map: { group: 'classes', icon: 'trophy', name: 'Phòng đấu thi', desc: 'Mở phòng thi đấu trực tiếp, học sinh vào bằng mã phòng và trả lời cùng lúc.', order: 50 },
        keywords: 'phong dau thi thi dau battle truc tiep ma phong',
      },
    ],
    pages: [
      { id: 't-battle', title: 'Phòng đấu thi', sub: 'Mở phòng thi đấu trực tiếp để cả lớp cùng trả lời.', empty: { icon: 'trophy', title: 'Chưa có phòng đấu nào', text: 'Mở phòng, chia sẻ mã và bắt đầu khi học sinh đã vào đủ.' } },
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
  {
    feature: 'leaderboard',
    windows: ['LeaderboardModule'],
    routes: [
      {
        route: 'teacher/leaderboard', page: 't-leaderboard', workspace: 'teacher',
        sidebar: { section: 'results', label: 'Bảng xếp hạng', icon: 'award', order: 20 },
        map: { group: 'assess', icon: 'award', name: 'Bảng xếp hạng', desc: 'Thứ hạng của học sinh trong từng lớp.', order: 20 },
        keywords: 'bang xep hang thu hang top leaderboard',
      },
      {
        route: 'student/leaderboard', page: 's-leaderboard', workspace: 'student',
        sidebar: { section: 'social', label: 'Bảng xếp hạng', icon: 'award', order: 20 },
        map: { group: 'compete', icon: 'award', name: 'Bảng xếp hạng', desc: 'Xem thứ hạng của em so với các bạn trong lớp.', order: 20 },
        keywords: 'bang xep hang thu hang top leaderboard',
      },
    ],
    pages: [
      { id: 't-leaderboard', title: 'Bảng xếp hạng', sub: 'Xếp hạng học sinh trong lớp theo điểm và số bài đã làm.', empty: { icon: 'award', title: 'Chưa có xếp hạng', text: 'Bảng xếp hạng được tính từ kết quả làm bài của lớp.' } },
      { id: 's-leaderboard', title: 'Bảng xếp hạng', sub: 'Thứ hạng của em trong lớp.', empty: { icon: 'award', title: 'Chưa có xếp hạng', text: 'Bảng xếp hạng được tính từ kết quả làm bài của lớp.' } },
    ],
  },
  {
    feature: 'battle',
    windows: ['BattleModule'],
    routes: [
      {
        route: 'student/group', page: 's-group', workspace: 'student',
        sidebar: { section: 'social', label: 'Thi cùng bạn bè', icon: 'trophy', order: 10 },
        map: { group: 'compete', icon: 'trophy', name: 'Thi cùng bạn bè', desc: 'Nhập mã phòng để vào phòng đấu thi và trả lời nhanh cùng cả lớp.', order: 10 },
        keywords: 'thi dau phong dau thi cung ban be ma phong battle doi khang',
      },
    ],
    pages: [
      { id: 's-group', title: 'Thi cùng bạn bè', sub: 'Vào phòng đấu bằng mã và thi trực tiếp cùng cả lớp.', empty: { icon: 'trophy', title: 'Chưa tham gia phòng đấu', text: 'Nhập mã phòng giáo viên đưa để bắt đầu.' } },
    ],
  },
];
