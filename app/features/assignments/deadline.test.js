import { test } from 'node:test';
import assert from 'node:assert/strict';
// The classrooms' clock: Vietnam, UTC+7 (each test file runs in its own process).
process.env.TZ = 'Asia/Ho_Chi_Minh';
import { toLocalField, fromLocalField, deadlineHint, parsePolicyInput, assignmentState, examMinutes } from './deadline.js';

test('date-time fields are local time both ways', () => {
  const t = Date.UTC(2026, 11, 14, 16, 30); // 23:30 in Vietnam
  assert.equal(toLocalField(t), '2026-12-14T23:30');
  assert.equal(fromLocalField('2026-12-14T23:30'), t);
  assert.equal(fromLocalField(toLocalField(t)), t);
  for (const bad of ['', null, '2026-12-14', 'abc']) assert.equal(fromLocalField(bad), null);
  assert.equal(toLocalField(null), '');
});

test('the deadline hint compares minutes left with the duration', () => {
  const now = Date.UTC(2026, 0, 1, 0, 0);
  const cases = [
    [now - 1, 45, 'red', 'Hạn nộp đã qua'],
    [now + 20.9 * 60_000, 45, 'red', 'Chỉ còn 20 phút nhưng đề cần 45 phút — HS không kịp làm!'],
    [now + 45 * 60_000, 45, 'green', 'HS có 45 phút (đề cần 45 phút) → đủ thời gian'],
  ];
  for (const [due, d, tone, text] of cases) assert.deepEqual(deadlineHint(due, d, now), { tone, text });
  assert.equal(deadlineHint(null, 45, now), null);
  assert.deepEqual([examMinutes({ duration_min: 15 }), examMinutes({ duration: 40 }), examMinutes({})], [15, 40, 30]);
});

test('the attempt policy prompt accepts u, U, ∞ and 1–10 only', () => {
  const cases = [['u', { allowRetake: true }], ['U', { allowRetake: true }], ['∞', { allowRetake: true }], [' 3 ', { allowRetake: false, maxAttempts: 3 }],
    ['10', { allowRetake: false, maxAttempts: 10 }], ['0', null], ['11', null], ['2.5', null], ['', null], [null, null]];
  for (const [text, want] of cases) assert.deepEqual(parsePolicyInput(text), want, String(text));
});

test('assignment states', () => {
  const now = Date.UTC(2026, 0, 1);
  assert.deepEqual([
    { cancelled_at: '2025-12-01', due_at: null }, { due_at: new Date(now - 1).toISOString() },
    { due_at: new Date(now + 1).toISOString() }, { due_at: null },
  ].map((a) => assignmentState(a, now)), ['cancelled', 'expired', 'open', 'unlimited']);
});
