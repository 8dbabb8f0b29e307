import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { Access, PENDING_INVITE } from './access.js';
import { Log } from '../../foundation/log.js';

const devList = Access.DEV_EMAILS;
beforeEach(() => {
  localStorage.clear();
  Log.buf.length = 0;
});
afterEach(() => {
  delete globalThis.Auth;
  Access.DEV_EMAILS = devList;
  globalThis.history.replaceState(null, '', '/');
});

test('developers: role "admin", or a listed address in any case; school roles from the profile', () => {
  Access.DEV_EMAILS = ['dev.one@truong.vn'];
  const cases = [
    [{ role: 'admin', user: { email: 'x@y.vn' } }, true, false, false],
    [{ role: 'teacher', user: { email: ' Dev.One@Truong.VN ' } }, true, false, false],
    [{ role: 'teacher', user: { email: 'dev.two@truong.vn' }, profile: { school_role: 'admin' } }, false, true, false],
    [{ role: 'teacher', user: { email: '' }, profile: { school_role: 'seat' } }, false, false, true],
    [{ role: 'student', user: null, profile: null }, false, false, false],
  ];
  for (const [auth, dev, admin, seat] of cases) {
    globalThis.Auth = auth;
    assert.deepEqual([Access.isDev(), Access.isAdmin(), Access.isSeat()], [dev, admin, seat], JSON.stringify(auth));
  }
  delete globalThis.Auth;
  assert.equal(Access.isDev(), false, 'nobody signed in');
});

test('invite capture: 16 to 40 letters and digits move to the preference, leave the address, and never reach the log', () => {
  const token = 'AbCdEf0123456789abcdef0123456789';
  const cases = [
    [`/?invite=${token}#top`, token, '/#top'],
    ['/?invite=0123456789abcdef', '0123456789abcdef', '/'],
    ['/?invite=abcdef123456', null, '/?invite=abcdef123456'], // 12 characters
    ['/?invite=abcdef12-3456abcdef1234', null, '/?invite=abcdef12-3456abcdef1234'], // a hyphen
    [`/?invite=${'a'.repeat(41)}`, null, `/?invite=${'a'.repeat(41)}`],
    ['/?report=x', null, '/?report=x'],
  ];
  for (const [address, kept, after] of cases) {
    localStorage.clear();
    globalThis.history.replaceState(null, '', address);
    assert.equal(Access.captureInviteToken(), kept !== null, address);
    assert.equal(localStorage.getItem(PENDING_INVITE), kept, address);
    assert.equal(location.pathname + location.search + location.hash, after, address);
  }
  const logged = Log.buf.map((r) => r.msg + ' ' + (r.data ?? '')).join('\n');
  assert.match(logged, /Captured invite token/);
  assert.doesNotMatch(logged, /AbCdEf01|01234567/);
});

test('the school sidebar and the badge follow the profile; member teachers lose the own-database entry', () => {
  document.body.innerHTML = `<span id="user-name">Cô Lan</span>
    <div class="nav-section hidden" data-only="school-admin">Trường học</div>
    <button class="nav-item hidden" data-only="school-admin" data-route="teacher/manage-seats"></button>
    <button class="nav-item" data-route="teacher/own-supabase"></button>`;
  const shown = () => [...document.querySelectorAll('.nav-section, .nav-item')].map((el) => !el.classList.contains('hidden'));
  globalThis.Auth = { role: 'teacher', profile: { school_role: 'admin' } };
  Access.applyAdminSidebar();
  assert.deepEqual(shown(), [true, true, true]);
  assert.match(document.getElementById('user-name').textContent, /Admin trường/);
  Access.applyAdminSidebar();
  assert.equal(document.querySelectorAll('#topbar-admin-role-badge').length, 1);
  globalThis.Auth = { role: 'teacher', profile: { school_role: 'seat' } };
  Access.applyAdminSidebar();
  assert.deepEqual(shown(), [false, false, false]);
  assert.equal(document.getElementById('topbar-admin-role-badge'), null);
});
