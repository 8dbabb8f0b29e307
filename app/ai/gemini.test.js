import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { AI } from './ai.js';
import { Gemini } from './gemini.js';
import { Auth } from '../cloud/auth.js';
import { Log } from '../foundation/log.js';

const KEY = 'AIzaSy-test-key-0123456789';
const M = Gemini.MODELS;
const realFetch = globalThis.fetch;

// --- a stand-in for the Gemini API: answers requests from a queue and records them ---
let sent;
function serve(...answers) {
  sent = [];
  globalThis.fetch = async (url, init) => {
    sent.push({ url: String(url), headers: init.headers, body: JSON.parse(init.body) });
    const a = answers.shift();
    if (!a) throw new Error('unexpected request');
    if (a instanceof Error) throw a;
    const text = typeof a.body === 'string' ? a.body : JSON.stringify(a.body);
    return new Response(text, { status: a.status || 200, headers: { 'content-type': 'application/json' } });
  };
}
const ok = (text, { finish = 'STOP', usage = { promptTokenCount: 12, candidatesTokenCount: 34 } } = {}) => ({
  body: { candidates: [{ content: { parts: [{ text }] }, finishReason: finish }], usageMetadata: usage },
});
const fail = (status, message, apiStatus) => ({ status, body: { error: { code: status, message, status: apiStatus } } });
const rows = () => Log.buf.map((r) => `${r.lvl} ${r.tag} ${r.msg}`);

beforeEach(async () => {
  localStorage.clear();
  await AI.setKey(KEY);
  Log.buf.length = 0;
});
afterEach(() => {
  globalThis.fetch = realFetch;
  delete globalThis.AdminSettings;
  Auth.user = null;
});

test('Gemini._call over response sequences', async (t) => {
  const Q1 = '{"questions":[{"q":"Một?","a":"A"}';
  const cases = [
    {
      name: '503 on the first model, success on the second',
      answers: [fail(503, 'The model is overloaded. Please try again later.', 'UNAVAILABLE'), ok('{"questions":[{"q":1},{"q":2}]}')],
      result: { questions: [{ q: 1 }, { q: 2 }] },
      models: [M[0], M[1]],
      log: [
        `info gemini Bắt đầu gọi · thử 4 model · 1 part(s)`,
        `info gemini → Gọi model: ${M[0]}`,
        /^warn gemini ✗ gemini-2\.5-flash thất bại sau \d+ms: The model is overloaded\. Please try again later\.$/,
        `warn gemini Model ${M[0]} quá tải / rate-limit → thử model tiếp theo`,
        `info gemini → Gọi model: ${M[1]}`,
        /^ok gemini ✓ gemini-2\.0-flash OK sau \d+ms · in:12 out:34 think:0 · finish=STOP$/,
        'ok gemini Đã parse JSON: 2 câu hỏi',
      ],
    },
    {
      name: 'an invalid key stops at once with "[model] message"',
      answers: [fail(400, 'API key not valid. Please pass a valid API key.', 'INVALID_ARGUMENT')],
      error: `[${M[0]}] API key not valid. Please pass a valid API key.`,
      models: [M[0]],
      logHas: ['error gemini Lỗi nghiêm trọng — dừng'],
    },
    {
      name: 'NOT_FOUND and "not supported" skip to the next model',
      answers: [
        fail(404, `models/${M[0]} is missing for API version v1beta`, 'NOT_FOUND'),
        fail(400, 'generateContent is not supported for this model', 'INVALID_ARGUMENT'),
        ok('{"ok":true}'),
      ],
      result: { ok: true },
      models: [M[0], M[1], M[2]],
      logHas: ['ok gemini Đã parse JSON: 0 câu hỏi'],
    },
    {
      name: 'a model refusing the thinking config is asked again without it',
      answers: [fail(400, 'Invalid JSON payload received. Unknown name "thinkingConfig": Cannot find field.', 'INVALID_ARGUMENT'), ok('{"ok":1}')],
      result: { ok: 1 },
      models: [M[0], M[0]],
      thinking: [true, false],
      logHas: ['warn gemini Model không hỗ trợ thinkingConfig → retry không có nó'],
    },
    {
      name: 'the retry without thinking config is not retried again',
      answers: [fail(400, 'thinking budget invalid', 'INVALID_ARGUMENT'), fail(400, 'thinking budget invalid', 'INVALID_ARGUMENT')],
      error: `[${M[0]}] thinking budget invalid`,
      models: [M[0], M[0]],
    },
    {
      name: 'every model overloaded',
      answers: M.map(() => fail(503, 'The model is overloaded. Please try again later.', 'UNAVAILABLE')),
      error: '<span data-icon="clock"></span> Tất cả các model Gemini đang quá tải. Vui lòng thử lại sau vài phút.',
      models: M,
      logHas: ['error gemini Tất cả model đều fail'],
    },
    {
      name: 'every model rate-limited',
      answers: M.map(() => fail(429, 'Resource has been exhausted (e.g. check quota).', 'RESOURCE_EXHAUSTED')),
      error: '<span data-icon="xCircle"></span> Đã chạm giới hạn request của Gemini. Vui lòng đợi ít phút rồi thử lại.',
      models: M,
    },
    {
      name: 'every model missing: the last error',
      answers: M.map((m) => fail(404, `models/${m} is not found`, 'NOT_FOUND')),
      error: `[${M[3]}] models/${M[3]} is not found`,
      models: M,
    },
    {
      name: 'an error status with an unreadable body counts as "HTTP status"',
      answers: [{ status: 503, body: '<html>Service Unavailable</html>' }, ok('{"a":1}')],
      result: { a: 1 },
      models: [M[0], M[1]],
      logHas: [/^warn gemini ✗ gemini-2\.5-flash thất bại sau \d+ms: HTTP 503$/],
    },
    {
      name: 'a network failure stops the chain',
      answers: [new TypeError('Failed to fetch')],
      error: 'Failed to fetch',
      models: [M[0]],
    },
    {
      name: 'a success whose body is not JSON stops the chain',
      answers: [{ status: 200, body: '<html>proxy page</html>' }],
      error: /JSON/,
      models: [M[0]],
    },
    {
      name: 'JSON cut after a complete question is repaired',
      answers: [ok(`${Q1}, `, { finish: 'MAX_TOKENS' })],
      result: { questions: [{ q: 'Một?', a: 'A' }] },
      logHas: [/^warn gemini JSON parse fail \(.+\) — thử repair\.\.\.$/, 'ok gemini ✓ Repair thành công: 1 câu'],
    },
    {
      name: 'JSON cut inside the second question, at the token limit',
      answers: [ok(`${Q1},{"q":"Hai cộng`, { finish: 'MAX_TOKENS', usage: { candidatesTokenCount: 16384, thoughtsTokenCount: 0 } })],
      error: 'Gemini cắt cụt JSON do hết token budget (16384 output + 0 thinking). Thử giảm số câu, hoặc dùng model khác.',
      models: [M[0]],
      logHas: [/^error gemini Repair vẫn fail: /],
    },
    {
      name: 'JSON cut inside the second question, not at the limit',
      answers: [ok(`${Q1},{"q":"Hai cộng`)],
      error: `Gemini trả về JSON không hợp lệ. Tail: ${Q1},{"q":"Hai cộng`,
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      Log.buf.length = 0;
      serve(...c.answers);
      const run = Gemini._call([{ text: 'Tạo 2 câu hỏi' }], { temperature: 0.3 });
      if (c.error) await assert.rejects(run, { message: c.error });
      else assert.deepEqual(await run, c.result);
      if (c.models) assert.deepEqual(sent.map((r) => r.url.match(/models\/([^:]+):generateContent$/)[1]), c.models);
      if (c.thinking) assert.deepEqual(sent.map((r) => 'thinkingConfig' in r.body.generationConfig), c.thinking);
      if (c.log) {
        assert.equal(rows().length, c.log.length, rows().join('\n'));
        c.log.forEach((want, i) => (typeof want === 'string' ? assert.equal(rows()[i], want) : assert.match(rows()[i], want)));
      }
      for (const want of c.logHas || []) {
        assert.ok(rows().some((r) => (typeof want === 'string' ? r === want : want.test(r))), `${want}\n${rows().join('\n')}`);
      }
    });
  }
});

test('requests: host, path, header key, body; the key never in an address or a log row', async () => {
  serve(fail(503, 'overloaded'), ok('{}'));
  await Gemini._call([{ text: 'xin chào' }, { inline_data: { mime_type: 'application/pdf', data: Gemini._toBase64(new Uint8Array([1, 2, 250])) } }], { maxOutputTokens: 2048 });
  assert.equal(sent[0].url, 'https://generativelanguage.googleapis.com/v1beta/models/gemini-2.5-flash:generateContent');
  for (const r of sent) {
    assert.equal(r.headers['x-goog-api-key'], KEY);
    assert.equal(r.headers['content-type'], 'application/json');
    assert.ok(!r.url.includes(KEY) && !r.url.includes('key='));
  }
  assert.deepEqual(sent[0].body, {
    contents: [{ parts: [{ text: 'xin chào' }, { inline_data: { mime_type: 'application/pdf', data: 'AQL6' } }] }],
    generationConfig: { responseMimeType: 'application/json', temperature: 0.7, maxOutputTokens: 2048, thinkingConfig: { thinkingBudget: 0 } },
  });
  assert.equal(sent[1].body.generationConfig.thinkingConfig, undefined);
  assert.ok(!JSON.stringify(Log.buf).includes(KEY));
});

test('JSON repair closes strings, then brackets, then braces', () => {
  const cases = [
    ['{"questions":[{"q":"a"},', '{"questions":[{"q":"a"}]}', true],
    ['  {"questions":[{"q":"a"},{"q":"b"}  ', '{"questions":[{"q":"a"},{"q":"b"}]}', true],
    ['{"questions":[{"q":"say \\"hi', '{"questions":[{"q":"say \\"hi"]}}', false],
    ['{"a":"[{"}', '{"a":"[{"}', true],
    ['{"x":{"y":[1,2', '{"x":{"y":[1,2]}}', true],
    ['{"t":"c:\\\\', '{"t":"c:\\\\"}', true],
  ];
  for (const [cut, repaired, parses] of cases) {
    const out = Gemini._repairJson(cut);
    assert.equal(out, repaired, cut);
    assert.equal((() => { try { JSON.parse(out); return true; } catch { return false; } })(), parses, cut);
  }
});

test('grounded calls: JSON out of prose, fallback to the plain call on any failure', async (t) => {
  const tools = [{ googleSearch: {} }];
  await t.test('prose around one object', async () => {
    serve({ body: { candidates: [{ content: { parts: [{ text: 'Theo kết quả tìm kiếm: {"questions":[{"q":"{x}"}]} Hết.' }] } }] } });
    assert.deepEqual(await Gemini._callWithTools([{ text: 'chủ đề' }], tools), { questions: [{ q: '{x}' }] });
    assert.equal(sent.length, 1);
    assert.deepEqual(sent[0].body, { contents: [{ parts: [{ text: 'chủ đề' }] }], tools, generationConfig: { temperature: 0.7, maxOutputTokens: 16384 } });
    assert.equal(sent[0].headers['x-goog-api-key'], KEY);
    assert.ok(rows().some((r) => /^ok gemini-tools OK sau \d+ms \(grounded\)$/.test(r)));
  });
  await t.test('HTTP failure', async () => {
    Log.buf.length = 0;
    serve(fail(400, 'Search Grounding is not supported.'), ok('{"plain":true}'));
    assert.deepEqual(await Gemini._callWithTools([{ text: 'x' }], tools), { plain: true });
    assert.ok(rows().includes('warn gemini-tools Grounding fail: Search Grounding is not supported. — fallback sang plain call'));
    assert.equal(sent[1].body.generationConfig.responseMimeType, 'application/json');
  });
  await t.test('no JSON in the answer', async () => {
    Log.buf.length = 0;
    serve({ body: { candidates: [{ content: { parts: [{ text: 'Không có gì {hỏng' }] } }] } }, ok('{"plain":2}'));
    assert.deepEqual(await Gemini._callWithTools([{ text: 'x' }], tools), { plain: 2 });
    assert.ok(rows().includes('warn gemini-tools Lỗi: Grounded response không có JSON hợp lệ — fallback'));
  });
  await t.test('a failing fallback is reported once', async () => {
    Log.buf.length = 0;
    serve(new TypeError('Failed to fetch'), fail(400, 'API key not valid.'));
    await assert.rejects(Gemini._callWithTools([{ text: 'x' }], tools), { message: `[${M[0]}] API key not valid.` });
    assert.equal(sent.length, 2);
  });
});

test('AI.callText: key check, daily limit by UTC date, connection test', async (t) => {
  await t.test('no key: message before any request or count', async () => {
    await AI.setKey('');
    serve();
    await assert.rejects(AI.callText('x'), { message: 'Chưa có Gemini API key. Vào Giáo viên → API Keys.' });
    await assert.rejects(Gemini._call([{ text: 'x' }]), { message: 'Chưa có Gemini API key. Vào Giáo viên → API Keys để nhập.' });
    await assert.rejects(Gemini._callWithTools([{ text: 'x' }], []), { message: 'Chưa có Gemini API key.' });
    assert.equal(sent.length, 0);
    assert.equal(Object.keys(localStorage).filter((k) => k.startsWith('voxamel_ai_count_')).length, 0);
    await AI.setKey(KEY);
  });

  await t.test('limit 3: the fourth counted call of the UTC day fails; the next UTC day starts afresh', async () => {
    t.mock.timers.enable({ apis: ['Date'], now: Date.parse('2025-03-09T23:58:00Z') }); // 06:58 on the 10th in Vietnam
    globalThis.AdminSettings = { getInt: (k) => (k === 'ai_daily_call_limit' ? 3 : 0) };
    Auth.user = { id: 'u-42' };
    serve(fail(400, 'API key not valid.'), ok('{"n":2}'), ok('{"n":3}'), ok('{"n":5}'));
    await assert.rejects(AI.callText('một'));
    assert.deepEqual(await AI.callText('hai', true), { n: 2 });
    assert.deepEqual(await AI.callText('ba'), { n: 3 });
    await assert.rejects(AI.callText('bốn'), { message: 'Đã hết quota gọi AI hôm nay (3/3). Reset 00:00.' });
    assert.equal(localStorage.getItem('voxamel_ai_count_u-42_2025-03-09'), '3');
    assert.equal(sent.length, 3);
    t.mock.timers.setTime(Date.parse('2025-03-10T00:00:01Z'));
    assert.deepEqual(await AI.callText('năm'), { n: 5 });
    assert.equal(localStorage.getItem('voxamel_ai_count_u-42_2025-03-10'), '1');
    assert.equal(localStorage.getItem('voxamel_ai_count_u-42_2025-03-09'), '3');
    assert.ok(rows().includes('info ai → Gemini'));
    assert.ok(rows().some((r) => /^ok ai Gemini xong sau \d+ms$/.test(r)));
    t.mock.timers.reset();
  });

  await t.test('without the settings module the limit is 100; an unlimited setting counts nothing', async () => {
    const today = `voxamel_ai_count_anon_${new Date().toISOString().slice(0, 10)}`;
    localStorage.setItem(today, '100');
    serve(ok('{}'));
    await assert.rejects(AI.callText('x'), { message: 'Đã hết quota gọi AI hôm nay (100/100). Reset 00:00.' });
    globalThis.AdminSettings = { getInt: () => Infinity };
    assert.deepEqual(await AI.callText('x'), {});
    assert.equal(localStorage.getItem(today), '100');
  });

  await t.test('AI.test sends the connection prompt as one counted call', async () => {
    serve(ok('{"status":"ok","model":"gemini-2.5-flash","message":"Sẵn sàng phục vụ"}'));
    assert.equal((await AI.test()).status, 'ok');
    assert.deepEqual(sent[0].body.contents, [{ parts: [{
      text: 'Đây là test kết nối từ app Voxamel. Trả về JSON: {"status":"ok","model":"<tên model bạn đang dùng>","message":"Sẵn sàng phục vụ"}',
    }] }]);
  });
});
