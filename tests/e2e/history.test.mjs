// A student's round in Chromium: a 10-question practice exam made from the bank, 7 right, the score
// and the per-question review, the attempt in the history, its retake as a new practice exam, and the
// weakness coach listing exactly the questions still wrong — until one is answered right.
import { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { browserTest, closeBrowser } from '../lib/browser.mjs';
import { startSite } from '../lib/services.mjs';

let site;
before(async () => { site = await startSite(); });
after(async () => { await site?.stop(); await closeBrowser(); });

const TITLE = 'Ôn tập Lịch sử — chương 1';
const RIGHT = 'ABCDABCDAB';
const wrongKey = (i) => 'BCDA'['ABCD'.indexOf(RIGHT[i])];

/** Answers question i (0-based) right when `right(i)`, else with a wrong key. */
async function answer(page, right) {
  for (let i = 0; i < 10; i++) await page.click(`#quiz-q-${i + 1} [data-key="${right(i) ? RIGHT[i] : wrongKey(i)}"]`);
}

browserTest('practice, score and review, history and retake, and the coach listing what is still wrong', async ({ page }) => {
  await page.goto(site.url);
  await page.waitForSelector('html[data-booted="1"]');
  await page.click('.role-tab[data-role="student"]');
  // ten bank questions and a practice exam made of them
  const stems = await page.evaluate(async ({ right, title }) => {
    const ids = [];
    const stems = [];
    for (let i = 0; i < 10; i++) {
      const q = {
        id: uid(), stem: `Sự kiện số ${i + 1} diễn ra năm nào?`, choices: ['A', 'B', 'C', 'D'].map((key, j) => ({ key, text: String(1900 + i * 10 + j) })),
        correct: right[i], chapter: i < 5 ? 'Chương 1' : 'Chương 2', difficulty: i % 2 ? 'Thông hiểu' : 'Nhận biết', createdAt: Date.now(),
      };
      await DB.put('questions', q);
      ids.push(q.id);
      stems.push(q.stem);
    }
    await DB.put('exams', { id: uid(), title, duration: 15, questionIds: ids, createdAt: Date.now(), owner: 'student' });
    return stems;
  }, { right: RIGHT, title: TITLE });

  // take it: 7 right, 3 wrong
  await page.click('#student-sidebar [data-route="student/quiz"]');
  assert.equal(await page.textContent('#s-quiz .picker-main small'), '10 câu · 15 phút');
  await page.click('#s-quiz [data-action="start"]');
  await page.waitForSelector(`#s-quiz h1:text-is("${TITLE}")`);
  await answer(page, (i) => i < 7);
  assert.equal(await page.textContent('#s-quiz [data-quiz="count"]'), 'Đã làm: 10/10');
  await page.click('#s-quiz [data-action="submit"]');
  await page.waitForSelector('#s-quiz h1:text-is("Đã nộp bài")');
  assert.equal(await page.textContent('#s-quiz [data-quiz="score"]'), '7.00');
  assert.deepEqual(await page.$$eval('#s-quiz .stat-value', (els) => els.map((e) => e.textContent)).then((v) => v.slice(1, 3)), ['7', '3']);
  const verdicts = await page.$$eval('#s-quiz .review-q', (els) => els.map((e) => e.querySelector('.badge').textContent));
  assert.deepEqual(verdicts, [...Array(7).fill('Đúng'), 'Sai', 'Sai', 'Sai']);
  assert.equal(await page.textContent('#s-quiz .review-q:nth-child(8) .is-correct'), `${RIGHT[7]}. ${1900 + 70 + 'ABCD'.indexOf(RIGHT[7])} ✓`);
  assert.match(await page.textContent('#s-quiz .review-q:nth-child(8) .is-wrong'), new RegExp(`^${wrongKey(7)}\\.`));

  // the attempt in the history, its review, and its retake
  await page.click('#student-sidebar [data-route="student/history"]');
  await page.waitForSelector('#s-history .hist-row');
  assert.deepEqual(await page.$$eval('#s-history .hist-row td', (tds) => [tds[1].textContent.trim(), tds[3].textContent, tds[4].textContent]),
    [`Tự luyện ${TITLE}`, '7.00', '7/10']);
  await page.click('#s-history .hist-row');
  await page.waitForSelector('.hist-review');
  assert.equal(await page.$$eval('.hist-review .review-q', (els) => els.filter((e) => e.classList.contains('is-bad')).length), 3);
  await page.click('.hist-review [data-action="redo"]');
  await page.waitForSelector(`#s-quiz h1:text-is("Làm lại: ${TITLE}")`);
  assert.equal(await page.textContent('#s-quiz .page-sub'), 'Còn lại: 12:00 · 10 câu');
  assert.equal(await page.getAttribute('#student-sidebar [data-route="student/quiz"]', 'class'), 'nav-item active');
  const retake = await page.evaluate(() => QuizModule.state.exam);
  assert.deepEqual([retake.owner, retake.duration], ['student', 12]);
  await answer(page, (i) => i < 7);
  await page.click('#s-quiz [data-action="submit"]');
  await page.waitForSelector('#s-quiz [data-quiz="score"]:text-is("7.00")');

  // the coach: exactly the three questions still wrong
  await page.click('#student-sidebar [data-route="student/weakness"]');
  await page.waitForSelector('#s-weakness [data-coach="remaining"]');
  assert.equal(await page.textContent('#s-weakness [data-coach="remaining"]'), '3');
  const top = await page.$$eval('#s-weakness .coach-top-row', (rows) => rows.map((r) => [r.querySelector('.coach-stem').textContent, r.querySelector('small').textContent]));
  assert.deepEqual(top.map(([stem]) => stem).sort(), stems.slice(7).sort());
  assert.ok(top.every(([, meta]) => meta.endsWith('2 lần sai')));
  const rows = (n) => page.$$eval(`#s-weakness .coach-tables section:nth-child(${n}) tbody tr`, (trs) => trs.map((r) => [...r.cells].map((c) => c.textContent).join(' | ')));
  assert.deepEqual(await rows(1), ['Chương 2 | 5 câu | 3 | 60% | Yếu — cần ôn nhiều', 'Chương 1 | 5 câu | 0 | 0% | Tốt']);
  assert.deepEqual(await rows(2), ['Nhận biết | 5 câu | 1 | 20% | Tốt', 'Thông hiểu | 5 câu | 2 | 40% | Cần ôn thêm']);

  // answering one of them right takes it off the list
  await page.click('#s-weakness [data-action="retest"]');
  await page.waitForSelector('#s-quiz h1:text-is("Ôn câu sai (3 câu)")');
  const order = await page.$$eval('#s-quiz .quiz-q-stem', (els) => els.map((e) => e.textContent));
  const idx = (stem) => stems.indexOf(stem);
  await page.click(`#quiz-q-1 [data-key="${RIGHT[idx(order[0])]}"]`);
  await page.click(`#quiz-q-2 [data-key="${wrongKey(idx(order[1]))}"]`);
  await page.click('#s-quiz [data-action="submit"]');
  assert.equal(await page.textContent('.dlg-backdrop .dlg-body'), 'Còn 1 câu chưa làm. Vẫn nộp bài?');
  await page.click('.dlg-backdrop [data-dlg="ok"]');
  await page.waitForSelector('#s-quiz h1:text-is("Đã nộp bài")');
  await page.click('#student-sidebar [data-route="student/weakness"]');
  await page.waitForSelector('#s-weakness [data-coach="remaining"]:text-is("2")');
  assert.deepEqual(await page.$$eval('#s-weakness .coach-top-row .coach-stem', (els) => els.map((e) => e.textContent).sort()), order.slice(1).sort());
  // the history now holds three attempts, the last one a review of wrong answers
  await page.click('#student-sidebar [data-route="student/history"]');
  await page.waitForFunction(() => document.querySelectorAll('#s-history .hist-row').length === 3);
  assert.match(await page.textContent('#s-history .hist-row:first-child'), /Ôn câu sai.*Ôn câu sai \(3 câu\)/);
  assert.deepEqual(page.errors, []);
});
