// Printing in Chromium on the built page, local data only: a 40-question exam in the three modes.
// "In" must reach window.print() once the pages are planned; the paper is then printed to PDF with the
// page's own sheet size and read back page by page with poppler (pdftotext, pdftoppm): only the
// preview prints, no page marker, every question whole on one page, as many pages as the preview's
// last marker says, no page but the last under half full. Again at 130 % text size in the dark scheme.
// The pages are kept as PNG files in build/test-artifacts/print/ for a person to look at.
import { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { browserTest, closeBrowser, ARTIFACTS } from '../lib/browser.mjs';
import { startSite } from '../lib/services.mjs';

const QUESTIONS = 40;
const PAGE_OF = { exam: 't-print', answer: 't-print-answer', sheet: 't-print-sheet' };
const ROUTE_OF = { exam: 'teacher/print', answer: 'teacher/print-answer', sheet: 'teacher/print-sheet' };
const PNG_DIR = path.join(ARTIFACTS, 'print');

let site;
let tmp;
before(async () => {
  site = await startSite();
  tmp = mkdtempSync(path.join(os.tmpdir(), 'voxamel-print-'));
  mkdirSync(PNG_DIR, { recursive: true });
});
after(async () => {
  await site?.stop();
  await closeBrowser();
  if (tmp) rmSync(tmp, { recursive: true, force: true });
});

/** A teacher's exam of 40 questions; every seventh has a long stem. Record text with markup stays text. */
async function openWithExam(page) {
  await page.goto(site.url);
  await page.waitForSelector('html[data-booted="1"]');
  await page.evaluate(async (n) => {
    const ids = [];
    const long = ' Phân tích đoạn mô tả thí nghiệm sau, cho biết ý nghĩa của hiện tượng quan sát được và giải thích vì sao kết quả lại như vậy.'.repeat(3);
    for (let i = 1; i <= n; i++) {
      const id = window.uid();
      ids.push(id);
      await window.DB.put('questions', {
        id, stem: `Nội dung câu ${i} <b>x</b>${i % 7 === 3 ? long : ''}`, correct: 'ABCD'[i % 4], chapter: 'Chương 1', createdAt: Date.now(),
        choices: ['A', 'B', 'C', 'D'].map((key) => ({ key, text: `Phương án ${key}${i}` })),
      });
    }
    await window.DB.put('exams', { id: window.uid(), title: 'Kiểm tra 45 phút — Sinh 12', duration: 45, questionIds: ids, createdAt: Date.now() });
  }, QUESTIONS);
  await page.evaluate(() => { window.printCalls = 0; window.print = () => { window.printCalls++; }; });
}

const run = (cmd, args) => execFileSync(cmd, args, { encoding: 'utf8' });

/** Page texts and, per page, how far down its lowest word sits (0–1). */
function readPdf(file) {
  const pages = Number(/Pages:\s+(\d+)/.exec(run('pdfinfo', [file]))[1]);
  const texts = [];
  const fill = [];
  for (let p = 1; p <= pages; p++) {
    texts.push(run('pdftotext', ['-f', String(p), '-l', String(p), '-layout', file, '-']));
    const bbox = run('pdftotext', ['-f', String(p), '-l', String(p), '-bbox', file, '-']);
    const height = Number(/<page width="[\d.]+" height="([\d.]+)"/.exec(bbox)[1]);
    const bottoms = [...bbox.matchAll(/yMax="([\d.]+)"/g)].map((m) => Number(m[1]));
    fill.push(Math.max(0, ...bottoms) / height);
  }
  return { pages, texts, fill };
}

/** The mean grey level (0–255) of a page rendered by pdftoppm: white paper is near 255. */
function meanGrey(file, pageNo) {
  const base = path.join(tmp, 'grey');
  run('pdftoppm', ['-r', '20', '-gray', '-f', String(pageNo), '-l', String(pageNo), '-singlefile', file, base]);
  const data = readFileSync(base + '.pgm');
  // P5 header: magic, width, height, max, each followed by whitespace
  let i = 0;
  for (let fields = 0; fields < 4; i++) if (/\s/.test(String.fromCharCode(data[i])) && !/\s/.test(String.fromCharCode(data[i - 1]))) fields++;
  const pixels = data.subarray(i);
  return pixels.reduce((a, b) => a + b, 0) / pixels.length;
}

/** Clicks "In" on a print page, prints it to PDF, and checks it page by page. */
async function printAndCheck(page, mode, label) {
  await page.evaluate((r) => Nav.go(r), ROUTE_OF[mode]);
  const pageId = PAGE_OF[mode];
  await page.waitForSelector(`#${pageId} .pr-preview[data-pages]`);
  const before = await page.evaluate(() => window.printCalls);
  await page.click(`#${pageId} .pr-item [data-action="print"]`);
  await page.waitForFunction((n) => window.printCalls === n + 1, before);
  const markers = await page.$$eval(`#${pageId} .pr-marker`, (ms) => ms.map((m) => m.textContent));
  const last = /^── Trang (\d+) \/ (\d+) ──$/.exec(markers.at(-1));
  assert.ok(last && last[1] === last[2], `${label}: the preview ends with its last page marker (${markers.at(-1)})`);
  assert.equal(await page.$eval(`#${pageId} .pr-preview`, (e) => [...e.querySelectorAll('b')].filter((b) => b.textContent === 'x').length), 0,
    `${label}: record text is escaped`);

  const file = path.join(tmp, `${label}.pdf`);
  await page.pdf({ path: file, preferCSSPageSize: true, printBackground: true });
  const { pages, texts, fill } = readPdf(file);
  run('pdftoppm', ['-r', '50', '-png', file, path.join(PNG_DIR, label)]);
  const all = texts.join('\n');
  assert.equal(pages, Number(last[2]), `${label}: as many pages as the preview's last marker`);
  assert.doesNotMatch(all, /── Trang/, `${label}: no page marker printed`);
  assert.doesNotMatch(all, /Xem trước|Ngân hàng câu hỏi|Chọn đề, xem trước/, `${label}: only the preview prints`);
  fill.slice(0, -1).forEach((f, i) => assert.ok(f > 0.5, `${label}: page ${i + 1} is only ${Math.round(f * 100)} % full`));
  for (let i = 1; i <= QUESTIONS; i++) {
    const where = (re) => texts.map((t, p) => (re.test(t) ? p : -1)).filter((p) => p >= 0);
    if (mode === 'exam') {
      const stem = where(new RegExp(`Câu ${i}: Nội dung câu ${i} <b>x</b>`));
      assert.equal(stem.length, 1, `${label}: question ${i} once`);
      for (const k of ['A', 'B', 'C', 'D']) assert.deepEqual(where(new RegExp(`${k}\\. Phương án ${k}${i}\\b`)), stem, `${label}: choice ${k} of question ${i} on its page`);
    } else if (mode === 'answer') {
      assert.equal(where(new RegExp(`Câu ${i}: [ABCD] — Phương án [ABCD]${i}\\b`)).length, 1, `${label}: key line ${i} whole`);
    } else {
      assert.equal(where(new RegExp(`Câu ${i}\\b`)).length, 1, `${label}: box ${i} once`);
    }
  }
  return { file, pages };
}

browserTest('the exam paper, answer key and answer sheet of a 40-question exam print whole, page by page', async ({ page }) => {
  await openWithExam(page);
  const paper = await printAndCheck(page, 'exam', 'exam');
  assert.ok(paper.pages >= 4 && paper.pages <= 8, `exam paper: ${paper.pages} pages`);
  await printAndCheck(page, 'answer', 'answer');
  await printAndCheck(page, 'sheet', 'sheet');
  assert.ok(meanGrey(paper.file, 1) > 225, 'white paper');
  // Ctrl+P on another page prints that page as before: the print rules are gone with the print page.
  await page.evaluate(() => Nav.go('teacher/question-bank'));
  await page.waitForFunction(() => !document.documentElement.hasAttribute('data-print-page'));
  assert.deepEqual(page.errors, []);
});

browserTest('at 130 % text size in the dark scheme the paper prints the same: white, whole, no marker', async ({ page }) => {
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.addInitScript(() => localStorage.setItem('voxamel_zoom', '1.3'));
  await openWithExam(page);
  assert.equal(await page.getAttribute('html', 'data-zoom'), '1.3');
  const paper = await printAndCheck(page, 'exam', 'exam-130-dark');
  assert.ok(meanGrey(paper.file, 1) > 225, 'white paper in the dark scheme');
  await printAndCheck(page, 'sheet', 'sheet-130-dark');
  assert.deepEqual(page.errors, []);
});
