import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { Cloud } from './operations.js';
import { Auth } from './auth.js';
import { inviteErrorText } from './school.js';
import { URL_, fakeFetch, session, resetClient, restoreClient } from '../../tests/unit/request-kit.mjs';

const ME = '11111111-1111-4111-8111-111111111111';
const U1 = '5e5e5e5e-0000-4000-8000-000000000001';
const C1 = 'c1c1c1c1-0000-4000-8000-000000000001';
const path = (c) => decodeURIComponent(c.url.slice((URL_ + '/rest/v1').length));
const body = (c) => JSON.parse(c.body);

beforeEach(() => {
  resetClient();
  Auth._saveSession(session(1, { user: { id: ME } }));
  Auth.user = { id: ME };
});
afterEach(restoreClient);

test('procedure calls: names, arguments, defaults and the representation header', async () => {
  const calls = fakeFetch(() => ({ body: { ok: true } }));
  await Cloud.sendBroadcast({ toScope: 'all_my_students', title: 'T', content: 'Nội dung' });
  await Cloud.sendBroadcast({ toScope: 'specific', title: 'T', content: 'Nội dung', priority: 'urgent', toUserId: ` ${U1.toUpperCase()} ` });
  await Cloud.getMyBroadcasts();
  await Cloud.getMyBroadcasts(5, true);
  await Cloud.markBroadcastRead(U1);
  await Cloud.markAllBroadcastsRead();
  await Cloud.getSchoolActivityRange('2026-03-04', '2026-03-10');
  await Cloud.listMySeats();
  await Cloud.revokeSeat(U1, '  ');
  await Cloud.markInactiveNotified([U1, 'nope', U1]);
  const want = [
    ['/rpc/send_broadcast', { p_to_scope: 'all_my_students', p_title: 'T', p_content: 'Nội dung', p_priority: 'normal', p_to_user_id: null, p_to_class_id: null }],
    ['/rpc/send_broadcast', { p_to_scope: 'specific', p_title: 'T', p_content: 'Nội dung', p_priority: 'urgent', p_to_user_id: U1, p_to_class_id: null }],
    ['/rpc/get_my_broadcasts', { p_limit: 50, p_unread_only: false }],
    ['/rpc/get_my_broadcasts', { p_limit: 5, p_unread_only: true }],
    ['/rpc/mark_broadcast_read', { p_broadcast_id: U1 }],
    ['/rpc/mark_all_broadcasts_read', {}],
    ['/rpc/get_school_activity_range', { p_from: '2026-03-04', p_to: '2026-03-10', p_inactive_days: 3 }],
    ['/rpc/list_my_seats', {}],
    ['/rpc/revoke_seat', { p_user_id: U1, p_reason: null }],
    ['/rpc/mark_inactive_notified', { p_user_ids: [U1] }],
  ];
  assert.deepEqual(calls.map((c) => [path(c), body(c)]), want);
  assert.ok(calls.every((c) => c.method === 'POST' && c.headers.prefer === 'return=representation'));
});

test('table reads and the invitation delete: the caller, checked ids, order and limits', async () => {
  const calls = fakeFetch(() => ({ body: [] }));
  await Cloud.listSentBroadcasts();
  await Cloud.listMyClassesForBroadcast();
  await Cloud.listMyInvites();
  await Cloud.cancelInvite(U1);
  assert.deepEqual(calls.map((c) => [c.method || 'GET', path(c)]), [
    ['GET', `/broadcasts?from_user_id=eq.${ME}&select=*&order=created_at.desc&limit=50`],
    ['GET', `/classes?teacher_id=eq.${ME}&select=id,name&order=name.asc`],
    ['GET', `/teacher_invites?admin_id=eq.${ME}&select=*&order=invited_at.desc`],
    ['DELETE', `/teacher_invites?id=eq.${U1}&status=eq.pending`],
  ]);
});

test('refused before any request: ids that are no UUIDs, a recipient missing, an address that is none', async () => {
  const calls = fakeFetch(() => ({ body: { ok: true } }));
  for (const args of [
    { toScope: 'specific', title: 'T', content: 'Nội dung', toUserId: 'hs-123' },
    { toScope: 'specific', title: 'T', content: 'Nội dung' },
    { toScope: 'all_class', title: 'T', content: 'Nội dung', toClassId: '1 OR 1=1' },
  ]) assert.deepEqual(await Cloud.sendBroadcast(args), { ok: false, error: 'Chọn/nhập người nhận' }, JSON.stringify(args));
  await assert.rejects(Cloud.markBroadcastRead('x'), /Mã định danh không hợp lệ/);
  await assert.rejects(Cloud.cancelInvite('x'), /Mã định danh không hợp lệ/);
  await assert.rejects(Cloud.revokeSeat('x'), /Mã định danh không hợp lệ/);
  for (const bad of ['', 'gv', 'a@b', 'a b@c.vn', '@c.vn']) await assert.rejects(Cloud.createTeacherInvite(bad), /^Error: Email không hợp lệ$/, bad);
  assert.equal(await Cloud.markInactiveNotified(['x']), null);
  assert.equal(await Cloud.getTeacherInviteByToken('short'), null);
  assert.equal(calls.length, 0);
});

test('teacher invitations: the address trimmed and lower-cased, the server\'s token, refusals in the administrator\'s words', async () => {
  const token = 'a'.repeat(32);
  let calls = fakeFetch(() => ({ body: { ok: true, id: U1, invited_email: 'gv@truong.vn', token, status: 'pending' } }));
  const row = await Cloud.createTeacherInvite('  GV@Truong.VN ');
  assert.deepEqual([path(calls[0]), body(calls[0])], ['/rpc/create_teacher_invite', { p_email: 'gv@truong.vn' }]);
  assert.equal(row.token, token);

  const cases = [
    ['duplicate key value violates unique constraint "uniq_invite_pending"', 'Email "gv@truong.vn" đã có lời mời đang chờ — không cần mời lại'],
    ['GV gv@truong.vn đã thuộc trường của bạn — không cần mời lại', 'GV gv@truong.vn đã thuộc trường của bạn — không cần mời lại'],
    ['Không thể mời chính email của bạn (gv@truong.vn là admin)', 'Không thể mời chính email của bạn (gv@truong.vn là admin)'],
    ['Chỉ admin trường mới mời được giáo viên', 'Chỉ admin trường mới mời được giáo viên'],
  ];
  for (const [server, want] of cases) {
    calls = fakeFetch(() => ({ status: 409, body: { message: server, code: '23505' } }));
    await assert.rejects(Cloud.createTeacherInvite('gv@truong.vn'), (err) => err.message === want, server);
  }
  assert.equal(inviteErrorText(new Error('boom'), 'x@y.vn'), 'boom');
});

test('figures that never fail the page: counts and reports answer 0 or nothing on errors', async () => {
  fakeFetch(() => ({ status: 500, body: { message: 'down' } }));
  assert.equal(await Cloud.countInactiveSeats(), 0);
  assert.deepEqual(await Cloud.getNewInactiveSeats(), []);
  assert.equal(await Cloud.markInactiveNotified([U1]), null);
  fakeFetch(() => ({ body: 2 }));
  assert.equal(await Cloud.countInactiveSeats(3), 2);
  fakeFetch(() => ({ body: [{ user_id: U1 }] }));
  assert.deepEqual(await Cloud.getNewInactiveSeats(3), [{ user_id: U1 }]);
  fakeFetch(() => ({ body: { ok: false, error: 'Chọn đủ 2 ngày' } }));
  assert.deepEqual(await Cloud.getSchoolActivityRange(null, '2026-03-10'), { ok: false, error: 'Chọn đủ 2 ngày' });
  const calls = fakeFetch(() => ({ body: [{ invite_id: C1 }] }));
  assert.deepEqual(await Cloud.getTeacherInviteByToken('b'.repeat(32)), { invite_id: C1 });
  assert.deepEqual(body(calls[0]), { p_token: 'b'.repeat(32) });
});
