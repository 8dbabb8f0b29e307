import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { Realtime } from './realtime.js';
import { Cloud } from './cloud.js';
import { Auth } from './auth.js';
import { Log } from '../foundation/log.js';
import { fakeFetch, session, resetClient, restoreClient } from '../../tests/unit/request-kit.mjs';

const ROOM = 'AAAAAAAA-1111-4111-8111-111111111111';
const USER = '22222222-2222-4222-8222-222222222222';

/** A stand-in for the client library instance: channels with their subscriptions, removals, tokens. */
function fakeClient() {
  const client = {
    channels: [], removed: [], tokens: [],
    channel(name) {
      const ch = {
        name, subs: [], handlers: [],
        on(type, spec, handler) {
          ch.subs.push(spec);
          ch.handlers.push(handler);
          return ch;
        },
        subscribe(cb) {
          cb('SUBSCRIBED');
          return ch;
        },
      };
      client.channels.push(ch);
      return ch;
    },
    async removeChannel(ch) {
      client.removed.push(ch.name);
    },
    realtime: { setAuth: (t) => client.tokens.push(t) },
  };
  return client;
}

beforeEach(() => {
  resetClient();
  Log.buf.length = 0;
  Cloud.client = fakeClient();
});
afterEach(async () => {
  await Realtime.unsubscribeAll();
  Cloud.client = null;
  restoreClient();
});

test('a battle room: both subscriptions, one channel per room, handler errors logged and swallowed', async () => {
  const got = [];
  await Realtime.subscribe(ROOM, (what) => got.push(what));
  const ch = await Realtime.subscribe(ROOM, (what) => {
    got.push(what);
    throw new Error('vẽ lỗi');
  });
  const id = ROOM.toLowerCase();
  assert.deepEqual(Cloud.client.removed, ['battle-' + id]);
  assert.equal(Realtime._battles.size, 1);
  assert.deepEqual(ch.subs, [
    { event: '*', schema: 'public', table: 'battle_participants', filter: 'battle_id=eq.' + id },
    { event: 'UPDATE', schema: 'public', table: 'battle_rooms', filter: 'id=eq.' + id },
  ]);
  ch.handlers[0]({ new: {} });
  ch.handlers[1]({ new: {} });
  assert.deepEqual(got, ['participants', 'room']);
  assert.ok(Log.buf.some((r) => r.lvl === 'warn' && /vẽ lỗi/.test(r.msg)));
  assert.ok(Log.buf.some((r) => r.lvl === 'ok' && r.msg === 'battle-aaaaaaaa'));
  await Realtime.unsubscribe(ROOM);
  assert.equal(Realtime._battles.size, 0);
});

test('user channels: the role\'s subscriptions (none for admin), filters only with UUIDs, replaced when reopened', async () => {
  const events = [];
  const ch = await Realtime.subscribeUserNotifications(USER, 'teacher', (type, c) => events.push([type, c.new.id]));
  assert.deepEqual(ch.subs.map((s) => [s.table, s.event, s.filter]), [
    ['class_members', 'INSERT', undefined], ['results', 'INSERT', undefined], ['retake_requests', 'INSERT', undefined], ['material_reads', 'INSERT', undefined],
  ]);
  ch.handlers[1]({ new: { id: 'r1' } });
  assert.deepEqual(events, [['submission', 'r1']]);
  assert.equal(Realtime.userStatus, 'SUBSCRIBED');
  const student = await Realtime.subscribeUserNotifications(USER, 'student', () => {});
  assert.deepEqual(Cloud.client.removed, ['user-' + USER]);
  assert.equal(student.subs[0].filter, 'student_id=eq.' + USER);
  assert.equal(student.subs.length, 7);
  const admin = await Realtime.subscribeUserNotifications(USER, 'admin', () => {});
  assert.deepEqual(admin.subs, []);
  const before = Cloud.client.channels.length;
  assert.equal(await Realtime.subscribeUserNotifications('1 or 1=1', 'teacher', () => {}), undefined);
  assert.equal(await Realtime.subscribe('room,id=neq.x', () => {}), undefined);
  assert.equal(Cloud.client.channels.length, before, 'no channel for an id that is not a UUID');
  assert.equal(Log.buf.filter((r) => r.lvl === 'warn' && /không hợp lệ/.test(r.msg)).length, 2);
});

test('a refreshed token reaches the realtime connection; signing out hands it the project key', async () => {
  Auth._saveSession(session(1, { expires_at: 0 }));
  fakeFetch(() => ({ status: 200, body: session(2) }));
  await Auth._ensureFreshToken();
  assert.deepEqual(Cloud.client.tokens, ['access-1', 'access-2']);
  Auth._saveSession(null);
  assert.equal(Cloud.client.tokens.at(-1), 'sb_publishable_testKey000000000000000000000000');
});
