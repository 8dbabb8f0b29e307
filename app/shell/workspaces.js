// The two workspaces' frames: the sidebar sections and the function map's groups, in the order they
// are shown. Screens place themselves into them by key (see the registry); a section or group that
// no screen uses is not drawn.

/** Sidebar sections of each workspace. `only`: shown only to school administrators or developers. */
export const SECTIONS = {
  teacher: [
    { key: 'overview', title: 'Tổng quan' },
    { key: 'content', title: 'Tạo & Quản lý' },
    { key: 'classes', title: 'Lớp học' },
    { key: 'school', title: 'Trường học', only: 'school-admin' },
    { key: 'results', title: 'Kết quả' },
    { key: 'print', title: 'In ấn' },
    { key: 'backup', title: 'Backup & Chia sẻ' },
    { key: 'dev', title: 'Nhà phát triển', only: 'dev' },
    { key: 'account', title: 'Tài khoản & Cài đặt' },
  ],
  student: [
    { key: 'overview', title: 'Tổng quan' },
    { key: 'study', title: 'Học tập' },
    { key: 'progress', title: 'Tiến độ' },
    { key: 'social', title: 'Xã hội' },
    { key: 'account', title: 'Tài khoản' },
  ],
};

/** The function map's groups of each workspace. `adminOnly`/`devOnly`: see `Sitemap.groupsFor`. */
export const MAP_GROUPS = {
  student: [
    { key: 'daily', title: 'Học mỗi ngày', icon: 'home', desc: 'Nơi em vào để học và làm bài' },
    { key: 'practice', title: 'Tự luyện theo nhịp riêng', icon: 'target', desc: 'Ngân hàng câu hỏi của riêng em' },
    { key: 'progress', title: 'Hiểu mình đang ở đâu', icon: 'chartLine', desc: 'Tiến độ & điểm yếu' },
    { key: 'compete', title: 'Thi đấu & xếp hạng', icon: 'trophy', desc: 'Học vui với bạn bè' },
    { key: 'account', title: 'Tài khoản', icon: 'user', desc: 'Cài đặt & thông tin cá nhân' },
  ],
  teacher: [
    { key: 'daily', title: 'Bắt đầu mỗi ngày', icon: 'home', desc: 'Tổng quan & việc cần làm' },
    { key: 'content', title: 'Nội dung dạy', icon: 'book', desc: 'Danh mục, tài liệu, ngân hàng câu hỏi, đề thi' },
    { key: 'classes', title: 'Lớp & học sinh', icon: 'users', desc: 'Quản lý lớp, giao bài, bài đọc' },
    { key: 'assess', title: 'Đánh giá học sinh', icon: 'chartBar', desc: 'Bảng điểm, báo cáo, in ấn' },
    { key: 'print', title: 'In & xuất', icon: 'printer', desc: 'In đề giấy, sao lưu' },
    { key: 'school', title: 'Trường học', icon: 'school', desc: 'Dành cho admin trường', adminOnly: true },
    { key: 'settings', title: 'Cài đặt & tài khoản', icon: 'settings', desc: 'Hồ sơ, cài đặt chung, khoá API và cơ sở dữ liệu' },
    { key: 'dev', title: 'Dành cho dev', icon: 'wrench', desc: 'Quản trị hệ thống', devOnly: true },
  ],
};
