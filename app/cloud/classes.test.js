import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { Cloud } from './operations.js';
import { Auth } from './auth.js';
import { Bus } from '../foundation/bus.js';
import { inviteEmails, CLASS_MEMO } from './classes.js';
import { inviteToken, inviteLink, isInviteToken } from '../foundation/invite-link.js';
import { BUILD } from '../foundation/build-config.js';
import { URL_, fakeFetch, session, resetClient, restoreClient } from '../../tests/unit/request-kit.mjs';

const T = '11111111-1111-4111-8111-111111111111';
const C1 = 'c1c1c1c1-0000-4000-8000-000000000001';
const C2 = 'c2c2c2c2-0000-4000-8000-000000000002';
const S1 = '5e5e5e5e-0000-4000-8000-000000000001';
const S2 = '5e5e5e5e-0000-4000-8000-000000000002';
const path = (c) => decodeURIComponent(c.url.slice((URL_ + '/rest/v1').length));

beforeEach(() => {
  resetClient();
  Cloud._memo.clear();
  Auth._saveSession(session(1, { user: { id: T } }));
  Auth.user = { id: T };
});
afterEach(restoreClient);

test('invitation token: 32 characters from two-digit base-36 pairs "00"–"73"; links from the page or the hosted address', () => {
  const seen = new Set();
  for (let i = 0; i < 200; i++) {
    const t = inviteToken();
    assert.ok(isInviteToken(t), t);
    for (const pair of t.match(/../g)) assert.ok(parseInt(pair, 36) <= 255, pair);
    seen.add(t);
  }
  assert.equal(seen.size, 200);
  for (const bad of ['', 'ABCDEFGHIJKLMNOPQRSTUVWXYZ012345', 'abc', 'a'.repeat(33), null]) assert.equal(isInviteToken(bad), false);

  const t = 'a'.repeat(32);
  assert.equal(inviteLink(t, { protocol: 'https:', origin: 'https://app.truong.vn', pathname: '/lop/' }), 'https://app.truong.vn/lop/?invite=' + t);
  assert.equal(inviteLink(t, { protocol: 'http:', origin: 'http://127.0.0.1:8080', pathname: '/' }), 'http://127.0.0.1:8080/?invite=' + t);
  const hosted = String(BUILD.hostedUrl).split(/[?#]/)[0];
  assert.equal(inviteLink(t, { protocol: 'voxamel:', origin: 'null', pathname: '/index.html' }), hosted + '?invite=' + t);
});

test('e-mail lines: trimmed and lower-cased, lines without "@" dropped', () => {
  const cases = [
    ['', []],
    ['khong co email\n\n  ', []],
    ['  An.Nguyen@Truong.VN \r\nghi chú\nbinh@x.vn', ['an.nguyen@truong.vn', 'binh@x.vn']],
  ];
  for (const [text, want] of cases) assert.deepEqual(inviteEmails(text), want, JSON.stringify(text));
});

test('invitations: one row per e-mail or one generic row, each with its own token; reads and deletes by checked id', async () => {
  const calls = fakeFetch((c) => ({ status: 201, body: c.method === 'POST' ? JSON.parse(c.body) : [] }));
  const rows = await Cloud.createInvites(C1, [' A@B.vn ', 'c@d.vn']);
  assert.equal(path(calls[0]), '/class_invites');
  assert.equal(calls[0].headers.prefer, 'return=representation');
  assert.deepEqual(rows.map((r) => [r.class_id, r.invited_by, r.email]), [[C1, T, 'a@b.vn'], [C1, T, 'c@d.vn']]);
  assert.ok(rows.every((r) => isInviteToken(r.token)) && rows[0].token !== rows[1].token);
  const generic = await Cloud.createInvites(C1, []);
  assert.deepEqual(generic.map((r) => r.email), [null]);

  await Cloud.listInvites(C1);
  assert.equal(path(calls[2]), `/class_invites?class_id=eq.${C1}&select=id,email,token,status,expires_at,created_at,accepted_at&order=created_at.desc`);
  await assert.rejects(Cloud.deleteInvite('1 or 1=1'), { message: 'Mã định danh không hợp lệ' });
  assert.equal(calls.length, 3, 'a bad id never reaches a request');
});

test('class list: cached 30 s per teacher, dropped by create, approval switch and delete', async () => {
  let n = 0;
  const calls = fakeFetch((c) => (c.method === 'GET' ? { body: [{ id: C1, name: 'Lớp ' + ++n }] } : { status: 201, body: [{ id: C2 }] }));
  assert.equal((await Cloud.listClassesForTeacher())[0].name, 'Lớp 1');
  assert.equal((await Cloud.listClassesForTeacher())[0].name, 'Lớp 1');
  assert.equal(path(calls[0]), `/classes?teacher_id=eq.${T}&select=*&order=created_at.desc`);
  assert.ok(Cloud.memoGet(CLASS_MEMO + T));

  await Cloud.createClass({ name: ' 12A1 ', subject: 'Sinh học', requiresApproval: 'yes' });
  assert.deepEqual(JSON.parse(calls[1].body), { teacher_id: T, name: '12A1', subject: 'Sinh học', requires_approval: true });
  assert.equal((await Cloud.listClassesForTeacher())[0].name, 'Lớp 2');
  await Cloud.updateClassApproval(C1, 0);
  assert.equal(path(calls[3]), `/classes?id=eq.${C1}`);
  assert.deepEqual([calls[3].method, calls[3].body, calls[3].headers.prefer], ['PATCH', '{"requires_approval":false}', 'return=minimal']);
  assert.equal((await Cloud.listClassesForTeacher())[0].name, 'Lớp 3');
  await Cloud.deleteClass(C1);
  assert.equal(calls[5].method, 'DELETE');
  assert.equal((await Cloud.listClassesForTeacher())[0].name, 'Lớp 4');
});

test('procedures: review decisions, refusals as errors, the pending count, join by code with its event, kick with an empty reason', async () => {
  const answers = {
    review_class_member: (b) => (b.p_student_id === S2 ? { ok: false } : { ok: true, status: b.p_decision === 'approve' ? 'approved' : 'rejected' }),
    count_pending_members: () => 'khong',
    request_join_class: (b) => (b.p_join_code === 'abc123' ? { ok: true, status: 'pending', message: 'chờ' } : { ok: false, error: 'Mã lớp không tồn tại' }),
    kick_class_member: () => null,
  };
  const calls = fakeFetch((c) => ({ body: answers[c.url.split('/rpc/')[1]](JSON.parse(c.body)) }));
  assert.equal((await Cloud.reviewMember(C1, S1, 'approve')).status, 'approved');
  assert.equal((await Cloud.reviewMember(C1, S1, 'APPROVE; drop')).status, 'rejected');
  assert.equal(JSON.parse(calls[1].body).p_decision, 'reject');
  await assert.rejects(Cloud.reviewMember(C1, S2, 'approve'), { message: 'Lỗi duyệt' });
  assert.equal(await Cloud.countPendingMembers(), 0);

  const joined = [];
  const off = Bus.on('class:joined', (d) => joined.push(d));
  try {
    assert.equal((await Cloud.joinClass('  abc123 ')).status, 'pending');
    await assert.rejects(Cloud.joinClass('zzzzzz'), { message: 'Mã lớp không tồn tại' });
  } finally {
    if (typeof off === 'function') off();
  }
  assert.deepEqual(joined, [{ result: { ok: true, status: 'pending', message: 'chờ' } }]);

  await Cloud.kickMember(C1, S1, '   ');
  assert.deepEqual(JSON.parse(calls.at(-1).body), { p_class_id: C1, p_student_id: S1, p_reason: null });
});

test('overdue assignments: own class rows only, no result, effective due past; personal rows of others and undated rows never count', async () => {
  const now = Date.parse('2026-06-01T12:00:00Z');
  const past = '2026-05-30T00:00:00Z';
  const future = '2026-06-10T00:00:00Z';
  const A = (n, extra) => ({ id: `a0000000-0000-4000-8000-00000000000${n}`, exam_id: `e0000000-0000-4000-8000-00000000000${n}`, class_id: C1, assigned_student_id: null, due_at: past, exams: { title: 'Đề ' + n }, classes: { name: '12A1' }, ...extra });
  const assignments = [
    A(1), // overdue for both
    A(2, { due_at: null }), // no deadline
    A(3, { due_at: future }),
    A(4, { assigned_student_id: S2 }), // only S2's
    A(5), // S1 has a result
    A(6), // S1 has an extension into the future; S2 an expired one
    A(7, { class_id: C2 }), // a class only S2 is in
  ];
  const table = (c) => path(c).split('?')[0];
  const calls = fakeFetch((c) => {
    switch (table(c)) {
      case '/class_members': return { body: [{ class_id: C1, student_id: S1 }, { class_id: C1, student_id: S2 }, { class_id: C2, student_id: S2 }] };
      case '/exam_assignments': return { body: assignments };
      case '/results': return { body: [{ student_id: S1, exam_id: A(5).exam_id }] };
      case '/exam_extensions': return { body: [
        { student_id: S1, assignment_id: A(6).id, due_at: future },
        { student_id: S2, assignment_id: A(6).id, due_at: '2026-05-31T00:00:00Z', reason: 'ốm' },
      ] };
      default: throw new Error(c.url);
    }
  });
  const got = await Cloud.overdueAssignmentsForStudents([S1, S2], now);
  const titles = (id) => got.get(id).map((a) => a.exams.title);
  assert.deepEqual(titles(S1), ['Đề 1']);
  assert.deepEqual(titles(S2), ['Đề 1', 'Đề 4', 'Đề 5', 'Đề 6', 'Đề 7']);
  assert.equal(got.get(S2)[3].extension.reason, 'ốm');
  assert.equal(calls.length, 4, 'four reads for any number of students');
  assert.match(path(calls[1]), /class_id=in\.\(.+\)&select=.*&cancelled_at=is\.null/);
});

test('students of the teacher: approved members by class then name, "(chưa điền tên)" for a missing name; student memberships', async () => {
  const calls = fakeFetch((c) => {
    if (c.url.includes('/classes?')) return { body: [{ id: C1, name: '12B' }, { id: C2, name: '12A' }] };
    return { body: [
      { class_id: C1, student_id: S1, profiles: { full_name: 'Bình' } },
      { class_id: C2, student_id: S2, profiles: { full_name: null } },
      { class_id: C1, student_id: S2, profiles: { full_name: 'An' } },
    ] };
  });
  assert.deepEqual(await Cloud.listStudentsForTeacher(), [
    { studentId: S2, studentName: '(chưa điền tên)', classId: C2, className: '12A' },
    { studentId: S2, studentName: 'An', classId: C1, className: '12B' },
    { studentId: S1, studentName: 'Bình', classId: C1, className: '12B' },
  ]);
  assert.match(path(calls[1]), /^\/class_members\?class_id=in\.\(.+\)&select=class_id,student_id,profiles!class_members_student_id_fkey\(full_name\)&status=eq\.approved$/);

  await Cloud.listClassesForStudent();
  assert.match(path(calls[2]), new RegExp(`^/class_members\\?student_id=eq\\.${T}&select=.*classes\\(id,name,subject,join_code,teacher_id,profiles!classes_teacher_id_fkey\\(full_name\\)\\)&order=joined_at\\.desc$`));
  await Cloud.leaveClass(C1);
  assert.equal(path(calls[3]), `/class_members?class_id=eq.${C1}&student_id=eq.${T}`);
  assert.equal(calls[3].method, 'DELETE');
});
