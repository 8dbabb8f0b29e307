import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  examCode, findByExamCode, makeQuestion, keepValidQuestions, questionProblem, stampBatch, makeExam, makeFile,
  scoreOf, gradeAttempt, practiceDuration, selfStudyDuration, examTitles, isTeacherOwn, isStudentOwn, levelTone, viDate,
} from './records.js';
import { isUUID } from './ui.js';

const four = ['Hà Nội', 'Huế', 'Đà Nẵng', 'Sài Gòn'];

test('exam code: last six hex digits of the id, upper-cased; lookup takes the first match', () => {
  assert.equal(examCode('3f2a9c1e-7b4d-4e8f-9a01-b2c3d4e5f6a7'), 'E5F6A7');
  const exams = [{ id: 'a-0000-00abcdef' }, { id: 'b-0000-00abcdef' }];
  assert.equal(findByExamCode(exams, 'abcdef').id, 'a-0000-00abcdef');
  assert.equal(findByExamCode(exams, 'xyz'), undefined);
});

test('question validation: four choices keyed A–D, a right key among them, a stem', () => {
  const cases = [
    [{ stem: 'Thủ đô?', choices: four, correct: 'a' }, ''],
    [{ stem: 'Thủ đô?', choices: { A: 1, B: 2, C: 3, D: 4 }, correct: 'D' }, ''],
    [{ stem: 'Thủ đô?', choices: four.slice(0, 3), correct: 'A' }, 'cần đúng 4 lựa chọn'],
    [{ stem: 'Thủ đô?', choices: four, correct: 'E' }, 'đáp án đúng phải là A, B, C hoặc D'],
    [{ stem: 'Thủ đô?', choices: four, correct: '' }, 'đáp án đúng phải là A, B, C hoặc D'],
    [{ stem: '   ', choices: four, correct: 'A' }, 'thiếu nội dung câu hỏi'],
    [{ choices: four, correct: 'A' }, 'thiếu nội dung câu hỏi'],
  ];
  for (const [input, problem] of cases) {
    const q = makeQuestion(input);
    if (problem) {
      assert.equal(q, null, JSON.stringify(input));
    } else {
      assert.equal(questionProblem(q), '');
      assert.deepEqual(q.choices.map((c) => c.key), ['A', 'B', 'C', 'D']);
    }
  }
  // The raw problem texts, for editors that explain a refusal.
  assert.equal(questionProblem({ stem: 'x', choices: [{ key: 'A', text: '' }], correct: 'A' }), 'cần đúng 4 lựa chọn');
});

test('a question keeps its provenance fields, gets a UUID and the writer chapter', () => {
  const q = makeQuestion({ id: 'q7', stem: ' Câu hỏi ', choices: four, correct: 'B', difficulty: 'Vận dụng' },
    { source: 'Import từ file: de.docx', chapter: 'Import: de.docx', aiGenerated: true });
  assert.ok(isUUID(q.id));
  assert.equal(q.stem, 'Câu hỏi');
  assert.equal(q.chapter, 'Import: de.docx');
  assert.equal(q.source, 'Import từ file: de.docx');
  assert.equal(q.difficulty, 'Vận dụng');
  assert.equal(q.aiGenerated, true);
  assert.equal(makeQuestion({ stem: 's', choices: four, correct: 'A' }, { defaultChapter: 'Ch.1' }).chapter, 'Ch.1');
  assert.equal(makeQuestion({ stem: 's', choices: four, correct: 'A', chapter: 'Chương 2' }, { defaultChapter: 'Ch.1' }).chapter, 'Chương 2');
  assert.equal(keepValidQuestions([{ stem: 's', choices: four, correct: 'A' }, { stem: 's', choices: four }, null]).length, 1);
});

test('a batch saved together lists in source order when sorted newest first', () => {
  const batch = stampBatch(keepValidQuestions(['1', '2', '3'].map((s) => ({ stem: s, choices: four, correct: 'A' }))), 1000);
  assert.deepEqual(batch.map((q) => [q.createdAt, q.sortIdx]), [[1002, 0], [1001, 1], [1000, 2]]);
  const sorted = [...batch].sort((a, b) => b.createdAt - a.createdAt);
  assert.deepEqual(sorted.map((q) => q.stem), ['1', '2', '3']);
});

test('grading on the 0–10 scale keeps unanswered questions in exam order', () => {
  const qs = ['q1', 'q2', 'q3'].map((id) => ({ id, correct: 'A' }));
  const table = [
    [{}, 0, 0],
    [{ q1: 'A' }, 1, 3.33],
    [{ q1: 'A', q2: 'A', q3: 'B' }, 2, 6.67],
    [{ q1: 'A', q2: 'A', q3: 'A' }, 3, 10],
  ];
  for (const [answers, correct, score] of table) {
    const r = gradeAttempt(qs, answers);
    assert.equal(r.correct, correct);
    assert.equal(r.score, score);
    assert.deepEqual(r.detail.map((d) => d.qid), ['q1', 'q2', 'q3']);
  }
  assert.deepEqual(gradeAttempt(qs, {}).detail[0], { qid: 'q1', picked: null, correct: 'A', ok: false });
  assert.equal(scoreOf(0, 0), 0);
  assert.equal(scoreOf(7, 10), 7);
});

test('exams: no timer for 0, unique question ids; program titles and durations', () => {
  const e = makeExam({ title: 'Đề 1', duration: '0', questionIds: ['a', 'b', 'a'] });
  assert.equal(e.duration, 0);
  assert.deepEqual(e.questionIds, ['a', 'b']);
  assert.deepEqual([1, 7, 8, 9, 10, 20, 25].map(practiceDuration), [10, 10, 10, 11, 12, 24, 30]);
  assert.deepEqual([1, 7, 9].map(selfStudyDuration), [10, 11, 14]);
  assert.equal(examTitles.retake('Toán 10'), 'Làm lại: Toán 10');
  assert.equal(examTitles.weakness(3), 'Ôn câu sai (3 câu)');
  assert.equal(examTitles.automation('bai-1.docx', Date.UTC(2026, 0, 5, 5)), '[Auto] Đề kiểm tra — bai-1 — 5/1/2026');
  assert.match(makeExam({ questionIds: [] }).title, /^Kiểm tra \d{1,2}\/\d{1,2}\/\d{4}$/);
});

test('documents and ownership', () => {
  const f = makeFile({ name: 'bai.docx', size: 10, type: '', data: new Uint8Array(10), owner: 'student' });
  assert.equal(f.type, 'DOCX');
  assert.equal(f.questionsCount, 0);
  assert.equal(f.status, 'ready');
  assert.ok(isTeacherOwn({}) && isTeacherOwn({ owner: 'cloud' }) && !isTeacherOwn({ owner: 'battle' }));
  assert.ok(isStudentOwn({ owner: 'student' }) && !isStudentOwn({ owner: 'cloud' }));
});

test('one difficulty colour on every screen; any other text is grey', () => {
  const levels = ['Nhận biết', 'Thông hiểu', 'Vận dụng', 'Vận dụng cao', 'Khó', '', undefined, 'constructor'];
  assert.deepEqual(levels.map(levelTone), ['blue', 'amber', 'red', 'red', 'grey', 'grey', 'grey', 'grey']);
});

test('the Vietnamese date reads as the locale writes it, without its formatter', () => {
  for (const d of [new Date(2026, 0, 5), new Date(2026, 11, 14, 23, 59), new Date(1999, 8, 30), new Date(2030, 1, 28, 0, 0, 1)]) {
    assert.equal(viDate(d.getTime()), d.toLocaleDateString('vi-VN'));
  }
});
