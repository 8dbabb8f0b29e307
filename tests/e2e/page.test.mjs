import { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { browserTest, closeBrowser } from '../lib/browser.mjs';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { ROOT } from '../../scripts/config.mjs';
import { startSite } from '../lib/services.mjs';

let site;
before(async () => { site = await startSite(); });
after(async () => { await site?.stop(); await closeBrowser(); });

browserTest('the page loads with its Vietnamese head and security policy', async ({ page }) => {
  const res = await page.goto(site.url);
  assert.equal(res.status(), 200);
  assert.equal(await page.title(), 'Voxamel — Trợ lý ôn thi thông minh');
  assert.equal(await page.getAttribute('html', 'lang'), 'vi');
  const csp = await page.getAttribute('meta[http-equiv="Content-Security-Policy"]', 'content');
  assert.match(csp, /^default-src 'self'; script-src 'self' 'unsafe-inline';/);
  assert.doesNotMatch(csp, /frame-ancestors/);
  assert.match(res.headers()['content-security-policy'], /frame-ancestors 'none'/);
  assert.deepEqual(page.errors, []);
});

browserTest('the page carries the database setup script, decoded to the same text', async ({ page }) => {
  await page.goto(site.url);
  await page.waitForSelector('html[data-booted]');
  const carried = await page.evaluate(() => globalThis.__VOXAMEL_SQL_SETUP__);
  assert.equal(carried, readFileSync(path.join(ROOT, 'build', 'voxamel-supabase-setup.sql'), 'utf8'));
  assert.match(carried, /create table if not exists public\.profiles/i);
});
