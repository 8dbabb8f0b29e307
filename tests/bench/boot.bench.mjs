// Start-up of the built page in headless Chromium: time from navigation to the final start-up log row,
// for a start with the profile of an earlier start (the local store exists: every start but the
// first), for the very first start in a fresh profile (which creates the store) and for a reload in
// the same window (sign-out reloads), and the page's size.
import { statSync, existsSync } from 'node:fs';
import path from 'node:path';
import { newPage, closeBrowser } from '../lib/browser.mjs';
import { startSite, PAGE_DIR } from '../lib/services.mjs';

const RUNS = Number(process.env.BENCH_RUNS || 15);
// the final boot row within this many times the empty page's DOMContentLoaded of the same run
const FLOOR_TIMES = 4;
const WEIGHT_TARGET_KB = 370;

const html = path.join(PAGE_DIR, 'index.html');
if (!existsSync(html)) {
  console.error('build/app/index.html is missing: run `make page` first');
  process.exit(1);
}

/** Milliseconds from navigation start to the final start-up row ("keys"), and to DOMContentLoaded.
 *  The wait is a watcher in the page, not the driver's polling (which would add its own work). */
async function measure(page) {
  await page.evaluate(() => new Promise((resolve) => {
    const booted = () => document.documentElement.dataset.booted === '1';
    if (booted()) return resolve();
    new MutationObserver(() => booted() && resolve()).observe(document.documentElement, { attributes: true, attributeFilter: ['data-booted'] });
  }));
  return page.evaluate(() => {
    const row = Log.buf.findLast((r) => r.tag === 'keys');
    const nav = performance.getEntriesByType('navigation')[0];
    return { boot: row.t - performance.timeOrigin, dcl: nav.domContentLoadedEventEnd };
  });
}

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const q = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
  return { median: q(0.5), p90: q(0.9), min: s[0], max: s[s.length - 1] };
};

const site = await startSite();
const first = { boot: [], dcl: [] };
const later = { boot: [], dcl: [] };
const reloaded = { boot: [], dcl: [] };
const floor = { dcl: [] };
// An almost empty page from the same origin: what the browser itself needs to show anything.
const FLOOR_PAGE = '<!doctype html><html lang="vi"><meta charset="utf-8"><title>x</title><p>Xin chào</p></html>';
try {
  // one unmeasured start so that the browser itself is warm
  {
    const { page, context } = await newPage({ lessTransparency: false });
    await page.goto(site.url);
    await measure(page);
    await context.close();
  }
  for (let i = 0; i < RUNS; i++) {
    const { page, context } = await newPage({ lessTransparency: false });
    await page.goto(site.url, { waitUntil: 'commit' });
    const a = await measure(page);
    first.boot.push(a.boot);
    first.dcl.push(a.dcl);
    // the next start with the same profile, once this one is closed (the desktop program has one window)
    await page.close();
    const again = await context.newPage();
    await again.goto(site.url, { waitUntil: 'commit' });
    const b = await measure(again);
    later.boot.push(b.boot);
    later.dcl.push(b.dcl);
    await again.reload();
    const c = await measure(again);
    reloaded.boot.push(c.boot);
    reloaded.dcl.push(c.dcl);
    await context.route(site.url + 'floor', (r) => r.fulfill({ body: FLOOR_PAGE, contentType: 'text/html; charset=utf-8' }));
    const blank = await context.newPage();
    await blank.goto(site.url + 'floor');
    floor.dcl.push(await blank.evaluate(() => performance.getEntriesByType('navigation')[0].domContentLoadedEventEnd));
    await context.close();
  }
} finally {
  await site.stop();
  await closeBrowser();
}

const fmt = (n) => n.toFixed(1).padStart(8);
const row = (name, xs) => {
  const s = stats(xs);
  return `| ${name.padEnd(36)} | ${fmt(s.median)} | ${fmt(s.p90)} | ${fmt(s.min)} | ${fmt(s.max)} |`;
};
const floorMs = stats(floor.dcl).median;
const targetMs = FLOOR_TIMES * floorMs;
console.log(`page start-up, headless Chromium, ${RUNS} runs (target: final boot row within ${FLOOR_TIMES}× the empty page's DOMContentLoaded, ${targetMs.toFixed(0)} ms in this run)`);
console.log('| measure (ms from navigation)         |   median |      p90 |      min |      max |');
console.log('|--------------------------------------|----------|----------|----------|----------|');
console.log(row('final boot row, existing profile', later.boot));
console.log(row('final boot row, first start', first.boot));
console.log(row('final boot row, reload in window', reloaded.boot));
console.log(row('DOMContentLoaded, existing profile', later.dcl));
console.log(row('DOMContentLoaded, first start', first.dcl));
console.log(row('DOMContentLoaded, empty page (floor)', floor.dcl));
const raw = statSync(html).size;
const br = statSync(html + '.br').size;
console.log('');
console.log('| page size            |      bytes |      KiB |');
console.log('|----------------------|------------|----------|');
console.log(`| index.html raw       | ${String(raw).padStart(10)} | ${(raw / 1024).toFixed(1).padStart(8)} |`);
console.log(`| index.html brotli    | ${String(br).padStart(10)} | ${(br / 1024).toFixed(1).padStart(8)} |`);
const verdict = (ok) => (ok ? 'met' : 'NOT met');
const times = (xs) => `${(stats(xs).median / floorMs).toFixed(1)}× the floor`;
console.log('');
console.log(`final boot row, existing profile: ${times(later.boot)}, target ≤ ${FLOOR_TIMES}×: ${verdict(stats(later.boot).median <= targetMs)}`);
console.log(`final boot row, first start:      ${times(first.boot)}, target ≤ ${FLOOR_TIMES}×: ${verdict(stats(first.boot).median <= targetMs)}`);
console.log(`page weight: ${(br / 1000).toFixed(1)} KB brotli, target ≤ ${WEIGHT_TARGET_KB} KB: ${verdict(br <= WEIGHT_TARGET_KB * 1000)}`);
