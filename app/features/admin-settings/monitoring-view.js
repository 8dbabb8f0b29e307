// The monitoring dashboard's markup, pure functions of the fetched data (each part may be missing:
// a failed read gives an empty section). Server texts are plain text in `html` interpolations.
import { html, icon } from '../../foundation/html.js';

/** The free tier's database size: 500 MB of 1024² bytes. */
export const FREE_TIER_BYTES = 500 * 1024 * 1024;
export const RANGES = [7, 30, 90];

const n = (v) => (Number.isFinite(Number(v)) ? Number(v) : 0);
const fmtNum = (v) => n(v).toLocaleString('vi-VN');

/** The database share of the free tier in percent, one decimal. */
export function dbPercent(bytes) {
  return Math.round((n(bytes) * 1000) / FREE_TIER_BYTES) / 10;
}

/** "red" above 80 %, "amber" above 60 %, else "green". */
export function dbTone(pct) {
  return pct > 80 ? 'red' : pct > 60 ? 'amber' : 'green';
}

/** Age of a time as "Ns trước", "Np trước", "Nh trước" or "Nd trước". */
export function ageText(time, now = Date.now()) {
  const s = Math.max(0, Math.floor((now - Date.parse(time)) / 1000));
  if (!Number.isFinite(s)) return '';
  if (s < 60) return s + 's trước';
  if (s < 3600) return Math.floor(s / 60) + 'p trước';
  if (s < 86400) return Math.floor(s / 3600) + 'h trước';
  return Math.floor(s / 86400) + 'd trước';
}

/** Which day labels show: all for 7 days, every third and the last up to 30, else every ceil(n/10)-th. */
export function dayLabelShown(i, count) {
  if (count <= 7) return true;
  if (count <= 30) return i % 3 === 0 || i === count - 1;
  return i % Math.ceil(count / 10) === 0;
}

export function frameView(state) {
  return html`<header class="page-head"><div>
      <h1>${icon('activity', 22)} Giám sát hệ thống <span class="badge badge-dev">DEV · LIVE</span></h1>
      <p class="page-sub">Người dùng, nội dung, hoạt động và dung lượng của toàn hệ thống.</p>
    </div>
    <div class="am-tools">
      <label class="am-auto"><input type="checkbox" data-action="auto" ${state.auto ? 'checked' : ''}> Auto refresh 30s</label>
      <button type="button" class="btn btn-ghost btn-sm" data-action="refresh">${icon('refresh', 14)} Refresh</button>
      <span class="am-updated" data-role="updated"></span>
    </div></header>
    <div class="page-body am-body" data-role="body"><p class="am-loading">Đang tải…</p></div>`;
}

function statCards(items) {
  return html`<div class="am-stats">${items.map(([label, value]) => html`<div class="am-stat"><span>${label}</span><b>${fmtNum(value)}</b></div>`)}</div>`;
}

function alertsView(alerts) {
  if (!alerts) return '';
  if (!alerts.length) return html`<section class="card am-ok"><b>Hệ thống ổn định</b> — không có cảnh báo nào.</section>`;
  return html`<section class="card"><h2 class="card-title">${icon('alert', 18)} Cảnh báo (${alerts.length})</h2>
    ${alerts.map((a) => html`<div class="am-alert am-level-${String(a.level || 'info')}"><b>${a.title}</b><p>${a.detail}</p></div>`)}</section>`;
}

function healthView(health) {
  const card = (name, ok, time, detail) => html`<div class="am-health ${ok ? 'is-ok' : 'is-fail'}"><b>${name}</b><span>${ok ? 'OK' : 'FAIL'}</span>
    <small>${time === null ? '' : time + ' ms'}</small><small>${detail}</small></div>`;
  return html`<section class="card"><h2 class="card-title">${icon('checkCircle', 18)} Health Check</h2><div class="am-health-row">
    ${card('App', true, null, 'Đang chạy')}
    ${card('Database', health.ok, health.ms, health.ok ? 'app_settings đọc được' : health.error)}</div></section>`;
}

function signupsView(rows, range) {
  const list = rows || [];
  const max = Math.max(1, ...list.map((r) => n(r.signups)));
  const total = list.reduce((s, r) => s + n(r.signups), 0);
  return html`<section class="card"><h2 class="card-title">${icon('users', 18)} Signup theo ngày</h2>
    <div class="am-range">${RANGES.map((d) => html`<button type="button" class="btn btn-sm ${d === range ? 'btn-primary' : 'btn-ghost'}" data-action="range" data-days="${d}">${d} ngày</button>`)}
      <button type="button" class="btn btn-sm btn-ghost" data-action="csv">${icon('download', 14)} CSV</button></div>
    <div class="am-bars" role="img" aria-label="Signup theo ngày">
      ${[0, 25, 50, 75, 100].map((p) => html`<span class="am-grid" style="bottom:${p}%"></span>`)}
      ${list.map((r, i) => {
        const day = String(r.day || '').slice(5, 10);
        const tip = `${r.day}: ${n(r.signups)} (GV ${n(r.teachers)}, HS ${n(r.students)})`;
        return html`<div class="am-bar" title="${tip}"><div class="am-bar-stack" style="height:${(n(r.signups) * 100) / max}%">
          <span class="am-bar-hs" style="flex:${n(r.students)}"></span><span class="am-bar-gv" style="flex:${n(r.teachers)}"></span></div>
          <small>${dayLabelShown(i, list.length) ? day : ''}</small></div>`;
      })}</div>
    <p class="am-legend"><span class="am-key am-key-gv"></span> Giáo viên <span class="am-key am-key-hs"></span> Học sinh · Tổng <b>${total}</b> trong ${range} ngày</p></section>`;
}

function hoursView(rows) {
  const list = rows || [];
  const max = Math.max(1, ...list.flatMap((r) => [n(r.submissions), n(r.signups)]));
  const w = 480;
  const h = 120;
  const x = (i) => (list.length > 1 ? (i * w) / (list.length - 1) : 0);
  const y = (v) => h - (n(v) * h) / max;
  const line = (k) => list.map((r, i) => `${x(i).toFixed(1)},${y(r[k]).toFixed(1)}`).join(' ');
  return html`<section class="card"><h2 class="card-title">${icon('activity', 18)} Hoạt động 24h theo giờ</h2>
    <svg class="am-lines" viewBox="0 0 ${w} ${h + 16}" preserveAspectRatio="none" role="img" aria-label="Bài nộp và đăng ký theo giờ">
      <polyline class="am-line-sub" fill="none" points="${line('submissions')}"></polyline>
      <polyline class="am-line-sign" fill="none" points="${line('signups')}"></polyline>
      ${list.map((r, i) => (i % 4 === 0 || i === list.length - 1
        ? html`<text x="${x(i).toFixed(1)}" y="${h + 14}" font-size="10">${String(new Date(r.hour).getHours()).padStart(2, '0')}h</text>` : ''))}
    </svg><p class="am-legend"><span class="am-key am-key-sub"></span> Bài nộp <span class="am-key am-key-sign"></span> Signup</p></section>`;
}

function teachersView(rows) {
  return html`<section class="card"><h2 class="card-title">${icon('award', 18)} Top 10 giáo viên active</h2>
    <table class="am-table"><thead><tr><th>#</th><th>Giáo viên</th><th>Lớp</th><th>HS</th><th>Đề</th><th>Bài làm</th></tr></thead><tbody>
    ${(rows || []).map((r, i) => html`<tr class="${i < 3 ? 'am-top' : ''}"><td>${i + 1}</td><td><b>${r.name || '(không tên)'}</b><br><small>${r.email || ''}</small></td>
      <td>${fmtNum(r.classes)}</td><td>${fmtNum(r.students)}</td><td>${fmtNum(r.exams)}</td><td>${fmtNum(r.results)}</td></tr>`)}
    </tbody></table></section>`;
}

const EVENT_ICONS = { signup: 'user', submission: 'checkCircle', assignment: 'fileText' };

function eventsView(rows, now) {
  const list = rows || [];
  return html`<section class="card"><h2 class="card-title">${icon('clock', 18)} Hoạt động gần đây <small>${list.length} sự kiện · 7 ngày</small></h2>
    <ul class="am-events">${list.map((r) => html`<li>${icon(EVENT_ICONS[r.event_type] || 'info', 14)} <b>${r.actor_name || '(không tên)'}</b> ${r.detail || ''} <small>${ageText(r.event_at, now)}</small></li>`)}</ul></section>`;
}

function dbView(db) {
  const pct = dbPercent(db.size_bytes);
  const tone = dbTone(pct);
  return html`<section class="card"><h2 class="card-title">${icon('archive', 18)} Database</h2>
    <p>Đang dùng <b>${db.size_pretty || ''}</b> · Free tier limit: 500 MB · ${pct}%</p>
    <div class="am-meter"><span class="am-meter-${tone}" style="width:${Math.min(100, pct)}%"></span></div>
    ${pct > 80 ? html`<p class="am-warn"><b>Cảnh báo:</b> DB sắp đạt free tier limit. Cân nhắc upgrade Supabase Pro hoặc dọn data cũ.</p>` : ''}</section>`;
}

function tablesView(rows) {
  const list = rows || [];
  const max = Math.max(1, ...list.map((r) => n(r.size_bytes)));
  return html`<section class="card"><h2 class="card-title">${icon('folders', 18)} Top 10 bảng lớn nhất</h2>
    <table class="am-table"><thead><tr><th>Bảng</th><th>Dòng</th><th>Dung lượng</th><th></th></tr></thead><tbody>
    ${list.map((r) => html`<tr><td><code>${r.table_name}</code></td><td>${fmtNum(r.row_count)}</td><td>${r.size_pretty || ''}</td>
      <td><div class="am-meter am-meter-thin"><span class="am-meter-green" style="width:${(n(r.size_bytes) * 100) / max}%"></span></div></td></tr>`)}
    </tbody></table></section>`;
}

function changesView(rows) {
  const list = rows || [];
  return html`<section class="card"><h2 class="card-title">${icon('settings', 18)} Lịch sử đổi setting (50 gần nhất)</h2>
    ${list.length ? html`<table class="am-table"><thead><tr><th>Thời gian</th><th>Key</th><th>Giá trị mới</th><th>Người sửa</th></tr></thead><tbody>
      ${list.map((r) => html`<tr><td>${r.updated_at ? new Date(r.updated_at).toLocaleString('vi-VN') : ''}</td><td><code>${r.key}</code></td>
        <td>${r.value === '' ? '(∞ unlimited)' : r.value}</td><td>${r.updated_by_name || ''}</td></tr>`)}</tbody></table>`
    : html`<p class="am-empty">Chưa có thay đổi setting nào.</p>`}</section>`;
}

/** data: { stats, statsError, tables, changes, signups, hours, teachers, events, alerts, health }. */
export function bodyView(data, range, now = Date.now()) {
  const stats = data.stats && data.stats.ok !== false ? data.stats : null;
  const users = (stats && stats.users) || {};
  const content = (stats && stats.content) || {};
  const act = (stats && stats.activity_24h) || {};
  return html`${alertsView(data.alerts)}
    ${healthView(data.health)}
    ${stats ? '' : html`<div class="alert alert-warn am-error">Không tải được số liệu. ${data.statsError || 'Kiểm tra lại quyền DEV.'}</div>`}
    <section class="card"><h2 class="card-title">${icon('users', 18)} Users</h2>${statCards([
      ['Tổng', users.total], ['Giáo viên', users.teachers], ['Học sinh', users.students],
      ['Mới (24h)', users.new_24h], ['Mới (7 ngày)', users.new_7d], ['Mới (30 ngày)', users.new_30d]])}</section>
    ${signupsView(data.signups, range)}
    ${hoursView(data.hours)}
    <section class="card"><h2 class="card-title">${icon('book', 18)} Content</h2>${statCards([
      ['Lớp', content.classes], ['HS trong lớp', content.class_members], ['Đề', content.exams],
      ['Câu hỏi', content.questions], ['Bài giao', content.assignments], ['Lượt làm bài', content.results]])}</section>
    ${teachersView(data.teachers)}
    ${eventsView(data.events, now)}
    <section class="card"><h2 class="card-title">${icon('clock', 18)} Hoạt động 24h gần nhất</h2>${statCards([['Bài nộp', act.submissions], ['Đề giao mới', act.new_assignments]])}</section>
    ${stats && stats.db ? dbView(stats.db) : ''}
    ${tablesView(data.tables)}
    ${changesView(data.changes)}`;
}
