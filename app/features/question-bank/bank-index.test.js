import { test } from 'node:test';
import assert from 'node:assert/strict';
import { BankIndex, mergeQuestions } from './bank-index.js';

const q = (id, stem, chapter, difficulty, createdAt, extra = {}) => ({ id, stem, chapter, difficulty, createdAt, ...extra });

test('merge by id: local first, the cloud copy replaces; listed newest first, a batch in its own order', () => {
  const local = [q('a', 'Cũ', 'Ch.1', 'Nhận biết', 5), q('b', 'Chỉ trên máy', 'Ch.1', undefined, 9), q('c', 'Lô 0', 'Ch.2', undefined, 7, { sortIdx: 0 })];
  const cloud = [q('a', 'Mới từ cloud', 'Ch.3', 'Vận dụng', 5, { owner: 'teacher' }), q('d', 'Lô 1', 'Ch.2', undefined, 7, { sortIdx: 1 })];
  const index = new BankIndex(mergeQuestions(local, cloud));
  assert.deepEqual(index.all.map((x) => x.id), ['b', 'c', 'd', 'a']);
  assert.equal(index.byId.get('a').stem, 'Mới từ cloud');
  assert.equal(index.size, 4);
});

test('filters: search is case-insensitive on the stem only, chapter and difficulty match exactly; choices in their orders', () => {
  const index = new BankIndex([
    q('1', 'Đơn phân của ADN là', 'Di truyền', 'Nhận biết', 6),
    q('2', 'Enzim LIGAZA nối các đoạn Okazaki', 'Di truyền', 'Thông hiểu', 5),
    q('3', 'Quần thể ngẫu phối', 'Ch.10', 'Vận dụng', 4),
    q('4', 'adn tái bản theo nguyên tắc', 'Ch.2', 'Thông hiểu', 3),
    q('5', 'Câu không phân loại', 'Ch.2', undefined, 2),
    q('6', 'Chương di truyền', 'di truyền', 'Nhận biết', 1),
  ]);
  const ids = (f) => index.filter(f).map((x) => x.id).join('');
  const cases = [
    [{}, '123456'],
    [{ text: 'adn' }, '14'],
    [{ text: 'ADN' }, '14'],
    [{ text: 'ligaza' }, '2'],
    [{ text: 'di truyền' }, '6'], // the stem only: chapter text does not match
    [{ chapter: 'Di truyền' }, '12'], // exact: not "di truyền"
    [{ difficulty: 'Thông hiểu' }, '24'],
    [{ text: 'adn', chapter: 'Ch.2' }, '4'],
    [{ text: 'adn', difficulty: 'Nhận biết' }, '1'],
    [{ text: 'không có' }, ''],
  ];
  for (const [f, want] of cases) assert.equal(ids(f), want, JSON.stringify(f));
  assert.deepEqual(index.chapters, ['Ch.10', 'Ch.2', 'Di truyền', 'di truyền']);
  assert.deepEqual(index.difficulties, ['Nhận biết', 'Thông hiểu', 'Vận dụng']);
});

test('typing letter by letter, deleting and changing a filter between keystrokes gives the same answers as a fresh scan', () => {
  const stems = ['Quang hợp', 'quang phổ', 'Hô hấp', 'Quần thể', 'quá trình quang hợp', 'Q'];
  const list = stems.map((s, i) => q(String(i), s, i % 2 ? 'Ch.1' : 'Ch.2', undefined, 100 - i));
  const index = new BankIndex(list);
  const fresh = (f) => new BankIndex(list).filter(f).map((x) => x.id);
  const steps = [
    { text: 'q' }, { text: 'qu' }, { text: 'qua' }, { text: 'quan' }, { text: 'quang' }, { text: 'quang h' },
    { text: 'quan' }, { text: 'quan', chapter: 'Ch.2' }, { text: 'quang', chapter: 'Ch.2' }, { text: 'quang' }, { text: '' },
  ];
  for (const f of steps) assert.deepEqual(index.filter(f).map((x) => x.id), fresh(f), JSON.stringify(f));
});
