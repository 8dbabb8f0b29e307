// Browser sign-in through the local sign-in page: the Vietnamese form, the return to the site with
// the session in the address fragment, and the checks on where a flow may return to.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { browserTest, closeBrowser } from '../../tests/lib/browser.mjs';
import { startStack } from '../../tests/lib/services.mjs';
import { call } from './helpers.mjs';

let stack;
before(async () => {
  stack = await startStack();
});
after(async () => {
  await closeBrowser();
  await stack?.stop();
});

const authorize = (redirect) =>
  `${stack.url}/auth/v1/authorize?provider=google&redirect_to=${encodeURIComponent(redirect)}&access_type=offline&prompt=consent`;

function fragment(location) {
  return Object.fromEntries(new URLSearchParams(location.slice(location.indexOf('#') + 1)));
}

browserTest('a person signs in on the local page and comes back with tokens in the fragment', async ({ page }) => {
  const site = `${stack.url}/`;
  const email = `hoc-sinh-${Date.now()}@example.vn`;
  await page.goto(authorize(site));
  assert.equal(await page.title(), 'Đăng nhập — Voxamel');
  assert.equal(await page.textContent('h1'), 'Đăng nhập Voxamel');
  assert.equal(await page.textContent('label[for=email]'), 'Email');
  assert.equal(await page.textContent('label[for=full_name]'), 'Họ và tên');

  // The server checks the input too (the browser's own checks are taken off here).
  await page.evaluate(() => document.querySelectorAll('input').forEach((i) => { i.removeAttribute('required'); i.type = 'text'; }));
  await page.fill('#email', 'khong-phai-email');
  await page.fill('#full_name', 'Nguyễn Văn Bình');
  await page.click('button[type=submit]');
  assert.equal(await page.textContent('.error'), 'Email không hợp lệ.');
  assert.equal(await page.inputValue('#full_name'), 'Nguyễn Văn Bình');

  await page.fill('#email', email);
  const [answer] = await Promise.all([
    page.waitForResponse((r) => r.url().endsWith('/auth/v1/local')),
    page.click('button[type=submit]'),
  ]);
  assert.equal(answer.status(), 303);
  const location = answer.headers().location;
  assert.ok(location.startsWith(`${site}#access_token=`), location);
  const f = fragment(location);
  assert.equal(f.expires_in, '3600');
  assert.equal(f.token_type, 'bearer');
  assert.ok(f.refresh_token);
  await page.waitForURL((u) => u.href.startsWith(site));

  const user = await call(stack, '/auth/v1/user', { token: f.access_token });
  assert.equal(user.status, 200);
  assert.equal(user.body.email, email);
  assert.equal(user.body.user_metadata.full_name, 'Nguyễn Văn Bình');
  assert.equal(user.body.app_metadata.provider, 'local');
  assert.ok(user.body.email_confirmed_at);
  const refreshed = await call(stack, '/auth/v1/token?grant_type=refresh_token', { method: 'POST', body: { refresh_token: f.refresh_token } });
  assert.equal(refreshed.status, 200);
});

/** GET the form, then POST it back as a script would: {status, location, html}. */
async function submitLocal(redirect, { withCookie = true, email = `k-${Date.now()}@example.vn` } = {}) {
  const form = await fetch(authorize(redirect));
  const cookie = form.headers.get('set-cookie').split(';')[0];
  const state = /name="state" value="([^"]+)"/.exec(await form.text())[1].replace(/&quot;/g, '"');
  const res = await fetch(`${stack.url}/auth/v1/local`, {
    method: 'POST',
    redirect: 'manual',
    headers: { 'content-type': 'application/x-www-form-urlencoded', ...(withCookie ? { cookie } : {}) },
    body: new URLSearchParams({ state, email, full_name: 'Khách' }).toString(),
  });
  return { status: res.status, location: res.headers.get('location'), html: await res.text() };
}

test('the flow returns only to the service itself or a configured address', async () => {
  const site = `${stack.url}/`;
  for (const evil of ['https://evil.example/steal', 'javascript:alert(1)', `${stack.url}.evil.example/`, '//evil.example/']) {
    const r = await submitLocal(evil);
    assert.equal(r.status, 303, evil);
    assert.ok(r.location.startsWith(`${site}#access_token=`), `${evil} → ${r.location}`);
  }
  const own = await submitLocal(`${stack.url}/?invite=abc`);
  assert.ok(own.location.startsWith(`${stack.url}/?invite=abc#access_token=`), own.location);
  const loopbackAlias = await submitLocal(stack.url.replace('127.0.0.1', 'localhost') + '/');
  assert.ok(loopbackAlias.location.startsWith(stack.url.replace('127.0.0.1', 'localhost')), loopbackAlias.location);
});

test('a form posted without the browser cookie of its own flow is refused', async () => {
  const r = await submitLocal(`${stack.url}/`, { withCookie: false });
  assert.equal(r.status, 400);
  assert.equal(r.location, null);
  assert.match(r.html, /Phiên đăng nhập đã hết hạn hoặc không hợp lệ/);
  const other = await fetch(authorize(`${stack.url}/`));
  assert.match(other.headers.get('content-security-policy'), /frame-ancestors 'none'/);
  // Behind a reverse proxy the local page is not offered (unless switched on explicitly).
  const proxied = await fetch(authorize(`${stack.url}/`), { headers: { 'x-forwarded-for': '203.0.113.7' } });
  assert.equal(proxied.status, 400);
  const unknownProvider = await fetch(`${stack.url}/auth/v1/authorize?provider=github`);
  assert.equal(unknownProvider.status, 400);
});
