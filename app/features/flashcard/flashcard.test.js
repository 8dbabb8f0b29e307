import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { FlashcardModule, SEEN_KEY } from './flashcard.js';
import { buildCards, attemptsByQuestion, sourcesByQuestion, filterDeck } from './deck.js';
import { DB } from '../../foundation/db.js';
import { Bus } from '../../foundation/bus.js';

const page = () => document.getElementById('s-flashcard');
const txt = (sel) => page().querySelector(sel)?.textContent.replace(/\s+/g, ' ').trim();
const uuid = (n) => `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;
const choices = { A: 'một', B: 'hai', C: 'ba', D: 'bốn' };
const row = (n, stem, extra = {}) => ({ id: uuid(n), stem, choices, correct: 'A', chapter: 'C' + (n % 2), difficulty: 'Nhận biết', source_quote: 'trích ' + n, ...extra });
const result = (id, at, detail, examTitle = 'Đề ' + id) => ({ id, examId: 'e-' + id, examTitle, submittedAt: at, detail });

function fakeCloud({ assignments, results, rows, fail = {} }) {
  const calls = [];
  return {
    calls,
    enabled: () => true,
    async listAssignmentsForStudent() {
      if (fail.assignments) throw new Error('mạng');
      return assignments;
    },
    async allMyResults() {
      if (fail.results) throw new Error('hết phiên');
      return results;
    },
    async readQuestions(ids) {
      calls.push(ids);
      if (fail.questions) throw new Error('403');
      return rows.filter((r) => ids.includes(r.id));
    },
  };
}

beforeEach(async () => {
  document.body.innerHTML = '<nav class="sidebar" id="student-sidebar"><button data-route="student/quiz"></button></nav><main><section class="page active" id="s-flashcard"></section><section class="page" id="s-quiz"></section></main>';
  for (const s of DB.STORES) await DB.clear(s);
  localStorage.clear();
  globalThis.Auth = { role: 'student', user: { id: uuid(999) } };
  globalThis.SBConfig = { isConfigured: () => true };
  Object.assign(FlashcardModule, { mode: 'all', chapter: '', difficulty: '', seen: new Set(), _retries: 0 });
  FlashcardModule.invalidate();
});

test('cards from assignments, attempts and own documents: latest attempt wins, same text keeps the tried one, missing rows drop', async () => {
  await DB.put('questions', { id: 'p1', stem: 'Câu cá nhân', choices, correct: 'B', owner: 'student', chapter: 'Riêng' });
  const rows = [row(1, 'Sai rồi đúng'), row(2, 'Trùng nội dung'), row(3, ' trùng NỘI dung '), row(4, 'Chỉ được giao'), row(6, 'Sai')];
  globalThis.Cloud = fakeCloud({
    assignments: [{ id: 'a1', created_at: '2026-01-01', classes: { name: '10A1' }, exams: { id: 'x1', title: 'Giữa kỳ', question_ids: [uuid(1), uuid(2), uuid(4), uuid(5)] } }],
    results: [
      result('r2', 2000, [{ qid: uuid(1), ok: true, picked: 'A' }, { qid: uuid(3), ok: false, picked: 'C' }]),
      result('r1', 1000, [{ qid: uuid(1), ok: false, picked: 'D' }, { qid: uuid(6), ok: false, picked: null }]),
    ],
    rows,
  });
  await FlashcardModule.render();
  const byStem = new Map(FlashcardModule.all.map((c) => [c.stem, c]));
  assert.deepEqual([...byStem.keys()].sort(), ['Chỉ được giao', 'Câu cá nhân', 'Sai', 'Sai rồi đúng', ' trùng NỘI dung '].sort());
  assert.equal(byStem.get('Sai rồi đúng')._status, 'correct');
  assert.equal(byStem.get('Sai rồi đúng')._attempt.attempts, 2);
  assert.equal(byStem.get(' trùng NỘI dung ')._status, 'wrong');
  assert.equal(byStem.get('Chỉ được giao')._status, 'unseen');
  assert.equal(byStem.get('Câu cá nhân')._isPersonal, true);
  assert.equal(byStem.get('Sai rồi đúng').sourceQuote, 'trích 1');
  assert.deepEqual(FlashcardModule.summary, { assignments: 1, attempts: 2, personal: 1 });
  assert.equal(FlashcardModule.cloudError, null);
  assert.deepEqual(globalThis.Cloud.calls.flat().sort(), [1, 2, 3, 4, 5, 6].map(uuid).sort());
  assert.match(txt('.fc-info'), /^Bạn có 5 thẻ ôn tập/);
  assert.equal(txt('[data-mode="wrong"]'), 'Đã làm sai 2');
});

test('failed reads add their own text; offline and other roles see personal cards only', async () => {
  await DB.put('questions', { id: 'p1', stem: 'Riêng', choices, correct: 'B', owner: 'student' });
  globalThis.Cloud = fakeCloud({ assignments: [], results: [], rows: [], fail: { assignments: true, results: true } });
  await FlashcardModule.render();
  assert.equal(FlashcardModule.cloudError, 'Không tải được danh sách đề: mạng · Không tải được lịch sử làm bài: hết phiên');
  assert.match(txt('.fc-warning'), /^Cảnh báo dữ liệu:/);
  FlashcardModule.invalidate();
  globalThis.Auth = { role: 'teacher', user: { id: 'x' } };
  await FlashcardModule.render();
  assert.equal(FlashcardModule.cloudError, 'Đang ở role "teacher", không phải student.');
  assert.deepEqual(FlashcardModule.all.map((c) => [c.stem, c._status]), [['Riêng', 'unseen']]);
  FlashcardModule.invalidate();
  globalThis.Cloud = { enabled: () => false };
  globalThis.SBConfig = { isConfigured: () => false };
  await FlashcardModule.render();
  assert.equal(FlashcardModule.cloudError, 'Chưa kết nối Supabase (offline mode) — chỉ thấy câu cá nhân.');
});

test('flip marks seen (kept across restarts), filters and the coach\'s wrong deck, the test keeps deck order', async () => {
  const rows = [row(1, 'Một'), row(2, 'Hai'), row(3, 'Ba')];
  globalThis.Cloud = fakeCloud({ assignments: [], results: [result('r', 1, [{ qid: uuid(1), ok: false, picked: 'C' }, { qid: uuid(2), ok: false, picked: 'B' }, { qid: uuid(3), ok: true, picked: 'A' }])], rows });
  // the coach's way in
  Object.assign(FlashcardModule, { mode: 'wrong', loaded: false, deck: [], all: [] });
  await FlashcardModule.render();
  assert.equal(FlashcardModule.deck.length, 2);
  assert.ok(FlashcardModule.deck.every((c) => c._status === 'wrong'));
  assert.equal(FlashcardModule.index, 0);
  assert.match(txt('.fc-sub'), /^Thẻ 1 \/ 2/);
  page().querySelector('.fc-card').click();
  assert.equal(txt('.fc-cap'), 'ĐÁP ÁN');
  const first = FlashcardModule.deck[0];
  assert.match(txt('.fc-picked'), /← bạn chọn$/);
  assert.deepEqual(JSON.parse(localStorage.getItem(SEEN_KEY)), [first.id]);
  assert.match(txt('.fc-badges'), /Đã ôn$/);
  assert.equal(first._status, 'wrong'); // review never changes right/wrong
  page().querySelector('[data-action="next"]').click();
  assert.equal(txt('.fc-cap'), 'CÂU HỎI');
  assert.ok(page().querySelector('[data-action="next"]').disabled);

  // a corrupt seen preference is an empty set
  localStorage.setItem(SEEN_KEY, '{oops');
  FlashcardModule.init();
  assert.equal(FlashcardModule.seen.size, 0);

  const started = [];
  globalThis.QuizModule = undefined;
  const { QuizModule } = await import('../quiz/quiz.js');
  const original = QuizModule.start;
  QuizModule.start = async (id) => started.push(id);
  try {
    const order = FlashcardModule.deck.map((c) => c.id);
    const exam = await FlashcardModule._takeTest();
    assert.deepEqual(exam.questionIds, order);
    assert.equal(exam.title, 'Ôn tập từ Flashcard (2 câu)');
    assert.equal(exam.duration, 10);
    assert.deepEqual(started, [exam.id]);
    assert.equal((await DB.get('questions', order[0])).owner, 'cloud');
  } finally {
    QuizModule.start = original;
  }
  // new results put the cards back to not loaded
  Bus.emit('results:added', {});
  assert.equal(FlashcardModule.loaded, false);
});

test('deck helpers: empty stems always stay, a card with no source is dropped, filters combine', () => {
  const attempts = attemptsByQuestion([{ submittedAt: 5, detail: [{ qid: 'b' }, null, { picked: 'A' }] }]);
  const sources = sourcesByQuestion([{ exams: { id: 'e', title: 'T', question_ids: ['a', 'e1', 'e2'] } }, { exams: null }]);
  const cards = buildCards([
    { id: 'a', stem: 'X' }, { id: 'b', stem: 'x' }, { id: 'e1', stem: '' }, { id: 'e2', stem: '  ' }, { id: 'z', stem: 'no source' },
  ], { sources, attempts });
  assert.deepEqual(cards.map((c) => c.id), ['b', 'e1', 'e2']);
  const all = [{ id: 1, _status: 'wrong', chapter: 'A', difficulty: 'Khó' }, { id: 2, _status: 'wrong', chapter: 'B' }, { id: 3, _status: 'correct', chapter: 'A' }];
  assert.deepEqual(filterDeck(all, { mode: 'wrong', chapter: 'A' }).map((c) => c.id), [1]);
  assert.deepEqual(filterDeck(all, { difficulty: 'Khó' }).map((c) => c.id), [1]);
  assert.equal(filterDeck(all, {}).length, 3);
});

test('configured but not yet connected: five retries 1.2 s apart, then the offline view stays', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  let asked = 0;
  globalThis.Cloud = { enabled: () => { asked++; return false; } };
  await FlashcardModule.render();
  const draws = () => asked;
  const before = draws();
  for (let i = 0; i < 7; i++) {
    t.mock.timers.tick(1200);
    await new Promise((r) => setImmediate(r));
    await FlashcardModule.render();
  }
  assert.equal(FlashcardModule._retries, 5);
  assert.ok(draws() > before);
  assert.match(FlashcardModule.cloudError, /offline mode/);
});
