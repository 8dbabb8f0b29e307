// Announcements (t-broadcast): compose (teachers to their students, a school administrator also to
// the school's teachers), the inbox of received announcements with read marks, and the sent list;
// and the full view of one announcement, which the listener's popup uses too.
import { html } from '../../foundation/html.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { toast } from '../../foundation/toast.js';
import { isUUID } from '../../foundation/ui.js';
import { mod } from '../../foundation/modules.js';
import { errorText } from '../../foundation/errors.js';
import { openOverlay } from '../../foundation/overlay.js';
import { Log } from '../../foundation/log.js';
import { connectedCloud } from '../../cloud/cloud-gate.js';
import { isSchoolAdmin, openSchoolPage } from './school-page.js';
import { localDateTime } from './activity-figures.js';

const PAGE = 't-broadcast';
const TITLE = 'Gửi thông báo';
const SUB = 'Gửi thông báo cho cả trường (Admin) hoặc lớp/HS (Giáo viên).';
const LIST_LIMIT = 50;
const RERENDER_MS = 800;
export const TITLE_MAX = 120;
export const CONTENT_MAX = 2000;
export const CONTENT_MIN = 5;

/** The recipient choices: [value, label, for administrators only]. */
export const CHOICES = [
  ['all_school', '📢 Tất cả GV trong trường', true],
  ['specific_teacher', '👤 GV cụ thể (chọn dưới)', true],
  ['all_my_students', '📖 Tất cả HS trong các lớp của tôi', false],
  ['all_class', '🎓 Tất cả HS trong 1 lớp cụ thể', false],
  ['specific_student', '👤 1 HS cụ thể', false],
];
export const SCOPE_LABELS = { specific: 'Riêng cho bạn', all_school: 'Cho cả trường', all_my_students: 'Cho tất cả HS', all_class: 'Cho lớp' };
const ROLE_LABELS = { admin: 'Admin trường', teacher: 'Giáo viên' };

const cut = (text, n) => (String(text ?? '').length > n ? String(text).slice(0, n) + '...' : String(text ?? ''));

/** The choices the user may pick. */
export function choicesFor(admin) {
  return CHOICES.filter(([, , adminOnly]) => admin || !adminOnly);
}

/**
 * The form's fields as a request, or { error } with the form's text. A typed student id that is no
 * UUID is refused here, before any request.
 */
export function composeRequest({ choice, title, content, priority, teacherId, classId, studentId }) {
  const t = String(title ?? '').trim();
  const c = String(content ?? '').trim();
  if (!t) return { error: 'Nhập tiêu đề' };
  if (c.length < CONTENT_MIN) return { error: 'Nội dung ít nhất 5 ký tự' };
  if (!choice) return { error: 'Chọn người nhận' };
  const base = { title: t, content: c, priority: priority === 'urgent' ? 'urgent' : 'normal' };
  if (choice === 'specific_teacher' || choice === 'specific_student') {
    const id = String((choice === 'specific_teacher' ? teacherId : studentId) ?? '').trim();
    if (!isUUID(id)) return { error: 'Chọn/nhập người nhận' };
    return { ...base, toScope: 'specific', toUserId: id };
  }
  if (choice === 'all_class') {
    if (!isUUID(classId)) return { error: 'Chọn/nhập người nhận' };
    return { ...base, toScope: 'all_class', toClassId: classId };
  }
  if (choice === 'all_school' || choice === 'all_my_students') return { ...base, toScope: choice };
  return { error: 'Chọn người nhận' };
}

function composeView(state, admin) {
  const choices = choicesFor(admin);
  const choice = state.choice || (choices[0] && choices[0][0]);
  const opt = (v, label, cur) => html`<option value="${v}"${v === cur ? ' selected' : ''}>${label}</option>`;
  return html`<div class="card bc-compose">
    <label class="form-field">Gửi tới
      <select class="input" data-field="choice">${choices.map(([v, label]) => opt(v, label, choice))}</select>
    </label>
    <p class="study-foot">Thông báo đã gửi chỉ hiện trong hộp thư của người nhận; bạn xem lại ở tab "Đã gửi".</p>
    ${choice === 'specific_teacher' && html`<label class="form-field">Chọn GV
      <select class="input" data-field="teacherId">${opt('', '— Chọn GV —', '')}${state.seats.map((s) => opt(s.user_id, s.full_name || s.email || s.user_id, ''))}</select></label>`}
    ${choice === 'all_class' && html`<label class="form-field">Chọn lớp
      <select class="input" data-field="classId">${opt('', '— Chọn lớp —', '')}${state.classes.map((c) => opt(c.id, c.name, ''))}</select></label>`}
    ${choice === 'specific_student' && html`<label class="form-field">ID học sinh
      <input class="input" data-field="studentId" placeholder="Mã người dùng của HS (UUID)" autocomplete="off"></label>`}
    <label class="form-field">Tiêu đề <input class="input" data-field="title" maxlength="${TITLE_MAX}" required></label>
    <label class="form-field">Nội dung <textarea class="input" data-field="content" rows="5" maxlength="${CONTENT_MAX}" required></textarea></label>
    <label class="form-field">Độ ưu tiên
      <select class="input" data-field="priority">${opt('normal', 'Bình thường', 'normal')}${opt('urgent', 'Khẩn cấp (popup full screen)', '')}</select></label>
    <div class="study-actions"><button type="button" class="btn btn-primary" data-action="send">Gửi thông báo</button><span class="bc-status" data-role="status" role="status"></span></div>
  </div>`;
}

function inboxView(items) {
  if (!items.length) return html`<div class="card"><p class="study-empty">Chưa có thông báo nào.</p></div>`;
  return html`<div class="card bc-inbox">
    <div class="bc-inbox-head"><h2 class="card-title">Hộp thư đến</h2><button type="button" class="btn btn-ghost" data-action="read-all">Đánh dấu tất cả đã đọc</button></div>
    ${items.map((b) => html`<button type="button" class="bc-item${b.read_at ? '' : b.priority === 'urgent' ? ' is-unread is-urgent' : ' is-unread'}" data-action="open" data-id="${b.id}">
      <span class="bc-dot" aria-hidden="true"></span>
      <span class="bc-item-main">
        <span class="bc-item-title">${b.priority === 'urgent' && html`<span class="badge bc-urgent">KHẨN</span> `}${b.title}</span>
        <span class="bc-meta">Từ: ${b.from_name || ''} (${ROLE_LABELS[b.from_role] || b.from_role || ''}) · ${SCOPE_LABELS[b.to_scope] || b.to_scope || ''} · ${localDateTime(b.created_at)}</span>
        <span class="bc-snippet">${cut(b.content, 200)}</span>
      </span>
    </button>`)}
  </div>`;
}

function sentView(rows) {
  if (!rows.length) return html`<div class="card"><p class="study-empty">Bạn chưa gửi thông báo nào.</p></div>`;
  return html`<div class="card table-card"><div class="table-scroll"><table class="study-table">
    <thead><tr><th>Thời gian</th><th>Tiêu đề</th><th>Gửi tới</th><th>Ưu tiên</th></tr></thead>
    <tbody>${rows.map((b) => html`<tr><td>${localDateTime(b.created_at)}</td><td><b>${b.title}</b><br><small class="muted">${cut(b.content, 80)}</small></td><td>${b.to_scope}</td><td>${b.priority === 'urgent' ? 'KHẨN' : 'Bình thường'}</td></tr>`)}</tbody>
  </table></div></div>`;
}

const head = () => html`<header class="page-head"><div><h1>${TITLE}</h1><p class="page-sub">${SUB}</p></div></header>`;

export const BroadcastModule = {
  tab: 'compose',
  _state: null,
  _root: null,

  init() {},

  async render() {
    const opened = openSchoolPage(PAGE, head, (root) => this._wire(root));
    if (!opened) return;
    const { root, cloud } = opened;
    setHTML(root, html`${head()}<div class="page-body"><p class="study-empty">Đang tải...</p></div>`);
    const admin = isSchoolAdmin();
    try {
      const [inbox, sent, seats, classes] = await Promise.all([
        cloud.getMyBroadcasts(LIST_LIMIT, false),
        cloud.listSentBroadcasts(LIST_LIMIT),
        admin ? cloud.listMySeats() : [],
        cloud.listMyClassesForBroadcast(),
      ]);
      this._state = { inbox, sent, seats, classes, choice: this._state?.choice || null };
    } catch (err) {
      setHTML(root, html`${head()}<div class="page-body"><p class="form-error">Lỗi: ${errorText(err)}</p></div>`);
      return;
    }
    this._draw(root, admin);
  },

  _draw(root, admin = isSchoolAdmin()) {
    const s = this._state;
    const unread = s.inbox.filter((b) => !b.read_at).length;
    const tab = (key, label) => html`<button type="button" class="chip${this.tab === key ? ' is-on' : ''}" data-action="tab" data-tab="${key}">${label}</button>`;
    const body = this.tab === 'inbox' ? inboxView(s.inbox) : this.tab === 'sent' ? sentView(s.sent) : composeView(s, admin);
    setHTML(root, html`${head()}<div class="page-body bc-page">
      <div class="chips" role="tablist">${tab('compose', 'Soạn mới')}${tab('inbox', `Đã nhận (${unread}/${s.inbox.length})`)}${tab('sent', `Đã gửi (${s.sent.length})`)}</div>
      ${body}
    </div>`);
  },

  _wire(root) {
    if (this._root === root) return;
    this._root = root;
    root.addEventListener('click', (e) => {
      const btn = e.target.closest('[data-action]');
      if (!btn || !root.contains(btn)) return;
      const action = btn.dataset.action;
      if (action === 'tab') {
        this.tab = btn.dataset.tab;
        if (this._state) this._draw(root);
      } else if (action === 'send') this._send(root);
      else if (action === 'open') this._open(btn.dataset.id, btn);
      else if (action === 'read-all') this._readAll(root);
    });
    root.addEventListener('change', (e) => {
      if (e.target.dataset.field === 'choice' && this._state) {
        this._state.choice = e.target.value;
        this._draw(root);
      }
    });
  },

  async _send(root) {
    const field = (name) => root.querySelector(`[data-field="${name}"]`)?.value ?? '';
    const status = root.querySelector('[data-role="status"]');
    const say = (text, kind) => {
      if (!status) return;
      status.textContent = text;
      status.dataset.kind = kind || '';
    };
    const req = composeRequest({
      choice: field('choice'), title: field('title'), content: field('content'), priority: field('priority'),
      teacherId: field('teacherId'), classId: field('classId'), studentId: field('studentId'),
    });
    if (req.error) {
      say(req.error, 'error');
      toast(req.error, 'warn');
      return;
    }
    const cloud = connectedCloud();
    if (!cloud) return;
    say('Đang gửi...');
    try {
      const res = await cloud.sendBroadcast(req);
      if (!res || res.ok === false) throw new Error((res && res.error) || 'không xác định');
      say(`✓ Đã gửi tới ${res.recipient_count ?? 0} người nhận!`, 'ok');
      for (const name of ['title', 'content']) {
        const el = root.querySelector(`[data-field="${name}"]`);
        if (el) el.value = '';
      }
      setTimeout(() => this.render(), RERENDER_MS);
    } catch (err) {
      const msg = errorText(err) || 'không xác định';
      say(msg, 'error');
      toast('Lỗi: ' + msg, 'danger');
    }
  },

  async _open(id, btn) {
    const item = this._state && this._state.inbox.find((b) => b.id === id);
    if (!item) return;
    const unread = !item.read_at;
    this._showFullBroadcast(item);
    if (!unread) return;
    try {
      await connectedCloud()?.markBroadcastRead(item.id);
      item.read_at = new Date().toISOString();
      btn.classList.remove('is-unread', 'is-urgent');
      mod('BroadcastListener')?.updateBadge?.();
    } catch (err) {
      Log.warn('broadcast', 'mark read: ' + errorText(err));
    }
  },

  async _readAll(root) {
    try {
      const res = await connectedCloud()?.markAllBroadcastsRead();
      toast(`✓ Đã đánh dấu ${(res && res.marked) || 0} thông báo`, 'success');
      const now = new Date().toISOString();
      for (const b of this._state.inbox) b.read_at ||= now;
      this._draw(root);
      mod('BroadcastListener')?.updateBadge?.();
    } catch (err) {
      toast('Lỗi: ' + errorText(err), 'danger');
    }
  },

  /**
   * One announcement in full: urgent ones framed in red under "KHẨN CẤP". "Đã đọc" (or a click
   * outside) closes it and calls `onRead`. Answers the overlay.
   */
  _showFullBroadcast(item, { onRead } = {}) {
    const urgent = item.priority === 'urgent';
    const dialog = openOverlay({
      className: 'dlg-backdrop bc-full-backdrop',
      markup: html`<div class="dlg bc-full${urgent ? ' is-urgent' : ''}" role="dialog" aria-modal="true" aria-label="${item.title}">
        ${urgent && html`<div class="bc-banner">KHẨN CẤP</div>`}
        <h2 class="dlg-title">${item.title}</h2>
        <p class="bc-meta">Từ: ${item.from_name || ''} · ${localDateTime(item.created_at)}</p>
        <div class="bc-content">${item.content}</div>
        <div class="dlg-actions"><button type="button" class="btn btn-primary" data-action="read">Đã đọc</button></div>
      </div>`,
      focus: '[data-action="read"]',
      onClose: () => {
        if (onRead) onRead(item);
      },
    });
    dialog.el.querySelector('[data-action="read"]').addEventListener('click', () => dialog.close());
    return dialog;
  },
};
