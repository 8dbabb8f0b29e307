import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { eventually } from '../../../tests/unit/eventually.mjs';
import { AiQuestionMaker, clampCount, recordOf } from './ai-maker.js';
import { DB } from '../../foundation/db.js';
import { Bus } from '../../foundation/bus.js';
import { AI } from '../../ai/ai.js';
import { Log } from '../../foundation/log.js';
import { toastLog } from '../../../tests/fixtures/toast-log.mjs';

const tick = (ms = 0) => new Promise((r) => setTimeout(r, ms));
const click = (el) => el.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
const $ = (sel) => document.querySelector('.aiqm-backdrop ' + sel);
const $$ = (sel) => [...document.querySelectorAll('.aiqm-backdrop ' + sel)];
const realFetch = globalThis.fetch;
/** Waits until the maker neither generates nor saves, then lets pending notices land. */
async function idle() {
  for (let i = 0; i < 1000 && (AiQuestionMaker._busy || AiQuestionMaker._saving); i++) await tick(5);
  assert.ok(!AiQuestionMaker._busy && !AiQuestionMaker._saving, 'the maker never settled');
  await tick();
}

const shown = toastLog();
const bulk = [];
Bus.on('questions:bulkAdded', (d) => bulk.push(d));

const choices = (...texts) => texts.map((text, i) => ({ key: 'ABCD'[i], text }));
const q = (n, extra = {}) => ({ stem: `Câu hỏi số ${n}?`, choices: choices(`A${n}`, `B${n}`, `C${n}`, `D${n}`), correct: 'B', ...extra });

// The Gemini API stand-in: requests are recorded; each answer is a model text, an HTTP error or a
// promise the test settles.
let sent;
function serve(...answers) {
  sent = [];
  globalThis.fetch = async (url, init) => {
    sent.push({ url: String(url), body: JSON.parse(init.body) });
    let a = answers.shift();
    if (a && typeof a.then === 'function') a = await a;
    if (init.signal && init.signal.aborted) throw new DOMException('aborted', 'AbortError');
    if (a && a.status) return new Response(JSON.stringify({ error: { code: a.status, message: a.message, status: 'INVALID_ARGUMENT' } }), { status: a.status });
    const body = { candidates: [{ content: { parts: [{ text: JSON.stringify(a) }] }, finishReason: 'STOP' }] };
    return new Response(JSON.stringify(body), { status: 200, headers: { 'content-type': 'application/json' } });
  };
}
const promptOf = (i = 0) => sent[i].body.contents[0].parts.map((p) => p.text || '').join('');

let upserts;
function connect({ failUpsert = false, catalog = {} } = {}) {
  upserts = [];
  globalThis.Cloud = {
    enabled: () => true,
    async upsertQuestion(rec) {
      upserts.push(rec.id);
      if (failUpsert) throw new Error('mạng chập chờn');
    },
  };
  const lists = { grades: [], subjects: [], difficulties: [], topics: [], chapters: {}, styles: {}, ...catalog };
  const items = (names) => names.map((name, i) => ({ id: String(i), name }));
  globalThis.Catalog = {
    grades: async () => items(lists.grades),
    subjects: async () => items(lists.subjects),
    difficulties: async () => items(lists.difficulties),
    topics: async () => items(lists.topics),
    chapters: async (s) => items(lists.chapters[s] || []),
    styles: async (s) => items(lists.styles[s] || []),
  };
}

async function addDoc(id, name, text, uploadedAt = Date.now()) {
  const data = new TextEncoder().encode(text).buffer;
  await DB.put('files', { id, name, size: data.byteLength, type: 'TXT', uploadedAt, data, status: 'ready', owner: 'teacher', questionsCount: 0 });
}

beforeEach(async () => {
  document.body.innerHTML = '';
  AiQuestionMaker.close();
  Object.assign(AiQuestionMaker, { mode: 'expand', fileIds: [], grade: '', subject: '', chapter: '', difficulty: '', style: '', count: 10, topic: '', useWebRef: false });
  for (const s of DB.STORES) await DB.clear(s);
  localStorage.clear();
  await AI.setKey('AIzaSy-maker-unit-test-key-000');
  shown.length = 0;
  bulk.length = 0;
  Log.buf.length = 0;
});
afterEach(() => {
  AiQuestionMaker.close();
  globalThis.fetch = realFetch;
  delete globalThis.Cloud;
  delete globalThis.Catalog;
});

test('count field and the record of a model question', () => {
  for (const [input, want] of [['0', 1], ['80', 50], ['', 10], ['abc', 10], ['12', 12], ['7.9', 7], [' 3 ', 3], ['-4', 1], [undefined, 10]]) {
    assert.equal(clampCount(input), want, String(input));
  }
  const expand = { mode: 'expand', fileCount: 2, hints: { grade: '', subject: '', chapter: '', difficulty: '', style: '' } };
  const model = q(1, {
    id: '0f8fad5b-d9cb-469f-a165-70867728950e', owner: 'student', autoPipelineId: 'x', usedCount: 99,
    chapter: 'Di truyền', difficulty: 'Thông hiểu', subject: 'Sinh học', grade: 'Lớp 12', reference: 'Mục II', source_quote: 'Gen là một đoạn ADN',
  });
  const rec = recordOf(model, expand);
  assert.notEqual(rec.id, model.id);
  const { id, createdAt, ...fields } = rec;
  assert.deepEqual(fields, {
    stem: 'Câu hỏi số 1?', choices: choices('A1', 'B1', 'C1', 'D1'), correct: 'B', chapter: 'Di truyền', difficulty: 'Thông hiểu',
    sourceQuote: 'Gen là một đoạn ADN', source: 'AI (mở rộng từ 2 tài liệu)', aiGenerated: true, aiMode: 'expand',
    aiGrade: 'Lớp 12', aiSubject: 'Sinh học', aiReference: 'Mục II',
  });
  // Topic mode: the maker's choices win over the model's grade and subject; the chapter falls back.
  const topic = { mode: 'topic', topic: 'Quang hợp', hints: { grade: 'Lớp 11', subject: 'Sinh học', chapter: '', difficulty: 'Vận dụng', style: 'Đọc hiểu' } };
  const t = recordOf(q(2, { grade: 'Lớp 9', subject: 'Hoá học', explanation: 'Vì diệp lục hấp thụ ánh sáng.' }), topic);
  assert.deepEqual([t.chapter, t.difficulty, t.source, t.aiMode, t.aiGrade, t.aiSubject, t.aiStyle, t.aiExplanation], [
    'Ch.1', 'Vận dụng', 'AI (chủ đề): Quang hợp', 'topic', 'Lớp 11', 'Sinh học', 'Đọc hiểu', 'Vì diệp lục hấp thụ ánh sáng.',
  ]);
  // Not storable: no stem, three choices, a right key outside A–D.
  for (const bad of [q(3, { stem: '  ' }), q(3, { choices: choices('a', 'b', 'c') }), q(3, { correct: 'E' }), null, 'câu hỏi']) assert.equal(recordOf(bad, expand), null);
});

test('the maker needs the cloud connection', async () => {
  assert.equal(await AiQuestionMaker.open(), false);
  assert.deepEqual(shown, ['Cần đăng nhập tài khoản giáo viên để dùng AI tạo câu hỏi']);
  assert.equal(document.querySelector('.aiqm-backdrop'), null);
});

test('document tab: generate, keep the valid cards, re-tick, save in the model order', async () => {
  connect();
  await addDoc('d1', 'sinh-hoc-12.txt', 'Chương 1. Cơ chế di truyền và biến dị. Gen là một đoạn ADN mang thông tin mã hoá.', 1);
  await addDoc('d2', 'hoa-hoc.txt', 'Nội dung hoá học', 2);
  await DB.put('files', { id: 's1', name: 'cua-hoc-sinh.txt', size: 1, type: 'TXT', uploadedAt: 3, owner: 'student' });
  const answer = {
    mode: 'expand', warning: 'Tài liệu ngắn, chỉ đủ cho <b>4</b> câu.',
    questions: [q(1, { difficulty: 'Vận dụng cao', subject: 'Sinh học', grade: 'Lớp 12', reference: 'Chương 1', source_quote: 'Gen là một đoạn ADN' }),
      q(2, { stem: '<img src=x onerror=alert(1)>Gen là gì?' }), q(3, { choices: choices('x', 'y', 'z') }), q(4), q(5)],
  };
  serve(answer);
  assert.equal(await AiQuestionMaker.openWithFile('d1'), true);
  assert.deepEqual($$('input[name="file"]').map((b) => [b.value, b.checked]), [['d1', true], ['d2', false]]);
  $('input[name="count"]').value = '80';
  click($('[data-action="generate"]'));
  await idle();

  // One request: the chosen document, the expansion prompt without hints, the count clamped to 50.
  assert.equal(sent.length, 1);
  assert.equal(sent[0].body.contents[0].parts[0].text.split('\n')[0], '=== Tài liệu: sinh-hoc-12.txt ===');
  assert.match(promptOf(), /Danh sách tài liệu nguồn: sinh-hoc-12\.txt\n/);
  assert.match(promptOf(), /GIÁO VIÊN KHÔNG CHỈ ĐỊNH ngữ cảnh/);
  assert.match(promptOf(), /sinh 50 câu hỏi trắc nghiệm MỚI/);

  // Preview: four valid cards, the warning as text, the model's markup as text.
  assert.equal($('.aiqm-prev-head h3').textContent, '4 câu hỏi do AI tạo');
  assert.equal($$('.aiqm-card').length, 4);
  assert.equal($('.aiqm-alert-text').textContent, 'Tài liệu ngắn, chỉ đủ cho <b>4</b> câu.');
  assert.equal(document.querySelector('.aiqm-backdrop img'), null);
  assert.equal($$('.aiqm-stem')[1].textContent, '<img src=x onerror=alert(1)>Gen là gì?');
  const first = $$('.aiqm-card')[0];
  assert.deepEqual([...first.querySelectorAll('.aiqm-tag')].map((t) => t.textContent), ['Vận dụng cao', 'Ch.1', 'Sinh học', 'Lớp 12', 'Có nguồn', 'Tham chiếu']);
  assert.ok(first.querySelector('.tone-red'));
  assert.equal(first.querySelector('.is-correct b').textContent, 'B.');
  assert.deepEqual([...first.querySelectorAll('.aiqm-extra')].map((p) => p.textContent), ['Trích: “Gen là một đoạn ADN”', 'Tham chiếu: Chương 1']);
  assert.equal($('#aiqm-picked').textContent, '4/4 câu được chọn');

  // Untick card 2 and tick it again, untick card 3 (the model's fourth question).
  const box = (i) => $$('input[data-action="pick"]')[i];
  const toggle = (i, on) => {
    box(i).checked = on;
    box(i).dispatchEvent(new Event('change', { bubbles: true }));
  };
  toggle(1, false);
  toggle(2, false);
  toggle(1, true);
  assert.equal($('#aiqm-picked').textContent, '3/4 câu được chọn');
  click($('[data-action="save"]'));
  await idle();

  const saved = (await DB.all('questions')).sort((a, b) => b.createdAt - a.createdAt);
  assert.deepEqual(saved.map((r) => [r.stem, r.sortIdx]), [['Câu hỏi số 1?', 0], ['<img src=x onerror=alert(1)>Gen là gì?', 1], ['Câu hỏi số 5?', 2]]);
  assert.deepEqual(saved.map((r) => r.createdAt - saved[2].createdAt), [2, 1, 0]);
  assert.ok(saved.every((r) => r.source === 'AI (mở rộng từ 1 tài liệu)' && r.aiMode === 'expand' && r.aiGenerated === true && !('owner' in r)));
  assert.deepEqual([saved[0].aiGrade, saved[0].aiSubject, saved[0].aiReference, saved[0].sourceQuote, saved[0].difficulty], ['Lớp 12', 'Sinh học', 'Chương 1', 'Gen là một đoạn ADN', 'Vận dụng cao']);
  assert.deepEqual(upserts, saved.map((r) => r.id));
  assert.deepEqual(bulk, [{ count: 3, source: 'AI expand' }]);
  assert.equal(shown.at(-1), '✓ Đã lưu 3 câu vào ngân hàng');
  assert.equal(document.querySelector('.aiqm-backdrop'), null);
  assert.deepEqual([AiQuestionMaker.generated, [...AiQuestionMaker.selected], AiQuestionMaker.fileIds], [[], [], []]);
});

test('failures: an API error keeps the form filled; no valid question; nothing chosen; a failed cloud push keeps the local question', async () => {
  connect({ failUpsert: true });
  await addDoc('d1', 'a.txt', 'Nội dung tài liệu A');
  await addDoc('d2', 'b.txt', 'Nội dung tài liệu B');
  serve({ status: 400, message: 'API key not valid. Please pass a valid API key.' }, { warning: 'Không đủ dữ kiện.', questions: [q(1, { correct: '' })] }, { questions: [q(9)] });
  await AiQuestionMaker.open();

  click($('[data-action="generate"]'));
  await tick();
  assert.equal(shown.at(-1), 'Vui lòng chọn ít nhất 1 tài liệu');

  $$('input[name="file"]')[1].checked = true;
  $('input[name="count"]').value = '0';
  click($('[data-action="generate"]'));
  await idle();
  assert.equal(shown.at(-1), 'Lỗi tạo câu hỏi: API key không hợp lệ: Google không nhận key này. Hãy sao chép lại key từ Google AI Studio rồi lưu lại.');
  assert.ok(Log.buf.some((r) => r.lvl === 'error' && r.tag === 'aiqm' && r.msg === 'Generate fail: [gemini-2.5-flash] API key not valid. Please pass a valid API key.'));
  assert.match(promptOf(), /sinh 1 câu hỏi/);
  assert.deepEqual($$('input[name="file"]').map((b) => b.checked), [false, true]);
  assert.equal($('input[name="count"]').value, '1');
  assert.equal($('[data-action="generate"]').disabled, false);
  assert.equal($('.aiqm-gen-label').textContent, 'Tạo câu hỏi');

  click($('[data-action="generate"]'));
  await idle();
  assert.equal(shown.at(-1), 'AI không tạo được câu hỏi nào hợp lệ. Không đủ dữ kiện.');
  assert.equal($$('.aiqm-card').length, 0);

  click($('[data-action="generate"]'));
  await idle();
  click($('[data-action="select-none"]'));
  click($('[data-action="save"]'));
  await tick();
  assert.equal(shown.at(-1), 'Chưa chọn câu nào');
  click($('[data-action="select-all"]'));
  click($('[data-action="save"]'));
  await idle();
  assert.equal((await DB.all('questions')).length, 1);
  assert.equal(upserts.length, 1);
  assert.ok(Log.buf.some((r) => r.lvl === 'warn' && r.tag === 'cloud' && r.msg === 'Sync fail: mạng chập chờn'));
  assert.equal(shown.at(-1), '✓ Đã lưu 1 câu vào ngân hàng');
});

test('topic tab: catalogue lists, missing lists, subject change, web search, the maker\'s choices on the records', async () => {
  connect({ catalog: { topics: [] } });
  AiQuestionMaker.mode = 'extract'; // an older stored mode reads as the document tab
  await AiQuestionMaker.open();
  assert.equal($('.aiqm-tab.active').dataset.tab, 'expand');
  click($('[data-action="tab"][data-tab="topic"]'));
  assert.match($$('.aiqm-alert-text')[0].textContent, /Chưa có chủ đề/);
  assert.equal($$('.aiqm-alert-text')[1].textContent, 'Danh mục còn thiếu: Lớp, Môn, Độ khó.');
  assert.ok($('select[name="grade"]').disabled);
  assert.equal($('select[name="grade"] option').textContent, '— Chưa có, bấm "Mở Danh mục" —');
  click($('[data-action="generate"]'));
  await tick();
  assert.equal(shown.at(-1), 'Cần tạo đủ danh mục Lớp / Môn / Độ khó trước khi tạo câu hỏi theo chủ đề');
  AiQuestionMaker.close();

  connect({
    catalog: {
      grades: ['Lớp 10', 'Lớp 11'], subjects: ['Toán', 'Sinh học'], difficulties: ['Nhận biết', 'Vận dụng'], topics: ['Quang hợp', 'Hàm số'],
      chapters: { Toán: ['Đại số'], 'Sinh học': ['Chuyển hoá vật chất'] }, styles: { 'Sinh học': ['Đọc hiểu'] },
    },
  });
  AiQuestionMaker.grade = 'Lớp 11';
  AiQuestionMaker.subject = 'Hoá học'; // no longer in the catalogue: the first subject instead
  await AiQuestionMaker.open();
  click($('[data-action="tab"][data-tab="topic"]'));
  assert.deepEqual(['topic', 'grade', 'subject', 'chapter', 'difficulty', 'style'].map((n) => $(`select[name="${n}"]`).value), ['Quang hợp', 'Lớp 11', 'Toán', 'Đại số', 'Nhận biết', '']);
  assert.equal($('select[name="chapter"] option').textContent, '— Tự động (AI chọn) —');

  const subject = $('select[name="subject"]');
  subject.value = 'Sinh học';
  subject.dispatchEvent(new Event('change', { bubbles: true }));
  for (let i = 0; i < 200 && !$('select[name="chapter"] option[value="Chuyển hoá vật chất"]'); i++) await tick(5);
  assert.deepEqual([...$('select[name="chapter"]').options].map((o) => o.value), ['', 'Chuyển hoá vật chất']);
  assert.equal($('select[name="chapter"]').value, '');
  $('select[name="style"]').value = 'Đọc hiểu';
  $('select[name="difficulty"]').value = 'Vận dụng';
  $('input[name="useWebRef"]').checked = true;
  $('input[name="count"]').value = '';
  // Switching tabs and back keeps what was chosen.
  click($('[data-action="tab"][data-tab="expand"]'));
  click($('[data-action="tab"][data-tab="topic"]'));
  assert.equal($('select[name="style"]').value, 'Đọc hiểu');
  assert.equal($('input[name="useWebRef"]').checked, true);

  serve({ mode: 'topic', warning: '', questions: [q(1, { explanation: 'Vì ánh sáng.' }), q(2, { chapter: 'Pha sáng', difficulty: 'Nhận biết' })] });
  click($('[data-action="generate"]'));
  await idle();
  assert.deepEqual(sent[0].body.tools, [{ googleSearch: {} }]);
  const prompt = promptOf();
  for (const line of ['- Lớp: Lớp 11', '- Môn: Sinh học', '- Chủ đề: Quang hợp', '- Chương: (không bắt buộc)', '- Độ khó: Vận dụng\n- DẠNG CÂU HỎI: Đọc hiểu.', 'Sinh 10 câu trắc nghiệm']) {
    assert.ok(prompt.includes(line), line);
  }
  assert.equal($$('.aiqm-card').length, 2);
  assert.deepEqual([...$$('.aiqm-card')[0].querySelectorAll('.aiqm-tag')].map((t) => t.textContent), ['Vận dụng', 'Ch.1', 'Đọc hiểu']);
  click($('[data-action="save"]'));
  await idle();
  const saved = (await DB.all('questions')).sort((a, b) => b.createdAt - a.createdAt);
  assert.deepEqual(saved.map((r) => [r.chapter, r.difficulty, r.source, r.aiMode, r.aiGrade, r.aiSubject, r.aiStyle, r.aiExplanation ?? null]), [
    ['Ch.1', 'Vận dụng', 'AI (chủ đề): Quang hợp', 'topic', 'Lớp 11', 'Sinh học', 'Đọc hiểu', 'Vì ánh sáng.'],
    ['Pha sáng', 'Nhận biết', 'AI (chủ đề): Quang hợp', 'topic', 'Lớp 11', 'Sinh học', 'Đọc hiểu', null],
  ]);
  assert.deepEqual(bulk, [{ count: 2, source: 'AI topic' }]);
});

test('a running generation shows its wait and can be cancelled; its late answer is ignored', async () => {
  connect();
  await addDoc('d1', 'a.txt', 'Nội dung tài liệu A');
  let release;
  serve(new Promise((r) => { release = r; }));
  await AiQuestionMaker.openWithFile('d1');
  click($('[data-action="generate"]'));
  await eventually(() => assert.equal($('.aiqm-gen-label').textContent, 'Đang tạo...'));
  assert.equal($('[data-action="generate"]').disabled, true);
  assert.match($('.aiqm-status').textContent, /Đang gọi AI Gemini\.\.\. \(10-30 giây\)/);
  assert.ok($$('[data-action="tab"]').every((b) => b.disabled));
  click($('[data-action="cancel"]'));
  release({ questions: [q(1)] });
  await eventually(() => assert.equal($('[data-action="generate"]').disabled, false));
  assert.ok($('[data-action="cancel"]').classList.contains('hidden'));
  assert.match($('.aiqm-status').textContent, /^Đã huỷ/);
  assert.equal($$('.aiqm-card').length, 0);
  assert.equal(sent.length, 1);
  assert.ok(!shown.some((s) => s.startsWith('Lỗi')));
});
