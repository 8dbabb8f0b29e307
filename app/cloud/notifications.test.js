import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { Cloud } from './operations.js';
import { Auth } from './auth.js';
import { studentClassNames } from './notifications.js';
import { URL_, fakeFetch, session, resetClient, restoreClient } from '../../tests/unit/request-kit.mjs';

const T = '11111111-1111-4111-8111-111111111111';
const C1 = 'c1c1c1c1-0000-4000-8000-000000000001';
const C2 = 'c2c2c2c2-0000-4000-8000-000000000002';
const E1 = 'e1e1e1e1-0000-4000-8000-000000000001';
const E2 = 'e2e2e2e2-0000-4000-8000-000000000002';
const NOW = Date.parse('2026-12-14T12:00:00Z');
const student = (i) => `5e5e5e5e-0000-4000-8000-${String(i).padStart(12, '0')}`;
const path = (c) => decodeURIComponent(c.url.slice((URL_ + '/rest/v1').length));

beforeEach(() => {
  resetClient();
  Cloud._memo.clear();
  Auth._saveSession(session(1, { user: { id: T } }));
  Auth.user = { id: T };
});
afterEach(restoreClient);

/** A stand-in project: two classes, `n` members (one of them in both), two own exams, results per block. */
function teacherProject({ n = 3, results = () => [] } = {}) {
  return fakeFetch((c) => {
    const p = path(c);
    if (p.startsWith('/classes?')) return { body: [{ id: C1, name: '10A1' }, { id: C2, name: '10A2' }] };
    if (p.startsWith('/exams?')) return { body: [{ id: E1 }, { id: E2 }] };
    if (p.startsWith('/class_members?')) {
      const rows = [];
      for (let i = 1; i <= n; i++) rows.push({ student_id: student(i), class_id: C1, status: 'approved', joined_at: '2026-12-01T00:00:00Z', profiles: { full_name: 'HS ' + i } });
      rows.push({ student_id: student(1), class_id: C2, status: 'kicked', joined_at: '2026-12-02T00:00:00Z', profiles: { full_name: 'HS 1' } });
      return { body: rows };
    }
    if (p.startsWith('/results?')) return { body: results(p) };
    if (p.startsWith('/questions?')) return { body: [{ id: 'q1', stem: 'Câu 1' }] };
    return { body: [] };
  });
}

test('recent submissions: since 7 days, blocks of 100 students, other teachers\' exams dropped, merged newest first, capped at 50', async () => {
  const calls = teacherProject({
    n: 150,
    results: (p) => {
      const first = p.includes(student(1));
      // each block answers its own newest rows; the second block holds the newest of all
      return Array.from({ length: 40 }, (_, i) => ({
        id: (first ? 'a' : 'b') + i, student_id: first ? student(1) : student(120), exam_id: i === 0 ? 'ffffffff-0000-4000-8000-000000000000' : (i % 2 ? E1 : E2.toUpperCase()),
        exam_title: 'Đề', score: 8, correct_count: 4, total_count: 5, submitted_at: new Date(NOW - (first ? 2 * i + 1 : 2 * i) * 60_000).toISOString(),
      }));
    },
  });
  const rows = await Cloud.recentResultsForTeacher({ now: NOW });
  const reads = calls.map(path).filter((p) => p.startsWith('/results?'));
  assert.equal(reads.length, 2);
  const since = new Date(NOW - 7 * 86_400_000).toISOString();
  for (const p of reads) {
    assert.match(p, /^\/results\?student_id=in\.\([0-9a-f-,]+\)&select=id,student_id,exam_id,exam_title,score,correct_count,total_count,submitted_at/);
    assert.ok(p.endsWith(`&submitted_at=gte.${since}&order=submitted_at.desc&limit=50`), p);
  }
  assert.equal(reads[0].match(/in\.\(([^)]*)\)/)[1].split(',').length, 100);
  assert.equal(rows.length, 50);
  assert.ok(rows.every((r, i) => i === 0 || rows[i - 1].t >= r.t), 'newest first over both blocks');
  assert.ok(!rows.some((r) => r.id === 'a0' || r.id === 'b0'), 'results on another teacher\'s exam are dropped');
  assert.deepEqual([rows[0].id, rows[1].id], ['b1', 'a1']);
  const one = rows.find((r) => r.studentId === student(1));
  assert.deepEqual([one.studentName, one.className, one.score, one.correct, one.total], ['HS 1', '10A1, 10A2', 8, 4, 5]);
  assert.equal(rows.find((r) => r.studentId === student(120)).className, '10A1');
});

test('recent joins: classes\' rows since 7 days with names, newest first, capped; without classes nothing is read', async () => {
  const calls = teacherProject();
  const rows = await Cloud.recentJoinsForTeacher({ now: NOW });
  const p = path(calls.find((c) => path(c).startsWith('/class_members?')));
  assert.equal(p, `/class_members?class_id=in.(${C1},${C2})&select=class_id,student_id,status,joined_at,profiles!class_members_student_id_fkey(full_name)`
    + `&joined_at=gte.${new Date(NOW - 7 * 86_400_000).toISOString()}&order=joined_at.desc&limit=30`);
  assert.deepEqual(rows.map((r) => [r.studentName, r.className]).slice(0, 2), [['HS 1', '10A2'], ['HS 1', '10A1']]);

  Cloud._memo.clear();
  const none = fakeFetch(() => ({ body: [] }));
  assert.deepEqual(await Cloud.recentJoinsForTeacher(), []);
  assert.deepEqual(await Cloud.dashboardResults(), { results: [], questions: [] });
  assert.equal(none.filter((c) => !path(c).startsWith('/classes?')).length, 0, 'only the class list was asked');
});

test('dashboard results: local result form with the student\'s name, and the questions their details name', async () => {
  const calls = teacherProject({
    results: () => [{ id: 'r1', student_id: student(2), exam_id: E1, exam_title: 'Đề 1', score: '6.5', correct_count: 13, total_count: 20, duration_sec: 125,
      submitted_at: '2026-12-10T03:00:00Z', detail: [{ qid: 'q1', ok: false }, { qid: 'q2', ok: true }] }],
  });
  const { results, questions } = await Cloud.dashboardResults();
  assert.deepEqual(results[0], {
    id: 'r1', examId: E1, examTitle: 'Đề 1', score: 6.5, correct: 13, total: 20, duration: 125, submittedAt: Date.parse('2026-12-10T03:00:00Z'),
    detail: [{ qid: 'q1', ok: false }, { qid: 'q2', ok: true }], studentId: student(2), studentName: 'HS 2',
  });
  assert.ok(path(calls.find((c) => path(c).startsWith('/results?'))).endsWith('&order=submitted_at.desc&limit=200'));
  // question ids that are no UUIDs never reach a request
  assert.equal(calls.filter((c) => path(c).startsWith('/questions?')).length, 0);
  assert.deepEqual(questions, []);
});

test('feedback notes and the student\'s reads: checked ids, the hinted embeds, newest first', async () => {
  const calls = fakeFetch((c) => ({ status: c.method === 'POST' ? 201 : 200, body: c.method === 'POST' ? [{ id: 'f1', ...JSON.parse(c.body) }] : [] }));
  const row = await Cloud.createFeedback({ studentId: student(1), classId: C1, content: '  Em làm tốt \n' });
  assert.equal(path(calls[0]), '/feedbacks');
  assert.equal(calls[0].headers.prefer, 'return=representation');
  assert.deepEqual(JSON.parse(calls[0].body), { teacher_id: T, student_id: student(1), class_id: C1, content: 'Em làm tốt' });
  assert.equal(row.id, 'f1');
  await assert.rejects(Cloud.createFeedback({ studentId: student(1), classId: C1, content: '   ' }), { message: 'Phải nhập nội dung' });
  await assert.rejects(Cloud.createFeedback({ studentId: 'x', content: 'a' }), { message: 'Mã định danh không hợp lệ' });
  await assert.rejects(Cloud.deleteFeedback('1,2'), { message: 'Mã định danh không hợp lệ' });
  assert.equal(calls.length, 1);
  await Cloud.deleteFeedback('F1F1F1F1-0000-4000-8000-000000000001');
  assert.equal(path(calls[1]), '/feedbacks?id=eq.f1f1f1f1-0000-4000-8000-000000000001');
  assert.equal(calls[1].method, 'DELETE');

  await Cloud.myFeedbackNotes();
  await Cloud.myExtensions();
  await Cloud.myReviewedMemberships();
  assert.deepEqual(calls.slice(2).map(path), [
    `/feedbacks?student_id=eq.${T}&select=id,student_id,class_id,content,created_at,profiles!feedbacks_teacher_id_fkey(full_name)&order=created_at.desc&limit=20`,
    `/exam_extensions?student_id=eq.${T}&select=id,due_at,reason,granted_at,exam_assignments(exams(title))&order=granted_at.desc&limit=20`,
    `/class_members?student_id=eq.${T}&reviewed_at=not.is.null&select=class_id,status,reviewed_at,kick_reason,classes(name),profiles!class_members_reviewed_by_fkey(full_name)&order=reviewed_at.desc&limit=20`,
  ]);
});

test('missed battles: ended in 3 days, invited, never joined', async () => {
  const R1 = 'b1b1b1b1-0000-4000-8000-000000000001';
  const R2 = 'b2b2b2b2-0000-4000-8000-000000000002';
  const R3 = 'b3b3b3b3-0000-4000-8000-000000000003';
  const calls = fakeFetch((c) => {
    const p = path(c);
    if (p.startsWith('/battle_rooms?')) {
      return { body: [{ id: R1, invited_user_ids: [T.toUpperCase()] }, { id: R2, invited_user_ids: [T] }, { id: R3, invited_user_ids: [student(1)] }] };
    }
    return { body: [{ battle_id: R2 }] };
  });
  const missed = await Cloud.myMissedBattles({ now: NOW });
  assert.deepEqual(missed.map((r) => r.id), [R1]);
  assert.ok(path(calls[0]).startsWith(`/battle_rooms?status=eq.ended&ended_at=gte.${new Date(NOW - 3 * 86_400_000).toISOString()}&`));
  assert.equal(path(calls[1]), `/battle_participants?battle_id=in.(${R1},${R2})&select=battle_id&user_id=eq.${T}`);
});

test('a student\'s classes with this teacher: every status, the teacher\'s class order, joined ", "', () => {
  const classes = [{ id: C2, name: '11B' }, { id: C1, name: '10A' }];
  const members = [{ studentId: 'S', classId: C1 }, { studentId: 'S', classId: C2.toUpperCase() }, { studentId: 's', classId: C1 }, { studentId: 'X', classId: 'gone' }];
  assert.deepEqual([...studentClassNames(members, classes)], [['s', '11B, 10A'], ['x', '']]);
});
