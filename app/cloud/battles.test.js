import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { Cloud } from './operations.js';
import { Auth } from './auth.js';
import { Log } from '../foundation/log.js';
import { ROOM_CODE_ALPHABET, newRoomCode, normalizeRoomCode, battleSnapshot } from './battles.js';
import { URL_, fakeFetch, session, resetClient, restoreClient } from '../../tests/unit/request-kit.mjs';

const T = '11111111-1111-4111-8111-111111111111';
const ROOM = 'b0b0b0b0-0000-4000-8000-000000000001';
const C1 = 'c1c1c1c1-0000-4000-8000-000000000001';
const S1 = '5e5e5e5e-0000-4000-8000-000000000001';
const S2 = '5e5e5e5e-0000-4000-8000-000000000002';
const path = (c) => decodeURIComponent(c.url.slice((URL_ + '/rest/v1').length));
const body = (c) => JSON.parse(c.body);

beforeEach(() => {
  resetClient();
  Auth._saveSession(session(1, { user: { id: T } }));
  Auth.user = { id: T };
});
afterEach(restoreClient);

test('room codes: six symbols of the 32 without 0, O, I, 1, every symbol reachable; typed codes trimmed and upper-cased', () => {
  assert.equal(ROOM_CODE_ALPHABET.length, 32);
  assert.doesNotMatch(ROOM_CODE_ALPHABET, /[0OI1]/);
  const seen = new Set();
  for (let i = 0; i < 400; i++) {
    const code = newRoomCode();
    assert.match(code, /^[A-HJ-NP-Z2-9]{6}$/);
    for (const ch of code) seen.add(ch);
  }
  assert.equal(seen.size, 32);
  assert.equal(normalizeRoomCode('  abc234 '), 'ABC234');
  assert.equal(normalizeRoomCode(null), '');
});

test('a new room: snapshot, host name, class and invitations; the host joins unless told not to', async () => {
  const calls = fakeFetch((c) => (c.method === 'POST' && path(c) === '/battle_rooms'
    ? { status: 201, body: [{ id: ROOM, ...body(c) }] }
    : c.method === 'GET' ? { body: [{ full_name: '  ' }] } : { status: 201 }));
  const questions = [{ id: 'q1', stem: 'Một?', choices: ['a', 'b'], correct: 1, chapter: 'x' }, { id: 'q2', stem: 'Hai?', choices: ['c'], correct: 0 }];
  const room = await Cloud.createBattleRoom({ examTitle: ' Hàm số ', questions, durationMin: 15, classId: C1, invitedUserIds: [S1, S2, S1] });
  assert.deepEqual(calls.map((c) => [c.method, path(c).split('?')[0]]),
    [['GET', '/profiles'], ['POST', '/battle_rooms'], ['POST', '/battle_participants']]);
  const sent = body(calls[1]);
  assert.match(sent.code, /^[A-HJ-NP-Z2-9]{6}$/);
  assert.deepEqual({ ...sent, code: null }, {
    code: null, host_id: T, host_name: 'Giáo viên', exam_title: 'Hàm số',
    exam_snapshot: { questions: [{ id: 'q1', stem: 'Một?', choices: ['a', 'b'], correct: 1 }, { id: 'q2', stem: 'Hai?', choices: ['c'], correct: 0 }], duration: 15 },
    total_questions: 2, duration_min: 15, class_id: C1, invited_user_ids: [S1, S2], status: 'waiting',
  });
  assert.equal(calls[1].headers.prefer, 'return=representation');
  assert.deepEqual(body(calls[2]), { battle_id: ROOM, user_id: T, full_name: 'Giáo viên' });
  assert.equal(room.id, ROOM);

  calls.length = 0;
  await Cloud.createBattleRoom({ examTitle: 'Bù', questions, durationMin: null, invitedUserIds: [], autoJoinAsHost: false, hostName: 'Cô Lan' });
  assert.deepEqual(calls.map((c) => c.method), ['POST']);
  assert.deepEqual([body(calls[0]).host_name, body(calls[0]).duration_min, body(calls[0]).class_id, body(calls[0]).invited_user_ids], ['Cô Lan', 0, null, null]);
  assert.deepEqual(battleSnapshot(undefined, '7'), { questions: [], duration: 7 });
});

test('room reads and writes go to the checked room only; a bad id never reaches a query', async () => {
  const calls = fakeFetch(() => ({ body: [] }));
  assert.equal(await Cloud.getBattleRoom(ROOM), null);
  await Cloud.listBattleParticipants(ROOM);
  await Cloud.getBattleAttendance(ROOM);
  await Cloud.startBattle(ROOM);
  await Cloud.endBattle(ROOM);
  await Cloud.cancelBattle(ROOM);
  await Cloud.markBattleStarted(ROOM);
  assert.deepEqual(calls.map((c) => [c.method, path(c)]), [
    ['GET', `/battle_rooms?id=eq.${ROOM}&select=*`],
    ['GET', `/battle_participants?battle_id=eq.${ROOM}&select=*&order=joined_at.asc`],
    ['POST', '/rpc/get_battle_attendance'],
    ['PATCH', `/battle_rooms?id=eq.${ROOM}`],
    ['PATCH', `/battle_rooms?id=eq.${ROOM}`],
    ['PATCH', `/battle_rooms?id=eq.${ROOM}`],
    ['PATCH', `/battle_participants?battle_id=eq.${ROOM}&user_id=eq.${T}`],
  ]);
  assert.deepEqual(body(calls[2]), { p_battle_id: ROOM });
  assert.deepEqual(calls.slice(3, 6).map((c) => Object.keys(body(c)).join()), ['status,started_at', 'status,ended_at', 'status,ended_at']);
  assert.deepEqual(calls.slice(3, 6).map((c) => body(c).status), ['in_progress', 'ended', 'cancelled']);
  assert.deepEqual(Object.keys(body(calls[6])), ['started_at']);

  calls.length = 0;
  for (const bad of ['x', `${ROOM}&host_id=neq.x`, null]) {
    for (const op of [Cloud.getBattleRoom, Cloud.listBattleParticipants, Cloud.getBattleAttendance, Cloud.endBattle, Cloud.submitBattleResult, Cloud.getClassLeaderboard]) {
      await assert.rejects(async () => op(bad), /Mã định danh không hợp lệ/);
    }
  }
  assert.equal(calls.length, 0);
});

test('the result on the own row, in either naming; history and leaderboard requests', async () => {
  const calls = fakeFetch(() => ({ body: [] }));
  await Cloud.submitBattleResult(ROOM, { score: 7.5, correctCount: 3, totalQuestions: 4, timeTakenSeconds: 61.4 });
  await Cloud.submitBattleResult(ROOM, { score: 5, correct: 2, total: 4, duration: -3 });
  const fields = (c) => { const { submitted_at: at, ...rest } = body(c); assert.ok(Date.parse(at)); return rest; };
  assert.deepEqual(fields(calls[0]), { score: 7.5, correct_count: 3, total_questions: 4, time_taken_seconds: 61 });
  assert.deepEqual(fields(calls[1]), { score: 5, correct_count: 2, total_questions: 4, time_taken_seconds: 0 });
  assert.equal(path(calls[0]), `/battle_participants?battle_id=eq.${ROOM}&user_id=eq.${T}`);

  await Cloud.myBattleHistory();
  assert.equal(path(calls[2]), `/battle_participants?user_id=eq.${T}&select=joined_at,score,correct_count,total_questions,submitted_at,battle_rooms(id,code,exam_title,host_name,status,created_at)&order=joined_at.desc&limit=10`);
  await Cloud.getClassLeaderboard(C1, 7);
  await Cloud.getClassLeaderboard(C1, 'x');
  assert.deepEqual([body(calls[3]), body(calls[4])], [{ p_class_id: C1, p_days: 7 }, { p_class_id: C1, p_days: null }]);
});

test('joining: the code as the server matches it; a refusal raises its text; expiry answers 0 on failure and logs it', async () => {
  const answers = [
    { body: { ok: true, room_id: ROOM, host_name: 'Cô Lan', exam_title: 'Hàm số', status: 'waiting' } },
    { body: { ok: false, error: 'Bạn không thuộc lớp này' } },
    { body: { ok: false } },
    { body: 3 },
    { status: 500, body: { message: 'hỏng' } },
  ];
  const calls = fakeFetch((c, n) => answers[n - 1]);
  assert.equal((await Cloud.joinBattleByCode(' abc234 ')).room_id, ROOM);
  assert.deepEqual(body(calls[0]), { p_code: 'ABC234' });
  await assert.rejects(Cloud.joinBattleByCode('abc234'), /^Error: Bạn không thuộc lớp này$/);
  await assert.rejects(Cloud.joinBattleByCode('abc234'), /^Error: Không vào được phòng$/);
  assert.equal(await Cloud.autoEndExpiredBattles(), 3);
  Log.buf.length = 0;
  assert.equal(await Cloud.autoEndExpiredBattles(), 0);
  assert.ok(Log.buf.some((r) => r.lvl === 'warn' && r.tag === 'battle' && r.msg.startsWith('auto-end fail: ')), JSON.stringify(Log.buf));
});
