import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { eventually } from '../../../tests/unit/eventually.mjs';
import { SettingsModule, keyProblem, maskedKey } from './settings.js';
import { AI } from '../../ai/ai.js';
import { DB } from '../../foundation/db.js';
import { Bus } from '../../foundation/bus.js';
import { toastLog } from '../../../tests/fixtures/toast-log.mjs';

const tick = (ms = 0) => new Promise((r) => setTimeout(r, ms));
const click = (el) => el.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
const $ = (sel) => document.querySelector('#t-api ' + sel);
const realFetch = globalThis.fetch;
/** Waits until `fn()` is truthy (checked every few milliseconds, for at most five seconds). */
async function until(fn) {
  for (let i = 0; i < 1000 && !fn(); i++) await tick(5);
  assert.ok(fn(), 'condition never met');
}
const KEY = 'AIzaSyD-settings-test-key-123456789WXYZ';

const shown = toastLog();
const events = [];
Bus.on('keys:changed', (d) => events.push(['keys:changed', d]));
Bus.on('data:reset', (d) => events.push(['data:reset', d]));

function serve(answer) {
  globalThis.fetch = async () => {
    if (answer.httpStatus) return new Response(JSON.stringify({ error: { code: answer.httpStatus, message: answer.message } }), { status: answer.httpStatus });
    return new Response(JSON.stringify({ candidates: [{ content: { parts: [{ text: JSON.stringify(answer) }] }, finishReason: 'STOP' }] }), { status: 200 });
  };
}
/** Runs the mocked clock until `p` settles; `during` is checked once while it is pending. */
async function settle(t, p, during) {
  let done = false;
  p.finally(() => { done = true; });
  let checked = !during;
  while (!done) {
    await new Promise((r) => setImmediate(r));
    if (!checked && shown.length) {
      during();
      checked = true;
    }
    t.mock.timers.tick(100);
  }
  assert.ok(checked);
  return p;
}
const type = (value) => {
  $('#api-key-input').value = value;
};

beforeEach(() => {
  document.body.innerHTML = '<section class="page" id="t-api"></section>';
  localStorage.clear();
  AI._cache = {};
  shown.length = 0;
  events.length = 0;
  SettingsModule._tab = 'key';
});
afterEach(() => {
  globalThis.fetch = realFetch;
});

test('save: a new key, no change, an empty field with nothing stored', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  SettingsModule.init();
  assert.equal($('#api-key-input').placeholder, 'AIza... (dán key của bạn vào đây)');
  assert.equal($('.api-saved'), null);

  type(`  ${KEY}  `);
  await settle(t, SettingsModule.save(), () => {
    // while the button shows "Đã lưu" for 1.5 s
    assert.equal($('.api-save-label').textContent, 'Đã lưu');
  });
  assert.equal(AI.key(), KEY);
  assert.ok(JSON.parse(localStorage.getItem('voxamel_keys')).gemini.startsWith('enc:v1:'));
  assert.deepEqual(shown, ['✓ Đã lưu API Key']);
  assert.deepEqual(events, [['keys:changed', { providers: ['gemini'] }]]);
  // Rebuilt: the saved-key panel, the key never in a field, the status kept.
  assert.equal($('.api-mask').textContent, maskedKey(KEY));
  assert.equal(maskedKey(KEY), 'AIza••••••••••••WXYZ');
  assert.equal($('#api-key-input').value, '');
  assert.equal($('#api-key-input').placeholder, 'Nhập key MỚI để thay thế (để trống nếu không đổi)');
  assert.ok(!document.body.innerHTML.includes('settings-test-key'));
  assert.match($('.api-status').textContent, /^\s*Đã lưu API Key MỚI \(mã hoá tại thiết bị\) lúc \d{2}:\d{2}:\d{2}$/);

  await SettingsModule.save();
  assert.equal($('.api-status').textContent, 'ℹ️ Không có thay đổi. Key cũ vẫn được giữ.');
  assert.equal(AI.key(), KEY);
  assert.equal(events.length, 1);

  AI.clear();
  SettingsModule.init();
  await settle(t, SettingsModule.save());
  assert.equal($('.api-status .api-red').textContent, 'Đã xoá API Key (chưa nhập gì)');
  assert.deepEqual(events.at(-1), ['keys:changed', { providers: [] }]);
});

test('test: a typed key is stored even when the test fails; success shows model and time; removal asks first', async () => {
  SettingsModule.init();
  await SettingsModule.test();
  assert.equal(shown.at(-1), 'Nhập key trước đã');

  serve({ httpStatus: 400, message: 'API key not valid. Please pass a valid API key.' });
  type(KEY);
  await SettingsModule.test();
  assert.equal(AI.key(), KEY);
  assert.equal($('.api-status').textContent.trim(), 'Gemini lỗi: API key không hợp lệ: Google không nhận key này. Hãy sao chép lại key từ Google AI Studio rồi lưu lại.');
  assert.ok($('.api-status').classList.contains('alert-danger'));
  assert.equal($('.api-test-label').textContent, 'Test Gemini ngay');
  assert.equal($('[data-action="test"]').disabled, false);

  // Every model overloaded: the client's clock placeholder becomes an icon, nothing else is markup.
  globalThis.fetch = async () => new Response(JSON.stringify({ error: { code: 503, message: 'The model is overloaded. <img src=x>' } }), { status: 503 });
  await SettingsModule.test();
  assert.equal($('.api-status').textContent.trim(), 'Gemini lỗi:  Tất cả các model Gemini đang quá tải. Vui lòng thử lại sau vài phút.');
  assert.ok($('.api-status [data-icon="clock"]'));

  serve({ status: 'ok', model: 'gemini-2.5-flash-lite', message: 'Sẵn sàng phục vụ <b>' });
  type('');
  await SettingsModule.test();
  assert.match($('.api-status').textContent.replace(/\s+/g, ' ').trim(), /^Gemini hoạt động OK · phản hồi sau \d+ms Model: gemini-2\.5-flash-lite · Sẵn sàng phục vụ <b>$/);
  assert.equal(shown.at(-1), '✓ Gemini OK');
  serve({ status: 'ok' });
  await SettingsModule.test();
  assert.match($('.api-status .api-sub').textContent, /^Model: gemini-2\.5-flash · Sẵn sàng$/);
  assert.equal(AI.key(), KEY);

  SettingsModule.init();
  click($('[data-action="remove"]'));
  await tick();
  assert.equal(document.querySelector('.dlg-backdrop .dlg-body').textContent, 'Xoá API Key đã lưu? Bạn sẽ phải nhập lại key để dùng AI.');
  click(document.querySelector('.dlg-backdrop [data-dlg="ok"]'));
  await eventually(() => assert.equal(shown.at(-1), '🗑️ Đã xoá API Key'));
  assert.equal(AI.key(), '');
  assert.equal($('.api-saved'), null);
});

test('a typed key must have the shape of a Gemini key: refused with the reason, the field marked, nothing stored', async () => {
  const cases = [
    [KEY, ''],
    ['AIza' + 'x'.repeat(35), ''],
    ['hello', 'Key không đúng dạng: key Gemini bắt đầu bằng AIza. Hãy sao chép đúng key từ Google AI Studio.'],
    ['AIza-hello', 'Key không đúng dạng: key Gemini dài 39 ký tự, key vừa nhập dài 10 ký tự. Hãy sao chép lại đầy đủ.'],
    ['AIza' + 'x'.repeat(34) + ' ', 'Key không đúng dạng: key Gemini chỉ gồm chữ cái không dấu, chữ số, "-" và "_".'],
    ['AIza' + 'đ'.repeat(35), 'Key không đúng dạng: key Gemini chỉ gồm chữ cái không dấu, chữ số, "-" và "_".'],
  ];
  for (const [key, want] of cases) assert.equal(keyProblem(key), want, key);
  assert.equal(maskedKey('AIzbCD' + 'x'.repeat(29) + 'LMNO'), 'AIzb••••••••••••LMNO', 'the mask shows the key\'s own first characters');

  SettingsModule.init();
  for (const run of [() => SettingsModule.save(), () => SettingsModule.test()]) {
    type('AIza••••hello');
    await run();
    assert.equal($('.api-status').textContent.trim(), 'Key không đúng dạng: key Gemini dài 39 ký tự, key vừa nhập dài 13 ký tự. Hãy sao chép lại đầy đủ.');
    assert.equal($('#api-key-input').getAttribute('aria-invalid'), 'true');
    assert.equal(AI.key(), '');
    assert.equal(localStorage.getItem('voxamel_keys'), null);
  }
  assert.deepEqual(shown, []);
  assert.deepEqual(events, []);
});

test('the security tab says plainly what the local protection does not do', () => {
  SettingsModule.init();
  click($('a[data-action="tab"][data-tab="security"]'));
  assert.ok($('[data-pane="key"]').classList.contains('hidden'));
  const pane = $('[data-pane="security"]');
  assert.ok(!pane.classList.contains('hidden'));
  assert.match(pane.textContent, /không phải két sắt/);
  const tables = [...pane.querySelectorAll('table')];
  assert.deepEqual(tables.map((tb) => tb.querySelectorAll('tbody tr').length), [5, 4]);
  assert.deepEqual([...tables[0].querySelectorAll('.api-level')].map((l) => l.textContent), ['Cao', 'Cao', 'Trung bình', 'Trung bình', 'Trung bình']);
});

test('clearing local data: counts, the confirmation box, four empty stores, no key, a reload', async (t) => {
  await AI.setKey(KEY);
  for (const s of DB.STORES) await DB.clear(s);
  await DB.put('files', { id: 'f1', name: 'a.docx' });
  await DB.put('questions', { id: 'q1' });
  await DB.put('questions', { id: 'q2' });
  await DB.put('results', { id: 'r1' });
  let reloaded = 0;
  t.mock.method(SettingsModule, '_reload', () => { reloaded++; });
  SettingsModule.init();
  click($('[data-action="wipe"]'));
  await until(() => document.querySelector('.api-wipe-dlg'));
  const box = document.querySelector('.api-wipe-dlg');
  assert.deepEqual([...box.querySelectorAll('.api-wipe-cols > div:first-child li b')].map((b) => b.textContent), ['1 file', '2 câu', '0 đề', '1 lượt', 'Đã lưu']);
  const go = box.querySelector('[data-wipe="go"]');
  assert.equal(go.disabled, true);
  const ack = box.querySelector('[data-wipe="ack"]');
  ack.checked = true;
  ack.dispatchEvent(new Event('change', { bubbles: true }));
  assert.equal(go.disabled, false);
  click(go);
  await until(() => !document.querySelector('.api-wipe-dlg'));
  await tick();
  assert.deepEqual(await DB.stats(), { files: { count: 0 }, questions: { count: 0 }, exams: { count: 0 }, results: { count: 0 } });
  assert.equal(localStorage.getItem('voxamel_keys'), null);
  assert.equal(AI.hasKey(), false);
  assert.deepEqual(events.at(-1), ['data:reset', undefined]);
  assert.equal(shown.at(-1), '✓ Đã xoá dữ liệu cục bộ');
  assert.equal(document.querySelector('.api-wipe-dlg'), null);
  assert.equal(reloaded, 0);
  await until(() => reloaded === 1);
});
