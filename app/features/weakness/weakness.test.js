import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { eventually } from '../../../tests/unit/eventually.mjs';
import { WeaknessModule } from './weakness.js';
import { QuizModule } from '../quiz/quiz.js';
import { DB } from '../../foundation/db.js';

const tick = (ms = 0) => new Promise((r) => setTimeout(r, ms));
const page = () => document.getElementById('s-weakness');
const txt = (sel) => page().querySelector(sel)?.textContent.replace(/\s+/g, ' ').trim();
const NOW = Date.now();
const choices = ['A', 'B', 'C', 'D'].map((key) => ({ key, text: 'đáp án ' + key }));
const entry = (qid, ok, picked = ok ? 'A' : 'C') => ({ qid, ok, picked, correct: 'A' });

beforeEach(async () => {
  document.body.innerHTML = '<nav class="sidebar" id="student-sidebar"><button data-route="student/quiz"></button><button data-route="student/flashcard"></button></nav>' +
    '<main><section class="page" id="s-weakness"></section><section class="page" id="s-quiz"></section><section class="page" id="s-flashcard"></section></main>';
  for (const s of DB.STORES) await DB.clear(s);
  delete globalThis.Cloud;
  delete globalThis.FlashcardModule;
  WeaknessModule._source = 'all';
});

test('without attempts each tab says what is missing', async () => {
  await WeaknessModule.render();
  assert.equal(txt('h1'), 'Điểm yếu cần ôn');
  assert.equal(txt('.empty-state h2'), 'Chưa có dữ liệu phân tích');
  assert.equal(txt('.empty-state p'), 'Smart Coach cần ít nhất 1 lần làm bài kiểm tra để bắt đầu phân tích.');
  page().querySelector('[data-tab="official"]').click();
  await eventually(() => assert.equal(txt('.empty-state h2'), 'Chưa có bài chính thức nào'));
  assert.equal(txt('.empty-state p'), 'Chọn tab khác hoặc làm thêm bài ở nguồn này.');
  assert.equal(page().querySelector('.empty-state [data-go]').dataset.go, 'student/home');
});

test('the coach lists what is still wrong, notes overlapping sources, and makes a practice exam of exactly those questions', async () => {
  for (const [id, stem, chapter] of [['q1', 'Một', 'C1'], ['q2', 'Hai', 'C1'], ['q3', 'Ba', 'C2']]) {
    await DB.put('questions', { id, stem, choices, correct: 'A', chapter, difficulty: 'Nhận biết', sourceQuote: 'Trích dẫn ' + id });
  }
  // cloud questions read for the analysis (q4) but not stored until the exam needs them
  const q4 = { id: '3c1f0000-0000-4000-8000-000000000004', stem: 'Bốn', choices: { A: '1', B: '2', C: '3', D: '4' }, correct: 'B', chapter: 'C3', difficulty: 'Vận dụng cao' };
  const created = [];
  globalThis.Cloud = {
    enabled: () => true,
    async allMyResults() { return DB.all('results'); },
    async listAssignmentsForStudent() { return [{ id: 'a1', exams: { id: 'official-exam' } }]; },
    async readQuestions() { return [q4]; },
    async personalExamCreate(e) { created.push(e.id); },
  };
  await DB.put('results', { id: 'r1', examId: 'official-exam', submittedAt: NOW - 3_600_000, score: 2.5, detail: [entry('q1', false), entry('q2', false), entry(q4.id, false, 'D')] });
  await DB.put('results', { id: 'r2', examId: 'p1', kind: 'personal', submittedAt: NOW, score: 5, detail: [entry('q1', true), entry('q2', false, 'B'), entry('q3', false)] });
  await WeaknessModule.render();
  assert.equal(txt('h1'), 'Điểm yếu cần ôn — Smart Coach');
  assert.equal(txt('[data-coach="remaining"]'), '3');
  assert.deepEqual([...page().querySelectorAll('[data-action="tab"]')].map((b) => b.textContent.replace(/\s+/g, ' ').trim()), ['Tất cả 3', 'Đề chính thức 2', 'Tự ôn 2']);
  assert.match(txt('.study-note'), /^Có 1 câu xuất hiện ở cả hai nguồn/);
  assert.deepEqual([...page().querySelectorAll('.coach-top-row')].map((r) => r.querySelector('.coach-stem').textContent), ['Hai', 'Ba', 'Bốn']);
  assert.equal(txt('.coach-top-row small'), 'C1 · Nhận biết · 2 lần sai');
  assert.equal(txt('[data-action="flashcards"]'), 'Ôn flashcard 3 câu sai (~5 phút)');
  assert.deepEqual([...page().querySelectorAll('.coach-overall small, .coach-overall b, .coach-overall p')].map((e) => e.textContent), [
    'MỨC TỔNG THỂ', 'Yếu', 'Điểm TB 3.8/10 — cần ôn tập nhiều hơn', 'SO VỚI TUẦN TRƯỚC', 'Chưa đủ dữ liệu tuần trước để so sánh. Tuần này: 83% sai',
  ]);

  // the question dialog
  page().querySelector('[data-action="view"][data-id="q2"]').click();
  const dlg = document.querySelector('.coach-question');
  assert.equal(dlg.querySelector('.coach-cap').textContent, 'CÂU EM SAI 2 LẦN');
  assert.equal(dlg.querySelector('.is-correct').textContent.trim(), 'A. đáp án A Đáp án đúng');
  assert.equal(dlg.querySelector('.is-wrong').textContent.trim(), 'B. đáp án B ← Em chọn (sai)');
  assert.equal(dlg.querySelector('.coach-quote').textContent, 'Trích dẫn q2');
  dlg.querySelector('[data-action="close"]').click();

  // flashcards of the wrong questions
  globalThis.FlashcardModule = { mode: 'all', loaded: true, deck: [1], all: [1] };
  let entered = 0;
  document.querySelector('[data-route="student/flashcard"]').addEventListener('click', () => entered++);
  page().querySelector('[data-action="flashcards"]').click();
  assert.deepEqual({ ...globalThis.FlashcardModule }, { mode: 'wrong', loaded: false, deck: [], all: [] });
  assert.equal(entered, 1);

  // a new test of exactly the wrong questions, in the order met (newest attempt first)
  const exam = await WeaknessModule.retest();
  assert.deepEqual([exam.title, exam.duration, exam.questionIds], ['Ôn câu sai (3 câu)', 10, ['q2', 'q3', q4.id]]);
  assert.deepEqual(created, [exam.id]);
  assert.equal((await DB.get('questions', q4.id)).owner, 'cloud');
  assert.deepEqual(QuizModule.state.questions.map((q) => q.stem), ['Hai', 'Ba', 'Bốn']);
  QuizModule.state = null;
  QuizModule._stopTimer();
});

test('an info tip opens under its button inside the window and the next click closes it', async () => {
  await DB.put('questions', { id: 'q1', stem: 'Một', choices, correct: 'A', chapter: 'C1' });
  await DB.put('results', { id: 'r1', submittedAt: NOW, score: 0, detail: [entry('q1', false)] });
  await WeaknessModule.render();
  const btn = page().querySelector('[data-action="tip"]');
  btn.click();
  const pop = document.querySelector('.tip-pop');
  assert.equal(pop.textContent, 'Câu em làm sai trong nhiều lần làm bài nhất → cần ôn kĩ');
  assert.equal(pop.style.maxWidth, '300px');
  assert.ok(parseFloat(pop.style.left) >= 12);
  await tick(5);
  document.body.click();
  assert.equal(document.querySelector('.tip-pop'), null);
});
