// The teacher's class page as pure views: the page frame with subjects and the new-class form, one card
// per class, the pending box, the member table, the results dialog and the overdue picker, and the
// small rules they show (school and grade cell, average, sidebar name, invitation state). Outside text
// enters only as `html` interpolations.
import { html } from '../../foundation/html.js';
import { fmtDate } from '../../foundation/ui.js';
import { scoreBand } from '../../foundation/records.js';

export const SIDEBAR_NAME_MAX = 18;
export const NEEDS_LOGIN_TEXT = 'Tính năng này cần đăng nhập Supabase.';

const day = (t) => {
  const d = new Date(t);
  return t && !Number.isNaN(d.getTime()) ? d.toLocaleDateString('vi-VN') : '';
};

/** A class name as the sidebar shows it: at most 18 characters, then "…". */
export function sidebarName(name) {
  const chars = [...String(name ?? '')];
  return chars.length > SIDEBAR_NAME_MAX ? chars.slice(0, SIDEBAR_NAME_MAX).join('') + '…' : chars.join('');
}

/** The "Trường / Khối" cell: school and "Lớp {grade}" joined by " · "; `missing` when neither is set. */
export function schoolGradeCell(profile) {
  const school = String((profile && profile.school) ?? '').trim();
  const grade = profile && profile.grade !== null && profile.grade !== undefined && String(profile.grade).trim() !== '' ? String(profile.grade).trim() : '';
  const parts = [school, grade && 'Lớp ' + grade].filter(Boolean);
  return parts.length ? { text: parts.join(' · '), missing: false } : { text: 'chưa điền', missing: true };
}

/** Mean score with one decimal and its colour band; "—" in grey without results. */
export function averageOf(scores) {
  const nums = scores.map(Number).filter((n) => Number.isFinite(n));
  if (!nums.length) return { text: '—', tone: 'muted' };
  const avg = nums.reduce((s, x) => s + x, 0) / nums.length;
  return { text: avg.toFixed(1), tone: scoreBand(avg) };
}

/** An invitation's state: "accepted", else "expired" when past its expiry, else "unused". */
export function inviteState(invite, now = Date.now()) {
  if (invite.status === 'accepted') return 'accepted';
  const exp = Date.parse(invite.expires_at || '');
  return Number.isFinite(exp) && exp < now ? 'expired' : 'unused';
}

export const INVITE_LABELS = Object.freeze({ accepted: 'Đã chấp nhận', expired: 'Hết hạn', unused: 'Chưa dùng' });

export function needsLoginView() {
  return html`<header class="page-head"><div><h1>Lớp học</h1></div></header>
    <div class="alert alert-warn cl-alert">${NEEDS_LOGIN_TEXT}</div>`;
}

function subjectsCard(subjects) {
  return html`<section class="card cl-card">
    <h2 class="card-title"><span data-icon="bookOpen" aria-hidden="true"></span>Môn học của tôi</h2>
    <div class="cl-row"><input class="input" data-field="subject-name" placeholder="VD: Sinh học 12" maxlength="80">
      <button type="button" class="btn btn-primary" data-action="add-subject">+ Thêm môn</button></div>
    <div class="cl-subjects">${subjects.length
      ? subjects.map((s) => html`<span class="badge tone-blue cl-subject">${s.name}<button type="button" class="cl-x" data-action="del-subject" data-id="${s.id}" aria-label="Xoá môn">×</button></span>`)
      : html`<p class="muted">Chưa có môn nào. Thêm môn để dùng cho việc tạo lớp.</p>`}</div>
  </section>`;
}

function createCard(subjects) {
  return html`<section class="card cl-card">
    <h2 class="card-title"><span data-icon="plus" aria-hidden="true"></span>+ Tạo lớp mới</h2>
    ${subjects.length ? html`<div class="cl-row">
      <input class="input" data-field="class-name" placeholder="VD: Lớp 12A1 Sinh — Năm 2025-2026" maxlength="120">
      <select class="input" data-field="class-subject" aria-label="Môn">${subjects.map((s) => html`<option value="${s.name}">${s.name}</option>`)}</select>
      <button type="button" class="btn btn-primary" data-action="create-class">Tạo lớp</button></div>
      <label class="cl-check"><input type="checkbox" data-field="class-approval"> Yêu cầu giáo viên duyệt khi học sinh tham gia</label>`
    : html`<div class="alert alert-warn cl-alert">Cần thêm ít nhất 1 môn ở trên trước khi tạo lớp.</div>`}
  </section>`;
}

/** One class card; its pending and member areas are filled later. */
export function classCard(c) {
  const code = String(c.join_code || '').toUpperCase();
  return html`<section class="card cl-class" data-class-card="${c.id}">
    <div class="cl-class-head"><h3>${c.name}${c.requires_approval ? html` <span class="badge tone-amber">Cần duyệt HS</span>` : ''}</h3>
      <p class="muted">${c.subject || ''} · Tạo ${day(c.created_at)}</p></div>
    <div class="cl-row cl-class-bar">
      <label class="cl-check"><input type="checkbox" data-action="toggle-approval" data-id="${c.id}"${c.requires_approval ? ' checked' : ''}> Yêu cầu duyệt khi join</label>
      <span class="cl-code-label">Mã tham gia</span> <b class="cl-code" data-code="${c.id}">${code}</b>
      <button type="button" class="btn btn-ghost btn-sm" data-action="copy-code" data-code="${code}">Copy mã</button>
    </div>
    <div class="cl-pending" data-pending="${c.id}"></div>
    <div class="cl-members" data-members="${c.id}"></div>
    <div class="cl-row cl-class-foot">
      <button type="button" class="btn btn-primary btn-sm" data-action="invite" data-id="${c.id}">Mời học sinh qua link</button>
      <button type="button" class="btn btn-ghost btn-sm" data-action="refresh-members" data-id="${c.id}">Refresh thành viên</button>
      <button type="button" class="btn btn-danger btn-sm" data-action="delete-class" data-id="${c.id}">Xoá lớp</button>
    </div>
  </section>`;
}

/** The whole page: title, subjects, new-class form, the class cards. */
export function pageView(classes, subjects) {
  return html`<header class="page-head"><div><h1>Lớp học của tôi</h1><p class="page-sub">${classes.length} lớp · ${subjects.length} môn</p></div></header>
    <div class="cl-grid">${subjectsCard(subjects)}${createCard(subjects)}</div>
    ${classes.length ? classes.map(classCard) : html`<div class="card cl-card muted">Chưa có lớp. Tạo lớp đầu tiên ở trên.</div>`}`;
}

/** The pending box: nothing without requests. */
export function pendingView(classId, rows) {
  if (!rows.length) return html``;
  return html`<div class="cl-pending-box">
    <h4>${rows.length} học sinh đang chờ duyệt</h4>
    ${rows.map((r) => html`<div class="cl-pending-row" data-student="${r.student_id}">
      <span class="avatar cl-avatar">${[...String(r.full_name || '').trim()][0] || '?'}</span>
      <span class="cl-pending-who"><b>${r.full_name || '(không tên)'}</b> <small class="muted">${r.email || ''}</small><br><small class="muted">${fmtDate(r.requested_at)}</small></span>
      <button type="button" class="btn btn-primary btn-sm" data-action="approve" data-class="${classId}" data-id="${r.student_id}">Duyệt</button>
      <button type="button" class="btn btn-ghost btn-sm" data-action="reject" data-class="${classId}" data-id="${r.student_id}">Từ chối</button>
    </div>`)}
  </div>`;
}

/**
 * The member table. Each row: { member, results: scores, overdue: n }. `extras` says which other
 * screens are on the page ({ feedback, report, extension }).
 */
export function membersView(classId, rows, extras = {}) {
  if (!rows.length) return html`<p class="muted">Chưa có học sinh nào tham gia.</p>`;
  return html`<div class="table-scroll"><table class="study-table cl-table" data-member-table="${classId}">
    <thead><tr><th>Học sinh</th><th>Trường / Khối</th><th>Tham gia</th><th>Đã làm</th><th>Điểm TB</th><th></th></tr></thead>
    <tbody>${rows.map(({ member, scores, overdue }) => {
      const p = member.profiles || {};
      const id = member.student_id;
      const name = p.full_name || '(chưa điền tên)';
      const cell = schoolGradeCell(p);
      const avg = averageOf(scores);
      return html`<tr data-student="${id}">
        <td><b>${name}</b></td>
        <td class="${cell.missing ? 'score-mid' : ''}">${cell.missing ? html`⚠ ${cell.text}` : cell.text}</td>
        <td>${day(member.joined_at)}</td>
        <td>${scores.length} bài</td>
        <td><b class="score-${avg.tone}">${avg.text}</b></td>
        <td class="row-actions">
          <button type="button" class="btn btn-ghost btn-sm" data-action="results" data-id="${id}" data-name="${name}">Điểm</button>
          ${extras.feedback && html`<button type="button" class="btn btn-ghost btn-sm" data-action="feedback" data-class="${classId}" data-id="${id}" data-name="${name}">Nhận xét</button>`}
          ${extras.report && html`<button type="button" class="btn btn-ghost btn-sm" data-action="report" data-class="${classId}" data-id="${id}" data-name="${name}">Gửi PH</button>`}
          ${extras.extension && overdue > 0 && html`<button type="button" class="btn btn-ghost btn-sm" data-action="extend" data-class="${classId}" data-id="${id}" data-name="${name}">Gia hạn (${overdue})</button>`}
          <button type="button" class="btn btn-danger btn-sm" data-action="kick" data-class="${classId}" data-id="${id}" data-name="${name}">Đuổi</button>
        </td></tr>`;
    })}</tbody></table></div>`;
}

/** The results dialog's body. */
export function resultsView(name, results) {
  return html`<header class="panel-head"><h2>Điểm của ${name}</h2><button type="button" class="icon-btn" data-action="close" aria-label="Đóng">×</button></header>
    <div class="panel-body">${results.length ? html`<table class="study-table">
      <thead><tr><th>Đề</th><th>Ngày</th><th>Điểm</th><th>Đúng/Tổng</th></tr></thead>
      <tbody>${results.map((r) => html`<tr><td>${r.exam_title || '—'}</td><td>${fmtDate(r.submitted_at)}</td>
        <td><b class="score-${scoreBand(r.score)}">${Number(r.score ?? 0).toFixed(2).replace(/\.?0+$/, '')}</b></td><td>${r.correct_count ?? 0}/${r.total_count ?? 0}</td></tr>`)}</tbody>
    </table>` : html`<p class="muted">Học sinh chưa làm bài nào</p>`}</div>`;
}

/** The overdue picker's body. */
export function overdueView(name, rows) {
  return html`<header class="panel-head"><h2>Bài quá hạn của ${name}</h2><button type="button" class="icon-btn" data-action="close" aria-label="Đóng">×</button></header>
    <div class="panel-body"><p>Chọn bài cần gia hạn (${rows.length})</p>
    ${rows.map((a, i) => html`<div class="cl-overdue-row"><span><b>${(a.exams && a.exams.title) || '—'}</b><br>
      <small class="muted">${(a.classes && a.classes.name) || ''} · Hạn cũ ${fmtDate(a.due_at)}${a.extension ? ` · Đã gia hạn đến ${fmtDate(a.extension.due_at)}` : ''}</small></span>
      <button type="button" class="btn btn-primary btn-sm" data-action="extend-one" data-i="${i}">Gia hạn</button></div>`)}
    </div><footer class="study-foot"><button type="button" class="btn btn-ghost" data-action="close">Đóng</button></footer>`;
}

/** The sidebar's class entries. */
export function sidebarView(classes) {
  return html`${classes.map((c) => html`<button type="button" class="nav-item nav-subitem" data-class-entry="${c.id}" title="${c.name}"><span class="nav-label">${sidebarName(c.name)}</span></button>`)}`;
}
