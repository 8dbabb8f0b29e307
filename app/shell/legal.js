// The two legal pages, shown without sign-in through "?legal=privacy" and "?legal=terms".
import { BUILD } from '../foundation/build-config.js';
import { html } from '../foundation/html.js';
import { setHTML } from '../foundation/markup-dom.js';

export const LEGAL_UPDATED = '01/12/2026';

function mail(address) {
  return address ? html`<a href="mailto:${address}">${address}</a>` : html`<span>bộ phận hỗ trợ của Voxamel</span>`;
}

function frame(title, sections) {
  return html`
    <article class="legal">
      <nav class="legal-top">
        <span class="legal-brand"><span class="logo-mark" aria-hidden="true">V</span>Voxamel</span>
        <a class="legal-back" href="./"><span data-icon="arrowLeft" data-icon-size="16" aria-hidden="true"></span>Về trang chủ</a>
      </nav>
      <header class="legal-head">
        <h1>${title}</h1>
        <p class="legal-date">Cập nhật lần cuối: ${LEGAL_UPDATED}</p>
      </header>
      ${sections.map(([h, body], i) => html`<section class="legal-sec"><h2>${i + 1}. ${h}</h2>${body}</section>`)}
      <footer class="legal-foot">© Voxamel · Trợ lý ôn thi thông minh</footer>
    </article>`;
}

function privacy() {
  const contact = mail(BUILD.contactEmail);
  return frame('Chính sách bảo mật (Privacy Policy)', [
    ['Phạm vi', html`<p>Chính sách này giải thích Voxamel thu thập những dữ liệu nào, dùng vào việc gì, lưu ở đâu và bạn có những quyền gì đối với dữ liệu của mình. Chính sách áp dụng cho ứng dụng Voxamel trên máy tính, bản web, và cơ sở dữ liệu mà nhà trường hoặc giáo viên kết nối với ứng dụng.</p>`],
    ['Dữ liệu chúng tôi thu thập', html`<ul>
      <li><b>Thông tin tài khoản:</b> họ tên, địa chỉ email và ảnh đại diện do Google cung cấp khi bạn đăng nhập, cùng vai trò bạn chọn (giáo viên hoặc học sinh).</li>
      <li><b>Dữ liệu học tập:</b> tài liệu, câu hỏi, đề thi, lớp học, bài được giao, bài làm, điểm số và nhận xét mà bạn hoặc giáo viên của bạn tạo ra.</li>
      <li><b>Dữ liệu sử dụng:</b> thời điểm trực tuyến và thời lượng sử dụng, giúp giáo viên và quản trị trường theo dõi việc học và dạy.</li>
      <li><b>Nhật ký kỹ thuật:</b> được ghi trên máy của bạn để tìm lỗi. Nhật ký chỉ rời khỏi máy khi chính bạn gửi báo cáo chẩn đoán; mã truy cập, khoá API và mã PIN luôn được che trước khi ghi.</li>
    </ul>`],
    ['Mục đích sử dụng', html`<p>Dữ liệu chỉ được dùng để vận hành các chức năng của Voxamel: tạo câu hỏi và đề thi, giao bài, chấm điểm, thống kê kết quả, gửi thông báo trong lớp và hỗ trợ kỹ thuật. Voxamel không bán dữ liệu, không hiển thị quảng cáo và không dùng dữ liệu của bạn để lập hồ sơ tiếp thị.</p>`],
    ['Nơi lưu trữ', html`<ul>
      <li><b>Trên máy của bạn:</b> một bản sao làm việc của tài liệu, câu hỏi, đề và bài làm; các khoá API được lưu ở dạng mã hoá.</li>
      <li><b>Trên cơ sở dữ liệu của dự án:</b> dữ liệu dùng chung giữa giáo viên và học sinh. Mỗi bảng đều được phân quyền theo từng dòng, nên mỗi người chỉ đọc và sửa được phần dữ liệu mình có quyền.</li>
      <li>Nếu nhà trường dùng cơ sở dữ liệu riêng, dữ liệu nằm trên hệ thống đó và nhà trường chịu trách nhiệm quản lý.</li>
    </ul>`],
    ['Trí tuệ nhân tạo', html`<p>Khi bạn dùng tính năng tạo câu hỏi bằng AI, nội dung tài liệu được gửi trực tiếp từ máy của bạn tới dịch vụ Google Gemini bằng khoá API của chính bạn. Voxamel không lưu bản trung gian của yêu cầu này. Việc xử lý phía Google tuân theo chính sách của Google.</p>`],
    ['Ai được xem dữ liệu', html`<ul>
      <li>Học sinh xem được bài làm, điểm và tiến độ của chính mình.</li>
      <li>Giáo viên xem được kết quả của học sinh trong các lớp mình phụ trách.</li>
      <li>Quản trị trường xem được hoạt động của giáo viên thuộc trường.</li>
      <li>Phụ huynh chỉ xem được báo cáo qua đường link do giáo viên tạo; link tự hết hạn sau 30 ngày.</li>
    </ul>`],
    ['Quyền của bạn', html`<p>Bạn có thể xem và sửa thông tin cá nhân trong mục “Thông tin cá nhân”, xoá dữ liệu lưu trên máy trong “Cài đặt chung”, và xoá hẳn tài khoản cùng dữ liệu đi kèm trên máy chủ. Bạn cũng có thể yêu cầu chúng tôi cung cấp bản sao hoặc xoá dữ liệu qua địa chỉ liên hệ bên dưới.</p>`],
    ['Học sinh chưa thành niên', html`<p>Học sinh dưới 16 tuổi nên sử dụng Voxamel dưới sự hướng dẫn của nhà trường hoặc cha mẹ. Nhà trường chịu trách nhiệm thông báo cho phụ huynh về việc sử dụng ứng dụng trong lớp học.</p>`],
    ['Bảo mật', html`<p>Mọi kết nối tới máy chủ đều được mã hoá. Ứng dụng không tải mã chạy từ nguồn bên ngoài, áp dụng chính sách bảo mật nội dung chặt chẽ, và dữ liệu trên máy chủ được bảo vệ bằng phân quyền theo từng dòng. Không có hệ thống nào an toàn tuyệt đối; nếu phát hiện sự cố, chúng tôi sẽ thông báo cho người dùng bị ảnh hưởng.</p>`],
    ['Thay đổi chính sách', html`<p>Khi chính sách thay đổi, ngày cập nhật ở đầu trang sẽ được điều chỉnh. Những thay đổi quan trọng sẽ được thông báo trong ứng dụng.</p>`],
    ['Liên hệ', html`<p>Mọi câu hỏi về quyền riêng tư, xin gửi về ${contact}.</p>`],
  ]);
}

function terms() {
  const contact = mail(BUILD.contactEmail);
  return frame('Điều khoản sử dụng (Terms of Service)', [
    ['Chấp nhận điều khoản', html`<p>Khi cài đặt hoặc sử dụng Voxamel, bạn đồng ý với các điều khoản dưới đây. Nếu bạn sử dụng thay mặt nhà trường, bạn xác nhận mình có quyền đồng ý thay cho nhà trường.</p>`],
    ['Tài khoản và vai trò', html`<p>Bạn đăng nhập bằng tài khoản Google và chọn vai trò giáo viên hoặc học sinh. Bạn chịu trách nhiệm giữ an toàn cho tài khoản của mình và không cho người khác dùng chung. Vai trò chỉ được đổi trong thời gian ngắn sau khi tạo tài khoản; sau đó cần liên hệ quản trị.</p>`],
    ['Nội dung của bạn', html`<p>Bạn giữ mọi quyền đối với tài liệu, câu hỏi và đề thi mà bạn tạo. Bạn chỉ tải lên những tài liệu mà bạn có quyền sử dụng, và cho phép Voxamel lưu trữ, xử lý chúng để cung cấp các chức năng của ứng dụng.</p>`],
    ['Câu hỏi do AI tạo', html`<p>Câu hỏi do trí tuệ nhân tạo đề xuất có thể chưa chính xác. Giáo viên cần kiểm tra nội dung, đáp án và mức độ trước khi dùng cho bài kiểm tra chính thức.</p>`],
    ['Sử dụng hợp lệ', html`<ul>
      <li>Không gian lận trong bài thi, không làm bài thay người khác.</li>
      <li>Không truy cập, sao chép hay chia sẻ dữ liệu của người khác khi không được phép.</li>
      <li>Không phát tán đề thi khi chưa được giáo viên hoặc nhà trường cho phép.</li>
      <li>Không tìm cách vượt qua phân quyền, gây quá tải hay làm gián đoạn hệ thống.</li>
    </ul>`],
    ['Khoá API và dịch vụ bên thứ ba', html`<p>Tính năng AI dùng khoá API Google Gemini do bạn cung cấp. Chi phí phát sinh (nếu có) và việc tuân thủ điều khoản của Google thuộc trách nhiệm của người sở hữu khoá.</p>`],
    ['Cơ sở dữ liệu riêng', html`<p>Nếu bạn kết nối Voxamel với một dự án cơ sở dữ liệu của riêng mình, bạn chịu trách nhiệm vận hành, sao lưu và bảo mật dự án đó.</p>`],
    ['Tính sẵn sàng của dịch vụ', html`<p>Chúng tôi cố gắng để Voxamel hoạt động ổn định, nhưng không cam kết dịch vụ luôn liên tục và không có lỗi. Chức năng có thể được cập nhật, thay đổi hoặc ngừng cung cấp; những thay đổi lớn sẽ được thông báo trước trong ứng dụng.</p>`],
    ['Giới hạn trách nhiệm', html`<p>Voxamel là công cụ hỗ trợ dạy và học. Trong phạm vi pháp luật cho phép, chúng tôi không chịu trách nhiệm về thiệt hại gián tiếp phát sinh từ việc sử dụng ứng dụng, kể cả việc mất dữ liệu chưa được sao lưu. Hãy sao lưu dữ liệu quan trọng thường xuyên bằng chức năng “Xuất / Phục hồi dữ liệu”.</p>`],
    ['Chấm dứt', html`<p>Bạn có thể ngừng sử dụng và xoá tài khoản bất cứ lúc nào. Tài khoản vi phạm các điều khoản này có thể bị tạm khoá hoặc chấm dứt.</p>`],
    ['Luật áp dụng', html`<p>Các điều khoản này được điều chỉnh theo pháp luật Việt Nam. Tranh chấp được ưu tiên giải quyết bằng thương lượng.</p>`],
    ['Liên hệ', html`<p>Mọi thắc mắc về điều khoản sử dụng, xin gửi về ${contact}.</p>`],
  ]);
}

export const LegalPages = {
  IDS: ['privacy', 'terms'],

  render() {
    const p = document.getElementById('privacy');
    const t = document.getElementById('terms');
    if (p) setHTML(p, privacy());
    if (t) setHTML(t, terms());
  },

  /**
   * "?legal=privacy|terms": only that page, no top bar and no sidebars. Returns whether the mode is on.
   */
  enterMode(which) {
    if (!this.IDS.includes(which)) return false;
    document.body.classList.add('legal-mode');
    for (const page of document.querySelectorAll('.page')) page.classList.toggle('active', page.id === which);
    for (const el of document.querySelectorAll('.topbar, .sidebar, #mobile-backdrop')) el.classList.add('hidden');
    return true;
  },
};
