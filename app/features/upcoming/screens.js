// Screens that are on the page but not built yet: their sidebar entries, map cards and empty pages,
// and the names the shell will call once they exist (a name that is not on `window` is skipped).
// A feature that gets built moves its descriptor into its own folder and drops it from this list.
import { html } from '../../foundation/html.js';

/** The dashboard's welcome card: the three first steps of a new teacher. */
const WELCOME = html`<div class="card welcome">
  <div class="welcome-text">
    <h2>Chào mừng đến với Voxamel</h2>
    <p>Biến tài liệu giảng dạy thành câu hỏi trắc nghiệm, ra đề và giao bài cho lớp chỉ trong vài phút.</p>
  </div>
  <ol class="steps">
    <li><button type="button" class="step" data-go="teacher/upload"><span class="step-no">1</span><span class="step-text"><b>Tải tài liệu lên</b><small>Giáo án, đề cương, bài giảng .docx, .txt, .md</small></span><span data-icon="arrowRight" aria-hidden="true"></span></button></li>
    <li><button type="button" class="step" data-go="teacher/question-bank"><span class="step-no">2</span><span class="step-text"><b>Duyệt câu hỏi</b><small>AI đề xuất, bạn chọn câu giữ lại</small></span><span data-icon="arrowRight" aria-hidden="true"></span></button></li>
    <li><button type="button" class="step" data-go="teacher/exam-list"><span class="step-no">3</span><span class="step-text"><b>Tạo đề &amp; giao bài</b><small>Chọn chương, số câu, thời gian và hạn nộp</small></span><span data-icon="arrowRight" aria-hidden="true"></span></button></li>
  </ol>
</div>`;

export default [
  {
    feature: 'dashboard',
    windows: ['DashboardModule'],
    routes: [
      {
        route: 'teacher/dashboard', page: 't-dashboard', workspace: 'teacher',
        sidebar: { section: 'overview', label: 'Dashboard', icon: 'layoutDashboard', order: 10 },
        map: { group: 'daily', icon: 'layoutDashboard', name: 'Dashboard', desc: 'Tổng quan lớp học, bài nộp mới và những việc cần làm hôm nay.', order: 10 },
        keywords: 'dashboard tong quan trang chu viec can lam',
      },
    ],
    pages: [
      { id: 't-dashboard', title: 'Dashboard', sub: 'Tổng quan lớp học, bài giao và kết quả gần đây của bạn.', body: WELCOME },
    ],
    events: {
      'files:added': 'render',
      'files:removed': 'render',
      'questions:added': 'render',
      'questions:removed': 'render',
      'questions:bulkAdded': 'render',
      'questions:bulkRemoved': 'render',
      'exams:added': 'render',
      'exams:removed': 'render',
      'results:added': 'render',
      'results:removed': 'render',
    },
  },
  {
    feature: 'notifications',
    windows: ['NotificationsModule'],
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
  },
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
  {
    feature: 'student-notifications',
    windows: ['StudentNotifs'],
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
  },
];
