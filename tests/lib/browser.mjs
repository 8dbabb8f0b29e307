// Browser tests: playwright-core driving Debian's Chromium, headless. `browserTest` gives each test a
// fresh context and page, collects uncaught page errors, and saves a screenshot when the test fails.
import { test } from 'node:test';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { ROOT } from '../../scripts/config.mjs';

// Tests drive Chromium's headless shell: the same engine without the desktop browser around it. A new
// page there costs a fraction of the CPU time (the full browser spends over a second of CPU on the
// first page of each new context), and the browser tier is bound by CPU on two cores. Benchmarks
// measure the full browser, what a person runs (scripts/bench.sh sets CHROMIUM_PATH).
const HEADLESS_SHELL = '/usr/bin/chromium-headless-shell';
export const CHROMIUM = process.env.CHROMIUM_PATH || (existsSync(HEADLESS_SHELL) ? HEADLESS_SHELL : '/usr/bin/chromium');
export const ARTIFACTS = path.join(ROOT, 'build', 'test-artifacts');

export const FLAGS = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage', '--lang=vi-VN',
];

let shared;
/**
 * The browser of this test file, on first use: the run's shared Chromium when scripts/test-e2e.sh
 * started one (VOXAMEL_BROWSER_WS), else one of its own. Closed (or left) when the process ends.
 */
export async function browser() {
  if (!shared) {
    const ws = process.env.VOXAMEL_BROWSER_WS;
    shared = ws ? chromium.connect(ws) : chromium.launch({ executablePath: CHROMIUM, headless: true, args: FLAGS });
    const b = await shared;
    process.once('beforeExit', () => b.close().catch(() => {}));
  }
  return shared;
}

// The shared browser keeps downloads on its side of the connection, where `download.path()` is not
// offered; there it saves a copy into a folder of this context first, so tests read downloads alike.
function downloadsHere(context) {
  if (!process.env.VOXAMEL_BROWSER_WS) return () => {};
  let dir;
  let n = 0;
  const onDownload = (download) => {
    let saved;
    download.path = () => (saved ??= (async () => {
      dir ??= mkdtempSync(path.join(os.tmpdir(), 'voxamel-downloads-'));
      const file = path.join(dir, `${++n}-${download.suggestedFilename()}`);
      await download.saveAs(file);
      return file;
    })());
  };
  const watched = new WeakSet();
  const watch = (page) => {
    if (watched.has(page)) return;
    watched.add(page);
    page.on('download', onDownload);
  };
  context.on('page', watch);
  context.on('close', () => { if (dir) rmSync(dir, { recursive: true, force: true }); });
  return watch;
}

/** A page in a new context; tests ask for less transparency (benchmarks pass `lessTransparency: false`
 *  to measure what a person gets by default). */
export async function newPage({ viewport = { width: 1280, height: 800 }, lessTransparency = true, ...contextOptions } = {}) {
  const b = await browser();
  const context = await b.newContext({ viewport, locale: 'vi-VN', timezoneId: 'Asia/Ho_Chi_Minh', ...contextOptions });
  const watchDownloads = downloadsHere(context);
  // A fresh profile starts without a database project (demonstration mode, no sign-in screen) unless
  // the test points it at one (openPageOnStack) or sets one itself.
  await context.addInitScript(() => {
    try {
      if (localStorage.getItem('sb_url') === null) localStorage.setItem('sb_url', '');
    } catch { /* a document without storage (about:blank, an opaque origin) */ }
  });
  const page = await context.newPage();
  // Less transparency, as a person may ask for: the frosted-glass blurs cost the software compositor
  // a full-screen blur per frame, seconds per click on a busy machine.
  if (lessTransparency) {
    const cdp = await context.newCDPSession(page);
    await cdp.send('Emulation.setEmulatedMedia', { features: [{ name: 'prefers-reduced-transparency', value: 'reduce' }] });
  }
  watchDownloads(page);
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
