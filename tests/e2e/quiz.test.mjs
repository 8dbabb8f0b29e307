// The quiz runner in Chromium on the built page: the countdown against a faked clock, untimed exams,
// double submission and the teacher's trial run. (An official result kept while the server cannot be
// reached, and sent later, is tested on the real stack with a signed-in student: sign-in.test.mjs.)
import { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { seedExam } from '../lib/seed.mjs';
import { browserTest, closeBrowser } from '../lib/browser.mjs';
import { startSite } from '../lib/services.mjs';

let site;
before(async () => { site = await startSite(); });
after(async () => { await site?.stop(); await closeBrowser(); });

async function open(page, role = 'student') {
  await page.goto(site.url);
  await page.waitForSelector('html[data-booted="1"]');
  await page.click(`.role-tab[data-role="${role}"]`);
}

async function startFromPicker(page, title) {
  await page.click('#student-sidebar [data-route="student/quiz"]');
  await page.click(`#s-quiz .picker-row:has(.picker-title:text-is("${title}")) [data-action="start"]`);
  await page.waitForSelector(`#s-quiz h1:text-is("${title}")`);
}

const results = (page) => page.evaluate(() => DB.all('results'));
const clock = (page) => page.$eval('#s-quiz .quiz-clock', (e) => [e.textContent, e.classList.contains('is-urgent')]);

browserTest('a timed exam turns red at 60 s and submits itself at zero, also from another page', async ({ page }) => {
  await page.clock.install();
  await open(page);
  await seedExam(page, { title: 'Kiểm tra 2 phút', duration: 2 });
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
  await startFromPicker(page, 'Kiểm tra 2 phút');
  assert.deepEqual(await clock(page), ['Còn lại: 02:00', false]);
  await page.click('#quiz-q-1 [data-key="A"]');
  await page.clock.fastForward(59_000);
  assert.deepEqual(await clock(page), ['Còn lại: 01:01', false]);
  await page.clock.fastForward(1_000);
  assert.deepEqual(await clock(page), ['Còn lại: 01:00', true]);
  assert.equal(await page.$eval('#s-quiz .quiz-clock', (e) => getComputedStyle(e).color), 'rgb(220, 38, 38)');
  assert.deepEqual(await results(page), []);
  await page.clock.fastForward(60_000);
  await page.waitForSelector('#s-quiz h1:text-is("Hết giờ — đã nộp tự động")');
  const [r] = await results(page);
  assert.deepEqual([r.timeout, r.correct, r.total, r.duration, r.score], [true, 1, 3, 120, 3.33]);
  assert.equal(await page.textContent('#s-quiz .page-sub'), 'Kiểm tra 2 phút');

  // the countdown keeps running while another page is shown, and submits there too
  await seedExam(page, { title: 'Kiểm tra 1 phút', duration: 1 });
  await startFromPicker(page, 'Kiểm tra 1 phút');
  assert.deepEqual(await clock(page), ['Còn lại: 01:00', true]);
  await page.click('#student-sidebar [data-route="student/history"]');
  await page.clock.fastForward(61_000);
  await page.waitForFunction(() => document.querySelectorAll('#s-history .hist-row').length === 2);
  assert.match(await page.textContent('#s-history .hist-row:first-child'), /Kiểm tra 1 phút.*Hết giờ/);
  assert.match(await page.textContent('#toast-stack'), /Hết giờ — đã nộp tự động: Kiểm tra 1 phút/);
  assert.deepEqual(page.errors, []);
});

browserTest('an untimed exam never submits by itself, also after it replaced a timed one', async ({ page }) => {
  await page.clock.install();
  await open(page);
  await seedExam(page, { title: 'Có giờ', duration: 1 });
  const untimed = await seedExam(page, { title: 'Không giờ', duration: 0 });
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
  await startFromPicker(page, 'Có giờ');
  await page.click('#quiz-q-2 [data-key="B"]');
  await page.clock.fastForward(30_000);
  // another exam started elsewhere (a retake, an assignment) replaces the attempt without a result
  await page.evaluate((id) => QuizModule.start(id), untimed);
  await page.waitForSelector('#s-quiz h1:text-is("Không giờ")');
  assert.equal(await page.textContent('#s-quiz .page-sub'), 'Không giới hạn thời gian · 3 câu');
  assert.equal(await page.$eval('#s-quiz .quiz-clock', (e) => getComputedStyle(e).color), 'rgb(21, 128, 61)');
  await page.clock.fastForward(3 * 3_600_000);
  assert.equal(await page.textContent('#s-quiz h1'), 'Không giờ');
  assert.equal(await page.evaluate(() => QuizModule.timerHandle), null);
  assert.deepEqual(await results(page), []);
  // and it is submitted by the button (confirmed: nothing is answered), with the time taken
  await page.click('#s-quiz [data-action="submit"]');
  await page.click('.dlg-backdrop [data-dlg="ok"]');
  await page.waitForSelector('#s-quiz h1:text-is("Đã nộp bài")');
  const [r] = await results(page);
  assert.deepEqual([r.timeout, r.duration, r.examTitle], [false, 3 * 3600, 'Không giờ']);
  assert.deepEqual(page.errors, []);
});

browserTest('a double submission stores one result', async ({ page }) => {
  await open(page);
  await seedExam(page, { title: 'Nộp hai lần', n: 4 });
  await startFromPicker(page, 'Nộp hai lần');
  await page.click('#quiz-q-1 [data-key="A"]');
  const ids = await page.evaluate(async () => (await Promise.all([QuizModule.submit(), QuizModule.submit(true)])).map((r) => r && r.id));
  assert.equal(ids.filter(Boolean).length, 1);
  assert.equal((await results(page)).length, 1);
  assert.ok(await page.evaluate(() => Log.buf.some((r) => r.lvl === 'warn' && r.msg === 'submit() bị gọi trùng — bỏ qua')));
  // the button is disabled while submitting, so pressing it twice is one submission as well
  await startFromPicker(page, 'Nộp hai lần');
  for (let i = 1; i <= 4; i++) await page.click(`#quiz-q-${i} [data-key="A"]`);
  await page.dblclick('#s-quiz [data-action="submit"]');
  await page.waitForSelector('#s-quiz h1:text-is("Đã nộp bài")');
  assert.equal((await results(page)).length, 2);
  assert.deepEqual(page.errors, []);
});

browserTest('a teacher\'s trial run stores, sends and announces nothing, then returns to the exam list', async ({ page }) => {
  await open(page, 'teacher');
  const examId = await seedExam(page, { title: 'Đề của thầy', owner: null, duration: 45 });
  await page.evaluate((id) => QuizModule.tryOut(id), examId);
  await page.waitForSelector('#s-quiz .quiz-preview-banner:has-text("Chế độ xem trước (giáo viên)")');
  await page.click('#quiz-q-1 [data-key="A"]');
  await page.click('#quiz-q-2 [data-key="B"]');
  await page.click('#s-quiz [data-action="submit"]');
  await page.waitForSelector('#s-quiz .quiz-preview-banner:has-text("Đây là kết quả thử (giáo viên)")');
  assert.equal(await page.textContent('#s-quiz [data-quiz="score"]'), '6.67');
  assert.deepEqual(await results(page), []);
  assert.equal(await page.evaluate(() => Log.buf.some((r) => r.msg === '→ results:added')), false);
  await page.click('#s-quiz [data-action="preview-exit"]');
  assert.ok(await page.isVisible('#t-exam-list'));
  assert.equal(await page.evaluate(() => QuizModule.preview), false);
  // "Quay lại đề" during the run leaves it the same way, without a result
  await page.evaluate((id) => QuizModule.tryOut(id), examId);
  await page.click('#s-quiz [data-action="preview-back"]');
  assert.ok(await page.isVisible('#t-exam-list'));
  assert.deepEqual([await page.evaluate(() => [QuizModule.state, QuizModule.timerHandle]), await results(page)], [[null, null], []]);
  assert.deepEqual(page.errors, []);
});
