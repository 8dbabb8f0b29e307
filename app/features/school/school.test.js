import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  presetRange, customRangeError, activityFigures, dailyBars, orderedSeats, lastSeenText, statusText, activityCsvLines,
} from './activity-figures.js';
import { csvText } from '../../foundation/csv.js';
import { composeRequest, choicesFor } from './broadcast.js';
import { inviteWarning, onlineFigures } from './manage-seats.js';
import { inactiveNotice } from './activity-monitor.js';
import { SchoolInvite, PENDING_INVITE, UNAVAILABLE_TEXT } from './school-invite.js';
import { Prefs } from '../../foundation/prefs.js';

const U1 = '5e5e5e5e-0000-4000-8000-000000000001';
const C1 = 'c1c1c1c1-0000-4000-8000-000000000001';

test('range presets on a local date', () => {
  const cases = [
    ['7d', new Date(2026, 2, 10), '2026-03-04', '2026-03-10'],
    ['14d', new Date(2026, 2, 10), '2026-02-25', '2026-03-10'],
    ['30d', new Date(2026, 2, 1), '2026-01-31', '2026-03-01'],
    ['tm', new Date(2026, 2, 10), '2026-03-01', '2026-03-10'],
    ['lm', new Date(2026, 2, 10), '2026-02-01', '2026-02-28'],
    ['lm', new Date(2024, 2, 31), '2024-02-01', '2024-02-29'],
    ['lm', new Date(2026, 0, 15), '2025-12-01', '2025-12-31'],
  ];
  for (const [key, today, from, to] of cases) assert.deepEqual(presetRange(key, today), { from, to }, `${key} ${today.toDateString()}`);
  assert.equal(presetRange('1y', new Date()), null);
  assert.equal(customRangeError('', '2026-03-10'), 'Chọn đủ 2 ngày');
  assert.equal(customRangeError('2026-03-11', '2026-03-10'), 'Ngày bắt đầu phải trước ngày kết thúc');
  assert.equal(customRangeError('2026-03-10', '2026-03-10'), null);
});

test('figures, bars and the table order', () => {
  const stats = {
    days: 7, total_range_sec: 7000, active_in_range: 2,
    seats: [
      { user_id: 'b', full_name: 'B', today_sec: 0, range_sec: 100 },
      { user_id: 'a', full_name: 'A', is_admin: true, today_sec: 600, range_sec: 10 },
      { user_id: 'c', full_name: 'C', today_sec: 1200, range_sec: 6890 },
    ],
    daily: [{ date: '2026-03-09', total_sec: 0 }, { date: '2026-03-10', total_sec: 400 }, { date: '2026-03-11', total_sec: 100 }],
  };
  assert.deepEqual(activityFigures(stats), { todaySec: 1800, activeToday: 2, people: 3, totalSec: 7000, days: 7, activeInRange: 2, perDay: 1000, perPerson: 2333 });
  assert.deepEqual(activityFigures({}), { todaySec: 0, activeToday: 0, people: 0, totalSec: 0, days: 1, activeInRange: 0, perDay: 0, perPerson: 0 });
  assert.deepEqual(dailyBars(stats.daily, '2026-03-11').map((b) => [b.day, b.pct, b.today]), [[9, 2, false], [10, 100, false], [11, 25, true]]);
  assert.deepEqual(dailyBars([{ date: '2026-03-01', total_sec: 0 }], '').map((b) => b.pct), [2]);
  assert.deepEqual(orderedSeats(stats.seats).map((s) => s.user_id), ['a', 'c', 'b']);
});

test('last seen and status words', () => {
  const now = Date.parse('2026-03-10T12:00:00Z');
  const ago = (ms) => new Date(now - ms).toISOString();
  const cases = [
    [null, 'chưa từng', 'offline'],
    [ago(4 * 60_000 + 59_000), 'vừa xong', 'vừa offline'],
    [ago(5 * 60_000), '5 phút trước', 'offline'],
    [ago(59 * 60_000), '59 phút trước', 'offline'],
    [ago(3_600_000), '1 giờ trước', 'offline'],
    [ago(86_400_000 - 1), '23 giờ trước', 'offline'],
    [ago(3 * 86_400_000), '3 ngày trước', 'offline'],
  ];
  for (const [iso, last, status] of cases) {
    assert.equal(lastSeenText(iso, now), last, String(iso));
    assert.equal(statusText(false, iso, now), status, String(iso));
  }
  assert.equal(statusText(true, null, now), 'Online');
  assert.deepEqual(inactiveNotice({ full_name: 'Cô Hai', email: 'hai@t.vn', last_seen: ago(4 * 86_400_000) }, now), ['GV Cô Hai không hoạt động', 'Lần cuối: 4 ngày trước · hai@t.vn']);
  assert.deepEqual(inactiveNotice({ full_name: '', email: 'x@t.vn', last_seen: null }, now), ['GV x@t.vn không hoạt động', 'Chưa từng đăng nhập · x@t.vn']);
});

test('the activity CSV: heading, people by range total with every field quoted (formulas guarded), daily lines', () => {
  const stats = {
    from: '2026-03-04', to: '2026-03-10', days: 7,
    seats: [
      { full_name: 'Cô "Hai"', email: 'hai@t.vn', today_sec: 0, range_sec: 5, session_count: 1, last_seen: null, is_inactive: true },
      { full_name: '=HYPERLINK("x")', email: 'a@t.vn', today_sec: 60, range_sec: 90, session_count: 2, last_seen: '2026-03-10T01:00:00Z', is_inactive: false },
    ],
    daily: [{ date: '2026-03-04', total_sec: 95 }],
  };
  const lines = activityCsvLines(stats, { now: new Date('2026-03-10T05:00:00Z'), format: (s) => s + 's' });
  assert.equal(lines[0], '# Báo cáo hoạt động Voxamel — 2026-03-04 → 2026-03-10 (7 ngày)');
  assert.match(lines[1], /^# Xuất lúc: .+/);
  assert.equal(lines[2], '');
  assert.equal(lines[3], 'STT,Họ tên,Email,Hôm nay (giây),Hôm nay (định dạng),Tổng range (giây),Tổng range (định dạng),Số sessions,Lần cuối hoạt động,Inactive');
  assert.match(lines[4], /^"1","'=HYPERLINK\(""x""\)","a@t.vn","60","60s","90","90s","2","[^"]+","no"$/);
  assert.equal(lines[5], '"2","Cô ""Hai""","hai@t.vn","0","0s","5","5s","1","Chưa","YES"');
  assert.deepEqual(lines.slice(6), ['', '# Tổng hợp theo ngày', 'Ngày,Tổng giây,Định dạng', '"2026-03-04","95","95s"']);
  assert.ok(csvText(lines).startsWith('\uFEFF# Báo cáo'));
});

test('the compose form: its texts, the recipient per choice, and no request for a typed id that is no UUID', () => {
  const base = { title: ' Họp ', content: 'Nội dung dài', priority: 'urgent' };
  const cases = [
    [{ ...base, title: '  ', choice: 'all_school' }, { error: 'Nhập tiêu đề' }],
    [{ ...base, content: ' abcd ', choice: 'all_school' }, { error: 'Nội dung ít nhất 5 ký tự' }],
    [{ ...base, choice: '' }, { error: 'Chọn người nhận' }],
    [{ ...base, choice: 'specific_student', studentId: 'hs-12' }, { error: 'Chọn/nhập người nhận' }],
    [{ ...base, choice: 'specific_teacher', teacherId: '' }, { error: 'Chọn/nhập người nhận' }],
    [{ ...base, choice: 'all_class', classId: '' }, { error: 'Chọn/nhập người nhận' }],
    [{ ...base, choice: 'all_school' }, { title: 'Họp', content: 'Nội dung dài', priority: 'urgent', toScope: 'all_school' }],
    [{ ...base, priority: 'x', choice: 'specific_student', studentId: ` ${U1} ` }, { title: 'Họp', content: 'Nội dung dài', priority: 'normal', toScope: 'specific', toUserId: U1 }],
    [{ ...base, choice: 'all_class', classId: C1 }, { title: 'Họp', content: 'Nội dung dài', priority: 'urgent', toScope: 'all_class', toClassId: C1 }],
  ];
  for (const [form, want] of cases) assert.deepEqual(composeRequest(form), want, JSON.stringify(form));
  assert.deepEqual(choicesFor(false).map(([v]) => v), ['all_my_students', 'all_class', 'specific_student']);
  assert.equal(choicesFor(true).length, 5);
});

test('inviting: warnings from what is known, and the online share', () => {
  const known = { invites: [{ invited_email: 'cho@t.vn', status: 'pending' }, { invited_email: 'cu@t.vn', status: 'revoked' }], seats: [{ email: 'gv@t.vn' }], ownEmail: 'Admin@T.vn' };
  assert.equal(inviteWarning(' ADMIN@t.vn ', known), '⚠ Không thể tự mời chính email của bạn');
  assert.equal(inviteWarning('cho@t.vn', known), '⚠ cho@t.vn đã được mời, đang chờ chấp nhận');
  assert.equal(inviteWarning('gv@t.vn', known), '⚠ gv@t.vn đã là giáo viên của trường');
  assert.equal(inviteWarning('cu@t.vn', known), null);
  assert.deepEqual(onlineFigures([{ user_id: 'a' }, { user_id: 'b' }, { user_id: 'c' }], (id) => id === 'a'), { online: 1, pct: 33 });
  assert.deepEqual(onlineFigures([], () => true), { online: 0, pct: 0 });
});

test('a waiting teacher invitation: dropped with its reason when the server does not know it, dropped for a school member', async (t) => {
  const seen = [];
  const cloud = {
    enabled: () => true,
    getTeacherInviteByToken: async (tok) => (seen.push(['lookup', tok]), null),
    acceptInvite: async (tok) => (seen.push(['accept', tok]), { ok: true, type: 'seat' }),
  };
  globalThis.Cloud = cloud;
  globalThis.Access = { isAdmin: () => false, isSeat: () => false };
  t.after(() => {
    delete globalThis.Cloud;
    delete globalThis.Access;
    Prefs.remove(PENDING_INVITE);
  });
  Prefs.set(PENDING_INVITE, 'a'.repeat(32));
  await SchoolInvite.applyPending();
  assert.deepEqual(seen, [['lookup', 'a'.repeat(32)]]);
  assert.equal(Prefs.get(PENDING_INVITE), null);
  assert.ok(document.body.textContent.includes(UNAVAILABLE_TEXT));

  globalThis.Access = { isAdmin: () => false, isSeat: () => true };
  Prefs.set(PENDING_INVITE, 'b'.repeat(32));
  await SchoolInvite.applyPending();
  assert.equal(seen.length, 1, 'a member teacher asks nothing');
  assert.equal(Prefs.get(PENDING_INVITE), null);
});
