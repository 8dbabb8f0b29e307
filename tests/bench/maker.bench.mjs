// The document-to-bank road in Chromium on the built page, with the Gemini API answered at once by
// the test so that only the page's own work is timed: three 1 MB .docx documents extracted and sent,
// 50 questions previewed, 50 saved; and a backup of 2,000 questions exported and imported. Prints
// one table: median and best of 5 runs after a warm-up, and the longest main-thread task seen.
// Times are taken inside the page except the export, which includes the download to disk.
import { randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { Document, Packer, Paragraph, TextRun, ImageRun } from 'docx';
import { newPage, closeBrowser } from '../lib/browser.mjs';
import { openPageOnStack, startStack } from '../lib/services.mjs';
import { createUser, signedIn } from '../lib/accounts.mjs';
import { DOC_PARAGRAPHS, expandQuestions, fakeGemini } from '../fixtures/maker.mjs';

const RUNS = 5;
const KB = 1024;

/** A .docx just under the 1 MB upload limit: the lesson repeated, and a photo of the blackboard. */
async function nearLimitDocx() {
  const text = [];
  for (let i = 0; i < 300; i++) text.push(...DOC_PARAGRAPHS.map((p) => `${i + 1}. ${p}`));
  const doc = new Document({
    sections: [{
      children: [
        ...text.map((line) => new Paragraph({ children: [new TextRun(line)] })),
        new Paragraph({ children: [new ImageRun({ type: 'png', data: randomBytes(820 * KB), transformation: { width: 320, height: 240 } })] }),
      ],
    }],
  });
  return Buffer.from(await Packer.toBuffer(doc));
}

const stats = (times) => {
  const t = [...times].sort((a, b) => a - b);
  return { median: t[Math.floor(t.length / 2)], best: t[0] };
};

// A signed-in teacher on the real stack: every saved question is also pushed to the cloud bank.
const stack = await startStack();
const docs = await Promise.all([1, 2, 3].map(async () => nearLimitDocx()));
const { page, context } = await newPage({ lessTransparency: false });
const rows = [];
try {
  await fakeGemini(page, [{ mode: 'expand', warning: '', questions: expandQuestions(50) }]);
  await openPageOnStack(page, stack);
  await signedIn(page, stack, await createUser(stack, { role: 'teacher', fullName: 'Cô Lan' }));
  await page.evaluate(() => {
    window.__longest = 0;
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.__longest = Math.max(window.__longest, e.duration);
    }).observe({ type: 'longtask', buffered: false });
    return AI.setKey('AIzaSyB-bench-key-00000000000000000');
  });
  await page.evaluate(() => Nav.go('teacher/upload'));
  await page.setInputFiles('#up-input', docs.map((buffer, i) => ({ name: `Bài giảng ${i + 1}.docx`, mimeType: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document', buffer })));
  await page.waitForFunction(() => document.querySelectorAll('#t-upload tbody tr').length === 3);

  const generate = [];
  const save = [];
  let longest = 0;
  for (let i = 0; i <= RUNS; i++) {
    await page.evaluate(() => { window.__longest = 0; });
    await page.evaluate(() => AiQuestionMaker.open());
    await page.waitForSelector('.aiqm input[name="file"]');
    for (const box of await page.$$('.aiqm input[name="file"]')) await box.check();
    await page.fill('.aiqm input[name="count"]', '50');
    // Both steps are timed inside the page, from the button's click to the drawn result.
    const t = await page.evaluate(async () => {
      const until = (ok) => new Promise((resolve) => {
        if (ok()) return resolve();
        const mo = new MutationObserver(() => { if (ok()) { mo.disconnect(); resolve(); } });
        mo.observe(document.body, { childList: true, subtree: true });
      });
      const t0 = performance.now();
      document.querySelector('.aiqm [data-action="generate"]').click();
      await until(() => document.querySelectorAll('.aiqm-card').length === 50);
      const t1 = performance.now();
      await new Promise((r) => setTimeout(r, 50));
      const t2 = performance.now();
      document.querySelector('.aiqm [data-action="save"]').click();
      await until(() => !document.querySelector('.aiqm-backdrop'));
      return { generate: t1 - t0, save: performance.now() - t2 };
    });
    if (i > 0) {
      generate.push(t.generate);
      save.push(t.save);
      longest = Math.max(longest, await page.evaluate(() => window.__longest));
    }
  }
  const kib = Math.round(docs.reduce((n, d) => n + d.length, 0) / KB);
  rows.push(['extract 3 documents, send, preview 50 cards', `${kib} KiB of .docx`, stats(generate)]);
  rows.push(['save 50 questions to the local store', '50 records', stats(save)]);

  // Backup of a large bank: 2,000 questions, 100 exams, 2,000 results.
  await page.evaluate(async () => {
    for (const s of DB.STORES) await DB.clear(s);
    const ids = [];
    for (let n = 0; n < 2000; n++) {
      const id = crypto.randomUUID();
      ids.push(id);
      await DB.put('questions', {
        id, stem: `Câu ${n}: Quá trình nhân đôi ADN diễn ra theo nguyên tắc nào?`, correct: 'B', chapter: 'Ch.1', createdAt: n,
        choices: ['Bổ sung', 'Bán bảo toàn', 'Khuôn mẫu', 'Cả ba'].map((text, i) => ({ key: 'ABCD'[i], text })),
      });
    }
    for (let n = 0; n < 100; n++) await DB.put('exams', { id: crypto.randomUUID(), title: `Đề ${n}`, duration: 45, questionIds: ids.slice(n * 20, n * 20 + 20), createdAt: n });
    for (let n = 0; n < 2000; n++) {
      await DB.put('results', {
        id: crypto.randomUUID(), examTitle: 'Đề', score: 8, correct: 16, total: 20, duration: 600, submittedAt: n, kind: 'official',
        detail: ids.slice(0, 20).map((qid) => ({ qid, picked: 'B', correct: 'B', ok: true })),
      });
    }
  });
  await page.evaluate(() => Nav.go('teacher/settings'));
  const exportT = [];
  const importT = [];
  let size = 0;
  for (let i = 0; i <= RUNS; i++) {
    const t0 = Date.now();
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#t-settings [data-action="export"]')]);
    const path = await download.path();
    if (i > 0) exportT.push(Date.now() - t0);
    const buffer = readFileSync(path);
    size = buffer.length;
    // Timed inside the page: reading and checking the file, the confirmation answered at once, storing.
    await page.setInputFiles('#gs-import-input', { name: 'b.json', mimeType: 'application/json', buffer });
    await page.waitForSelector('.dlg-backdrop [data-dlg="ok"]');
    const ms = await page.evaluate(async () => {
      const t0 = performance.now();
      document.querySelector('.dlg-backdrop [data-dlg="ok"]').click();
      const status = () => document.querySelector('#t-settings .gs-status').textContent;
      while (!/^Đã import 2000 câu, 100 đề, 2000 kết quả/.test(status())) await new Promise((r) => setTimeout(r, 5));
      return performance.now() - t0;
    });
    if (i > 0) importT.push(ms);
    await page.evaluate(() => { document.querySelector('#t-settings .gs-status').textContent = ''; });
  }
  rows.push(['export backup (2,000 q · 100 exams · 2,000 results)', `${(size / KB / KB).toFixed(1)} MiB JSON`, stats(exportT)]);
  rows.push(['import the same backup (store writes after the confirmation)', `${(size / KB / KB).toFixed(1)} MiB JSON`, stats(importT)]);

  console.log('| step | input | median ms | best ms |');
  console.log('|---|---|---:|---:|');
  for (const [name, input, s] of rows) console.log(`| ${name} | ${input} | ${s.median.toFixed(0)} | ${s.best.toFixed(0)} |`);
  console.log(`\nlongest main-thread task during generate + preview + save: ${longest.toFixed(0)} ms`);
} finally {
  await context.close();
  await closeBrowser();
  await stack.stop();
}
