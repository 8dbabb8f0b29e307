import { test, mock, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { NotificationsModule } from './notifications.js';
import { BADGE_GAP_MS } from './badge.js';
import { badgeText, mendLocal, pushLocal, teacherCloudItems, headLine, MAX_LOCAL } from './notify-rules.js';

const E_OWN = 'e1e1e1e1-0000-4000-8000-000000000001';
const E_OTHER = 'e2e2e2e2-0000-4000-8000-000000000002';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

beforeEach(() => {
  localStorage.clear();
  document.body.innerHTML = '<span id="notif-badge" class="hidden"></span><section class="page" id="t-notifications"></section>';
  NotificationsModule._wired = null;
});
afterEach(() => {
  delete globalThis.Cloud;
  delete globalThis.Auth;
  delete globalThis.SidebarNotify;
});

test('items, badge text, head line: submissions and joins, 99+, the cut note', () => {
  const items = teacherCloudItems(
    [{ t: 5, studentName: '', examTitle: 'Đề 1', className: '10A1, 10A2', score: 8.5, correct: 17, total: 20 }],
    [{ t: 4, studentName: '', className: '10A1' }, { t: 3, studentName: 'An', className: '11B' }],
  );
  assert.deepEqual(items.map((i) => [i.type, i.text, i.sub]), [
    ['result', 'HS nộp bài: Đề 1', '10A1, 10A2 · Điểm 8.5 (17/20)'],
    ['join', 'Học sinh tham gia lớp', 'Lớp 10A1'],
    ['join', 'An tham gia lớp', 'Lớp 11B'],
  ]);
  assert.deepEqual([0, 1, 99, 100, -3].map(badgeText), ['', '1', '99', '99+', '']);
  assert.equal(headLine(12, 3), '12 sự kiện · 3 chưa đọc');
  assert.equal(headLine(60, 0), '60 sự kiện · 0 chưa đọc · hiển thị 50 mới nhất');
  assert.equal(headLine(51, 1, 'thông báo'), '51 thông báo · 1 chưa đọc · hiển thị 50 mới nhất');
});

test('local items: older icon marks moved into the icon, the list mended and kept to 50; a push goes on top', () => {
  const { items, changed } = mendLocal([{ t: 1, text: '📝 Nộp bài: A', sub: 'x' }, { t: 2, text: '⚠️  Cảnh báo', icon: '' }, null, { t: 3, text: 'Thường', icon: 'bell' }]);
  assert.equal(changed, true);
  assert.deepEqual(items.map((i) => [i.icon, i.text]), [['📝', 'Nộp bài: A'], ['⚠️', 'Cảnh báo'], ['bell', 'Thường']]);
  assert.equal(mendLocal(items).changed, false);
  let list = [];
  for (let i = 0; i < 55; i++) list = pushLocal(list, { text: 'n' + i, sub: '' }, i);
  assert.equal(list.length, MAX_LOCAL);
  assert.deepEqual([list[0].text, list[0].type, list[0].icon, list.at(-1).text], ['n54', 'local', 'bell', 'n5']);
});

test('the page: 60 items show the 50 newest and "Còn 10 sự kiện cũ hơn"; read-all counts nothing older, even arriving later', async () => {
  globalThis.Cloud = { enabled: () => true, recentResultsForTeacher: async () => [], recentJoinsForTeacher: async () => [] };
  globalThis.Auth = { role: 'teacher', user: { id: 'u' } };
  const now = Date.now();
  localStorage.setItem('voxamel_notif', JSON.stringify(Array.from({ length: 50 }, (_, i) => ({ t: now - i * 1000, type: 'local', icon: 'bell', text: 'Local ' + i, sub: '' }))));
  const joins = Array.from({ length: 10 }, (_, i) => ({ t: now - 100_000 - i, studentName: 'HS ' + i, className: '10A' }));
  globalThis.Cloud.recentJoinsForTeacher = async () => joins;
  await NotificationsModule.render();
  const page = document.getElementById('t-notifications');
  assert.equal(page.querySelectorAll('.notif-item').length, 50);
  assert.match(page.textContent, /Còn 10 sự kiện cũ hơn — không hiển thị\./);
  assert.match(page.querySelector('[data-notif="head"]').textContent, /^60 sự kiện · 60 chưa đọc · hiển thị 50 mới nhất$/);
  assert.equal(document.getElementById('notif-badge').textContent, '60');

  page.querySelector('[data-action="read-all"]').click();
  await sleep(0);
  assert.equal(document.getElementById('notif-badge').textContent, '');
  // a submission made before the mark arrives from the database afterwards: it stays read
  globalThis.Cloud.recentResultsForTeacher = async () => [{ t: now - 5000, studentName: 'An', examTitle: 'Đề', className: '10A', score: 9, correct: 9, total: 10 }];
  assert.equal(NotificationsModule.unreadCount(await NotificationsModule.getAllItems()), 0);
  await NotificationsModule.render();
  assert.equal(page.querySelectorAll('.notif-item.is-unread').length, 0);
  assert.equal(page.querySelector('[data-action="read-all"]'), null);
});

test('a burst of 40 events in 3 s costs at most 4 badge reads; each counted event bumps once; others\' submissions count nothing', async () => {
  let reads = 0;
  const bumps = [];
  globalThis.SidebarNotify = { bump: (route, n) => bumps.push([route, n]) };
  globalThis.Auth = { role: 'teacher', user: { id: 'u' } };
  globalThis.Cloud = {
    enabled: () => true,
    myExamIdsList: async () => [E_OWN.toUpperCase()],
    memoInvalidate() {},
    recentResultsForTeacher: async () => {
      reads += 1;
      return [];
    },
    recentJoinsForTeacher: async () => [],
  };
  await NotificationsModule._onEvent('submission', { new: { exam_id: E_OTHER } });
  assert.deepEqual([reads, bumps.length], [0, 0], 'a result on another teacher\'s exam');
  await sleep(BADGE_GAP_MS + 50);

  // a fake clock: 40 events 75 ms apart, then time for the trailing read to end
  mock.timers.enable({ apis: ['setTimeout', 'Date'], now: 1_000_000 });
  const settle = () => new Promise((r) => setImmediate(r));
  try {
    for (let i = 0; i < 40; i++) {
      NotificationsModule._onEvent(i % 2 ? 'class_join' : 'submission', { new: { exam_id: E_OWN } });
      await settle();
      mock.timers.tick(3000 / 40);
      await settle();
    }
    for (let i = 0; i < 30; i++) {
      mock.timers.tick(100);
      await settle();
    }
  } finally {
    mock.timers.reset();
  }
  assert.equal(reads, 4);
  const perRoute = (route) => bumps.filter(([r]) => r === route).length;
  assert.deepEqual([perRoute('teacher/notifications'), perRoute('teacher/results'), perRoute('teacher/class')], [40, 20, 20]);
  assert.ok(bumps.every(([, n]) => n === 1));
});
