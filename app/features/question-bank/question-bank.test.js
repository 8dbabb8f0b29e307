import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { QuestionBankModule, provenance, groupEditText, deletedToast, sampleQuestions } from './question-bank.js';
import { DB } from '../../foundation/db.js';
import { eventually } from '../../../tests/unit/eventually.mjs';
import { Bus } from '../../foundation/bus.js';
import { Log } from '../../foundation/log.js';

const tick = (ms = 0) => new Promise((r) => setTimeout(r, ms));
const click = (el) => el.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
const $ = (sel) => document.querySelector(sel);
const shown = [];
new MutationObserver((records) => {
  for (const r of records) {
    for (const n of r.addedNodes) if (n.classList && n.classList.contains('toast')) shown.push([n.querySelector('.toast-msg').textContent, n.className.match(/alert-(\w+)/)[1]]);
  }
}).observe(document.body, { childList: true, subtree: true });
const events = [];
for (const e of ['questions:added', 'questions:updated', 'questions:removed', 'questions:bulkRemoved']) Bus.on(e, (d) => events.push([e, d]));

const choices = ['A', 'B', 'C', 'D'].map((key) => ({ key, text: 'Phương án ' + key }));
const question = (id, extra = {}) => ({ id, stem: 'Câu ' + id, choices, correct: 'C', chapter: 'Ch.1', difficulty: 'Thông hiểu', createdAt: 100, ...extra });

async function showBank() {
  document.body.innerHTML = '<section class="page active" id="t-question-bank"></section>';
  document.documentElement.dataset.workspace = 'teacher';
  QuestionBankModule._root = null;
  QuestionBankModule._selected.clear();
  QuestionBankModule._forget();
  QuestionBankModule._complete = false;
  await QuestionBankModule.render();
}
const okDialog = async () => {
  click(await eventually(() => $('.dlg-backdrop [data-dlg="ok"]') || assert.fail('no dialog yet')));
  await tick(5);
};

beforeEach(async () => {
  await DB.clear('questions');
  shown.length = 0;
  events.length = 0;
  delete globalThis.Cloud;
});
afterEach(() => {
  delete globalThis.Cloud;
});

test('provenance badge: the first rule that applies', () => {
  const long = 'x'.repeat(250);
  const cases = [
    [{ sourceQuote: long, aiReference: 'r', aiGenerated: true }, 'Trích nguyên văn', 'green', 'Trích nguyên văn từ tài liệu:\n' + 'x'.repeat(200)],
    [{ aiReference: 'Bài 3', aiMode: 'topic' }, 'AI có tham chiếu', 'blue', 'AI dựa trên phần kiến thức:\nBài 3'],
    [{ aiMode: 'topic', aiGenerated: true }, 'AI theo chủ đề', 'violet', 'AI sinh từ chủ đề tự do, không có tài liệu nguồn'],
    [{ aiGenerated: true, source: 'AI (chủ đề): x' }, 'AI', 'amber', 'AI sinh — không kèm tham chiếu nguồn'],
    [{ source: 'Import từ file: de-thi.docx' }, 'Import từ file: de…', 'grey', 'Import từ file: de-thi.docx'],
    [{ source: 'Ngắn' }, 'Ngắn', 'grey', 'Ngắn'],
    [{}, '— GV tự soạn —', 'none', ''],
  ];
  for (const [q, label, tone, title] of cases) assert.deepEqual(provenance(q), { label, tone, title }, JSON.stringify(q));
});

test('toast texts of group edit and deletion; the blank samples', () => {
  assert.equal(groupEditText('Vận dụng', 'Di truyền', 3, 3, 0), '✓ Áp dụng độ khó "Vận dụng" + chương "Di truyền" cho 3/3 câu');
  assert.equal(groupEditText('', 'Ch.2', 1, 2, 1), '✓ Áp dụng chương "Ch.2" cho 1/2 câu · 1 lỗi');
  assert.deepEqual(deletedToast(1, 0), ['Đã xoá', 'info']);
  assert.deepEqual(deletedToast(4, 0), ['Đã xoá 4 câu', 'info']);
  assert.deepEqual(deletedToast(4, 3), ['Đã xoá 4 câu trên máy · 3 câu chưa xoá được trên cloud (sẽ hiện lại khi đồng bộ)', 'warn']);
  const samples = sampleQuestions(1000);
  assert.equal(samples.length, 20);
  assert.deepEqual(samples.slice(0, 4).map((q) => [q.stem, q.correct, q.chapter, q.difficulty]), [
    ['Câu hỏi mẫu #1 — chỉnh sửa nội dung thật ở đây.', 'B', 'Ch.2', 'Thông hiểu'],
    ['Câu hỏi mẫu #2 — chỉnh sửa nội dung thật ở đây.', 'C', 'Ch.3', 'Vận dụng'],
    ['Câu hỏi mẫu #3 — chỉnh sửa nội dung thật ở đây.', 'D', 'Ch.1', 'Nhận biết'],
    ['Câu hỏi mẫu #4 — chỉnh sửa nội dung thật ở đây.', 'A', 'Ch.2', 'Thông hiểu'],
  ]);
  assert.deepEqual(samples[0].choices.map((c) => c.text), ['A', 'B', 'C', 'D']);
  assert.ok(samples[0].createdAt > samples[19].createdAt);
});

test('editor: an empty stem or a blank choice stores nothing and keeps the dialog open; an edit keeps every field the form does not show', async () => {
  await DB.put('questions', question('q1', { sourceQuote: 'Đoạn gốc', aiGenerated: true, usedCount: 4, sortIdx: 2 }));
  await showBank();
  QuestionBankModule.openEditor();
  $('#qe-stem').value = '   ';
  click($('.dlg-modal [data-dlg="ok"]'));
  await eventually(() => assert.deepEqual(shown.at(-1), ['Phải nhập nội dung câu hỏi', 'danger']));
  assert.equal($('#qe-stem').getAttribute('aria-invalid'), 'true', 'the dialog stays open with the stem marked');
  $('#qe-stem').value = 'Câu mới';
  $('#qe-choice-A').value = 'một';
  $('#qe-choice-C').value = 'ba';
  click($('.dlg-modal [data-dlg="ok"]'));
  await eventually(() => assert.deepEqual(shown.at(-1), ['Phải nhập đủ 4 phương án (còn trống: B, D)', 'danger']));
  assert.deepEqual(['A', 'B', 'C', 'D'].map((k) => $('#qe-choice-' + k).getAttribute('aria-invalid')), [null, 'true', null, 'true']);
  assert.equal($('#qe-stem').getAttribute('aria-invalid'), null);
  assert.equal($('#qe-choice-A').value, 'một', 'what was typed stays');
  click($('.dlg-modal [data-dlg="cancel"]'));
  assert.equal((await DB.all('questions')).length, 1);

  await QuestionBankModule._editById('q1');
  assert.equal($('.qe-quote-box p').textContent, 'Đoạn gốc');
  assert.equal($('#qe-quote').value, '');
  $('#qe-stem').value = '  Câu đã sửa  ';
  $('#qe-level').value = '';
  $('#qe-chapter').value = '';
  $('.dlg-modal input[name="qe-correct"][value="A"]').checked = true;
  click($('.dlg-modal [data-dlg="ok"]'));
  await tick(10);
  assert.deepEqual(await DB.get('questions', 'q1'), {
    id: 'q1', stem: 'Câu đã sửa', choices, correct: 'A', chapter: 'Khác', sourceQuote: 'Đoạn gốc', createdAt: 100,
    aiGenerated: true, usedCount: 4, sortIdx: 2,
  });
  assert.deepEqual(shown.at(-1), ['Đã cập nhật', 'success']);
  assert.deepEqual(events, [['questions:updated', { id: 'q1' }]]);
});

test('group edit with only a chapter keeps each difficulty; a cloud write failure counts as an error', async () => {
  await DB.put('questions', question('a', { difficulty: 'Nhận biết', createdAt: 3, source: 'Import từ file: de.docx', aiExplanation: 'Vì…', sortIdx: 7 }));
  await DB.put('questions', question('b', { difficulty: 'Vận dụng', createdAt: 2 }));
  await DB.put('questions', question('c', { createdAt: 1 }));
  globalThis.Cloud = {
    enabled: () => true,
    myQuestions: async () => [],
    upsertQuestion: async (q) => { if (q.id === 'b') throw new Error('mạng lỗi'); },
  };
  await showBank();
  for (const id of ['a', 'b']) {
    const box = $(`#qb-rows input[data-id="${id}"]`);
    box.checked = true;
    box.dispatchEvent(new Event('change', { bubbles: true }));
  }
  assert.match($('#qb-bulk').textContent, /2 câu đã chọn — bấm để mở hành động hàng loạt/);
  click($('#qb-bulk-open'));
  $('#qb-bulk-chapter').value = 'Di truyền';
  click($('[data-action="bulk-apply"]'));
  await eventually(() => assert.deepEqual(shown.at(-1), ['✓ Áp dụng chương "Di truyền" cho 1/2 câu · 1 lỗi', 'warn']));
  const byId = Object.fromEntries((await DB.all('questions')).map((q) => [q.id, [q.chapter, q.difficulty]]));
  assert.deepEqual(byId, { a: ['Di truyền', 'Nhận biết'], b: ['Di truyền', 'Vận dụng'], c: ['Ch.1', 'Thông hiểu'] });
  const a = await DB.get('questions', 'a');
  assert.deepEqual([a.source, a.aiExplanation, a.sortIdx, a.createdAt], ['Import từ file: de.docx', 'Vì…', 7, 3], 'only the two fields change');
  assert.deepEqual(events, [], 'group edit emits no event');
});

test('deletions the cloud refuses are counted in a warning; the local records are gone either way', async () => {
  for (const id of ['a', 'b', 'c', 'd']) await DB.put('questions', question(id));
  const asked = [];
  globalThis.Cloud = {
    enabled: () => true,
    myQuestions: async () => [],
    deleteQuestion: async (id) => {
      asked.push(id);
      if (id !== 'b') throw new Error('permission denied');
    },
  };
  await showBank();
  click($('#qb-rows [data-action="delete"][data-id="a"]'));
  await okDialog();
  await eventually(() => assert.deepEqual(shown.at(-1), ['Đã xoá trên máy · 1 câu chưa xoá được trên cloud (sẽ hiện lại khi đồng bộ)', 'warn']));
  assert.deepEqual(events.at(-1), ['questions:removed', { id: 'a' }]);

  QuestionBankModule._selected = new Set(['b', 'c', 'd']);
  click($('[data-action="delete-selected"]'));
  await okDialog();
  await eventually(() => assert.deepEqual(shown.at(-1), ['Đã xoá 3 câu trên máy · 2 câu chưa xoá được trên cloud (sẽ hiện lại khi đồng bộ)', 'warn']));
  assert.deepEqual(asked, ['a', 'b', 'c', 'd']);
  assert.deepEqual(events.at(-1), ['questions:bulkRemoved', { count: 3 }]);
  assert.deepEqual(await DB.all('questions'), []);
  assert.equal(Log.buf.filter((r) => r.msg === 'Cloud delete fail: permission denied').length, 3);
});

test('a failing cloud listing shows the banner over the local questions; the cloud copy wins for the same id', async () => {
  await DB.put('questions', question('a', { stem: 'Bản trên máy' }));
  globalThis.Cloud = { enabled: () => true, myQuestions: async () => { throw new Error('HTTP 503'); } };
  await showBank();
  assert.equal($('#qb-banner').textContent, 'Không kết nối được cloud: HTTP 503. Đang hiển thị data local.');
  assert.equal($('#qb-count').textContent, '1 câu hỏi');
  globalThis.Cloud.myQuestions = async () => [question('a', { stem: 'Bản trên cloud', owner: 'teacher' }), question('z', { createdAt: 50 })];
  await QuestionBankModule.render();
  assert.ok($('#qb-banner').classList.contains('hidden'));
  assert.deepEqual([...document.querySelectorAll('#qb-rows .qb-c-stem')].map((e) => e.textContent), ['Bản trên cloud', 'Câu z']);
});

test('records stay in memory between draws: a change event or a different number of records reads them again', async () => {
  await DB.put('questions', question('a', { createdAt: 2 }));
  await showBank();
  await QuestionBankModule.init();
  const stems = () => [...document.querySelectorAll('#qb-rows .qb-c-stem')].map((e) => e.textContent);
  assert.deepEqual(stems(), ['Câu a']);
  // a record written without an event: the count tells
  await DB.put('questions', question('b', { createdAt: 3 }));
  await QuestionBankModule.render();
  assert.deepEqual(stems(), ['Câu b', 'Câu a']);
  // an edit announced on the bus
  await DB.put('questions', question('a', { createdAt: 2, stem: 'Câu a đã sửa' }));
  Bus.emit('questions:updated', { id: 'a' });
  await QuestionBankModule.render();
  assert.deepEqual(stems(), ['Câu b', 'Câu a đã sửa']);
  // a change that lands while a read is under way is not lost
  QuestionBankModule._forget();
  const slow = QuestionBankModule._localRecords();
  const put = DB.put('questions', question('c', { createdAt: 4 }));
  Bus.emit('questions:added', { id: 'c' });
  await Promise.all([slow, put, QuestionBankModule.render()]);
  assert.deepEqual(stems(), ['Câu c', 'Câu b', 'Câu a đã sửa']);
});

test('a first load paints the newest rows at once, says it is still loading and keeps the filters; the whole list follows', async () => {
  // 150 questions; two share the time at the edge of the first screen and are told apart by sortIdx
  const rows = Array.from({ length: 150 }, (_, i) => question('q' + i, { createdAt: 1000 - i, chapter: 'Ch.' + (i % 4) }));
  rows[99].createdAt = rows[100].createdAt = 901;
  rows[99].sortIdx = 1;
  rows[100].sortIdx = 0;
  await DB.putMany('questions', rows);
  const each = DB.each;
  let release;
  const gate = new Promise((r) => { release = r; });
  DB.each = async (...args) => {
    await gate;
    return each.apply(DB, args);
  };
  const stems = () => [...document.querySelectorAll('#qb-rows .qb-c-stem')].map((e) => e.textContent);
  try {
    QuestionBankModule.filterChapter = 'Ch.3';
    const done = showBank();
    await eventually(() => assert.ok(document.querySelector('#qb-rows .qb-row')));
    assert.equal($('#qb-count').textContent, 'Đang tải...');
    assert.ok($('#qb-chapter').disabled && $('#qb-difficulty').disabled && $('#qb-all').disabled);
    assert.equal($('#qb-chapter').value, 'Ch.3', 'the chosen chapter waits for the whole list');
    assert.equal($('#qb-chapter option').textContent, 'Tất cả chương (…)');
    const firstScreen = stems();
    release();
    await done;
    assert.equal($('#qb-count').textContent, '150 câu hỏi · hiển thị 37');
    assert.ok(!$('#qb-chapter').disabled && !$('#qb-all').disabled);
    assert.equal($('#qb-chapter option').textContent, 'Tất cả chương (4)');
    const whole = stems();
    assert.deepEqual(firstScreen, whole.slice(0, firstScreen.length), 'the first screen is the start of the whole list');
    assert.deepEqual(QuestionBankModule.questions().slice(98, 102).map((q) => q.id), ['q98', 'q100', 'q99', 'q101']);
  } finally {
    DB.each = each;
    QuestionBankModule.filterChapter = '';
  }
});

test('"AI thêm câu": the maker with a key; without one, 20 blank samples after a yes, stored locally only', async () => {
  const bulk = [];
  Bus.on('questions:bulkAdded', (d) => bulk.push(d));
  const opened = [];
  globalThis.Gemini = { getKey: () => 'AIza-key' };
  globalThis.AiQuestionMaker = { open: () => opened.push('open') };
  const pushed = [];
  globalThis.Cloud = { enabled: () => true, myQuestions: async () => [], upsertQuestion: async (q) => pushed.push(q.id) };
  try {
    await showBank();
    await QuestionBankModule.aiBulkAdd();
    assert.deepEqual(opened, ['open']);
    globalThis.Gemini = { getKey: () => '' };
    const run = QuestionBankModule.aiBulkAdd();
    await eventually(() => assert.equal($('.dlg-backdrop .dlg-body')?.textContent, 'Chưa có API Key Gemini. Tạo 20 câu mẫu trống để bạn tự điền nội dung?'));
    click($('.dlg-backdrop [data-dlg="ok"]'));
    await run;
    assert.equal((await DB.all('questions')).length, 20);
    assert.deepEqual(shown.at(-1), ['✓ Đã thêm 20 câu mẫu', 'success']);
    assert.deepEqual(bulk, [{ count: 20 }]);
    assert.deepEqual(pushed, [], 'samples reach the cloud only when edited');
  } finally {
    delete globalThis.Gemini;
    delete globalThis.AiQuestionMaker;
  }
});
