// The profile page as pure views: the basic fields with the avatar, the activity card, security,
// support, the student's clean-up card and the danger zone. Every outside text is an interpolation.
import { html } from '../../foundation/html.js';
import { fmtDate } from '../../foundation/ui.js';
import { profileInitials, streakTone } from './profile-rules.js';

const ROLE_WORDS = { teacher: 'Giáo viên', student: 'Học sinh', admin: 'Admin' };
const GOOGLE_SECURITY_URL = 'https://myaccount.google.com/security';

const head = html`<header class="page-head"><div><h1>Thông tin cá nhân</h1><p class="page-sub">Quản lý tài khoản của bạn</p></div></header>`;

export function signedOutView() {
  return html`<header class="page-head"><div><h1>Thông tin cá nhân</h1></div></header>
    <div class="card"><p class="text-warn">Chưa đăng nhập. Tính năng này cần kích hoạt Supabase Auth.</p></div>`;
}

/** Seconds as "2h 05m", "12m", "40s". */
export function formatDuration(sec) {
  const s = Math.max(0, Math.floor(Number(sec) || 0));
  if (s >= 3600) return `${Math.floor(s / 3600)}h ${String(Math.floor((s % 3600) / 60)).padStart(2, '0')}m`;
  if (s >= 60) return `${Math.floor(s / 60)}m`;
  return `${s}s`;
}

function basicCard({ student, profile, email, subjects }) {
  const name = String(profile.full_name ?? '').trim();
  const field = (label, control, note) => html`<label class="form-field"><span>${label}</span>${control}${note ? html`<small class="muted">${note}</small>` : ''}</label>`;
  const school = field('Trường', html`<input type="text" data-field="school" placeholder="VD: THPT Nguyễn Du" value="${profile.school ?? ''}">`);
  const extra = student
    ? html`${field('Khối lớp', html`<input type="text" inputmode="numeric" data-field="grade" placeholder="Nhập số khối (1-12)" value="${profile.grade ?? ''}">`,
      'Theo chuẩn giáo dục VN: Lớp 1-5 (Tiểu học) · 6-9 (THCS) · 10-12 (THPT)')}${school}`
    : html`${school}${field('Môn dạy chính', html`<input type="text" data-field="subject" list="profile-subjects" placeholder="Nhập tên môn dạy chính" value="${profile.subject ?? ''}">
        <datalist id="profile-subjects">${subjects.map((s) => html`<option value="${s}"></option>`)}</datalist>`,
      html`Quản lý danh sách môn ở trang <b>Lớp học</b>`)}`;
  return html`<section class="card profile-basic"><h2>Thông tin cơ bản</h2>
    <div class="profile-grid">
      <div class="profile-fields">
        ${field('Họ tên hiển thị', html`<input type="text" data-field="full_name" placeholder="Họ tên đầy đủ" value="${name}">`)}
        ${field('Email đăng nhập', html`<input type="email" value="${email}" readonly>`)}
        ${extra}
        <button type="button" class="btn btn-primary" data-action="save">Lưu thông tin</button>
      </div>
      <div class="profile-id">
        <div class="profile-avatar" aria-hidden="true">${profileInitials(name, email)}</div>
        <b data-profile="name">${name || '(chưa đặt tên)'}</b>
        <span class="muted">${email}</span>
        <span class="badge">${ROLE_WORDS[profile.role] || profile.role || ''}</span>
        <small class="muted">Ngày tạo: ${profile.created_at ? fmtDate(profile.created_at) : '—'}</small>
      </div>
    </div></section>`;
}

/** The activity card's body: a note (no cloud, no data, an error) or the four figures. */
export function activityView(state) {
  if (state.note) return html`<p class="muted" data-activity="note">${state.note}</p>`;
  const a = state.data || {};
  const today = Number(a.today_sec) || 0;
  const streak = Number(a.streak_days) || 0;
  const stat = (label, value, sub, tone) => html`<div class="card stat"><span class="stat-label">${label}</span><span class="stat-value${tone ? ' tone-' + tone : ''}">${value}</span><small>${sub}</small></div>`;
  return html`<div class="stat-grid">
      ${stat('Hôm nay', formatDuration(today), `${Number(a.today_sessions) || 0} sessions`, today > 0 ? 'green' : 'muted')}
      ${stat('Tuần này', formatDuration(a.week_sec), 'tích lũy 7 ngày')}
      ${stat('Tháng này', formatDuration(a.month_sec), 'tích lũy tháng')}
      ${stat('Chuỗi', String(streak), 'ngày liên tiếp', streakTone(streak))}
    </div>
    <p class="muted">⏱ Lần cuối hoạt động: ${a.last_seen ? new Date(a.last_seen).toLocaleString('vi-VN') : 'chưa có'}</p>
    ${streak >= 7 ? html`<p class="text-ok">Tuyệt vời! Bạn đã duy trì hoạt động liên tục ${streak} ngày!</p>` : ''}
    ${today <= 0 ? html`<p class="muted">Bạn chưa hoạt động hôm nay. Mở app để bắt đầu!</p>` : ''}`;
}

function securityCard(provider) {
  if (provider !== 'email') {
    return html`<section class="card"><h2>Bảo mật</h2><p>Tài khoản đăng nhập bằng Google: mật khẩu và email do Google quản lý.
      <a href="${GOOGLE_SECURITY_URL}" target="_blank" rel="noopener">Mở trang bảo mật tài khoản Google</a></p></section>`;
  }
  return html`<section class="card"><h2>Bảo mật</h2>
    <label class="form-field"><span>Đổi mật khẩu</span><input type="password" data-field="password" placeholder="Mật khẩu mới (≥6 ký tự)" autocomplete="new-password"></label>
    <button type="button" class="btn btn-ghost" data-action="password">Đổi mật khẩu</button>
    <label class="form-field"><span>Đổi email đăng nhập</span><input type="email" data-field="new-email" placeholder="Email mới"></label>
    <small class="muted">Supabase sẽ gửi email xác nhận tới CẢ email cũ và mới. Bấm link trong 2 email để hoàn tất.</small>
    <div><button type="button" class="btn btn-ghost" data-action="email">Đổi email</button></div></section>`;
}

const supportCard = html`<section class="card"><h2>Hỗ trợ kỹ thuật</h2>
  <p class="muted">Báo cáo chẩn đoán giúp nhà phát triển tìm lỗi nhanh hơn; token và mật khẩu được ẩn. Báo cáo cũng giúp khi trường dùng Supabase riêng.</p>
  <button type="button" class="btn btn-ghost" data-action="diag-export">Tải file chẩn đoán</button>
  <button type="button" class="btn btn-ghost" data-action="diag-copy">Copy báo cáo</button></section>`;

/** The student's clean-up card; `counts` null while they load. */
export function cleanupView(counts) {
  if (!counts) return html`<p class="muted">Đang đếm dữ liệu...</p>`;
  const n = { q: counts.questions.length, e: counts.exams.length, r: counts.results.length, o: counts.orphans.length };
  const nothing = n.q + n.e + n.r === 0;
  return html`<div class="stat-grid">
      <div class="card stat"><span class="stat-label">Câu hỏi tự tạo</span><span class="stat-value" data-count="questions">${n.q}</span></div>
      <div class="card stat"><span class="stat-label">Đề tự tạo</span><span class="stat-value" data-count="exams">${n.e}</span></div>
      <div class="card stat"><span class="stat-label">Lượt tự ôn</span><span class="stat-value" data-count="results">${n.r}</span><small>lịch sử + điểm yếu</small></div>
      <div class="card stat"><span class="stat-label">Câu mồ côi</span><span class="stat-value${n.o > 0 ? ' tone-amber' : ''}" data-count="orphans">${n.o}</span></div>
    </div>
    <div class="btn-row">
      <button type="button" class="btn btn-ghost" data-action="orphans" ${n.o === 0 ? 'disabled' : ''}>Dọn ${n.o} câu mồ côi</button>
      <button type="button" class="btn btn-danger" data-action="wipe" ${nothing ? 'disabled' : ''}>Xoá SẠCH tự ôn (câu hỏi + đề + lịch sử + điểm yếu)</button>
    </div>
    <p class="muted"><b>Giữ nguyên</b>: đề giáo viên giao + lịch sử & điểm yếu của đề chính thức.</p>`;
}

function dangerCard(student) {
  return html`<section class="card card-danger"><h2>Nguy hiểm</h2>
    <button type="button" class="btn btn-ghost" data-action="signout-all">Đăng xuất khỏi tất cả thiết bị</button>
    <hr class="dashed">
    <p>Xoá vĩnh viễn tài khoản cùng toàn bộ dữ liệu trên cloud. Không khôi phục được.</p>
    <p class="muted">${student
      ? 'Sau khi xoá, đăng nhập Google lại sẽ tạo tài khoản mới và bạn có thể chọn lại vai trò.'
      : '⚠ Bạn phải xoá hoặc chuyển giao tất cả lớp đang quản lý trước.'}</p>
    <button type="button" class="btn btn-danger" data-action="delete-account">Xoá vĩnh viễn tài khoản này</button></section>`;
}

/** The whole page; the activity and clean-up bodies are filled in afterwards. */
export function profilePageView({ student, profile, email, provider, subjects = [] }) {
  return html`${head}${basicCard({ student, profile, email, subjects })}
    <section class="card"><h2>Hoạt động sử dụng app</h2><div data-slot="activity"><p class="muted">Đang tải...</p></div></section>
    ${securityCard(provider)}${supportCard}
    ${student ? html`<section class="card"><h2>Dọn dữ liệu cá nhân trên máy này</h2><div data-slot="cleanup">${cleanupView(null)}</div></section>` : ''}
    ${dangerCard(student)}`;
}
