import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openRoomModel, hostView, playerView, rankByScore, snapshotQuestions, mayExpire } from './room-model.js';

const ROOM = 'b0b0b0b0-0000-4000-8000-000000000001';
const ME = '5e5e5e5e-0000-4000-8000-000000000001';

/** The room's read operations over a changing state, counting calls. */
function fakeCloud(state) {
  const calls = { autoEnd: 0, room: 0, participants: 0, attendance: 0 };
  return {
    calls,
    autoEndExpiredBattles: async () => { calls.autoEnd++; return 0; },
    getBattleRoom: async () => { calls.room++; return state.room; },
    listBattleParticipants: async () => { calls.participants++; return state.participants; },
    getBattleAttendance: async () => { calls.attendance++; if (state.attendanceFails) throw new Error('x'); return state.attendance; },
  };
}

test('the host reads room, players and attendance; a failed attendance read counts as empty; the expiry check only where a room can run out', async () => {
  const state = { room: { id: ROOM, status: 'waiting', duration_min: 10 }, participants: [], attendance: [{ status: 'absent' }] };
  const cloud = fakeCloud(state);
  const seen = [];
  const model = openRoomModel({ roomId: ROOM, cloud, host: true, onState: (s) => seen.push(s) });
  await model.refresh();
  assert.equal(cloud.calls.autoEnd, 1, 'unknown room: checked');
  await model.refresh();
  assert.equal(cloud.calls.autoEnd, 1, 'a waiting room cannot run out');
  state.room = { ...state.room, status: 'in_progress', started_at: new Date(Date.now() - 9 * 60_000).toISOString() };
  state.attendanceFails = true;
  await model.refresh();
  await model.refresh();
  assert.equal(cloud.calls.autoEnd, 2, 'a timed running room near its end is checked');
  assert.deepEqual(seen.at(-1).attendance, []);
  assert.equal(cloud.calls.attendance, 4);

  const player = fakeCloud(state);
  const p = openRoomModel({ roomId: ROOM, cloud: player, onState: () => {} });
  await p.refresh();
  assert.equal(player.calls.attendance, 0, 'players never read the attendance');
});

test('a player who left is never taken into the quiz by a late read', async () => {
  let release;
  const state = { room: { id: ROOM, status: 'in_progress' }, participants: [{ user_id: ME }] };
  const cloud = fakeCloud(state);
  cloud.getBattleRoom = () => new Promise((r) => { release = () => r(state.room); });
  const modes = [];
  const model = openRoomModel({ roomId: ROOM, cloud, onState: (s) => modes.push(playerView(s, ME).mode) });
  const pending = model.refresh();
  await new Promise((r) => setImmediate(r));
  model.close();
  release();
  await pending;
  assert.deepEqual(modes, []);
});

test('ranking: highest first, no score counts as 0, ties keep their order', () => {
  const rows = [
    { name: 'An', score: 5 }, { name: 'Bình', score: null }, { name: 'Chi', score: 9.5 }, { name: 'Dũng', score: 5 }, { name: 'Em', score: 0 },
  ];
  assert.deepEqual(rankByScore(rows).map((r) => r.name), ['Chi', 'An', 'Dũng', 'Bình', 'Em']);
});

test('host view: submitted ranked, joined and absent kept apart, head counts', () => {
  const v = hostView({
    room: { status: 'ended' },
    participants: [{ submitted_at: 't' }, { submitted_at: null }, { submitted_at: 't' }],
    attendance: [
      { full_name: 'An', status: 'submitted', score: 6 },
      { full_name: 'Bảo', status: 'submitted', score: 8 },
      { full_name: 'Cường', status: 'joined_no_submit' },
      { full_name: 'Dung', status: 'absent' },
    ],
  });
  assert.equal(v.final, true);
  assert.deepEqual(v.submitted.map((a) => a.full_name), ['Bảo', 'An']);
  assert.deepEqual([v.players, v.finished, v.invited, v.joined.length, v.absent.length], [3, 2, 4, 1, 1]);
  assert.equal(hostView({ room: null }).missing, true);
});

test('player view: the start happens once, only for a joined player of a running room', () => {
  const room = (status) => ({ status });
  const cases = [
    [room('waiting'), { user_id: ME }, 'waiting'],
    [room('in_progress'), { user_id: ME }, 'start'],
    [room('in_progress'), { user_id: ME, started_at: 't' }, 'running'],
    [room('in_progress'), { user_id: ME, submitted_at: 't' }, 'running'],
    [room('in_progress'), null, 'running'],
    [room('ended'), { user_id: ME }, 'result'],
    [room('cancelled'), { user_id: ME }, 'result'],
    [null, null, 'missing'],
  ];
  for (const [r, mine, mode] of cases) {
    assert.equal(playerView({ room: r, participants: mine ? [mine] : [] }, ME).mode, mode, JSON.stringify([r, mine]));
  }
  const result = playerView({ room: room('ended'), participants: [{ user_id: 'a', score: null }, { user_id: ME, score: 7 }] }, ME);
  assert.deepEqual(result.ranking.map((p) => p.user_id), [ME, 'a']);
});

test('snapshot questions keep their order and drop broken entries', () => {
  const room = { exam_snapshot: { questions: [{ id: 'q2', choices: ['a'] }, { id: '', choices: ['a'] }, { id: 'q1', choices: ['b'] }, { id: 'q3' }] } };
  assert.deepEqual(snapshotQuestions(room).map((q) => q.id), ['q2', 'q1']);
  assert.deepEqual(snapshotQuestions({}), []);
});

test('the expiry check runs only where a room can have run out', () => {
  const now = Date.parse('2026-12-14T10:00:00Z');
  const running = (minutes, startedMinAgo) => ({ status: 'in_progress', duration_min: minutes, started_at: new Date(now - startedMinAgo * 60_000).toISOString() });
  const cases = [
    [null, true],
    [{ status: 'waiting', duration_min: 10 }, false],
    [{ status: 'ended', duration_min: 10 }, false],
    [running(0, 500), false],
    [running(10, 1), false],
    [running(10, 8.5), true],
    [running(10, 11), true],
    [{ status: 'in_progress', duration_min: 10, started_at: null }, true],
  ];
  for (const [room, expected] of cases) assert.equal(mayExpire(room, now), expected, JSON.stringify(room));
});
