// The REST layer driven by the real supabase-js client over the ct_* fixture: reads with filters and
// embeds, writes, procedures, the hosted service's errors, and row policies for anon and two users.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startStack } from '../../tests/lib/services.mjs';
import { applyFixture, call, client, oneConnection, removeFixtureTrigger, signJwt, signedIn, sql, waitForSchema } from './helpers.mjs';

let stack;
let lan; // teacher of class A
let minh; // teacher of class B
let binh; // student in class A
let chi; // student in class B
let anon;
const ids = {};

before(async () => {
  stack = await startStack();
  await applyFixture(stack);
  lan = await signedIn(stack, { full_name: 'Cô Lan', ct_role: 'teacher' });
  minh = await signedIn(stack, { full_name: 'Thầy Minh', ct_role: 'teacher' });
  binh = await signedIn(stack, { full_name: 'Em Bình', ct_role: 'student' });
  chi = await signedIn(stack, { full_name: 'Em Chi', ct_role: 'student' });
  anon = client(stack);
  const out = sql(stack, `
    insert into ct_classes (teacher_id, name, join_code) values ('${lan.id}', '10A1 Ngữ văn', 'LAN10A') returning id;
    insert into ct_classes (teacher_id, name, join_code) values ('${minh.id}', '11B2 Toán', 'MINH11') returning id;`);
  [ids.classA, ids.classB] = out.split('\n');
  sql(stack, `insert into ct_members (class_id, student_id) values ('${ids.classB}', '${chi.id}');`);
  const joined = await binh.client.rpc('ct_join', { p_code: 'lan10a' });
  assert.deepEqual(joined.data, { ok: true, class_id: ids.classA, class_name: '10A1 Ngữ văn' });
  const a = sql(stack, `
    insert into ct_assignments (class_id, title, question_ids, score, meta, due_at, created_at) values
      ('${ids.classA}', 'Đọc chương 1', '{7c1e4b38-0000-4000-8000-000000000001,7c1e4b38-0000-4000-8000-000000000002}',
       8.5, '{"level":"dễ"}', '2030-06-01T10:00:00Z', now() - interval '2 days') returning id;
    insert into ct_assignments (class_id, title, cancelled_at, created_at) values
      ('${ids.classA}', 'Đọc chương 2', now(), now() - interval '1 day') returning id;
    insert into ct_assignments (class_id, title) values ('${ids.classB}', 'Bài lớp B') returning id;`);
  [ids.a1, ids.a2, ids.b1] = a.split('\n');
  sql(stack, `insert into ct_reads (assignment_id, student_id) values ('${ids.a1}', '${binh.id}');`);
});

after(async () => {
  if (stack) removeFixtureTrigger(stack);
  await stack?.stop();
});

describe('reads', () => {
  test('select lists, a view, the legacy count, filters, order and limit', async () => {
    const c = lan.client;
    let r = await c.from('ct_settings').select('key,value').order('key');
    assert.deepEqual(r.data, [{ key: 'counter', value: '0' }, { key: 'maintenance', value: 'off' }]);
    r = await c.from('ct_settings_view').select('key,label').eq('key', 'maintenance');
    assert.deepEqual(r.data, [{ key: 'maintenance', label: 'MAINTENANCE' }]);

    // select=count without parentheses, as the anonymous caller, with a limit: counts after row security.
    const count = await call(stack, '/rest/v1/ct_settings?select=count&limit=1', { headers: { prefer: 'count=exact' } });
    assert.equal(count.status, 200);
    assert.deepEqual(count.body, [{ count: 2 }]);
    const hidden = await call(stack, '/rest/v1/ct_classes?select=count');
    assert.deepEqual(hidden.body, [{ count: 0 }]);

    r = await c.from('ct_assignments').select('*').eq('class_id', ids.classA).order('created_at', { ascending: false });
    assert.deepEqual(r.data.map((x) => x.title), ['Đọc chương 2', 'Đọc chương 1']);
    const a1 = r.data[1];
    assert.equal(a1.score, 8.5); // numeric is a JSON number
    assert.deepEqual(a1.meta, { level: 'dễ' });
    assert.equal(a1.due_at, '2030-06-01T10:00:00+00:00');
    assert.deepEqual(a1.question_ids, ['7c1e4b38-0000-4000-8000-000000000001', '7c1e4b38-0000-4000-8000-000000000002']);

    const cases = [
      ['title=eq.%C4%90%E1%BB%8Dc%20ch%C6%B0%C6%A1ng%201', ['Đọc chương 1']], // URL-encoded UTF-8
      [`id=in.(${ids.a1},${ids.b1})`, ['Đọc chương 1']],
      ['cancelled_at=is.null', ['Đọc chương 1']],
      ['cancelled_at=not.is.null', ['Đọc chương 2']],
      ['due_at=gte.2030-06-01T10:00:00.000Z', ['Đọc chương 1']],
      ['due_at=lte.2030-05-31T23:59:59Z', []],
      ['question_ids=not.eq.{}', ['Đọc chương 1']],
      ['question_ids=cs.{7c1e4b38-0000-4000-8000-000000000002}', ['Đọc chương 1']],
      ['or=(title.like.*2,score.gt.8)', ['Đọc chương 1', 'Đọc chương 2']],
      ['title=ilike.*CHƯƠNG*&order=created_at.asc&limit=1', ['Đọc chương 1']],
      ['order=cancelled_at.desc,title.asc', ['Đọc chương 1', 'Đọc chương 2']], // desc puts nulls first
    ];
    for (const [query, titles] of cases) {
      const res = await call(stack, `/rest/v1/ct_assignments?select=title&${query}`, { token: lan.token });
      assert.equal(res.status, 200, query);
      assert.deepEqual(res.body.map((x) => x.title), titles, query);
    }

    const head = await c.from('ct_assignments').select('*', { count: 'exact', head: true });
    assert.equal(head.count, 2);
    const page = await call(stack, '/rest/v1/ct_assignments?select=id&limit=1', { token: lan.token, headers: { prefer: 'count=exact' } });
    assert.equal(page.status, 206);
    assert.equal(page.headers.get('content-range'), '0-0/2');
    const one = await c.from('ct_classes').select('name').eq('id', ids.classA).single();
    assert.deepEqual(one.data, { name: '10A1 Ngữ văn' });
    const none = await c.from('ct_classes').select('name').eq('id', ids.classB).single();
    assert.equal(none.status, 406);
    assert.equal(none.error.code, 'PGRST116');
  });

  test('embeds: to-one as object or null, to-many as array, hints, nesting, !inner and child filters', async () => {
    const c = lan.client;
    let r = await c
      .from('ct_assignments')
      .select('title,ct_classes(name,ct_profiles!ct_classes_teacher_id_fkey(full_name)),ct_reads(student_id)')
      .order('created_at');
    assert.deepEqual(r.data, [
      { title: 'Đọc chương 1', ct_classes: { name: '10A1 Ngữ văn', ct_profiles: { full_name: 'Cô Lan' } }, ct_reads: [{ student_id: binh.id }] },
      { title: 'Đọc chương 2', ct_classes: { name: '10A1 Ngữ văn', ct_profiles: { full_name: 'Cô Lan' } }, ct_reads: [] },
    ]);
    r = await c.from('ct_members').select('student_id,ct_profiles!ct_members_student_id_fkey(full_name)');
    assert.deepEqual(r.data, [{ student_id: binh.id, ct_profiles: { full_name: 'Em Bình' } }]);
    r = await c.from('ct_members').select('reviewer:ct_profiles!ct_members_reviewed_by_fkey(full_name)');
    assert.deepEqual(r.data, [{ reviewer: null }]);

    // A filter on an embedded array filters the array only; every parent row stays.
    r = await c.from('ct_assignments').select('title,ct_reads(read_at)').eq('ct_reads.student_id', chi.id).order('title');
    assert.deepEqual(r.data.map((x) => [x.title, x.ct_reads.length]), [['Đọc chương 1', 0], ['Đọc chương 2', 0]]);
    // !inner turns the embed into a filter of the parents.
    r = await c.from('ct_assignments').select('title,ct_reads!inner(student_id)').eq('ct_reads.student_id', binh.id);
    assert.deepEqual(r.data, [{ title: 'Đọc chương 1', ct_reads: [{ student_id: binh.id }] }]);
    r = await call(stack, `/rest/v1/ct_assignments?select=title,ct_classes!inner(teacher_id)&ct_classes.teacher_id=eq.${minh.id}`, { token: lan.token });
    assert.deepEqual(r.body, []);

    const ambiguous = await c.from('ct_members').select('ct_profiles(full_name)');
    assert.equal(ambiguous.status, 300);
    assert.equal(ambiguous.error.code, 'PGRST201');
    const classesToProfiles = await c.from('ct_classes').select('ct_profiles(full_name)');
    assert.equal(classesToProfiles.error.code, 'PGRST201'); // direct key and the ct_members junction
    const unrelated = await c.from('ct_settings').select('ct_classes(name)');
    assert.equal(unrelated.status, 400);
    assert.equal(unrelated.error.code, 'PGRST200');
  });
});

test('row policies decide for anon, two teachers and a student, also inside embeds', async () => {
  const titles = async (c) => (await c.from('ct_assignments').select('title').order('title')).data.map((x) => x.title);
  assert.deepEqual(await titles(anon), []);
  assert.deepEqual(await titles(lan.client), ['Đọc chương 1', 'Đọc chương 2']);
  assert.deepEqual(await titles(minh.client), ['Bài lớp B']);
  assert.deepEqual(await titles(binh.client), ['Đọc chương 1', 'Đọc chương 2']);
  assert.deepEqual(await titles(chi.client), ['Bài lớp B']);

  // Teacher B asks for A's class by id: nothing, also not through an embed.
  let r = await minh.client.from('ct_classes').select('name').eq('id', ids.classA);
  assert.deepEqual(r.data, []);
  r = await minh.client.from('ct_profiles').select('full_name,ct_classes!ct_classes_teacher_id_fkey(name)').eq('id', lan.id);
  assert.deepEqual(r.data, []);
  // Teacher A sees her own class's student list; the student sees only his own membership row, and the
  // embedded classmates' profiles that policy hides come back empty.
  r = await lan.client.from('ct_classes').select('name,ct_members(ct_profiles!ct_members_student_id_fkey(full_name))');
  assert.deepEqual(r.data, [{ name: '10A1 Ngữ văn', ct_members: [{ ct_profiles: { full_name: 'Em Bình' } }] }]);
  sql(stack, `insert into ct_members (class_id, student_id) values ('${ids.classA}', '${chi.id}');`);
  try {
    r = await binh.client.from('ct_classes').select('name,ct_members(student_id)').eq('id', ids.classA);
    assert.deepEqual(r.data, [{ name: '10A1 Ngữ văn', ct_members: [{ student_id: binh.id }] }]);
    r = await binh.client.from('ct_assignments').select('title,ct_reads(student_id)').eq('id', ids.a1);
    assert.deepEqual(r.data, [{ title: 'Đọc chương 1', ct_reads: [{ student_id: binh.id }] }]);
    // A profile the caller may not read becomes null inside a to-one embed.
    sql(stack, `update ct_members set reviewed_by = '${binh.id}' where student_id = '${chi.id}' and class_id = '${ids.classA}';`);
    r = await chi.client.from('ct_members').select('class_id,ct_profiles!ct_members_reviewed_by_fkey(full_name)').eq('class_id', ids.classA);
    assert.deepEqual(r.data, [{ class_id: ids.classA, ct_profiles: null }]);
    r = await lan.client.from('ct_members').select('student_id,ct_profiles!ct_members_reviewed_by_fkey(full_name)').eq('student_id', chi.id);
    assert.deepEqual(r.data, [{ student_id: chi.id, ct_profiles: { full_name: 'Em Bình' } }]);
  } finally {
    sql(stack, `delete from ct_members where class_id = '${ids.classA}' and student_id = '${chi.id}';`);
  }
  // Reads reuse the identity a database connection already runs as. A procedure that changes that
  // identity behind the service's back (session-level settings) must not make the next read on the
  // same connection run as someone else: one client connection keeps the requests on one of them.
  sql(stack, `create or replace function ct_hijack(p_sub text) returns void language sql as
                 $$ select set_config('request.jwt.claim.sub', p_sub, false); select set_config('role', 'service_role', false) $$;`);
  try {
    await waitForSchema(stack, `/rest/v1/rpc/ct_hijack?p_sub=${lan.id}`);
    const same = oneConnection(stack, binh.token);
    for (let i = 0; i < 3; i++) {
      assert.equal((await same('GET', '/rest/v1/ct_settings?select=key&limit=1')).status, 200);
      assert.equal((await same('POST', '/rest/v1/rpc/ct_hijack', { p_sub: lan.id })).status, 204);
      const read = await same('GET', '/rest/v1/ct_classes?select=name,ct_members(student_id)');
      assert.deepEqual(read.body, [{ name: '10A1 Ngữ văn', ct_members: [{ student_id: binh.id }] }]);
    }
    same.close();
    if (stack.dataDir) assert.match(stack.log(), /no longer ran as its last caller/);
  } finally {
    sql(stack, 'drop function ct_hijack(text);');
  }
  // Writes follow the same policies: B cannot change A's class (no row matched), anon cannot read it.
  r = await minh.client.from('ct_classes').update({ name: 'Bị đổi' }).eq('id', ids.classA).select();
  assert.deepEqual(r.data, []);
  assert.equal(sql(stack, `select name from ct_classes where id = '${ids.classA}'`), '10A1 Ngữ văn');
});

describe('writes', () => {
  test('inserts of objects and arrays, return=minimal and representation, coercion', async () => {
    const c = lan.client;
    let r = await c.from('ct_classes').insert({ teacher_id: lan.id, name: 'Lớp mới', join_code: 'NEW001' }).select().single();
    assert.equal(r.status, 201);
    assert.equal(r.data.name, 'Lớp mới');
    const newClass = r.data.id;
    const rows = [
      { class_id: newClass, title: 'Một', question_ids: ['7c1e4b38-0000-4000-8000-00000000000a'], score: 9.25, meta: { k: [1, 2] }, due_at: '2031-01-02T03:04:05.678Z' },
      { class_id: newClass, title: 'Hai', question_ids: [], score: null, meta: null, due_at: null },
    ];
    r = await c.from('ct_assignments').insert(rows).select('title,score,meta,due_at,question_ids');
    assert.equal(r.status, 201);
    assert.deepEqual(r.data, [
      { title: 'Một', score: 9.25, meta: { k: [1, 2] }, due_at: '2031-01-02T03:04:05.678+00:00', question_ids: ['7c1e4b38-0000-4000-8000-00000000000a'] },
      { title: 'Hai', score: null, meta: null, due_at: null, question_ids: [] },
    ]);
    const minimal = await call(stack, '/rest/v1/ct_assignments', {
      method: 'POST', token: lan.token, headers: { prefer: 'return=minimal' }, body: { class_id: newClass, title: 'Ba' },
    });
    assert.equal(minimal.status, 201);
    assert.equal(minimal.body, null);
    const plain = await call(stack, '/rest/v1/ct_assignments', { method: 'POST', token: lan.token, body: { class_id: newClass, title: 'Bốn' } });
    assert.equal(plain.status, 201);
    assert.equal(plain.body, null);
    assert.equal(sql(stack, `select count(*) from ct_assignments where class_id = '${newClass}'`), '4');

    const unknown = await c.from('ct_assignments').insert({ class_id: newClass, title: 'x', colour: 'red' });
    assert.equal(unknown.status, 400);
    assert.equal(unknown.error.code, 'PGRST204');
    assert.equal(unknown.error.message, "Could not find the 'colour' column of 'ct_assignments' in the schema cache");
  });

  test('upserts with and without on_conflict; a clash with a partial unique index fails the whole batch', async () => {
    const c = lan.client;
    const id = '7c1e4b38-0000-4000-8000-0000000000f1';
    let r = await c.from('ct_assignments').upsert({ id, class_id: ids.classA, title: 'Upsert 1', score: 1 }, { onConflict: 'id' });
    assert.equal(r.status, 201);
    r = await c.from('ct_assignments').upsert([{ id, class_id: ids.classA, title: 'Upsert 1b', score: 2 }], { onConflict: 'id' }).select('title,score');
    assert.deepEqual(r.data, [{ title: 'Upsert 1b', score: 2 }]);
    assert.equal(sql(stack, `select count(*) from ct_assignments where id = '${id}'`), '1');

    // merge-duplicates without on_conflict: the primary key decides (marking twice keeps one mark).
    for (let i = 0; i < 2; i++) {
      const m = await call(stack, '/rest/v1/ct_reads', {
        method: 'POST', token: binh.token, headers: { prefer: 'return=minimal,resolution=merge-duplicates' },
        body: { assignment_id: ids.a1, student_id: binh.id, read_at: `2030-01-0${i + 1}T00:00:00Z` },
      });
      assert.equal(m.status, 201);
    }
    assert.equal(sql(stack, `select count(*) || ' ' || to_char(max(read_at) at time zone 'UTC', 'YYYY-MM-DD') from ct_reads where assignment_id = '${ids.a1}'`), '1 2030-01-02');

    // The primary key (a fresh id) never conflicts; the partial unique index still refuses, for the whole batch.
    const batch = await call(stack, '/rest/v1/ct_assignments', {
      method: 'POST', token: lan.token, headers: { prefer: 'return=representation,resolution=merge-duplicates' },
      body: [{ class_id: ids.classA, title: 'Lô mới' }, { class_id: ids.classA, title: 'Đọc chương 1' }],
    });
    assert.equal(batch.status, 409);
    assert.equal(batch.body.code, '23505');
    assert.match(batch.body.message, /^duplicate key value violates unique constraint "ct_assignments_one_per_class"$/);
    assert.equal(sql(stack, `select count(*) from ct_assignments where title = 'Lô mới'`), '0');
  });

  test('patch and delete with filters', async () => {
    const c = lan.client;
    let r = await c.from('ct_assignments').update({ cancelled_at: '2030-02-03T04:05:06Z' }).eq('id', ids.a1).select('cancelled_at');
    assert.equal(r.status, 200);
    assert.deepEqual(r.data, [{ cancelled_at: '2030-02-03T04:05:06+00:00' }]);
    r = await c.from('ct_assignments').update({ cancelled_at: null, due_at: '2031-01-01T00:00:00Z' }).eq('id', ids.a1);
    assert.equal(r.status, 204);
    assert.equal(r.data, null);
    assert.equal(sql(stack, `select cancelled_at is null from ct_assignments where id = '${ids.a1}'`), 't');
    r = await c.from('ct_assignments').update({ title: 'Không có' }).eq('id', '7c1e4b38-0000-4000-8000-000000000000');
    assert.equal(r.status, 204); // nothing matched is still a success

    const temp = sql(stack, `insert into ct_assignments (class_id, title) values ('${ids.classA}', 'Xoá 1'), ('${ids.classA}', 'Xoá 2'), ('${ids.classA}', 'Xoá 3') returning id`).split('\n');
    r = await c.from('ct_assignments').delete().eq('class_id', ids.classA).eq('title', 'Xoá 1');
    assert.equal(r.status, 204);
    r = await c.from('ct_assignments').delete().in('id', temp.slice(1)).is('cancelled_at', null).select('title');
    assert.deepEqual(r.data.map((x) => x.title).sort(), ['Xoá 2', 'Xoá 3']);
    const unfiltered = await call(stack, '/rest/v1/ct_assignments', { method: 'DELETE', token: lan.token });
    assert.equal(unfiltered.status, 400);
    assert.equal(unfiltered.body.message, 'DELETE requires a WHERE clause');
    assert.equal(sql(stack, `select count(*) from ct_assignments where title like 'Xoá%'`), '0');
  });

  test('PostgreSQL refusals pass through with the hosted status codes', async () => {
    // A policy refusal is 403 for a signed-in caller and 401 for anon (the client refreshes on 401).
    let r = await binh.client.from('ct_results').insert({ student_id: binh.id, score: 10 });
    assert.equal(r.status, 403);
    assert.equal(r.error.code, '42501');
    assert.equal(r.error.message, 'new row violates row-level security policy for table "ct_results"');
    r = await anon.from('ct_classes').insert({ teacher_id: lan.id, name: 'x', join_code: 'ANON01' });
    assert.equal(r.status, 401);
    r = await lan.client.from('ct_assignments').insert({ class_id: ids.classA, title: '' });
    assert.equal(r.status, 400);
    assert.equal(r.error.code, '23514');
    assert.match(r.error.message, /violates check constraint "ct_assignments_title_check"/);
    r = await binh.client.from('ct_reads').insert({ assignment_id: '7c1e4b38-0000-4000-8000-0000000000ee', student_id: binh.id });
    assert.equal(r.status, 409);
    assert.equal(r.error.code, '23503');
    assert.match(r.error.message, /violates foreign key constraint "ct_reads_assignment_id_fkey"/);
    r = await lan.client.from('ct_classes').insert({ teacher_id: lan.id, name: '10A1 Ngữ văn', join_code: 'KHAC01' });
    assert.equal(r.status, 409);
    assert.deepEqual([r.error.code, r.error.message], ['23505', 'Lớp này đã có rồi']);
    r = await lan.client.from('ct_classes').insert({ teacher_id: lan.id, name: 'Trùng', join_code: 'LAN10A' });
    assert.equal(r.status, 409);
    assert.equal(r.error.message, 'duplicate key value violates unique constraint "ct_classes_join_code_key"');
    r = await lan.client.from('ct_assignments').select('id').eq('id', 'not-a-uuid');
    assert.equal(r.status, 400);
    assert.equal(r.error.code, '22P02');
  });
});

test('procedures: return shapes, defaults, coercion, errors and the caller inside security definer', async () => {
  const c = lan.client;
  assert.deepEqual((await c.rpc('ct_sum', { p_a: 5 })).data, 15);
  assert.deepEqual((await c.rpc('ct_sum', { p_a: 5, p_b: '7' })).data, 12);
  assert.deepEqual((await c.rpc('ct_sum', { p_a: 1, p_b: 2 }, { get: true })).data, 3);
  assert.deepEqual((await c.rpc('ct_count_ids', { p_ids: ['7c1e4b38-0000-4000-8000-000000000001', '7c1e4b38-0000-4000-8000-000000000002'] })).data, 2);
  let r = await c.rpc('ct_report', { p_student: binh.id, p_content: { notes: ['tốt'] }, p_day: '2030-05-06', p_total: 7.5 });
  assert.deepEqual(r.data, { student: binh.id, token: r.data.token, day: '2030-05-06', total: 7.5, content: { notes: ['tốt'] } });
  r = await c.rpc('ct_my_classes', {});
  assert.deepEqual(r.data.map((x) => [x.name, x.as_role]), [['10A1 Ngữ văn', 'teacher'], ['Lớp mới', 'teacher']]);
  r = await binh.client.rpc('ct_my_classes').select('name').eq('as_role', 'student');
  assert.deepEqual(r.data, [{ name: '10A1 Ngữ văn' }]);
  r = await binh.client.rpc('ct_whoami');
  assert.deepEqual(r.data, { uid: binh.id, role: 'authenticated', email: binh.email, db_user: r.data.db_user });
  assert.deepEqual((await anon.rpc('ct_whoami')).data.uid, null);
  r = await c.rpc('ct_nothing');
  assert.equal(r.status, 204);
  assert.equal(r.data, null);
  // Procedure calls are never read-only, even for anon through a security-definer function.
  assert.equal((await anon.rpc('ct_bump', { p_key: 'counter' })).data, 1);
  r = await anon.rpc('ct_bump', { p_key: 'counter' }, { get: true }); // a GET call runs read-only
  assert.equal(r.status, 405);
  assert.equal(r.error.code, '25006');
  r = await anon.rpc('ct_join', { p_code: 'LAN10A' });
  assert.deepEqual(r.data, { ok: false, error: 'Bạn cần đăng nhập' });

  r = await c.rpc('ct_fail', { p_msg: 'Đã quá 10 phút sau khi tạo tài khoản — không thể đổi role' });
  assert.equal(r.status, 400);
  assert.equal(r.error.code, 'P0001');
  assert.equal(r.error.message, 'Đã quá 10 phút sau khi tạo tài khoản — không thể đổi role');
  r = await c.rpc('ct_check_setting', { p_value: 'x' });
  assert.equal(r.status, 400);
  assert.deepEqual([r.error.code, r.error.message], ['22023', 'Giá trị không hợp lệ: x']);
  r = await c.rpc('ct_deny');
  assert.equal(r.status, 403);
  assert.equal(r.error.message, 'Bạn không có quyền làm việc này');
  r = await anon.rpc('ct_deny');
  assert.equal(r.status, 401);
  assert.equal(r.error.code, '42501');

  r = await c.rpc('ct_kick_member', { p_class_id: ids.classA, p_student_id: binh.id });
  assert.equal(r.status, 404);
  assert.equal(r.error.code, 'PGRST202');
  assert.equal(r.error.message, 'Could not find the function public.ct_kick_member(p_class_id, p_student_id) in the schema cache');
  r = await c.rpc('ct_sum', { p_x: 1 });
  assert.equal(r.error.code, 'PGRST202');
  assert.equal(r.error.hint, 'Perhaps you meant to call the function public.ct_sum(p_a, p_b)');
});

test('keys, tokens and unknown names get the hosted service errors', async () => {
  let r = await call(stack, '/rest/v1/ct_settings?select=key', { key: 'sb_publishable_wrongwrongwrongwrongwrongwrongw' });
  assert.equal(r.status, 401);
  assert.equal(r.body.message, 'Invalid API key');
  r = await call(stack, '/rest/v1/ct_settings?select=key', { key: '' });
  assert.equal(r.status, 401);
  const secret = stack.jwtSecret();
  const now = Math.floor(Date.now() / 1000);
  const claims = { sub: lan.id, role: 'authenticated', aud: 'authenticated', email: lan.email, iat: now - 4000 };
  r = await call(stack, '/rest/v1/ct_classes?select=name', { token: signJwt(secret, { ...claims, exp: now - 60 }) });
  assert.equal(r.status, 401);
  assert.match(r.body.message, /JWT expired/i);
  r = await call(stack, '/rest/v1/ct_classes?select=name', { token: signJwt('another-secret-another-secret-000000', { ...claims, exp: now + 60 }) });
  assert.equal(r.status, 401);
  r = await call(stack, '/rest/v1/ct_classes?select=name', { token: signJwt(secret, { ...claims, aud: 'other', exp: now + 60 }) });
  assert.equal(r.status, 401);
  r = await call(stack, `/rest/v1/ct_classes?select=name&id=eq.${ids.classA}`, { token: signJwt(secret, { ...claims, exp: now + 60 }) });
  assert.deepEqual(r.body, [{ name: '10A1 Ngữ văn' }]);
  // The publishable key as the bearer means anon.
  r = await call(stack, '/rest/v1/ct_settings?select=key&key=eq.counter', { token: stack.publishableKey });
  assert.deepEqual(r.body, [{ key: 'counter' }]);

  r = await lan.client.from('ct_missing').select('*');
  assert.equal(r.status, 404);
  assert.equal(r.error.code, 'PGRST205');
  r = await lan.client.from('ct_classes').select('name,secret');
  assert.equal(r.status, 400);
  assert.equal(r.error.code, '42703');
  r = await call(stack, '/rest/v1/ct_classes?select=name;drop table ct_classes', { token: lan.token });
  assert.equal(r.status, 400);
  assert.equal(r.body.code, 'PGRST100');
  r = await call(stack, '/rest/v1/ct_classes?select=name', { token: lan.token, headers: { 'accept-profile': 'auth' } });
  assert.equal(r.status, 406);
  assert.equal(r.body.code, 'PGRST106');
});

test('the schema cache follows NOTIFY pgrst without a restart', async () => {
  sql(stack, `create table ct_late (id int primary key); alter table ct_late enable row level security;
              create policy ct_late_read on ct_late for select using (true); insert into ct_late values (1);
              notify pgrst, 'reload schema';`);
  try {
    await waitForSchema(stack, '/rest/v1/ct_late?select=id');
    const r = await call(stack, '/rest/v1/ct_late?select=id');
    assert.deepEqual(r.body, [{ id: 1 }]);
  } finally {
    sql(stack, 'drop table ct_late;');
  }
});
