// The sign-in screens as markup: the sign-in dialog (with the class-invitation panel), the first-role
// question, the demonstration banner and the name badge of the top bar. Pure functions of their
// arguments; every outside text (names, e-mails, class names) is an `html` interpolation.
import { html, icon } from '../foundation/html.js';

export const ROLE_WORDS = Object.freeze({ teacher: 'Giáo viên', student: 'Học sinh', admin: 'Admin' });
const ROLE_TONES = { admin: 'red', teacher: 'blue', student: 'green' };

/** The demonstration banner shown when no project is configured. */
export function demoBannerView() {
  return html`<b>Chế độ Demo</b> — cả 2 vai cùng dùng. Để bảo mật, vào <a href="#" data-go="teacher/settings">Cài đặt → Supabase</a> để cấu hình đăng nhập.`;
}

/**
 * The class-invitation panel of the sign-in dialog. `invite` is the looked-up row, or null when the
 * token could not be looked up (`failed` when the lookup itself failed).
 */
function invitePanel(invite, failed) {
  if (invite && invite.class_name) {
    const bound = invite.email
      ? html`<p>Link cá nhân — chỉ dùng với email: <b>${invite.email}</b></p><p>Đăng nhập email khác sẽ <b>không vào được lớp</b>.</p>`
      : html`<p>Link công khai — bất kỳ ai có link đều join được.</p>`;
    return html`<div class="auth-invite" data-auth="invite">
      <p>Bạn được mời tham gia lớp với vai trò <u>Học sinh</u></p>
      <p><b>${invite.class_name}</b></p>
      <p>Giáo viên: ${invite.teacher_name || ''}</p>
      ${bound}
    </div>`;
  }
  return html`<div class="auth-invite" data-auth="invite">
    <p>Bạn được mời tham gia lớp</p>
    <p>Đăng nhập bằng Google bằng <b>đúng email được mời</b> để vào lớp ngay.</p>
    <p>Hệ thống sẽ tự động xác minh sau khi đăng nhập.</p>
    ${failed ? html`<p>ℹ Chưa xem được chi tiết — sẽ tự động join lớp sau khi đăng nhập.</p>` : ''}
  </div>`;
}

const GOOGLE_MARK = html`<svg class="auth-google" viewBox="0 0 48 48" width="18" height="18" aria-hidden="true"><path fill="#FFC107" d="M43.6 20.5H42V20H24v8h11.3C33.7 32.7 29.2 36 24 36c-6.6 0-12-5.4-12-12s5.4-12 12-12c3.1 0 5.8 1.2 7.9 3.1l5.7-5.7C34 6.1 29.3 4 24 4 12.9 4 4 12.9 4 24s8.9 20 20 20 20-8.9 20-20c0-1.3-.1-2.4-.4-3.5z"/><path fill="#FF3D00" d="M6.3 14.7l6.6 4.8C14.7 15.1 19 12 24 12c3.1 0 5.8 1.2 7.9 3.1l5.7-5.7C34 6.1 29.3 4 24 4 16.3 4 9.7 8.3 6.3 14.7z"/><path fill="#4CAF50" d="M24 44c5.2 0 9.9-2 13.4-5.2l-6.2-5.2C29.2 35.1 26.7 36 24 36c-5.2 0-9.6-3.3-11.3-8l-6.5 5C9.5 39.6 16.2 44 24 44z"/><path fill="#1976D2" d="M43.6 20.5H42V20H24v8h11.3c-.8 2.2-2.2 4.2-4.1 5.6l6.2 5.2C37 39.2 44 34 44 24c0-1.3-.1-2.4-.4-3.5z"/></svg>`;

/** The sign-in dialog. `invite`: undefined without an invitation token, else as `invitePanel`. */
export function loginView({ hasInvite = false, invite = null, lookupFailed = false } = {}) {
  return html`<div class="dlg dlg-form auth-dlg" role="dialog" aria-modal="true" aria-labelledby="auth-title">
    <div class="dlg-main">
      <h2 class="dlg-title" id="auth-title">${icon('lock', 18)} Voxamel · Đăng nhập</h2>
      <p class="dlg-body">Cần đăng nhập để dùng app (đã bật bảo mật).</p>
      ${hasInvite ? invitePanel(invite, lookupFailed) : ''}
      <button type="button" class="btn btn-primary auth-google-btn" data-auth="google">${GOOGLE_MARK}<span>Đăng nhập / Đăng ký với Google</span></button>
    </div>
  </div>`;
}

/** The first-role question; `greeting` is the metadata full name, else the e-mail, else "bạn". */
export function rolePickerView(greeting) {
  const choice = (role, title, sub) =>
    html`<button type="button" class="auth-role" data-role-pick="${role}"><b>${title}</b><small>${sub}</small></button>`;
  return html`<div class="dlg dlg-form auth-dlg" role="dialog" aria-modal="true" aria-labelledby="auth-role-title">
    <div class="dlg-main">
      <h2 class="dlg-title" id="auth-role-title">Chào ${greeting}!</h2>
      <p class="dlg-body">Bạn đã đăng ký thành công. Hãy chọn vai trò để hệ thống cấu hình phù hợp.</p>
      <div class="auth-roles">
        ${choice('student', 'Học sinh', 'Làm bài, học flashcard, đấu với bạn')}
        ${choice('teacher', 'Giáo viên', 'Tạo lớp, ra đề, chấm điểm')}
      </div>
      <p class="auth-note">Bạn có 10 phút để đổi sau khi tạo. Sau đó cần liên hệ admin.</p>
      <p class="auth-error" data-auth="role-error" role="alert"></p>
    </div>
  </div>`;
}

/** The role badge beside the name in the top bar (and the DEV badge of developer accounts). */
export function roleBadgeView(role, dev) {
  return html`<span class="badge auth-role-badge tone-${ROLE_TONES[role] || 'green'}" data-auth="role">${ROLE_WORDS[role] || role}</span>${
    dev ? html` <span class="badge badge-dev" title="Tài khoản nhà phát triển (DEV)">DEV</span>` : ''}`;
}

/** The avatar's initials: the first letter of each word, the last two of them, upper-cased. */
export function avatarInitials(name) {
  const letters = String(name ?? '').trim().split(/\s+/).filter(Boolean).map((w) => [...w][0]);
  return letters.slice(-2).join('').toUpperCase();
}
