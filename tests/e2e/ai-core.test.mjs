// The AI core in real Chromium: raw DEFLATE through DecompressionStream, WebCrypto in the page's
// secure context, and the Gemini client's requests as the browser sends them (CORS preflight included).
import { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createHash, createCipheriv, randomBytes } from 'node:crypto';
import { browserTest, closeBrowser } from '../lib/browser.mjs';
import { serveAiCore } from '../fixtures/ai-core-page.mjs';
import { buildDocx, buildPptx, buildPdf, buildZip, wordXml } from '../fixtures/documents.mjs';
import { loadConfig } from '../../scripts/config.mjs';

const examText = readFileSync(new URL('../fixtures/de-kiem-tra-sinh-12.txt', import.meta.url), 'utf8');
let site;

before(async () => {
  site = await serveAiCore({
    'de-thi.docx': await buildDocx(examText.split('\n')),
    'bai-giang.pptx': await buildPptx([['Chương 1: Cơ chế di truyền'], ['Chương 2: Tính quy luật'], ['Chương 3: Quần thể']]),
    'de.pdf': await buildPdf(['Question 1: Which organelle makes ATP?', 'A. Mitochondria']),
    'bom.docx': buildZip([{ name: 'word/document.xml', data: new Uint8Array(32 * 1024 * 1024), size: 4096 }]),
    'bzip2.docx': buildZip([{ name: 'word/document.xml', data: wordXml(''), method: 12 }]),
  });
});
after(async () => {
  await site?.stop();
  await closeBrowser();
});

async function open(page) {
  await page.goto(site.url);
  await page.waitForFunction(() => window.OfficeExtract && window.AI);
}

browserTest('documents: a 20-question .docx parses, slides and PDF text come out, hostile archives are refused', async ({ page }) => {
  await open(page);
  const out = await page.evaluate(async () => {
    const get = async (name) => ({ name, data: await (await fetch(`/files/${name}`)).arrayBuffer() });
    const fail = (p) => p.then(() => 'no error', (e) => e.message);
    const parsed = await QuizParser.parseFromFile(await get('de-thi.docx'));
    return {
      valid: parsed.valid,
      answers: parsed.questions.map((q) => q.correct).join(''),
      stem12: parsed.questions[11].stem,
      slides: await QuizParser.textFromFile(await get('bai-giang.pptx')),
      pdf: await QuizParser.textFromFile(await get('de.pdf')),
      bomb: await fail(QuizParser.textFromFile(await get('bom.docx'))),
      bzip2: await fail(QuizParser.textFromFile(await get('bzip2.docx'))),
    };
  });
  assert.equal(out.valid, 20);
  assert.equal(out.answers, 'BBBBCCBDBCBACBCACDBB');
  assert.match(out.stem12, /^Ở người, bệnh máu khó đông .* của cặp vợ chồng này là$/);
  assert.equal(out.slides, '--- Slide 1 ---\nChương 1: Cơ chế di truyền\n\n--- Slide 2 ---\nChương 2: Tính quy luật\n\n--- Slide 3 ---\nChương 3: Quần thể');
  assert.match(out.pdf, /Question 1: Which organelle makes ATP\? A\. Mitochondria/);
  assert.equal(out.bomb, 'File hỏng: mục word/document.xml giải nén vượt quá kích thước khai báo');
  assert.equal(out.bzip2, 'Compression method 12 không hỗ trợ');
  assert.deepEqual(page.errors, []);
});

browserTest('key vault: WebCrypto round trip, the stored layout, legacy migration', async ({ page }) => {
  await open(page);
  // A value encrypted outside the browser under this host's seed must read back in the page.
  const pepper = loadConfig().VOXAMEL_VAULT_PEPPER;
  const iv = randomBytes(12);
  const cipher = createCipheriv('aes-256-gcm', createHash('sha256').update(`${pepper}:${site.host}`).digest(), iv);
  const body = Buffer.concat([cipher.update('AIza-tu-ngoai-trinh-duyet', 'utf8'), cipher.final(), cipher.getAuthTag()]);
  const outside = 'enc:v1:' + Buffer.concat([iv, body]).toString('base64');

  const out = await page.evaluate(async (outsideValue) => {
    const a = await KeyVault.encrypt('khóa-bí-mật');
    const b = await KeyVault.encrypt('khóa-bí-mật');
    localStorage.setItem('voxamel_keys', JSON.stringify({ gemini: 'AIza-plain-legacy' }));
    await AI._warmCache();
    return {
      differ: a !== b,
      both: [await KeyVault.decrypt(a), await KeyVault.decrypt(b)],
      outside: await KeyVault.decrypt(outsideValue),
      migrated: JSON.parse(localStorage.getItem('voxamel_keys')).gemini.startsWith('enc:v1:'),
      key: AI.key(),
    };
  }, outside);
  assert.deepEqual(out, { differ: true, both: ['khóa-bí-mật', 'khóa-bí-mật'], outside: 'AIza-tu-ngoai-trinh-duyet', migrated: true, key: 'AIza-plain-legacy' });
});

browserTest('Gemini requests from the page: key in the header only, overload falls through to the next model', async ({ page }) => {
  const seen = [];
  await page.route('https://generativelanguage.googleapis.com/**', async (route) => {
    const req = route.request();
    const cors = { 'access-control-allow-origin': '*', 'access-control-allow-headers': 'content-type, x-goog-api-key' };
    if (req.method() === 'OPTIONS') return route.fulfill({ status: 204, headers: cors });
    seen.push({ url: req.url(), key: req.headers()['x-goog-api-key'], body: req.postDataJSON() });
    if (seen.length === 1) {
      return route.fulfill({ status: 503, headers: cors, contentType: 'application/json', body: JSON.stringify({ error: { code: 503, message: 'The model is overloaded.', status: 'UNAVAILABLE' } }) });
    }
    const text = JSON.stringify({ questions: [{ question: 'Thủ đô của Việt Nam?', correct: 'B' }] });
    return route.fulfill({ status: 200, headers: cors, contentType: 'application/json', body: JSON.stringify({ candidates: [{ content: { parts: [{ text }] }, finishReason: 'STOP' }] }) });
  });
  await open(page);
  const out = await page.evaluate(async () => {
    await AI.setKey('AIzaSy-browser-test-key-000000');
    const r = await AI.callText('Tạo 1 câu hỏi');
    return { r, log: JSON.stringify(Log.buf) };
  });
  assert.deepEqual(out.r, { questions: [{ question: 'Thủ đô của Việt Nam?', correct: 'B' }] });
  assert.deepEqual(seen.map((s) => s.url), [
    'https://generativelanguage.googleapis.com/v1beta/models/gemini-2.5-flash:generateContent',
    'https://generativelanguage.googleapis.com/v1beta/models/gemini-2.0-flash:generateContent',
  ]);
  assert.ok(seen.every((s) => s.key === 'AIzaSy-browser-test-key-000000'));
  assert.deepEqual(seen[0].body.contents, [{ parts: [{ text: 'Tạo 1 câu hỏi' }] }]);
  assert.ok(!out.log.includes('AIzaSy-browser-test-key'));
  assert.deepEqual(page.errors, []);
});
