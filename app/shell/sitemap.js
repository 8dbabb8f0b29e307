// The function map: every page of both workspaces as cards grouped by task, with its own search. Its
// route catalogue `GROUPS` is also what the command palette searches. The map opens with the key G,
// the top-bar button "Bản đồ" or the user menu, and a card goes to its page the way a sidebar click does.
import { esc, html, raw } from '../foundation/html.js';
import { Log } from '../foundation/log.js';
import { Icon } from '../foundation/icons.js';
import { Nav } from './nav.js';
import { run } from '../foundation/modules.js';

const GROUPS = {
  student: [
    {
      title: 'Học mỗi ngày', icon: 'home', desc: 'Nơi em vào để học và làm bài',
      items: [
        { route: 'student/overview', icon: 'layoutDashboard', name: 'Tổng quan', desc: 'Xem nhanh điểm gần đây, bài cần làm và gợi ý ôn tập cho hôm nay.', kw: 'tong quan trang chu home dashboard hom nay' },
        { route: 'student/home', icon: 'school', name: 'Lớp & Bài giao', desc: 'Vào lớp bằng mã lớp, xem bài thầy cô giao và làm bài trước hạn nộp.', kw: 'lop hoc bai giao bai tap vao lop ma lop han nop class' },
        { route: 'student/notifications', icon: 'bell', name: 'Thông báo', desc: 'Đọc thông báo mới của thầy cô và của hệ thống.', kw: 'thong bao tin nhan tin moi notification' },
      ],
    },
    {
      title: 'Tự luyện theo nhịp riêng', icon: 'target', desc: 'Ngân hàng câu hỏi của riêng em',
      items: [
        { route: 'student/materials', icon: 'bookOpen', name: 'Bài đọc', desc: 'Đọc tài liệu thầy cô giao trước giờ học và đánh dấu đã đọc xong.', kw: 'bai doc tai lieu doc truoc reading' },
        { route: 'student/upload', icon: 'upload', name: 'Upload tài liệu', desc: 'Tải tài liệu của em lên để AI tạo câu hỏi luyện tập riêng.', kw: 'upload tai lieu tailieu tu hoc tao cau hoi ai' },
        { route: 'student/quiz', icon: 'pencil', name: 'Ôn tập cá nhân', desc: 'Chọn đề hoặc câu hỏi của em rồi làm bài luyện tập có chấm điểm ngay.', kw: 'on tap luyen de lam bai thi thu quiz tu luyen' },
        { route: 'student/flashcard', icon: 'cards', name: 'Flashcard', desc: 'Lật thẻ hỏi – đáp để ghi nhớ kiến thức theo từng chương.', kw: 'flashcard the ghi nho hoc thuoc lat the' },
      ],
    },
    {
      title: 'Hiểu mình đang ở đâu', icon: 'chartLine', desc: 'Tiến độ & điểm yếu',
      items: [
        { route: 'student/progress', icon: 'chartLine', name: 'Tiến độ của tôi', desc: 'Biểu đồ điểm của em theo thời gian và theo từng chương.', kw: 'tien do bieu do diem so tien bo progress' },
        { route: 'student/history', icon: 'clock', name: 'Lịch sử làm bài', desc: 'Xem lại các bài đã làm cùng đáp án, và làm lại khi cần.', kw: 'lich su bai da lam xem lai lam lai ket qua diem history' },
        { route: 'student/weakness', icon: 'target', name: 'Điểm yếu cần ôn', desc: 'Smart Coach gợi ý câu hay sai, ôn lại đúng tự khỏi.', kw: 'diem yeu cau sai on lai smart coach weakness' },
      ],
    },
    {
      title: 'Thi đấu & xếp hạng', icon: 'trophy', desc: 'Học vui với bạn bè',
      items: [
        { route: 'student/group', icon: 'trophy', name: 'Thi cùng bạn bè', desc: 'Nhập mã phòng để vào phòng đấu thi và trả lời nhanh cùng cả lớp.', kw: 'thi dau phong dau thi cung ban be ma phong battle doi khang' },
        { route: 'student/leaderboard', icon: 'award', name: 'Bảng xếp hạng', desc: 'Xem thứ hạng của em so với các bạn trong lớp.', kw: 'bang xep hang thu hang top leaderboard' },
      ],
    },
    {
      title: 'Tài khoản', icon: 'user', desc: 'Cài đặt & thông tin cá nhân',
      items: [
        { route: 'student/profile', icon: 'user', name: 'Thông tin cá nhân', desc: 'Sửa họ tên, trường, lớp và quản lý tài khoản của em.', kw: 'thong tin ca nhan ho so tai khoan doi ten profile' },
      ],
    },
  ],
  teacher: [
    {
      title: 'Bắt đầu mỗi ngày', icon: 'home', desc: 'Tổng quan & việc cần làm',
      items: [
        { route: 'teacher/dashboard', icon: 'layoutDashboard', name: 'Dashboard', desc: 'Tổng quan lớp học, bài nộp mới và những việc cần làm hôm nay.', kw: 'dashboard tong quan trang chu viec can lam' },
        { route: 'teacher/notifications', icon: 'bell', name: 'Thông báo', desc: 'Bài nộp mới, yêu cầu vào lớp và xin làm lại của học sinh.', kw: 'thong bao bai nop yeu cau vao lop notification' },
        { route: 'teacher/broadcast', icon: 'megaphone', name: 'Gửi thông báo', desc: 'Gửi thông báo tới học sinh các lớp, hoặc tới giáo viên trong trường.', kw: 'gui thong bao loa thong bao chung broadcast' },
      ],
    },
    {
      title: 'Nội dung dạy', icon: 'book', desc: 'Danh mục, tài liệu, ngân hàng câu hỏi, đề thi',
      items: [
        { route: 'teacher/catalog', icon: 'folders', name: 'Danh mục', desc: 'Sắp xếp môn học, khối lớp và chương để phân loại câu hỏi và đề.', kw: 'danh muc mon hoc khoi lop chuong phan loai catalog' },
        { route: 'teacher/upload', icon: 'upload', name: 'Upload tài liệu', desc: 'Tải file DOCX/MD/TXT lên hệ thống để tái sử dụng.', kw: 'upload tai lieu tailieu' },
        { route: 'teacher/question-bank', icon: 'book', name: 'Ngân hàng câu hỏi', desc: 'Xem, sửa, lọc và chia sẻ mọi câu hỏi bạn đã tạo.', kw: 'ngan hang cau hoi question bank sua cau hoi' },
        { route: 'teacher/exam-list', icon: 'fileText', name: 'Danh sách đề', desc: 'Các đề đã tạo: xem, in, giao cho lớp, hoặc tạo đề mới.', kw: 'danh sach de thi tao de ra de exam' },
      ],
    },
    {
      title: 'Lớp & học sinh', icon: 'users', desc: 'Quản lý lớp, giao bài, bài đọc',
      items: [
        { route: 'teacher/class', icon: 'school', name: 'Quản lý lớp', desc: 'Tạo lớp, gửi mã tham gia cho học sinh và duyệt yêu cầu vào lớp.', kw: 'quan ly lop hoc sinh ma lop duyet vao lop class' },
        { route: 'teacher/assign', icon: 'listChecks', name: 'Giao bài tập', desc: 'Giao đề cho lớp với hạn nộp và số lần làm, gia hạn hoặc cho làm lại.', kw: 'giao bai tap bai giao han nop gia han lam lai assignment' },
        { route: 'teacher/materials', icon: 'bookOpen', name: 'Bài đọc đã giao', desc: 'Giao tài liệu đọc cho lớp và theo dõi ai đã đọc.', kw: 'bai doc tai lieu doc giao bai doc material' },
        { route: 'teacher/auto-pipeline', icon: 'bot', name: 'Tự động hoá', desc: 'Hẹn lịch để hệ thống tự tạo đề và giao bài cho lớp đúng giờ.', kw: 'tu dong hoa lich tu dong hen gio automation pipeline' },
        { route: 'teacher/battle', icon: 'trophy', name: 'Phòng đấu thi', desc: 'Mở phòng thi đấu trực tiếp, học sinh vào bằng mã phòng và trả lời cùng lúc.', kw: 'phong dau thi thi dau battle truc tiep ma phong' },
      ],
    },
    {
      title: 'Đánh giá học sinh', icon: 'chartBar', desc: 'Bảng điểm, báo cáo, in ấn',
      items: [
        { route: 'teacher/results', icon: 'chartBar', name: 'Bảng điểm', desc: 'Mọi lượt làm bài của học sinh theo lớp và theo đề, xuất ra file CSV.', kw: 'bang diem ket qua diem so gradebook csv' },
        { route: 'teacher/leaderboard', icon: 'award', name: 'Bảng xếp hạng', desc: 'Thứ hạng của học sinh trong từng lớp.', kw: 'bang xep hang thu hang top leaderboard' },
        { route: 'teacher/analysis', icon: 'target', name: 'Phân tích lỗi sai', desc: 'Câu nào nhiều học sinh sai nhất và học sinh nào cần kèm thêm.', kw: 'phan tich loi sai cau sai nhieu item analysis' },
        { route: 'teacher/report', icon: 'chartLine', name: 'Báo cáo lớp', desc: 'Báo cáo tổng hợp của lớp và báo cáo từng em gửi phụ huynh.', kw: 'bao cao lop phu huynh report' },
        { route: 'teacher/feedback', icon: 'message', name: 'Nhận xét HS', desc: 'Viết nhận xét cho từng học sinh và đọc góp ý của các em.', kw: 'nhan xet hoc sinh gop y feedback' },
      ],
    },
    {
      title: 'In & xuất', icon: 'printer', desc: 'In đề giấy, sao lưu',
      items: [
        { route: 'teacher/print', icon: 'printer', name: 'In đề học sinh', desc: 'In đề thi ra giấy cho học sinh làm bài trên lớp.', kw: 'in de hoc sinh de giay print' },
        { route: 'teacher/print-answer', icon: 'checkCircle', name: 'In đáp án', desc: 'In bảng đáp án của đề để chấm bài nhanh.', kw: 'in dap an print answer' },
        { route: 'teacher/print-sheet', icon: 'grid', name: 'Phiếu trả lời', desc: 'In phiếu tô đáp án trắc nghiệm cho học sinh.', kw: 'phieu tra loi phieu to answer sheet' },
        { route: 'teacher/export', icon: 'archive', name: 'Xuất / Phục hồi dữ liệu', desc: 'Sao lưu toàn bộ dữ liệu ra file và phục hồi khi cần.', kw: 'xuat phuc hoi sao luu backup export import du lieu' },
      ],
    },
    {
      title: 'Trường học', icon: 'school', desc: 'Dành cho admin trường', adminOnly: true,
      items: [
        { route: 'teacher/manage-seats', icon: 'users', name: 'Quản lý giáo viên', desc: 'Mời giáo viên vào trường, xem ai đang trực tuyến và gỡ khỏi trường.', kw: 'quan ly giao vien moi giao vien truong hoc seat' },
        { route: 'teacher/activity-monitor', icon: 'activity', name: 'Theo dõi hoạt động', desc: 'Xem mỗi giáo viên trong trường dùng ứng dụng bao lâu.', kw: 'theo doi hoat dong truc tuyen online thoi gian su dung activity' },
      ],
    },
    {
      title: 'Cài đặt & tài khoản', icon: 'settings', desc: 'Hồ sơ, cài đặt chung, khoá API và cơ sở dữ liệu',
      items: [
        { route: 'teacher/profile', icon: 'user', name: 'Thông tin cá nhân', desc: 'Sửa họ tên, trường và quản lý tài khoản của bạn.', kw: 'thong tin ca nhan ho so tai khoan profile' },
        { route: 'teacher/settings', icon: 'settings', name: 'Cài đặt chung', desc: 'Tuỳ chỉnh cách làm bài, giao diện và sao lưu.', kw: 'cai dat chung tuy chinh settings' },
        { route: 'teacher/api', icon: 'key', name: 'Cấu hình API', desc: 'Nhập khoá Gemini để AI tạo câu hỏi từ tài liệu của bạn.', kw: 'cau hinh api key khoa gemini ai' },
        { route: 'teacher/own-supabase', icon: 'rocket', name: 'Dùng Supabase riêng', desc: 'Chạy Voxamel trên dự án cơ sở dữ liệu của riêng bạn.', kw: 'supabase rieng co so du lieu database du an rieng' },
      ],
    },
    {
      title: 'Dành cho dev', icon: 'wrench', desc: 'Quản trị hệ thống', devOnly: true,
      items: [
        { route: 'teacher/admin-settings', icon: 'wrench', name: 'Cài đặt hệ thống', desc: 'Chỉnh các cài đặt dùng chung cho toàn hệ thống.', kw: 'cai dat he thong admin system settings' },
        { route: 'teacher/admin-monitoring', icon: 'chartPie', name: 'Giám sát hệ thống', desc: 'Theo dõi người dùng, lượt sử dụng và lỗi của hệ thống.', kw: 'giam sat he thong monitoring thong ke' },
        { route: 'teacher/dev-infrastructure', icon: 'shield', name: 'Hạ tầng & Bảo mật', desc: 'Tài liệu nội bộ về hạ tầng và bảo mật của Voxamel.', kw: 'ha tang bao mat infrastructure security dev' },
      ],
    },
  ],
};

const ROLE_LABELS = { teacher: 'Giáo viên', student: 'Học sinh' };

/** Search form of a text: accents removed, "đ"/"Đ" as "d", lower-case. Not trimmed. */
export function fold(text) {
  return String(text ?? '').normalize('NFD').replace(/[\u0300-\u036f]/g, '').replace(/[đĐ]/g, 'd').toLowerCase();
}

/** The search form with `map[i]`: where in the original text folded character i came from. */
export function foldWithMap(text) {
  const src = String(text ?? '');
  let out = '';
  const map = [];
  let i = 0;
  for (const ch of src) {
    const folded = fold(ch);
    for (let k = 0; k < folded.length; k++) map.push(i);
    out += folded;
    i += ch.length;
  }
  map.push(i);
  return { text: out, map };
}

function call(obj, method) {
  try {
    return !!(obj && typeof obj[method] === 'function' && obj[method]());
  } catch {
    return false;
  }
}

export const Sitemap = {
  GROUPS,
  ROLE_LABELS,
  _overlay: null,
  _term: '',
  _bodyOverflow: '',
  _wired: false,

  /** The signed-in role; without one, the workspace on screen; without that, `fallback`. */
  viewerRole(fallback) {
    const role = globalThis.Auth?.role;
    if (role) return role;
    const shown = document.documentElement.dataset.workspace;
    return shown === 'teacher' || shown === 'student' ? shown : fallback;
  },

  isDev() {
    return call(globalThis.Access, 'isDev');
  },

  isSchoolAdmin() {
    return call(globalThis.Access, 'isAdmin');
  },

  /** The groups a role sees. The palette keeps school-administration groups for every teacher. */
  groupsFor(role, { keepAdminOnly = false } = {}) {
    const groups = Object.hasOwn(GROUPS, role) ? GROUPS[role] : [];
    const dev = this.isDev();
    const admin = keepAdminOnly || this.isSchoolAdmin();
    return groups.filter((g) => (!g.devOnly || dev) && (!g.adminOnly || admin));
  },

  /** Every catalogue entry with its group's title, in catalogue order. */
  entries(groups) {
    return groups.flatMap((g) => g.items.map((item) => ({ ...item, group: g.title })));
  },

  /** Cards of a group whose name, description or keywords contain the term (search form). */
  matches(item, term) {
    const t = fold(term);
    return !t || fold(`${item.name} ${item.desc} ${item.kw}`).includes(t);
  },

  /**
   * Goes to a route like a sidebar click (page switch and refresh), or shows its page when it has no
   * sidebar entry. Answers whether a page was found.
   */
  navigate(route) {
    if (Nav.go(route)) {
      if (!Nav.entry(route) && String(route).endsWith('/auto-pipeline')) run('AutoPipelineMgr', 'render');
      return true;
    }
    Log.warn('sitemap', 'Không tìm thấy link cho route: ' + route);
    return false;
  },

  init() {
    if (this._wired) return;
    this._wired = true;
    document.addEventListener('keydown', (e) => {
      if (e.key === 'Escape' && this.isOpen()) {
        e.preventDefault();
        this.close();
        return;
      }
      if (e.defaultPrevented || e.ctrlKey || e.metaKey || e.altKey || e.isComposing) return;
      if (e.key !== 'g' && e.key !== 'G') return;
      if (isTextField(e.target) || this.isOpen() || document.querySelector('.dlg-backdrop, .cmdk-backdrop')) return;
      e.preventDefault();
      this.open();
    });
    document.getElementById('sitemap-btn')?.addEventListener('click', () => this.open());
  },

  isOpen() {
    return !!(this._overlay && this._overlay.isConnected);
  },

  open() {
    if (this.isOpen()) {
      this._overlay.querySelector('.sm-search')?.focus();
      return;
    }
    const role = this.viewerRole('teacher');
    const overlay = document.createElement('div');
    overlay.className = 'sm-backdrop';
    overlay.innerHTML = String(html`<div class="sm" role="dialog" aria-modal="true" aria-labelledby="sm-title">
      <header class="sm-head">
        <h2 id="sm-title">${raw(Icon.svg('map', { size: 22 }))}<span>Bản đồ chức năng Voxamel</span></h2>
        <label class="sm-find">${raw(Icon.svg('search', { size: 18 }))}<input class="sm-search input" type="search" placeholder="Tìm chức năng (vd: bảng điểm, upload)..." aria-label="Tìm chức năng" autocomplete="off" spellcheck="false"></label>
        <button type="button" class="sm-close icon-btn" data-action="close" aria-label="Đóng" title="Đóng (Esc)">${raw(Icon.svg('x', { size: 20 }))}</button>
      </header>
      <div class="sm-body"></div>
      <footer class="sm-foot">Vai trò hiện tại: <b>${ROLE_LABELS[role] || role || '—'}</b> · Nhấn <kbd>G</kbd> ở bất cứ đâu để mở bản đồ, <kbd>Esc</kbd> để đóng.</footer>
    </div>`);
    overlay.dataset.role = role || '';
    overlay.addEventListener('click', (e) => {
      const card = e.target.closest('[data-route]');
      if (card) {
        this.close();
        this.navigate(card.dataset.route);
      } else if (e.target === overlay || e.target.closest('[data-action="close"]')) this.close();
    });
    const search = overlay.querySelector('.sm-search');
    search.addEventListener('input', () => {
      this._term = search.value;
      this._draw();
    });
    this._overlay = overlay;
    this._term = '';
    this._bodyOverflow = document.body.style.overflow;
    document.body.style.overflow = 'hidden';
    document.body.appendChild(overlay);
    this._draw();
    setTimeout(() => search.focus(), 0);
  },

  close() {
    if (!this._overlay) return;
    this._overlay.remove();
    this._overlay = null;
    document.body.style.overflow = this._bodyOverflow;
  },

  _draw() {
    const overlay = this._overlay;
    if (!overlay) return;
    const term = this._term;
    const groups = this.groupsFor(overlay.dataset.role);
    const active = document.querySelector('.sidebar:not(.hidden) [data-route].active')?.dataset.route;
    const sections = groups
      .map((g) => ({ g, cards: g.items.filter((item) => this.matches(item, term)) }))
      .filter((s) => s.cards.length)
      .map(({ g, cards }) => html`<section class="sm-group">
        <h3 class="sm-group-title">${raw(Icon.svg(g.icon, { size: 18 }))}<span>${g.title}</span></h3>
        <p class="sm-group-desc">${g.desc}</p>
        <div class="sm-cards">${cards.map((item) => html`<button type="button" class="sm-card${item.route === active ? ' is-current' : ''}" data-route="${item.route}">
          <span class="sm-card-icon">${raw(Icon.svg(item.icon, { size: 22 }))}</span>
          <span class="sm-card-text"><span class="sm-card-name">${mark(item.name, term)}${item.route === active ? html` <span class="sm-here">đang xem</span>` : ''}</span>
          <span class="sm-card-desc">${mark(item.desc, term)}</span></span>
        </button>`)}</div>
      </section>`);
    overlay.querySelector('.sm-body').innerHTML = sections.length
      ? String(html`${sections}`)
      : String(html`<div class="sm-empty">${raw(Icon.svg('search', { size: 28 }))}
        <p>Không tìm thấy chức năng nào khớp với "${term}"</p>
        <p class="sm-hint">Thử từ khoá khác, ví dụ: <b>diem</b>, <b>bai giao</b>.</p></div>`);
  },
};

/** The text escaped, with the first match of the term (in search form) wrapped in <mark>. */
export function mark(text, term) {
  const t = fold(term);
  const src = String(text ?? '');
  if (!t) return raw(esc(src));
  const { text: folded, map } = foldWithMap(src);
  const at = folded.indexOf(t);
  if (at < 0) return raw(esc(src));
  const from = map[at];
  const to = map[at + t.length];
  return raw(esc(src.slice(0, from)) + '<mark>' + esc(src.slice(from, to)) + '</mark>' + esc(src.slice(to)));
}

/** An input, text area, selection list or editable element: typed keys belong to it. */
export function isTextField(el) {
  if (!el || el.nodeType !== 1) return false;
  const tag = el.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || !!el.isContentEditable;
}
