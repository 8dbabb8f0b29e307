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

browserTest('screens start-up does not need run on first use: each runs once, publishes its names, and its code is then dropped', async ({ page }) => {
  await page.goto(site.url);
  await page.waitForSelector('html[data-booted="1"]');
  const state = await page.evaluate(() => {
    const getters = Object.getOwnPropertyNames(window).filter((n) => Object.getOwnPropertyDescriptor(window, n)?.get && /^[A-Z]/.test(n) && document.querySelector('script[data-chunks]'));
    return { getters, blocks: document.querySelectorAll('script[type="text/plain"][data-chunks]').length };
  });
  // the start-up parts have run and their block is gone; the rest wait in one packed block
  assert.equal(state.blocks, 1);
  assert.ok(state.getters.includes('LeaderboardModule') && state.getters.includes('TeacherBattleModule'), state.getters.join());
  assert.ok(!state.getters.includes('QuestionBankModule'));
  const ran = await page.evaluate((names) => names.map((n) => [n, typeof window[n], typeof Object.getOwnPropertyDescriptor(window, n).get]), state.getters);
  for (const [name, type, getter] of ran) {
    assert.equal(type, 'object', name);
    assert.equal(getter, 'undefined', name);
  }
  assert.equal(await page.evaluate(() => document.querySelectorAll('script[type="text/plain"][data-chunks]').length), 0);
  // a screen entered after that draws as before
  await page.click('.sidebar [data-route="teacher/leaderboard"]');
  await page.waitForSelector('#t-leaderboard.active');
  assert.deepEqual(page.errors, []);
});
