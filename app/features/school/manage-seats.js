// Teacher management (t-manage-seats), school administrators only: invite teachers by e-mail (the
// server makes the invitation and its token; the page shows the link), follow pending invitations,
// see who of the member teachers is online and remove them from the school. While the page is shown,
// presence is read every 30 s and updated in place; an accepted invitation re-draws the page.
import { html } from '../../foundation/html.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { toast } from '../../foundation/toast.js';
import { confirmAsync, promptAsync } from '../../foundation/ui.js';
import { mod } from '../../foundation/modules.js';
import { errorText } from '../../foundation/errors.js';
import { Log } from '../../foundation/log.js';
import { inviteLink } from '../../foundation/invite-link.js';
import { isShown, onShown } from '../../shell/page-watch.js';
import { Nav } from '../../shell/nav.js';
import { connectedCloud } from '../../cloud/cloud-gate.js';
import { isSchoolAdmin, noticePage, ADMIN_ONLY, openSchoolPage } from './school-page.js';
import { Realtime } from '../../cloud/realtime.js';
import { localDateTime } from './activity-figures.js';

const PAGE = 't-manage-seats';
const TITLE = 'Quản lý giáo viên';
const SUB = 'Mời giáo viên vào trường, xem ai đang trực tuyến và gỡ khỏi trường.';
const PRESENCE_MS = 30_000;
const WARN_MS = 6000;
const RERENDER_MS = 1500;
const REVOKED_SHOWN = 10;

const auth = () => mod('Auth') || {};
const presence = () => mod('Presence');
const isOnline = (id) => !!presence()?.isOnline?.(id);
const head = () => html`<header class="page-head"><div><h1>${TITLE}</h1><p class="page-sub">${SUB}</p></div></header>`;
const list = (v) => (Array.isArray(v) ? v : []);

/**
 * The warning before inviting, from what is already known (null: go ahead): an address with a
 * pending invitation, a member teacher's address, or the administrator's own.
 */
export function inviteWarning(email, { invites = [], seats = [], ownEmail = '' } = {}) {
  const e = String(email ?? '').trim().toLowerCase();
  if (e && e === String(ownEmail ?? '').trim().toLowerCase()) return '⚠ Không thể tự mời chính email của bạn';
  if (invites.some((i) => i.status === 'pending' && String(i.invited_email).toLowerCase() === e)) return `⚠ ${e} đã được mời, đang chờ chấp nhận`;
  if (seats.some((s) => String(s.email ?? '').toLowerCase() === e)) return `⚠ ${e} đã là giáo viên của trường`;
  return null;
}

/** Online member teachers and their rounded share (0 without members). */
export function onlineFigures(seats, online) {
  const n = seats.filter((s) => online(s.user_id)).length;
  return { online: n, pct: seats.length ? Math.round((n / seats.length) * 100) : 0 };
}

function seatRow(s) {
  const on = isOnline(s.user_id);
  return html`<tr data-user="${s.user_id}">
    <td><span class="presence-dot ${on ? 'is-online' : 'is-offline'}" data-presence="${s.user_id}" aria-hidden="true"></span></td>
    <td><b>${s.full_name || '(chưa điền tên)'}</b> <span class="ms-online${on ? '' : ' hidden'}" data-online="${s.user_id}">● ONLINE</span></td>
    <td>${s.email || '—'}</td>
    <td>${localDateTime(s.accepted_at)}</td>
    <td class="row-actions"><button type="button" class="btn btn-ghost" data-action="revoke" data-id="${s.user_id}">Thu hồi</button></td>
  </tr>`;
}

export const ManageSeatsModule = {
  invites: [],
  seats: [],
  _root: null,
  _timer: null,
  _watched: false,
  _channel: null,

  init() {},

  async render() {
    const opened = openSchoolPage(PAGE, head, (root) => this._wire(root));
    if (!opened) return;
    const { root, cloud } = opened;
    if (!isSchoolAdmin()) {
      this._stopTimer();
      setHTML(root, noticePage(head(), ADMIN_ONLY));
      return;
    }
    setHTML(root, html`${head()}<div class="page-body"><p class="study-empty">Đang tải danh sách...</p></div>`);
    try {
      const [invites, seats] = await Promise.all([
        cloud.listMyInvites().catch(() => []),
        cloud.listMySeats().catch(() => []),
      ]);
      this.invites = list(invites);
      this.seats = list(seats);
      await presence()?.fetchOnlineStatus?.(this.seats.map((s) => s.user_id));
      this._draw(root);
    } catch (err) {
      Log.error('manage-seats', errorText(err));
      setHTML(root, html`${head()}<div class="page-body"><p class="form-error">Lỗi tải dữ liệu: ${errorText(err)}</p></div>`);
    }
    this._syncTimer();
    this._listen();
  },

  _draw(root) {
    const profile = auth().profile || {};
    const missing = [!String(profile.full_name || '').trim() && 'Họ tên', !String(profile.school || '').trim() && 'Tên trường'].filter(Boolean);
    const pending = this.invites.filter((i) => i.status === 'pending');
    const revoked = this.invites.filter((i) => i.status === 'revoked').sort((a, b) => String(b.revoked_at).localeCompare(String(a.revoked_at)));
    const fig = onlineFigures(this.seats, isOnline);
    setHTML(root, html`${head()}<div class="page-body ms-page">
      ${missing.length > 0 && html`<div class="alert alert-warn">Bạn chưa điền: ${missing.join(' + ')}. Giáo viên được mời sẽ thấy chữ thay thế thay vì tên của bạn và trường. <button type="button" class="btn btn-ghost" data-action="profile">Điền ngay →</button></div>`}
      <div class="stat-grid">
        <div class="card stat"><span class="stat-label">Đang online</span><span class="stat-value" data-fig="online">${fig.online}</span><small data-fig="pct">${fig.pct}% GV trường</small></div>
        <div class="card stat"><span class="stat-label">Đang chờ duyệt</span><span class="stat-value">${pending.length}</span><small>Chưa accept</small></div>
      </div>
      <div class="card ms-invite">
        <h2 class="card-title">Mời giáo viên mới</h2>
        <p class="study-foot">Nhập email GV. App sẽ sinh link mời để bạn gửi cho họ qua email/Zalo.</p>
        <div class="study-actions"><input type="email" class="input" data-field="email" placeholder="email@truong.edu.vn" autocomplete="off"><button type="button" class="btn btn-primary" data-action="invite">Tạo lời mời</button></div>
        <div data-role="invite-result" role="status"></div>
      </div>
      <div class="card table-card"><h2 class="card-title">Lời mời đang chờ (${pending.length})</h2>
        ${pending.length ? html`<div class="table-scroll"><table class="study-table"><thead><tr><th>Email</th><th>Mời lúc</th><th>Link mời</th><th></th></tr></thead><tbody>
          ${pending.map((i) => html`<tr><td>${i.invited_email}</td><td>${localDateTime(i.invited_at)}</td><td><button type="button" class="btn btn-ghost" data-action="copy" data-token="${i.token}">Copy link</button></td><td class="row-actions"><button type="button" class="btn btn-ghost" data-action="cancel" data-id="${i.id}">Huỷ</button></td></tr>`)}
        </tbody></table></div>` : html`<p class="study-empty">Không có lời mời nào đang chờ.</p>`}
      </div>
      <div class="card table-card"><h2 class="card-title">Giáo viên trong trường (${this.seats.length})</h2>
        <p class="study-foot"><span class="presence-dot is-online" aria-hidden="true"></span> online · <span class="presence-dot is-offline" aria-hidden="true"></span> offline</p>
        ${this.seats.length ? html`<div class="table-scroll"><table class="study-table"><thead><tr><th></th><th>Họ tên</th><th>Email</th><th>Tham gia</th><th></th></tr></thead><tbody>${this.seats.map(seatRow)}</tbody></table></div>`
          : html`<p class="study-empty">Chưa có giáo viên nào.</p>`}
      </div>
      ${revoked.length > 0 && html`<div class="card table-card"><h2 class="card-title">Đã thu hồi (${revoked.length})</h2>
        <div class="table-scroll"><table class="study-table"><tbody>${revoked.slice(0, REVOKED_SHOWN).map((i) => html`<tr><td>${i.invited_email}</td><td>${localDateTime(i.revoked_at)}</td><td>${i.revoked_reason || '—'}</td></tr>`)}</tbody></table></div>
        ${revoked.length > REVOKED_SHOWN && html`<p class="study-foot">…và ${revoked.length - REVOKED_SHOWN} lượt cũ hơn</p>`}
      </div>`}
    </div>`);
  },

  /** Presence changes: dots, "● ONLINE" marks and the online figures, in place. */
  _updatePresence() {
    const root = this._root;
    if (!root) return;
    for (const dot of root.querySelectorAll('[data-presence]')) {
      const on = isOnline(dot.dataset.presence);
      dot.classList.toggle('is-online', on);
      dot.classList.toggle('is-offline', !on);
    }
    for (const mark of root.querySelectorAll('[data-online]')) mark.classList.toggle('hidden', !isOnline(mark.dataset.online));
    const fig = onlineFigures(this.seats, isOnline);
    const online = root.querySelector('[data-fig="online"]');
    const pct = root.querySelector('[data-fig="pct"]');
    if (online) online.textContent = String(fig.online);
    if (pct) pct.textContent = `${fig.pct}% GV trường`;
  },

  _wire(root) {
    if (this._root === root) return;
    this._root = root;
    root.addEventListener('click', (e) => {
      const btn = e.target.closest('[data-action]');
      if (!btn || !root.contains(btn)) return;
      const action = btn.dataset.action;
      if (action === 'invite') this._invite(root);
      else if (action === 'copy') this._copy(inviteLink(btn.dataset.token));
      else if (action === 'cancel') this._cancel(btn.dataset.id);
      else if (action === 'revoke') this._revoke(btn.dataset.id);
      else if (action === 'profile') Nav.go('teacher/profile');
    });
    if (!this._watched) {
      this._watched = true;
      onShown(PAGE, () => this._syncTimer(), () => this._stopTimer());
      presence()?.onChange?.(() => this._updatePresence());
    }
  },

  /** Presence every 30 s, only while the page is shown. */
  _syncTimer() {
    if (isShown(PAGE) && isSchoolAdmin() && connectedCloud()) {
      if (!this._timer) {
        this._timer = setInterval(() => {
          presence()?.fetchOnlineStatus?.(this.seats.map((s) => s.user_id));
        }, PRESENCE_MS);
      }
    } else this._stopTimer();
  },

  _stopTimer() {
    if (this._timer) clearInterval(this._timer);
    this._timer = null;
  },

  /** An accepted (or otherwise changed) invitation re-draws the page while it is shown. */
  async _listen() {
    if (this._channel) return;
    const me = auth().user?.id;
    if (!me) return;
    try {
      const channel = await Realtime.channel('teacher_invites_' + me.toLowerCase());
      if (!channel || this._channel) return;
      this._channel = channel
        .on('postgres_changes', { event: 'UPDATE', schema: 'public', table: 'teacher_invites', filter: 'admin_id=eq.' + me.toLowerCase() }, () => {
          if (isShown(PAGE)) this.render();
        });
      this._channel.subscribe();
    } catch (err) {
      Log.warn('manage-seats', 'subscribe fail: ' + errorText(err));
    }
  },

  async _invite(root) {
    const input = root.querySelector('[data-field="email"]');
    const out = root.querySelector('[data-role="invite-result"]');
    const email = String(input?.value ?? '').trim().toLowerCase();
    if (!email) {
      toast('Nhập email GV', 'warn');
      return;
    }
    const cloud = connectedCloud();
    if (!cloud) return;
    try {
      const [invites, seats] = await Promise.all([cloud.listMyInvites(), cloud.listMySeats()]);
      const warning = inviteWarning(email, { invites, seats, ownEmail: auth().user?.email });
      if (warning) {
        toast(warning, 'warn', WARN_MS);
        return;
      }
    } catch (err) {
      Log.warn('manage-seats', 'Pre-check fail (vẫn cho thử): ' + errorText(err));
    }
    try {
      const row = await cloud.createTeacherInvite(email);
      const link = inviteLink(row.token);
      if (out) {
        setHTML(out, html`<div class="alert alert-success">Đã tạo lời mời cho ${row.invited_email}. Copy link dưới đây gửi cho họ:
          <div class="study-actions"><input class="input" readonly value="${link}" data-role="link"><button type="button" class="btn btn-ghost" data-action="copy" data-token="${row.token}">Copy</button></div></div>`);
      }
      if (input) input.value = '';
      toast('✓ Đã tạo lời mời', 'success');
      setTimeout(() => {
        if (isShown(PAGE)) this.render();
      }, RERENDER_MS);
    } catch (err) {
      const msg = errorText(err);
      toast(/duplicate|uniq_invite_pending/i.test(msg) ? 'Email này đã có lời mời đang chờ duyệt.' : 'Lỗi: ' + msg, 'danger');
    }
  },

  async _copy(link) {
    try {
      await navigator.clipboard.writeText(link);
      toast('✓ Đã copy link', 'success');
    } catch (err) {
      toast('Lỗi: ' + errorText(err), 'danger');
    }
  },

  async _cancel(id) {
    if (!(await confirmAsync('Huỷ lời mời', 'Huỷ lời mời này?', { danger: true }))) return;
    try {
      await connectedCloud()?.cancelInvite(id);
      toast('Đã huỷ lời mời', 'success');
      this.render();
    } catch (err) {
      toast('Lỗi: ' + errorText(err), 'danger');
    }
  },

  async _revoke(userId) {
    const seat = this.seats.find((s) => s.user_id === userId);
    const name = (seat && (seat.full_name || seat.email)) || '';
    const reason = await promptAsync('Thu hồi giáo viên', `Gỡ ${name} khỏi trường? Nhập lý do (không bắt buộc).`, { okText: 'Thu hồi', danger: true });
    if (reason === null) return;
    try {
      await connectedCloud()?.revokeSeat(userId, reason);
      toast(`✓ Đã thu hồi ${name}`, 'success');
      this.render();
    } catch (err) {
      toast('Lỗi: ' + errorText(err), 'danger');
    }
  },

  /** The number of member teachers last read (the gradebook's school scope shows it). */
  seatCount() {
    return this.seats.length;
  },

  /** Reads the member teachers once after sign-in, so that the count is known before the page opens. */
  async preloadSeats() {
    const cloud = connectedCloud();
    if (!cloud || !isSchoolAdmin() || this.seats.length) return;
    try {
      this.seats = list(await cloud.listMySeats());
    } catch (err) {
      Log.warn('manage-seats', 'seats: ' + errorText(err));
    }
  },
};
