import { test } from 'node:test';
import assert from 'node:assert/strict';
import { contentKey, doneFlags, segments, firstOpenSegment, countPresets, candidates, summary, decide, minutesOf } from './practice-plan.js';

const done45 = (k) => Array.from({ length: 45 }, (_, i) => i < k);
const choice = (c) => ({ tab: 'range', from: '', to: '', count: '', minutes: '30', skipDone: false, shuffle: false, ...c });

test('45 questions: segments, presets, the first open segment after 1–20 were answered', () => {
  assert.deepEqual(segments(done45(0)).map((s) => [s.a, s.b, s.size]), [[1, 20, 20], [21, 40, 20], [41, 45, 5]]);
  assert.deepEqual(countPresets(45), [10, 20, 30, 40, 45]);
  assert.deepEqual(countPresets(50), [10, 20, 30, 40, 50]);
  assert.deepEqual(countPresets(7), [7]);
  const done = done45(20);
  assert.deepEqual(segments(done).map((s) => s.done), [20, 0, 0]);
  const open = firstOpenSegment(done);
  assert.deepEqual([open.a, open.b], [21, 40]);
  assert.equal(candidates(choice({ from: '21', to: '40', skipDone: true }), done).length, 20);
  assert.equal(candidates(choice({ skipDone: true }), done).length, 25);
  assert.deepEqual(firstOpenSegment(Array(45).fill(true)).a, 1);
});

test('refusals: ranges and counts that are not whole numbers, reversed or outside, nothing left', () => {
  const done = done45(0);
  const rangeErr = 'Đoạn câu không hợp lệ (1–45, từ ≤ đến)';
  for (const [from, to] of [['30', '10'], ['0', '5'], ['1', '46'], ['1.5', '4'], ['abc', '3'], ['2', '-3'], ['1e1', '20']]) {
    assert.deepEqual(decide(choice({ from, to }), done), { error: rangeErr }, `${from}–${to}`);
  }
  for (const count of ['0', '', '2.5', '-1', 'mười']) assert.deepEqual(decide(choice({ tab: 'random', count }), done), { error: 'Số câu phải ≥ 1' }, count);
  assert.match(decide(choice({ from: '1', to: '20', skipDone: true }), done45(20)).error, /^Không còn câu nào theo lựa chọn này/);
  assert.equal(summary(choice({ from: '1', to: '20', skipDone: true }), done45(20)).count, 0);
});

test('choices that make an exam: 5–5, random in document order, shuffle, minutes', () => {
  const done = done45(20);
  assert.deepEqual(decide(choice({ from: '5', to: '5' }), done), { positions: [5], note: 'Câu 5–5', minutes: 30 });
  const r = decide(choice({ tab: 'random', count: '10', skipDone: true, minutes: '' }), done);
  assert.equal(r.positions.length, 10);
  assert.ok(r.positions.every((p) => p > 20));
  assert.deepEqual(r.positions, [...r.positions].sort((a, b) => a - b));
  assert.equal(r.note, '10 câu ngẫu nhiên');
  assert.equal(r.minutes, 0);
  assert.equal(decide(choice({ tab: 'random', count: '99' }), done).positions.length, 45);
  const mixed = decide(choice({ from: '1', to: '10', shuffle: true }), done, () => 0);
  assert.deepEqual([...mixed.positions].sort((a, b) => a - b), [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
  assert.notDeepEqual(mixed.positions, [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
  assert.deepEqual(['', '0', '45', '300', '-5', '2.5', 'x'].map(minutesOf), [0, 0, 45, 240, 0, 0, 0]);
  assert.equal(summary(choice({ from: '21', to: '40', minutes: '30', skipDone: true, shuffle: true }), done).text,
    '20 câu · 30 phút (~90 giây/câu) · Câu 21–40 theo tài liệu · bỏ qua câu đã làm · trộn thứ tự');
  assert.equal(summary(choice({ tab: 'random', count: '5', minutes: '0' }), done).text, '5 câu · Không giới hạn thời gian · Chọn ngẫu nhiên');
});

test('content key: stem and the four choices; done when the stored twin was answered', () => {
  const q = (stem, a) => ({ stem, choices: [a, 'b', 'c', 'd'] });
  assert.notEqual(contentKey(q('Chọn đáp án đúng:', '1')), contentKey(q('Chọn đáp án đúng:', '2')));
  assert.equal(contentKey(q(' Câu A ', 'X')), contentKey(q('câu a', 'x')));
  const stored = new Map([[contentKey(q('s1', 'a')), 'id1'], [contentKey(q('s2', 'a')), 'id2']]);
  assert.deepEqual(doneFlags([q('s1', 'a'), q('s2', 'a'), q('s3', 'a')], stored, new Set(['id2'])), [false, true, false]);
});
