// The setup script's battle module through the service: two callers ending expired rooms at the same
// moment end a room once (one answers 1, the other 0; one change to "ended", one end time), and a
// room's start time is the server's, whatever the host sends.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startStack } from '../../tests/lib/services.mjs';
import { call, signedIn, sql, waitForSchema } from './helpers.mjs';

let stack;
before(async () => {
  stack = await startStack();
  await waitForSchema(stack, '/rest/v1/battle_rooms?select=id&limit=1');
});
after(async () => {
  await stack?.stop();
});

const rpc = (name, body, token) => call(stack, `/rest/v1/rpc/${name}`, { method: 'POST', token, body });
const code = () => Array.from({ length: 6 }, () => 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789'[Math.floor(Math.random() * 32)]).join('');

test('two concurrent expiry calls end a room once', async () => {
  const [teacher, student] = await Promise.all([
    signedIn(stack, { role: 'teacher', full_name: 'Cô Lan' }),
    signedIn(stack, { role: 'student', full_name: 'Nguyễn An' }),
  ]);
  const made = await call(stack, '/rest/v1/battle_rooms', {
    method: 'POST', token: teacher.token, headers: { prefer: 'return=representation' },
    body: { code: code(), host_id: teacher.id, host_name: 'Cô Lan', exam_title: 'Hàm số',
      exam_snapshot: { questions: [], duration: 15 }, total_questions: 4, duration_min: 15, status: 'waiting' },
  });
  assert.equal(made.status, 201, JSON.stringify(made.body));
  const roomId = made.body[0].id;

  const started = await call(stack, `/rest/v1/battle_rooms?id=eq.${roomId}`, {
    method: 'PATCH', token: teacher.token, headers: { prefer: 'return=representation' },
    body: { status: 'in_progress', started_at: '2000-01-01T00:00:00Z' },
  });
  assert.equal(started.status, 200, JSON.stringify(started.body));
  assert.ok(Math.abs(Date.parse(started.body[0].started_at) - Date.now()) < 60_000, 'the start time is the server\'s');
  const early = await rpc('auto_end_expired_battles', {}, student.token);
  assert.deepEqual([early.status, early.body], [200, 0], 'a back-dated start does not end the room');

  // The room's time is up 16 minutes after a start only the server could have written. A slow update
  // holds the first caller's row lock until the second has arrived: without the guarded update both
  // would end the room.
  sql(stack, `set session_replication_role = replica;
    update public.battle_rooms set started_at = now() - interval '16 minutes' where id = '${roomId}';
    reset session_replication_role;
    create table public.ct_battle_ends (room uuid, from_status text, to_status text, at timestamptz);
    create function public.ct_slow_end() returns trigger language plpgsql as $f$
      begin
        perform pg_sleep(0.3);
        insert into public.ct_battle_ends values (new.id, old.status, new.status, clock_timestamp());
        return new;
      end $f$;
    create trigger ct_slow_end before update on public.battle_rooms for each row execute function public.ct_slow_end();`);
  let answers, ends;
  try {
    answers = await Promise.all([teacher, student].map((u) => rpc('auto_end_expired_battles', {}, u.token)));
    ends = sql(stack, `select from_status || '>' || to_status from public.ct_battle_ends where room = '${roomId}'`);
  } finally {
    sql(stack, 'drop function public.ct_slow_end() cascade; drop table public.ct_battle_ends;');
  }
  assert.deepEqual(answers.map((a) => a.status), [200, 200]);
  assert.deepEqual(answers.map((a) => a.body).sort(), [0, 1], JSON.stringify(answers.map((a) => a.body)));
  assert.equal(ends, 'in_progress>ended', 'one change of the room');

  const room = await call(stack, `/rest/v1/battle_rooms?id=eq.${roomId}&select=status,ended_at`, { token: teacher.token });
  assert.equal(room.body[0].status, 'ended');
  assert.ok(room.body[0].ended_at);
  const again = await rpc('auto_end_expired_battles', {}, student.token);
  assert.deepEqual([again.status, again.body], [200, 0], 'calling again changes nothing');
});
