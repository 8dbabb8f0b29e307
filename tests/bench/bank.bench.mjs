// The question bank with 10,000 questions in the local store, in headless Chromium on the built page:
// the time from a click on the sidebar entry until the first rows are painted (the newest records read
// first), until the whole list is painted (every record read unless they are in memory, the search
// index built, the rows in view drawn), and the time from a search keystroke until the narrowed list
// is painted. The search waits 200 ms after the last keystroke before it filters; the table shows that
// wait apart from the work the keystroke then costs.
import { existsSync } from 'node:fs';
import path from 'node:path';
import { newPage, closeBrowser } from '../lib/browser.mjs';
import { startSite, PAGE_DIR } from '../lib/services.mjs';
import { makeBankQuestions, seedQuestions } from '../fixtures/bank-fixtures.mjs';

const N = Number(process.env.BENCH_BANK_QUESTIONS || 10000);
const RUNS = Number(process.env.BENCH_RUNS || 10);
const FIRST_ROWS_TARGET_MS = 300;
const AGAIN_TARGET_MS = 60;
const KEY_TARGET_MS = 50;
const TYPED = 'quang hợp';

if (!existsSync(path.join(PAGE_DIR, 'index.html'))) {
  console.error('build/app/index.html is missing: run `make page` first');
  process.exit(1);
}

// In the page: helpers that resolve once the next frame has been painted, and that watch the list.
const PAGE_HELPERS = () => {
  window.__painted = () => new Promise((resolve) => requestAnimationFrame(() => {
    const ch = new MessageChannel();
    ch.port1.onmessage = () => resolve(performance.now());
    ch.port2.postMessage(0);
  }));
  window.__changed = (sel) => new Promise((resolve) => {
    const mo = new MutationObserver(() => {
      mo.disconnect();
      resolve();
    });
    mo.observe(document.querySelector(sel), { childList: true, subtree: true, characterData: true });
  });
};

async function start(page, url) {
  await page.goto(url);
  await page.waitForSelector('html[data-booted="1"]');
  await page.evaluate(PAGE_HELPERS);
}

/**
 * Click on the sidebar entry → { first: first rows painted, whole: list painted with every question
 * counted }.
 */
function openBank(page, n) {
  return page.evaluate(async (total) => {
    // From whatever page is showing (the start page right after start-up); from the bank itself the
    // dashboard is opened first.
    if (document.querySelector('#t-question-bank.active')) {
      document.querySelector('.sidebar [data-route="teacher/dashboard"]').click();
      await window.__painted();
    }
    const t0 = performance.now();
    document.querySelector('.sidebar [data-route="teacher/question-bank"]').click();
    const want = total + ' câu hỏi';
    let first = null;
    while (document.querySelector('#qb-count')?.textContent !== want || !document.querySelector('#qb-rows .qb-row')) {
      if (!first && document.querySelector('#qb-rows .qb-row')) first = window.__painted();
      await new Promise((r) => setTimeout(r, 1));
    }
    const whole = (await window.__painted()) - t0;
    return { first: first ? (await first) - t0 : whole, whole };
  }, n);
}

/** The same click on an entry whose page has nothing to load: what a page switch costs by itself. */
function openStaticPage(page) {
  return page.evaluate(async () => {
    document.querySelector('.sidebar [data-route="teacher/dashboard"]').click();
    await window.__painted();
    const t0 = performance.now();
    document.querySelector('.sidebar [data-route="teacher/feedback"]').click();
    return (await window.__painted()) - t0;
  });
}

/** Types the text letter by letter: per keystroke, the time to the painted list and the work after the wait. */
function typeSearch(page, text) {
  return page.evaluate(async (typed) => {
    const bank = window.QuestionBankModule;
    const input = document.querySelector('#qb-search');
    const draw = bank._drawList;
    let fired = 0;
    bank._drawList = function wrapped(...args) {
      fired = performance.now();
      return draw.apply(this, args);
    };
    const out = [];
    try {
      for (let i = 1; i <= typed.length; i++) {
        const value = typed.slice(0, i);
        if (value.endsWith(' ')) continue; // a space alone narrows nothing new
        const changed = window.__changed('#qb-count');
        const t0 = performance.now();
        input.value = value;
        input.dispatchEvent(new Event('input', { bubbles: true }));
        await changed;
        const t1 = await window.__painted();
        out.push({ value, total: t1 - t0, work: t1 - fired, shown: document.querySelector('#qb-count').textContent });
      }
      input.value = '';
      bank.filterText = '';
      draw.call(bank);
    } finally {
      bank._drawList = draw;
    }
    return out;
  }, text);
}

/** A chapter chosen in the filter (no wait: applied at once) → painted. */
function pickChapter(page, chapter) {
  return page.evaluate(async (ch) => {
    const select = document.querySelector('#qb-chapter');
    const changed = window.__changed('#qb-count');
    const t0 = performance.now();
    select.value = ch;
    select.dispatchEvent(new Event('change', { bubbles: true }));
    await changed;
    const t1 = await window.__painted();
    select.value = '';
    select.dispatchEvent(new Event('change', { bubbles: true }));
    return t1 - t0;
  }, chapter);
}

/** A jump to the middle of the list → the rows there painted. */
function scrollJump(page) {
  return page.evaluate(async () => {
    const scroll = document.querySelector('#qb-scroll');
    scroll.scrollTop = 0;
    await window.__painted();
    const changed = window.__changed('#qb-rows');
    const t0 = performance.now();
    scroll.scrollTop = scroll.scrollHeight / 2;
    await changed;
    return (await window.__painted()) - t0;
  });
}

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const q = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
  return { median: q(0.5), p90: q(0.9), min: s[0], max: s[s.length - 1] };
};

const site = await startSite();
const rows = { read: [], coldFirst: [], cold: [], idleFirst: [], idle: [], warm: [], floor: [], keyTotal: [], keyWork: [], chapter: [], scroll: [] };
let narrowing = [];
try {
  const { page, context } = await newPage({ lessTransparency: false });
  await start(page, site.url);
  await seedQuestions(page, makeBankQuestions(N, { chapters: Array.from({ length: 12 }, (_, i) => 'Ch.' + (i + 1)) }));
  const stored = await page.evaluate(() => DB.count('questions'));
  if (stored !== N) throw new Error(`seeded ${stored} questions, expected ${N}`);
  await openBank(page, N); // one unmeasured run: the browser and the page warm up
  for (let r = 0; r < RUNS; r++) {
    // for reference: a fresh start, then only the read of every question record from the store
    await start(page, site.url);
    rows.read.push(await page.evaluate(async () => {
      const t0 = performance.now();
      await DB.all('questions');
      return performance.now() - t0;
    }));
    // a fresh start of the page, the bank opened as soon as start-up is done: the store is read then
    await start(page, site.url);
    const cold = await openBank(page, N);
    rows.coldFirst.push(cold.first);
    rows.cold.push(cold.whole);
    // a fresh start, the teacher looks around for a second: the bank was read ahead while idle
    await start(page, site.url);
    await page.waitForTimeout(1000);
    const idle = await openBank(page, N);
    rows.idleFirst.push(idle.first);
    rows.idle.push(idle.whole);
    // a page that loads nothing, then back to the bank: its records are in memory, only their
    // number is checked
    rows.floor.push(await openStaticPage(page));
    rows.warm.push((await openBank(page, N)).whole);
    const keys = await typeSearch(page, TYPED);
    for (const k of keys) {
      rows.keyTotal.push(k.total);
      rows.keyWork.push(k.work);
    }
    if (r === 0) narrowing = keys;
    rows.chapter.push(await pickChapter(page, 'Ch.7'));
    rows.scroll.push(await scrollJump(page));
  }
  await context.close();
} finally {
  await site.stop();
  await closeBrowser();
}

const fmt = (n) => n.toFixed(1).padStart(8);
const line = (name, xs) => {
  const s = stats(xs);
  return `| ${name.padEnd(44)} | ${fmt(s.median)} | ${fmt(s.p90)} | ${fmt(s.min)} | ${fmt(s.max)} |`;
};
console.log(`question bank with ${N} questions, headless Chromium, ${RUNS} runs`);
console.log(`| measure (ms, until the list is painted)      |   median |      p90 |      min |      max |`);
console.log('|----------------------------------------------|----------|----------|----------|----------|');
console.log(line('first rows, opened right after start-up', rows.coldFirst));
console.log(line('whole list, opened right after start-up', rows.cold));
console.log(line('reading every record alone (DB.all), fresh', rows.read));
console.log(line('first rows, opened 1 s after start-up', rows.idleFirst));
console.log(line('whole list, opened 1 s after start-up', rows.idle));
console.log(line('open the bank again', rows.warm));
console.log(line('open a page with nothing to load (floor)', rows.floor));
console.log(line('search keystroke: work after the 200 ms wait', rows.keyWork));
console.log(line('search keystroke: total incl. the 200 ms wait', rows.keyTotal));
console.log(line('chapter filter change (applied at once)', rows.chapter));
console.log(line('scroll jump to the middle of the list', rows.scroll));
console.log('');
console.log('| typed          | list after the keystroke          |');
console.log('|----------------|-----------------------------------|');
for (const k of narrowing) console.log(`| ${k.value.padEnd(14)} | ${k.shown.padEnd(33)} |`);
const targets = [
  ['first rows painted, opened right after start-up', rows.coldFirst, FIRST_ROWS_TARGET_MS],
  ['first rows painted, opened 1 s after start-up', rows.idleFirst, FIRST_ROWS_TARGET_MS],
  ['open the bank again (settled)', rows.warm, AGAIN_TARGET_MS],
  ['search keystroke: work after the 200 ms wait', rows.keyWork, KEY_TARGET_MS],
  ['whole list, opened right after start-up', rows.cold, null],
];
console.log('');
console.log('| figure (median)                                  |   median |   target | verdict  |');
console.log('|--------------------------------------------------|----------|----------|----------|');
for (const [name, xs, target] of targets) {
  const m = stats(xs).median;
  const verdict = target === null ? '(figure)' : m < target ? 'met' : 'NOT met';
  console.log(`| ${name.padEnd(48)} | ${fmt(m)} | ${target === null ? '       —' : ('< ' + target).padStart(8)} | ${verdict.padEnd(8)} |`);
}
