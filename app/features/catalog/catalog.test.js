import { test, beforeEach, afterEach, mock } from 'node:test';
import assert from 'node:assert/strict';
import { Cloud } from '../../cloud/cloud.js';
import { Catalog, KINDS, CACHE_MS } from './catalog-reader.js';
import { scopedSuggestions, visibleChips, movedOrder, writeErrorText } from './catalog.js';

// The real memo of the request client over a stand-in for the catalog's REST operations.
let reads;
beforeEach(() => {
  reads = [];
  Cloud.memoInvalidate();
  globalThis.Cloud = Object.assign(Object.create(Cloud), {
    enabled: () => true,
    listSubjects: async () => { reads.push('subject'); return [{ id: 's1', name: 'Hoá học' }]; },
    listTerms: async (kind, parent) => { reads.push(kind + (parent ? '|' + parent : '')); return [{ id: 't1', name: 'Vô cơ', parent_subject: parent ?? null, sort_order: 2 }]; },
    createTerm: async () => ({}),
    createSubject: async () => ({}),
    renameSubject: async () => {},
    renameTerm: async () => {},
  });
});
afterEach(() => {
  delete globalThis.Cloud;
  mock.timers.reset();
});

test('the catalog cache: reused for 15 s, dropped by a write of its kind; a subject rename also drops chapters and styles', async () => {
  mock.timers.enable({ apis: ['Date'], now: 1_000_000 });
  assert.deepEqual(KINDS, ['grade', 'topic', 'subject', 'chapter', 'difficulty', 'style']);
  assert.deepEqual(await Catalog.chapters('Hoá học'), [{ id: 't1', name: 'Vô cơ', parentSubject: 'Hoá học', sortOrder: 2 }]);
  await Catalog.chapters('Hoá học');
  await Catalog.styles('Hoá học');
  await Catalog.grades();
  await Catalog.subjects();
  assert.deepEqual(reads, ['chapter|Hoá học', 'style|Hoá học', 'grade', 'subject']);
  mock.timers.tick(CACHE_MS - 1);
  await Catalog.grades();
  assert.equal(reads.length, 4, 'still fresh just before 15 s');
  mock.timers.tick(1);
  await Catalog.grades();
  assert.equal(reads.at(-1), 'grade', 'read again at 15 s');

  await Catalog.chapters('Hoá học');
  reads.length = 0;
  await Catalog.add('topic', '  Đọc hiểu ');
  await Catalog.grades();
  await Catalog.chapters('Hoá học');
  assert.deepEqual(reads, [], 'a topic write leaves other kinds cached');
  await Catalog.add('grade', 'Lớp 10');
  await Catalog.grades();
  assert.deepEqual(reads, ['grade'], 'a write of its kind drops it');
  await Catalog.rename('subject', 's1', 'Hóa học');
  await Catalog.subjects();
  await Catalog.chapters('Hoá học');
  await Catalog.styles('Hoá học');
  assert.deepEqual(reads, ['grade', 'subject', 'chapter|Hoá học', 'style|Hoá học']);
});

test('catalog writes need a connection and a name; lists are empty without one', async () => {
  await assert.rejects(Catalog.add('grade', '   '), /Tên không được để trống\./);
  globalThis.Cloud.enabled = () => false;
  assert.deepEqual(await Catalog.grades(), []);
  await assert.rejects(Catalog.add('grade', 'Lớp 10'), /Cần đăng nhập tài khoản giáo viên \(Supabase\) để lưu danh mục\./);
});

test('suggestions, chips, reordering and duplicate messages', () => {
  assert.deepEqual(scopedSuggestions('chapter', 'Hóa học'), ['Hoá đại cương', 'Hoá vô cơ', 'Hoá hữu cơ']);
  assert.deepEqual(scopedSuggestions('style', 'tiếng anh'), ['Grammar', 'Vocabulary', 'Reading', 'Pronunciation']);
  assert.deepEqual(scopedSuggestions('chapter', 'Lập trình C++ & AI'), []);
  const entries = [{ name: 'lớp 10' }, { name: 'Ôn thi THPT'.normalize('NFD') }];
  assert.deepEqual(visibleChips(['Lớp 6', 'Lớp 9', 'Lớp 10', 'Lớp 11', 'Lớp 12', 'Ôn thi THPT'], entries, 3), ['Lớp 6', 'Lớp 9', 'Lớp 11']);
  const list = [{ id: 'a' }, { id: 'b' }, { id: 'c' }];
  assert.deepEqual(movedOrder(list, 'b', -1).map((e) => e.id), ['b', 'a', 'c']);
  assert.deepEqual(movedOrder(list, 'b', 1).map((e) => e.id), ['a', 'c', 'b']);
  assert.equal(movedOrder(list, 'a', -1), null);
  assert.equal(movedOrder(list, 'c', 1), null);
  assert.deepEqual(writeErrorText(new Error('duplicate key value violates unique constraint')), ['Mục này đã tồn tại', 'danger']);
  assert.deepEqual(writeErrorText(new Error('HTTP 500')), ['Lỗi: HTTP 500', 'danger']);
});
