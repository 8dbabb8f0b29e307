import { test } from 'node:test';
import assert from 'node:assert/strict';
import { analyse, trendOf, levelOf, flashcardMinutes } from './weakness-analysis.js';

const DAY = 86_400_000;
const NOW = Date.UTC(2026, 2, 10, 3, 0, 0);
const q = (id, stem, chapter, difficulty) => [id, { id, stem, chapter, difficulty, choices: [], correct: 'A' }];
const QUESTIONS = new Map([
  q('q1', 'Thủ đô của Việt Nam?', 'Địa lí', 'Nhận biết'),
  q('q2', '2 + 2 = ?', 'Số học', 'Thông hiểu'),
  q('q3', 'Nước sôi ở bao nhiêu độ?', 'Vật lí', 'Vận dụng'),
  // the same content under another id (a file practised twice)
  q('q1b', '  THỦ ĐÔ của Việt Nam?  ', 'Địa lí', 'Nhận biết'),
  q('q4', 'Câu không có chương', '', null),
]);
let seq = 0;
/** An attempt `daysAgo` old with [qid, ok, picked] entries. */
const attempt = (daysAgo, entries, fields = {}) => ({
  id: 'r' + ++seq, submittedAt: NOW - daysAgo * DAY, kind: 'personal', examId: 'pe', score: 5,
  detail: entries.map(([qid, ok, picked = ok ? 'A' : 'B']) => ({ qid, ok, picked, correct: 'A' })), ...fields,
});

test('a question answered wrong and later right is no longer weak; its chapter counts one question, no wrong', () => {
  const attempts = [
    attempt(1, [['q1', false], ['q2', false], ['q3', true]]),
    attempt(0, [['q1', true], ['q2', false, 'C']]),
  ];
  const d = analyse({ attempts, questions: QUESTIONS, now: NOW });
  assert.deepEqual(d.wrongSet, ['q2']);
  assert.equal(d.remaining, 1);
  assert.deepEqual(d.wrongInfo.get('q2'), { count: 2, picked: 'C' });
  const geo = d.chapterRows.find((r) => r.name === 'Địa lí');
  assert.deepEqual([geo.total, geo.wrong], [1, 0]);
  assert.deepEqual(d.chapterRows.map((r) => r.name), ['Số học', 'Địa lí', 'Vật lí']); // by rate, ties in order met
  assert.deepEqual(d.top.map((t) => [t.id, t.count]), [['q2', 2]]);
});

test('the same text under two ids is one content, represented by the most recent answer', () => {
  const attempts = [
    attempt(3, [['q1', false], ['q4', false]]),
    attempt(2, [['q1b', false, 'D'], ['unknown-id', false]]),
  ];
  const d = analyse({ attempts, questions: QUESTIONS, now: NOW });
  assert.deepEqual(d.wrongSet, ['q1b', 'q4']);
  assert.deepEqual(d.wrongInfo.get('q1b'), { count: 2, picked: 'D' });
  assert.deepEqual(d.top.map((t) => t.id), ['q1b', 'q4']);
  // missing chapter and difficulty fall under "Khác"; unknown ids count nowhere
  assert.deepEqual(d.levelRows.map((r) => [r.name, r.total]), [['Nhận biết', 1], ['Khác', 1]]);
  assert.deepEqual(d.week, { current: { total: 3, wrong: 3 }, last: { total: 0, wrong: 0 } });
});

test('sources: a wrong question in an official exam and in a personal retake counts once in "all"', () => {
  const attempts = [
    attempt(2, [['q2', false], ['q3', true]], { kind: 'official', examId: 'ex1' }),
    attempt(1, [['q2', false]], { kind: 'personal', examId: 'pe1' }),
    attempt(1, [['q1', false]], { kind: undefined, examId: 'assigned' }), // an older result of an assigned exam
    attempt(0, [['q3', false]], { kind: 'battle', examId: 'room' }),
  ];
  const d = analyse({ attempts, questions: QUESTIONS, officialExamIds: new Set(['assigned']), now: NOW });
  assert.deepEqual(d.badges, { all: 2, official: 2, personal: 1 });
  const off = analyse({ attempts, questions: QUESTIONS, officialExamIds: new Set(['assigned']), tab: 'official', now: NOW });
  assert.equal(off.scopeCount, 2);
  // battle answers never count: q3's latest answer stays the right one
  assert.ok(!off.wrongSet.includes('q3'));
  const mine = analyse({ attempts, questions: QUESTIONS, officialExamIds: new Set(['assigned']), tab: 'personal', now: NOW });
  assert.deepEqual(mine.wrongSet, ['q2']);
});

test('weekly trend, overall level and flashcard estimate', () => {
  const week = (cw, ct, lw, lt) => ({ current: { wrong: cw, total: ct }, last: { wrong: lw, total: lt } });
  const trends = [
    [week(1, 10, 5, 10), 'Giảm 40% câu sai so với tuần trước — Tiến bộ rõ rệt!'],
    [week(5, 10, 1, 10), 'Tăng 40% câu sai so với tuần trước — Cần chú ý'],
    [week(33, 100, 30, 100), '＝ Tỉ lệ câu sai ổn định so với tuần trước'], // exactly 3 points
    [week(26, 100, 30, 100), 'Giảm 4% câu sai so với tuần trước — Tiến bộ rõ rệt!'],
    [week(3, 10, 0, 0), 'Chưa đủ dữ liệu tuần trước để so sánh. Tuần này: 30% sai'],
    [week(0, 0, 3, 10), 'Chưa có bài làm trong tuần này.'],
  ];
  for (const [w, text] of trends) assert.equal(trendOf(w).text, text);
  const levels = [[9, 'Giỏi', 'Điểm TB 9.0/10 — giữ phong độ!'], [6.5, 'Khá', 'Điểm TB 6.5/10 — gần đạt giỏi rồi!'],
    [5, 'Trung bình', 'Điểm TB 5.0/10 — hãy cố gắng hơn'], [4.94, 'Yếu', 'Điểm TB 4.9/10 — cần ôn tập nhiều hơn'], [null, 'Chưa có', 'Chưa có lần làm bài nào']];
  for (const [avg, label, detail] of levels) assert.deepEqual([levelOf(avg).label, levelOf(avg).detail], [label, detail]);
  assert.deepEqual([1, 20, 8].map(flashcardMinutes), [5, 14, 6]);
  // answers of 8 and 15 days ago: last week and nothing
  const d = analyse({ attempts: [attempt(8, [['q1', false], ['q2', true]]), attempt(15, [['q3', false]])], questions: QUESTIONS, now: NOW });
  assert.deepEqual(d.week, { current: { total: 0, wrong: 0 }, last: { total: 2, wrong: 1 } });
});
