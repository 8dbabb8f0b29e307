// The own-database page in Chromium against the real stack: the downloaded setup script is the build's
// file, the preview is shortened with its note, and a secret key, a wrong address or a missing field is
// refused before any request with nothing stored. A teacher switches to a second local stack and back,
// on a copy of the page built with both stacks' origins allowed (as a school's build lists its own) and
// served from its own address.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after } from 'node:test';
import { ROOT } from '../../scripts/config.mjs';
import { buildPage } from '../../app/build.mjs';
import { browserTest, closeBrowser } from '../lib/browser.mjs';
import { openPageOnStack, startSite, startStack } from '../lib/services.mjs';
import { createUser, signedIn } from '../lib/accounts.mjs';

let stack;
let second;
let pageCopy;
let site;
after(async () => {
  if (site) await site.stop();
  await closeBrowser();
  if (stack) await stack.stop();
  if (second) await second.stop();
  if (pageCopy) rmSync(pageCopy, { recursive: true, force: true });
});

const b64url = (o) => Buffer.from(JSON.stringify(o)).toString('base64url');
const jwt = (payload) => `eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.${b64url(payload)}.c2ln`;
const result = (page) => page.textContent('#t-own-supabase [data-own="result"]');

browserTest('own database: the script handed out, the checks before any request', async ({ page: p }) => {
  stack = await startStack();
  const s = stack;
  const teacher = await createUser(s, { role: 'teacher', fullName: 'Thầy Nam' });
  await openPageOnStack(p, s);
  await signedIn(p, s, teacher);
  await p.click('#teacher-sidebar [data-route="teacher/own-supabase"]');
  await p.waitForSelector('#t-own-supabase h1:text-is("Dùng Supabase riêng (nâng cao)")');
  assert.equal(await p.textContent('#t-own-supabase [data-own="badge"]'), 'Supabase riêng của bạn', 'the test stack is not the build default');

  const built = readFileSync(path.join(ROOT, 'build', 'voxamel-supabase-setup.sql'), 'utf8');
  const [file] = await Promise.all([p.waitForEvent('download'), p.click('#t-own-supabase [data-action="download-sql"]')]);
  assert.equal(file.suggestedFilename(), 'voxamel-supabase-setup.sql');
  assert.equal(readFileSync(await file.path(), 'utf8'), built, 'the downloaded script is the build\'s file');
  assert.match(built, /^-- =+\n-- VOXAMEL — SETUP ALL-IN-ONE/);

  await p.click('#t-own-supabase [data-action="preview-sql"]');
  await p.waitForSelector('.dlg-backdrop [data-own="preview"]');
  assert.equal((await p.textContent('.dlg-backdrop [data-own="preview"]')).length, 20_000);
  assert.match(await p.textContent('.dlg-backdrop .dlg-body'), /\.\.\. \(đã rút gọn — tải file để xem đủ\)$/);
  await p.click('.dlg-backdrop [data-dlg="ok"]');

  // refused before any request
  const requests = [];
  p.on('request', (r) => { if (r.url().includes('supabase.co')) requests.push(r.url()); });
  const check = async (url, key) => {
    await p.fill('#t-own-supabase [data-field="url"]', url);
    await p.fill('#t-own-supabase [data-field="key"]', key);
    await p.click('#t-own-supabase [data-action="test"]');
    await p.waitForFunction(() => !/Đang kiểm tra/.test(document.querySelector('#t-own-supabase [data-own="result"]').textContent));
    return result(p);
  };
  assert.equal(await check('https://abc.supabase.co', jwt({ role: 'service_role' })),
    'Đây là key bí mật (service_role) — KHÔNG dùng. Hãy copy "anon public key".');
  assert.equal(await check('https://abc.supabase.co/x', 'sb_publishable_a'),
    'URL không đúng format. Phải dạng https://abcdefghijklmnop.supabase.co');
  assert.equal(await check('', 'sb_publishable_a'), 'Vui lòng nhập đủ URL và Key');
  assert.deepEqual(requests, []);
  assert.equal(await p.evaluate(() => localStorage.getItem('sb_key')), s.publishableKey, 'nothing stored');
});

browserTest('own database: a teacher switches to a second stack and back', async ({ page: p }) => {
  stack ??= await startStack();
  second = await startStack({ private: true });
  pageCopy = mkdtempSync(path.join(os.tmpdir(), 'voxamel-page-'));
  const origins = [stack.url, second.url].map((u) => new URL(u).origin);
  const [first, other] = await Promise.all([
    createUser(stack, { role: 'teacher', fullName: 'Cô Hạnh' }),
    createUser(second, { role: 'teacher', fullName: 'Cô Hạnh (trường)' }),
    buildPage({ out: pageCopy, env: { ...process.env, VOXAMEL_EXTRA_PROJECT_ORIGINS: origins.join(' ') } }),
  ]);
  site = await startSite({ dir: pageCopy });
  await p.addInitScript(({ url, key }) => {
    if (!localStorage.getItem('sb_url')) {
      localStorage.setItem('sb_url', url);
      localStorage.setItem('sb_key', key);
    }
  }, { url: stack.url.replace(/\/$/, ''), key: stack.publishableKey });
  await p.goto(site.url);
  await p.waitForSelector('html[data-booted]');
  await signedIn(p, stack, first);

  const switchTo = async (target) => {
    await p.click('#teacher-sidebar [data-route="teacher/own-supabase"]');
    await p.waitForSelector('#t-own-supabase [data-field="url"]');
    await p.fill('#t-own-supabase [data-field="url"]', target.url + '/');
    await p.fill('#t-own-supabase [data-field="key"]', target.publishableKey);
    await p.click('#t-own-supabase [data-action="test"]');
    await p.waitForSelector('#t-own-supabase [data-own-result="ok"]');
    await p.click('#t-own-supabase [data-action="switch"]');
    await Promise.all([p.waitForNavigation(), p.click('.dlg-backdrop [data-dlg="ok"]')]);
    await p.waitForSelector('html[data-booted]');
    assert.deepEqual(await p.evaluate(() => [localStorage.getItem('sb_url'), localStorage.getItem('sb_session')]),
      [target.url.replace(/\/$/, ''), null], 'the new project is stored, the old session is gone');
    await p.waitForSelector('[data-auth="google"]');
  };

  await switchTo(second);
  await signedIn(p, second, other);
  assert.equal(await p.evaluate(() => Auth.user.id), other.id, 'signed in on the second stack');
  await p.click('#teacher-sidebar [data-route="teacher/own-supabase"]');
  await p.waitForSelector(`#t-own-supabase [data-own="url"]:text-is(${JSON.stringify(second.url.replace(/\/$/, ''))})`);
  assert.equal(await p.textContent('#t-own-supabase [data-own="badge"]'), 'Supabase riêng của bạn');

  await switchTo(stack);
  await signedIn(p, stack, first);
  assert.equal(await p.evaluate(() => Auth.user.id), first.id, 'back on the first stack');
  assert.deepEqual(p.errors, []);
});
