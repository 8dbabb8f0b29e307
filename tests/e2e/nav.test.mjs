// Quick-access tools in Chromium, as a new user on the built page without a database service: the
// command palette, the function map, the shortcut help, the user menu and icons drawn after start.
import { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { browserTest, closeBrowser } from '../lib/browser.mjs';
import { startSite } from '../lib/services.mjs';

let site;
before(async () => { site = await startSite(); });
after(async () => { await site?.stop(); await closeBrowser(); });

async function open(page) {
  await page.goto(site.url);
  await page.waitForSelector('html[data-booted="1"]');
}

const visiblePages = (page) => page.$$eval('.page', (els) => els.filter((e) => e.getClientRects().length).map((e) => e.id));
const iconWarnings = (page) => page.evaluate(() => Log.buf.filter((r) => r.tag === 'icon').map((r) => r.msg));

browserTest('the palette shortcut, "phong dau" and Enter land on the battle page; "bang diem" on the gradebook', async ({ page }) => {
  await open(page);
  await page.keyboard.press('Control+K');
  await page.waitForSelector('.cmdk-input:focus');
  await page.keyboard.type('phong dau');
  assert.equal(await page.textContent('.cmdk-item.selected .cmdk-name'), 'Phòng đấu thi');
  await page.keyboard.press('Enter');
  assert.equal(await page.$('.cmdk-backdrop'), null);
  assert.deepEqual(await visiblePages(page), ['t-battle']);
  assert.equal(await page.textContent('#t-battle h1'), 'Phòng đấu thi');
  assert.equal(await page.getAttribute('#teacher-sidebar [data-route="teacher/battle"]', 'class'), 'nav-item active');

  // the other palette key, from the page; then typing in a field: Ctrl+K still works, "/" and "?" type
  await page.keyboard.press('Control+/');
  await page.waitForSelector('.cmdk-input:focus');
  await page.keyboard.type('?/g');
  assert.equal(await page.inputValue('.cmdk-input'), '?/g');
  assert.equal(await page.$('.sm-backdrop'), null);
  await page.fill('.cmdk-input', 'bang diem');
  const rows = await page.$$eval('.cmdk-item', (els) => els.map((e) => [e.querySelector('.cmdk-name').textContent, e.querySelector('.cmdk-route').textContent]));
  assert.deepEqual(rows[0], ['Bảng điểm', 'teacher/results']);
  await page.click('.cmdk-item.selected');
  assert.deepEqual(await visiblePages(page), ['t-results']);
  assert.equal(await page.textContent('#t-results h1'), 'Bảng điểm');

  await page.keyboard.press('Control+K');
  await page.keyboard.press('Escape');
  assert.equal(await page.$('.cmdk-backdrop'), null);
  assert.deepEqual(page.errors, []);
});

browserTest('G and the "Bản đồ" button open the map; every card of every group goes to a page that exists', async ({ page }) => {
  await open(page);
  await page.keyboard.press('g');
  await page.waitForSelector('.sm-backdrop');
  assert.equal(await page.evaluate(() => getComputedStyle(document.body).overflow), 'hidden');
  await page.keyboard.press('Escape');
  assert.equal(await page.$('.sm-backdrop'), null);
  assert.notEqual(await page.evaluate(() => getComputedStyle(document.body).overflow), 'hidden');

  const cards = async (role) => {
    await page.click(`.role-tab[data-role="${role}"]`);
    await page.click('#sitemap-btn');
    return page.$$eval('.sm-card', (els) => els.map((e) => e.dataset.route));
  };
  const walk = async (role) => {
    const routes = await cards(role);
    for (const route of routes) {
      await page.click(`.sm-card[data-route="${route}"]`);
      // what is on screen after the click, read at once: the map closed, one page shown, its heading
      const seen = await page.evaluate(() => {
        const shown = [...document.querySelectorAll('.page')].filter((e) => e.getClientRects().length);
        return {
          map: !!document.querySelector('.sm-backdrop'),
          pages: shown.map((e) => e.id),
          heading: shown[0]?.querySelector('h1')?.textContent.trim(),
        };
      });
      const want = route.replace(/^teacher\//, 't-').replace(/^student\//, 's-');
      assert.equal(seen.map, false, route);
      assert.deepEqual(seen.pages, [want], route);
      assert.ok(seen.heading, route);
      await page.click('#sitemap-btn');
      if (route !== 'teacher/auto-pipeline') assert.equal(await page.getAttribute('.sm-card.is-current', 'data-route'), route);
    }
    await page.click('.sm-close');
    return routes;
  };
  // a new user: the workspace on screen decides, without the school and developer groups
  const newTeacher = await cards('teacher');
  await page.click('.sm-close');
  assert.equal(newTeacher.length, 25);
  assert.equal((await walk('student')).length, 13);
  // a developer who also runs a school sees those groups too; walking them covers the new user's cards
  await page.evaluate(() => { window.Access = { isDev: () => true, isAdmin: () => true }; });
  const everything = await walk('teacher');
  assert.equal(everything.length, 30);
  assert.deepEqual(newTeacher.filter((r) => !everything.includes(r)), []);
  assert.deepEqual(await page.evaluate(() => Log.buf.filter((r) => r.tag === 'sitemap')), []);

  // search and the empty result
  await page.click('#sitemap-btn');
  await page.fill('.sm-search', 'upload');
  assert.deepEqual(await page.$$eval('.sm-card', (els) => els.map((e) => e.dataset.route)), ['teacher/upload']);
  await page.fill('.sm-search', 'khong co gi');
  assert.match(await page.textContent('.sm-empty'), /Không tìm thấy chức năng nào khớp với "khong co gi"/);
  await page.mouse.click(5, 5); // the backdrop
  assert.equal(await page.$('.sm-backdrop'), null);
  assert.deepEqual(page.errors, []);
});

browserTest('the help window lists the shortcuts and closes by button, Esc and backdrop', async ({ page }) => {
  await open(page);
  for (const how of ['button', 'Escape', 'backdrop']) {
    if (how === 'button') await page.click('#kbd-help-btn');
    else await page.keyboard.press('Shift+?');
    await page.waitForSelector('.kbd-table');
    assert.equal(await page.textContent('.dlg-title'), 'Phím tắt');
    assert.equal(await page.$$eval('.kbd-table tr', (r) => r.length), 10);
    if (how === 'button') await page.click('.dlg-backdrop [data-dlg="ok"]');
    else if (how === 'Escape') await page.keyboard.press('Escape');
    else await page.mouse.click(5, 5);
    assert.equal(await page.$('.kbd-table'), null, how);
  }
  // Alt+S: the first visible search field of the page; Alt+M: the sidebar rail
  await page.evaluate(() => document.getElementById('t-dashboard').insertAdjacentHTML('afterbegin', '<input id="q" placeholder="Tìm câu hỏi">'));
  await page.keyboard.press('Alt+S');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'q');
  await page.keyboard.press('Alt+KeyM');
  assert.equal(await page.evaluate(() => localStorage.getItem('voxamel_sidebar_rail')), null, 'typing in the field');
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.press('Alt+KeyM');
  assert.equal(await page.evaluate(() => localStorage.getItem('voxamel_sidebar_rail')), '1');
  assert.deepEqual(page.errors, []);
});

browserTest('icons: markup added after start draws itself; an unknown name draws nothing and warns once per rendering', async ({ page }) => {
  await open(page);
  assert.equal(await page.$$eval('[data-icon]:not([data-icon-rendered])', (els) => els.length), 0);
  assert.deepEqual(await iconWarnings(page), []);
  await page.evaluate(() => toast('<span data-icon="trophy" data-icon-size="20"></span> Đã tạo phòng', 'success'));
  await page.waitForSelector('#toast-stack .toast-msg [data-icon="trophy"] svg');
  assert.equal(await page.getAttribute('#toast-stack .toast-msg [data-icon="trophy"] svg', 'width'), '20');
  assert.equal(await page.textContent('#toast-stack .toast-msg'), ' Đã tạo phòng');

  await page.evaluate(() => document.body.insertAdjacentHTML('beforeend', '<p id="u1"><span data-icon="khongco"></span></p>'));
  await page.waitForFunction(() => document.querySelector('#u1 span').hasAttribute('data-icon-rendered'));
  await page.evaluate(() => document.getElementById('u1').append(' thêm chữ')); // more changes nearby draw nothing new
  await page.evaluate(() => document.body.insertAdjacentHTML('beforeend', '<p id="u2"><i data-icon="khongco"></i></p>'));
  await page.waitForFunction(() => document.querySelector('#u2 i').hasAttribute('data-icon-rendered'));
  assert.deepEqual(await iconWarnings(page), ['missing: khongco', 'missing: khongco']);
  assert.equal(await page.innerHTML('#u1 span'), '');
  assert.deepEqual(page.errors, []);
});

browserTest('the user menu without sign-in: "User", the shared tools and the text size', async ({ page }) => {
  await open(page);
  await page.click('#user-avatar');
  await page.waitForSelector('#user-menu:not(.hidden)');
  assert.equal(await page.textContent('#user-menu .um-name'), 'User');
  const items = await page.$$eval('#user-menu .um-item', (els) => els.filter((e) => e.getClientRects().length).map((e) => e.textContent.trim()));
  assert.deepEqual(items, ['Bản đồ chức năng', 'Phím tắt']);
  await page.waitForFunction(() => document.activeElement?.dataset.action === 'sitemap');
  await page.click('#user-menu [data-action="zoom-up"]');
  assert.equal(await page.textContent('#user-menu .um-zoom-value'), '110%');
  assert.equal(await page.getAttribute('html', 'data-zoom'), '1.1');
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#user-menu'), false);
  await page.click('#user-avatar');
  await page.waitForFunction(() => document.activeElement?.dataset.action === 'sitemap');
  await page.keyboard.press('Enter'); // the focused first item: the function map
  await page.waitForSelector('.sm-backdrop');
  assert.equal(await page.isVisible('#user-menu'), false);
  assert.deepEqual(page.errors, []);
});

browserTest('asking for less transparency drops the frosted glass of the top bar and the map', async ({ page, context }) => {
  await open(page);
  await page.click('#sitemap-btn');
  const blurs = () => page.evaluate(() => ['.topbar', '.sm-backdrop'].map((s) => getComputedStyle(document.querySelector(s)).backdropFilter));
  assert.deepEqual(await blurs(), ['none', 'none']); // the test browser asks for it
  const cdp = await context.newCDPSession(page);
  await cdp.send('Emulation.setEmulatedMedia', { features: [{ name: 'prefers-reduced-transparency', value: 'no-preference' }] });
  assert.deepEqual(await blurs(), ['saturate(1.4) blur(10px)', 'blur(3px)']);
});
