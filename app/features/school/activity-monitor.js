// The activity monitor (t-activity-monitor), school administrators only: how long each person of the
// school used the app over a range, who is inactive, the daily bars, the table with presence (read
// before drawing) and the CSV export. Also the inactivity alert shortly after an administrator signs in.
import { html } from '../../foundation/html.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { toast } from '../../foundation/toast.js';
import { mod } from '../../foundation/modules.js';
import { errorText } from '../../foundation/errors.js';
import { Log } from '../../foundation/log.js';
import { saveTextFile } from '../../foundation/save-file.js';
import { csvText } from '../../foundation/csv.js';
import { connectedCloud } from '../../cloud/cloud-gate.js';
import { isSchoolAdmin, noticePage, ADMIN_ONLY, openSchoolPage } from './school-page.js';
import {
  PRESETS, DEFAULT_PRESET, THRESHOLDS, DEFAULT_THRESHOLD, presetRange, customRangeError, activityFigures, dailyBars,
  orderedSeats, daysSince, lastSeenText, statusText, activityCsvLines, ymd,
} from './activity-figures.js';

const PAGE = 't-activity-monitor';
const TITLE = 'Theo dõi hoạt động';
const SUB = 'Thời gian sử dụng app của các giáo viên trong trường.';
const ROUTE = 'teacher/activity-monitor';
const INACTIVE_SHOWN = 5;
const ALERT_DAYS = 3;

const tracker = () => mod('UsageTracker') || {};
const fmt = (sec) => (typeof tracker().formatDuration === 'function' ? tracker().formatDuration(sec) : `${Math.round(Number(sec) || 0)}s`);
const color = (sec) => (typeof tracker().colorForSec === 'function' ? tracker().colorForSec(sec) : 'inherit');
const presence = () => mod('Presence');
const isOnline = (id) => !!presence()?.isOnline?.(id);
const head = () => html`<header class="page-head"><div><h1>${TITLE}</h1><p class="page-sub">${SUB}</p></div></header>`;

/** A bell line for one inactive teacher: [text, sub]. */
export function inactiveNotice(seat, now = Date.now()) {
  const d = daysSince(seat.last_seen, now);
  const who = seat.full_name || seat.email || '';
  return [`GV ${who} không hoạt động`, d === null ? `Chưa từng đăng nhập · ${seat.email || ''}` : `Lần cuối: ${d} ngày trước · ${seat.email || ''}`];
}

function filterView(m, stats) {
  return html`<div class="card filter-bar am2-filter">
    <span>Khoảng thời gian:</span>
    ${PRESETS.map(([key, label]) => html`<button type="button" class="chip${m.preset === key ? ' is-on' : ''}" data-action="preset" data-key="${key}">${label}</button>`)}
    <span>Tuỳ chỉnh:</span>
    <input type="date" class="input" data-field="from" value="${m.from}">
    <input type="date" class="input" data-field="to" value="${m.to}">
    <button type="button" class="btn btn-ghost" data-action="apply">Áp dụng</button>
    <button type="button" class="btn btn-ghost" data-action="csv"${stats ? '' : ' disabled'}>Export CSV</button>
    <p class="study-foot">Đang xem: ${m.from} → ${m.to} (${stats ? stats.days : '…'} ngày)</p>
  </div>`;
}

function inactivityView(stats, threshold, now) {
  const list = Array.isArray(stats.inactive_seats) ? stats.inactive_seats : [];
  if (!list.length) return html`<p class="alert alert-success">Mọi GV đều có hoạt động gần đây (trong ${threshold} ngày).</p>`;
  return html`<div class="alert alert-danger am2-inactive">
    <b>${list.length} GV không hoạt động trong ${threshold} ngày gần nhất</b>
    <ul>${list.slice(0, INACTIVE_SHOWN).map((s) => {
      const d = daysSince(s.last_seen, now);
      return html`<li>${s.full_name || ''} · ${s.email || ''} · ${d === null ? 'chưa từng đăng nhập' : `${d} ngày trước`}</li>`;
    })}</ul>
    ${list.length > INACTIVE_SHOWN && html`<p>…và ${list.length - INACTIVE_SHOWN} GV khác</p>`}
    <label>Ngưỡng: <select class="input" data-field="threshold">${THRESHOLDS.map((d) => html`<option value="${d}"${d === threshold ? ' selected' : ''}>${d} ngày</option>`)}</select></label>
  </div>`;
}

function figuresView(f) {
  return html`<div class="stat-grid">
    <div class="card stat"><span class="stat-label">Hôm nay (tổng)</span><span class="stat-value" style="color:${color(f.todaySec)}">${fmt(f.todaySec)}</span><small>${f.activeToday}/${f.people} GV active</small></div>
    <div class="card stat"><span class="stat-label">Tổng range</span><span class="stat-value">${fmt(f.totalSec)}</span><small>${f.days} ngày · ${f.activeInRange} GV active</small></div>
    <div class="card stat"><span class="stat-label">TB / ngày</span><span class="stat-value">${fmt(f.perDay)}</span></div>
    <div class="card stat"><span class="stat-label">TB / GV</span><span class="stat-value">${fmt(f.perPerson)}</span></div>
  </div>`;
}

function barsView(bars) {
  return html`<div class="card"><h2 class="card-title">Hoạt động theo ngày</h2>
    <div class="am2-bars">${bars.map((b) => html`<div class="am2-bar-col${b.today ? ' is-today' : ''}" title="${b.date}: ${fmt(b.sec)}">
      <span class="am2-bar-value">${b.sec > 0 ? fmt(b.sec) : ''}</span>
      <span class="am2-bar" style="height:${b.pct}%"></span>
      <span class="am2-bar-day">${b.day}</span>
    </div>`)}</div>
  </div>`;
}

function tableView(stats, now) {
  const seats = orderedSeats(stats.seats);
  const members = seats.filter((s) => !s.is_admin).length;
  if (!seats.length) return html`<div class="card"><p class="study-empty">Chưa có dữ liệu</p></div>`;
  let n = 0;
  return html`<div class="card table-card"><h2 class="card-title">Chi tiết hoạt động (admin + ${members} GV)</h2><div class="table-scroll"><table class="study-table am2-table">
    <thead><tr><th>#</th><th>Người dùng</th><th>Hôm nay</th><th>Tổng range</th><th>Sessions</th><th>Lần cuối</th><th>Trạng thái</th></tr></thead>
    <tbody>${seats.map((s) => {
      const online = isOnline(s.user_id);
      const last = lastSeenText(s.last_seen, now);
      return html`<tr class="${s.is_admin ? 'is-admin' : s.is_inactive ? 'is-inactive' : ''}" data-user="${s.user_id}">
        <td>${s.is_admin ? html`<span data-icon="award" data-icon-size="14" aria-hidden="true"></span>` : ++n}</td>
        <td><span class="presence-dot ${online ? 'is-online' : 'is-offline'}" aria-hidden="true"></span> <b>${s.full_name}</b>${s.is_admin && html` <span class="badge">ADMIN</span>`}${s.is_inactive && html` <span class="badge bc-urgent">inactive</span>`}<br><small class="muted">${s.email || ''}</small></td>
        <td style="color:${color(s.today_sec)}">${fmt(s.today_sec)}</td>
        <td>${fmt(s.range_sec)}</td>
        <td>${s.session_count ?? 0}</td>
        <td${s.is_inactive && /ngày trước$/.test(last) ? html` class="score-bad"` : ''}>${last}</td>
        <td>${statusText(online, s.last_seen, now)}</td>
      </tr>`;
    })}</tbody>
  </table></div>
  <p class="study-foot table-foot">Cách tính: app gửi một nhịp mỗi 60 giây khi bạn đang làm việc; thời gian rảnh không được tính; đóng cửa sổ là kết thúc phiên. Xanh: từ 4 giờ hôm nay · vàng: 1–4 giờ · xám: dưới 1 giờ · đỏ: chưa dùng.</p>
  </div>`;
}

export const ActivityMonitorModule = {
  preset: DEFAULT_PRESET,
  threshold: DEFAULT_THRESHOLD,
  from: null,
  to: null,
  stats: null,
  _root: null,

  init() {},

  async render() {
    const opened = openSchoolPage(PAGE, head, (root) => this._wire(root));
    if (!opened) return;
    const { root, cloud } = opened;
    if (!isSchoolAdmin()) {
      setHTML(root, noticePage(head(), ADMIN_ONLY));
      return;
    }
    if (!this.from || !this.to) Object.assign(this, presetRange(this.preset) || presetRange(DEFAULT_PRESET));
    setHTML(root, html`${head()}<div class="page-body">${filterView(this, null)}<p class="study-empty">Đang tải báo cáo hoạt động...</p></div>`);
    let stats;
    try {
      stats = await cloud.getSchoolActivityRange(this.from, this.to, this.threshold);
      if (!stats || stats.ok === false) throw new Error((stats && stats.error) || 'Không tải được dữ liệu');
      const ids = (stats.seats || []).map((s) => s.user_id);
      await presence()?.fetchOnlineStatus?.(ids);
    } catch (err) {
      this.stats = null;
      setHTML(root, html`${head()}<div class="page-body">${filterView(this, null)}<p class="form-error">Lỗi: ${errorText(err) || 'Không tải được dữ liệu'}</p></div>`);
      return;
    }
    this.stats = stats;
    const now = Date.now();
    const today = ymd(new Date());
    setHTML(root, html`${head()}<div class="page-body am2-page">
      ${filterView(this, stats)}
      ${inactivityView(stats, this.threshold, now)}
      ${figuresView(activityFigures(stats))}
      ${barsView(dailyBars(stats.daily, today))}
      ${tableView(stats, now)}
    </div>`);
  },

  _wire(root) {
    if (this._root === root) return;
    this._root = root;
    root.addEventListener('click', (e) => {
      const btn = e.target.closest('[data-action]');
      if (!btn || !root.contains(btn)) return;
      const action = btn.dataset.action;
      if (action === 'preset') {
        const range = presetRange(btn.dataset.key);
        if (!range) return;
        this.preset = btn.dataset.key;
        Object.assign(this, range);
        this.render();
      } else if (action === 'apply') {
        const from = root.querySelector('[data-field="from"]')?.value || '';
        const to = root.querySelector('[data-field="to"]')?.value || '';
        const refusal = customRangeError(from, to);
        if (refusal) {
          toast(refusal, 'warn');
          return;
        }
        this.preset = null;
        this.from = from;
        this.to = to;
        this.render();
      } else if (action === 'csv' && this.stats) this._exportCSV(this.stats);
    });
    root.addEventListener('change', (e) => {
      if (e.target.dataset.field === 'threshold') {
        this.threshold = Number(e.target.value) || DEFAULT_THRESHOLD;
        this.render();
      }
    });
  },

  /** The report as a CSV file; every field of a person's line quoted. */
  _exportCSV(stats) {
    const text = csvText(activityCsvLines(stats, { now: new Date(), format: fmt }));
    saveTextFile(`activity-${stats.from}-to-${stats.to}.csv`, text, 'text/csv');
    toast('✓ Đã export CSV', 'success');
  },

  /**
   * Shortly after a school administrator signs in: the inactive count on the sidebar entry (unless the
   * page is open), one bell line per newly inactive teacher, then those teachers marked as reported.
   */
  async inactivityAlert() {
    const cloud = connectedCloud();
    if (!cloud || !isSchoolAdmin()) return;
    await mod('ManageSeatsModule')?.preloadSeats?.();
    try {
      const n = await cloud.countInactiveSeats(ALERT_DAYS);
      const notify = mod('SidebarNotify');
      if (notify && !document.getElementById(PAGE)?.classList.contains('active')) notify.set(ROUTE, n);
      const fresh = await cloud.getNewInactiveSeats(ALERT_DAYS);
      if (!fresh.length) return;
      const bell = mod('NotificationsModule');
      for (const seat of fresh) {
        const [text, sub] = inactiveNotice(seat);
        bell?.push?.('⚠ ' + text, sub);
      }
      await cloud.markInactiveNotified(fresh.map((s) => s.user_id));
    } catch (err) {
      Log.warn('activity', 'inactivity alert: ' + errorText(err));
    }
  },
};
