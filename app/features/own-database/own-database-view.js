// The own-database page as a pure view: state, the four steps, the way back. Outside texts (the stored
// address) are interpolations.
import { html } from '../../foundation/html.js';

export const DASHBOARD_NEW_URL = 'https://supabase.com/dashboard/new';
export const DASHBOARD_PROJECTS_URL = 'https://supabase.com/dashboard/projects';

const BADGES = {
  default: html`<span class="badge tone-blue" data-own="badge">Supabase chung (mặc định)</span>`,
  own: html`<span class="badge tone-green" data-own="badge">Supabase riêng của bạn</span>`,
  none: html`<span class="badge tone-red" data-own="badge">Chưa kết nối</span>`,
};

export function ownDatabaseView({ url, state }) {
  return html`<header class="page-head"><div><h1>Dùng Supabase riêng (nâng cao)</h1>
    <p class="page-sub">Lưu data trên Supabase của riêng bạn thay vì hệ thống chung — toàn quyền kiểm soát</p></div></header>
  <section class="card card-warn"><b>Tính năng nâng cao</b> — chỉ dùng nếu bạn muốn data hoàn toàn riêng tư.
    <ul><li>Sau khi chuyển, dữ liệu hiện tại không còn truy cập được qua Voxamel (nó vẫn nằm trên project cũ).</li>
      <li>Học sinh của bạn cũng phải được báo địa chỉ mới để đăng nhập.</li>
      <li>Bạn có thể quay lại Supabase chung bất cứ lúc nào.</li></ul></section>
  <section class="card"><p>Đang dùng Supabase: <code data-own="url">${url || '(chưa cấu hình)'}</code> ${BADGES[state]}</p></section>
  <section class="card"><h2>Bước 1 · Tạo Supabase project (miễn phí)</h2>
    <p>Tạo một project miễn phí trên Supabase, chọn vùng gần Việt Nam (Singapore).</p>
    <button type="button" class="btn btn-ghost" data-action="open-dashboard">Mở Supabase Dashboard</button>
    <p class="muted">Khi tạo project xong, đợi ~2 phút để DB khởi tạo hoàn tất.</p></section>
  <section class="card"><h2>Bước 2 · Chạy SQL setup (cấu trúc bảng)</h2>
    <p><b>Không cần biết SQL</b></p>
    <ol><li>Bấm "Copy SQL setup".</li><li>Vào SQL Editor → New query.</li><li>Paste rồi bấm Run.</li><li>Đợi 30-60 giây tới khi thấy "Success".</li></ol>
    <div class="btn-row">
      <button type="button" class="btn btn-primary" data-action="copy-sql">Copy SQL setup</button>
      <button type="button" class="btn btn-ghost" data-action="download-sql">Tải file .sql</button>
      <button type="button" class="btn btn-ghost" data-action="preview-sql">Xem trước</button>
      <a href="${DASHBOARD_PROJECTS_URL}" target="_blank" rel="noopener" data-external>Mở SQL Editor</a>
    </div>
    <p class="muted" data-own="copy-note"></p></section>
  <section class="card"><h2>Bước 3 · Lấy URL + Key của project bạn</h2>
    <p>Trong project: Project Settings → API. Copy "Project URL" và "anon public key".</p>
    <p><b>Chỉ copy "anon public key", KHÔNG copy "service_role key"</b> — service_role có quyền tuyệt đối, lộ ra ai cũng xoá được DB của bạn.</p></section>
  <section class="card"><h2>Bước 4 · Paste vào đây</h2>
    <label class="form-field"><span>Project URL</span><input type="url" data-field="url" placeholder="https://xxxx.supabase.co" autocomplete="off"></label>
    <label class="form-field"><span>anon public key</span><input type="password" data-field="key" placeholder="eyJ... hoặc sb_publishable_..." autocomplete="off"></label>
    <label><input type="checkbox" data-action="show-key"> Hiện key (chỉ bạn thấy)</label>
    <div class="btn-row">
      <button type="button" class="btn btn-ghost" data-action="test">Kiểm tra kết nối</button>
      <button type="button" class="btn btn-primary" data-action="switch">Lưu &amp; Chuyển sang</button>
    </div>
    <div data-own="result" role="status"></div></section>
  <section class="card"><h2>Quay lại Supabase chung (mặc định)</h2>
    <button type="button" class="btn btn-ghost" data-action="reset">Reset về Supabase mặc định</button></section>`;
}

/** The result area: a message in the success or danger style. */
export function resultView(ok, text) {
  return html`<p class="${ok ? 'text-ok' : 'text-danger'}" data-own-result="${ok ? 'ok' : 'fail'}">${text}</p>`;
}

export const SWITCH_CONFIRM = html`<p><b>CHUYỂN SANG DATABASE MỚI?</b></p><p>Sau khi chuyển:</p><ul>
  <li>App dùng database Supabase mới của bạn</li>
  <li>✗ Database mới này TRỐNG — không có lớp/câu hỏi/HS nào</li>
  <li>✗ Bạn sẽ bị ĐĂNG XUẤT — vì user cũ không tồn tại trong DB mới</li>
  <li>✓ Sau khi reload, hãy bấm "Đăng ký mới" để tạo tài khoản GV mới trong DB này</li>
  <li>Data trên Supabase cũ vẫn còn nguyên — quay lại bất cứ lúc nào bằng nút "Reset về mặc định"</li></ul>
  <p>Bạn chắc chắn muốn chuyển?</p>`;
