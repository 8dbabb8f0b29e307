// "Hạ tầng & Bảo mật": the static internal page for developers. Public facts only: how the parts
// fit together, what protects the data, and what to check when something goes wrong.
import { BUILD } from '../foundation/build-config.js';
import { html } from '../foundation/html.js';
import { setHTML } from '../foundation/markup-dom.js';

const card = (icon, title, body) => html`
  <section class="card dev-card">
    <h2 class="card-title"><span data-icon="${icon}" data-icon-size="18" aria-hidden="true"></span>${title}</h2>
    ${body}
  </section>`;

export const DevInfraPage = {
  render() {
    const page = document.getElementById('t-dev-infrastructure');
    if (!page) return;
    setHTML(page, html`
      <header class="page-head">
        <div>
          <h1>Hạ tầng &amp; Bảo mật <span class="badge badge-dev">DEV</span></h1>
          <p class="page-sub">Tài liệu nội bộ cho nhà phát triển: các thành phần của hệ thống, lớp bảo vệ dữ liệu và việc cần kiểm tra khi có sự cố.</p>
        </div>
      </header>
      <div class="dev-grid">
        ${card('layoutDashboard', 'Các thành phần', html`<ul class="dev-list">
          <li><b>Ứng dụng máy tính</b> — cửa sổ gốc chứa web view, mang theo bản nén của trang và phục vụ nó dưới nguồn riêng; chỉ có một lệnh từ trang: mở liên kết ngoài.</li>
          <li><b>Trang ứng dụng</b> — một trang duy nhất chứa mọi màn hình và toàn bộ logic phía người dùng, lưu bản sao làm việc trong IndexedDB.</li>
          <li><b>Cơ sở dữ liệu</b> — PostgreSQL sau giao diện REST <code>/rest/v1</code>, đăng nhập <code>/auth/v1</code> và kênh thay đổi <code>/realtime/v1</code>.</li>
          <li><b>AI</b> — Gemini <code>generateContent</code>, gọi thẳng từ máy giáo viên bằng khoá của giáo viên.</li>
        </ul>`)}
        ${card('shield', 'Lớp bảo vệ', html`<ul class="dev-list">
          <li>Phân quyền theo dòng trên mọi bảng; thủ tục <code>security definer</code> tự kiểm tra người gọi. Giao diện chỉ ẩn bớt chức năng, không bao giờ là lớp bảo vệ.</li>
          <li>Chính sách bảo mật nội dung (CSP) chặt; không tải mã chạy từ mạng, thư viện được đóng gói sẵn.</li>
          <li>Mọi văn bản từ người dùng, tài liệu, AI và mạng đều được escape trước khi vào giao diện.</li>
          <li>Khoá AI lưu ở dạng mã hoá trên máy (che giấu, không thay thế được việc giữ máy an toàn).</li>
          <li>Nhật ký và báo cáo chẩn đoán tự che token, khoá API và mã PIN.</li>
          <li>Liên kết ngoài chỉ mở qua hệ điều hành với các lược đồ http, https, mailto, tel.</li>
        </ul>`)}
        ${card('activity', 'Khi có sự cố', html`<ol class="dev-list">
          <li>Mở nhật ký (nút <b>Log</b> trên thanh trên cùng), tìm dòng <code>error</code> gần nhất và thẻ phân hệ của nó.</li>
          <li>Xem “Giám sát hệ thống” để kiểm tra kết nối cơ sở dữ liệu và tình trạng realtime.</li>
          <li>Nhờ người dùng bấm <b>Gửi DEV</b> trong nhật ký để xuất báo cáo chẩn đoán (đã che thông tin nhạy cảm).</li>
          <li>Lỗi phân quyền (401/403) thường do phiên hết hạn hoặc thiếu chính sách cho bảng mới.</li>
        </ol>`)}
        ${card('info', 'Bản dựng này', html`<dl class="dev-facts">
          <dt>Phiên bản</dt><dd><code>${BUILD.version}</code></dd>
          <dt>Địa chỉ ứng dụng</dt><dd><code>${BUILD.hostedUrl || '—'}</code></dd>
          <dt>Máy chủ AI</dt><dd><code>${BUILD.geminiHost || '—'}</code></dd>
          <dt>Hỗ trợ</dt><dd>${BUILD.supportEmail ? html`<a href="mailto:${BUILD.supportEmail}">${BUILD.supportEmail}</a>` : '—'}</dd>
        </dl>`)}
      </div>`);
  },
};
