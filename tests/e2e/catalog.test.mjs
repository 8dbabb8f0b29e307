// The catalog screen in Chromium on the real stack, signed in for real: suggestion chips, a duplicate
// refused, difficulties reordered, a subject named "Lập trình C++ & AI" with a chapter and a style,
// then renamed: its chapter moves with it and the AI maker's chapter list shows it under the new name.
import { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { browserTest, closeBrowser } from '../lib/browser.mjs';
import { openPageOnStack, startStack } from '../lib/services.mjs';
import { createUser, rest, signedIn } from '../lib/accounts.mjs';

const SUBJECT = 'Lập trình C++ & AI';
const RENAMED = 'Lập trình C++ & AI (nâng cao)';
let stack;
before(async () => { stack = await startStack(); });
after(async () => { await stack?.stop(); await closeBrowser(); });

const lastToast = (page) => page.locator('#toast-stack .toast-msg').last().textContent();
const chips = (page, kind) => page.$$eval(`#cat-${kind} .cat-chips .cat-chip-name`, (els) => els.map((e) => e.textContent));
const suggestions = (page, kind) => page.$$eval(`#cat-${kind} .cat-suggestion`, (els) => els.map((e) => e.textContent));

async function addTyped(page, kind, name) {
  await page.fill(`#cat-input-${kind}`, name);
  await page.press(`#cat-input-${kind}`, 'Enter');
}

browserTest('catalog: chips, duplicates, order, a subject with chapters renamed and seen in the AI maker', async ({ page }) => {
  const teacher = await createUser(stack, { role: 'teacher', fullName: 'Cô Lan' });
  await openPageOnStack(page, stack);
  await signedIn(page, stack, teacher);
  await page.evaluate(() => Nav.go('teacher/catalog'));
  await page.waitForSelector('#cat-grade');
  assert.equal(await page.textContent('#cat-subject h3'), 'Bạn chưa có Môn nào');
  assert.deepEqual(await suggestions(page, 'grade'), ['+ Lớp 6', '+ Lớp 9', '+ Lớp 10', '+ Lớp 11', '+ Lớp 12', '+ Ôn thi THPT']);

  await page.click('#cat-grade .cat-suggestion[data-name="Lớp 10"]');
  await page.waitForFunction(() => document.querySelector('#cat-grade .cat-count')?.textContent === '1 mục');
  assert.equal(await lastToast(page), '✓ Đã thêm "Lớp 10"');
  assert.deepEqual(await chips(page, 'grade'), ['Lớp 10']);
  assert.ok(!(await suggestions(page, 'grade')).includes('+ Lớp 10'), 'the chip is gone once the entry exists');
  await addTyped(page, 'grade', '  Lớp 10 ');
  await page.waitForFunction(() => [...document.querySelectorAll('#toast-stack .toast-msg')].at(-1)?.textContent === 'Mục này đã tồn tại');
  assert.deepEqual(await chips(page, 'grade'), ['Lớp 10']);

  // difficulties: three chips, then the first moves down; positions 0…n−1 are written
  for (const name of ['Nhận biết', 'Thông hiểu', 'Vận dụng']) {
    await page.click(`#cat-difficulty .cat-suggestion[data-name="${name}"]`);
    await page.waitForFunction((n) => [...document.querySelectorAll('#cat-difficulty .cat-chip-name')].some((e) => e.textContent === n), name);
  }
  const first = await page.getAttribute('#cat-difficulty .cat-chip:first-child', 'data-id');
  assert.ok(await page.isDisabled(`#cat-difficulty [data-action="up"][data-id="${first}"]`));
  await page.click(`#cat-difficulty [data-action="down"][data-id="${first}"]`);
  await page.waitForFunction(() => document.querySelector('#cat-difficulty .cat-chip-name')?.textContent === 'Thông hiểu');
  assert.deepEqual(await chips(page, 'difficulty'), ['Thông hiểu', 'Nhận biết', 'Vận dụng']);
  assert.deepEqual(await rest(stack, `/catalog_terms?owner_id=eq.${teacher.id}&kind=eq.difficulty&select=name,sort_order&order=sort_order.asc`),
    [{ name: 'Thông hiểu', sort_order: 0 }, { name: 'Nhận biết', sort_order: 1 }, { name: 'Vận dụng', sort_order: 2 }]);

  // a subject with a chapter and a style
  await addTyped(page, 'subject', SUBJECT);
  await page.waitForSelector('#cat-selected .cat-selected-name');
  assert.equal(await page.textContent('#cat-selected .cat-selected-name'), SUBJECT);
  assert.deepEqual(await suggestions(page, 'chapter'), [], 'no suggestions for a subject outside the list');
  await addTyped(page, 'chapter', 'Con trỏ <b>&</b> tham chiếu');
  await page.waitForFunction(() => document.querySelector('#cat-chapter .cat-count')?.textContent === '1 mục');
  await addTyped(page, 'style', 'Đọc code');
  await page.waitForFunction(() => document.querySelector('#cat-style .cat-count')?.textContent === '1 mục');
  assert.deepEqual(await chips(page, 'chapter'), ['Con trỏ <b>&</b> tham chiếu']);

  // rename the subject: its chapter and style follow
  const subjectId = await page.getAttribute('#cat-subject .cat-subject.is-selected', 'data-id');
  await page.click(`#cat-subject [data-action="rename"][data-id="${subjectId}"]`);
  await page.waitForSelector('.dlg .dlg-input');
  assert.equal(await page.textContent('.dlg .dlg-body'), 'Đổi tên môn:');
  await page.fill('.dlg .dlg-input', RENAMED);
  await page.click('.dlg [data-dlg="ok"]');
  await page.waitForFunction((n) => document.querySelector('#cat-selected .cat-selected-name')?.textContent === n, RENAMED);
  assert.deepEqual(await chips(page, 'chapter'), ['Con trỏ <b>&</b> tham chiếu']);
  assert.deepEqual(await chips(page, 'style'), ['Đọc code']);
  assert.deepEqual(await rest(stack, `/catalog_terms?owner_id=eq.${teacher.id}&kind=in.(chapter,style)&select=parent_subject`),
    [{ parent_subject: RENAMED }, { parent_subject: RENAMED }]);

  // the AI maker's drop-downs read the same catalog
  await page.evaluate(() => AiQuestionMaker.open());
  await page.click('.aiqm [data-action="tab"][data-tab="topic"]');
  await page.waitForSelector('.aiqm select[name="chapter"]');
  assert.equal(await page.$eval('.aiqm select[name="subject"]', (s) => s.value), RENAMED);
  assert.ok((await page.$$eval('.aiqm select[name="chapter"] option', (os) => os.map((o) => o.textContent))).includes('Con trỏ <b>&</b> tham chiếu'));
  assert.deepEqual(page.errors, []);
});
