// Running the service: the page and its headers at /, CORS, health, the body limit, the state folder
// (mode 0600, kept across a restart), the local sign-in switch, a clean stop and logs without secrets.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { ROOT } from '../../scripts/config.mjs';
import { startStack } from '../../tests/lib/services.mjs';
import { call, createUser, sql, waitForSchema } from './helpers.mjs';

let stack;
before(async () => {
  stack = await startStack({
    private: true,
    env: { VOXAMEL_LOCAL_SIGNIN: 'off', VOXAMEL_CLOUD_FLAGS: '--max-body 4096 --statement-timeout 3000' },
  });
});
after(async () => {
  await stack?.stop();
});

test('the page at / with the hosting headers; CORS on the API; health', async () => {
  const page = path.join(ROOT, 'build', 'app', 'index.html');
  if (existsSync(page)) {
    const res = await fetch(`${stack.url}/`, { headers: { 'accept-encoding': 'identity' } });
    assert.equal(res.status, 200);
    assert.equal(await res.text(), readFileSync(page, 'utf8'));
    assert.match(res.headers.get('content-security-policy'), /frame-ancestors 'none'/);
    assert.equal(res.headers.get('x-frame-options'), 'DENY');
    const br = await fetch(`${stack.url}/`, { headers: { 'accept-encoding': 'br' } });
    assert.equal(br.headers.get('content-encoding'), 'br');
  }
  // Raw paths (fetch would normalise the dot segments away).
  const rawStatus = (p) => new Promise((ok, fail) => {
    http.get({ host: '127.0.0.1', port: new URL(stack.url).port, path: p }, (res) => { res.resume(); ok(res.statusCode); }).on('error', fail);
  });
  for (const p of ['/_headers', '/../config/voxamel.conf', '/..%2f..%2fetc/passwd', '/.git/config', '/index.html/..']) {
    assert.equal(await rawStatus(p), 404, p);
  }
  const pre = await fetch(`${stack.url}/rest/v1/anything`, {
    method: 'OPTIONS',
    headers: { origin: 'https://app.voxamel.vn', 'access-control-request-method': 'PATCH', 'access-control-request-headers': 'apikey, authorization, prefer, content-type, x-client-info' },
  });
  assert.equal(pre.status, 200);
  assert.equal(pre.headers.get('access-control-allow-origin'), '*');
  assert.match(pre.headers.get('access-control-allow-methods'), /PATCH/);
  assert.match(pre.headers.get('access-control-allow-headers'), /prefer/);
  const api = await call(stack, '/rest/v1/missing_table');
  assert.equal(api.headers.get('access-control-allow-origin'), '*');
  assert.match(api.headers.get('access-control-expose-headers'), /Content-Range/);
  assert.deepEqual((await call(stack, '/health')).body, { status: 'ok' });
});

test('request bodies above the limit are refused with 413', async () => {
  const r = await call(stack, '/rest/v1/anything', { method: 'POST', body: { text: 'x'.repeat(5000) } });
  assert.equal(r.status, 413);
});

test('a statement running past the time limit is cancelled', async () => {
  sql(stack, `create function slow() returns int language sql as $$ select 1 from pg_sleep(30) $$; notify pgrst, 'reload schema';`);
  let r;
  let started;
  for (const until = Date.now() + 60_000; Date.now() < until; ) {
    started = Date.now();
    r = await call(stack, '/rest/v1/rpc/slow', { method: 'POST', body: {} });
    if (r.body?.code !== 'PGRST202') break;
    await new Promise((ok) => setTimeout(ok, 50));
  }
  assert.equal(r.body.code, '57014');
  assert.ok(Date.now() - started < 20_000);
});

test('after PostgreSQL restarts under the service, requests keep working', async () => {
  const pg = path.join(ROOT, 'scripts', 'pg.sh');
  sql(stack, 'create table after_restart (id int primary key); alter table after_restart enable row level security; notify pgrst;');
  await waitForSchema(stack, '/rest/v1/after_restart?select=id');
  // Several requests at once, so that the pools hold several connections that the restart breaks.
  const warm = await Promise.all([1, 2, 3, 4, 5, 6].map(() => call(stack, '/rest/v1/after_restart?select=id')));
  assert.ok(warm.every((r) => r.status === 200));
  execFileSync(pg, ['stop', path.join(stack.dataDir, 'pg')]);
  execFileSync(pg, ['start', path.join(stack.dataDir, 'pg')]);
  for (let i = 0; i < 6; i++) {
    const r = await call(stack, '/rest/v1/after_restart?select=id');
    assert.equal(r.status, 200, JSON.stringify(r.body));
  }
});

test('the local sign-in page can be switched off', async () => {
  const r = await fetch(`${stack.url}/auth/v1/authorize?provider=google&redirect_to=${encodeURIComponent(stack.url)}`);
  assert.equal(r.status, 400);
  assert.match((await r.json()).msg, /Provider is not enabled/);
});

test('state is generated once (mode 0600) and survives a restart, with sessions still valid', async () => {
  for (const name of ['jwt_secret', 'service_key']) {
    const st = statSync(path.join(stack.dataDir, 'state', name));
    assert.equal(st.mode & 0o777, 0o600, name);
  }
  assert.match(stack.serviceKey, /^sb_secret_[A-Za-z0-9]{32}$/);
  const u = await createUser(stack, {});
  const signIn = await call(stack, '/auth/v1/token?grant_type=password', { method: 'POST', body: { email: u.email, password: u.password } });
  const secret = stack.jwtSecret();
  await stack.restart();
  assert.equal(stack.jwtSecret(), secret);
  assert.equal((await call(stack, '/auth/v1/user', { token: signIn.body.access_token })).status, 200);
  const refreshed = await call(stack, '/auth/v1/token?grant_type=refresh_token', { method: 'POST', body: { refresh_token: signIn.body.refresh_token } });
  assert.equal(refreshed.status, 200);

  const log = stack.log();
  assert.match(log, /\binfo stopped\b/); // the first run ended cleanly
  for (const secretText of [secret, stack.serviceKey, signIn.body.access_token, signIn.body.refresh_token, u.password,
    readFileSync(`${stack.dataDir}/pg.password`, 'utf8').trim()]) {
    assert.equal(log.includes(secretText), false, 'a secret reached the log');
  }
});
