import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { SBConfig, Cloud } from './cloud.js';
import { Auth } from './auth.js';
import { BUILD } from '../foundation/build-config.js';
import { URL_, KEY, fakeFetch, session, isRefresh, resetClient, restoreClient } from '../../tests/unit/request-kit.mjs';

const tick = () => new Promise((r) => setImmediate(r));

beforeEach(() => {
  resetClient();
  Cloud._memo.clear();
});

afterEach(restoreClient);

test('SBConfig: trailing slash dropped, build defaults only on a first start, clear removes the session too', () => {
  SBConfig.set('https://abc.supabase.co/', 'k');
  assert.equal(SBConfig.url, 'https://abc.supabase.co');
  assert.equal(SBConfig.isConfigured(), true);

  localStorage.clear();
  assert.equal(SBConfig.isConfigured(), false);
  SBConfig.applyDefaults();
  assert.equal(SBConfig.url, BUILD.defaultSbUrl.replace(/\/$/, ''));
  assert.equal(SBConfig.key, BUILD.defaultSbKey);

  SBConfig.set('https://mine.supabase.co', 'my-key');
  SBConfig.applyDefaults();
  assert.equal(SBConfig.url, 'https://mine.supabase.co', 'a chosen project is kept');

  localStorage.setItem('sb_session', '{}');
  SBConfig.clear();
  assert.deepEqual([localStorage.getItem('sb_url'), localStorage.getItem('sb_key'), localStorage.getItem('sb_session')], [null, null, null]);
});

test('Cloud.enabled needs a signed-in user and a configured project', () => {
  assert.equal(Cloud.enabled(), false);
  Auth.user = { id: 'u1' };
  assert.equal(Cloud.enabled(), true);
  SBConfig.clear();
  assert.equal(Cloud.enabled(), false);
});

test('_rest: address, headers (caller\'s win), bearer = session token or project key, body as JSON', async () => {
  const calls = fakeFetch(() => ({ status: 200, body: [{ id: 1 }] }));
  assert.deepEqual(await Cloud._rest('/profiles?select=id&limit=1'), [{ id: 1 }]);
  assert.equal(calls[0].url, URL_ + '/rest/v1/profiles?select=id&limit=1');
  assert.equal(calls[0].method, 'GET');
  assert.deepEqual(calls[0].headers, { apikey: KEY, authorization: 'Bearer ' + KEY, 'content-type': 'application/json' });

  Auth._saveSession(session(1));
  await Cloud._rest('/exams', { method: 'POST', body: { title: 'Đề' }, headers: { prefer: 'return=minimal', 'content-type': 'text/plain' } });
  assert.equal(calls[1].method, 'POST');
  assert.equal(calls[1].body, '{"title":"Đề"}');
  assert.deepEqual(calls[1].headers, { apikey: KEY, authorization: 'Bearer access-1', 'content-type': 'text/plain', prefer: 'return=minimal' });

  await Cloud.rpc('delete_my_account');
  assert.equal(calls[2].url, URL_ + '/rest/v1/rpc/delete_my_account');
  assert.equal(calls[2].body, '{}');
});

test('_rest answers: empty body → null, non-JSON → the text, and failures carry the server\'s message', async () => {
  const cases = [
    [{ status: 204, body: '' }, null],
    [{ status: 200, body: 'xin chào' }, 'xin chào'],
    [{ status: 400, body: { message: 'Bạn còn 2 lớp đang quản lý.', error: 'e', hint: 'h', code: 'P0001' } }, Error('Bạn còn 2 lớp đang quản lý.')],
    [{ status: 400, body: { error: 'lỗi', hint: 'gợi ý' } }, Error('lỗi')],
    [{ status: 404, body: { hint: 'Perhaps you meant x', message: null } }, Error('Perhaps you meant x')],
    [{ status: 502, body: 'Bad gateway' }, Error('Bad gateway')],
    [{ status: 500, body: '' }, Error('HTTP 500')],
  ];
  for (const [answer, expected] of cases) {
    fakeFetch(() => answer);
    if (expected instanceof Error) await assert.rejects(Cloud._rest('/x'), { message: expected.message }, JSON.stringify(answer));
    else assert.deepEqual(await Cloud._rest('/x'), expected);
  }
});

test('five requests failing with 401 at once cause one refresh and one repeat each', async () => {
  Auth._saveSession(session(1));
  const calls = fakeFetch(async (c) => {
    if (isRefresh(c)) {
      await tick();
      return { status: 200, body: session(2) };
    }
    if (c.headers.authorization === 'Bearer access-1') return { status: 401, body: { message: 'JWT expired', code: 'PGRST301' } };
    return { status: 200, body: [{ path: c.url.slice(-2) }] };
  });
  const answers = await Promise.all([1, 2, 3, 4, 5].map((i) => Cloud._rest('/t' + i)));
  assert.deepEqual(answers.map((a) => a[0].path), ['t1', 't2', 't3', 't4', 't5']);
  const refreshes = calls.filter(isRefresh);
  assert.equal(refreshes.length, 1);
  assert.equal(refreshes[0].body, '{"refresh_token":"refresh-1"}');
  assert.equal(refreshes[0].headers.authorization, undefined, 'the refresh carries no access token');
  assert.equal(calls.filter((c) => c.headers.authorization === 'Bearer access-2').length, 5);
  assert.equal(calls.length, 11);
  assert.equal(Auth._session().access_token, 'access-2');
  assert.equal(Auth.user.id, 'u2');
});

test('"jwt expired" in any status refreshes; a repeat that fails again is not repeated', async () => {
  Auth._saveSession(session(1));
  const calls = fakeFetch((c) => (isRefresh(c) ? { status: 200, body: session(2) } : { status: 400, body: { message: 'jwt EXPIRED' } }));
  await assert.rejects(Cloud._rest('/x'), { message: 'jwt EXPIRED' });
  assert.deepEqual(calls.map((c) => (isRefresh(c) ? 'refresh' : c.headers.authorization)), ['Bearer access-1', 'refresh', 'Bearer access-2']);
});

test('a 401 without a refresh token raises the server\'s message at once', async () => {
  Auth._saveSession({ ...session(1), refresh_token: undefined });
  const calls = fakeFetch(() => ({ status: 401, body: { message: 'Invalid JWT' } }));
  await assert.rejects(Cloud._rest('/x'), { message: 'Invalid JWT', status: 401 });
  assert.equal(calls.length, 1);
});

test('a refused refresh removes the session, tells why, reloads once after 1.5 s, and keeps the first error', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  let reloads = 0;
  t.mock.method(Auth, '_reload', () => reloads++);
  Auth._saveSession(session(1));
  sessionStorage.setItem('voxamel_tab', '1');
  const calls = fakeFetch((c) =>
    isRefresh(c) ? { status: 400, body: { error: 'invalid_grant', error_description: 'Invalid Refresh Token: Already Used' } } : { status: 401, body: { message: 'JWT expired' } });

  const all = await Promise.allSettled([1, 2, 3].map((i) => Cloud._rest('/t' + i)));
  assert.deepEqual(all.map((r) => r.reason.message), ['JWT expired', 'JWT expired', 'JWT expired']);
  assert.equal(calls.filter(isRefresh).length, 1);
  assert.equal(localStorage.getItem('sb_session'), null);
  assert.equal(sessionStorage.length, 0);
  const toasts = [...document.querySelectorAll('.toast')];
  assert.equal(toasts.length, 1);
  assert.equal(toasts[0].textContent, 'Phiên đăng nhập đã hết hạn. Vui lòng đăng nhập lại.');

  // A second failure while the page is about to reload shows nothing more.
  Auth._saveSession(session(3));
  await assert.rejects(Cloud._rest('/again'), { message: 'JWT expired' });
  assert.equal(document.querySelectorAll('.toast').length, 1);

  t.mock.timers.tick(1499);
  assert.equal(reloads, 0);
  t.mock.timers.tick(1);
  assert.equal(reloads, 1);
  t.mock.timers.tick(10_000);
  assert.equal(reloads, 1);
});

test('memo: 30 s lifetime, prefix invalidation, a failed load is not kept', async (t) => {
  t.mock.timers.enable({ apis: ['Date'], now: 1_000_000 });
  let loads = 0;
  const load = async () => ['lớp ' + ++loads];
  assert.deepEqual(await Cloud.memo('teacherClasses:u1', load), ['lớp 1']);
  t.mock.timers.tick(29_999);
  assert.deepEqual(await Cloud.memo('teacherClasses:u1', load), ['lớp 1']);
  t.mock.timers.tick(1);
  assert.deepEqual(await Cloud.memo('teacherClasses:u1', load), ['lớp 2']);

  Cloud.memoSet('myExamIds:u1', ['e']);
  Cloud.memoInvalidate('teacherClasses:');
  assert.equal(Cloud.memoGet('teacherClasses:u1'), undefined);
  assert.deepEqual(Cloud.memoGet('myExamIds:u1'), ['e']);
  Cloud.memoInvalidate();
  assert.equal(Cloud._memo.size, 0);

  await assert.rejects(Cloud.memo('k', async () => { throw new Error('mạng'); }));
  assert.equal(Cloud.memoGet('k'), undefined);
});

test('query values: ids must be UUIDs, everything else is encoded', () => {
  const id = '3F2504E0-4F89-41D3-9A0C-0305E82C3301';
  assert.equal(Cloud.uuid(id), id.toLowerCase());
  for (const bad of ['1', 'x&student_id=neq.0', '3f2504e0-4f89-41d3-9a0c-0305e82c3301,x', null, 42]) {
    assert.throws(() => Cloud.uuid(bad), { message: 'Mã định danh không hợp lệ' });
  }
  assert.throws(() => Cloud.inIds([id, 'or=(id.gt.0)']));
  assert.equal(Cloud.inIds([id]), 'in.(' + id.toLowerCase() + ')');
  assert.equal(Cloud.eq('Toán & Lý'), 'eq.To%C3%A1n%20%26%20L%C3%BD');
  assert.equal(decodeURIComponent(Cloud.inList(['Chương 1', 'a,"b"'])), 'in.("Chương 1","a,\\"b\\"")');
});

test('checkAttempts: one procedure call for all exams, UUIDs only, the verdicts in the page\'s names', async () => {
  const id = '3F2504E0-4F89-41D3-9A0C-0305E82C3301';
  const reason = 'Em đã làm đủ 1/1 lượt. Bấm "Xin làm lại" để gửi yêu cầu.';
  const calls = fakeFetch(() => ({ status: 200, body: [{ exam_id: id.toLowerCase(), ok: false, reason, used: 1, limit: 1 }] }));
  assert.deepEqual(await Cloud.checkAttempts([id, 'local-1', id.toLowerCase()]),
    [{ examId: id.toLowerCase(), ok: false, reason, used: 1, limit: 1 }]);
  assert.equal(calls.length, 1);
  assert.equal(calls[0].url, URL_ + '/rest/v1/rpc/check_attempts');
  assert.equal(calls[0].body, JSON.stringify({ p_exam_ids: [id.toLowerCase()] }));
  assert.deepEqual(await Cloud.checkAttempts(['local-1']), []);
  assert.equal(calls.length, 1, 'nothing to ask, no request');
});

test('the client library instance waits for the project settings and keeps no session of its own', async () => {
  SBConfig.clear();
  Cloud.client = null;
  Cloud._clientStart = null;
  const made = Cloud.loadClientLibrary({ now: true });
  await new Promise((r) => setTimeout(r, 250));
  assert.equal(Cloud.client, null);
  SBConfig.set('http://127.0.0.1:54321', KEY);
  const client = await made;
  assert.ok(client && typeof client.channel === 'function' && typeof client.auth.signInWithOAuth === 'function');
  assert.equal(await Cloud.whenClient(10), client);
  const { persistSession, autoRefreshToken, detectSessionInUrl, flowType } = client.auth;
  assert.deepEqual({ persistSession, autoRefreshToken, detectSessionInUrl, flowType },
    { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false, flowType: 'implicit' });
  Auth._saveSession(session(7));
  assert.equal(await client.realtime.accessToken(), 'access-7');
  client.realtime.disconnect();
});
