import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { eventually } from '../../../tests/unit/eventually.mjs';
import { StudentUploadModule } from './student-upload.js';
import { QuizModule } from '../quiz/quiz.js';
import { DB } from '../../foundation/db.js';
import { Bus } from '../../foundation/bus.js';
import { QuestionGen } from '../../ai/generate.js';
import { Gemini } from '../../ai/gemini.js';

const enc = (s) => new TextEncoder().encode(s).buffer;
const doc = (n, from = 1) => Array.from({ length: n }, (_, i) => `Câu ${from + i}: Câu hỏi số ${from + i}?\nA. một\nB. hai\nC. ba\nD. bốn\nĐáp án: B`).join('\n\n');
const seen = [];
const toasts = () => seen;
new MutationObserver((records) => {
  for (const r of records) for (const n of r.addedNodes) if (n.classList && n.classList.contains('toast')) seen.push(n.textContent.trim());
}).observe(document.documentElement, { childList: true, subtree: true });
const q = (stem, extra = {}) => ({ stem, choices: ['a', 'b', 'c', 'd'], correct: 'A', ...extra });
const started = [];

beforeEach(async () => {
  document.body.innerHTML = '<nav class="sidebar" id="student-sidebar"><button data-route="student/quiz"></button></nav><main><section class="page active" id="s-upload"></section><section class="page" id="s-quiz"></section></main>';
  for (const s of DB.STORES) await DB.clear(s);
  delete globalThis.Cloud;
  started.length = 0;
  seen.length = 0;
  QuizModule.start = async (id) => started.push(id);
});

test('_persistQuestions: bad inputs get no id, the same content is stored once, the document counts its questions', async () => {
  const file = { id: 'f1', name: 'on.txt', owner: 'student', data: enc('x') };
  await DB.put('files', file);
  const events = [];
  const off = Bus.on('questions:bulkAdded', (d) => events.push(d));
  const ids = await StudentUploadModule._persistQuestions(file, [
    q('Chọn đáp án đúng:'), q('Chọn đáp án đúng:', { choices: ['x', 'b', 'c', 'd'] }), q(' chọn ĐÁP án đúng: '),
    null, q(''), q('ba lựa chọn', { choices: ['a', 'b', 'c'] }), q('sai khoá', { correct: 'E' }), { stem: 'chuỗi', choices: 'abcd', correct: 'A' },
  ]);
  assert.equal(ids[0], ids[2]);
  assert.notEqual(ids[0], ids[1]);
  assert.deepEqual(ids.slice(3), [null, null, null, null, null]);
  assert.equal((await DB.get('files', 'f1')).questionsCount, 2);
  const stored = await DB.get('questions', ids[0]);
  assert.equal(stored.chapter, 'Ôn cá nhân');
  assert.equal(stored.difficulty, 'Nhận biết');
  assert.equal(stored.source, 'Cá nhân: on.txt');
  assert.equal(stored.sourceFileId, 'f1');
  // again: nothing new, same ids, same count, no event
  const again = await StudentUploadModule._persistQuestions(file, [q('Chọn đáp án đúng:'), q('Chọn đáp án đúng:', { choices: ['x', 'b', 'c', 'd'] })]);
  assert.deepEqual(again, ids.slice(0, 2));
  assert.equal((await DB.get('files', 'f1')).questionsCount, 2);
  assert.equal(events.length, 1);
  assert.equal(events[0].count, 2);
  off?.();
});

test('uploads: .pdf and files over 1 MB are refused one by one, the rest stored with a cloud copy', async () => {
  const created = [];
  globalThis.Cloud = { enabled: () => true, async personalFileCreate(f) { created.push(f.id); } };
  const file = (name, size, text = 'nội dung') => ({ name, size, type: '', arrayBuffer: async () => enc(text) });
  await StudentUploadModule.handle([file('de.pdf', 10), file('to.txt', 1048577), file('vua.txt', 1048576), file('ghi.md', 20)]);
  const names = (await DB.all('files')).map((f) => f.name).sort();
  assert.deepEqual(names, ['ghi.md', 'vua.txt']);
  assert.equal(created.length, 2);
  const t = toasts();
  assert.ok(t.includes('✗ "de.pdf": chỉ hỗ trợ DOCX, TXT, MD. Convert sang Word trước khi upload.'));
  assert.ok(t.includes('✗ "to.txt" (1024 KB) vượt 1 MB. Hãy chia nhỏ file.'));
  assert.match(document.querySelector('.su-list h2').textContent, /Tài liệu của tôi \(2\)/);
});

test('practice: a 45-question file offers 21–40 after 1–20 were answered; range, skip and minutes make the exam', async () => {
  const file = { id: 'f45', name: 'de45.txt', owner: 'student', data: enc(doc(45)), size: 100, uploadedAt: 1 };
  await DB.put('files', file);
  // answer 1–20 first
  const ids = await StudentUploadModule._persistQuestions(file, (await import('../../ai/parser.js')).QuizParser.parse(doc(45)).questions);
  await DB.put('results', { id: 'r1', submittedAt: 1, detail: ids.slice(0, 20).map((qid) => ({ qid, ok: true })) });
  const panel = await StudentUploadModule.practice('f45');
  const dlg = () => panel.el.textContent.replace(/\s+/g, ' ');
  assert.match(dlg(), /Bạn đã làm 20\/45 câu trong tài liệu này/);
  assert.match(dlg(), /Bỏ qua câu ĐÃ LÀM \(còn lại 25 câu chưa làm\)/);
  assert.equal(panel.el.querySelector('[data-field="from"]').value, '21');
  assert.equal(panel.el.querySelector('[data-field="to"]').value, '40');
  assert.match(panel.el.querySelector('[data-role="summary"]').textContent, /^20 câu · 30 phút/);
  panel.el.querySelector('[data-action="tab"][data-tab="random"]').click();
  assert.deepEqual([...panel.el.querySelectorAll('[data-action="count"]')].map((b) => b.textContent), ['10', '20', '30', '40', '45']);
  panel.el.querySelector('[data-action="tab"][data-tab="range"]').click();
  const minutes = panel.el.querySelector('[data-field="minutes"]');
  minutes.value = '0';
  minutes.dispatchEvent(new Event('input', { bubbles: true }));
  panel.el.querySelector('[data-action="go"]').click();
  await eventually(() => assert.equal(started.length, 1));
  assert.deepEqual(toasts().slice(-1), ['✓ Bắt đầu làm bài 20 câu']);
  const exam = await DB.get('exams', started[0]);
  assert.equal(exam.title, 'Luyện tập từ de45.txt (Câu 21–40)');
  assert.equal(exam.duration, 0);
  assert.deepEqual(exam.questionIds, ids.slice(20, 40));
  assert.equal((await DB.get('files', 'f45')).questionsCount, 45);
});

test('the AI path: count prompt, kept items, duration; no key gives the format hint; no content asks for a re-upload', async () => {
  const file = { id: 'fa', name: 'ly-thuyet.txt', owner: 'student', data: enc('Chỉ có lý thuyết, không có câu hỏi.'), size: 10 };
  await DB.put('files', file);
  await DB.put('files', { id: 'meta', name: 'khac.txt', owner: 'student', size: 10 });
  const getKey = Gemini.getKey;
  const fromFile = QuestionGen.fromFile;
  try {
    Gemini.getKey = () => '';
    await StudentUploadModule.practice('fa');
    assert.match(toasts().at(-1), /^File chưa có câu hỏi đúng format/);
    await StudentUploadModule.practice('meta');
    assert.match(toasts().at(-1), /upload lại/);

    Gemini.getKey = () => 'AIza-test';
    QuestionGen.fromFile = async (_f, n) => ({
      questions: [...Array.from({ length: 7 }, (_, i) => q('AI câu ' + i)), q('thiếu', { choices: ['a'] }), q('khoá sai', { correct: 'x' })].slice(0, n + 2),
    });
    const run = StudentUploadModule.practice('fa');
    const input = await new Promise((resolve) => {
      const look = () => (document.querySelector('.dlg input') ? resolve(document.querySelector('.dlg input')) : setTimeout(look, 5));
      look();
    });
    assert.equal(input.value, '10');
    input.value = '7';
    document.querySelector('.dlg [data-act="ok"], .dlg .btn-primary').click();
    await run;
    const exam = await DB.get('exams', started[0]);
    assert.equal(exam.title, 'Luyện tập từ ly-thuyet.txt');
    assert.equal(exam.questionIds.length, 7);
    assert.equal(exam.duration, 11);
  } finally {
    Gemini.getKey = getKey;
    QuestionGen.fromFile = fromFile;
  }
});

test('deleting a document takes its questions and exams; cloud deletes go in order and failures are counted', async () => {
  const calls = [];
  globalThis.Cloud = {
    enabled: () => true,
    async personalQuestionsDeleteByFile(id) { calls.push(['questions', id]); },
    async personalFileDelete(id) { calls.push(['file', id]); throw new Error('mạng'); },
    async personalExamDelete(id) { calls.push(['exam', id]); },
  };
  await DB.put('files', { id: 'f1', name: 'a.txt', owner: 'student' });
  await DB.put('questions', { id: 'q1', stem: 's', owner: 'student', sourceFileId: 'f1' });
  await DB.put('questions', { id: 'q2', stem: 't', owner: 'student', sourceFileId: 'other' });
  await DB.put('exams', { id: 'e1', owner: 'student', questionIds: ['q1', 'q2'] });
  await DB.put('exams', { id: 'e2', owner: 'student', questionIds: ['q2'] });
  await DB.put('results', { id: 'r1', examId: 'e1', detail: [] });
  assert.deepEqual(await StudentUploadModule._deleteFile('f1'), { questions: 1, cloudFailures: 1 });
  assert.deepEqual(calls, [['questions', 'f1'], ['file', 'f1'], ['exam', 'e1']]);
  assert.deepEqual((await DB.all('exams')).map((e) => e.id), ['e2']);
  assert.deepEqual((await DB.all('questions')).map((x) => x.id), ['q2']);
  assert.equal((await DB.all('results')).length, 1);
});
