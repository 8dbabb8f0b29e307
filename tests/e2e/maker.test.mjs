// From a teacher's document to questions in the bank, in Chromium on the built page: the key entered
// on the AI page, a Vietnamese .docx uploaded, the maker run against the Gemini API answered inside
// the test, picks, the save, and what lands in the local store.
import { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { browserTest, closeBrowser } from '../lib/browser.mjs';
import { openPageOnStack, startStack } from '../lib/services.mjs';
import { createUser, rest, signedIn } from '../lib/accounts.mjs';
import { DOC_NAME, buildLessonDocx, expandQuestions, fakeGemini, watchToasts } from '../fixtures/maker.mjs';

const KEY = 'AIzaSyB-maker-e2e-key-00000000000000001';
const DOCX_TYPE = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document';
let stack;
let docx;

before(async () => {
  stack = await startStack();
  docx = Buffer.from(await buildLessonDocx());
});
after(async () => {
  await closeBrowser();
  await stack?.stop();
});

/** The page on the stack, signed in as a new teacher; answers the teacher. */
async function open(page) {
  const teacher = await createUser(stack, { role: 'teacher', fullName: 'Cô Lan' });
  await openPageOnStack(page, stack);
  await signedIn(page, stack, teacher);
  return teacher;
}

async function uploadLesson(page) {
  await page.evaluate(() => Nav.go('teacher/upload'));
  await page.setInputFiles('#up-input', { name: DOC_NAME, mimeType: DOCX_TYPE, buffer: docx });
  await page.waitForSelector('#t-upload tbody tr');
}

const storedQuestions = (page) => page.evaluate(async () => (await DB.all('questions')).sort((a, b) => b.createdAt - a.createdAt));

browserTest('a new teacher uploads a Vietnamese .docx, generates ten questions, keeps eight', async ({ page }) => {
  const seen = await fakeGemini(page, [{ mode: 'expand', warning: '', questions: expandQuestions(10) }]);
  const teacher = await open(page);
  const toasts = await watchToasts(page);

  // The key, typed on the AI page.
  await page.evaluate(() => Nav.go('teacher/api'));
  await page.fill('#api-key-input', KEY);
  await page.click('#t-api [data-action="save"]');
  await page.waitForSelector('#t-api .api-saved');

  // The document: stored with its bytes, listed by name and type.
  await uploadLesson(page);
  assert.equal(await page.textContent('#t-upload .up-name'), DOC_NAME);
  assert.equal(await page.textContent('#t-upload .up-type'), 'DOCX');
  assert.equal(await page.textContent('#t-upload .up-list .card-title'), 'Tài liệu đã upload (1)');
  const file = await page.evaluate(async () => {
    const [f] = await DB.all('files');
    return { ...f, data: f.data.byteLength };
  });
  assert.deepEqual([file.name, file.size, file.data, file.type, file.owner, file.status, file.questionsCount], [DOC_NAME, docx.length, docx.length, DOCX_TYPE, 'teacher', 'ready', 0]);

  // The maker on that document.
  await page.click('#t-upload [data-action="generate"]');
  await page.waitForSelector('.aiqm input[name="file"]');
  assert.deepEqual(await page.$$eval('.aiqm input[name="file"]', (els) => els.map((e) => e.checked)), [true]);
  await page.fill('.aiqm input[name="count"]', '10');
  await page.click('.aiqm [data-action="generate"]');
  await page.waitForSelector('.aiqm-card');
  assert.equal(await page.textContent('.aiqm-prev-head h3'), '10 câu hỏi do AI tạo');
  assert.equal(await page.locator('.aiqm-card').count(), 10);

  // One request, the key in its header only, the document's text extracted in the page.
  assert.equal(seen.length, 1);
  assert.equal(seen[0].key, KEY);
  assert.ok(!seen[0].url.includes(KEY) && !seen[0].url.includes('key='), seen[0].url);
  const parts = seen[0].body.contents[0].parts;
  assert.equal(parts.length, 2);
  assert.ok(parts[0].text.startsWith(`=== Tài liệu: ${DOC_NAME} ===\nCHƯƠNG I. CƠ CHẾ DI TRUYỀN VÀ BIẾN DỊ\n`), parts[0].text.slice(0, 120));
  assert.match(parts[0].text, /Gen là một đoạn của phân tử ADN mang thông tin mã hoá/);
  assert.match(parts[1].text, new RegExp(`^\\n\\nDanh sách tài liệu nguồn: ${DOC_NAME.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}\\n\\n---\\n\\nBạn là CHUYÊN GIA giáo dục Việt Nam`));
  assert.match(parts[1].text, /sinh 10 câu hỏi trắc nghiệm MỚI/);

  // Keep eight: untick the third and the seventh.
  await page.uncheck('.aiqm-card:nth-child(3) input[data-action="pick"]');
  await page.uncheck('.aiqm-card:nth-child(7) input[data-action="pick"]');
  assert.equal(await page.textContent('#aiqm-picked'), '8/10 câu được chọn');
  await page.click('.aiqm [data-action="save"]');
  await page.waitForSelector('.aiqm-backdrop', { state: 'detached' });

  const saved = await storedQuestions(page);
  assert.deepEqual(saved.map((q) => q.stem.split(':')[0]), ['Câu 1', 'Câu 2', 'Câu 4', 'Câu 5', 'Câu 6', 'Câu 8', 'Câu 9', 'Câu 10']);
  for (const q of saved) {
    assert.equal(q.source, 'AI (mở rộng từ 1 tài liệu)');
    assert.equal(q.aiMode, 'expand');
    assert.equal(q.aiGenerated, true);
    assert.ok(q.aiReference.startsWith(DOC_NAME + ' — Bài '), q.aiReference);
    assert.deepEqual([q.aiGrade, q.aiSubject, q.chapter, q.owner], ['Lớp 12', 'Sinh học', 'Cơ chế di truyền', undefined]);
    assert.equal(q.choices.length, 4);
  }
  assert.deepEqual(saved.map((q) => q.sortIdx), [0, 1, 2, 3, 4, 5, 6, 7]);
  const inCloud = await rest(stack, `/questions?owner_id=eq.${teacher.id}&select=id`);
  assert.deepEqual(inCloud.map((q) => q.id).sort(), saved.map((q) => q.id).sort(), 'each saved question is in the teacher\'s cloud bank');
  assert.ok((await toasts()).includes('✓ Đã lưu 8 câu vào ngân hàng'));
  assert.ok(!(await page.evaluate(() => JSON.stringify(Log.buf))).includes(KEY));
  assert.deepEqual(page.errors, []);
});

browserTest('an API error keeps the form filled; an answer with malformed questions keeps only the valid ones', async ({ page }) => {
  const bad = expandQuestions(5);
  bad[1].choices = bad[1].choices.slice(0, 3);
  bad[3].correct = 'E';
  bad[4].stem = '<img src=x onerror="window.__owned=1">Câu 5: chữ in <b>đậm</b>?';
  const seen = await fakeGemini(page, [
    { httpStatus: 400, message: 'API key not valid. Please pass a valid API key.' },
    { mode: 'expand', warning: 'Một số câu thiếu dữ kiện nên đã bị bỏ.', questions: bad },
  ]);
  await open(page);
  const toasts = await watchToasts(page);
  await page.evaluate((key) => AI.setKey(key), KEY);
  await uploadLesson(page);
  await page.evaluate(() => AiQuestionMaker.open());
  await page.check('.aiqm input[name="file"]');
  await page.fill('.aiqm input[name="count"]', '5');
  await page.click('.aiqm [data-action="generate"]');
  await page.waitForFunction(() => window.__toasts.some((t) => t.startsWith('Lỗi tạo câu hỏi: ')));

  assert.deepEqual((await toasts()).filter((t) => t.startsWith('Lỗi')), ['Lỗi tạo câu hỏi: API key không hợp lệ: Google không nhận key này. Hãy sao chép lại key từ Google AI Studio rồi lưu lại.']);
  assert.equal(seen.length, 1);
  assert.equal(await page.isChecked('.aiqm input[name="file"]'), true);
  assert.equal(await page.inputValue('.aiqm input[name="count"]'), '5');
  assert.equal(await page.isEnabled('.aiqm [data-action="generate"]'), true);
  assert.equal(await page.textContent('.aiqm .aiqm-gen-label'), 'Tạo câu hỏi');

  await page.click('.aiqm [data-action="generate"]');
  await page.waitForSelector('.aiqm-card');
  assert.equal(await page.locator('.aiqm-card').count(), 3);
  assert.equal(await page.textContent('.aiqm-alert-text'), 'Một số câu thiếu dữ kiện nên đã bị bỏ.');
  assert.equal(await page.textContent('.aiqm-card:nth-child(3) .aiqm-stem'), '<img src=x onerror="window.__owned=1">Câu 5: chữ in <b>đậm</b>?');
  assert.equal(await page.$('.aiqm-card img, .aiqm-card b:not(:first-child)'), null);
  await page.click('.aiqm [data-action="save"]');
  await page.waitForSelector('.aiqm-backdrop', { state: 'detached' });
  assert.deepEqual((await storedQuestions(page)).map((q) => q.stem.slice(0, 5)), ['Câu 1', 'Câu 3', '<img ']);
  assert.equal(await page.evaluate(() => window.__owned), undefined);
  assert.deepEqual(page.errors, []);
});
