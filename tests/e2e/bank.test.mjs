// The question bank in Chromium on the built page, local data only: adding by hand, importing a
// Vietnamese .docx test paper, group edit, deletion, export and re-import, the exam from ticked
// questions, and the file-size limit.
import { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { browserTest, closeBrowser } from '../lib/browser.mjs';
import { startSite } from '../lib/services.mjs';
import { buildBankPaperDocx, makeBankQuestions, seedQuestions } from '../fixtures/bank-fixtures.mjs';

let site;
let paper;
before(async () => {
  site = await startSite();
  paper = Buffer.from(await buildBankPaperDocx());
});
after(async () => {
  await site?.stop();
  await closeBrowser();
});

async function openBank(page, seed = []) {
  await page.goto(site.url);
  await page.waitForSelector('html[data-booted="1"]');
  if (seed.length) await seedQuestions(page, seed);
  await page.click('.sidebar [data-route="teacher/question-bank"]');
  await page.waitForSelector('#qb-count');
  await page.waitForFunction(() => /câu hỏi/.test(document.querySelector('#qb-count').textContent));
}
const count = (page) => page.textContent('#qb-count');
const lastToast = (page) => page.locator('#toast-stack .toast-msg').last().textContent();
const stored = (page) => page.evaluate(async () => (await DB.all('questions')).sort((a, b) => b.createdAt - a.createdAt));
const rowStems = (page) => page.$$eval('#qb-rows .qb-c-stem', (els) => els.map((e) => e.textContent));
// Notices sit at the bottom right, over the last rows' buttons for a few seconds: clear them first.
const clearToasts = (page) => page.evaluate(() => document.querySelectorAll('#toast-stack .toast').forEach((t) => t.remove()));
async function tick(page, ids) {
  for (const id of ids) await page.check(`#qb-rows input[data-id="${id}"]`);
}
async function chooseFile(page, trigger, file) {
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click(trigger)]);
  await chooser.setFiles(file);
}

browserTest('a question added by hand is stored, listed as plain text and found by search', async ({ page }) => {
  await openBank(page);
  assert.equal(await count(page), '0 câu hỏi');
  assert.equal(await page.textContent('#qb-empty'), 'Chưa có câu hỏi. Click "+ Thêm câu mới" để bắt đầu.');
  await page.click('[data-action="add"]');
  await page.fill('#qe-stem', 'Bào quan nào <b>tổng hợp</b> ATP cho tế bào?');
  await page.fill('#qe-chapter', 'Tế bào');
  for (const [k, t] of [['A', 'Ribôxôm'], ['B', 'Ti thể'], ['C', 'Lục lạp'], ['D', 'Không bào']]) await page.fill('#qe-choice-' + k, t);
  await page.check('input[name="qe-correct"][value="B"]');
  await page.click('.dlg-modal [data-dlg="ok"]');
  await page.waitForFunction(() => document.querySelector('#qb-count').textContent === '1 câu hỏi');
  assert.equal(await lastToast(page), 'Đã thêm câu hỏi mới');
  assert.deepEqual(await rowStems(page), ['Bào quan nào <b>tổng hợp</b> ATP cho tế bào?']);
  assert.equal(await page.locator('#qb-rows b').count(), 0, 'the stem is text, not markup');
  const [q] = await stored(page);
  assert.deepEqual([q.stem, q.chapter, q.correct, q.difficulty, q.choices.map((c) => c.text).join('|')], ['Bào quan nào <b>tổng hợp</b> ATP cho tế bào?', 'Tế bào', 'B', undefined, 'Ribôxôm|Ti thể|Lục lạp|Không bào']);
  assert.equal(await page.textContent('#qb-rows .qb-c-src'), '— GV tự soạn —');

  await page.fill('#qb-search', 'ATP');
  await page.waitForFunction(() => window.QuestionBankModule.filterText === 'ATP'); // the search has run
  assert.equal(await count(page), '1 câu hỏi');
  await page.fill('#qb-search', 'không có câu này');
  await page.waitForFunction(() => !document.querySelector('#qb-empty').classList.contains('hidden'));
  assert.equal(await count(page), '1 câu hỏi · hiển thị 0');
  assert.equal(await page.textContent('#qb-empty'), 'Không có câu hỏi nào khớp filter.');
  await page.click('[data-action="clear-filter"]');
  assert.equal(await count(page), '1 câu hỏi');
  assert.deepEqual(page.errors, []);
});

browserTest('a .docx test paper with an answer table: preview, picks, save; then a group moves to another chapter and rows are deleted', async ({ page }) => {
  await openBank(page);
  await chooseFile(page, '[data-action="import"]', { name: 'de-kiem-tra-sinh-12.docx', mimeType: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document', buffer: paper });
  await page.waitForSelector('.qi-panel');
  assert.equal(await page.textContent('.qi-panel .dlg-title'), 'Import từ "de-kiem-tra-sinh-12.docx"');
  assert.equal(await page.textContent('.qi-summary'), 'Trích được 20 câu hỏi · bỏ qua 1 câu thiếu đáp án · đã match bảng đáp án cuối file');
  assert.equal(await page.textContent('.qi-count'), '20/20 câu được chọn');
  assert.equal(await page.locator('.qi-card').count(), 20);
  assert.deepEqual(await page.$$eval('.qi-card[data-i="11"] .qi-pick > :not(input)', (els) => els.map((e) => e.textContent)), ['Câu 12', 'Đáp án A']);
  assert.equal(await page.textContent('.qi-card[data-i="11"] li.is-right'), 'A. 25%.');
  await page.uncheck('.qi-card[data-i="19"] input');
  assert.equal(await page.textContent('.qi-count'), '19/20 câu được chọn');
  await page.click('[data-qi="save"]');
  await page.waitForFunction(() => document.querySelector('#qb-count').textContent === '19 câu hỏi');
  assert.equal(await lastToast(page), '✓ Đã import 19 câu vào ngân hàng');
  assert.equal(await page.locator('.qi-panel').count(), 0);
  const qs = await stored(page);
  assert.equal(qs.length, 19);
  assert.ok(qs.every((q) => q.chapter === 'Import: de-kiem-tra-sinh-12.docx' && q.difficulty === 'Nhận biết' && q.source === 'Import từ file: de-kiem-tra-sinh-12.docx'));
  assert.ok(!qs.some((q) => q.stem.startsWith('Cách li sau hợp tử')), 'the unticked question is not stored');
  assert.equal(qs.find((q) => q.stem.startsWith('Đơn phân cấu tạo')).correct, 'B');
  assert.equal(await page.textContent('#qb-rows .qb-c-src'), 'Import từ file: de…');

  // group edit: the three questions about chromosomes move to the chapter "Nhiễm sắc thể"
  await page.fill('#qb-search', 'nhiễm sắc thể');
  await page.waitForFunction(() => document.querySelector('#qb-count').textContent === '19 câu hỏi · hiển thị 3');
  await page.check('#qb-all');
  assert.match(await page.textContent('#qb-bulk'), /^\s*3 câu đã chọn — bấm để mở hành động hàng loạt/);
  await page.click('#qb-bulk-open');
  await page.fill('#qb-bulk-chapter', 'Nhiễm sắc thể');
  await page.click('[data-action="bulk-apply"]');
  await page.waitForFunction(() => [...document.querySelectorAll('#qb-rows .qb-c-chapter')].every((e) => e.textContent === 'Nhiễm sắc thể'));
  assert.equal(await lastToast(page), '✓ Áp dụng chương "Nhiễm sắc thể" cho 3/3 câu');
  await page.click('[data-action="clear-filter"]');
  await page.selectOption('#qb-chapter', 'Nhiễm sắc thể');
  assert.equal(await count(page), '19 câu hỏi · hiển thị 3');
  assert.deepEqual(await page.$$eval('#qb-chapter option', (os) => os.map((o) => o.textContent)), ['Tất cả chương (2)', 'Import: de-kiem-tra-sinh-12.docx', 'Nhiễm sắc thể']);
  const moved = (await stored(page)).filter((q) => q.chapter === 'Nhiễm sắc thể');
  assert.equal(moved.length, 3);
  assert.ok(moved.every((q) => q.difficulty === 'Nhận biết' && /nhiễm sắc thể/.test(q.stem)));

  // deletion: one row, then the ticked ones (still the three of the chapter)
  const first = await page.getAttribute('#qb-rows .qb-row', 'data-id');
  await clearToasts(page);
  await page.click(`#qb-rows [data-action="delete"][data-id="${first}"]`);
  assert.equal(await page.textContent('.dlg-backdrop .dlg-body'), 'Xoá câu hỏi này?');
  await page.click('.dlg-backdrop [data-dlg="ok"]');
  await page.waitForFunction(() => document.querySelector('#qb-count').textContent === '18 câu hỏi · hiển thị 2');
  assert.equal(await lastToast(page), 'Đã xoá');
  assert.match(await page.textContent('#qb-bulk'), /2 câu đã chọn/);
  await page.click('[data-action="delete-selected"]');
  assert.equal(await page.textContent('.dlg-backdrop .dlg-body'), 'Xoá 2 câu đã chọn?');
  await page.click('.dlg-backdrop [data-dlg="ok"]');
  await page.waitForFunction(() => document.querySelector('#qb-count').textContent === '16 câu hỏi');
  assert.equal(await lastToast(page), 'Đã xoá 2 câu');
  assert.ok(await page.isHidden('#qb-bulk'));
  assert.equal((await stored(page)).length, 16);
  await page.click('[data-action="delete-selected"]');
  assert.equal(await lastToast(page), 'Chưa chọn câu nào');
  assert.deepEqual(page.errors, []);
});

browserTest('export and re-import of the same file adds no duplicates; a deleted question comes back once', async ({ page }) => {
  const seed = makeBankQuestions(12);
  await openBank(page, seed);
  assert.equal(await count(page), '12 câu hỏi');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('[data-action="export"]')]);
  assert.match(download.suggestedFilename(), /^cau-hoi-\d{13}\.json$/);
  const text = readFileSync(await download.path(), 'utf8');
  assert.ok(text.startsWith('[\n  {\n    "'), 'indented by two spaces');
  assert.equal(JSON.parse(text).length, 12);
  assert.equal(await lastToast(page), 'Đã export');
  const file = { name: download.suggestedFilename(), mimeType: 'application/json', buffer: Buffer.from(text) };

  await chooseFile(page, '[data-action="import-json"]', file);
  await page.waitForFunction(() => /Không có câu mới/.test(document.querySelector('#toast-stack').textContent));
  assert.equal(await lastToast(page), 'Không có câu mới để import · bỏ qua 12 câu đã có');
  assert.equal(await count(page), '12 câu hỏi');

  // one question deleted, then the same file again: only that one comes back, under its own id
  const gone = seed[3];
  await clearToasts(page);
  await page.click(`#qb-rows [data-action="delete"][data-id="${gone.id}"]`);
  await page.click('.dlg-backdrop [data-dlg="ok"]');
  await page.waitForFunction(() => document.querySelector('#qb-count').textContent === '11 câu hỏi');
  await chooseFile(page, '[data-action="import-json"]', file);
  await page.waitForSelector('.dlg-backdrop [data-dlg="ok"]');
  assert.equal(await page.textContent('.dlg-backdrop .dlg-body'), `Nhập 1 câu hỏi từ "${file.name}" vào ngân hàng?Bỏ qua 11 câu đã có trong ngân hàng.`);
  await page.click('.dlg-backdrop [data-dlg="ok"]');
  await page.waitForFunction(() => document.querySelector('#qb-count').textContent === '12 câu hỏi');
  assert.equal(await lastToast(page), '✓ Đã import 1 câu vào ngân hàng · bỏ qua 11 câu đã có');
  const back = (await stored(page)).filter((q) => q.stem === gone.stem);
  assert.deepEqual(back.map((q) => q.id), [gone.id]);

  // a file over the size setting is refused before it is read
  await chooseFile(page, '[data-action="import"]', { name: 'scan.pdf', mimeType: 'application/pdf', buffer: Buffer.alloc(10 * 1024 * 1024 + 1) });
  await page.waitForFunction(() => /File quá lớn/.test(document.querySelector('#toast-stack').textContent));
  assert.equal(await lastToast(page), '❌ File quá lớn (10.0 MB). Giới hạn 10 MB mỗi file.');
  assert.equal(await page.locator('.qi-panel').count(), 0);
  assert.deepEqual(page.errors, []);
});

browserTest('an exam from ticked questions: counts, preview, the exam record in table order', async ({ page }) => {
  const seed = makeBankQuestions(6, { chapters: ['Ch.1', 'Ch.2'] });
  seed[1].difficulty = undefined;
  await openBank(page, seed);
  await page.click('[data-action="exam-from-selection"]');
  assert.equal(await lastToast(page), 'Chưa chọn câu nào');
  await tick(page, [seed[4].id, seed[0].id, seed[1].id]);
  await page.click('[data-action="exam-from-selection"]');
  await page.waitForSelector('.bx-panel');
  assert.equal(await page.textContent('.bx-panel .dlg-title'), 'Tạo đề từ 3 câu đã chọn');
  const today = await page.evaluate(() => new Date().toLocaleDateString('vi-VN'));
  assert.equal(await page.inputValue('#bx-title'), `Đề từ 3 câu — ${today}`);
  assert.equal(await page.inputValue('#bx-minutes'), '45');
  const counts = await page.$$eval('.bx-counts', (ls) => ls.map((l) => [...l.querySelectorAll('li')].map((li) => [...li.children].map((c) => c.textContent).join(' '))));
  assert.deepEqual(counts, [['Nhận biết 2', 'Khác 1'], ['Ch.1 2 câu', 'Ch.2 1 câu']]);
  assert.deepEqual(await page.$$eval('.bx-q summary b', (bs) => bs.map((b) => b.textContent)), ['Câu 1', 'Câu 2', 'Câu 3']);
  assert.equal(await page.locator('#bx-preview.show-key').count(), 1);
  await page.uncheck('#bx-show-key');
  assert.equal(await page.locator('#bx-preview.show-key').count(), 0);
  await page.fill('#bx-title', '');
  await page.click('[data-bx="save"]');
  assert.equal(await lastToast(page), 'Phải nhập tên đề');
  await page.fill('#bx-title', 'Kiểm tra nhanh <Sinh 12>');
  await page.fill('#bx-minutes', '15');
  await page.click('[data-bx="save"]');
  await page.waitForSelector('.bx-panel', { state: 'detached' });
  assert.equal(await lastToast(page), '✓ Đã tạo đề "Kiểm tra nhanh <Sinh 12>" với 3 câu');
  const exams = await page.evaluate(() => DB.all('exams'));
  assert.equal(exams.length, 1);
  assert.deepEqual([exams[0].title, exams[0].duration, exams[0].questionIds], ['Kiểm tra nhanh <Sinh 12>', 15, [seed[0].id, seed[1].id, seed[4].id]]);
  assert.deepEqual(page.errors, []);
});
