import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { Cloud } from './operations.js';
import { Auth } from './auth.js';
import { memberStatus, NOT_PENDING_TEXT } from './assignments.js';
import { URL_, fakeFetch, session, resetClient, restoreClient } from '../../tests/unit/request-kit.mjs';

const T = '11111111-1111-4111-8111-111111111111';
const E = 'e0e0e0e0-0000-4000-8000-000000000001';
const A1 = 'a1a1a1a1-0000-4000-8000-000000000001';
const A2 = 'a2a2a2a2-0000-4000-8000-000000000002';
const path = (c) => decodeURIComponent(c.url.slice((URL_ + '/rest/v1').length));

beforeEach(() => {
  resetClient();
  Cloud._memo.clear();
  Auth._saveSession(session(1, { user: { id: T } }));
  Auth.user = { id: T };
});
afterEach(restoreClient);

test('member status from the newest result and the effective deadline', () => {
  const now = Date.UTC(2026, 0, 10);
  const iso = (d) => new Date(Date.UTC(2026, 0, d)).toISOString();
  const cases = [
    [{ result: { submitted_at: iso(5) }, effectiveDueAt: iso(8) }, 'done'],
    [{ result: { submitted_at: iso(9) }, effectiveDueAt: iso(8) }, 'late_done'],
    [{ result: { submitted_at: iso(9) }, effectiveDueAt: null }, 'done'],
    [{ result: null, effectiveDueAt: iso(8) }, 'overdue_pending'],
    [{ result: null, effectiveDueAt: iso(12) }, 'in_progress'],
    [{ result: null, effectiveDueAt: null }, 'unlimited_pending'],
  ];
  for (const [input, want] of cases) assert.equal(memberStatus(input, now), want, JSON.stringify(input));
});

test('policy changes send only the given fields; a decided request is refused with its own text', async () => {
  const calls = fakeFetch((c) => ({ status: 200, body: c.method === 'PATCH' && path(c).startsWith('/retake_requests') ? [] : '' }));
  await Cloud.updateAssignmentRetakePolicy(A1, {});
  assert.equal(calls.length, 0, 'nothing to change, nothing sent');
  await Cloud.updateAssignmentRetakePolicy(A1, { allowRetake: true });
  assert.deepEqual(JSON.parse(calls[0].body), { allow_retake: true });
  await assert.rejects(Cloud.decideRetakeRequest(A1, 'maybe', ''), /status không hợp lệ/);
  await assert.rejects(Cloud.decideRetakeRequest(A1, 'approved', '  '), (err) => err.message === NOT_PENDING_TEXT);
  const decide = calls[calls.length - 1];
  assert.equal(path(decide), `/retake_requests?id=eq.${A1}&status=eq.pending`);
  assert.equal(decide.headers.prefer, 'return=representation');
  assert.deepEqual((({ status, decided_by: by, teacher_note: note }) => ({ status, by, note }))(JSON.parse(decide.body)), { status: 'approved', by: T, note: null });
  await assert.rejects(Cloud.cancelMyRetakeRequest(A2), (err) => err.message === NOT_PENDING_TEXT);
  await assert.rejects(Cloud.assignExam({ examId: 'not-an-id', classId: A1 }), /./);
});

test("the student's list: newest row per exam and class for display, the extension folded into the deadline", async () => {
  const row = (id, className, due, created) => ({ id, exam_id: E, due_at: due, created_at: created, classes: { name: className }, exams: { id: E, title: 'Đề' } });
  const calls = fakeFetch((c) => {
    if (path(c).startsWith('/exam_assignments')) return { body: [row(A2, '10A1', '2026-02-01T00:00:00Z', '2026-01-02'), row(A1, '10A1', '2026-01-20T00:00:00Z', '2026-01-01')] };
    if (path(c).startsWith('/exam_extensions')) return { body: [{ assignment_id: A2, due_at: '2026-03-01T00:00:00Z', reason: 'Ốm' }] };
    return { body: [] };
  });
  const list = await Cloud.listAssignmentsForStudent();
  assert.deepEqual(list.map((a) => [a.id, a.due_at, a.has_extension, a.original_due_at, a.extension_reason]),
    [[A2, '2026-03-01T00:00:00Z', true, '2026-02-01T00:00:00Z', 'Ốm']]);
  assert.match(path(calls[0]), /cancelled_at=is\.null/);
  assert.equal(path(calls[1]), `/exam_extensions?assignment_id=in.(${A2})&select=assignment_id,due_at,reason&student_id=eq.${T}`);
});

test('progress of many assignments in a few reads equals the count per assignment', async () => {
  const C1 = 'c1c1c1c1-0000-4000-8000-000000000001';
  const C2 = 'c2c2c2c2-0000-4000-8000-000000000002';
  const S = (n) => `5e5e5e5e-0000-4000-8000-00000000000${n}`;
  const members = [[C1, S(1)], [C1, S(2)], [C2, S(2)], [C2, S(3)]];
  const results = [[S(1), E], [S(1), E], [S(3), E]];
  const calls = fakeFetch((c) => {
    const p = path(c);
    if (p.startsWith('/class_members')) {
      const cls = /class_id=(?:eq\.|in\.\()([\w-]+(?:,[\w-]+)*)/.exec(p)[1].split(',');
      return { body: members.filter(([c2]) => cls.includes(c2)).map(([class_id, student_id]) => ({ class_id, student_id })) };
    }
    if (p.startsWith('/results')) {
      const ids = /student_id=in\.\(([^)]*)\)/.exec(p)[1].split(',');
      return { body: results.filter(([s]) => ids.includes(s)).map(([student_id, exam_id]) => ({ student_id, exam_id })) };
    }
    return { body: [] };
  });
  const many = await Cloud.assignmentResultsCounts([{ examId: E, classId: C1 }, { examId: E, classId: C2 }]);
  assert.equal(calls.length, 2);
  assert.deepEqual([...many], [[`${E}|${C1}`, { done: 1, total: 2 }], [`${E}|${C2}`, { done: 1, total: 2 }]]);
  for (const c of [C1, C2]) assert.deepEqual(await Cloud.assignmentResultsCount(E, c), many.get(`${E}|${c}`));
});
