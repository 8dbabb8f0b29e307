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
