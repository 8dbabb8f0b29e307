import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseGrade, GRADE_TEXT, profileInitials, cleanupCounts, cloudFailureText, isEmail } from './profile-rules.js';

test('grade: digits 1–12, empty is null, anything else refused', () => {
  const cases = [
    ['', { ok: true, value: null }], ['  ', { ok: true, value: null }], ['1', { ok: true, value: 1 }],
    [' 12 ', { ok: true, value: 12 }], ['07', { ok: true, value: 7 }],
    ['0', { ok: false, error: GRADE_TEXT }], ['13', { ok: false, error: GRADE_TEXT }], ['10.5', { ok: false, error: GRADE_TEXT }],
    ['-3', { ok: false, error: GRADE_TEXT }], ['1e1', { ok: false, error: GRADE_TEXT }], ['mười', { ok: false, error: GRADE_TEXT }],
    [null, { ok: true, value: null }],
  ];
  for (const [input, want] of cases) assert.deepEqual(parseGrade(input), want, String(input));
});

test('initials from the name, else the e-mail; e-mail form', () => {
  assert.equal(profileInitials('Nguyễn Thị Lan', 'x@y.vn'), 'TL');
  assert.equal(profileInitials('  ', 'lan.nguyen@truong.vn'), 'LN');
  assert.equal(profileInitials('', ''), '?');
  assert.equal(isEmail('a@b.vn'), true);
  assert.equal(isEmail('a@b'), false);
  assert.equal(isEmail('a b@c.vn'), false);
});

test('clean-up counts: self-study results, orphans, and the fallback without assignments', () => {
  const questions = [
    { id: 'q1', owner: 'student', sourceFileId: 'f1' }, { id: 'q2', owner: 'student', sourceFileId: 'gone' },
    { id: 'q3', owner: 'student' }, { id: 'q4', owner: 'cloud' },
  ];
  const exams = [{ id: 'e1', owner: 'student' }, { id: 'e2', owner: 'cloud' }];
  const results = [
    { id: 'r1', kind: 'personal', examId: 'e1' }, { id: 'r2', kind: 'official', examId: 'x' },
    { id: 'r3', kind: 'battle', examId: 'b' }, { id: 'r4', examId: 'assigned' }, { id: 'r5', examId: 'mine' },
  ];
  const c = cleanupCounts({ questions, exams, results, fileIds: new Set(['f1']), assignedExamIds: new Set(['assigned']) });
  assert.deepEqual(c.questions.map((q) => q.id), ['q1', 'q2', 'q3']);
  assert.deepEqual(c.orphans.map((q) => q.id), ['q2', 'q3'], 'a document deleted elsewhere makes an orphan');
  assert.deepEqual(c.exams.map((e) => e.id), ['e1']);
  assert.deepEqual(c.results.map((r) => r.id), ['r1', 'r5']);
  const offline = cleanupCounts({ questions, exams, results, fileIds: new Set(), assignedExamIds: null });
  assert.deepEqual(offline.results.map((r) => r.id), ['r1'], 'without the assignments only personal results count');
  assert.equal(cloudFailureText(2), '⚠ Đã xoá trên máy này nhưng 2 thao tác xoá trên cloud bị lỗi — dữ liệu có thể quay lại khi đồng bộ.');
});
