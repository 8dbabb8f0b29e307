// Browser tests: playwright-core driving Debian's Chromium, headless. `browserTest` gives each test a
// fresh context and page, collects uncaught page errors, and saves a screenshot when the test fails.
import { test } from 'node:test';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { ROOT } from '../../scripts/config.mjs';

export const CHROMIUM = process.env.CHROMIUM_PATH || '/usr/bin/chromium';
export const ARTIFACTS = path.join(ROOT, 'build', 'test-artifacts');

const FLAGS = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage', '--lang=vi-VN',
];

let shared;
/** One browser per test file, started on first use and closed when the process ends. */
export async function browser() {
  if (!shared) {
    shared = chromium.launch({ executablePath: CHROMIUM, headless: true, args: FLAGS });
    const b = await shared;
    process.once('beforeExit', () => b.close().catch(() => {}));
  }
  return shared;
}

export async function newPage({ viewport = { width: 1280, height: 800 }, ...contextOptions } = {}) {
  const b = await browser();
  const context = await b.newContext({ viewport, locale: 'vi-VN', timezoneId: 'Asia/Ho_Chi_Minh', ...contextOptions });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e));
  return { context, page };
}

function slug(text) {
  return text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').replace(/[^\w]+/g, '-').replace(/^-|-$/g, '').slice(0, 80);
}

/** `browserTest(name, async ({ page, context }, t) => ...)` with a screenshot on failure. */
export function browserTest(name, fn, options = {}) {
  return test(name, options, async (t) => {
    const { context, page } = await newPage(options.page);
    try {
      await fn({ page, context }, t);
    } catch (err) {
      mkdirSync(ARTIFACTS, { recursive: true });
      const file = path.join(ARTIFACTS, `${slug(name)}.png`);
      await page.screenshot({ path: file, fullPage: true }).catch(() => {});
      err.message += `\n(screenshot: ${path.relative(ROOT, file)})`;
      throw err;
    } finally {
      await context.close().catch(() => {});
    }
  });
}

export async function closeBrowser() {
  if (shared) (await shared).close().catch(() => {});
  shared = undefined;
}
