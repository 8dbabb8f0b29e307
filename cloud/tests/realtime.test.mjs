// Realtime change channels driven by the real supabase-js client: filtered subscriptions, row
// policies per subscriber (a refused user and the bare project key get nothing), several channels
// on one socket, token updates, a 1 MB row, a client that stops reading, and changes made while
// PostgreSQL or voxamel-cloud was restarting.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { createClient } from '@supabase/supabase-js';
import WebSocket from 'ws';
import { ROOT } from '../../scripts/config.mjs';
import { startStack } from '../../tests/lib/services.mjs';
import { signJwt, signedIn, sql, waitForSchema } from './helpers.mjs';
import { FIXTURE, sleep, until } from './realtime-fixture.mjs';

// RT_LOG=1 prints the client library's protocol log.
const logger = process.env.RT_LOG ? (kind, msg, data) => console.log('realtime', kind, msg, JSON.stringify(data)?.slice(0, 200)) : undefined;

/** A client set up like the page's: the project key, and the user's token both set and supplied. */
function realtimeClient(stack, token) {
  const c = createClient(stack.url, stack.publishableKey, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
    realtime: { transport: WebSocket, accessToken: async () => token ?? stack.publishableKey, logger },
  });
  if (token) c.realtime.setAuth(token);
  return c;
}

/** Opens a channel with postgres_changes bindings; resolves once it is subscribed. */
async function listen(client, name, bindings) {
  const events = [];
  const statuses = [];
  const channel = client.channel(name);
  for (const b of bindings) channel.on('postgres_changes', { schema: 'public', table: 'rt_events', ...b }, (p) => events.push(p));
  await new Promise((ok, fail) => {
    channel.subscribe((status, err) => {
      statuses.push(status);
      if (status === 'SUBSCRIBED') ok();
      else if (status === 'CHANNEL_ERROR' || status === 'TIMED_OUT') fail(err ?? new Error(status));
    });
  });
  return { channel, events, statuses };
}

/** Inserts a row from another connection (the owner's psql) and returns its id. */
function insert(stack, room) {
  return Number(sql(stack, `insert into rt_events (room, title) values ('${room}', 'Bài ôn tập') returning id;`));
}

describe('change channels on the shared stack', () => {
  let stack;
  let ana; // member of room A and room B
  let bao; // member of no room: the policies refuse him
  // Rooms of Ana: A (her events), B (the filter mismatch, later the big row), D (the stalled client);
  // C is a room she may not see.
  const clients = [];
  const roomA = `a-${randomUUID().slice(0, 8)}`;
  const roomB = `b-${randomUUID().slice(0, 8)}`;
  const roomC = `c-${randomUUID().slice(0, 8)}`;
  const roomD = `d-${randomUUID().slice(0, 8)}`;

  before(async () => {
    stack = await startStack();
    sql(stack, FIXTURE);
    await waitForSchema(stack, '/rest/v1/rt_events?select=id&limit=1');
    ana = await signedIn(stack, { full_name: 'Ana' });
    bao = await signedIn(stack, { full_name: 'Bảo' });
    sql(stack, `insert into rt_members values ('${roomA}', '${ana.id}'), ('${roomB}', '${ana.id}'), ('${roomD}', '${ana.id}');`);
  });

  after(async () => {
    for (const c of clients) await c.removeAllChannels().catch(() => {});
    await stack?.stop();
  });

  test('a filtered channel gets inserts, updates and deletes with whole rows; nobody else does', async () => {
    const anaClient = realtimeClient(stack, ana.token);
    const baoClient = realtimeClient(stack, bao.token);
    const anonClient = realtimeClient(stack);
    clients.push(anaClient, baoClient, anonClient);
    // Three channels on Ana's one socket: her room, every insert, and another room (a filter mismatch).
    const room = await listen(anaClient, 'room-a', [{ event: '*', filter: `room=eq.${roomA}` }]);
    const inserts = await listen(anaClient, 'inserts', [{ event: 'INSERT' }]);
    const other = await listen(anaClient, 'room-b', [{ event: '*', filter: `room=eq.${roomB}` }]);
    const refused = await listen(baoClient, 'room-a', [{ event: '*', filter: `room=eq.${roomA}` }]);
    const anonymous = await listen(anonClient, 'room-a', [{ event: '*', filter: `room=eq.${roomA}` }]);
    assert.equal(anaClient.realtime.getChannels().length, 3);

    const tag = randomUUID();
    const id = Number(sql(stack, `insert into rt_events (room, title, score, tags, body, due)
      values ('${roomA}', 'Ôn tập chương 1', 8.5, '{${tag}}', '{"câu": [1, 2.50, "ba"], "ok": true}', '2030-06-01') returning id;`));
    sql(stack, `insert into rt_events (room, title) values ('${roomC}', 'Phòng khác');`);
    await until('the insert', () => room.events.length === 1);
    const rest = async () => (await ana.client.from('rt_events').select('*').eq('id', id)).data[0];
    const first = await rest();
    const ins = room.events[0];
    assert.equal(ins.eventType, 'INSERT');
    assert.equal(ins.schema, 'public');
    assert.equal(ins.table, 'rt_events');
    assert.ok(Math.abs(Date.parse(ins.commit_timestamp) - Date.now()) < 60000, ins.commit_timestamp);
    assert.deepEqual(ins.new, first); // the same JSON values as a REST read
    assert.deepEqual(ins.old, {});
    assert.deepEqual(ins.new.tags, [tag]);
    assert.equal(ins.new.score, 8.5);
    assert.equal(ins.new.due, '2030-06-01');

    sql(stack, `update rt_events set score = 9.25, done = true, title = 'Đã chấm' where id = ${id};`);
    await until('the update', () => room.events.length === 2);
    const second = await rest();
    assert.equal(room.events[1].eventType, 'UPDATE');
    assert.deepEqual(room.events[1].new, second);
    assert.deepEqual(room.events[1].old, first); // replica identity full: the whole old row

    sql(stack, `delete from rt_events where id = ${id};`);
    await until('the delete', () => room.events.length === 3);
    assert.equal(room.events[2].eventType, 'DELETE');
    assert.deepEqual(room.events[2].old, second);
    assert.deepEqual(room.events[2].new, {});

    await sleep(300); // everything for one change is sent together; give the others a moment anyway
    assert.deepEqual(inserts.events.map((e) => e.new.id), [id]); // not the insert into room C, which Ana may not see
    assert.equal(other.events.length, 0);
    assert.equal(refused.events.length, 0);
    assert.equal(anonymous.events.length, 0);

    // Joining a channel name again replaces it: one delivery, to the new channel only.
    await anaClient.removeChannel(room.channel);
    const again = await listen(anaClient, 'room-a', [{ event: 'INSERT', filter: `room=eq.${roomA}` }]);
    const id2 = insert(stack, roomA);
    await until('the insert after joining again', () => again.events.length === 1);
    await sleep(200);
    assert.equal(again.events[0].new.id, id2);
    assert.equal(room.events.length, 3);

    // Many changes in a row (the checks' statements are then planned once for all users): still
    // everything for Ana and nothing for Bảo, whose check runs beside hers each time.
    sql(stack, `insert into rt_events (room, title) select '${roomA}', 'Câu ' || g from generate_series(1, 12) g;`);
    await until('the twelve inserts', () => again.events.length === 13);
    await sleep(300);
    assert.equal(refused.events.length, 0);
    assert.equal(anonymous.events.length, 0);
  });

  test('a joined channel follows access_token updates; a forged token closes it', async () => {
    const c = realtimeClient(stack);
    const control = realtimeClient(stack, ana.token);
    clients.push(c, control);
    const ch = await listen(c, 'late-token', [{ event: 'INSERT', filter: `room=eq.${roomA}` }]);
    const seen = await listen(control, 'control', [{ event: 'INSERT', filter: `room=eq.${roomA}` }]);
    const hidden = insert(stack, roomA);
    await until('the change to be handled', () => seen.events.length === 1);
    await c.realtime.setAuth(ana.token); // sent on the joined channel as an access_token message
    await sleep(200);
    const shown = insert(stack, roomA);
    await until('the insert after the token update', () => ch.events.length >= 1);
    assert.deepEqual(ch.events.map((e) => e.new.id), [shown]);
    assert.ok(hidden < shown);

    const forged = signJwt('not-the-service-secret-at-all-0123456789', {
      sub: ana.id, role: 'authenticated', aud: 'authenticated', exp: Math.floor(Date.now() / 1000) + 600,
    });
    await c.realtime.setAuth(forged);
    await until('the channel to close', () => ch.statuses.includes('CLOSED'));
    insert(stack, roomA);
    await sleep(300);
    assert.equal(ch.events.length, 1);
  });

  test('a row of a megabyte arrives whole, also after an update that leaves it untouched', async () => {
    const c = realtimeClient(stack, ana.token);
    clients.push(c);
    const ch = await listen(c, 'big', [{ event: '*', filter: `room=eq.${roomB}` }]);
    const body = { items: Array.from({ length: 8000 }, (_, i) => ({ i, text: `Câu hỏi số ${i}: ${'x'.repeat(100)}` })) };
    assert.ok(JSON.stringify(body).length > 1_000_000);
    const id = Number(sql(stack, `insert into rt_events (room, title, body) values ('${roomB}', 'Lớn', '${JSON.stringify(body)}') returning id;`));
    sql(stack, `update rt_events set title = 'Vẫn lớn' where id = ${id};`);
    await until('both changes', () => ch.events.length === 2, 20000);
    assert.deepEqual(ch.events[0].new.body, body);
    assert.equal(ch.events[1].new.title, 'Vẫn lớn');
    assert.deepEqual(ch.events[1].new.body, body);
  });

  test('columns the role may not select are left out of the change', async () => {
    sql(stack, `
      create table if not exists rt_notes (id bigint generated always as identity primary key, room text not null,
                                           note text, grader_comment text);
      alter table rt_notes enable row level security;
      drop policy if exists rt_notes_room on rt_notes;
      create policy rt_notes_room on rt_notes for select to authenticated
        using (exists (select 1 from rt_members m where m.room = rt_notes.room and m.user_id = auth.uid()));
      revoke select on rt_notes from authenticated;
      grant select (id, room, note) on rt_notes to authenticated;
      alter table rt_notes replica identity full;
      do $$ begin
        if not exists (select from pg_publication_tables where pubname = 'supabase_realtime' and tablename = 'rt_notes') then
          alter publication supabase_realtime add table rt_notes;
        end if;
      end $$;`);
    const c = realtimeClient(stack, ana.token);
    clients.push(c);
    const ch = await listen(c, 'notes', [{ event: '*', table: 'rt_notes', filter: `room=eq.${roomA}` }]);
    // A filter on the hidden column would reveal its value by whether changes arrive.
    const probe = await listen(c, 'probe', [{ event: '*', table: 'rt_notes', filter: 'grader_comment=eq.chỉ giáo viên xem' }]);
    sql(stack, `insert into rt_notes (room, note, grader_comment) values ('${roomA}', 'Tốt', 'chỉ giáo viên xem');`);
    await until('the insert', () => ch.events.length === 1);
    assert.deepEqual(Object.keys(ch.events[0].new).sort(), ['id', 'note', 'room']);
    assert.equal(ch.events[0].new.note, 'Tốt');
    await sleep(200);
    assert.equal(probe.events.length, 0);
  });

  test('one change checked for many subscribers at once: each gets it only if its own policies allow', async () => {
    // The policy reads the caller through a sub-select, which PostgreSQL evaluates once per statement:
    // every subscriber's check must still see that subscriber's own claims. For one member the policy
    // fails outright: the subscribers checked beside it are checked again one by one and still get
    // the change, the failing one gets nothing.
    const troublemaker = randomUUID();
    sql(stack, `
      create table if not exists rt_seats (id bigint generated always as identity primary key, room text not null);
      alter table rt_seats enable row level security;
      drop policy if exists rt_seats_room on rt_seats;
      create policy rt_seats_room on rt_seats for select to authenticated
        using (exists (select 1 from rt_members m where m.room = rt_seats.room and m.user_id = (select auth.uid()))
               and 1 / (case when auth.uid() = '${troublemaker}' then 0 else 1 end) = 1);
      alter table rt_seats replica identity full;
      do $$ begin
        if not exists (select from pg_publication_tables where pubname = 'supabase_realtime' and tablename = 'rt_seats') then
          alter publication supabase_realtime add table rt_seats;
        end if;
      end $$;`);
    const room = `s-${randomUUID().slice(0, 8)}`;
    const now = Math.floor(Date.now() / 1000);
    // Members and strangers interleaved, so that neither the first nor the last answer decides for the
    // others; enough of them that the checks of one change are split into several slices over the
    // check connections, each slice handed over as it answers.
    const users = Array.from({ length: 140 }, (_, i) => ({ id: randomUUID(), member: i % 3 !== 1 }));
    users[75] = { id: troublemaker, member: true, fails: true };
    sql(stack, `insert into rt_members values ${users.filter((u) => u.member).map((u) => `('${room}', '${u.id}')`).join(', ')};`);
    const channels = [];
    for (const u of users) {
      const token = signJwt(stack.jwtSecret(), { sub: u.id, role: 'authenticated', aud: 'authenticated', iat: now, exp: now + 600 });
      const c = realtimeClient(stack, token);
      clients.push(c);
      channels.push(await listen(c, 'seats', [{ event: 'INSERT', table: 'rt_seats', filter: `room=eq.${room}` }]));
    }
    for (let n = 1; n <= 2; n++) {
      sql(stack, `insert into rt_seats (room) values ('${room}');`);
      await until(`change ${n} at every member`, () => users.every((u, i) => !u.member || u.fails || channels[i].events.length === n));
    }
    await sleep(300);
    assert.deepEqual(channels.map((ch) => ch.events.length), users.map((u) => (u.member && !u.fails ? 2 : 0)));
  });

  test('a client that stops reading is disconnected while the others get every change', async () => {
    const c = realtimeClient(stack, ana.token);
    clients.push(c);
    const steady = await listen(c, 'steady', [{ event: 'INSERT', filter: `room=eq.${roomD}` }]);
    // The stalled client speaks the protocol by hand, in the object form of serializer 1.0.0.
    const raw = new WebSocket(`${stack.url.replace(/^http/, 'ws')}/realtime/v1/websocket?apikey=${stack.publishableKey}&vsn=1.0.0`);
    const received = [];
    raw.on('message', (m) => received.push(JSON.parse(m.toString())));
    const closed = new Promise((r) => raw.on('close', r));
    await new Promise((ok, fail) => raw.on('open', ok).on('error', fail));
    const binding = { event: 'INSERT', schema: 'public', table: 'rt_events', filter: `room=eq.${roomD}` };
    raw.send(JSON.stringify({ topic: 'realtime:slow', event: 'phx_join', ref: '1', join_ref: '1',
      payload: { config: { postgres_changes: [binding] }, access_token: ana.token } }));
    await until('the join reply', () => received.length >= 1);
    assert.equal(received[0].event, 'phx_reply');
    assert.equal(received[0].payload.status, 'ok');
    assert.deepEqual(received[0].payload.response.postgres_changes.map(({ id, ...rest }) => rest), [binding]);
    raw._socket.pause(); // stops reading: what the service sends piles up

    const rows = 60; // a megabyte each: far more than the queue of one client may hold
    sql(stack, `insert into rt_events (room, title, body) select '${roomD}', 'Đề ' || g,
                jsonb_build_object('text', repeat('x', 1000000)) from generate_series(1, ${rows}) g;`);
    await until('every change at the reading client', () => steady.events.length === rows, 60000);
    raw._socket.resume();
    await closed;
    const changes = received.filter((m) => m.event === 'postgres_changes').length;
    assert.ok(changes < rows, `the stalled client got ${changes} of ${rows} changes before it was cut off`);
  });
});

describe('changes made while the services restart', () => {
  let stack;
  let ana;
  const room = `r-${randomUUID().slice(0, 8)}`;

  before(async () => {
    stack = await startStack({ private: true });
    sql(stack, FIXTURE);
    await waitForSchema(stack, '/rest/v1/rt_events?select=id&limit=1');
    ana = await signedIn(stack, { full_name: 'Ana' });
    sql(stack, `insert into rt_members values ('${room}', '${ana.id}');`);
  });

  after(async () => {
    await stack?.stop();
  });

  test('changes arrive after a PostgreSQL restart and after a voxamel-cloud restart', async () => {
    const c = realtimeClient(stack, ana.token);
    const ch = await listen(c, 'room', [{ event: 'INSERT', filter: `room=eq.${room}` }]);
    const ids = () => ch.events.map((e) => e.new.id).sort((a, b) => a - b);
    const pg = (cmd) => {
      const r = spawnSync(path.join(ROOT, 'scripts', 'pg.sh'), [cmd, path.join(stack.dataDir, 'pg')], { encoding: 'utf8' });
      assert.equal(r.status, 0, r.stderr);
    };
    try {
      // PostgreSQL goes away and comes back; the rows written right after are streamed from the slot.
      pg('stop');
      pg('start');
      const afterPg = [insert(stack, room), insert(stack, room)];
      await until('the rows written after the PostgreSQL restart', () => ch.events.length === 2, 20000);
      assert.deepEqual(ids(), afterPg);

      // voxamel-cloud stops; rows are written while it is down; once the client is back they arrive.
      const pid = Number(readFileSync(path.join(stack.dataDir, 'cloud.pid'), 'utf8'));
      process.kill(pid, 'SIGTERM');
      await until('voxamel-cloud to stop', () => {
        try {
          process.kill(pid, 0);
          return false;
        } catch {
          return true;
        }
      });
      const during = [insert(stack, room), insert(stack, room)];
      const r = spawnSync(path.join(ROOT, 'scripts', 'stack.sh'), ['start'], { env: { ...process.env, ...stack.env }, encoding: 'utf8' });
      assert.equal(r.status, 0, r.stderr);
      await until('the rows written while voxamel-cloud was down', () => ch.events.length === 4, 30000);
      assert.deepEqual(ids(), [...afterPg, ...during]);
      await sleep(500);
      assert.equal(ch.events.length, 4); // each once
    } catch (e) {
      console.log(stack.log().split('\n').slice(-30).join('\n'));
      throw e;
    } finally {
      await c.removeAllChannels().catch(() => {});
    }
  });
});
