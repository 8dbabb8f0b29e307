// The sign-in service through supabase-js and raw calls: the admin endpoint, password and refresh
// grants (rotation, the reuse grace and family revocation), the user object, metadata and logout.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startStack } from '../../tests/lib/services.mjs';
import { applyFixture, call, client, createUser, decodeJwt, removeFixtureTrigger, signedIn, sql } from './helpers.mjs';

let stack;

before(async () => {
  stack = await startStack();
  await applyFixture(stack);
});

after(async () => {
  if (stack) removeFixtureTrigger(stack);
  await stack?.stop();
});

const refresh = (token) => call(stack, '/auth/v1/token?grant_type=refresh_token', { method: 'POST', body: { refresh_token: token } });

test('the admin endpoint creates users by SQL (the sign-up trigger fires) and needs the service key', async () => {
  const u = await createUser(stack, { full_name: 'Cô Hạnh', ct_role: 'teacher' });
  assert.equal(u.user.email, u.email);
  assert.deepEqual(u.user.app_metadata, { provider: 'email', providers: ['email'] });
  assert.equal(u.user.user_metadata.full_name, 'Cô Hạnh');
  assert.ok(u.user.email_confirmed_at);
  assert.equal(sql(stack, `select full_name || '/' || role from ct_profiles where id = '${u.id}'`), 'Cô Hạnh/teacher');
  assert.match(sql(stack, `select encrypted_password from auth.users where id = '${u.id}'`), /^\$2a\$10\$/);

  const again = await call(stack, '/auth/v1/admin/users', {
    method: 'POST', key: stack.serviceKey, token: stack.serviceKey, body: { email: u.email.toUpperCase(), password: 'khac-123' },
  });
  assert.equal(again.status, 422);
  assert.equal(again.body.error_code, 'email_exists');
  const asAnon = await call(stack, '/auth/v1/admin/users', { method: 'POST', token: stack.publishableKey, body: { email: 'x@example.vn' } });
  assert.equal(asAnon.status, 403);
  const asUser = await signedIn(stack, {});
  const asUserCall = await call(stack, '/auth/v1/admin/users', { method: 'POST', token: asUser.token, body: { email: 'y@example.vn' } });
  assert.equal(asUserCall.status, 403);

  // A trigger that fails makes the sign-up fail.
  sql(stack, `create function ct_refuse() returns trigger language plpgsql as $$ begin raise exception 'không nhận'; end $$;
              create trigger ct_refuse before insert on auth.users for each row execute function ct_refuse();`);
  try {
    const refused = await call(stack, '/auth/v1/admin/users', { method: 'POST', key: stack.serviceKey, token: stack.serviceKey, body: { email: 'z@example.vn', password: 'abcdef' } });
    assert.equal(refused.status, 500);
  } finally {
    sql(stack, 'drop trigger ct_refuse on auth.users; drop function ct_refuse();');
  }
});

test('password sign-in issues the hosted service session and access token', async () => {
  const u = await createUser(stack, { full_name: 'Em An' });
  const c = client(stack);
  let r = await c.auth.signInWithPassword({ email: u.email, password: 'sai-mat-khau' });
  assert.equal(r.error.status, 400);
  assert.equal(r.error.message, 'Invalid login credentials');
  r = await c.auth.signInWithPassword({ email: u.email, password: u.password });
  assert.equal(r.error, null);
  const s = r.data.session;
  assert.equal(s.token_type, 'bearer');
  assert.equal(s.expires_in, 3600);
  assert.ok(Math.abs(s.expires_at - (Date.now() / 1000 + 3600)) < 60);
  assert.equal(s.user.id, u.id);
  const claims = decodeJwt(s.access_token);
  assert.deepEqual(
    { sub: claims.sub, role: claims.role, aud: claims.aud, email: claims.email, life: claims.exp - claims.iat },
    { sub: u.id, role: 'authenticated', aud: 'authenticated', email: u.email, life: 3600 },
  );
  assert.deepEqual(claims.app_metadata, { provider: 'email', providers: ['email'] });
  assert.equal(claims.user_metadata.full_name, 'Em An');
  assert.ok(claims.session_id);
  const header = JSON.parse(Buffer.from(s.access_token.split('.')[0], 'base64url'));
  assert.equal(header.alg, 'HS256');

  // Guessing: five wrong passwords are answered at once; then the account is slowed down, right
  // password or not (attacks.test.mjs follows it to the lock).
  const target = await createUser(stack, {});
  const attempt = (password) => call(stack, '/auth/v1/token?grant_type=password', { method: 'POST', body: { email: target.email, password } });
  for (let i = 0; i < 5; i++) assert.equal((await attempt(`doan-sai-${i}`)).status, 400);
  let slowed;
  for (let i = 0; i < 4 && slowed?.status !== 429; i++) slowed = await attempt(i === 3 ? target.password : `doan-sai-x${i}`);
  assert.equal(slowed.status, 429);
  assert.equal(slowed.body.error_code, 'over_request_rate_limit');

  const unconfirmed = await createUser(stack, {}, { confirmed: false });
  r = await c.auth.signInWithPassword({ email: unconfirmed.email, password: unconfirmed.password });
  assert.equal(r.error.message, 'Email not confirmed');
});

test('user object: read, metadata merge with nulls clearing keys, pending e-mail change, password change', async () => {
  const u = await signedIn(stack, { full_name: 'Em Dũng', pending_class_code: 'LAN10A' });
  let got = await call(stack, '/auth/v1/user', { token: u.token });
  assert.equal(got.status, 200);
  assert.equal(got.body.user_metadata.full_name, 'Em Dũng');

  let r = await u.client.auth.updateUser({ data: { ...got.body.user_metadata, role: 'student' } });
  assert.deepEqual(r.data.user.user_metadata, { full_name: 'Em Dũng', pending_class_code: 'LAN10A', role: 'student' });
  r = await u.client.auth.updateUser({ data: { pending_invite_token: null, pending_class_code: null } });
  assert.deepEqual(r.data.user.user_metadata, { full_name: 'Em Dũng', role: 'student' });

  // A new e-mail is only pending until confirmed; the address in use stays.
  const put = await call(stack, '/auth/v1/user', { method: 'PUT', token: u.token, body: { email: 'moi-dia-chi@example.vn' } });
  assert.equal(put.status, 200);
  assert.equal(put.body.email, u.email);
  assert.equal(put.body.new_email, 'moi-dia-chi@example.vn');
  const other = await createUser(stack, {});
  const taken = await call(stack, '/auth/v1/user', { method: 'PUT', token: u.token, body: { email: other.email } });
  assert.equal(taken.status, 422);

  const weak = await call(stack, '/auth/v1/user', { method: 'PUT', token: u.token, body: { password: '123' } });
  assert.equal(weak.status, 422);
  r = await u.client.auth.updateUser({ password: 'mat-khau-moi' });
  assert.equal(r.error, null);
  const c = client(stack);
  assert.equal((await c.auth.signInWithPassword({ email: u.email, password: u.password })).error.message, 'Invalid login credentials');
  assert.equal((await c.auth.signInWithPassword({ email: u.email, password: 'mat-khau-moi' })).error, null);

  got = await call(stack, '/auth/v1/user', {});
  assert.equal(got.status, 401);
  got = await call(stack, '/auth/v1/user', { token: stack.publishableKey });
  assert.equal(got.status, 401);
});

test('refresh tokens rotate; reuse within 10 s answers, later reuse ends the whole family', async () => {
  const u = await signedIn(stack, {});
  const first = u.session.refresh_token;
  let r = await refresh(first);
  assert.equal(r.status, 200);
  const second = r.body.refresh_token;
  assert.notEqual(second, first);
  assert.equal(r.body.user.id, u.id);
  assert.equal(decodeJwt(r.body.access_token).session_id, decodeJwt(u.token).session_id);

  // Two tabs refreshing at once: the second use of `first` still gets a working session.
  r = await refresh(first);
  assert.equal(r.status, 200);
  const sibling = r.body.refresh_token;
  r = await refresh(sibling);
  assert.equal(r.status, 200);

  // The same token again, 11 s after its rotation: the whole session ends.
  sql(stack, `update auth.refresh_tokens set revoked_at = now() - interval '11 seconds' where revoked`);
  r = await refresh(first);
  assert.equal(r.status, 400);
  assert.equal(r.body.error_code, 'refresh_token_already_used');
  r = await refresh(second);
  assert.equal(r.status, 400);
  assert.equal(r.body.error_code, 'refresh_token_not_found');
  r = await call(stack, '/auth/v1/user', { token: u.token });
  assert.equal(r.status, 403);
  assert.equal(r.body.error_code, 'session_not_found');

  r = await refresh('not-a-token');
  assert.equal(r.status, 400);
  assert.equal(r.body.msg, 'Invalid Refresh Token: Refresh Token Not Found');
  // Only hashes are stored.
  assert.equal(sql(stack, `select count(*) from auth.refresh_tokens where token_hash = '${second}'`), '0');
});

test('concurrent refreshes of one token all succeed (the page refreshes from several tabs)', async () => {
  const u = await signedIn(stack, {});
  const results = await Promise.all([1, 2, 3, 4].map(() => refresh(u.session.refresh_token)));
  assert.deepEqual(results.map((x) => x.status), [200, 200, 200, 200]);
  assert.equal(new Set(results.map((x) => x.body.refresh_token)).size, 4);
});

test('logout ends every session of the user; deleting the user removes sessions by cascade', async () => {
  const u = await signedIn(stack, {});
  const c2 = client(stack);
  const second = (await c2.auth.signInWithPassword({ email: u.email, password: u.password })).data.session;
  const out = await call(stack, '/auth/v1/logout', { method: 'POST', token: u.token });
  assert.equal(out.status, 204);
  assert.equal((await refresh(u.session.refresh_token)).status, 400);
  assert.equal((await refresh(second.refresh_token)).status, 400);

  const v = await signedIn(stack, {});
  sql(stack, `delete from auth.users where id = '${v.id}'`);
  assert.equal(sql(stack, `select count(*) from auth.sessions where user_id = '${v.id}'`), '0');
  assert.equal((await refresh(v.session.refresh_token)).status, 400);
});
