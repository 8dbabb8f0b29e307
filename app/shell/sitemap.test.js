import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { pageDocument } from './registry.js';
import { Sitemap, mark } from './sitemap.js';
import { foldWithMap } from '../foundation/fold.js';
import { Icon } from '../foundation/icons.js';
import { Nav } from './nav.js';

const PAGE = pageDocument(readFileSync(new URL('../index.html', import.meta.url), 'utf8'));
const BODY = PAGE.slice(PAGE.indexOf('<body>') + 6, PAGE.indexOf('</body>'));

beforeEach(() => {
  Sitemap.close();
  delete globalThis.Auth;
  delete globalThis.Access;
  document.body.innerHTML = BODY;
  delete document.documentElement.dataset.workspace;
  Nav.installPageSwitch();
  Sitemap.init();
});

const pageIdOf = (route) => route.replace(/^teacher\//, 't-').replace(/^student\//, 's-');

test('the catalogue holds every sidebar route of both workspaces, each with a page, a name, a sentence and plain keywords', () => {
  const sidebar = [...document.querySelectorAll('.sidebar [data-route]')].map((e) => e.dataset.route);
  const catalogue = ['teacher', 'student'].flatMap((role) => Sitemap.GROUPS[role].flatMap((g) => g.items.map((i) => [role, g, i])));
  const routes = catalogue.map(([, , i]) => i.route);
  assert.deepEqual(routes.filter((r) => !sidebar.includes(r)), ['teacher/auto-pipeline'], 'only the automation page has no sidebar entry');
  assert.deepEqual(sidebar.filter((r) => !routes.includes(r)), []);
  assert.equal(new Set(routes).size, routes.length, 'no route twice');
  for (const [role, group, item] of catalogue) {
    assert.ok(item.route.startsWith(role + '/'), item.route);
    assert.ok(document.getElementById(pageIdOf(item.route))?.classList.contains('page'), `page of ${item.route}`);
    assert.ok(item.name && /^\S.*[.!]$/.test(item.desc), item.route);
    assert.match(item.kw, /^[a-z0-9 ]+$/, `${item.route}: keywords without diacritics`);
    assert.ok(Object.hasOwn(Icon.PATHS, item.icon) && Object.hasOwn(Icon.PATHS, group.icon), item.route);
  }
  const titles = (role) => Sitemap.GROUPS[role].map((g) => g.title + (g.adminOnly ? ' [admin]' : '') + (g.devOnly ? ' [dev]' : ''));
  assert.deepEqual(titles('student'), ['Học mỗi ngày', 'Tự luyện theo nhịp riêng', 'Hiểu mình đang ở đâu', 'Thi đấu & xếp hạng', 'Tài khoản']);
  assert.deepEqual(titles('teacher'), ['Bắt đầu mỗi ngày', 'Nội dung dạy', 'Lớp & học sinh', 'Đánh giá học sinh', 'In & xuất',
    'Trường học [admin]', 'Cài đặt & tài khoản', 'Dành cho dev [dev]']);
});

test('highlighting marks the accented text where the unaccented term was found', () => {
  const cases = [
    ['Bảng điểm', 'diem', 'Bảng <mark>điểm</mark>'],
    ['Bảng điểm', 'ĐIỂM', 'Bảng <mark>điểm</mark>'],
    ['Tải file DOCX/MD/TXT lên', 'docx', 'Tải file <mark>DOCX</mark>/MD/TXT lên'],
    ['Nhận xét <HS>', 'xet <h', 'Nhận <mark>xét &lt;H</mark>S&gt;'],
    ['Bảng điểm', 'xyz', 'Bảng điểm'],
    ['a & b', '', 'a &amp; b'],
    // a decomposed letter is still one character of the shown text
    ['Đe\u0300 thi', 'de', '<mark>Đe\u0300</mark> thi'],
  ];
  for (const [text, term, want] of cases) assert.equal(String(mark(text, term)), want, `${text} / ${term}`);
  assert.equal(foldWithMap('Đề Ôn').text, 'de on');
});

const cardRoutes = () => [...document.querySelectorAll('.sm-card')].map((c) => c.dataset.route);
const groupTitles = () => [...document.querySelectorAll('.sm-group-title')].map((h) => h.textContent.trim());

async function search(term) {
  const input = document.querySelector('.sm-search');
  input.value = term;
  input.dispatchEvent(new Event('input'));
}

test('the map shows the viewer\'s groups, searches without accents and says so when nothing matches', async () => {
  Sitemap.open();
  assert.equal(document.querySelector('.sm h2').textContent, 'Bản đồ chức năng Voxamel');
  assert.equal(document.body.style.overflow, 'hidden');
  assert.match(document.querySelector('.sm-foot').textContent, /Giáo viên/);
  assert.ok(!groupTitles().includes('Dành cho dev') && !groupTitles().includes('Trường học'));
  await search('bang diem');
  assert.deepEqual(cardRoutes(), ['teacher/results']);
  assert.equal(document.querySelector('.sm-card mark').textContent, 'Bảng điểm');
  await search('zzz');
  assert.deepEqual(cardRoutes(), []);
  assert.match(document.querySelector('.sm-empty').textContent, /Không tìm thấy chức năng nào khớp với "zzz"/);
  assert.match(document.querySelector('.sm-empty').textContent, /Thử từ khoá khác.*diem.*bai giao/s);
  document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
  assert.equal(document.querySelector('.sm-backdrop'), null);
  assert.equal(document.body.style.overflow, '');

  globalThis.Auth = { role: 'teacher' };
  globalThis.Access = { isDev: () => true, isAdmin: () => true };
  Sitemap.open();
  assert.ok(groupTitles().includes('Dành cho dev') && groupTitles().includes('Trường học'));
  Sitemap.close();
  globalThis.Auth = { role: 'admin' };
  Sitemap.open();
  assert.deepEqual(cardRoutes(), []);
  assert.match(document.querySelector('.sm-empty').textContent, /Không tìm thấy chức năng nào khớp với/);
});

test('G opens the map except while typing; a card goes to its page like a sidebar click and marks where you are', () => {
  const field = document.createElement('input');
  document.body.appendChild(field);
  field.dispatchEvent(new KeyboardEvent('keydown', { key: 'g', bubbles: true }));
  assert.equal(Sitemap.isOpen(), false);
  document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'g', ctrlKey: true, bubbles: true }));
  assert.equal(Sitemap.isOpen(), false);
  document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'G', bubbles: true }));
  assert.equal(Sitemap.isOpen(), true);

  document.querySelector('.sm-card[data-route="teacher/results"]').click();
  assert.equal(Sitemap.isOpen(), false);
  assert.ok(document.getElementById('t-results').classList.contains('active'));
  assert.ok(document.querySelector('.sidebar [data-route="teacher/results"]').classList.contains('active'));
  Sitemap.open();
  assert.equal(document.querySelector('.sm-card.is-current').dataset.route, 'teacher/results');
  assert.match(document.querySelector('.sm-card.is-current').textContent, /đang xem/);
  // no sidebar entry: the page is shown directly, and the automation screen drawn
  let drawn = 0;
  globalThis.AutoPipelineMgr = { render: () => drawn++ };
  document.querySelector('.sm-card[data-route="teacher/auto-pipeline"]').click();
  delete globalThis.AutoPipelineMgr;
  assert.ok(document.getElementById('t-auto-pipeline').classList.contains('active'));
  assert.equal(drawn, 1);
});
