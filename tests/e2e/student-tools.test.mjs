// A student's own tools in Chromium on the real stack, signed in for real: a Vietnamese .docx, a .txt
// and a refused .pdf dropped on the self-study page, a segment practised with the scratchpad open
// across a reload, the cloud copies, flashcards flipped and tested from "Đã làm sai", the coach's way
// into them, overview and progress after the attempt, the AI path, and a deletion that leaves no rows.
import { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { browserTest, closeBrowser } from '../lib/browser.mjs';
import { openPageOnStack, startSite, startStack } from '../lib/services.mjs';
import { createUser, rest, signedIn } from '../lib/accounts.mjs';
import { buildDocx } from '../fixtures/documents.mjs';
import { fakeGemini, watchToasts } from '../fixtures/maker.mjs';
import { seedExam } from '../lib/seed.mjs';

const DOCX_NAME = 'Đề cương Tiếng Việt lớp 5.docx';
const DOCX_TYPE = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document';
const KEYS = 'BCDA';
const keyOf = (n) => KEYS[n % 4];
const paragraphs = Array.from({ length: 45 }, (_, i) => {
  const n = i + 1;
  return [`Câu ${n}: Từ nào viết đúng chính tả (số ${n})?`, `A. Phương án ă ${n}`, `B. Phương án ơ ${n}`, `C. Phương án ư ${n}`, `D. Phương án đ ${n}`, `Đáp án: ${keyOf(n)}`];
}).flat();
const TXT = 'Câu 1: Thủ đô của Việt Nam?\nA. Hà Nội\nB. Huế\nC. Đà Nẵng\nD. Cần Thơ\nĐáp án: A\n';

let stack;
let site;
let docx;
before(async () => {
  stack = await startStack();
  site = await startSite();
  docx = [...(await buildDocx(paragraphs))];
});
after(async () => {
  await closeBrowser();
  await site?.stop();
  await stack?.stop();
});

async function openAsStudent(page) {
  const student = await createUser(stack, { role: 'student', fullName: 'Em Mai' });
  await openPageOnStack(page, stack);
  await signedIn(page, stack, student);
  return student;
}

/** Files dropped on the self-study drop zone in one drop. */
function drop(page, files) {
  return page.evaluate((list) => {
    const dt = new DataTransfer();
    for (const f of list) dt.items.add(new File([new Uint8Array(f.bytes)], f.name, { type: f.type }));
    document.querySelector('#s-upload .su-drop').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  }, files);
}

const mine = (student, table, extra = '') => rest(stack, `/${table}?user_id=eq.${student.id}&select=*${extra}`);

browserTest('upload, practise 21–40 with the scratchpad, flashcards from the wrong answers, overview and progress, delete', async ({ page }) => {
  const student = await openAsStudent(page);
  const toasts = await watchToasts(page);
  await page.evaluate(() => Nav.go('student/upload'));
  await drop(page, [
    { name: DOCX_NAME, type: DOCX_TYPE, bytes: docx },
    { name: 'ghi-nho.txt', type: 'text/plain', bytes: [...Buffer.from(TXT)] },
    { name: 'de-thi.pdf', type: 'application/pdf', bytes: [...Buffer.from('%PDF-1.4\n%%EOF\n')] },
  ]);
  await page.waitForFunction(() => document.querySelectorAll('#s-upload .su-table tbody tr').length === 2);
  assert.ok((await toasts()).includes('✗ "de-thi.pdf": chỉ hỗ trợ DOCX, TXT, MD. Convert sang Word trước khi upload.'));
  assert.equal(await page.textContent('#s-upload .su-list h2'), 'Tài liệu của tôi (2)');
  await page.waitForFunction(async () => (await Cloud.personalFilesList()).length === 2);

  // practise 21–40 from the document
  await page.click(`#s-upload tr:has(.su-name:text-is("${DOCX_NAME}")) [data-action="practice"]`);
  await page.waitForSelector('.su-practice');
  assert.match(await page.textContent('.su-practice .muted'), /Có sẵn 45 câu hỏi/);
  await page.click('.su-practice [data-action="segment"][data-a="21"]');
  assert.match(await page.textContent('.su-practice [data-role="summary"]'), /^20 câu · 30 phút \(~90 giây\/câu\) · Câu 21–40 theo tài liệu/);
  await page.click('.su-practice [data-action="go"]');
  const title = `Luyện tập từ ${DOCX_NAME} (Câu 21–40)`;
  await page.waitForSelector(`#s-quiz h1:text-is("${title}")`);
  assert.equal(await page.locator('#s-quiz .quiz-q').count(), 20);
  assert.equal((await mine(student, 'personal_questions')).length, 45);

  // the scratchpad: a stroke survives a reload
  await page.keyboard.press('n');
  await page.waitForSelector('.scratch-panel:not([hidden]) .scratch-canvas');
  const box = await page.locator('.scratch-canvas').boundingBox();
  await page.mouse.move(box.x + 20, box.y + 20);
  await page.mouse.down();
  await page.mouse.move(box.x + 80, box.y + 60, { steps: 4 });
  await page.mouse.up();
  const examId = await page.evaluate(() => QuizModule.state.exam.id);
  const padKey = 'scratchpad:' + examId;
  await page.waitForFunction((k) => JSON.parse(localStorage.getItem(k) || '{}').canvas?.strokes?.length === 1, padKey);
  await page.reload();
  await page.waitForSelector(`#s-quiz h1:text-is("${title}")`);
  await page.waitForFunction(() => Scratchpad.pad.canvas.strokes.length === 1);
  assert.ok(await page.isVisible('.scratch-fab'));

  // answer: questions 21–30 right, 31–40 wrong; submit
  for (let i = 1; i <= 20; i++) {
    const n = 20 + i;
    const key = n <= 30 ? keyOf(n) : 'ABCD'[('ABCD'.indexOf(keyOf(n)) + 1) % 4];
    await page.click(`#quiz-q-${i} [data-key="${key}"]`);
  }
  await page.click('#s-quiz [data-action="submit"]');
  if (await page.isVisible('.dlg-backdrop [data-dlg="ok"]')) await page.click('.dlg-backdrop [data-dlg="ok"]');
  await page.waitForSelector('#s-quiz h1:text-is("Đã nộp bài")');
  assert.equal(await page.evaluate((k) => localStorage.getItem(k), padKey), null);
  assert.equal(await page.locator('.scratch-fab').count(), 0);

  // flashcards: the statuses of those cards, flip, reload, test the wrong ones
  await page.evaluate(() => Nav.go('student/flashcard'));
  // the deck may be drawn before the submitted attempt is read, then again with it
  await page.waitForFunction(() => document.querySelector('#s-flashcard [data-mode="wrong"] .chip-count')?.textContent === '10');
  assert.equal(await page.textContent('#s-flashcard [data-mode="correct"] .chip-count'), '10');
  await page.click('#s-flashcard [data-mode="wrong"]');
  await page.click('#s-flashcard .fc-card');
  await page.waitForSelector('#s-flashcard .fc-seen');
  await page.reload();
  await page.waitForSelector('html[data-booted]');
  await page.evaluate(() => Nav.go('student/flashcard'));
  await page.waitForSelector('#s-flashcard [data-mode="wrong"]');
  assert.equal(await page.evaluate(() => FlashcardModule.seen.size), 1);
  // the coach's "Ôn flashcard" lands on the wrong cards
  await page.evaluate(() => Nav.go('student/weakness'));
  await page.click('#s-weakness [data-action="flashcards"]');
  await page.waitForSelector('#s-flashcard [data-mode="wrong"].is-on');
  assert.match(await page.textContent('#s-flashcard .fc-sub'), /^Thẻ 1 \/ 10/);
  assert.deepEqual(await page.evaluate(() => [...new Set(FlashcardModule.deck.map((c) => c._status))]), ['wrong']);
  await page.click('#s-flashcard [data-action="test"]');
  await page.waitForSelector('#s-quiz h1:text-is("Ôn tập từ Flashcard (10 câu)")');
  // the scratchpad opens with notes? no: a new exam starts empty
  assert.equal(await page.evaluate(() => Scratchpad.pad.canvas.strokes.length), 0);
  await page.click('#s-quiz [data-action="submit"]');
  await page.click('.dlg-backdrop [data-dlg="ok"]');
  await page.waitForSelector('#s-quiz h1:text-is("Đã nộp bài")');

  // overview and progress
  await page.evaluate(() => Nav.go('student/overview'));
  // the overview may first draw before the last submission is stored, then again when it is
  await page.waitForFunction(() => document.querySelector('#s-overview [data-block="personal"] .ov-stat b')?.textContent === '2');
  assert.equal(await page.locator('#s-overview .ov-recent li').count(), 2);
  assert.equal(await page.textContent('#s-overview [data-block="open"] h2'), 'Đề chính thức còn làm được (0)');
  await page.evaluate(() => Nav.go('student/progress'));
  await page.waitForSelector('#s-progress .pg-chart');
  assert.equal(await page.locator('#s-progress .pg-bar rect').count(), 2);

  // delete the document: its questions and exams go, here and in the cloud; no orphan is left
  await page.evaluate(() => Nav.go('student/upload'));
  await page.click(`#s-upload tr:has(.su-name:text-is("${DOCX_NAME}")) [data-action="delete"]`);
  await page.click('.dlg-backdrop [data-dlg="ok"]');
  await page.waitForFunction(() => document.querySelectorAll('#s-upload .su-table tbody tr').length === 1);
  assert.equal(await page.locator('#s-upload .su-orphans').count(), 0);
  const files = await mine(student, 'personal_files');
  assert.deepEqual(files.map((f) => f.name), ['ghi-nho.txt']);
  assert.equal((await mine(student, 'personal_questions')).length, 0);
  assert.equal((await mine(student, 'personal_exams')).length, 0);
  assert.deepEqual(page.errors, []);
});

browserTest('a document without questions goes to the AI: seven kept questions make an 11-minute exam', async ({ page }) => {
  const seen = await fakeGemini(page, [{
    warning: '', questions: [
      ...Array.from({ length: 7 }, (_, i) => ({ stem: `Quang hợp câu ${i + 1}?`, choices: ['Lục lạp', 'Ti thể', 'Nhân', 'Ribôxôm'], correct: 'A', chapter: 'Sinh học' })),
      { stem: 'Thiếu phương án', choices: ['a', 'b'], correct: 'A' },
    ],
  }]);
  await openAsStudent(page);
  await page.evaluate(() => AI.setKey('AIzaSyB-student-e2e-key-000000000000001'));
  // the page drawn for good (a later draw would replace the file field the files were set on)
  await page.evaluate(() => Nav.go('student/upload'));
  await page.evaluate(() => window.StudentUploadModule.render());
  await page.setInputFiles('#s-upload [data-role="input"]', { name: 'ly-thuyet.md', mimeType: 'text/markdown', buffer: Buffer.from('# Quang hợp\nQuang hợp diễn ra ở lục lạp của tế bào lá cây xanh.\n') });
  await page.waitForSelector('#s-upload [data-action="practice"]');
  await page.click('#s-upload [data-action="practice"]');
  await page.waitForSelector('.dlg input');
  assert.equal(await page.inputValue('.dlg input'), '10');
  await page.fill('.dlg input', '7');
  await page.click('.dlg [data-dlg="ok"]');
  await page.waitForSelector('#s-quiz h1:text-is("Luyện tập từ ly-thuyet.md")');
  assert.equal(await page.locator('#s-quiz .quiz-q').count(), 7);
  assert.equal(await page.evaluate(() => QuizModule.state.exam.duration), 11);
  assert.equal(seen.length, 1);
  assert.match(seen[0].body.contents[0].parts[0].text, /^Nội dung tài liệu \(ly-thuyet\.md\):\n\n# Quang hợp/);
  assert.deepEqual(page.errors, []);
});

browserTest('the scratchpad goes with the attempt: countdown end, leaving a trial run, the button only on the quiz page', async ({ page }) => {
  // local data only: the page on its own, no project
  await page.clock.install();
  await page.goto(site.url);
  await page.waitForSelector('html[data-booted="1"]');
  await page.click('.role-tab[data-role="student"]');
  const note = async (text) => {
    await page.keyboard.press('n');
    await page.click('.scratch-tabs [data-value="notes"]');
    await page.fill('.scratch-note textarea', text);
    await page.keyboard.press('Escape');
  };
  const timed = await seedExam(page, { title: 'Toán lớp 2 — 1 phút', duration: 1 });
  await page.evaluate((id) => QuizModule.start(id), timed);
  await page.waitForSelector('#s-quiz h1:text-is("Toán lớp 2 — 1 phút")');
  assert.equal(await page.evaluate(() => Scratchpad.pad.tool), 'counter');
  await note('đặt tính');
  await page.waitForFunction((id) => (localStorage.getItem('scratchpad:' + id) || '').includes('đặt tính'), timed);
  // another page: no button there; back: it is there again
  await page.evaluate(() => Nav.go('student/history'));
  assert.equal(await page.isVisible('.scratch-fab'), false);
  await page.keyboard.press('n');
  assert.equal(await page.evaluate(() => Scratchpad.isOpen), false);
  await page.evaluate(() => Nav.go('student/quiz'));
  assert.ok(await page.isVisible('.scratch-fab'));
  await page.clock.fastForward(61_000);
  await page.waitForSelector('#s-quiz h1:text-is("Hết giờ — đã nộp tự động")');
  assert.equal(await page.evaluate((id) => localStorage.getItem('scratchpad:' + id), timed), null);
  assert.equal(await page.locator('.scratch-fab').count(), 0);

  // a teacher's trial run left with "Quay lại đề" takes its notes along
  await page.click('.role-tab[data-role="teacher"]');
  const trial = await seedExam(page, { title: 'Đề thử', owner: null });
  await page.evaluate((id) => QuizModule.tryOut(id), trial);
  await page.waitForSelector('#s-quiz .quiz-preview-banner');
  await note('nháp của thầy');
  await page.waitForFunction((id) => localStorage.getItem('scratchpad:' + id) !== null, trial);
  await page.click('#s-quiz [data-action="preview-back"]');
  assert.equal(await page.evaluate((id) => localStorage.getItem('scratchpad:' + id), trial), null);
  assert.equal(await page.locator('.scratch-fab').count(), 0);
  assert.deepEqual(page.errors, []);
});
