import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { pageDocument } from './registry.js';
import { KeyboardShortcuts } from './shortcuts.js';
import { CommandPalette } from './palette.js';
import { Nav } from './nav.js';
import { Sitemap } from './sitemap.js';

const PAGE = pageDocument(readFileSync(new URL('../index.html', import.meta.url), 'utf8'));
const BODY = PAGE.slice(PAGE.indexOf('<body>') + 6, PAGE.indexOf('</body>'));

beforeEach(() => {
  CommandPalette.close();
  KeyboardShortcuts.closeHelp();
  delete globalThis.Auth;
  document.body.innerHTML = BODY + '<input id="field" type="text">';
  Nav.installPageSwitch();
  Nav.showRole('teacher');
  KeyboardShortcuts.init();
});

function press(target, key, mods = {}) {
  const e = new KeyboardEvent('keydown', { key, code: mods.code, bubbles: true, cancelable: true, ...mods });
  (typeof target === 'string' ? document.querySelector(target) : target).dispatchEvent(e);
  return e.defaultPrevented;
}

const tick = () => new Promise((r) => setTimeout(r, 0));
const helpShown = () => document.querySelector('.dlg-backdrop .dlg-title')?.textContent === 'Phím tắt';

test('key table: what opens where, and which keys stay with a text field', async () => {
  const cases = [
    // target, key, modifiers, palette open after, help open after
    ['#field', 'k', { ctrlKey: true }, true, false],
    ['body', 'k', { metaKey: true }, true, false],
    ['#field', '/', { ctrlKey: true }, false, false],
    ['body', '/', { ctrlKey: true }, true, false],
    ['#field', '?', { shiftKey: true }, false, false],
    ['body', '?', { shiftKey: true }, false, true],
    ['body', '/', { shiftKey: true }, false, true],
    ['body', 'k', {}, false, false],
  ];
  for (const [target, key, mods, palette, help] of cases) {
    CommandPalette.close();
    KeyboardShortcuts.closeHelp();
    await tick();
    press(target, key, mods);
    await tick();
    const label = `${target} ${JSON.stringify(mods)} ${key}`;
    assert.equal(CommandPalette.isOpen(), palette, label + ' palette');
    assert.equal(helpShown(), help, label + ' help');
  }
});

test('the palette takes the place of the map or the help window; Esc closes the palette first, then the help', async () => {
  Sitemap.open();
  press('body', '?', { shiftKey: true });
  assert.equal(helpShown(), false, 'keys belong to the map in front');
  press('body', 'k', { ctrlKey: true });
  assert.ok(CommandPalette.isOpen() && !Sitemap.isOpen());
  press('.cmdk-input', 'Escape');
  press('body', '?', { shiftKey: true });
  assert.ok(helpShown());
  press('body', 'k', { ctrlKey: true }); // the palette replaces the help window
  await tick();
  assert.ok(CommandPalette.isOpen() && !helpShown());
  press('.cmdk-input', 'Escape');
  assert.equal(CommandPalette.isOpen(), false);
  press('body', '?', { shiftKey: true });
  const rows = [...document.querySelectorAll('.kbd-table tr')].map((tr) => tr.lastElementChild.textContent);
  assert.deepEqual(rows, KeyboardShortcuts.HELP.map((h) => h[1]));
  assert.equal(rows.length, 10);
  assert.equal(document.querySelector('.dlg-backdrop [data-dlg="ok"]').textContent, 'Đóng');
  assert.match(document.querySelector('.kbd-tip').textContent, /Ctrl \+ K/);
  press('body', 'Escape');
  await tick();
  assert.equal(helpShown(), false);
});

test('in the palette the arrows choose and Enter goes to the page through the sidebar', () => {
  press('body', 'k', { ctrlKey: true });
  const input = document.querySelector('.cmdk-input');
  assert.equal(input.placeholder, 'Tìm trang, tính năng… (gõ tiếng Việt có/không dấu đều được)');
  input.value = 'bang';
  input.dispatchEvent(new Event('input'));
  const names = [...document.querySelectorAll('.cmdk-item .cmdk-name')].map((n) => n.textContent);
  assert.deepEqual(names.slice(0, 2), ['Bảng điểm', 'Bảng xếp hạng']);
  press(input, 'ArrowDown');
  press(input, 'ArrowDown');
  press(input, 'ArrowUp');
  assert.equal(document.querySelector('.cmdk-item.selected .cmdk-name').textContent, 'Bảng xếp hạng');
  press(input, 'Enter');
  assert.equal(CommandPalette.isOpen(), false);
  assert.ok(document.getElementById('t-leaderboard').classList.contains('active'));
  assert.ok(document.querySelector('#teacher-sidebar [data-route="teacher/leaderboard"]').classList.contains('active'));

  press('body', 'k', { ctrlKey: true });
  const again = document.querySelector('.cmdk-input');
  again.value = 'qqqq';
  again.dispatchEvent(new Event('input'));
  assert.equal(document.querySelector('.cmdk-empty').textContent, 'Không tìm thấy gì khớp "qqqq"');
  press(again, 'Enter');
  assert.equal(CommandPalette.isOpen(), true, 'nothing to go to');
});

test('Alt+H goes home by role; Alt+L asks only when someone is signed in', async () => {
  press('body', 'h', { altKey: true, code: 'KeyH' });
  assert.ok(document.getElementById('t-dashboard').classList.contains('active'));
  globalThis.Auth = { role: 'student' };
  press('body', 'h', { altKey: true, code: 'KeyH' });
  assert.ok(document.getElementById('s-overview').classList.contains('active'));
  assert.equal(press('#field', 'h', { altKey: true, code: 'KeyH' }), false, 'typing keeps Alt+H');

  press('body', 'l', { altKey: true, code: 'KeyL' });
  await tick();
  assert.equal(document.querySelector('.dlg-backdrop'), null, 'nobody to sign out');
  let signedOut = 0;
  globalThis.Auth = { role: 'teacher', user: { email: 'a@b.vn' }, signOut: async () => { signedOut++; } };
  for (const answer of ['cancel', 'ok']) {
    press('body', '¬', { altKey: true, code: 'KeyL' }); // Option+L on a Mac keyboard
    await tick();
    assert.equal(document.querySelector('.dlg-title').textContent, 'Đăng xuất?');
    assert.equal(document.querySelector('.dlg-body').textContent, 'Đăng xuất khỏi tài khoản hiện tại?');
    assert.equal(document.querySelector('[data-dlg="ok"]').textContent, 'Đăng xuất');
    document.querySelector(`[data-dlg="${answer}"]`).click();
    await tick();
  }
  assert.equal(signedOut, 1);
});
