// Parent reports through the service with the client library, one table per question: who may create a
// report (the class's teacher, for an approved student only), who reads the stored rows, that nobody
// writes them directly, and reading by token (the exact token only, the same error for every miss,
// expiry, the count, the eight columns and names without addresses) for anon, T (the class's teacher),
// T2 (another teacher), S (the student) and C (a classmate).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startStack } from '../../tests/lib/services.mjs';
import { client, signedIn, sql, waitForSchema } from '../../cloud/tests/helpers.mjs';

const MISSING = 'Báo cáo không tồn tại hoặc đã hết hạn';
const NOT_TEACHER = 'Bạn không phải giáo viên của lớp này';
const NOT_MEMBER = 'Học sinh không thuộc lớp này';
const BAD_CONTENT = 'Nội dung báo cáo không hợp lệ';
const CONTENT = { period: 'Tháng 11/2026', stats: { count: 3, avg: '8.67' }, strong: 'Giỏi <b>', weak: '', next: 'Ôn tập', comment: 'Em & ngoan' };

let stack;
const who = {};
let klass;
let otherClass;
before(async () => {
  stack = await startStack();
  await waitForSchema(stack, '/rest/v1/student_reports?select=id&limit=1');
  const people = await Promise.all([
    signedIn(stack, { role: 'teacher', full_name: 'Cô Lan' }),
    signedIn(stack, { role: 'teacher', full_name: 'Thầy Minh' }),
    signedIn(stack, { role: 'student', full_name: '   ' }),
    signedIn(stack, { role: 'student', full_name: 'Lê Chi' }),
    signedIn(stack, { role: 'student', full_name: 'Trần Bình' }),
    signedIn(stack, { role: 'student', full_name: 'Phạm Dũng' }),
    signedIn(stack, { role: 'student', full_name: 'Võ Em' }),
  ]);
  [who.T, who.T2, who.S, who.C, who.P, who.K, who.B] = people;
  who.anon = { client: client(stack) };
  const code = () => Math.random().toString(36).slice(2, 8);
  [klass, otherClass] = sql(stack, `
    insert into public.classes (teacher_id, name, join_code) values
      ('${who.T.id}', 'Lớp 9A <1>', '${code()}'), ('${who.T2.id}', 'Lớp 11B', '${code()}') returning id;`).split('\n');
  sql(stack, `insert into public.class_members (class_id, student_id, status) values
    ('${klass}', '${who.S.id}', 'approved'), ('${klass}', '${who.C.id}', 'approved'),
    ('${klass}', '${who.P.id}', 'pending'), ('${klass}', '${who.K.id}', 'kicked'),
    ('${otherClass}', '${who.B.id}', 'approved');`);
});
after(async () => {
  await stack?.stop();
});

const create = (actor, student, classId, content = CONTENT) => who[actor].client.rpc('create_student_report',
  { p_student_id: who[student].id, p_class_id: classId, p_period_label: 'Tháng 11/2026', p_content: content });
const byToken = (actor, token) => who[actor].client.rpc('get_student_report_by_token', { p_token: token });
const views = (token) => Number(sql(stack, `select view_count from public.student_reports where token = '${token}'`));

test('who may create a report', async () => {
  const cases = [
    // actor, student, class, content, error (null: made)
    ['T', 'S', 'own', CONTENT, null],
    ['T', 'P', 'own', CONTENT, NOT_MEMBER],
    ['T', 'K', 'own', CONTENT, NOT_MEMBER],
    ['T', 'B', 'own', CONTENT, NOT_MEMBER],
    ['T', 'B', 'other', CONTENT, NOT_TEACHER],
    ['T2', 'S', 'own', CONTENT, NOT_TEACHER],
    ['S', 'S', 'own', CONTENT, NOT_TEACHER],
    ['C', 'S', 'own', CONTENT, NOT_TEACHER],
    ['T', 'S', 'own', null, BAD_CONTENT],
    ['T', 'S', 'own', ['a'], BAD_CONTENT],
    ['T', 'S', 'own', 'văn bản', BAD_CONTENT],
  ];
  for (const [actor, student, cls, content, expected] of cases) {
    const { data, error } = await create(actor, student, cls === 'own' ? klass : otherClass, content);
    const label = `${actor} for ${student} in ${cls} class, content ${JSON.stringify(content)?.slice(0, 20)}`;
    if (expected) {
      assert.equal(error?.message, expected, label);
    } else {
      assert.equal(error, null, label);
      assert.equal(data.length, 1, label);
      assert.match(data[0].token, /^[0-9a-f]{32}$/, label);
    }
  }
  const anon = await create('anon', 'S', klass);
  assert.ok(anon.error, 'an anonymous caller creates nothing');
  assert.equal(sql(stack, `select count(*) from public.student_reports where class_id in ('${klass}', '${otherClass}')`), '1');
});

test('the stored rows: read by their teacher and student only, written by nobody directly', async () => {
  const { data: [made] } = await create('T', 'S', klass);
  const seen = {};
  for (const actor of ['anon', 'T', 'T2', 'S', 'C']) {
    const { data, error } = await who[actor].client.from('student_reports').select('id,token,view_count').eq('id', made.id);
    assert.equal(error, null, actor);
    seen[actor] = data.length;
  }
  assert.deepEqual(seen, { anon: 0, T: 1, T2: 0, S: 1, C: 0 });

  const row = { student_id: who.S.id, class_id: klass, teacher_id: who.T.id, token: 'a'.repeat(32), content: CONTENT };
  for (const actor of ['anon', 'T', 'S']) {
    const ins = await who[actor].client.from('student_reports').insert(row);
    assert.ok(ins.error, `${actor} inserts no row`);
    const upd = await who[actor].client.from('student_reports').update({ view_count: 99, expires_at: '2099-01-01T00:00:00Z' })
      .eq('id', made.id).select('id');
    assert.deepEqual(upd.error ? [] : upd.data, [], `${actor} changes no row`);
    const del = await who[actor].client.from('student_reports').delete().eq('id', made.id).select('id');
    assert.deepEqual(del.error ? [] : del.data, [], `${actor} deletes no row`);
  }
  assert.equal(sql(stack, `select view_count || ' ' || (expires_at < now() + interval '31 days')
    from public.student_reports where id = '${made.id}'`), '0 true');
  assert.equal(sql(stack, `select count(*) from public.student_reports where token = '${'a'.repeat(32)}'`), '0');
});

test('reading by token: the exact token only, counted once per read, the same error for every miss', async () => {
  const { data: [made] } = await create('T', 'S', klass);
  const token = made.token;

  for (const actor of ['anon', 'T', 'T2', 'S', 'C']) {
    const { data, error } = await byToken(actor, token);
    assert.equal(error, null, actor);
    assert.equal(data.length, 1, actor);
    const [r] = data;
    assert.deepEqual(Object.keys(r).sort(),
      ['class_name', 'content', 'created_at', 'expires_at', 'id', 'period_label', 'student_name', 'teacher_name'], actor);
    assert.equal(r.student_name, who.S.email.split('@')[0], 'a blank name falls back to the address\'s first part');
    assert.equal(r.teacher_name, 'Cô Lan');
    assert.equal(r.class_name, 'Lớp 9A <1>');
    assert.deepEqual(r.content, CONTENT);
    assert.ok(!JSON.stringify(r).includes('@'), 'no address in the answer');
  }
  assert.equal(views(token), 5, 'five reads, five counts');

  const misses = ['', ' ', '%', '*', '.*', token.slice(0, 16) + '%', token.toUpperCase(), ` ${token}`, `${token}0`,
    `${token.slice(0, 31)}_`, `${token.slice(0, 31)}.`, "' or '1'='1", '0'.repeat(32), null];
  for (const miss of misses) {
    const { data, error } = await byToken('anon', miss);
    assert.equal(error?.message, MISSING, `token ${JSON.stringify(miss)}`);
    assert.equal(data, null);
  }
  for (const filter of ['like', 'ilike']) {
    const { data } = await who.anon.client.from('student_reports').select('token')[filter]('token', '*');
    assert.deepEqual(data ?? [], [], `no row through a ${filter} filter`);
  }
  assert.equal(views(token), 5, 'misses count nothing');

  // expiry: the same error once the date has passed, and no count; moving it back opens it again
  sql(stack, `update public.student_reports set expires_at = now() - interval '1 second' where id = '${made.id}'`);
  for (const actor of ['anon', 'T', 'S']) {
    const { error } = await byToken(actor, token);
    assert.equal(error?.message, MISSING, `${actor} after expiry`);
  }
  assert.equal(views(token), 5, 'an expired report counts nothing');
  sql(stack, `update public.student_reports set expires_at = now() + interval '1 minute' where id = '${made.id}'`);
  assert.equal((await byToken('anon', token)).data.length, 1);
  assert.equal(views(token), 6);
});
