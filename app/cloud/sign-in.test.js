import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { Cloud } from './operations.js';
import { Auth, expiresIn } from './auth.js';
import { Log } from '../foundation/log.js';
import { TabPrefs } from '../foundation/prefs.js';
import { fakeFetch, session, resetClient, restoreClient } from '../../tests/unit/request-kit.mjs';

const ID = '6a1b2c3d-0000-4000-8000-00000000abcd';
const USER = { id: ID, email: 'lan@truong.vn', user_metadata: { full_name: 'Nguyễn Lan' } };
const ago = (ms) => new Date(Date.now() - ms).toISOString();
const at = (url) => globalThis.happyDOM.setURL(url);
const toasts = () => [...document.querySelectorAll('.toast-msg')].map((e) => e.textContent);
const rows = () => Log.buf.map((r) => r.msg);

beforeEach(() => {
  resetClient();
  Log.buf.length = 0;
  Auth.role = null;
  Auth.profile = null;
  Auth._pickerOpen = null;
  Auth._loginOpen = null;
  Auth._reload = () => {};
  at('http://localhost:8080/');
});
afterEach(() => {
  for (const d of document.querySelectorAll('.dlg-backdrop')) d.remove();
  restoreClient();
});

test('expires_in: a positive whole number, else 3600', () => {
  for (const [v, want] of [['7200', 7200], [60, 60], ['0', 3600], ['-5', 3600], ['1.5', 3600], ['abc', 3600], [null, 3600], ['', 3600]]) {
    assert.equal(expiresIn(v), want, String(v));
  }
});

test('callback: the address is cut before any request; a session is stored only after the user answers; only this tab\'s sign-in counts', async () => {
  const cases = [
    // [what, started here, user answer, profile age, metadata role, outcome, stored, expired-link toast]
    ['new user, no role: asked', true, { body: USER }, 4 * 60_000, undefined, 'picker', true, false],
    ['profile 6 minutes old: not asked', true, { body: USER }, 6 * 60_000, undefined, 'signed-in', true, false],
    ['role chosen at sign-up: not asked', true, { body: USER }, 60_000, 'teacher', 'signed-in', true, false],
    ['a bad token', true, { status: 401, body: { message: 'invalid JWT: signature' } }, 0, undefined, 'failed', false, true],
    ['a planted link', false, { body: USER }, 0, undefined, 'ignored', false, false],
  ];
  for (const [what, started, userAnswer, age, metaRole, outcome, stored, warned] of cases) {
    resetClient();
    Auth._pickerOpen = null;
    for (const d of document.querySelectorAll('.dlg-backdrop, .toast')) d.remove();
    at('http://localhost:8080/app/#access_token=tok-1&refresh_token=ref-1&expires_in=nonsense&token_type=bearer');
    if (started) TabPrefs.set('voxamel_oauth_started', '1');
    const seen = [];
    const calls = fakeFetch((c) => {
      seen.push(location.href);
      if (c.url.endsWith('/auth/v1/user')) {
        const u = userAnswer.body && userAnswer.body.id ? { ...USER, user_metadata: { ...USER.user_metadata, role: metaRole } } : userAnswer.body;
        return { ...userAnswer, body: u };
      }
      return { body: [{ id: ID, role: 'student', created_at: ago(age) }] };
    });
    assert.equal(await Auth._handleOAuthCallback(), outcome, what);
    assert.equal(location.href, 'http://localhost:8080/app/', what);
    assert.ok(seen.every((href) => !href.includes('#')), what);
    assert.equal(calls.length > 0, started, what);
    if (started) assert.equal(calls[0].headers.authorization, 'Bearer tok-1');
    const s = Auth._session();
    assert.equal(!!s, stored, what);
    if (stored) {
      assert.deepEqual([s.access_token, s.refresh_token, s.token_type, s.user.id], ['tok-1', 'ref-1', 'bearer', ID]);
      assert.ok(Math.abs(s.expires_at - (Date.now() / 1000 + 3600)) < 5);
    }
    assert.equal(!!document.querySelector('[data-role-pick]'), outcome === 'picker', what);
    assert.equal(toasts().includes('Link đăng nhập đã hết hạn. Bấm "Đăng nhập" để thử lại.'), warned, what);
    assert.equal(TabPrefs.get('voxamel_oauth_started'), null, 'the marker is used once');
  }
  assert.ok(rows().every((m) => !m.includes('tok-1') && !m.includes('ref-1')), 'no token in a log row');
});

test('the role picker: a refusal shows under the choices and enables the choice again; a pick stores the role and reloads', async () => {
  Auth.user = USER;
  localStorage.setItem('sb_session', JSON.stringify(session(1, { user: USER })));
  let refuse = true;
  const calls = fakeFetch((c) => {
    if (c.url.endsWith('/rpc/set_initial_role')) {
      return refuse ? { status: 400, body: { message: 'Đã quá 10 phút sau khi tạo tài khoản — không thể đổi role' } } : { body: '"teacher"' };
    }
    return { body: {} };
  });
  let reloaded = 0;
  Auth._reload = () => reloaded++;
  Auth._showRolePicker();
  assert.equal(document.querySelector('.auth-dlg .dlg-title').textContent, 'Chào Nguyễn Lan!');
  document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
  document.querySelector('.auth-backdrop').click();
  assert.ok(document.querySelector('.auth-backdrop'), 'Esc and the backdrop do nothing');
  const teacher = document.querySelector('[data-role-pick="teacher"]');
  teacher.click();
  teacher.click(); // ignored while saving
  await new Promise((r) => setTimeout(r, 20));
  assert.equal(document.querySelector('[data-auth="role-error"]').textContent, 'Lỗi: Đã quá 10 phút sau khi tạo tài khoản — không thể đổi role');
  assert.equal(teacher.disabled, false);
  assert.equal(calls.length, 1);

  refuse = false;
  teacher.click();
  await new Promise((r) => setTimeout(r, 900));
  assert.deepEqual(calls.slice(1).map((c) => [c.method, c.url.replace(/^https:\/\/[^/]+/, ''), JSON.parse(c.body)]), [
    ['POST', '/rest/v1/rpc/set_initial_role', { p_role: 'teacher' }],
    ['PUT', '/auth/v1/user', { data: { full_name: 'Nguyễn Lan', role: 'teacher' } }],
  ]);
  assert.equal(document.querySelector('.auth-backdrop'), null);
  assert.ok(toasts().includes('✓ Đã đặt vai trò: Giáo viên'));
  assert.equal(reloaded, 1);
});

test('profile: a missing row is created; when that fails the metadata role is used', async () => {
  for (const [what, created, metaRole, want] of [
    ['created', true, 'teacher', 'teacher'],
    ['create refused', false, 'teacher', 'teacher'],
    ['create refused, no role', false, 'admin', 'student'],
  ]) {
    resetClient();
    Auth.user = { ...USER, user_metadata: { full_name: 'Lan', role: metaRole } };
    localStorage.setItem('sb_session', JSON.stringify(session(1, { user: Auth.user })));
    const calls = fakeFetch((c) => {
      if (c.method === 'POST') return created ? { status: 201, body: [{ id: ID, role: 'teacher', full_name: 'Lan' }] } : { status: 403, body: { message: 'permission denied' } };
      return { body: [] };
    });
    await Auth._loadProfile();
    assert.equal(Auth.role, want, what);
    assert.deepEqual(JSON.parse(calls[1].body), { id: ID, role: metaRole === 'teacher' ? 'teacher' : 'student', full_name: 'Lan' }, what);
    if (!created) assert.ok(rows().includes('Không tạo được profile, dùng role mặc định student: permission denied'), what);
  }
});

test('start-up: 50 seconds left is renewed first; the role shapes the workspace; sign-out ends the session everywhere', async () => {
  document.body.innerHTML = `<header><button class="role-tab" data-role="teacher"></button><button class="role-tab" data-role="student"></button>
    <span id="user-name"></span><button id="user-avatar"></button></header>
    <nav class="sidebar" id="teacher-sidebar"><a data-route="teacher/dashboard"></a></nav><nav class="sidebar" id="student-sidebar"><a data-route="student/overview"></a></nav>
    <main id="content"><section class="page" id="t-dashboard"></section><section class="page" id="s-overview"></section><section class="page" id="s-home"></section></main>`;
  localStorage.setItem('sb_session', JSON.stringify(session(1, { user: USER, expires_at: Math.floor(Date.now() / 1000) + 50 })));
  const tokens = [];
  Cloud._tokenChanged = (t) => tokens.push(t);
  const calls = fakeFetch((c) => {
    if (c.url.includes('grant_type=refresh_token')) return { body: session(2, { user: USER }) };
    if (c.url.includes('/profiles')) return { body: [{ id: ID, role: 'teacher', full_name: 'Cô Nguyễn Thị Lan' }] };
    return { status: 204 };
  });
  assert.equal(await Auth.init(), 'signed-in');
  assert.match(calls[0].url, /grant_type=refresh_token$/);
  assert.equal(Auth._session().access_token, 'access-2');
  assert.equal(document.querySelector('[data-auth="name"]').textContent, 'Cô Nguyễn Thị Lan');
  assert.equal(document.querySelector('[data-auth="role"]').textContent, 'Giáo viên');
  assert.equal(document.getElementById('user-avatar').textContent, 'TL');
  assert.ok(document.getElementById('t-dashboard').classList.contains('active'));
  assert.ok(document.querySelector('.role-tab[data-role="student"]').classList.contains('hidden'));
  assert.equal(document.getElementById('auth-logout').textContent, 'Đăng xuất');

  let reloaded = 0;
  Auth._reload = () => reloaded++;
  await Auth.signOut();
  assert.deepEqual(calls.at(-1).url.replace(/^https:\/\/[^/]+/, ''), '/auth/v1/logout');
  assert.equal(calls.at(-1).headers.authorization, 'Bearer access-2');
  assert.deepEqual([Auth._session(), Auth.user, Auth.role, reloaded], [null, null, null, 1]);
  assert.deepEqual([tokens[0], tokens.at(-1)], ['access-2', ''], 'each stored session reaches realtime; sign-out gives it the project key');
});
