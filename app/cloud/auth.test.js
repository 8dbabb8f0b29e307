import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { Auth } from './auth.js';
import { Log } from '../foundation/log.js';
import { KEY, fakeFetch, session, isRefresh, resetClient, restoreClient } from '../../tests/unit/request-kit.mjs';

beforeEach(() => {
  resetClient();
  Log.buf.length = 0;
});

afterEach(restoreClient);

test('the session record: stored whole, unparsable text reads as none', () => {
  Auth._saveSession(session(1));
  assert.deepEqual(Auth._session(), session(1));
  localStorage.setItem('sb_session', '{oops');
  assert.equal(Auth._session(), null);
  Auth._saveSession(null);
  assert.equal(localStorage.getItem('sb_session'), null);
});

test('_api: headers, the token only when given, and the service\'s message', async () => {
  const calls = fakeFetch(() => ({ status: 200, body: { id: 'u1' } }));
  assert.deepEqual(await Auth._api('/auth/v1/user', { token: 'tok' }), { id: 'u1' });
  assert.deepEqual(calls[0].headers, { apikey: KEY, 'content-type': 'application/json', authorization: 'Bearer tok' });
  await Auth._api('/auth/v1/logout', { method: 'POST', headers: { 'x-client-info': 'voxamel' } });
  assert.deepEqual(calls[1].headers, { apikey: KEY, 'content-type': 'application/json', 'x-client-info': 'voxamel' });

  const cases = [
    [{ error: 'invalid_grant', error_description: 'Invalid login', msg: 'm', message: 'x' }, 'Invalid login'],
    [{ msg: 'Email đã tồn tại', message: 'x' }, 'Email đã tồn tại'],
    [{ message: 'Không hợp lệ' }, 'Không hợp lệ'],
    ['<html>502</html>', 'HTTP 502'],
  ];
  for (const [body, message] of cases) {
    fakeFetch(() => ({ status: body.error ? 400 : 502, body }));
    await assert.rejects(Auth._api('/auth/v1/user', { method: 'PUT', body: { data: {} } }), { message });
  }
  fakeFetch(() => ({ status: 200, body: 'not json' }));
  assert.deepEqual(await Auth._api('/auth/v1/user'), {});
});

test('_api refreshes once for a token request that meets 401, never for the token path or without a token', async () => {
  Auth._saveSession(session(1));
  let calls = fakeFetch((c) => {
    if (isRefresh(c)) return { status: 200, body: session(2) };
    return c.headers.authorization === 'Bearer access-2' ? { status: 200, body: [{ role: 'teacher' }] } : { status: 401, body: { msg: 'JWT expired' } };
  });
  assert.deepEqual(await Auth._api('/rest/v1/profiles?id=eq.u1&select=*', { token: 'access-1' }), [{ role: 'teacher' }]);
  assert.deepEqual(calls.map((c) => (isRefresh(c) ? 'refresh' : c.headers.authorization)), ['Bearer access-1', 'refresh', 'Bearer access-2']);

  for (const [path, options] of [['/auth/v1/user', {}], ['/auth/v1/token?grant_type=password', { token: 'access-2' }]]) {
    calls = fakeFetch(() => ({ status: 401, body: { msg: 'JWT expired' } }));
    await assert.rejects(Auth._api(path, options), { message: 'JWT expired' });
    assert.equal(calls.length, 1, path);
  }
});

test('a refresh without a refresh token fails with "Không có refresh token" and asks nothing', async () => {
  const calls = fakeFetch(() => ({ status: 200, body: session(2) }));
  await assert.rejects(Auth._ensureFreshToken(), { message: 'Không có refresh token' });
  assert.equal(calls.length, 0);
  assert.equal(Auth._refreshing, null);
});

test('a successful refresh stores the whole answer, takes its user and logs it', async () => {
  Auth._saveSession(session(1));
  fakeFetch(() => ({ status: 200, body: { ...session(2), expires_at: undefined, expires_in: 3600 } }));
  const before = Math.floor(Date.now() / 1000);
  const s = await Auth._ensureFreshToken();
  assert.equal(s.access_token, 'access-2');
  assert.equal(Auth._session().refresh_token, 'refresh-2');
  assert.ok(Auth._session().expires_at >= before + 3600 && Auth._session().expires_at <= before + 3601);
  assert.equal(Auth.user.id, 'u2');
  assert.ok(Log.buf.some((r) => r.lvl === 'ok' && r.tag === 'auth' && r.msg === 'Token refreshed'));
});

test('the proactive refresh runs every 60 s and renews only when fewer than 5 minutes are left', async (t) => {
  t.mock.timers.enable({ apis: ['setInterval', 'Date'], now: 1_700_000_000_000 });
  const nowS = 1_700_000_000;
  Auth._saveSession(session(1, { expires_at: nowS + 6 * 60 }));
  const calls = fakeFetch((c) => (isRefresh(c) ? { status: 200, body: session(2, { expires_at: nowS + 3600 }) } : {}));
  Auth.startAutoRefresh();
  Auth.startAutoRefresh(); // a second start replaces the first timer
  t.mock.timers.tick(60_000);
  await new Promise((r) => setImmediate(r));
  assert.equal(calls.length, 0, '5 minutes left: no refresh yet');
  t.mock.timers.tick(60_000);
  await new Promise((r) => setImmediate(r));
  assert.equal(calls.filter(isRefresh).length, 1, '4 minutes left: one refresh');
  t.mock.timers.tick(60_000);
  await new Promise((r) => setImmediate(r));
  assert.equal(calls.length, 1);

  Auth.stopAutoRefresh();
  t.mock.timers.tick(10 * 60_000);
  assert.equal(calls.length, 1, 'stopped');
});

test('a failing proactive refresh is logged as a warning', async (t) => {
  t.mock.timers.enable({ apis: ['setInterval', 'setTimeout'] });
  t.mock.method(Auth, '_reload', () => {});
  Auth._saveSession(session(1, { expires_at: 0 }));
  fakeFetch(() => ({ status: 400, body: { error_description: 'Invalid Refresh Token' } }));
  Auth.startAutoRefresh();
  t.mock.timers.tick(60_000);
  for (let i = 0; i < 5; i++) await new Promise((r) => setImmediate(r));
  assert.ok(Log.buf.some((r) => r.lvl === 'warn' && r.msg === 'Proactive refresh fail: Invalid Refresh Token'));
  assert.ok(Log.buf.some((r) => r.lvl === 'error' && r.msg === 'Refresh fail (cả refresh_token cũng invalid): Invalid Refresh Token'));
  assert.equal(Auth._autoTimer, null, 'the forced sign-in stopped the timer');
});
