// The student's class page as pure views and rules: the frame with the profile reminder, the exam-code
// card, the class card, the assignment card "Bài được giao" with its deadline states, attempt notes and
// retake control. Attempt figures come from the server's verdict per exam ({ ok, used, limit }).
import { html } from '../../foundation/html.js';
import { fmtDate } from '../../foundation/ui.js';

export const CODE_LENGTH = 6;
const MINUTE_MS = 60_000;
const SOON_MINUTES = 60;

/** Exam-code field text: upper case, only 0–9 and A–F, at most six characters. */
export function cleanExamCode(text) {
  return String(text ?? '').toUpperCase().replace(/[^0-9A-F]/g, '').slice(0, CODE_LENGTH);
}

/** The assignments whose exam id (without dashes, upper case) ends with the code, one per exam. */
export function matchExamCode(assignments, code) {
  const want = cleanExamCode(code);
  if (want.length !== CODE_LENGTH) return [];
  const seen = new Set();
  return assignments.filter((a) => {
    const id = a && a.exams && a.exams.id;
    if (!id || seen.has(id) || !String(id).replace(/-/g, '').toUpperCase().endsWith(want)) return false;
    seen.add(id);
    return true;
  });
}

/**
 * The deadline state of an effective due time: { state: 'none' } without one; 'past' once reached;
 * 'soon' with the whole minutes left (0 to 59); otherwise 'open'.
 */
export function deadlineState(dueAt, now = Date.now()) {
  const due = Date.parse(dueAt || '');
  if (!dueAt || !Number.isFinite(due)) return { state: 'none' };
  if (due <= now) return { state: 'past' };
  const minutes = Math.floor((due - now) / MINUTE_MS);
  return minutes < SOON_MINUTES ? { state: 'soon', minutes } : { state: 'open' };
}

/**
 * What the server's verdict for an exam means on the card: unlimited (a rule applies, no limit), the
 * limit and attempts used, and whether they are used up.
 */
export function attemptFigures(verdict) {
  if (!verdict || verdict.used === null || verdict.used === undefined) return { unlimited: false, used: 0, limit: null, out: false, known: false };
  const used = Number(verdict.used) || 0;
  const limit = verdict.limit === null || verdict.limit === undefined ? null : Number(verdict.limit);
  const unlimited = verdict.ok !== false && limit === null;
  return { unlimited, used, limit, out: !unlimited && limit !== null && used >= limit, known: true };
}

/** The attempt note of a row: "Không giới hạn lượt", or "Đã làm {used}/{limit} lượt" with the best score. */
export function attemptNote(figures, best) {
  if (figures.unlimited) return 'Không giới hạn lượt';
  if (!figures.known || figures.used < 1 || figures.limit === null) return '';
  const bestText = best && best.score !== null && best.score !== undefined ? ` · Điểm cao nhất: ${Number(best.score)}` : '';
  return `Đã làm ${figures.used}/${figures.limit} lượt${bestText}`;
}

/** Which retake control a row gets: "pending", "rejected" or "ask". */
export function retakeKind(pending, last) {
  if (pending) return 'pending';
  if (last && last.status === 'rejected') return 'rejected';
  return 'ask';
}

/** The missing profile items, for the reminder. */
export function missingProfile(profile) {
  const out = [];
  if (!String((profile && profile.school) ?? '').trim()) out.push('Trường');
  if (!profile || profile.grade === null || profile.grade === undefined || String(profile.grade).trim() === '') out.push('Khối lớp');
  return out;
}

// ---- views ----

export function frameHead(profile, name) {
  const bits = [name || ''];
  if (profile && String(profile.school ?? '').trim()) bits.push(String(profile.school).trim());
  if (profile && profile.grade !== null && profile.grade !== undefined && String(profile.grade).trim() !== '') bits.push('Lớp ' + String(profile.grade).trim());
  const missing = missingProfile(profile);
  return html`<header class="page-head"><div><h1>Lớp &amp; Bài giao</h1><p class="page-sub">${bits.join(' · ')}</p></div></header>
    ${missing.length ? html`<div class="alert alert-warn cl-alert sc-reminder">Bạn chưa điền: <b>${missing.join(' + ')}</b> — giáo viên sẽ thấy "chưa điền" ở danh sách lớp.
      <button type="button" class="btn btn-ghost btn-sm" data-action="profile">Điền ngay →</button></div>` : ''}`;
}

export function examCodeCard() {
  return html`<section class="card cl-card">
    <h2 class="card-title"><span data-icon="key" aria-hidden="true"></span>Có mã đề từ giáo viên? Nhập tại đây</h2>
    <div class="cl-row"><input class="input cl-code" data-field="exam-code" maxlength="6" placeholder="VD: A1B2C3" autocomplete="off" spellcheck="false">
      <button type="button" class="btn btn-primary" data-action="exam-code">Vào làm bài</button></div>
    <p class="cl-note">Mã đề gồm 6 ký tự (số &amp; chữ). Đề phải đã được giao cho lớp bạn đang tham gia.</p>
  </section>`;
}

const STATUS = {
  pending: () => html`<span class="badge tone-amber">Chờ giáo viên duyệt</span>`,
  rejected: () => html`<span class="badge tone-red">Đã từ chối</span>`,
  kicked: (m) => html`<span class="badge tone-red">Đã bị mời ra khỏi lớp</span>${m.kick_reason ? html`<br><small class="cl-note">Lý do: ${m.kick_reason}</small>` : ''}`,
  approved: (m) => html`<span class="badge tone-green">Đã tham gia</span> <small class="cl-note">Từ ${fmtDate(m.joined_at).split(' ')[0]}</small>`,
};
const LEAVE_LABEL = { pending: 'Huỷ yêu cầu', kicked: 'Xoá khỏi danh sách' };

export function classCardView(memberships) {
  return html`<section class="card cl-card">
    <h2 class="card-title"><span data-icon="school" aria-hidden="true"></span>Lớp của tôi (${memberships.length})</h2>
    <div class="cl-row"><input class="input sc-lower" data-field="class-code" maxlength="6" placeholder="Nhập mã lớp (6 ký tự, vd: abc123)" autocomplete="off" spellcheck="false">
      <button type="button" class="btn btn-primary" data-action="join">+ Tham gia lớp</button></div>
    ${memberships.length ? html`<div class="table-scroll"><table class="study-table sc-classes">
      <thead><tr><th>Tên lớp</th><th>Môn</th><th>Giáo viên</th><th>Trạng thái</th><th></th></tr></thead>
      <tbody>${memberships.map((m) => {
        const c = m.classes || {};
        const teacher = c.profiles && c.profiles.full_name;
        return html`<tr class="${m.status === 'approved' ? '' : 'cl-dim'}" data-class-row="${c.id}">
          <td><b>${c.name || '—'}</b></td><td>${c.subject || '—'}</td><td>${teacher || '—'}</td>
          <td>${(STATUS[m.status] || STATUS.approved)(m)}</td>
          <td><button type="button" class="btn btn-ghost btn-sm" data-action="leave" data-id="${c.id}">${LEAVE_LABEL[m.status] || 'Rời lớp'}</button></td></tr>`;
      })}</tbody></table></div>` : html`<p class="muted">Chưa tham gia lớp nào. Hỏi giáo viên xin mã lớp.</p>`}
  </section>`;
}

/** The retake control of a row that is out of attempts and not past due. */
export function retakeButton(a, pending, last) {
  const teacher = a.classes && a.classes.profiles && a.classes.profiles.full_name;
  const kind = retakeKind(pending, last);
  if (kind === 'pending') {
    return html`<button type="button" class="btn btn-ghost btn-sm" data-action="retake-cancel" data-id="${pending.id}">Chờ ${teacher || 'giáo viên'} duyệt</button>`;
  }
  if (kind === 'rejected') {
    return html`<button type="button" class="btn btn-primary btn-sm" data-action="retake" data-id="${a.id}">Xin lại</button>
      <div class="cl-note-bad">GV từ chối${last.teacher_note ? html`: "${last.teacher_note}"` : ''}</div>`;
  }
  return html`<button type="button" class="btn btn-primary btn-sm" data-action="retake" data-id="${a.id}">Xin làm lại</button>
    <div class="cl-note">Đã hết lượt</div>`;
}

/** The assignment card. rows: [{ a, deadline, figures, state: { pending, last, best } }]. */
export function assignmentsView(rows) {
  return html`<section class="card cl-card">
    <h2 class="card-title"><span data-icon="listChecks" aria-hidden="true"></span>Bài được giao (${rows.length})</h2>
    ${rows.length ? html`<div class="table-scroll"><table class="study-table sc-assignments">
      <thead><tr><th>Đề</th><th>Lớp</th><th>Số câu / Thời gian</th><th>Hạn nộp</th><th>Trạng thái</th><th></th></tr></thead>
      <tbody>${rows.map(({ a, deadline, figures, state }) => {
        const e = a.exams || {};
        const n = Array.isArray(e.question_ids) ? e.question_ids.length : 0;
        const past = deadline.state === 'past';
        const note = attemptNote(figures, state.best);
        const due = deadline.state === 'none'
          ? html`<span class="badge tone-grey">Không giới hạn</span>`
          : html`<span class="badge tone-${past ? 'red' : deadline.state === 'soon' ? 'amber' : 'blue'}">${fmtDate(a.due_at)}</span>`;
        const status = past ? html`<span class="score-bad">Đã hết hạn</span>`
          : deadline.state === 'soon' ? html`<span class="score-mid">Còn ${deadline.minutes}p</span>`
            : deadline.state === 'open' ? html`<span class="score-good">Còn hạn</span> <small class="cl-note">${fmtDate(a.due_at)}</small>` : html`<span class="score-good">Còn hạn</span>`;
        const ext = a.has_extension ? html`<div class="cl-note">GV gia hạn riêng${a.extension_reason ? html`: "${a.extension_reason}"` : ''}</div>` : '';
        const action = past
          ? html`<button type="button" class="btn btn-ghost btn-sm" disabled title="Không thể làm — đã quá hạn">Hết hạn</button>`
          : figures.out ? retakeButton(a, state.pending, state.last)
            : html`<button type="button" class="btn btn-primary btn-sm" data-action="start" data-exam="${e.id}">Làm bài</button>`;
        return html`<tr class="${past ? 'cl-due-past' : ''}" data-assignment="${a.id}">
          <td><b>${e.title || '—'}</b>${note ? html`<div class="cl-note">${note}</div>` : ''}</td>
          <td>${(a.classes && a.classes.name) || '—'}</td>
          <td>${n} câu · ${e.duration_min ?? 0} phút</td>
          <td>${due}</td><td>${status}${ext}</td><td>${action}</td></tr>`;
      })}</tbody></table></div>
      <div class="cl-legend"><span><b class="score-good">Còn hạn</b></span><span><b class="score-mid">Còn dưới 1h</b></span>
        <span><b class="score-bad">Đã hết hạn</b>: không thể làm (hỏi GV nếu muốn được gia hạn)</span></div>`
    : html`<p class="muted">Chưa có bài nào được giao.</p>`}
  </section>`;
}

export function retakeDialogView(examTitle) {
  return html`<header class="panel-head"><h2>Xin làm lại</h2><button type="button" class="icon-btn" data-action="close" aria-label="Đóng">×</button></header>
    <div class="panel-body"><p>Đề: <b>${examTitle}</b></p>
      <p class="cl-note">Yêu cầu sẽ được gửi tới giáo viên. Nếu được duyệt, em có thêm 1 lượt làm lại.</p>
      <label class="cl-label" for="sc-retake-reason">Lý do (HS nên ghi rõ — GV sẽ thấy)</label>
      <textarea id="sc-retake-reason" class="input cl-emails" rows="3" data-field="reason"></textarea></div>
    <footer class="study-foot"><button type="button" class="btn btn-ghost" data-action="close">Huỷ</button>
      <button type="button" class="btn btn-primary" data-action="send">Gửi yêu cầu</button></footer>`;
}
