// What the student's battle page draws: the open rooms, joining by code, the rooms joined before, and
// the room dialog (waiting room, running view, final ranking). Pure functions of their state.
import { html } from '../../foundation/html.js';
import { MEDALS, STATUS_LABEL, oneDecimal, roomMinutes } from './room-model.js';

export const NEEDS_LOGIN_TEXT = 'Cần đăng nhập để dùng phòng đấu.';

const head = (sub) => html`<header class="page-head"><div><h1>Thi cùng bạn bè</h1>${sub ? html`<p class="page-sub">${sub}</p>` : ''}</div></header>`;
const initial = (name) => [...String(name || '').trim()][0] || '?';
const minutes = (room, untimed) => (roomMinutes(room) > 0 ? `${roomMinutes(room)} phút` : untimed);

export function needsLoginView() {
  return html`${head('')}<div class="alert alert-warn">${NEEDS_LOGIN_TEXT}</div>`;
}

/** `open`: { rooms } or { error }; `history`: { rows } or { error }. */
export function pageView(open, history) {
  const openBody = open.error
    ? html`<p class="score-bad">${open.error}</p>`
    : open.rooms.length
      ? html`<ul class="bt-open">${open.rooms.map((r) => html`<li class="bt-open-room" data-room="${r.id}">
          <div><b>${r.exam_title}</b><br><small class="muted">${r.class_name || 'Lớp'} · GV ${r.host_name} · ${r.total_questions} câu · ${minutes(r, 'tự do')}</small></div>
          <span class="badge bt-status-${r.status}">${r.status === 'waiting' ? 'Đang chờ bắt đầu' : 'Đang đấu'}</span>
          ${r.already_joined
            ? html`<button type="button" class="btn btn-ghost btn-sm" data-action="enter" data-id="${r.id}">↩ Vào lại</button>`
            : html`<button type="button" class="btn btn-primary btn-sm" data-action="join" data-code="${r.code}">Vào ngay</button>`}
        </li>`)}</ul>`
      : html`<p class="muted">Hiện không có phòng nào đang mở từ giáo viên của bạn.</p>`;
  const historyBody = history.error
    ? html`<p class="score-bad">Lỗi: ${history.error}</p>`
    : history.rows.length
      ? html`<div class="table-scroll"><table class="study-table bt-history">
          <thead><tr><th>Đề</th><th>Mã</th><th>Host</th><th>Trạng thái</th><th>Điểm của bạn</th><th></th></tr></thead>
          <tbody>${history.rows.map((p) => {
            const r = p.battle_rooms || {};
            const live = r.status === 'waiting' || r.status === 'in_progress';
            return html`<tr><td>${r.exam_title}</td><td><code class="bt-code-sm">${r.code}</code></td><td>${r.host_name}</td>
              <td>${STATUS_LABEL[r.status] || r.status}</td>
              <td>${p.submitted_at ? `${oneDecimal(p.score)} (${p.correct_count ?? 0}/${p.total_questions ?? 0})` : '—'}</td>
              <td><button type="button" class="btn btn-ghost btn-sm" data-action="enter" data-id="${r.id}">${live ? '↩ Vào lại' : 'Xem kết quả'}</button></td></tr>`;
          })}</tbody></table></div>`
      : html`<p class="muted">Chưa tham gia phòng nào.</p>`;
  return html`${head('Tham gia phòng đấu do giáo viên mở cho lớp của bạn')}
    <section class="card"><h3>Phòng đấu đang mở (giáo viên tạo)</h3>${openBody}</section>
    <section class="card"><h3>Tham gia bằng mã phòng</h3><p class="muted">Nếu bạn có mã phòng từ giáo viên, nhập tại đây:</p>
      <div class="bt-join"><input class="input bt-code-input" data-field="code" maxlength="6" placeholder="VD: ABC123" autocomplete="off" aria-label="Mã phòng">
      <button type="button" class="btn btn-primary" data-action="join-code">Vào phòng</button></div></section>
    <section class="card"><h3>Phòng đấu đã tham gia</h3>${historyBody}</section>`;
}

const closeMark = html`<button type="button" class="icon-btn" data-action="close" aria-label="Đóng">×</button>`;

/** The room dialog's content for a player view (see playerView). */
export function roomBodyView(v, userId) {
  if (v.mode === 'missing') return html`<p class="score-bad">Phòng không tồn tại</p><div class="dlg-actions"><button type="button" class="btn btn-ghost" data-action="close">Đóng</button></div>`;
  const { room, participants } = v;
  const you = (p) => (p.user_id === userId ? ' · bạn' : '');
  if (v.mode === 'waiting') {
    return html`<header class="panel-head"><div><h2 class="dlg-title">${room.exam_title}</h2></div>${closeMark}</header>
      <div class="panel-body">
        <div class="alert alert-success bt-banner"><b>Bạn đã vào phòng đấu thành công!</b><br>Đang chờ giáo viên bấm "Bắt đầu"...<br>
          <small>Khi giáo viên bắt đầu, hệ thống sẽ TỰ ĐỘNG đưa bạn vào trang làm bài.</small></div>
        <div class="bt-code-box"><span>Mã phòng:</span><b class="bt-code">${room.code}</b><button type="button" class="btn btn-ghost btn-sm" data-action="copy">Copy</button></div>
        <div class="bt-exam-box"><span class="muted">Đề thi:</span> <b>${room.exam_title}</b><br>
          <small class="muted">Giáo viên: ${room.host_name} · ${room.total_questions} câu · ${minutes(room, 'không tính giờ')}</small></div>
        <h4>Học sinh đã vào phòng (${participants.length}):</h4>
        ${participants.length
          ? html`<ul class="bt-list" data-group="players">${participants.map((p) => html`<li class="bt-row"><span class="avatar bt-avatar">${initial(p.full_name)}</span>
              <span class="bt-name">${p.full_name || '(không tên)'}${you(p)}</span>${p.user_id === room.host_id ? html`<span class="badge">Host</span>` : ''}</li>`)}</ul>`
          : html`<p class="muted">Chưa có ai. Đang chờ HS đầu tiên...</p>`}
      </div>
      <div class="dlg-actions"><small class="muted">Đang chờ host bắt đầu...</small><button type="button" class="btn btn-ghost" data-action="close">Rời phòng</button></div>`;
  }
  if (v.mode === 'running' || v.mode === 'start') {
    return html`<header class="panel-head"><div><h2 class="dlg-title">${room.exam_title}</h2><span class="badge bt-status-in_progress">Đang đấu</span></div>${closeMark}</header>
      <div class="panel-body"><ul class="bt-list" data-group="players">${participants.map((p) => html`<li class="bt-row"><span class="bt-name">${p.full_name || '(không tên)'}${you(p)}</span>
        <span class="bt-right">${p.submitted_at ? `${oneDecimal(p.score)} điểm` : 'Đang làm'}</span></li>`)}</ul>
        <p class="muted">${v.finished}/${participants.length} đã hoàn thành</p></div>
      <div class="dlg-actions"><button type="button" class="btn btn-ghost" data-action="close">← Quay lại</button></div>`;
  }
  return html`<header class="panel-head"><div><h2 class="dlg-title">Kết quả phòng đấu</h2><p class="muted">${room.exam_title}</p></div>${closeMark}</header>
    <div class="panel-body"><ol class="bt-list bt-ranking" data-group="ranking">${v.ranking.map((p, i) => html`<li class="bt-row ${i < 3 ? 'bt-top' : ''} ${p.user_id === userId ? 'bt-me' : ''}">
      <span class="bt-name">${MEDALS[i] || `${i + 1}.`} ${p.full_name || '(không tên)'}${p.user_id === userId ? ' (bạn)' : ''}</span>
      <span class="bt-right">${oneDecimal(p.score)} điểm (${p.correct_count ?? 0}/${p.total_questions ?? 0})</span></li>`)}</ol></div>
    <div class="dlg-actions"><button type="button" class="btn btn-primary" data-action="close">Đóng</button></div>`;
}
