// The AI key page and the general settings page in Chromium on the built page: a key saved, tested
// against the Gemini API answered inside the test and removed; a backup exported and imported into
// an empty profile; a damaged backup imported with its bad records skipped and counted.
import { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { browserTest, closeBrowser, newPage } from '../lib/browser.mjs';
import { startSite } from '../lib/services.mjs';
import { fakeGemini, watchToasts } from '../fixtures/maker.mjs';

const KEY = 'AIzaSyC-settings-e2e-key-00000000009876';
let site;

before(async () => { site = await startSite(); });
after(async () => {
  await site?.stop();
  await closeBrowser();
});

async function open(page, route) {
  await page.goto(site.url);
  await page.waitForSelector('html[data-booted="1"]');
  await watchToasts(page);
  await page.evaluate((r) => Nav.go(r), route);
}
const toasts = (page) => page.evaluate(() => window.__toasts);

browserTest('AI key: saved encrypted, tested against the API with the key in the header, removed', async ({ page }) => {
  const seen = await fakeGemini(page, [{ status: 'ok', model: 'gemini-2.5-flash', message: 'Sẵn sàng phục vụ' }]);
  await open(page, 'teacher/api');
  assert.equal((await page.textContent('#t-api h1')).trim(), 'Cấu hình API');
  assert.equal(await page.getAttribute('#api-key-input', 'placeholder'), 'AIza... (dán key của bạn vào đây)');

  await page.fill('#api-key-input', KEY);
  await page.click('#t-api [data-action="save"]');
  assert.equal(await page.textContent('#t-api .api-save-label'), 'Đã lưu');
  await page.waitForSelector('#t-api .api-saved');
  assert.equal(await page.textContent('#t-api .api-mask'), 'AIza••••••••••••9876');
  assert.equal(await page.inputValue('#api-key-input'), '');
  const stored = await page.evaluate(() => localStorage.getItem('voxamel_keys'));
  assert.match(JSON.parse(stored).gemini, /^enc:v1:/);
  assert.ok(!stored.includes(KEY) && !(await page.content()).includes(KEY));

  await page.click('#t-api [data-action="test"]');
  await page.waitForSelector('#t-api .api-status.alert-success .api-sub');
  assert.match(await page.textContent('#t-api .api-status'), /Gemini hoạt động OK · phản hồi sau \d+ms\s+Model: gemini-2\.5-flash · Sẵn sàng phục vụ/);
  assert.equal(seen.length, 1);
  assert.equal(seen[0].key, KEY);
  assert.equal(seen[0].url, 'https://generativelanguage.googleapis.com/v1beta/models/gemini-2.5-flash:generateContent');
  assert.match(seen[0].body.contents[0].parts[0].text, /^Đây là test kết nối từ app Voxamel/);
  assert.ok((await toasts(page)).includes('✓ Gemini OK'));

  await page.click('#t-api [data-action="remove"]');
  assert.equal(await page.textContent('.dlg-backdrop .dlg-body'), 'Xoá API Key đã lưu? Bạn sẽ phải nhập lại key để dùng AI.');
  await page.click('.dlg-backdrop [data-dlg="ok"]');
  await page.waitForSelector('#t-api .api-saved', { state: 'detached' });
  assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('voxamel_keys'))), { gemini: '' });
  assert.equal(await page.evaluate(() => AI.hasKey()), false);
  assert.ok((await toasts(page)).includes('🗑️ Đã xoá API Key'));
  assert.deepEqual(page.errors, []);
});

/** Study records of a busy teacher: two documents, three questions, one exam, two results. */
async function seed(page) {
  return page.evaluate(async () => {
    const q = (n, correct) => ({
      id: crypto.randomUUID(), stem: `Câu ${n}: Nguyên tố nào có kí hiệu “Fe”?`, correct, chapter: 'Hoá vô cơ', createdAt: 1700000000000 + n,
      choices: [{ key: 'A', text: 'Sắt' }, { key: 'B', text: 'Flo' }, { key: 'C', text: 'Chì' }, { key: 'D', text: 'Kẽm' }],
      difficulty: 'Nhận biết', source: 'AI (mở rộng từ 1 tài liệu)', aiGenerated: true, aiMode: 'expand', sortIdx: n,
    });
    const questions = [q(1, 'A'), q(2, 'A'), q(3, 'B')];
    const exams = [{ id: crypto.randomUUID(), title: 'Kiểm tra 15 phút', duration: 15, questionIds: questions.map((x) => x.id), createdAt: 1700000001000, subject: 'Hoá học' }];
    const results = [0, 1].map((i) => ({
      id: crypto.randomUUID(), examId: exams[0].id, examTitle: 'Kiểm tra 15 phút', score: i ? 6.67 : 10, correct: i ? 2 : 3, total: 3, duration: 300 + i,
      timeout: false, submittedAt: 1700000002000 + i, owner: 'student', kind: 'official',
      detail: questions.map((x, j) => ({ qid: x.id, picked: 'A', correct: x.correct, ok: x.correct === 'A' || (!i && j === 2) })),
    }));
    for (const f of [{ id: crypto.randomUUID(), name: 'Hoá 10.docx', size: 4, type: 'DOCX', uploadedAt: 1, data: new Uint8Array([80, 75, 3, 4]).buffer, status: 'ready', owner: 'teacher', questionsCount: 0 }]) await DB.put('files', f);
    for (const x of questions) await DB.put('questions', x);
    for (const x of exams) await DB.put('exams', x);
    for (const x of results) await DB.put('results', x);
    localStorage.setItem('voxamel_cfg', JSON.stringify({ name: 'Lê Minh Châu', school: 'THPT Lê Quý Đôn', subject: 'Hoá học' }));
    return { questions, exams, results };
  });
}

const storeRecords = (page) => page.evaluate(async () => {
  const byId = (a, b) => (a.id < b.id ? -1 : 1);
  return {
    files: (await DB.all('files')).length,
    questions: (await DB.all('questions')).sort(byId),
    exams: (await DB.all('exams')).sort(byId),
    results: (await DB.all('results')).sort(byId),
  };
});

async function importInto(page, name, text) {
  await page.setInputFiles('#gs-import-input', { name, mimeType: 'application/json', buffer: Buffer.from(text) });
  await page.waitForSelector('.dlg-backdrop .dlg-body');
  const asked = await page.textContent('.dlg-backdrop .dlg-body');
  await page.click('.dlg-backdrop [data-dlg="ok"]');
  await page.waitForFunction(() => window.__toasts.some((t) => t.startsWith('✓ Đã import dữ liệu')));
  return asked;
}

browserTest('backup: exported, then imported into an empty profile, restores every record; a damaged one imports what is sound', async ({ page }) => {
  await open(page, 'teacher/settings');
  const seeded = await seed(page);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#t-settings [data-action="export"]')]);
  assert.match(download.suggestedFilename(), /^voxamel-backup-\d{13}\.json$/);
  const text = readFileSync(await download.path(), 'utf8');
  const backup = JSON.parse(text);
  assert.ok(text.startsWith('{\n  "files": [\n    {\n'), 'two-space indentation');
  assert.deepEqual(Object.keys(backup), ['files', 'questions', 'exams', 'results', 'cfg', 'exportedAt']);
  assert.equal(backup.files[0].data, '[binary-omitted]');
  assert.deepEqual(backup.cfg, { name: 'Lê Minh Châu', school: 'THPT Lê Quý Đôn', subject: 'Hoá học' });
  assert.ok((await toasts(page)).includes('✓ Đã export backup (file binary bị lược)'));

  // Another profile, empty: everything but the documents comes back unchanged.
  const other = await newPage();
  try {
    await open(other.page, 'teacher/settings');
    const asked = await importInto(other.page, download.suggestedFilename(), text);
    assert.equal(asked, 'Import: 3 câu, 1 đề, 2 kết quả. Tiếp tục?');
    const sortById = (list) => [...list].sort((a, b) => (a.id < b.id ? -1 : 1));
    assert.deepEqual(await storeRecords(other.page), {
      files: 0, questions: sortById(seeded.questions), exams: sortById(seeded.exams), results: sortById(seeded.results),
    });
    assert.ok((await toasts(other.page)).includes('✓ Đã import dữ liệu'));
    assert.deepEqual(other.page.errors, []);
  } finally {
    await other.context.close();
  }

  // A damaged copy: no results list, a question with three choices, one with no id, an exam whose
  // question list is text, a result list that is not a list.
  const damaged = structuredClone(backup);
  delete damaged.results;
  damaged.questions.push({ ...damaged.questions[0], id: 'q-ba-lua-chon', choices: damaged.questions[0].choices.slice(0, 3) });
  damaged.questions.push({ ...damaged.questions[1], id: undefined });
  damaged.exams.push({ id: 'e-hong', title: 'Đề hỏng', questionIds: 'không phải danh sách' });
  const third = await newPage();
  try {
    await open(third.page, 'teacher/settings');
    const asked = await importInto(third.page, 'hong.json', JSON.stringify(damaged));
    assert.equal(asked, 'Import: 3 câu, 1 đề, 0 kết quả. Tiếp tục? (bỏ qua 3 bản ghi sai định dạng)');
    const got = await storeRecords(third.page);
    assert.deepEqual([got.questions.length, got.exams.length, got.results.length], [3, 1, 0]);
    assert.ok((await toasts(third.page)).includes('✓ Đã import dữ liệu — bỏ qua 3 bản ghi không hợp lệ'));
    assert.equal(await third.page.textContent('#t-settings .gs-status'), 'Đã import 3 câu, 1 đề, 0 kết quả; bỏ qua 3 bản ghi không hợp lệ.');

    // Not JSON at all.
    await third.page.setInputFiles('#gs-import-input', { name: 'x.json', mimeType: 'application/json', buffer: Buffer.from('{"questions": [') });
    await third.page.waitForFunction(() => window.__toasts.includes('File không phải JSON hợp lệ (dòng 1, cột 16)'));
    assert.deepEqual(third.page.errors, []);
  } finally {
    await third.context.close();
  }
  assert.deepEqual(page.errors, []);
});
