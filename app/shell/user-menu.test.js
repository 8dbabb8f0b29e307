import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { pageDocument } from './registry.js';
import { UserMenu } from './user-menu.js';
import { Sitemap } from './sitemap.js';
import { KeyboardShortcuts } from './shortcuts.js';
import { TextSize } from './text-size.js';

const PAGE = pageDocument(readFileSync(new URL('../index.html', import.meta.url), 'utf8'));
const BODY = PAGE.slice(PAGE.indexOf('<body>') + 6, PAGE.indexOf('</body>'));

beforeEach(() => {
  Sitemap.close();
  KeyboardShortcuts.closeHelp();
  delete globalThis.Auth;
  delete globalThis.Access;
  localStorage.removeItem(TextSize.KEY);
  document.body.innerHTML = BODY;
  UserMenu.init();
  TextSize._wired = false;
  TextSize.init();
});

const $ = (s) => document.querySelector(s);
const shownItems = () => [...document.querySelectorAll('#user-menu .um-item')].filter((b) => !b.classList.contains('hidden')).map((b) => b.textContent.trim());
const badges = () => [...document.querySelectorAll('#user-menu .um-badge')].map((b) => [b.textContent.trim(), b.className.replace('um-badge ', '')]);

test('header, badges and items follow who is signed in; nobody signed in is "User"', () => {
  const cases = [
    [undefined, 'User', '', [], ['Bản đồ chức năng', 'Phím tắt']],
    [{ role: 'student', user: { email: 'lan.nguyen@truong.edu.vn' }, profile: {} }, 'lan.nguyen', 'lan.nguyen@truong.edu.vn',
      [['Học sinh', 'um-badge-green']], ['Bản đồ chức năng', 'Phím tắt']],
    [{ role: 'teacher', user: { email: 'gv@x.vn' }, profile: { full_name: ' Trần Thị Hoa ' } }, 'Trần Thị Hoa', 'gv@x.vn',
      [['Giáo viên', 'um-badge-blue'], ['DEV', 'um-badge-dev'], ['Admin trường', 'um-badge-school']], ['Tự động hoá', 'Bản đồ chức năng', 'Phím tắt']],
    [{ role: 'admin', user: { email: 'root@x.vn' }, profile: { full_name: '' } }, 'root', 'root@x.vn',
      [['Quản trị', 'um-badge-red'], ['DEV', 'um-badge-dev']], ['Bản đồ chức năng', 'Phím tắt']],
  ];
  for (const [auth, name, email, wantBadges, items] of cases) {
    globalThis.Auth = auth;
    globalThis.Access = { isDev: () => ['teacher', 'admin'].includes(auth?.role), isAdmin: () => auth?.role === 'teacher' };
    $('#user-avatar').click();
    assert.ok(UserMenu.isOpen());
    assert.equal($('#user-menu .um-name').textContent, name);
    assert.equal($('#user-menu .um-email').textContent, email);
    assert.deepEqual(badges(), wantBadges, name);
    assert.deepEqual(shownItems(), items, name);
    $('#user-avatar').click();
    assert.equal(UserMenu.isOpen(), false);
  }
  // with a sign-out button in the top bar, the menu offers it and presses it
  let pressed = 0;
  const logout = Object.assign(document.createElement('button'), { id: 'auth-logout' });
  logout.addEventListener('click', () => pressed++);
  $('.topbar-right').appendChild(logout);
  $('#user-avatar').click();
  assert.equal(shownItems().at(-1), 'Đăng xuất');
  $('#user-menu [data-action="logout"]').click();
  assert.equal(pressed, 1);
  assert.equal(UserMenu.isOpen(), false);
});

test('items act and close the menu; text size stays open and copies the level; outside click and Esc close', async () => {
  $('#user-avatar').click();
  $('#user-menu [data-action="zoom-up"]').click();
  $('#user-menu [data-action="zoom-up"]').click();
  assert.ok(UserMenu.isOpen());
  assert.equal($('#user-menu .um-zoom-value').textContent, '120%');
  assert.equal($('#text-size-value').textContent, '120%');
  $('#user-menu [data-action="zoom-down"]').click();
  assert.equal($('#user-menu .um-zoom-value').textContent, '110%');

  $('#user-menu [data-action="sitemap"]').click();
  assert.equal(UserMenu.isOpen(), false);
  assert.ok(Sitemap.isOpen());
  Sitemap.close();

  $('#user-avatar').click();
  $('#user-menu [data-action="shortcuts"]').click();
  assert.equal($('.dlg-backdrop .dlg-title').textContent, 'Phím tắt');
  KeyboardShortcuts.closeHelp();

  $('#user-avatar').click();
  await new Promise((r) => setTimeout(r, 80));
  assert.equal(document.activeElement, $('#user-menu [data-action="sitemap"]'), 'first visible item focused');
  document.querySelector('main, .content, body').click();
  assert.equal(UserMenu.isOpen(), false);
  $('#user-avatar').click();
  document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
  assert.equal(UserMenu.isOpen(), false);
});
