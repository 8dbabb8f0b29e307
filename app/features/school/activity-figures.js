// The activity monitor's arithmetic: the range presets, the figures above the chart, the bars, the
// "last seen" and status words, and the CSV export's lines. Pure: dates and "now" come in.
import { csvCell } from '../../foundation/csv.js';

const DAY_MS = 86_400_000;
const HOUR_MS = 3_600_000;
const MINUTE_MS = 60_000;
const RECENT_MS = 5 * MINUTE_MS;

export const PRESETS = [
  ['7d', '7 ngày qua'],
  ['14d', '14 ngày qua'],
  ['30d', '30 ngày qua'],
  ['tm', 'Tháng này'],
  ['lm', 'Tháng trước'],
];
export const DEFAULT_PRESET = '14d';
export const THRESHOLDS = [1, 2, 3, 5, 7, 14];
export const DEFAULT_THRESHOLD = 3;

const pad = (n) => String(n).padStart(2, '0');
/** A local date as year-month-day. */
export const ymd = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
const dayOf = (d, offset = 0) => new Date(d.getFullYear(), d.getMonth(), d.getDate() + offset);

/** { from, to } of a preset key on the local date `today`; null for an unknown key. */
export function presetRange(key, today = new Date()) {
  const y = today.getFullYear();
  const m = today.getMonth();
  switch (key) {
    case '7d': return { from: ymd(dayOf(today, -6)), to: ymd(today) };
    case '14d': return { from: ymd(dayOf(today, -13)), to: ymd(today) };
    case '30d': return { from: ymd(dayOf(today, -29)), to: ymd(today) };
    case 'tm': return { from: ymd(new Date(y, m, 1)), to: ymd(today) };
    case 'lm': return { from: ymd(new Date(y, m - 1, 1)), to: ymd(new Date(y, m, 0)) };
    default: return null;
  }
}

/** The refusal of a custom range, or null when it can be loaded. */
export function customRangeError(from, to) {
  if (!from || !to) return 'Chọn đủ 2 ngày';
  if (from > to) return 'Ngày bắt đầu phải trước ngày kết thúc';
  return null;
}

const num = (v) => (Number.isFinite(Number(v)) ? Number(v) : 0);

/** The four figures: today's school total and who used it, the range total, per day, per person. */
export function activityFigures(stats) {
  const seats = Array.isArray(stats && stats.seats) ? stats.seats : [];
  const days = Math.max(1, num(stats && stats.days));
  const total = num(stats && stats.total_range_sec);
  return {
    todaySec: seats.reduce((s, p) => s + num(p.today_sec), 0),
    activeToday: seats.filter((p) => num(p.today_sec) > 0).length,
    people: seats.length,
    totalSec: total,
    days,
    activeInRange: num(stats && stats.active_in_range),
    perDay: Math.round(total / days),
    perPerson: seats.length ? Math.round(total / seats.length) : 0,
  };
}

/** One bar per day: height in per cent of the highest day (at least 2), today's marked. */
export function dailyBars(daily, today) {
  const rows = Array.isArray(daily) ? daily : [];
  const max = Math.max(0, ...rows.map((d) => num(d.total_sec)));
  return rows.map((d) => {
    const sec = num(d.total_sec);
    const date = String(d.date);
    return { date, day: Number(date.slice(8, 10)), sec, pct: max > 0 ? Math.max(2, Math.round((sec / max) * 100)) : 2, today: date === today };
  });
}

/** The administrator first, then the member teachers by range total, highest first. */
export function orderedSeats(seats) {
  const list = Array.isArray(seats) ? [...seats] : [];
  const admin = list.filter((s) => s.is_admin);
  const rest = list.filter((s) => !s.is_admin).sort((a, b) => num(b.range_sec) - num(a.range_sec));
  return [...admin, ...rest];
}

/** Whole days since a moment, or null when there was none. */
export function daysSince(iso, now = Date.now()) {
  const t = iso ? Date.parse(iso) : NaN;
  return Number.isFinite(t) ? Math.floor((now - t) / DAY_MS) : null;
}

/** "vừa xong", "{m} phút trước", "{h} giờ trước", "{d} ngày trước" or "chưa từng". */
export function lastSeenText(iso, now = Date.now()) {
  const t = iso ? Date.parse(iso) : NaN;
  if (!Number.isFinite(t)) return 'chưa từng';
  const ago = Math.max(0, now - t);
  if (ago < RECENT_MS) return 'vừa xong';
  if (ago < HOUR_MS) return Math.floor(ago / MINUTE_MS) + ' phút trước';
  if (ago < DAY_MS) return Math.floor(ago / HOUR_MS) + ' giờ trước';
  return Math.floor(ago / DAY_MS) + ' ngày trước';
}

/** "Online" when presence says so, else "vừa offline" within 5 minutes of the last beat, else "offline". */
export function statusText(online, iso, now = Date.now()) {
  if (online) return 'Online';
  const t = iso ? Date.parse(iso) : NaN;
  return Number.isFinite(t) && now - t < RECENT_MS ? 'vừa offline' : 'offline';
}

/** Vietnamese local date and time, 24-hour. */
export function localDateTime(value) {
  const d = value instanceof Date ? value : new Date(value);
  return Number.isFinite(d.getTime()) ? d.toLocaleString('vi-VN', { hour12: false }) : '';
}

/**
 * The export's lines (without the byte-order mark): a heading, the people by range total with every
 * field quoted, then the daily totals. `format` writes a duration.
 */
export function activityCsvLines(stats, { now = new Date(), format = (s) => String(s) } = {}) {
  const q = (cells) => cells.map((c) => csvCell(c, { quote: 'always' })).join(',');
  const people = (Array.isArray(stats.seats) ? [...stats.seats] : []).sort((a, b) => num(b.range_sec) - num(a.range_sec));
  const lines = [
    `# Báo cáo hoạt động Voxamel — ${stats.from} → ${stats.to} (${stats.days} ngày)`,
    `# Xuất lúc: ${localDateTime(now)}`,
    '',
    'STT,Họ tên,Email,Hôm nay (giây),Hôm nay (định dạng),Tổng range (giây),Tổng range (định dạng),Số sessions,Lần cuối hoạt động,Inactive',
    ...people.map((p, i) => q([
      i + 1, p.full_name || '', p.email || '', num(p.today_sec), format(num(p.today_sec)), num(p.range_sec), format(num(p.range_sec)),
      num(p.session_count), p.last_seen ? localDateTime(p.last_seen) : 'Chưa', p.is_inactive ? 'YES' : 'no',
    ])),
    '',
    '# Tổng hợp theo ngày',
    'Ngày,Tổng giây,Định dạng',
    ...(Array.isArray(stats.daily) ? stats.daily : []).map((d) => q([String(d.date), num(d.total_sec), format(num(d.total_sec))])),
  ];
  return lines;
}
