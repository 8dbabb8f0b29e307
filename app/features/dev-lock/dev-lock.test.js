import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { DevLock } from './dev-lock.js';

const MIN = 60_000;
const calls = [];
beforeEach(() => {
  calls.length = 0;
  sessionStorage.clear();
  document.documentElement.className = '';
  document.body.innerHTML = `<nav class="sidebar">
    <div class="nav-section hidden" data-only="dev">Nhà phát triển</div>
    <button class="nav-item hidden" data-only="dev" data-route="teacher/admin-settings"></button></nav>`;
  globalThis.Access = { isDev: () => true };
  globalThis.Cloud = { enabled: () => true, rpc: async (name) => calls.push(name) };
});
afterEach(() => {
  DevLock._stopWatcher();
  delete globalThis.Access;
  delete globalThis.Cloud;
});

const entryShown = () => !document.querySelector('.nav-item').classList.contains('hidden');

test('an unlock 29 minutes old survives a reload, 31 minutes old does not; non-developers are never unlocked', (t) => {
  t.mock.timers.enable({ apis: ['Date', 'setInterval'], now: 100 * MIN });
  for (const [age, open] of [[29, true], [31, false]]) {
    sessionStorage.setItem(DevLock.KEY, String(Date.now() - age * MIN));
    DevLock.init();
    assert.equal(DevLock.isUnlocked(), open, age + ' minutes');
    assert.equal(document.documentElement.classList.contains('dev-unlocked'), open);
    assert.equal(entryShown(), open);
    assert.equal(document.querySelector('.nav-section').classList.contains('hidden'), false, 'the header shows for developers');
    DevLock._stopWatcher();
  }
  assert.equal(sessionStorage.getItem(DevLock.KEY), null, 'the stale unlock is gone');
  sessionStorage.setItem(DevLock.KEY, String(Date.now()));
  globalThis.Access.isDev = () => false;
  assert.equal(DevLock.isUnlocked(), false);
});

test('input keeps it open; 30 minutes without input lock it, and lock() ends the server unlock too', async (t) => {
  t.mock.timers.enable({ apis: ['Date', 'setInterval'], now: 100 * MIN });
  DevLock.init();
  DevLock.unlock();
  for (let i = 0; i < 40; i++) {
    t.mock.timers.tick(MIN);
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'a' }));
  }
  assert.equal(DevLock.isUnlocked(), true, 'active for 40 minutes');
  t.mock.timers.tick(31 * MIN);
  assert.equal(DevLock.isUnlocked(), false);
  assert.equal(entryShown(), false);
  await Promise.resolve();
  await Promise.resolve();
  assert.deepEqual(calls, ['dev_lock']);
});

test('a server refusal with the lock text closes the page lock; other errors do not', () => {
  DevLock.init();
  DevLock.unlock();
  DevLock.noteRefusal(new Error('Chỉ system admin / DEV mới được sửa app_settings'));
  assert.equal(DevLock.isUnlocked(), true);
  DevLock.noteRefusal(new Error('DEV mode đang khoá — nhập PIN để mở khoá'));
  assert.equal(DevLock.isUnlocked(), false);
  assert.equal(document.documentElement.classList.contains('dev-unlocked'), false);
});
