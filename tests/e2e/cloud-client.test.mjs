// The page's request client against the real stack (PostgreSQL + voxamel-cloud serving the page):
// a teacher signs in, reads their own profile through Cloud, survives a refused access token by one
// refresh and repeat, and reads nothing without a session.
import assert from 'node:assert/strict';
import { createHmac } from 'node:crypto';
import { after } from 'node:test';
import { browserTest, closeBrowser } from '../lib/browser.mjs';
import { openPageOnStack, startStack } from '../lib/services.mjs';

// The request client as start-up exposes it: SBConfig, Cloud and Auth on `window`.
/** The same token, expired a minute ago, signed again with the service's secret. */
function expired(token, secret) {
  const [head, body] = token.split('.');
  const claims = JSON.parse(Buffer.from(body, 'base64url').toString());
  const payload = Buffer.from(JSON.stringify({ ...claims, exp: Math.floor(Date.now() / 1000) - 60 })).toString('base64url');
  return `${head}.${payload}.${createHmac('sha256', secret).update(`${head}.${payload}`).digest('base64url')}`;
}

let stack;
after(async () => {
  await closeBrowser();
  if (stack) await stack.stop();
});

browserTest('a signed-in teacher reads their own profile through Cloud; an expired token is refreshed once', async ({ page }) => {
  stack = await startStack();
  const email = `thu.ha.${Date.now()}@truong.vn`;
  const password = 'mat-khau-1';
  const created = await fetch(stack.url + '/auth/v1/admin/users', {
    method: 'POST',
    headers: { apikey: stack.publishableKey, authorization: 'Bearer ' + stack.serviceKey, 'content-type': 'application/json' },
    body: JSON.stringify({ email, password, email_confirm: true, user_metadata: { role: 'teacher', full_name: 'Cô Thu Hà' } }),
  });
  assert.equal(created.status, 200, await created.text());

  await openPageOnStack(page, stack);
  const session = await page.evaluate(async ({ url, key, email, password }) => {
    SBConfig.set(url + '/', key);
    window.anonymousRead = await Cloud._rest('/profiles?select=id');
    const s = await Auth._api('/auth/v1/token?grant_type=password', { method: 'POST', body: { email, password } });
    Auth._saveSession(s);
    Auth.user = s.user;
    return s;
  }, { url: stack.url, key: stack.publishableKey, email, password });

  const seen = await page.evaluate(async ({ stale }) => {
    const enabled = Cloud.enabled();
    const read = () => Cloud._rest('/profiles?id=' + Cloud.eq(Cloud.uuid(Auth.user.id)) + '&select=role,full_name');
    const profile = await read();
    // The access token has expired: the service says so, the client refreshes once and reads again.
    const before = Auth._session();
    Auth._saveSession({ ...before, access_token: stale });
    const requests = [];
    const realFetch = window.fetch;
    window.fetch = async (url, init) => {
      const res = await realFetch(url, init);
      const text = await res.clone().text();
      requests.push(`${new URL(url).pathname} ${res.status}${res.ok ? '' : ' ' + JSON.parse(text).message}`);
      return res;
    };
    const afterRefresh = await read();
    window.fetch = realFetch;
    const renewed = Auth._session();
    return {
      anonymous: window.anonymousRead, enabled, profile, afterRefresh, requests,
      rotated: renewed.refresh_token !== before.refresh_token && renewed.access_token !== stale && renewed.user.id === before.user.id,
      storedUrl: SBConfig.url,
    };
  }, { stale: expired(session.access_token, stack.jwtSecret()) });

  assert.deepEqual(seen.anonymous, [], 'nobody signed in: the project key reads no profile');
  assert.equal(seen.storedUrl, stack.url);
  assert.equal(seen.enabled, true);
  assert.deepEqual(seen.profile, [{ role: 'teacher', full_name: 'Cô Thu Hà' }]);
  assert.deepEqual(seen.afterRefresh, seen.profile);
  assert.equal(seen.requests.length, 3, seen.requests.join('\n'));
  assert.match(seen.requests[0], /^\/rest\/v1\/profiles 401 .*JWT expired/i);
  assert.equal(seen.requests[1], '/auth/v1/token 200');
  assert.equal(seen.requests[2], '/rest/v1/profiles 200');
  assert.equal(seen.rotated, true, 'the refresh stored a new session');
  assert.deepEqual(page.errors, []);
});
