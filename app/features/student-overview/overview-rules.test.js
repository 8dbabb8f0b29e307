import { test } from 'node:test';
import assert from 'node:assert/strict';
import { streak, groupAttempts, figures, availableExams } from './overview-rules.js';

process.env.TZ = 'Asia/Ho_Chi_Minh';
// 00:30 on 15 Dec 2026 in Vietnam is still 14 Dec in UTC: days are the student's local days.
const NOW = Date.parse('2026-12-15T00:30:00+07:00');
const at = (iso) => Date.parse(iso + '+07:00');

test('streaks count local calendar days back from today', () => {
  assert.equal(streak([at('2026-12-15T00:10:00'), at('2026-12-14T23:50:00'), at('2026-12-13T08:00:00')], NOW), 3);
  assert.equal(streak([at('2026-12-14T10:00:00'), at('2026-12-13T10:00:00')], NOW), 0); // yesterday and the day before, none today
  assert.equal(streak([at('2026-12-15T00:05:00'), at('2026-12-13T10:00:00')], NOW), 1);
  assert.equal(streak([], NOW), 0);
});

test('groups: battle apart, official by assignment or kind (refused in none), figures with one decimal', () => {
  const results = [
    { id: 1, examId: 'A', kind: 'personal', score: 9, submittedAt: at('2026-12-15T00:01:00') },
    { id: 2, examId: 'gone', kind: 'official', score: 6.25, submittedAt: 1 },
    { id: 3, examId: 'b', kind: 'battle', score: 10, submittedAt: 2 },
    { id: 4, examId: 'p', kind: 'personal', score: 4, submittedAt: 3 },
    { id: 5, examId: 'a', kind: 'official', score: 1, refused: 'Đề đã hết hạn.', submittedAt: 4 },
  ];
  const g = groupAttempts(results, new Set(['a']));
  assert.deepEqual(g.official.map((r) => r.id), [1, 2]);
  assert.deepEqual(g.personal.map((r) => r.id), [4]);
  assert.deepEqual(g.battle.map((r) => r.id), [3]);
  assert.deepEqual(figures(g.official, NOW), { count: 2, avg: '7.6', best: '9.0', streak: 1 });
  assert.deepEqual(figures([], NOW), { count: 0, avg: '—', best: '—', streak: 0 });
});

test('open exams by the server\'s rules, the outbox and the assignment itself', () => {
  const exam = (id) => ({ id, title: 'Đề ' + id, question_ids: ['q1', 'q2'], duration_min: 15 });
  const a = (id, extra = {}) => ({ id: 'as-' + id, due_at: '2026-12-20T00:00:00+07:00', max_attempts: 3, allow_retake: false, classes: { name: '10A' }, exams: exam(id), ...extra });
  const verdicts = new Map([
    ['three', { ok: true, used: 1, limit: 3 }], // 3 allowed, 1 used
    ['free', { ok: true, used: 7, limit: null }], // unlimited
    ['retake', { ok: true, used: 1, limit: 2 }], // one approved retake on top of one attempt
    ['ext', { ok: true, used: 0, limit: 1 }], // the extension moved the due time (the list already carries it)
    ['outbox', { ok: true, used: 0, limit: 1 }], // the attempt is still in the outbox
    ['full', { ok: false, used: 3, limit: 3, reason: 'Em đã làm đủ 3/3 lượt.' }],
  ]);
  const assignments = [
    a('three'), a('free', { allow_retake: true, due_at: null }), a('retake', { max_attempts: 1 }), a('ext', { due_at: '2026-12-16T00:00:00+07:00' }),
    a('outbox', { max_attempts: 1 }), a('full'), a('late', { due_at: '2026-12-14T23:00:00+07:00' }), a('cancel', { cancelled_at: '2026-12-01' }),
    { id: 'no-exam', exams: null }, a('local', { max_attempts: 1 }),
  ];
  const results = [
    { examId: 'outbox', kind: 'official', unsent: true, unsentBy: 'me' },
    { examId: 'outbox', kind: 'official', unsent: true, unsentBy: 'someone-else' },
    { examId: 'local', kind: 'official' },
  ];
  const open = availableExams({ assignments, verdicts, results, userId: 'me', now: NOW });
  assert.deepEqual(open.map((x) => [x.examId, x.used, x.limit]), [['three', 1, 3], ['free', 7, null], ['retake', 1, 2], ['ext', 0, 1]]);
  assert.deepEqual(open[0], { assignmentId: 'as-three', examId: 'three', title: 'Đề three', questions: 2, minutes: 15, className: '10A', dueAt: '2026-12-20T00:00:00+07:00', used: 1, limit: 3 });
  // without a verdict (the check failed): the assignment's own fields over the local attempts
  const fallback = availableExams({ assignments: [a('local', { max_attempts: 1 }), a('x', { max_attempts: 2 }), a('y', { allow_retake: true })], results, now: NOW });
  assert.deepEqual(fallback.map((x) => [x.examId, x.used, x.limit]), [['x', 0, 2], ['y', 0, null]]);
});
