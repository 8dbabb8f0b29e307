// Markup of the automation page: the pipeline cards with their countdowns, the run history and the
// editor with presets, time chips, the cycle check and the linked documents.
import { html, icon } from '../../foundation/html.js';
import { fmtSize } from '../../foundation/ui.js';
import { PRESETS, CUSTOM, VN_ZONE } from './schedule.js';

export const READ_MINUTES = [10, 15, 20, 30, 45, 60];
const RUN_STATES = { completed: ['Xong', 'good'], pending_exam: ['Chờ hạn đọc', 'mid'], failed: ['Lỗi', 'bad'] };

/** A time in Vietnam time, whatever the machine's zone. */
export const vnTime = (t) => new Date(t).toLocaleString('vi-VN', {
  timeZone: VN_ZONE, hour: '2-digit', minute: '2-digit', day: '2-digit', month: '2-digit', year: 'numeric',
});

/** { text, tone } of the countdown to `target`. */
export function countdown(target, now = Date.now()) {
  const left = Math.max(0, Math.floor((new Date(target).getTime() - now) / 1000));
  if (!left) return { text: 'Đang đến lượt...', tone: 'good' };
  const p = (n) => String(n).padStart(2, '0');
  const d = Math.floor(left / 86400);
  const hms = `${p(Math.floor((left % 86400) / 3600))}:${p(Math.floor((left % 3600) / 60))}:${p(left % 60)}`;
  return { text: d ? `${d} ngày ${hms}` : hms, tone: left < 60 ? 'bad' : left < 300 ? 'mid' : 'info' };
}

function statusOf(p) {
  const n = Number(p.consecutive_failures) || 0;
  if (!p.enabled) return n >= 3 ? [`Tự tắt sau ${n} lỗi`, 'off'] : ['OFF', 'off'];
  if (n > 0) return [`${n}/3 lỗi`, 'mid'];
  return ['ON', 'good'];
}

function cardView(p, now) {
  const [status, tone] = statusOf(p);
  const next = p.enabled && p.next_run_at
    ? html`<div class="ap-next"><small>LẦN KẾ TIẾP</small> <b class="ap-countdown tone-${countdown(p.next_run_at, now).tone}" data-countdown="${p.next_run_at}">${countdown(p.next_run_at, now).text}</b> <small>(${vnTime(p.next_run_at)})</small></div>`
    : html`<div class="ap-next">Lần kế tiếp: ${p.next_run_at ? vnTime(p.next_run_at) : '—'}</div>`;
  return html`<article class="card ap-card edge-${tone}" data-id="${p.id}">
    <div class="ap-card-head"><h3>${p.name}</h3><span class="badge tone-${tone}" data-ap-status>${status}</span></div>
    <div class="muted small">${(p.class_ids || []).length} lớp · ${(p.schedule_times || []).join(' · ')} (giờ VN) · ${p.question_count} câu/đề · Đọc ${Math.round((Number(p.read_duration_sec) || 0) / 60)} ph</div>
    <div class="small">Lần chạy cuối: ${p.last_run_at ? vnTime(p.last_run_at) : 'Chưa chạy'}</div>
    ${next}
    <div class="ap-actions">
      <button type="button" class="btn btn-ghost btn-sm" data-action="toggle" data-id="${p.id}">${p.enabled ? icon('clock', 14) : icon('play', 14)} ${p.enabled ? 'Tạm dừng' : 'Bật'}</button>
      <button type="button" class="btn btn-ghost btn-sm" data-action="history" data-id="${p.id}">${icon('activity', 14)} Lịch sử</button>
      <button type="button" class="btn btn-ghost btn-sm" data-action="edit" data-id="${p.id}">${icon('pencil', 14)} Sửa</button>
      <button type="button" class="btn btn-ghost btn-sm" data-action="delete" data-id="${p.id}">${icon('trash', 14)} Xoá</button>
    </div>
    <div class="ap-history" data-history="${p.id}"></div>
  </article>`;
}

export function listView(pipelines, now = Date.now()) {
  return html`<header class="page-head"><div><h1>Tự động hoá</h1>
      <p class="page-sub">Tự giao bài đọc theo lịch → khi hết hạn, AI sinh đề từ chính tệp đó (không trùng câu cũ) → tự giao bài tập.</p></div>
      <button type="button" class="btn btn-primary" data-action="new">${icon('plus', 16)} Tạo pipeline mới</button></header>
    <div class="page-body">${pipelines.length ? pipelines.map((p) => cardView(p, now))
      : html`<div class="empty-state"><span class="empty-icon" data-icon="bot" data-icon-size="28" aria-hidden="true"></span><h2>Chưa có pipeline nào.</h2>
        <p>Tạo pipeline: chọn tài liệu, lớp và lịch chạy — hệ thống tự giao bài đọc và đề kiểm tra.</p></div>`}</div>`;
}

export function historyView(runs) {
  if (!runs.length) return html`<p class="muted small">Chưa có lần chạy nào</p>`;
  return html`<h4>Lịch sử chạy (${runs.length})</h4><table class="table ap-runs"><thead><tr><th>Thời điểm</th><th>Tệp</th><th>Trạng thái</th><th>Câu</th><th>Lỗi</th></tr></thead>
    <tbody>${runs.map((r) => {
    const [label, tone] = RUN_STATES[r.status] || [r.status, 'info'];
    return html`<tr><td>${vnTime(r.scheduled_at)}</td><td>${r.source_filename || ''}</td><td><span class="badge tone-${tone}">${label}</span></td>
      <td>${(r.question_ids || []).length}</td><td>${String(r.error_log || '').slice(0, 80)}</td></tr>`;
  })}</tbody></table>`;
}

export function checkView(check) {
  if (check.state === 'none') return html`<div class="alert alert-warn" data-ap-check="none">Chưa chọn khung giờ nào — pipeline sẽ không tự chạy.</div>`;
  if (check.state === 'conflict') {
    return html`<div class="alert alert-danger" data-ap-check="conflict"><b>Xung đột lịch chạy:</b> chu kỳ ${check.cycle}h (hạn đọc + hạn nộp đề) dài hơn khoảng cách ${check.gap}h giữa hai lần chạy — HS sẽ nhận tài liệu mới trước khi chu kỳ cũ kết thúc. Giảm hạn hoặc bỏ bớt khung giờ.</div>`;
  }
  return html`<div class="alert alert-success" data-ap-check="ok">Chu kỳ ${check.cycle}h · khoảng lịch ${check.gap}h · dư ${check.slack}h</div>`;
}

export function timesView(times, custom) {
  const chips = times.length
    ? times.map((t) => html`<span class="ap-chip">${t}${custom ? html` <button type="button" class="ap-chip-x" data-action="time-remove" data-time="${t}" aria-label="Bỏ ${t}">×</button>` : ''}</span>`)
    : html`<span class="muted small">Chưa có khung giờ — chọn preset hoặc thêm tay</span>`;
  return html`${chips}${custom ? html`<span class="ap-time-add"><input class="input" data-field="time" value="08:00" maxlength="5" size="5"><button type="button" class="btn btn-ghost btn-sm" data-action="time-add">+ Thêm</button></span>` : ''}`;
}

function fileBadge(f, localIds) {
  if (f.file_local_id && localIds.has(f.file_local_id)) return html`<span class="badge tone-good">● Live</span>`;
  if (!f.file_local_id && String(f.content || '').trim()) return html`<span class="badge tone-info">● Snapshot</span>`;
  return html`<span class="badge tone-bad">⚠ Mất tệp</span>`;
}

export function filesView(files, localIds, saved) {
  return html`<div class="ap-files">${files.map((f) => html`<div class="ap-file">${f.source_filename} ${fileBadge(f, localIds)}
      <button type="button" class="icon-btn" data-action="file-remove" data-id="${f.id}" aria-label="Gỡ">×</button></div>`)}
    ${saved ? '' : html`<p class="muted small">Lưu pipeline trước rồi mới thêm tệp.</p>`}
    <button type="button" class="btn btn-ghost btn-sm" data-action="file-add">${icon('plus', 14)} Thêm tệp từ Upload</button></div>`;
}

export function pickFilesView(docs) {
  return html`${docs.map((d) => html`<label class="check"><input type="checkbox" data-field="pick" value="${d.id}"> ${d.name} <small class="muted">${fmtSize(d.size)}</small></label>`)}`;
}

export function editorView(v, classes, { editing }) {
  const custom = v.preset === CUSTOM.id;
  return html`<header class="page-head"><div><button type="button" class="btn btn-ghost btn-sm" data-action="back">← Quay lại</button>
      <h1>${editing ? 'Sửa pipeline' : 'Tạo pipeline'}</h1></div></header>
    <div class="page-body ap-editor">
      <ol class="ap-steps small">
        <li>Đến khung giờ đã đặt, hệ thống lấy tài liệu kế tiếp trong danh sách.</li>
        <li>Giao tài liệu cho lớp làm bài đọc, HS phải mở đủ thời gian tối thiểu.</li>
        <li>Hết hạn đọc, AI sinh đề MỚI từ chính tài liệu đó (không trùng câu cũ) và giao cho lớp.</li>
        <li>HS làm đề trong thời lượng và trước hạn nộp.</li>
      </ol>
      <label class="field"><span>Tên pipeline:</span><input class="input" data-field="name" maxlength="120" placeholder="VD: Sinh học 12 — Tự động tuần 1" value="${v.name}"></label>
      <fieldset class="field"><legend>Lớp áp dụng (chọn ít nhất 1):</legend>
        ${classes.length ? classes.map((c) => html`<label class="check"><input type="checkbox" data-field="class" value="${c.id}"${v.class_ids.includes(c.id) ? ' checked' : ''}> ${c.name}</label>`)
    : html`<p class="muted small">Bạn chưa có lớp nào — tạo lớp ở "Quản lý lớp" trước.</p>`}</fieldset>
      <div class="ap-presets">${[...PRESETS, CUSTOM].map((p) => html`<button type="button" class="ap-preset${v.preset === p.id ? ' is-active' : ''}" data-action="preset" data-preset="${p.id}"><b>${p.name}</b><small>${p.desc}</small></button>`)}</div>
      <div class="field"><span>Khung giờ đang dùng (giờ Việt Nam):</span><div class="ap-times" data-ap-times>${timesView(v.times, custom)}</div></div>
      <div class="ap-grid">
        <label class="field"><span>Số câu mỗi đề:</span><input class="input" type="number" data-field="question_count" min="1" max="50" value="${v.question_count}"></label>
        <label class="field"><span>HS phải đọc tối thiểu (anti-skip):</span><select class="input" data-field="read_duration_sec">${READ_MINUTES.map((m) => html`<option value="${m * 60}"${Number(v.read_duration_sec) === m * 60 ? ' selected' : ''}>${m} phút</option>`)}</select></label>
        <label class="field"><span>Hạn đọc tài liệu:</span><input class="input" type="number" data-field="read_deadline_hours" min="1" step="0.5" value="${v.read_deadline_hours}"> <small>giờ sau khi giao</small></label>
        <label class="field"><span>Hạn HS nộp đề:</span><input class="input" type="number" data-field="exam_deadline_hours" min="1" step="0.5" value="${v.exam_deadline_hours}"> <small>giờ sau khi giao đề</small></label>
        <label class="field"><span>Thời lượng làm đề:</span><input class="input" type="number" data-field="exam_duration_min" min="5" max="180" value="${v.exam_duration_min}"> <small>phút</small></label>
      </div>
      <div data-ap-check-box></div>
      ${editing ? html`<section class="card"><h3>Tệp tài liệu (luân phiên)</h3><div data-ap-files></div></section>` : ''}
      <div class="dlg-actions"><button type="button" class="btn btn-ghost" data-action="back">Huỷ</button>
        <button type="button" class="btn btn-primary" data-action="save">${editing ? 'Lưu' : 'Tạo pipeline'}</button></div>
    </div>`;
}
