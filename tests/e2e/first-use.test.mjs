// What a first-time teacher and student do on the built page, local data only: an attempt left and
// taken up again (sidebar, reload), the question before submitting with unanswered questions, an edit
// that keeps what the form does not show, the common answer-table layouts, search without accents,
// input checked where it is typed, the teacher profile of a backup, the JSON error text, the stated
// formats, and the phone layout of the bank and the history.
import { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { seedExam as seedStored } from '../lib/seed.mjs';
import { browserTest, closeBrowser, ARTIFACTS } from '../lib/browser.mjs';
import { startSite } from '../lib/services.mjs';
import { buildDocx } from '../fixtures/documents.mjs';
import { makeBankQuestions, seedQuestions } from '../fixtures/bank-fixtures.mjs';

let site;
before(async () => { site = await startSite(); });
after(async () => { await site?.stop(); await closeBrowser(); });

const DOCX = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document';
const KEY = 'BBBBCCBDBCBACBCACDBB';
const paperText = readFileSync(new URL('../fixtures/de-kiem-tra-sinh-12.txt', import.meta.url), 'utf8');
/** The twenty questions of the biology paper without its answer section. */
const questionsOnly = () => paperText.slice(0, paperText.indexOf('BẢNG ĐÁP ÁN')).replace(/^-+ HẾT -+$/m, '').trimEnd();

async function open(page, route) {
  await page.goto(site.url);
  await page.waitForSelector('html[data-booted="1"]');
  if (route) await page.click(`.sidebar [data-route="${route}"]`);
}
const lastToast = (page) => page.locator('#toast-stack .toast-msg').last().textContent();
const toastTexts = (page) => page.$$eval('#toast-stack .toast-msg', (els) => els.map((e) => e.textContent).filter((t) => /^[✓✗]/.test(t)));

/** A personal exam of n questions, its questions marked as the student's too. */
const seedExam = (page, spec) => seedStored(page, { ...spec, questionOwner: 'student' });

browserTest('an attempt survives a sidebar round trip and a reload; submitting with unanswered questions asks once', async ({ page }) => {
  await page.clock.install();
  await open(page);
  await page.click('.role-tab[data-role="student"]');
  await seedExam(page, { title: 'Kiểm tra 15 phút', duration: 15, n: 15 });
  await page.click('#student-sidebar [data-route="student/quiz"]');
  await page.click('#s-quiz .picker-row [data-action="start"]');
  await page.waitForSelector('#s-quiz h1:text-is("Kiểm tra 15 phút")');
  for (const [i, key] of [[1, 'A'], [2, 'B'], [7, 'D']]) await page.click(`#quiz-q-${i} [data-key="${key}"]`);
  await page.clock.fastForward(60_000);

  // to the history and back: the same attempt, its answers and its clock
  await page.click('#student-sidebar [data-route="student/history"]');
  await page.click('#student-sidebar [data-route="student/quiz"]');
  await page.waitForSelector('#s-quiz h1:text-is("Kiểm tra 15 phút")');
  assert.equal(await page.textContent('#s-quiz [data-quiz="count"]'), 'Đã làm: 3/15');
  assert.deepEqual(await page.$$eval('#s-quiz .quiz-choice.is-picked', (els) => els.map((e) => e.dataset.key)), ['A', 'B', 'D']);
  assert.match(await page.textContent('#s-quiz .quiz-clock'), /Còn lại: 1[34]:\d\d/);

  // a reload: back in the student workspace, on the attempt, the deadline still counting from the start
  await page.clock.fastForward(120_000);
  await page.reload();
  await page.waitForSelector('html[data-booted="1"]');
  await page.waitForSelector('#s-quiz.active h1:text-is("Kiểm tra 15 phút")');
  assert.equal(await page.evaluate(() => Nav.workspace()), 'student');
  assert.equal(await page.textContent('#s-quiz [data-quiz="count"]'), 'Đã làm: 3/15');
  assert.match(await page.textContent('#s-quiz .quiz-clock'), /Còn lại: 1[12]:\d\d/);
  await page.click('#quiz-q-4 [data-key="D"]');

  // unanswered questions: one question, "Làm tiếp" keeps working, "Nộp bài" submits
  await page.click('#s-quiz [data-action="submit"]');
  assert.equal(await page.textContent('.dlg-backdrop .dlg-body'), 'Còn 11 câu chưa làm. Vẫn nộp bài?');
  await page.click('.dlg-backdrop [data-dlg="cancel"]');
  assert.equal(await page.textContent('#s-quiz h1'), 'Kiểm tra 15 phút');
  assert.deepEqual(await page.evaluate(() => DB.all('results')), []);
  await page.click('#s-quiz [data-action="submit"]');
  await page.click('.dlg-backdrop [data-dlg="ok"]');
  await page.waitForSelector('#s-quiz h1:text-is("Đã nộp bài")');
  const [r] = await page.evaluate(() => DB.all('results'));
  assert.deepEqual([r.correct, r.total, r.timeout], [3, 15, false]);
  assert.equal(await page.evaluate(() => localStorage.getItem('voxamel_quiz_attempt')), null, 'a submitted attempt is not resumed');

  // an attempt whose time ran out while the page was closed is submitted as at time-out
  await seedExam(page, { title: 'Kiểm tra 1 phút', duration: 1, n: 2 });
  await page.click('#student-sidebar [data-route="student/quiz"]');
  await page.click('#s-quiz .picker-row:has(.picker-title:text-is("Kiểm tra 1 phút")) [data-action="start"]');
  await page.click('#quiz-q-1 [data-key="A"]');
  await page.click('#quiz-q-2 [data-key="B"]');
  await page.goto('about:blank');
  await page.clock.fastForward(5 * 60_000);
  await page.goto(site.url);
  await page.waitForSelector('#s-quiz h1:text-is("Hết giờ — đã nộp tự động")');
  const timedOut = (await page.evaluate(() => DB.all('results'))).find((x) => x.examTitle === 'Kiểm tra 1 phút');
  assert.deepEqual([timedOut.timeout, timedOut.duration, timedOut.correct], [true, 60, 2]);
  assert.deepEqual(page.errors, []);
});

browserTest('an edit keeps what the form does not show; "Đã dùng" counts the exams; checks keep the dialog open', async ({ page }) => {
  await open(page);
  const q = {
    ...makeBankQuestions(1)[0], stem: 'Bào quan nào tổng hợp protein?', source: 'Import từ file: de-cuong.docx', owner: 'teacher',
    aiExplanation: 'Ribôxôm dịch mã.', aiSubject: 'Sinh học', autoPipelineId: 'p-1', sortIdx: 4, createdAt: 1_700_000_000_000,
  };
  await seedQuestions(page, [q]);
  await page.evaluate(async (id) => {
    for (const title of ['Đề 1', 'Đề 2']) await DB.put('exams', { id: uid(), title, duration: 15, questionIds: [id], createdAt: Date.now() });
  }, q.id);
  await page.click('.sidebar [data-route="teacher/question-bank"]');
  await page.waitForSelector('#qb-rows .qb-row');
  assert.equal(await page.textContent('#qb-rows .qb-c-used'), '2 lần');

  await page.click('#qb-rows [data-action="edit"]');
  await page.fill('#qe-stem', 'Bào quan nào tổng hợp prôtêin?');
  await page.fill('#qe-choice-C', '   ');
  await page.click('.dlg-modal [data-dlg="ok"]');
  assert.equal(await lastToast(page), 'Phải nhập đủ 4 phương án (còn trống: C)');
  assert.equal(await page.getAttribute('#qe-choice-C', 'aria-invalid'), 'true');
  await page.fill('#qe-stem', '');
  await page.click('.dlg-modal [data-dlg="ok"]');
  assert.equal(await lastToast(page), 'Phải nhập nội dung câu hỏi');
  assert.equal(await page.getAttribute('#qe-stem', 'aria-invalid'), 'true');
  assert.equal(await page.inputValue('#qe-choice-A'), q.choices[0].text, 'the typed choices are still there');
  await page.fill('#qe-stem', 'Bào quan nào tổng hợp prôtêin?');
  await page.fill('#qe-choice-C', 'Lưới nội chất');
  await page.click('.dlg-modal [data-dlg="ok"]');
  await page.waitForFunction(() => document.querySelector('#qb-rows .qb-c-stem').textContent === 'Bào quan nào tổng hợp prôtêin?');
  const [saved] = await page.evaluate(() => DB.all('questions'));
  const kept = ['id', 'source', 'owner', 'aiExplanation', 'aiSubject', 'autoPipelineId', 'sortIdx', 'createdAt', 'difficulty', 'chapter'];
  assert.deepEqual(Object.fromEntries(kept.map((k) => [k, saved[k]])), Object.fromEntries(kept.map((k) => [k, q[k]])));
  assert.equal(saved.choices[2].text, 'Lưới nội chất');
  assert.equal(await page.textContent('#qb-rows .qb-c-src'), 'Import từ file: de…');

  // a new question with four blank choices is not saved
  await page.click('[data-action="add"]');
  await page.fill('#qe-stem', 'Câu không có phương án');
  await page.click('.dlg-modal [data-dlg="ok"]');
  assert.equal(await lastToast(page), 'Phải nhập đủ 4 phương án (còn trống: A, B, C, D)');
  assert.equal(await page.locator('.dlg-modal').count(), 1);
  await page.click('.dlg-modal [data-dlg="cancel"]');
  assert.equal((await page.evaluate(() => DB.all('questions'))).length, 1);
  assert.deepEqual(page.errors, []);
});

browserTest('both answer-table layouts import 20/20, from a Word table and from text; search finds "nhân đôi" typed "nhan doi"', async ({ page }) => {
  const table = [];
  for (const from of [0, 10]) {
    table.push(['Câu', ...Array.from({ length: 10 }, (_, i) => String(from + i + 1))]);
    table.push(['Đáp án', ...KEY.slice(from, from + 10)]);
  }
  const docx = Buffer.from(await buildDocx([...questionsOnly().split('\n'), 'BẢNG ĐÁP ÁN', { table }]));
  const rows = (from) => [`Câu\t${Array.from({ length: 10 }, (_, i) => from + i + 1).join('\t')}`, `Đáp án\t${KEY.slice(from, from + 10).split('').join('\t')}`];
  const txt = Buffer.from([questionsOnly(), '', 'ĐÁP ÁN', ...rows(0), ...rows(10)].join('\n'));
  await open(page, 'teacher/question-bank');
  await page.waitForSelector('#qb-count');
  for (const [name, mimeType, buffer] of [['bang-word.docx', DOCX, docx], ['bang-chu.txt', 'text/plain', txt]]) {
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('[data-action="import"]')]);
    await chooser.setFiles({ name, mimeType, buffer });
    await page.waitForSelector('.qi-panel');
    assert.equal(await page.textContent('.qi-summary'), 'Trích được 20 câu hỏi · đã match bảng đáp án cuối file', name);
    assert.equal(await page.textContent('.qi-count'), '20/20 câu được chọn', name);
    assert.deepEqual(await page.$$eval('.qi-card .qi-pick .badge', (els) => els.map((e) => e.textContent.slice(-1)).join('')), KEY, name);
    await page.click('[data-qi="save"]');
    await page.waitForSelector('.qi-panel', { state: 'detached' });
  }
  await page.waitForFunction(() => document.querySelector('#qb-count').textContent === '40 câu hỏi');
  await page.fill('#qb-search', 'nhan doi');
  await page.waitForFunction(() => document.querySelector('#qb-count').textContent === '40 câu hỏi · hiển thị 2');
  assert.ok((await page.$$eval('#qb-rows .qb-c-stem', (els) => els.map((e) => e.textContent))).every((s) => s.includes('nhân đôi')));
  assert.deepEqual(page.errors, []);
});

browserTest('documents are checked when picked; the API key must look like one; each screen states what it takes', async ({ page }) => {
  await open(page, 'teacher/upload');
  await page.waitForSelector('#up-list');
  assert.equal(await page.textContent('#up-drop-hint'), 'Hỗ trợ: DOCX, TXT, MD · tối đa 1 MB / file');
  assert.equal(await page.getAttribute('#up-input', 'accept'), '.docx,.txt,.md');
  await page.setInputFiles('#up-input', [
    { name: 'rong.docx', mimeType: DOCX, buffer: Buffer.alloc(0) },
    { name: 'doi-duoi.docx', mimeType: DOCX, buffer: Buffer.from('chỉ là chữ, không phải Word') },
    { name: 'that.docx', mimeType: DOCX, buffer: Buffer.from(await buildDocx(['Quang hợp'])) },
  ]);
  await page.waitForFunction(() => document.querySelectorAll('#up-list tbody tr').length === 1);
  assert.deepEqual(await toastTexts(page), [
    '✗ "rong.docx": file rỗng (0 byte), không có nội dung để đọc.',
    '✗ "doi-duoi.docx": không phải file Word (.docx) hợp lệ (file hỏng hoặc chỉ đổi đuôi). Hãy mở bằng Word và lưu lại.',
    '✓ Đã upload: that.docx',
  ]);
  assert.deepEqual((await page.evaluate(() => DB.all('files'))).map((f) => f.name), ['that.docx']);

  await page.click('.sidebar [data-route="teacher/question-bank"]');
  await page.waitForSelector('#qb-count');
  assert.match(await page.textContent('#qb-formats'), /^Import từ file: \.docx, \.pdf, \.pptx, \.txt .* · tối đa 10 MB mỗi file\.$/);
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('[data-action="import"]')]);
  await chooser.setFiles({ name: 'gia.pdf', mimeType: 'application/pdf', buffer: Buffer.from('không phải PDF') });
  await page.waitForFunction(() => [...document.querySelectorAll('#toast-stack .toast-msg')].some((e) => e.textContent.includes('gia.pdf')));
  assert.equal(await lastToast(page), '✗ "gia.pdf": không phải file PDF hợp lệ (thiếu phần đầu %PDF).');

  await page.click('.sidebar [data-route="teacher/api"]');
  await page.fill('#api-key-input', 'AIza-xin-chao');
  await page.click('#t-api [data-action="save"]');
  assert.equal((await page.textContent('#t-api .api-status')).trim(), 'Key không đúng dạng: key Gemini dài 39 ký tự, key vừa nhập dài 13 ký tự. Hãy sao chép lại đầy đủ.');
  assert.equal(await page.evaluate(() => localStorage.getItem('voxamel_keys')), null);
  assert.deepEqual(page.errors, []);
});

browserTest('a backup restores the teacher profile; a JSON file that does not parse says where', async ({ page }) => {
  await open(page, 'teacher/settings');
  const backup = { questions: [], exams: [], results: [], cfg: { name: 'Nguyễn Thị Lan', school: 'THPT Chu Văn An', subject: 'Sinh học' }, exportedAt: 1 };
  await page.setInputFiles('#gs-import-input', { name: 'voxamel-backup-1.json', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(backup)) });
  await page.click('.dlg-backdrop [data-dlg="ok"]');
  await page.waitForFunction(() => document.querySelector('#t-settings input[name="school"]').value === 'THPT Chu Văn An');
  assert.deepEqual(await page.$$eval('#t-settings .gs-form input', (els) => els.map((e) => e.value)), ['Nguyễn Thị Lan', 'THPT Chu Văn An', 'Sinh học']);
  assert.equal(await page.textContent('#user-name'), 'Nguyễn Thị Lan');

  await page.setInputFiles('#gs-import-input', { name: 'hong.json', mimeType: 'application/json', buffer: Buffer.from('{\n  "questions": []\n  "exams": []\n}') });
  await page.waitForFunction(() => [...document.querySelectorAll('#toast-stack .toast-msg')].some((e) => e.textContent.startsWith('File không phải JSON')));
  assert.equal(await lastToast(page), 'File không phải JSON hợp lệ (dòng 3, cột 3)');

  await page.click('.sidebar [data-route="teacher/question-bank"]');
  await page.waitForSelector('#qb-count');
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('[data-action="import-json"]')]);
  await chooser.setFiles({ name: 'cau-hoi.json', mimeType: 'application/json', buffer: Buffer.from('[{"stem": "Một"},]') });
  await page.waitForFunction(() => [...document.querySelectorAll('#toast-stack .toast-msg')].some((e) => e.textContent.startsWith('❌ File không phải JSON')));
  assert.match(await lastToast(page), /^❌ File không phải JSON hợp lệ \(dòng 1, cột \d+\)$/);
  assert.deepEqual(page.errors, []);
});

browserTest('at 390×844 no bank or history cell is cut: stems on two lines, the wide table scrolls in its card', async ({ page }) => {
  await page.setViewportSize({ width: 390, height: 844 });
  await open(page);
  const qs = makeBankQuestions(12);
  await seedQuestions(page, qs);
  await page.evaluate(() => {
    const now = Date.now();
    const rows = ['Kiểm tra 15 phút — Sinh học 12, chương Di truyền học quần thể', 'Làm lại: Ôn tập chương 1'];
    return Promise.all(rows.map((examTitle, i) => DB.put('results', {
      id: uid(), examId: uid(), examTitle, score: 7.5, correct: 15, total: 20, duration: 754, timeout: false, detail: [],
      submittedAt: now - i * 60_000, owner: 'student', kind: i ? 'personal' : 'official',
    })));
  });
  mkdirSync(ARTIFACTS, { recursive: true });
  // The narrow menu hides the sidebar: pages are reached the way its menu would.
  await page.evaluate(() => Nav.go('teacher/question-bank'));
  await page.waitForSelector('#qb-rows .qb-row');
  await page.screenshot({ path: path.join(ARTIFACTS, 'first-use-bank-390.png'), fullPage: true });
  const bank = await page.evaluate(() => {
    const card = document.querySelector('.qb-list').getBoundingClientRect();
    const row = document.querySelector('#qb-rows .qb-row');
    const cells = [...row.children].filter((c) => getComputedStyle(c).display !== 'none').map((c) => {
      const r = c.getBoundingClientRect();
      return { cls: c.className, left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width };
    });
    const stem = row.querySelector('.qb-c-stem');
    const lines = Math.round(stem.getBoundingClientRect().height / parseFloat(getComputedStyle(stem).lineHeight));
    return { card: { left: card.left, right: card.right }, rowBottom: row.getBoundingClientRect().bottom, cells, lines, pageWidth: document.documentElement.scrollWidth };
  });
  assert.ok(bank.pageWidth <= 390, `the page is ${bank.pageWidth} px wide`);
  for (const c of bank.cells) {
    assert.ok(c.left >= bank.card.left - 0.5 && c.right <= bank.card.right + 0.5, `${c.cls} lies inside the card`);
    assert.ok(c.bottom <= bank.rowBottom + 0.5, `${c.cls} lies inside its row`);
  }
  const stemCell = bank.cells.find((c) => c.cls.includes('qb-c-stem'));
  assert.ok(stemCell.width >= 250, `the stem has ${stemCell.width} px`);
  assert.equal(bank.lines, 2, 'a long stem shows on two lines');
  const act = bank.cells.find((c) => c.cls.includes('qb-c-act'));
  assert.ok(act.top >= stemCell.bottom - 0.5, 'the row actions sit below the stem');

  await page.evaluate(() => Nav.go('student/history'));
  await page.waitForSelector('#s-history .hist-row');
  await page.screenshot({ path: path.join(ARTIFACTS, 'first-use-history-390.png'), fullPage: true });
  const hist = await page.evaluate(() => {
    const wrap = document.querySelector('#s-history .table-scroll');
    const card = wrap.closest('.card').getBoundingClientRect();
    const before = { scrollWidth: wrap.scrollWidth, clientWidth: wrap.clientWidth };
    wrap.scrollLeft = wrap.scrollWidth;
    const last = document.querySelector('#s-history .hist-row td:last-child').getBoundingClientRect();
    return { ...before, card: { left: card.left, right: card.right }, last: { left: last.left, right: last.right }, pageWidth: document.documentElement.scrollWidth };
  });
  assert.ok(hist.pageWidth <= 390, `the page is ${hist.pageWidth} px wide`);
  assert.ok(hist.card.right <= 390.5, 'the history card fits the screen');
  assert.ok(hist.scrollWidth > hist.clientWidth, 'the table is wider than its card and scrolls');
  assert.ok(hist.last.right <= hist.card.right + 0.5 && hist.last.left >= hist.card.left - 0.5, 'scrolled, the last column shows inside the card');
  assert.deepEqual(await page.$$eval('#s-history .hist-row td:nth-child(2) .badge:first-child', (els) => els.map((e) => e.textContent)), ['Đề chính', 'Tự luyện']);
  assert.deepEqual(page.errors, []);
});
