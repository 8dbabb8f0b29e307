// The dashboard's welcome card: the three first steps of a teacher who has nothing yet.
import { html } from '../../foundation/html.js';

export const WELCOME = html`<div class="card welcome">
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
