// What the teacher's battle page draws: the page (new-room card, the rooms table), the new-room dialog
// and the room dialog (code, head counts, the groups while it runs, the ranking, late and absent
// students after it). Pure functions of the state they are given.
import { html } from '../../foundation/html.js';
import { fmtDate } from '../../foundation/ui.js';
import { MEDALS, STATUS_LABEL, oneDecimal, roomMinutes } from '../battle/room-model.js';

export const NEEDS_LOGIN_TEXT = 'Cần đăng nhập Supabase.';

const head = (sub) => html`<header class="page-head"><div><h1>Phòng đấu thi</h1>${sub ? html`<p class="page-sub">${sub}</p>` : ''}</div></header>`;

export function needsLoginView() {
  return html`${head('')}<div class="alert alert-warn">${NEEDS_LOGIN_TEXT}</div>`;
}

/** "{title} · {n} câu · {d} phút" (or "tự do" when untimed). */
export function examOption(exam) {
  const n = (exam.questionIds || []).length;
  const d = Number(exam.duration) > 0 ? `${exam.duration} phút` : 'tự do';
  return `${exam.title} · ${n} câu · ${d}`;
}

/** "Thời gian sẽ lấy từ đề: …" */
export function examTimeLine(exam) {
  if (!exam) return '';
  const n = (exam.questionIds || []).length;
  return 'Thời gian sẽ lấy từ đề: ' + (Number(exam.duration) > 0 ? `${exam.duration} phút (${n} câu)` : `Không giới hạn (${n} câu)`);
}

export function pageView(classes, rooms) {
  const create = classes.length
    ? html`<button type="button" class="btn btn-primary" data-action="new-room">Mở phòng đấu cho lớp</button>`
    : html`<div class="alert alert-warn">Bạn chưa có lớp nào. Vào "Quản lý lớp" tạo lớp trước.</div>`;
  const table = rooms.length
    ? html`<div class="table-scroll"><table class="study-table bt-rooms">
        <thead><tr><th>Đề</th><th>Lớp</th><th>Mã</th><th>Trạng thái</th><th>HS</th><th>Tạo lúc</th><th></th></tr></thead>
        <tbody>${rooms.map((r) => html`<tr data-room="${r.id}">
          <td>${r.exam_title}</td><td>${r.class_name || '—'}</td><td><code class="bt-code-sm">${r.code}</code></td>
          <td><span class="badge bt-status-${r.status}">${STATUS_LABEL[r.status] || r.status}</span></td>
          <td>${r.finished_count || 0}/${r.participant_count || 0} hoàn thành</td><td>${fmtDate(r.created_at)}</td>
          <td><button type="button" class="btn btn-ghost btn-sm" data-action="manage" data-id="${r.id}">Quản lý</button></td></tr>`)}</tbody>
      </table></div>`
    : html`<p class="muted">Chưa có phòng nào.</p>`;
  return html`${head('Mở phòng cho cả lớp thi đồng loạt · Học sinh tham gia qua mã hoặc thông báo')}
    <section class="card"><h3>+ Mở phòng đấu mới</h3>${create}</section>
    <section class="card"><h3>Các phòng đã tạo (${rooms.length})</h3>${table}</section>`;
}

export function createDialogView(classes, exams) {
  const first = exams[0];
  return html`<div class="dlg dlg-form bt-create" role="dialog" aria-modal="true"><div class="dlg-main">
    <h2 class="dlg-title">Mở phòng đấu mới</h2>
    <div class="dlg-body">
      <label class="field"><span>Lớp tham gia *</span><select class="input" data-field="class">${classes.map((c) => html`<option value="${c.id}">${c.name}</option>`)}</select></label>
      <fieldset class="field bt-mode"><legend>Đối tượng tham gia</legend>
        <label><input type="radio" name="bt-mode" value="all" checked> <b>Cả lớp</b> <small class="muted">Tất cả HS đã được duyệt trong lớp</small></label>
        <label><input type="radio" name="bt-mode" value="pick"> <b>Chọn học sinh cụ thể</b> <small class="muted">Chỉ mời các bạn được chọn</small></label>
      </fieldset>
      <div class="bt-picker" data-area="picker" hidden></div>
      <label class="field"><span>Đề thi *</span><select class="input" data-field="exam">${exams.map((e) => html`<option value="${e.id}">${examOption(e)}</option>`)}</select></label>
      <p class="muted" data-area="time">${examTimeLine(first)}</p>
    </div></div>
    <div class="dlg-actions"><button type="button" class="btn btn-ghost" data-action="cancel">Huỷ</button><button type="button" class="btn btn-primary" data-action="open">Mở phòng</button></div>
  </div>`;
}

/** The approved members with a checkbox each, all ticked. */
export function pickerView(members) {
  if (!members.length) return html`<p class="muted">Lớp chưa có HS nào được duyệt</p>`;
  return html`<div class="bt-pick-tools"><button type="button" class="btn btn-ghost btn-sm" data-action="pick-all">Chọn tất cả</button>
      <button type="button" class="btn btn-ghost btn-sm" data-action="pick-none">Bỏ chọn</button>
      <span class="muted" data-area="pick-count">${members.length}/${members.length} được chọn</span></div>
    <div class="bt-pick-list">${members.map((m) => html`<label class="bt-pick"><input type="checkbox" data-student="${m.student_id}" checked> ${(m.profiles && m.profiles.full_name) || '(không tên)'}</label>`)}</div>`;
}

const minutesText = (room) => (roomMinutes(room) > 0 ? `${roomMinutes(room)} phút` : 'không tính giờ');

function row(name, right, extra = '') {
  return html`<li class="bt-row ${extra}"><span class="bt-name">${name || '(không tên)'}</span><span class="bt-right">${right}</span></li>`;
}

/** The room dialog's content for a host view (see hostView). */
export function roomBodyView(v) {
  if (v.missing) return html`<p class="score-bad">Phòng không tồn tại</p><div class="dlg-actions"><button type="button" class="btn btn-ghost" data-action="close">← Đóng</button></div>`;
  const { room } = v;
  const waiting = room.status === 'waiting';
  const running = room.status === 'in_progress';
  const late = v.joined.length;
  const summary = html`<div class="bt-summary"><span>${v.submitted.length} đã làm</span>${late > 0 ? html`<span>${late} chưa nộp</span>` : ''}${v.absent.length > 0 ? html`<span>${v.absent.length} vắng</span>` : ''}<span>Tổng: ${v.invited} HS được mời</span></div>`;
  let groups;
  if (!v.final) {
    groups = v.invited ? html`
      <h4>Đã làm xong (${v.submitted.length})</h4><ul class="bt-list" data-group="done">${v.submitted.map((a) => row(a.full_name, `${oneDecimal(a.score)}đ`))}</ul>
      <h4>${waiting ? 'Đã vào, đang chờ' : 'Đang làm bài'} (${late})</h4><ul class="bt-list" data-group="joined">${v.joined.map((a) => row(a.full_name, waiting ? 'Sẵn sàng' : 'Đang làm...'))}</ul>
      <h4>Chưa vào phòng (${v.absent.length})</h4><ul class="bt-list" data-group="absent">${v.absent.map((a) => row(a.full_name, 'Chưa vào'))}</ul>`
      : html`<p class="muted">Chưa xác định được danh sách HS</p>`;
  } else {
    groups = html`
      <h4>Xếp hạng (${v.submitted.length})</h4><ol class="bt-list bt-ranking" data-group="ranking">${v.submitted.map((a, i) => row(html`${MEDALS[i] || `${i + 1}.`} ${a.full_name || '(không tên)'}`, `${oneDecimal(a.score)}đ`, i < 3 ? 'bt-top' : ''))}</ol>
      <h4>Đã vào phòng nhưng chưa nộp bài (${late})</h4><ul class="bt-list" data-group="late">${v.joined.map((a) => row(a.full_name, 'Hết giờ — chưa kịp nộp'))}</ul>
      <h4>Vắng — không tham gia (${v.absent.length})</h4><ul class="bt-list" data-group="absent">${v.absent.map((a) => row(a.full_name, 'Không vào phòng'))}</ul>
      ${v.absent.length ? html`<p class="muted">Có thể mở một phòng mới chỉ cho những HS này, dùng lại đề.</p>
        <button type="button" class="btn btn-primary" data-action="makeup">Tạo thi bù cho ${v.absent.length} HS này</button>` : ''}`;
  }
  return html`<header class="panel-head"><div><h2 class="dlg-title">${room.exam_title}</h2>
      <p class="muted">${room.total_questions} câu · ${minutesText(room)}</p></div>
      <button type="button" class="icon-btn" data-action="close" aria-label="Đóng">×</button></header>
    <div class="panel-body">
      ${waiting ? html`<div class="bt-code-box"><span>Mã phòng — chia sẻ với học sinh:</span><b class="bt-code" data-code>${room.code}</b>
        <button type="button" class="btn btn-ghost btn-sm" data-action="copy">Copy mã</button></div>` : ''}
      <h3>Học sinh (${v.players})${running ? ` · ${v.finished}/${v.players} hoàn thành` : ''}</h3>
      ${summary}${groups}
    </div>
    <div class="dlg-actions">
      ${waiting ? html`<button type="button" class="btn btn-primary" data-action="start" ${v.players ? '' : 'disabled'}>Bắt đầu đấu</button>
        <button type="button" class="btn btn-danger" data-action="cancel-room">Huỷ phòng</button>` : ''}
      ${running ? html`<button type="button" class="btn btn-danger" data-action="end">Kết thúc phòng</button>` : ''}
      <button type="button" class="btn btn-ghost" data-action="close">← Đóng</button>
    </div>`;
}
