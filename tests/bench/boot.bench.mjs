// Start-up of the built page in headless Chromium: time from navigation to the final start-up log row,
// for a start with the profile of an earlier start (the local store exists: every start but the
// first), for the very first start in a fresh profile (which creates the store) and for a reload in
// the same window (sign-out reloads), and the page's size.
import { statSync, existsSync } from 'node:fs';
import path from 'node:path';
import { newPage, closeBrowser } from '../lib/browser.mjs';
import { startSite, PAGE_DIR } from '../lib/services.mjs';

const RUNS = Number(process.env.BENCH_RUNS || 15);
const TARGET_MS = 150;

const html = path.join(PAGE_DIR, 'index.html');
if (!existsSync(html)) {
  console.error('build/app/index.html is missing: run `make page` first');
  process.exit(1);
}

/** Milliseconds from navigation start to the final start-up row ("keys"), and to DOMContentLoaded. */
async function measure(page) {
  await page.waitForSelector('html[data-booted="1"]');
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
    await page.goto(site.url);
    const a = await measure(page);
    first.boot.push(a.boot);
    first.dcl.push(a.dcl);
    const again = await context.newPage();
    await again.goto(site.url);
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
  return `| ${name.padEnd(34)} | ${fmt(s.median)} | ${fmt(s.p90)} | ${fmt(s.min)} | ${fmt(s.max)} |`;
};
console.log(`page start-up, headless Chromium, ${RUNS} runs (target: final boot row under ${TARGET_MS} ms)`);
console.log('| measure (ms from navigation)       |   median |      p90 |      min |      max |');
console.log('|------------------------------------|----------|----------|----------|----------|');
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
const verdict = (xs) => (stats(xs).median < TARGET_MS ? 'met' : 'NOT met');
console.log(`\ntarget ${TARGET_MS} ms, median: existing profile ${verdict(later.boot)}; first start ${verdict(first.boot)}`);
