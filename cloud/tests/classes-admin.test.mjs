// The setup script's classes and administration modules through the service: one invitation link
// accepted by 8 students at once admits exactly one; anonymous callers read the settings and count
// profiles; a developer's setting write over REST is refused until the PIN unlocks it; the stack writes
// the developer list of its settings into the database.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { startStack } from '../../tests/lib/services.mjs';
import { call, signedIn, sql, waitForSchema } from './helpers.mjs';

// Quotes and blanks on purpose: the value reaches SQL only as a quoted psql variable.
const DEV_EMAILS = "Dev.One@x.vn, o'brien@y.vn";

let stack;
before(async () => {
  stack = await startStack({ private: true, env: { VOXAMEL_DEV_EMAILS: DEV_EMAILS } });
  await waitForSchema(stack, '/rest/v1/app_settings?select=key&limit=1');
});
after(async () => {
  await stack?.stop();
});

const rpc = (name, body, token) => call(stack, `/rest/v1/rpc/${name}`, { method: 'POST', token, body });

test('one invitation link under 8 concurrent accepts admits one student', async () => {
  const teacher = await signedIn(stack, { role: 'teacher', full_name: 'Cô Lan' });
  const made = await call(stack, '/rest/v1/classes', {
    method: 'POST', token: teacher.token, headers: { prefer: 'return=representation' },
    body: { teacher_id: teacher.id, name: 'Lớp 10A1', requires_approval: true },
  });
  assert.equal(made.status, 201, JSON.stringify(made.body));
  const classId = made.body[0].id;
  const token = randomBytes(16).toString('hex');
  const invited = await call(stack, '/rest/v1/class_invites', {
    method: 'POST', token: teacher.token, body: { class_id: classId, invited_by: teacher.id, token },
  });
  assert.equal(invited.status, 201, JSON.stringify(invited.body));

  const lookup = await rpc('get_invite_by_token', { p_token: token });
  assert.equal(lookup.status, 200);
  assert.deepEqual(lookup.body.map((r) => [r.class_name, r.teacher_name, r.status]), [['Lớp 10A1', 'Cô Lan', 'pending']]);

  const students = await Promise.all(Array.from({ length: 8 }, (_, i) => signedIn(stack, { full_name: `HS ${i}` })));
  // A slow membership insert holds each accept open long enough for the others to arrive: without the
  // invitation's row lock they would all still find it pending.
  sql(stack, `create function public.ct_slow_join() returns trigger language plpgsql as $f$
      begin perform pg_sleep(0.2); return new; end $f$;
    create trigger ct_slow_join before insert on public.class_members for each row execute function public.ct_slow_join();`);
  let answers;
  try {
    answers = await Promise.all(students.map((s) => rpc('accept_invite', { p_token: token }, s.token)));
  } finally {
    sql(stack, 'drop function public.ct_slow_join() cascade;');
  }
  assert.deepEqual(answers.map((a) => a.status), Array(8).fill(200));
  const won = answers.map((a, i) => [a.body, students[i]]).filter(([b]) => b.ok);
  assert.equal(won.length, 1, JSON.stringify(answers.map((a) => a.body)));
  assert.deepEqual(won[0][0], { ok: true, type: 'class', class_id: classId });
  assert.deepEqual(answers.filter((a) => !a.body.ok).map((a) => a.body.error), Array(7).fill('Lời mời đã được dùng'));

  const rows = sql(stack, `select m.student_id || ' ' || m.status from public.class_members m where m.class_id = '${classId}'`);
  assert.equal(rows, `${won[0][1].id} approved`);
  assert.equal(sql(stack, `select accepted_by from public.class_invites where token = '${token}'`), won[0][1].id);
  assert.deepEqual((await rpc('get_invite_by_token', { p_token: token })).body, [], 'a used link is no longer shown');
});

test('anonymous callers read the settings and count profiles, and call no developer procedure', async () => {
  const settings = await call(stack, '/rest/v1/app_settings?select=key,value');
  assert.equal(settings.status, 200);
  assert.ok(Array.isArray(settings.body));
  const count = await call(stack, '/rest/v1/profiles?select=count');
  assert.equal(count.status, 200);
  assert.deepEqual(count.body, [{ count: 0 }], 'anonymous callers see no profile rows');
  const stats = await rpc('dev_monitoring_stats', {});
  assert.equal(stats.status, 401, JSON.stringify(stats.body));
});

test('a developer writes a setting over REST only after the PIN unlocks it', async () => {
  const dev = await signedIn(stack, { role: 'teacher' });
  sql(stack, `update public.profiles set role = 'admin' where id = '${dev.id}'`);
  const save = () => rpc('set_app_setting', { p_key: 'feature_battle', p_value: 'false' }, dev.token);

  const locked = await save();
  assert.equal(locked.status, 403);
  assert.equal(locked.body.message, 'DEV mode đang khoá — nhập PIN để mở khoá');
  assert.equal((await rpc('set_dev_pin', { p_pin: '246810' }, dev.token)).body, true);
  assert.ok([200, 204].includes((await save()).status));
  assert.equal(sql(stack, "select value from public.app_settings where key = 'feature_battle'"), 'false');
  await rpc('dev_lock', {}, dev.token);
  assert.equal((await save()).status, 403);
  assert.equal((await rpc('verify_dev_pin', { p_pin: '000000' }, dev.token)).body, false);
  assert.equal((await rpc('verify_dev_pin', { p_pin: '246810' }, dev.token)).body, true);
  assert.ok([200, 204].includes((await rpc('delete_app_setting', { p_key: 'feature_battle' }, dev.token)).status));
});

test('the stack writes its developer list into the database at start', () => {
  assert.equal(sql(stack, "select value from public.app_secrets where key = 'dev_emails'"), DEV_EMAILS);
  assert.equal(sql(stack, 'select array_to_string(public._dev_email_list(), \' \')'), "dev.one@x.vn o'brien@y.vn");
});
