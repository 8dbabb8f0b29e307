import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { DB, TIME_FIELD } from './db.js';

function req(r) {
  return new Promise((resolve, reject) => {
    r.onsuccess = () => resolve(r.result);
    r.onerror = () => reject(r.error);
  });
}

beforeEach(async () => {
  if (DB._db) DB._db.close();
  DB._db = null;
  await req(indexedDB.deleteDatabase('voxamel'));
});

test('a version-2 store without the owner index is upgraded in place and keeps its rows', async () => {
  const old = indexedDB.open('voxamel', 2);
  old.onupgradeneeded = () => {
    for (const s of ['files', 'questions', 'exams', 'results']) old.result.createObjectStore(s, { keyPath: 'id' });
  };
  const v2 = await req(old);
  const tx = v2.transaction(['questions', 'exams'], 'readwrite');
  tx.objectStore('questions').put({ id: 'q1', stem: 'Câu 1', owner: 'student' });
  tx.objectStore('questions').put({ id: 'q2', stem: 'Câu 2' });
  tx.objectStore('exams').put({ id: 'e1', title: 'Đề', owner: 'cloud' });
  await new Promise((r) => { tx.oncomplete = r; });
  v2.close();

  const db = await DB.open();
  assert.equal(db.version, DB.VERSION);
  for (const s of DB.STORES) assert.ok(db.transaction(s).objectStore(s).indexNames.contains('owner'), s);
  assert.deepEqual((await DB.all('questions')).map((r) => r.id), ['q1', 'q2']);
  assert.deepEqual((await DB.allByOwner('questions', 'student')).map((r) => r.id), ['q1']);
  assert.deepEqual((await DB.allByOwner('questions', undefined)).map((r) => r.id), ['q2']);
  assert.equal((await DB.get('exams', 'e1')).title, 'Đề');
  assert.strictEqual(await DB.open(), db, 'one kept connection');
});

test('a version-3 store with records gains the time indexes in place: rows and the owner index are kept, newest reads work', async () => {
  const old = indexedDB.open('voxamel', 3);
  old.onupgradeneeded = () => {
    for (const s of ['files', 'questions', 'exams', 'results']) old.result.createObjectStore(s, { keyPath: 'id' }).createIndex('owner', 'owner', { unique: false });
  };
  const v3 = await req(old);
  const tx = v3.transaction(['questions', 'results', 'files'], 'readwrite');
  for (let i = 0; i < 30; i++) tx.objectStore('questions').put({ id: 'q' + String(i).padStart(2, '0'), createdAt: 1000 + (i % 10), sortIdx: i, owner: i % 2 ? 'teacher' : undefined });
  tx.objectStore('questions').put({ id: 'no-time', stem: 'không có createdAt' });
  tx.objectStore('questions').put({ id: 'text-time', createdAt: 'hôm qua' });
  tx.objectStore('results').put({ id: 'r1', submittedAt: 5 });
  tx.objectStore('results').put({ id: 'r2', submittedAt: 9 });
  tx.objectStore('files').put({ id: 'f1', uploadedAt: 1 });
  await new Promise((r) => { tx.oncomplete = r; });
  v3.close();

  const db = await DB.open();
  assert.equal(db.version, 4);
  for (const s of DB.STORES) {
    const names = [...db.transaction(s).objectStore(s).indexNames];
    assert.deepEqual(names.sort(), ['owner', TIME_FIELD[s]].sort(), s);
  }
  assert.equal(await DB.count('questions'), 32);
  assert.equal((await DB.allByOwner('questions', 'teacher')).length, 15);
  // the newest 5: times 1009 (three rows) and 1008 (three rows): the whole tie at the edge comes along
  const top = await DB.newest('questions', 5);
  assert.deepEqual(top.map((r) => r.createdAt), [1009, 1009, 1009, 1008, 1008, 1008]);
  assert.deepEqual(new Set(top.map((r) => r.id)), new Set(['q09', 'q19', 'q29', 'q08', 'q18', 'q28']));
  // rows without a numeric time are not in the order
  assert.equal((await DB.newest('questions', 100)).length, 30);
  assert.deepEqual((await DB.newest('results', 1)).map((r) => r.id), ['r2']);
  assert.deepEqual(await DB.newest('exams', 3), []);
  // a later write is in the order at once
  await DB.put('questions', { id: 'new', createdAt: 2000 });
  assert.deepEqual((await DB.newest('questions', 1)).map((r) => r.id), ['new']);
});

test('each: every row in key order, a batch at a time; an empty store; a listener that throws stops the read', async () => {
  const rows = Array.from({ length: 25 }, (_, i) => ({ id: 'k' + String(i).padStart(2, '0'), createdAt: i }));
  await DB.putMany('questions', rows.slice().reverse());
  const batches = [];
  assert.equal(await DB.each('questions', (b) => batches.push(b.map((r) => r.id)), { batch: 10 }), 25);
  assert.deepEqual(batches.map((b) => b.length), [10, 10, 5]);
  assert.deepEqual(batches.flat(), rows.map((r) => r.id));
  batches.length = 0;
  assert.equal(await DB.each('questions', (b) => batches.push(b), { batch: 5 }), 25, 'an exact multiple of the batch');
  assert.deepEqual(batches.map((b) => b.length), [5, 5, 5, 5, 5]);
  let calls = 0;
  assert.equal(await DB.each('exams', () => calls++), 0);
  assert.equal(calls, 0);
  await assert.rejects(DB.each('questions', () => { throw new Error('stop'); }, { batch: 10 }), /stop/);
});

test('operations: put, get, count, del of a missing key, clear, reset, stats', async () => {
  const row = { id: 'f1', name: 'a.docx' };
  assert.strictEqual(await DB.put('files', row), row);
  await DB.put('files', { id: 'f1', name: 'b.docx' });
  assert.equal((await DB.get('files', 'f1')).name, 'b.docx');
  assert.equal(await DB.get('files', 'nope'), undefined);
  await DB.del('files', 'nope');
  await DB.put('results', { id: 'r1' });
  // several ids in one read, in their order; by owner through the index
  assert.deepEqual((await DB.getMany('files', ['nope', 'f1'])).map((r) => r && r.name), [undefined, 'b.docx']);
  assert.deepEqual(await DB.getMany('files', []), []);
  await DB.putMany('questions', [{ id: 'q1', owner: 'student' }, { id: 'q2', owner: 'battle' }, { id: 'q3' }, { id: 'q4', owner: 'student' }]);
  assert.deepEqual([await DB.count('questions'), await DB.count('questions', 'student'), await DB.count('questions', 'battle')], [4, 2, 1]);
  await DB.clear('questions');
  assert.deepEqual(await DB.stats(), { files: { count: 1 }, questions: { count: 0 }, exams: { count: 0 }, results: { count: 1 } });
  await DB.clear('files');
  assert.equal(await DB.count('files'), 0);
  assert.equal(await DB.count('results'), 1);
  const log = console.log;
  console.log = () => {};
  await DB.reset().finally(() => { console.log = log; });
  assert.equal(await DB.count('results'), 0);
  await assert.rejects(DB.put('nostore', { id: 1 }));
  await assert.rejects(DB.put('files', { name: 'no id' }));
});

test('a newer version asked by another page closes the kept connection; the next call reopens', async () => {
  await DB.put('files', { id: 'a' });
  const first = DB._db;
  first.onversionchange(); // what the browser calls when another page upgrades
  assert.equal(DB._db, null);
  assert.equal((await DB.get('files', 'a')).id, 'a');
  assert.notStrictEqual(DB._db, first);
});

test('repair removes stale cache rows by role', async () => {
  const seed = {
    files: [['f-own'], ['f-stu', 'student'], ['f-cloud', 'cloud']],
    questions: [['q-own'], ['q-stu', 'student'], ['q-bat', 'battle'], ['q-cloud', 'cloud'], ['q-t', 'teacher']],
    exams: [['e-own'], ['e-stu', 'student'], ['e-bat', 'battle'], ['e-cloud', 'cloud'], ['e-t', 'teacher']],
    results: [['r-stu', 'student'], ['r-bat', 'battle'], ['r-x']],
  };
  const cases = [
    ['student', { exams: 4, questions: 0, files: 0 }, { exams: ['e-stu'] }],
    ['teacher', { exams: 2, questions: 2, files: 1, results: 3 },
      { files: ['f-cloud', 'f-own'], questions: ['q-cloud', 'q-own', 'q-t'], exams: ['e-cloud', 'e-own', 'e-t'], results: [] }],
    ['admin', { exams: 2, questions: 2, files: 1, results: 3 }, { results: [] }],
    [null, { exams: 0, questions: 0, files: 0 }, { exams: ['e-bat', 'e-cloud', 'e-own', 'e-stu', 'e-t'], results: ['r-bat', 'r-stu', 'r-x'] }],
    ['parent', { exams: 0, questions: 0, files: 0 }, { questions: ['q-bat', 'q-cloud', 'q-own', 'q-stu', 'q-t'] }],
  ];
  for (const [role, counts, left] of cases) {
    for (const s of DB.STORES) await DB.clear(s);
    for (const [store, rows] of Object.entries(seed)) for (const [id, owner] of rows) await DB.put(store, owner ? { id, owner } : { id });
    assert.deepEqual(await DB.repair(role), counts, String(role));
    for (const [store, ids] of Object.entries(left)) assert.deepEqual((await DB.all(store)).map((r) => r.id), ids, `${role} ${store}`);
  }
});

test('repair keeps results waiting to be sent; another user signing in clears the previous user\'s records but those', async () => {
  localStorage.clear();
  const put = async () => {
    for (const s of DB.STORES) await DB.clear(s);
    await DB.put('questions', { id: 'q1' });
    await DB.put('exams', { id: 'e1', owner: 'student' });
    await DB.put('files', { id: 'f1', owner: 'student' });
    await DB.put('results', { id: 'sent', owner: 'student' });
    await DB.put('results', { id: 'waiting', owner: 'student', unsent: true, unsentBy: 'u1' });
  };
  const ids = async (store) => (await DB.all(store)).map((r) => r.id);

  await put();
  assert.deepEqual((await DB.repair('teacher', 'u1')).results, 1);
  assert.deepEqual(await ids('results'), ['waiting'], 'a teacher sign-in keeps the unsent attempt');

  await put();
  await DB.repair('student', 'u1');
  assert.deepEqual([await ids('questions'), await ids('exams'), await ids('results')], [['q1'], ['e1'], ['sent', 'waiting']], 'same user: all stays');
  const out = await DB.repair('student', 'u2');
  assert.deepEqual(out.previousUser, { files: 1, questions: 1, exams: 1, results: 1 });
  assert.deepEqual([await ids('files'), await ids('questions'), await ids('exams'), await ids('results')], [[], [], [], ['waiting']]);
  assert.equal(localStorage.getItem('voxamel_db_user'), 'u2');
});
