// The service tried as an attacker would, over plain HTTP on loopback: spellings of one e-mail that
// must share one throttle, an embed bomb, counting with !inner, per-role time limits, the local
// page's Host and foreign accounts, and a bounded connection flood. Other loopback addresses
// (127.0.0.2 and up) stand in for other machines.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import net from 'node:net';
import { randomUUID } from 'node:crypto';
import { startStack } from '../../tests/lib/services.mjs';
import { applyFixture, call, createUser, removeFixtureTrigger, signedIn, sql } from './helpers.mjs';

let stack;
let port;
before(async () => {
  stack = await startStack();
  port = Number(new URL(stack.url).port);
  await applyFixture(stack);
});
after(async () => {
  if (stack) {
    sql(stack, 'drop function if exists ct_sleep_4s();');
    removeFixtureTrigger(stack);
  }
  await stack?.stop();
});

const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

/** One request from a chosen local address: {status, headers, body}. */
function from(localAddress, pathAndQuery, { method = 'GET', headers = {}, body } = {}) {
  return new Promise((ok, fail) => {
    const req = http.request({
      host: '127.0.0.1', port, path: pathAndQuery, method, localAddress, agent: false,
      headers: { apikey: stack.publishableKey, 'content-type': 'application/json', ...headers },
    }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { text += d; });
      res.on('end', () => {
        let parsed = text;
        try { parsed = JSON.parse(text); } catch { /* an HTML page */ }
        ok({ status: res.statusCode, headers: res.headers, body: parsed });
      });
    });
    req.on('error', fail);
    req.end(body === undefined ? undefined : JSON.stringify(body));
  });
}

const signIn = (address, email, password) =>
  from(address, '/auth/v1/token?grant_type=password', { method: 'POST', body: { email, password } });

test('hostile spellings of one e-mail share its throttle; the owner elsewhere is delayed, never locked', async () => {
  const email = `kim-${randomUUID().slice(0, 6)}@example.vn`;
  const password = 'mat-khau-dung-1';
  const made = await call(stack, '/auth/v1/admin/users', {
    method: 'POST', key: stack.serviceKey, token: stack.serviceKey, body: { email, password, email_confirm: true },
  });
  assert.equal(made.status, 200);
  const spellings = [
    ['mixed case', email.replace('kim', 'KiM').replace('example', 'Example')],
    ['spaces', `  ${email} `],
    ['Kelvin sign for k', email.replace('k', '\u212A')],
    ['dotted capital I for i', email.replace('i', '\u0130')],
  ];
  // The database takes the Kelvin sign as "k": that spelling opens the account, so it is the account.
  const kelvin = await signIn('127.0.0.4', spellings[2][1], password);
  assert.equal(kelvin.status, 200);
  assert.equal(kelvin.body.user.id, made.body.id);

  // Text the database would cut at a NUL (or any control character) is refused before any lookup.
  for (const bad of [`${email}\u00001`, `${email}\n`, `${email}\u0085`]) {
    const r = await signIn('127.0.0.2', bad, password);
    assert.equal(r.status, 400, JSON.stringify(bad));
    assert.equal(r.body.error_code, 'validation_failed');
    assert.equal(r.body.msg, 'Unable to validate email address: invalid format');
  }

  // Ten wrong guesses from 127.0.0.2, cycling through the spellings: one account, one count.
  let failures = 0;
  let delayed = 0;
  for (let i = 0; failures < 10 && i < 200; i++) {
    const r = await signIn('127.0.0.2', spellings[failures % spellings.length][1], `doan-sai-${failures}`);
    if (r.status === 429) {
      delayed++;
      assert.equal(r.body.error_code, 'over_request_rate_limit');
      assert.ok(Number(r.headers['retry-after']) >= 1);
      await sleep(150);
      continue;
    }
    assert.equal(r.status, 400);
    assert.equal(r.body.error_code, 'invalid_credentials');
    failures++;
  }
  assert.equal(failures, 10);
  assert.ok(delayed > 0, 'the guesses after the fifth were slowed down');

  // After the limit none of them succeeds from that address, right password or not.
  for (const [label, spelled] of [['as created', email], ...spellings]) {
    const r = await signIn('127.0.0.2', spelled, password);
    assert.equal(r.status, 429, label);
  }
  // The owner from another address waits out the delay, then signs in.
  let owner;
  let waited = 0;
  for (let i = 0; i < 100; i++) {
    owner = await signIn('127.0.0.3', email, password);
    if (owner.status !== 429) break;
    waited++;
    await sleep(200);
  }
  assert.equal(owner.status, 200);
  assert.equal(owner.body.user.id, made.body.id);
  assert.ok(waited > 0, 'the owner was delayed first');
  assert.equal((await signIn('127.0.0.2', email, password)).status, 429, 'the guesser stays locked');
});

test('known and unknown e-mails both compute a password hash', async () => {
  const u = await createUser(stack, {});
  const median = async (email) => {
    const times = [];
    for (let i = 0; i < 5; i++) {
      const t = performance.now();
      const r = await signIn('127.0.0.6', email, `sai-${i}`);
      assert.equal(r.status, 400);
      times.push(performance.now() - t);
    }
    return times.sort((a, b) => a - b)[2];
  };
  const known = await median(u.email);
  const unknown = await median(`khong-co-${randomUUID().slice(0, 6)}@example.vn`);
  // bcrypt at cost 10 takes tens of milliseconds; an answer without it takes one or two.
  assert.ok(unknown > known / 3, `unknown ${unknown.toFixed(1)} ms, known ${known.toFixed(1)} ms`);
});

test('an embed bomb is refused before any SQL; count=exact with !inner works', async () => {
  const bomb = Array.from({ length: 200 }, (_, i) => `p${i}:ct_classes(id)`).join(',');
  const r = await call(stack, `/rest/v1/ct_assignments?select=id,${bomb}`);
  assert.equal(r.status, 400);
  assert.equal(r.body.code, 'PGRST100');
  assert.match(r.body.details, /200 embeds; at most 32/);
  const allowed = Array.from({ length: 32 }, (_, i) => `p${i}:ct_classes(id)`).join(',');
  const most = await call(stack, `/rest/v1/ct_assignments?select=id,${allowed}&limit=1`);
  assert.equal(most.status, 200, JSON.stringify(most.body));

  const teacher = await signedIn(stack, { full_name: 'Thầy Lâm', ct_role: 'teacher' });
  const counted = await call(stack,
    `/rest/v1/ct_assignments?select=title,ct_classes!inner(teacher_id)&ct_classes.teacher_id=eq.${teacher.id}`,
    { token: teacher.token, headers: { prefer: 'count=exact' } });
  assert.equal(counted.status, 200, JSON.stringify(counted.body));
  assert.equal(counted.headers.get('content-range'), '*/0');
});

test('anonymous statements have the shorter time limit, answered as the hosted service does', async () => {
  sql(stack, `create or replace function ct_sleep_4s() returns int language sql as $$ select 1 from pg_sleep(4) $$;
              grant execute on function ct_sleep_4s() to anon, authenticated; notify pgrst, 'reload schema';`);
  let anon;
  for (let i = 0; i < 100; i++) {
    anon = await call(stack, '/rest/v1/rpc/ct_sleep_4s', { method: 'POST', body: {} });
    if (anon.body?.code !== 'PGRST202') break;
    await sleep(50);
  }
  const user = await signedIn(stack, {});
  const signed = await call(stack, '/rest/v1/rpc/ct_sleep_4s', { method: 'POST', body: {}, token: user.token });
  assert.deepEqual([anon.status, anon.body.code, anon.body.message], [500, '57014', 'canceling statement due to statement timeout']);
  assert.equal(signed.status, 200);
});

/** GET the local form with a Host header, then POST it back: {status, location, html}. */
async function localSignIn(email, host = `127.0.0.1:${port}`) {
  const redirect = encodeURIComponent(`${stack.url}/`);
  const form = await from('127.0.0.1', `/auth/v1/authorize?provider=google&redirect_to=${redirect}`, { headers: { host } });
  if (form.status !== 200) return { status: form.status, location: null, html: form.body };
  const cookie = form.headers['set-cookie'][0].split(';')[0];
  const state = /name="state" value="([^"]+)"/.exec(form.body)[1].replace(/&quot;/g, '"');
  const res = await fetch(`${stack.url}/auth/v1/local`, {
    method: 'POST', redirect: 'manual',
    headers: { 'content-type': 'application/x-www-form-urlencoded', cookie },
    body: new URLSearchParams({ state, email, full_name: 'Khách' }).toString(),
  });
  return { status: res.status, location: res.headers.get('location'), html: await res.text() };
}

test('the local page: only its own Host, and only accounts it made itself', async () => {
  for (const host of [`evil.example:${port}`, 'localhost:8080', `127.0.0.1.evil.example:${port}`]) {
    const r = await from('127.0.0.1', '/auth/v1/authorize?provider=google', { headers: { host } });
    assert.equal(r.status, 403, host);
    assert.equal(r.body.error_code, 'forbidden_host');
  }
  const posted = await from('127.0.0.1', '/auth/v1/local', { method: 'POST', headers: { host: `evil.example:${port}` }, body: {} });
  assert.equal(posted.status, 403);

  // A password account's e-mail: no tokens, no identity linked.
  const owner = await createUser(stack, {});
  const refused = await localSignIn(owner.email.toUpperCase(), `localhost:${port}`);
  assert.equal(refused.status, 403);
  assert.equal(refused.location, null);
  assert.match(refused.html, /đăng nhập bằng mật khẩu/);
  assert.equal(sql(stack, `select count(*) from auth.identities where user_id = '${owner.id}' and provider = 'local'`), '0');

  // The page's own accounts keep working, time after time.
  const email = `trang-${randomUUID().slice(0, 6)}@example.vn`;
  const first = await localSignIn(email);
  const again = await localSignIn(email);
  assert.equal(first.status, 303);
  assert.equal(again.status, 303);
  const idOf = (loc) => JSON.parse(Buffer.from(new URLSearchParams(loc.split('#')[1]).get('access_token').split('.')[1], 'base64url')).sub;
  assert.equal(idOf(first.location), idOf(again.location));
});

test('a bounded flood from one address: the rest are served, idle sockets are closed, bodies wait for the key', async () => {
  const sockets = [];
  let closed = 0;
  for (let i = 0; i < 300; i++) {
    const s = net.connect({ host: '127.0.0.1', port, localAddress: '127.0.0.5' });
    s.on('error', () => {});
    s.on('close', () => { closed++; });
    sockets.push(s);
  }
  try {
    await Promise.all(sockets.map((s) => new Promise((ok) => { s.once('connect', ok); s.once('close', ok); })));
    for (let i = 0; i < 20 && closed < 300 - 256; i++) await sleep(50);
    assert.ok(closed >= 300 - 256, `${closed} of the flood's connections were refused`);
    const ordinary = await Promise.all([1, 2, 3, 4].map(() => call(stack, '/rest/v1/ct_settings?select=key&limit=1')));
    assert.deepEqual(ordinary.map((r) => r.status), [200, 200, 200, 200]);
    // Connections that never send a header are closed after the header deadline.
    for (let i = 0; i < 150 && closed < 300; i++) await sleep(100);
    assert.equal(closed, 300);
  } finally {
    for (const s of sockets) s.destroy();
  }

  // A large body announced without the key is answered from the header alone.
  const raw = (head) => new Promise((ok, fail) => {
    const s = net.connect({ host: '127.0.0.1', port }, () => s.write(head));
    let text = '';
    s.setEncoding('utf8');
    s.on('data', (d) => { text += d; });
    s.on('end', () => ok(text.split('\r\n')[0]));
    s.on('error', fail);
  });
  const head = (extra) => `POST /rest/v1/ct_settings HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nContent-Type: application/json\r\n${extra}\r\n`;
  assert.match(await raw(head('Content-Length: 10000000\r\n')), / 401 /);
  assert.match(await raw(head(`apikey: ${stack.publishableKey}\r\nContent-Length: 100000000\r\n`)), / 413 /);
});
