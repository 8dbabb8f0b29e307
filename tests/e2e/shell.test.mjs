// The application frame in Chromium: start-up, navigation, badges, sections, text size, narrow menu,
// legal pages, toasts and the external-link hook, on the built page without a database service.
import { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { browserTest, closeBrowser } from '../lib/browser.mjs';
import { startSite } from '../lib/services.mjs';

let site;
before(async () => { site = await startSite(); });
after(async () => { await site?.stop(); await closeBrowser(); });

async function open(page, query = '') {
  await page.goto(site.url + query);
  await page.waitForSelector('html[data-booted]');
}

/** Ids of the pages a person can see. */
const visiblePages = (page) => page.$$eval('.page', (els) => els.filter((e) => e.offsetParent !== null || e.getClientRects().length).map((e) => e.id));

browserTest('start-up writes its log rows in order and the log panel shows them', async ({ page }) => {
  // A project address (nothing answers there): the client library only runs for a configured project.
  await page.addInitScript(() => {
    if (!localStorage.getItem('sb_url')) localStorage.setItem('sb_url', 'http://127.0.0.1:9');
    if (!localStorage.getItem('sb_key')) localStorage.setItem('sb_key', 'sb_publishable_shellTestKey000000000000000');
  });
  await open(page);
  assert.equal(await page.getAttribute('html', 'data-booted'), '1');
  // the client library runs once start-up has finished, so its row is checked apart
  await page.waitForFunction(() => Log.buf.some((r) => r.tag === 'cloud'));
  const all = await page.evaluate(() => Log.buf.map((r) => [r.lvl, r.tag, r.msg]));
  assert.deepEqual(all.filter((r) => r[1] === 'cloud'), [['ok', 'cloud', 'Supabase SDK init OK']]);
  assert.deepEqual(all.filter((r) => r[1] !== 'cloud'), [
    ['info', 'boot', 'Voxamel khởi động'],
    ['ok', 'boot', 'Local DB sẵn sàng (voxamel v4)'],
    ['ok', 'boot', 'KeyVault warmed'],
    ['ok', 'boot', 'Tất cả module đã sẵn sàng · event bus đã wire'],
    ['info', 'keys', 'Đã lưu (encrypted): (chưa có)'],
  ]);
  // the local store exists with its four stores; the primitives are global
  const stores = await page.evaluate(async () => [...(await DB.open()).objectStoreNames]);
  assert.deepEqual(stores.sort(), ['exams', 'files', 'questions', 'results']);
  assert.deepEqual(await page.evaluate(() => [typeof uid, typeof toast, typeof confirmAsync, typeof openExternal, typeof html, typeof Bus.emit]), Array(6).fill('function'));
  // the status strip sits in the top bar, before the user name
  assert.equal(await page.$eval('#status-strip', (e) => e.nextElementSibling.id), 'user-name');
  // the sign-in screen covers the page: the strip's button is pressed directly
  await page.$eval('#status-strip [data-status="log"]', (b) => b.click());
  await page.waitForSelector('#log-panel:not([hidden])');
  assert.equal(await page.textContent('#log-panel .log-title'), 'Voxamel Log (6)');
  assert.deepEqual((await page.$$eval('#log-panel .log-row .log-msg', (els) => els.map((e) => e.textContent))).slice(-2).sort(),
    ['Supabase SDK init OK', 'Đã lưu (encrypted): (chưa có)']);
  // the persisted rows come back after a reload, followed by the new start
  await page.reload();
  await page.waitForSelector('html[data-booted]');
  await page.waitForFunction(() => Log.buf.filter((r) => r.tag === 'cloud').length === 2);
  assert.equal(await page.evaluate(() => Log.buf.length), 12);
  assert.deepEqual(page.errors, []);
  // uncaught errors and rejections land in the log
  await page.evaluate(() => {
    setTimeout(() => { throw new Error('hỏng bất ngờ'); });
    Promise.reject(new Error('từ chối'));
  });
  await page.waitForFunction(() => Log.buf.filter((r) => r.lvl === 'error').length === 2);
  assert.deepEqual(await page.evaluate(() => Log.buf.filter((r) => r.lvl === 'error').map((r) => [r.tag, r.msg]).sort()),
    [['promise', 'từ chối'], ['window', 'Uncaught Error: hỏng bất ngờ']]);
});

browserTest('a failing start-up step stops start-up with the failure row and toast', async ({ page }) => {
  await page.addInitScript(() => {
    IDBFactory.prototype.open = () => { throw new Error('đĩa đầy'); };
  });
  await open(page);
  assert.equal(await page.getAttribute('html', 'data-booted'), 'failed');
  const last = await page.evaluate(() => Log.buf.at(-1));
  assert.equal(last.msg, 'Khởi động thất bại');
  assert.match(last.data, /"error":"đĩa đầy"/);
  assert.equal(await page.textContent('#toast-stack .toast-msg'), 'Lỗi khởi động backend: đĩa đầy');
});

browserTest('every sidebar entry of both workspaces shows exactly its page', async ({ page }) => {
  await open(page);
  assert.deepEqual(await visiblePages(page), ['t-dashboard']);
  assert.equal(await page.isVisible('#teacher-sidebar'), true);
  assert.equal(await page.isVisible('#student-sidebar'), false);
  // role-limited sections start hidden; show them to walk every entry
  assert.deepEqual(await page.$$eval('.nav-section.hidden', (hs) => hs.map((h) => h.dataset.section)), ['Trường học', 'Nhà phát triển']);
  await page.$$eval('.sidebar .hidden[data-only]', (els) => els.forEach((e) => e.classList.remove('hidden')));

  for (const [role, prefix, landing] of [['teacher', 't', 't-dashboard'], ['student', 's', 's-home']]) {
    await page.click(`.role-tab[data-role="${role}"]`);
    assert.deepEqual(await visiblePages(page), [landing], role + ' tab');
    const routes = await page.$$eval(`#${role}-sidebar [data-route]`, (els) => els.map((e) => e.dataset.route));
    assert.equal(routes.length, role === 'teacher' ? 29 : 13);
    for (const route of routes) {
      await page.click(`#${role}-sidebar [data-route="${route}"]`);
      const want = prefix + '-' + route.split('/')[1];
      assert.deepEqual(await visiblePages(page), [want], route);
      assert.deepEqual(await page.$$eval(`#${role}-sidebar [data-route].active`, (els) => els.map((e) => e.dataset.route)), [route]);
      assert.ok((await page.textContent(`#${want} h1`)).trim().length > 0, want + ' has a heading');
    }
  }
  // the pages without entries exist; an in-page link goes through the entry
  for (const id of ['t-create-exam', 't-auto-pipeline', 'privacy', 'terms']) assert.ok(await page.$(`#${id}.page`), id);
  await page.click('.role-tab[data-role="teacher"]');
  await page.click('#t-dashboard [data-go="teacher/upload"]');
  assert.deepEqual(await visiblePages(page), ['t-upload']);
  // going to a route of the other workspace brings its sidebar and role tab
  await page.evaluate(() => Nav.go('student/history'));
  assert.deepEqual(await visiblePages(page), ['s-history']);
  assert.equal(await page.isVisible('#student-sidebar'), true);
  assert.equal(await page.getAttribute('.role-tab[data-role="student"]', 'aria-selected'), 'true');
  await page.evaluate(() => Nav.go('teacher/upload'));
  assert.deepEqual(await visiblePages(page), ['t-upload']);
  // chips and inner tabs
  await page.evaluate(() => {
    document.getElementById('t-upload').insertAdjacentHTML('beforeend',
      '<span class="chapter-chip" id="c1">Chương 1</span><div class="inner-tabs"><button class="inner-tab active" id="i1">A</button><button class="inner-tab" id="i2">B</button></div>');
  });
  await page.click('#c1');
  await page.click('#i2');
  assert.deepEqual(await page.evaluate(() => ['c1', 'i1', 'i2'].map((id) => document.getElementById(id).classList.contains('active'))), [true, false, true]);
  assert.deepEqual(page.errors, []);
});

browserTest('"?legal=terms" shows only that page and opens no database', async ({ page }) => {
  await open(page, '?legal=terms');
  assert.equal(await page.getAttribute('html', 'data-booted'), 'legal');
  assert.deepEqual(await visiblePages(page), ['terms']);
  for (const sel of ['.topbar', '#teacher-sidebar', '#student-sidebar']) assert.equal(await page.isVisible(sel), false, sel);
  assert.equal(await page.textContent('#terms h1'), 'Điều khoản sử dụng (Terms of Service)');
  assert.match(await page.textContent('#terms'), /Cập nhật lần cuối: \d\d\/\d\d\/\d{4}/);
  assert.match(await page.textContent('#terms'), /lienhe@voxamel\.vn/);
  assert.equal(await page.getAttribute('#terms .legal-back', 'href'), './');
  assert.deepEqual(await page.evaluate(() => indexedDB.databases()), []);
  await open(page, '?legal=privacy');
  assert.deepEqual(await visiblePages(page), ['privacy']);
  assert.equal(await page.textContent('#privacy h1'), 'Chính sách bảo mật (Privacy Policy)');
  // the public-report mode also stops before the store and the screens
  await open(page, '?report=0123456789abcdef0123456789abcdef');
  assert.equal(await page.getAttribute('html', 'data-booted'), 'report');
  assert.deepEqual(await page.evaluate(() => Log.buf.slice(-2).map((r) => r.msg)), ['Voxamel khởi động', 'Public report mode']);
  assert.deepEqual(await page.evaluate(() => indexedDB.databases()), []);
  await open(page, '?legal=privacy');
  await page.click('#privacy .legal-back');
  await page.waitForSelector('html[data-booted="1"]');
  assert.deepEqual(await visiblePages(page), ['t-dashboard']);
});

browserTest('legal links open a new browsing context, or the system browser inside the desktop host', async ({ page, context }) => {
  await open(page);
  const [popup] = await Promise.all([context.waitForEvent('page'), page.click('#teacher-sidebar .sidebar-foot a[href="?legal=terms"]')]);
  await popup.waitForSelector('html[data-booted="legal"]');
  assert.deepEqual(await visiblePages(popup), ['terms']);
  await popup.close();

  await page.addInitScript(() => {
    window.__opened = [];
    window.voxamelHost = { invoke: async (cmd, args) => { window.__opened.push([cmd, args.path]); } };
  });
  await open(page);
  let popups = 0;
  context.on('page', () => popups++);
  await page.click('#teacher-sidebar .sidebar-foot a[href="?legal=privacy"]');
  await page.waitForFunction(() => window.__opened.length === 1);
  assert.deepEqual(await page.evaluate(() => window.__opened), [['plugin:shell|open', site.url + '?legal=privacy']]);
  assert.equal(popups, 0);
});

browserTest('a badge bumped 150 times shows +99, lights its section, and stays cleared after a click and a reload', async ({ page }) => {
  await open(page);
  await page.evaluate(() => { for (let i = 0; i < 150; i++) SidebarNotify.bump('teacher/results'); });
  const entry = '#teacher-sidebar [data-route="teacher/results"]';
  assert.equal(await page.textContent(`${entry} .nav-unread`), '+99');
  assert.equal(await page.evaluate(() => SidebarNotify.get('teacher/results')), 150);
  const header = '#teacher-sidebar .nav-section[data-section="Kết quả"]';
  assert.equal(await page.$eval(header, (h) => h.classList.contains('has-dot')), true);
  // collapsed, the dot still tells that something inside is new
  await page.click(header);
  assert.equal(await page.isVisible(entry), false);
  assert.equal(await page.$eval(header, (h) => h.classList.contains('has-dot')), true);
  await page.click(header);
  // a count badge shown by a screen module lights its section too (after the debounce)
  await page.evaluate(() => { const b = document.getElementById('notif-badge'); b.textContent = '3'; });
  await page.waitForFunction(() => document.querySelector('#teacher-sidebar .nav-section[data-section="Tổng quan"]').classList.contains('has-dot'));

  await page.click(entry);
  assert.equal(await page.$(`${entry} .nav-unread`), null);
  await page.reload();
  await page.waitForSelector('html[data-booted]');
  await page.waitForTimeout(150);
  assert.equal(await page.$(`${entry} .nav-unread`), null);
  assert.equal(await page.evaluate(() => localStorage.getItem('voxamel_sidebar_unread')), '{}');
});

browserTest('data events re-render through the shell and bump the counter unless the page is showing', async ({ page }) => {
  await open(page);
  await page.evaluate(() => {
    window.calls = [];
    window.QuestionBankModule = { render: () => calls.push('bank') };
    window.NotificationsModule = { push: (a, b) => calls.push(a + ' | ' + b), render() {}, markAllRead() {} };
    window.DashboardModule = { render: () => { throw new Error('hỏng'); } };
    Bus.emit('questions:bulkAdded', { count: 12, source: 'AI' });
  });
  assert.deepEqual(await page.evaluate(() => calls), ['bank', 'Thêm 12 câu hỏi mới | AI']);
  assert.equal(await page.evaluate(() => SidebarNotify.get('teacher/question-bank')), 12);
  await page.click('#teacher-sidebar [data-route="teacher/question-bank"]');
  assert.deepEqual(await page.evaluate(() => calls.at(-1)), 'bank', 'entering the route renders its screen');
  await page.evaluate(() => Bus.emit('questions:added', { id: 'x' }));
  assert.equal(await page.evaluate(() => SidebarNotify.get('teacher/question-bank')), 0);
  assert.ok(await page.evaluate(() => Log.buf.some((r) => r.lvl === 'warn' && r.msg === 'DashboardModule.render: hỏng')));
});

browserTest('collapsed sections and the rail survive a reload', async ({ page }) => {
  await open(page);
  await page.click('#teacher-sidebar .nav-section[data-section="In ấn"]');
  await page.click('#rail-toggle');
  assert.equal(await page.$eval('#teacher-sidebar', (e) => e.classList.contains('rail')), true);
  assert.equal(await page.$eval('#teacher-sidebar', (e) => e.getBoundingClientRect().width), 68);
  assert.equal(await page.getAttribute('#rail-toggle', 'title'), 'Thu gọn / mở rộng menu');
  await page.reload();
  await page.waitForSelector('html[data-booted]');
  assert.equal(await page.$eval('#teacher-sidebar', (e) => e.classList.contains('rail')), true);
  assert.equal(await page.$eval('#student-sidebar', (e) => e.classList.contains('rail')), true);
  for (const r of ['teacher/print', 'teacher/print-answer', 'teacher/print-sheet']) assert.equal(await page.isVisible(`[data-route="${r}"]`), false, r);
  assert.equal(await page.isVisible('[data-route="teacher/export"]'), true);
  assert.equal(await page.getAttribute('[data-route="teacher/export"]', 'title'), 'Xuất / Phục hồi dữ liệu');
  assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('voxamel_sidebar_collapsed'))), { 'In ấn': true });
  // a role-hidden section stays hidden when its neighbour is expanded and collapsed
  await page.click('#rail-toggle');
  await page.click('#teacher-sidebar .nav-section[data-section="In ấn"]');
  assert.equal(await page.isVisible('[data-route="teacher/print"]'), true);
  assert.equal(await page.isVisible('[data-route="teacher/admin-settings"]'), false);
});

browserTest('text size stops at 100 % and 130 % and is kept', async ({ page }) => {
  await open(page);
  const state = () => page.evaluate(() => [document.getElementById('text-size-value').textContent, document.documentElement.getAttribute('data-zoom')]);
  // at the ends the buttons say they are disabled but still take the press
  await page.click('#text-size-down', { force: true });
  assert.deepEqual(await state(), ['100%', null]);
  const seen = [];
  for (let i = 0; i < 4; i++) {
    await page.click('#text-size-up', { force: true });
    seen.push(await state());
  }
  assert.deepEqual(seen, [['110%', '1.1'], ['120%', '1.2'], ['130%', '1.3'], ['130%', '1.3']]);
  assert.equal(await page.evaluate(() => getComputedStyle(document.body).zoom), '1.3');
  await page.reload();
  await page.waitForSelector('html[data-booted]');
  assert.deepEqual(await state(), ['130%', '1.3']);
});

browserTest('four quick toasts leave the last three', async ({ page }) => {
  await open(page);
  await page.evaluate(() => ['một', 'hai', 'ba', 'bốn'].forEach((m) => toast(m)));
  assert.deepEqual(await page.$$eval('#toast-stack .toast-msg', (els) => els.map((e) => e.textContent)), ['hai', 'ba', 'bốn']);
  await page.waitForFunction(() => document.querySelectorAll('#toast-stack .toast').length === 0, null, { timeout: 6000 });
});

browserTest('narrow screens: the menu slides the sidebar in and closes after a choice', async ({ page }) => {
  await page.setViewportSize({ width: 390, height: 844 });
  await open(page);
  assert.equal(await page.isVisible('#status-strip'), false);
  const inView = () => page.$eval('#teacher-sidebar', (e) => e.getBoundingClientRect().right > 0);
  await page.click('#mobile-menu-btn');
  await page.waitForFunction(() => document.querySelector('#teacher-sidebar').getBoundingClientRect().left >= 0);
  assert.equal(await page.isVisible('#mobile-backdrop'), true);
  await page.click('#teacher-sidebar [data-route="teacher/results"]');
  await page.waitForFunction(() => !document.querySelector('#teacher-sidebar').classList.contains('open'));
  assert.deepEqual(await visiblePages(page), ['t-results']);
  await page.click('#mobile-menu-btn');
  await page.click('#mobile-backdrop', { position: { x: 370, y: 400 } });
  assert.equal(await page.$eval('#teacher-sidebar', (e) => e.classList.contains('open')), false);
  await page.waitForFunction(() => document.querySelector('#teacher-sidebar').getBoundingClientRect().right <= 0); // slid out
  assert.equal(await inView(), false);
  // the rail never applies on a narrow screen
  await page.evaluate(() => localStorage.setItem('voxamel_sidebar_rail', '1'));
  await page.reload();
  await page.waitForSelector('html[data-booted]');
  assert.equal(await page.$eval('#teacher-sidebar', (e) => e.classList.contains('rail')), false);
});
