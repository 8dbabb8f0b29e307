// The exam builder in Chromium on the built page, local data only: a random exam from two chapters,
// a draw that asks for more than the chapters hold, and the AI topic mode against a stand-in for the
// Gemini API (answered inside the browser by request routing).
import { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { browserTest, closeBrowser } from '../lib/browser.mjs';
import { startSite } from '../lib/services.mjs';
import { makeBankQuestions, seedQuestions } from '../fixtures/bank-fixtures.mjs';

let site;
before(async () => { site = await startSite(); });
after(async () => { await site?.stop(); await closeBrowser(); });

const CHAPTERS = ['Tiến hoá', 'Di truyền', 'Sinh thái'];

async function openBuilder(page, seed) {
  await page.goto(site.url);
  await page.waitForSelector('html[data-booted="1"]');
  await seedQuestions(page, seed);
  // the way the exam list opens it: the page is shown without a sidebar entry
  await page.evaluate(() => Nav.go('teacher/create-exam'));
  await page.waitForSelector('#ce-pool');
}
const lastToast = (page) => page.locator('#toast-stack .toast-msg').last().textContent();
const setSlider = (page, id, value) => page.$eval(id, (el, v) => {
  el.value = String(v);
  el.dispatchEvent(new Event('input', { bubbles: true }));
}, value);

browserTest('a random exam of 5 from two chapters: exactly 5 distinct questions of those chapters; more than they hold is refused', async ({ page }) => {
  const seed = makeBankQuestions(12, { chapters: CHAPTERS });
  const chapterOf = Object.fromEntries(seed.map((q) => [q.id, q.chapter]));
  await openBuilder(page, seed);
  const today = await page.evaluate(() => new Date().toLocaleDateString('vi-VN'));
  assert.equal(await page.inputValue('#ce-title'), 'Kiểm tra ' + today);
  assert.deepEqual(await page.$$eval('.ce-chip', (cs) => cs.map((c) => [c.textContent, c.classList.contains('active')])),
    [['Di truyền (4)', true], ['Sinh thái (4)', true], ['Tiến hoá (4)', true]]);
  assert.equal(await page.textContent('#ce-pool'), 'Có 12 câu khả dụng trong 3 chương · cần 20. Bỏ bớt chương khác, hoặc giảm số câu, hoặc chuyển sang mode AI sinh mới');
  assert.match(await page.textContent('.ce-card.active'), /Lấy ngẫu nhiên từ 12 câu đã có \(không tốn AI\)/);
  assert.equal(await page.textContent('#ce-preview'), 'Cấu hình bên trái, bấm Tạo đề để xem trước.');

  await page.focus('#ce-count');
  await page.keyboard.press('Home');
  assert.equal(await page.textContent('#ce-count-out'), '5');
  await setSlider(page, '#ce-duration', 15);
  await page.click('.ce-chip[data-chapter="Sinh thái"]');
  assert.equal(await page.getAttribute('.ce-chip[data-chapter="Sinh thái"]', 'aria-pressed'), 'false');
  assert.equal(await page.textContent('#ce-pool'), 'Có 8 câu khả dụng trong 2 chương · cần 5');
  assert.ok(await page.$eval('#ce-pool', (e) => e.classList.contains('is-ok')));
  await page.fill('#ce-title', 'Kiểm tra 15 phút — Di truyền & Tiến hoá');
  await page.click('[data-action="create"]');
  await page.waitForFunction(() => document.querySelectorAll('#ce-preview .ce-q').length === 5);
  assert.equal(await lastToast(page), '✓ Đã tạo đề "Kiểm tra 15 phút — Di truyền & Tiến hoá" với 5 câu');
  assert.match(await page.textContent('#ce-preview .ce-done'), /Đã tạo đề và lưu vào Danh sách đề\. Vào đó để Làm thử hoặc giao cho học sinh\./);
  assert.equal(await page.locator('#ce-preview .ce-more').count(), 0);

  const [exam, ...others] = await page.evaluate(() => DB.all('exams'));
  assert.equal(others.length, 0);
  assert.deepEqual([exam.title, exam.duration], ['Kiểm tra 15 phút — Di truyền & Tiến hoá', 15]);
  assert.equal(exam.questionIds.length, 5);
  assert.equal(new Set(exam.questionIds).size, 5, 'no question twice');
  for (const id of exam.questionIds) assert.ok(['Di truyền', 'Tiến hoá'].includes(chapterOf[id]), `${id} is of ${chapterOf[id]}`);
  // the preview shows the first questions in exam order, the right choice ticked
  const metas = await page.$$eval('#ce-preview .ce-q-meta', (ps) => ps.map((p) => p.textContent));
  assert.deepEqual(metas, exam.questionIds.map((id, i) => {
    const q = seed.find((s) => s.id === id);
    return `Câu ${i + 1} · ${q.difficulty} · ${q.chapter}`;
  }));
  assert.match(await page.textContent('#ce-preview .ce-q li.is-right'), /^✓ /);
  assert.equal((await page.evaluate(() => DB.all('questions'))).length, 12, 'the random mode stores no questions');

  // more than the two chapters hold
  await setSlider(page, '#ce-count', 9);
  assert.equal(await page.textContent('#ce-pool'), 'Có 8 câu khả dụng trong 2 chương · cần 9. Bỏ bớt chương khác, hoặc giảm số câu, hoặc chuyển sang mode AI sinh mới');
  assert.ok(await page.$eval('#ce-pool', (e) => e.classList.contains('is-short')));
  await page.click('[data-action="create"]');
  await page.waitForFunction(() => /Chỉ có/.test(document.querySelector('#toast-stack').textContent));
  assert.equal(await lastToast(page), 'Chỉ có 8 câu phù hợp (cần 9). Bỏ bớt chương, giảm số câu, hoặc chuyển sang AI.');
  assert.equal((await page.evaluate(() => DB.all('exams'))).length, 1);
  assert.equal(await page.textContent('[data-action="create"]'), 'Tạo đề');

  // every chip off: the pool is the whole bank again
  await page.click('[data-action="chips-none"]');
  assert.equal(await page.textContent('#ce-pool'), 'Có 12 câu khả dụng · cần 9');
  // a question added elsewhere redraws the builder with the form as it was
  await page.evaluate(async () => {
    const q = { id: crypto.randomUUID(), stem: 'Câu mới', choices: ['A', 'B', 'C', 'D'].map((key) => ({ key, text: key })), correct: 'A', chapter: 'Quần thể', createdAt: Date.now() };
    await DB.put('questions', q);
    Bus.emit('questions:added', { id: q.id });
  });
  await page.waitForSelector('.ce-chip[data-chapter="Quần thể"]');
  assert.equal(await page.textContent('#ce-count-out'), '9');
  assert.equal(await page.inputValue('#ce-title'), 'Kiểm tra 15 phút — Di truyền & Tiến hoá');
  assert.equal(await page.locator('#ce-preview .ce-q').count(), 5, 'the preview of the last exam stays');
  await page.fill('#ce-title', '  ');
  await page.click('[data-action="create"]');
  assert.equal(await lastToast(page), 'Phải nhập tên đề');
  assert.deepEqual(page.errors, []);
});

browserTest('AI topic mode: the key is required; the topic goes to Gemini, the valid questions are stored and make the exam', async ({ page }) => {
  const asked = [];
  await page.route('https://generativelanguage.googleapis.com/**', async (route) => {
    const req = route.request();
    const cors = { 'access-control-allow-origin': '*', 'access-control-allow-headers': 'content-type, x-goog-api-key' };
    if (req.method() === 'OPTIONS') return route.fulfill({ status: 204, headers: cors });
    asked.push(req.postDataJSON().contents[0].parts.map((p) => p.text).join('\n'));
    const q = (stem, correct, extra = {}) => ({ stem, choices: [{ key: 'A', text: 'Đúng' }, { key: 'B', text: 'Sai 1' }, { key: 'C', text: 'Sai 2' }, { key: 'D', text: 'Sai 3' }], correct, ...extra });
    const answer = {
      questions: [
        q('Quần thể là gì?', 'A', { chapter: 'Quần thể', difficulty: 'Thông hiểu', subject: 'Sinh học', grade: 'Lớp 12' }),
        q('<img src=x onerror=alert(1)> Mật độ cá thể là', 'A', { subject: 'Sinh học' }),
        { stem: 'Thiếu lựa chọn', choices: [{ key: 'A', text: 'x' }], correct: 'A' },
        q('Kích thước tối thiểu của quần thể', 'E'),
        q('Tỉ lệ giới tính', 'A', { subject: 'Sinh học', grade: 'Lớp 12' }),
        q('Nhóm tuổi', 'A'),
      ],
    };
    return route.fulfill({ status: 200, headers: cors, contentType: 'application/json', body: JSON.stringify({ candidates: [{ content: { parts: [{ text: JSON.stringify(answer) }] }, finishReason: 'STOP' }] }) });
  });
  await openBuilder(page, []);
  assert.equal(await page.textContent('.ce-none'), 'Chưa có câu hỏi trong ngân hàng — bạn cần thêm câu trước hoặc dùng chế độ AI sinh mới');
  await page.click('.ce-card:has(input[value="ai"]) b');
  assert.match(await page.textContent('.ce-card.active'), /AI sinh mới \(Gemini\)/);
  await page.click('[data-action="create"]');
  assert.equal(await lastToast(page), 'Cần Gemini key để dùng chế độ AI');

  await page.evaluate(() => AI.setKey('AIzaSy-builder-test-key-0000000'));
  await page.fill('#ce-title', 'Ôn tập quần thể');
  await page.click('[data-action="create"]');
  await page.waitForSelector('.dlg-backdrop .dlg-input');
  assert.equal(await page.textContent('.dlg-backdrop .dlg-title'), 'Nhập thông tin');
  assert.equal(await page.textContent('.dlg-backdrop .dlg-body'), 'Chủ đề/nội dung đề cần tạo?');
  await page.fill('.dlg-backdrop .dlg-input', 'Quần thể sinh vật lớp 12');
  await page.click('.dlg-backdrop [data-dlg="ok"]');
  await page.waitForFunction(() => document.querySelectorAll('#ce-preview .ce-q').length === 4);
  assert.equal(await lastToast(page), '✓ Đã tạo đề "Ôn tập quần thể" với 4 câu');
  assert.equal(asked.length, 1);
  assert.match(asked[0], /^Chủ đề: Quần thể sinh vật lớp 12/);

  const exams = await page.evaluate(() => DB.all('exams'));
  const questions = await page.evaluate(() => DB.all('questions'));
  assert.equal(exams.length, 1);
  const byId = Object.fromEntries(questions.map((q) => [q.id, q]));
  assert.deepEqual(exams[0].questionIds.map((id) => byId[id].stem), ['Quần thể là gì?', '<img src=x onerror=alert(1)> Mật độ cá thể là', 'Tỉ lệ giới tính', 'Nhóm tuổi']);
  assert.deepEqual([exams[0].subject, exams[0].grade, exams[0].duration], ['Sinh học', 'Lớp 12', 30]);
  assert.deepEqual(exams[0].questionIds.map((id) => [byId[id].chapter, byId[id].difficulty, byId[id].source]), [
    ['Quần thể', 'Thông hiểu', 'AI (đề: Ôn tập quần thể)'],
    ['Ch.1', 'Nhận biết', 'AI (đề: Ôn tập quần thể)'],
    ['Ch.1', 'Nhận biết', 'AI (đề: Ôn tập quần thể)'],
    ['Ch.1', 'Nhận biết', 'AI (đề: Ôn tập quần thể)'],
  ]);
  assert.equal(await page.locator('#ce-preview img').count(), 0, 'model text is shown as text');
  // the new questions were announced: the builder now offers their chapters
  await page.waitForSelector('.ce-chip[data-chapter="Quần thể"]');
  const bus = await page.evaluate(() => Log.buf.filter((r) => r.tag === 'bus').map((r) => r.msg));
  assert.deepEqual(bus.slice(-2), ['→ questions:bulkAdded', '→ exams:added']);
  assert.deepEqual(page.errors, []);
});
