import { test } from 'node:test';
import assert from 'node:assert/strict';
import { attemptVerdict, limitOf } from './attempt-rules.js';

const NOW = Date.UTC(2026, 2, 10, 3, 0, 0);
const past = new Date(NOW - 60_000).toISOString();
const future = new Date(NOW + 3_600_000).toISOString();
const a = (id, fields = {}) => ({ id, due_at: null, max_attempts: 1, allow_retake: false, ...fields });

test('the deadline and attempt rules of an assigned exam', () => {
  const cases = [
    // [what, candidates, attempts, approved retakes by assignment, expected reason or null when allowed]
    ['no assignment: a personal exam', [], 9, {}, null],
    ['first attempt of a 1-attempt assignment', [a('a1', { due_at: future })], 0, {}, null],
    ['second attempt of a 1-attempt assignment', [a('a1')], 1, {}, 'Em đã làm đủ 1/1 lượt. Bấm "Xin làm lại" để gửi yêu cầu.'],
    ['max 0 reads as 1', [a('a1', { max_attempts: 0 })], 1, {}, 'Em đã làm đủ 1/1 lượt. Bấm "Xin làm lại" để gửi yêu cầu.'],
    ['2 attempts + 1 approved retake, 3 used', [a('a1', { max_attempts: 2 })], 3, { a1: 1 }, 'Em đã làm đủ 3/3 lượt. Bấm "Xin làm lại" để gửi yêu cầu.'],
    ['2 attempts + 1 approved retake, 2 used', [a('a1', { max_attempts: 2 })], 2, { a1: 1 }, null],
    ['open retakes are never out of attempts', [a('a1', { allow_retake: true })], 50, {}, null],
    ['two classes, limits 1 and 3: the higher counts', [a('a1'), a('a2', { max_attempts: 3 })], 2, {}, null],
    ['two classes, limits 1 and 3, 3 used', [a('a1'), a('a2', { max_attempts: 3 })], 3, {}, 'Em đã làm đủ 3/3 lượt. Bấm "Xin làm lại" để gửi yêu cầu.'],
    ['the expired one does not lend its limit', [a('a1', { max_attempts: 5, due_at: past }), a('a2')], 1, {}, 'Em đã làm đủ 1/1 lượt. Bấm "Xin làm lại" để gửi yêu cầu.'],
    ['all cancelled', [a('a1', { cancelled_at: past }), a('a2', { cancelled_at: past })], 0, {}, 'Giáo viên đã huỷ đề này.'],
    ['all past due', [a('a1', { due_at: past })], 0, {}, 'Đề đã hết hạn.'],
    ['one cancelled, one past due', [a('a1', { cancelled_at: past }), a('a2', { due_at: past })], 0, {}, 'Không tìm thấy assignment còn hợp lệ.'],
    ['a personal extension already moved the due time', [a('a1', { due_at: future, original_due_at: past, has_extension: true })], 0, {}, null],
  ];
  for (const [what, candidates, attempts, approved, reason] of cases) {
    const v = attemptVerdict({ candidates, attempts, approved: new Map(Object.entries(approved)), now: NOW });
    assert.equal(v.ok, reason === null, what);
    if (reason !== null) assert.equal(v.reason, reason, what);
  }
  assert.equal(limitOf(a('x', { max_attempts: '2' }), 2), 4);
  assert.equal(limitOf(a('x', { allow_retake: true, max_attempts: 1 })), Infinity);
});
