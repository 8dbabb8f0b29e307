// The feedback page and editor as markup: pure functions of what they show.
import { html } from '../../foundation/html.js';
import { fmtDate } from '../../foundation/ui.js';

const STEM_CHARS = 80;
const list = (x) => (Array.isArray(x) ? x : []);

/** The data panel of the editor: the analysis' figures, or the reason there are none. */
export function analysisCard(a) {
  if (!a || !a.totalResults) return html`<p class="muted" data-fb="no-results">HS chưa làm bài nào → AI sẽ không thể đưa nhận xét có ý nghĩa.</p>`;
  const cmp = a.classAvg && a.classAvg !== '—' ? ` (lớp: ${a.classAvg}${a.compareToClass ? ' → ' + a.compareToClass : ''})` : '';
  return html`<ul class="fb-figures">
    <li>Số bài đã làm: <b>${a.totalResults}</b></li>
    <li>Điểm TB: <b>${a.avg}</b>${cmp}</li>
    <li>Cao nhất / thấp nhất: <b>${a.max}</b> / <b>${a.min}</b></li>
    <li>Xu hướng: ${a.trend}</li>
    ${list(a.weakChapters).length ? html`<li>Chương yếu: ${list(a.weakChapters).map((c) => `${c.chapter}: ${c.wrongRate}% sai`).join(', ')}</li>` : ''}
    ${list(a.topWrongQuestions).length ? html`<li>Câu hay sai:<ul>${list(a.topWrongQuestions).map((t) => html`<li>${String((t.q && t.q.stem) ?? '').slice(0, STEM_CHARS)} (sai ${t.wrong}/${t.tries} lần)</li>`)}</ul></li>` : ''}
  </ul>`;
}

export function editorView(studentName) {
  return html`<div class="dlg-main fb-editor">
    <h2 class="dlg-title">Nhận xét cho ${studentName}</h2>
    <p class="muted">AI phân tích dữ liệu thực để gợi ý nhận xét. Bạn có thể sửa lại trước khi lưu.</p>
    <div class="fb-data" data-fb="data"><p class="muted">Đang phân tích dữ liệu HS...</p></div>
    <div class="fb-actions">
      <button type="button" class="btn btn-ghost" data-action="suggest">AI gợi ý nhận xét</button>
      <button type="button" class="btn btn-ghost" data-action="notes">Xem nhận xét cũ</button>
    </div>
    <pre class="fb-log hidden" data-fb="log"></pre>
    <label class="form-field"><span>Nội dung nhận xét</span><textarea rows="6" data-fb="content"></textarea></label>
    <div class="fb-notes hidden" data-fb="notes"></div>
  </div><div class="dlg-actions">
    <button type="button" class="btn btn-ghost" data-action="close">Đóng</button>
    <button type="button" class="btn btn-primary" data-action="save">Lưu nhận xét</button>
  </div>`;
}

export function notesView(notes) {
  if (!notes.length) return html`<p class="muted">Chưa có nhận xét nào</p>`;
  return html`<b>Nhận xét đã lưu (${notes.length})</b>${notes.map((n) => html`<div class="fb-note" data-note="${n.id}">
    <small class="muted">${fmtDate(n.created_at)}</small> <button type="button" class="btn btn-ghost btn-sm" data-action="delete-note" data-id="${n.id}">Xoá</button>
    <div>${n.content}</div></div>`)}`;
}

/** The page: the class choice and its approved members, each with "Soạn nhận xét". */
export function pageView({ classes, classId, members }) {
  const head = html`<header class="page-head"><div><h1>Nhận xét học sinh</h1>`;
  if (!classes.length) {
    return html`${head}</div></header><div class="page-body"><div class="card"><p class="muted" data-fb="no-class">Tạo lớp + có HS tham gia trước để viết nhận xét. Vào Lớp học để bắt đầu.</p></div></div>`;
  }
  return html`${head}<p class="page-sub">Chọn lớp → chọn học sinh → AI gợi ý nhận xét → bạn duyệt + gửi</p></div></header>
  <div class="page-body"><div class="card">
    <label class="form-field"><span>Lớp</span><select data-fb="class">${classes.map((c) => html`<option value="${c.id}"${c.id === classId ? ' selected' : ''}>${c.name}</option>`)}</select></label>
    ${members.length
    ? html`<ul class="fb-members">${members.map((m) => html`<li><span>${m.name}</span>
        <button type="button" class="btn btn-primary btn-sm" data-action="compose" data-id="${m.id}" data-name="${m.name}">Soạn nhận xét</button></li>`)}</ul>`
    : html`<p class="muted">Lớp chưa có HS</p>`}
  </div></div>`;
}
