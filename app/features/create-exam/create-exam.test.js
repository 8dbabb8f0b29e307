import { test } from 'node:test';
import assert from 'node:assert/strict';
import { shuffle, drawQuestions, poolOf, chaptersOf, mostFrequent, subjectAndGrade, poolIndicator, aiRecords } from './create-exam.js';

/**
 * Every sequence of choices Fisher–Yates can make on n items: for i = n−1 … 1 a j in 0…i. Each
 * sequence becomes the `rand` values that make exactly those choices.
 */
function allChoiceSequences(n) {
  let seqs = [[]];
  for (let i = n - 1; i >= 1; i--) seqs = seqs.flatMap((s) => Array.from({ length: i + 1 }, (_, j) => [...s, (j + 0.5) / (i + 1)]));
  return seqs;
}
const randFrom = (values) => {
  let k = 0;
  return () => values[k++];
};

test('the draw is a uniform shuffle of the eligible questions: every order exactly once over all random choices', () => {
  const pool = ['a', 'b', 'c', 'd'].map((id) => ({ id }));
  const seqs = allChoiceSequences(pool.length);
  assert.equal(seqs.length, 24);
  // the whole pool: the 24 choice sequences give the 24 orders, each once
  const orders = seqs.map((s) => drawQuestions(pool, 4, randFrom(s)).map((q) => q.id).join(''));
  assert.equal(new Set(orders).size, 24);
  // fewer than the pool: every ordered pair of distinct questions equally often (24 / 12 = twice)
  const pairs = new Map();
  for (const s of seqs) {
    const picked = drawQuestions(pool, 2, randFrom(s)).map((q) => q.id);
    assert.notEqual(picked[0], picked[1]);
    pairs.set(picked.join(''), (pairs.get(picked.join('')) || 0) + 1);
  }
  assert.equal(pairs.size, 12);
  assert.ok([...pairs.values()].every((c) => c === 2), JSON.stringify([...pairs]));
  // the source list is left as it was
  assert.deepEqual(pool.map((q) => q.id), ['a', 'b', 'c', 'd']);
});

test('draws with the real random source: no duplicates, only eligible ids, every eligible id reachable in every position', () => {
  const source = Array.from({ length: 30 }, (_, i) => ({ id: 'q' + i, chapter: i % 3 === 0 ? 'Ch.1' : i % 3 === 1 ? 'Ch.2' : 'Ch.3' }));
  const pool = poolOf(source, ['Ch.1', 'Ch.3']);
  assert.equal(pool.length, 20);
  const eligible = new Set(pool.map((q) => q.id));
  const firstSeen = new Map();
  const seen = new Set();
  const runs = 4000;
  for (let r = 0; r < runs; r++) {
    const picked = drawQuestions(pool, 5);
    const ids = picked.map((q) => q.id);
    assert.equal(new Set(ids).size, 5);
    for (const id of ids) {
      assert.ok(eligible.has(id), id);
      seen.add(id);
    }
    firstSeen.set(ids[0], (firstSeen.get(ids[0]) || 0) + 1);
  }
  assert.equal(seen.size, 20);
  // each eligible id comes first about 1 run in 20 (200 of 4000); a broken shuffle is far off
  assert.equal(firstSeen.size, 20);
  for (const [id, n] of firstSeen) assert.ok(n > 120 && n < 290, `${id} first ${n} times`);
  // a pool exactly the size asked for uses all of it
  assert.deepEqual(drawQuestions(pool, 20).map((q) => q.id).sort(), [...eligible].sort());
  assert.equal(shuffle([]).length, 0);
});

test('chapters, the pool and its indicator', () => {
  const source = [
    { id: '1', chapter: 'Ch.2' }, { id: '2', chapter: 'Ch.10' }, { id: '3', chapter: 'Đại số' },
    { id: '4', chapter: 'Ch.2' }, { id: '5', chapter: 'ch.1' }, { id: '6', chapter: '' },
  ];
  assert.deepEqual(chaptersOf(source), [['Ch.10', 1], ['Ch.2', 2], ['ch.1', 1], ['Đại số', 1]]);
  assert.deepEqual(poolOf(source, ['Ch.2', 'Đại số']).map((q) => q.id), ['1', '3', '4']);
  assert.equal(poolOf(source, []), source, 'all chips off: the whole bank');
  const cases = [
    [[3, 2, 5], 'Có 3 câu khả dụng trong 2 chương · cần 5. Bỏ bớt chương khác, hoặc giảm số câu, hoặc chuyển sang mode AI sinh mới', true],
    [[20, 0, 20], 'Có 20 câu khả dụng · cần 20', false],
    [[40, 1, 20], 'Có 40 câu khả dụng trong 1 chương · cần 20', false],
  ];
  for (const [[pool, k, count], text, short] of cases) assert.deepEqual(poolIndicator(pool, k, count), { text, short });
});

test('subject and grade of a new exam', () => {
  const qs = [
    { aiSubject: 'Sinh học', subject: 'Toán', grade: 'Lớp 11' }, { aiSubject: 'Hoá học', aiGrade: 'Lớp 12' },
    { aiSubject: 'Hoá học' }, { aiSubject: 'Sinh học', aiGrade: 'Lớp 10' }, { subject: 'Toán' },
  ];
  const cases = [
    ['  Vật lý ', qs, { subject: 'Vật lý', grade: 'Lớp 12' }], // typed wins; grade tie goes to the first met
    ['', qs, { subject: 'Sinh học', grade: 'Lớp 12' }], // tie between Sinh học and Hoá học: first met
    ['', [{ subject: 'Toán', grade: 'Lớp 9' }, { subject: 'Văn' }, { subject: 'Văn' }], { subject: 'Văn', grade: 'Lớp 9' }],
    ['', [{ stem: 'x' }], { subject: undefined, grade: undefined }],
  ];
  for (const [typed, picked, want] of cases) assert.deepEqual(subjectAndGrade(typed, picked), want, typed + JSON.stringify(picked));
  assert.equal(mostFrequent(['', null, 'a', 'b', 'b', 'a']), 'a');
});

test('AI answers: only storable questions, at most the count, with the builder defaults and nothing else from the model', () => {
  const good = (n, extra = {}) => ({ stem: 'Câu ' + n, choices: ['1', '2', '3', '4'], correct: 'C', ...extra });
  const answer = {
    questions: [
      good(1, { chapter: 'Di truyền', difficulty: 'Vận dụng', subject: 'Sinh học', grade: 'Lớp 12', id: '11111111-1111-4111-8111-111111111111', owner: 'student', usedCount: 99 }),
      { stem: 'Thiếu đáp án', choices: ['1', '2', '3', '4'] },
      { stem: 'Ba lựa chọn', choices: ['1', '2', '3'], correct: 'A' },
      good(2),
      good(3),
    ],
  };
  const recs = aiRecords(answer, 2, 'Kiểm tra 15 phút', 1000);
  assert.equal(recs.length, 2);
  const [a, b] = recs;
  assert.notEqual(a.id, '11111111-1111-4111-8111-111111111111');
  assert.deepEqual({ ...a, id: 'x' }, {
    id: 'x', stem: 'Câu 1', choices: [{ key: 'A', text: '1' }, { key: 'B', text: '2' }, { key: 'C', text: '3' }, { key: 'D', text: '4' }],
    correct: 'C', chapter: 'Di truyền', difficulty: 'Vận dụng', source: 'AI (đề: Kiểm tra 15 phút)', aiSubject: 'Sinh học', aiGrade: 'Lớp 12', createdAt: 1000,
  });
  assert.deepEqual([b.stem, b.chapter, b.difficulty], ['Câu 2', 'Ch.1', 'Nhận biết']);
  assert.equal(aiRecords([good(7)], 5, 'T').length, 1, 'a bare list is accepted');
  assert.deepEqual(aiRecords(null, 5, 'T'), []);
});

// ---- the screen against a stand-in cloud client ----

const tick = (ms = 0) => new Promise((r) => setTimeout(r, ms));
const $ = (sel) => document.querySelector(sel);
const choose = async (name, value) => {
  const radio = $(`input[name="${name}"][value="${value}"]`);
  radio.checked = true;
  radio.dispatchEvent(new Event('change', { bubbles: true }));
  await tick(5);
};
const cloudQuestion = (i, chapter) => ({
  id: `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`, stem: 'Câu cloud ' + i,
  choices: ['A', 'B', 'C', 'D'].map((key) => ({ key, text: key })), correct: 'A', chapter, createdAt: 1000 - i, owner: 'teacher',
  aiSubject: i < 3 ? 'Hoá học' : undefined,
});

test('connected: the cloud questions are the source; the exam is pushed and assigned as chosen, failures only logged', async () => {
  const { CreateExamModule } = await import('./create-exam.js');
  const { DB } = await import('../../foundation/db.js');
  const { Log } = await import('../../foundation/log.js');
  await DB.clear('exams');
  await DB.clear('questions');
  const calls = [];
  let failAssign = false;
  globalThis.Cloud = {
    enabled: () => true,
    myQuestions: async () => Array.from({ length: 6 }, (_, i) => cloudQuestion(i, i % 2 ? 'Ch.2' : 'Ch.1')),
    listSubjects: async () => [{ name: 'Hoá học' }, { name: 'Sinh học' }],
    upsertExam: async (e) => { calls.push(['upsertExam', e.id]); },
    assignExamToAllMyClasses: async (id) => {
      calls.push(['all', id]);
      if (failAssign) throw new Error('Không có quyền');
      return [{ id: 'r1' }, { id: 'r2' }];
    },
    assignExamToOneStudent: async (id, studentId, classId) => { calls.push(['one', id, studentId, classId]); return {}; },
    listStudentsForTeacher: async () => [{ studentId: 's1', studentName: 'Lê An', classId: 'c1', className: '12A1' }],
  };
  try {
    document.body.innerHTML = '<section class="page active" id="t-create-exam"></section><div id="toast-stack"></div>';
    document.documentElement.dataset.workspace = 'teacher';
    Object.assign(CreateExamModule, { _root: null, title: null, count: 5, target: 'all', _students: null, _student: '', _last: null });
    CreateExamModule._off.clear();
    await CreateExamModule.render();
    assert.deepEqual([...document.querySelectorAll('#ce-subjects option')].map((o) => o.value), ['Hoá học', 'Sinh học']);
    assert.equal($('#ce-pool').textContent, 'Có 6 câu khả dụng trong 2 chương · cần 5');

    let since = Log.buf.length;
    const logged = () => Log.buf.slice(since).map((r) => r.msg);
    const exam1 = await CreateExamModule.create();
    assert.deepEqual(calls, [['upsertExam', exam1.id], ['all', exam1.id]]);
    assert.equal(exam1.questionIds.length, 5);
    assert.ok(logged().includes('Auto-giao 2 lớp'));
    const hasChemistry = exam1.questionIds.some((id) => Number(id.slice(-1)) < 3);
    assert.equal(exam1.subject, hasChemistry ? 'Hoá học' : undefined, 'subject found in the questions');

    failAssign = true;
    calls.length = 0;
    since = Log.buf.length;
    const exam2 = await CreateExamModule.create();
    assert.ok(exam2, 'an assignment failure does not undo the exam');
    assert.ok(logged().includes('Giao fail: Không có quyền'));
    assert.ok(!/Không có quyền/.test($('#toast-stack').textContent), 'and it is not shown');

    // one student: without a choice the exam is made unassigned with a warning; with one it is assigned to them
    await choose('ce-target', 'one');
    assert.equal($('#ce-student').textContent, '— Chọn học sinh —12A1 — Lê An');
    calls.length = 0;
    const exam3 = await CreateExamModule.create();
    assert.deepEqual(calls, [['upsertExam', exam3.id]]);
    assert.match($('#toast-stack').textContent, /⚠ Chọn HS trước khi tạo đề/);
    const select = $('#ce-student');
    select.value = '0';
    select.dispatchEvent(new Event('change', { bubbles: true }));
    calls.length = 0;
    since = Log.buf.length;
    const exam4 = await CreateExamModule.create();
    assert.deepEqual(calls, [['upsertExam', exam4.id], ['one', exam4.id, 's1', 'c1']]);
    assert.ok(logged().includes('Giao riêng cho 1 HS — mã đề: ' + exam4.id.replace(/-/g, '').slice(-6).toUpperCase()));

    assert.equal((await DB.all('exams')).length, 4);
    assert.equal((await DB.all('questions')).length, 0, 'the random mode stores no questions');
  } finally {
    delete globalThis.Cloud;
  }
});
