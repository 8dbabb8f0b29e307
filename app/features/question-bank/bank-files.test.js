import { test } from 'node:test';
import assert from 'node:assert/strict';
import { planJSONImport, itemsOfJSON, sizeProblem, recordOfItem } from './bank-files.js';

const MIB = 1024 * 1024;
const choices = (...texts) => texts.map((text, i) => ({ key: 'ABCD'[i], text }));
const rec = (id, stem, extra = {}) => ({ id, stem, choices: choices('1', '2', '3', '4'), correct: 'B', chapter: 'Ch.1', createdAt: 10, ...extra });

test('re-importing the bank\'s own export adds nothing; a question deleted since comes back with its id', () => {
  const bank = [
    rec('11111111-1111-4111-8111-111111111111', 'Đơn phân của ADN là', { difficulty: 'Nhận biết', sourceQuote: 'ADN gồm các nuclêôtit' }),
    rec('22222222-2222-4222-8222-222222222222', 'Enzim nối Okazaki', { owner: 'teacher' }),
    rec('33333333-3333-4333-8333-333333333333', 'Bộ ba kết thúc'),
  ];
  const exported = JSON.parse(JSON.stringify(bank, null, 2));
  assert.deepEqual(planJSONImport(exported, bank), { fresh: [], duplicates: 3, invalid: 0 });

  const plan = planJSONImport(exported, bank.slice(1));
  assert.equal(plan.duplicates, 2);
  assert.deepEqual(plan.fresh, [bank[0]]);
  // the owner of an exported cache copy is not carried into the importing teacher's bank
  assert.equal(planJSONImport(exported, []).fresh[1].owner, undefined);
});

test('shared question files: items without ids are matched by content; bad items are counted; file order is kept', () => {
  const bank = [rec('44444444-4444-4444-8444-444444444444', 'Thủ đô của Việt Nam?')];
  const shared = {
    type: 'voxamel-questions', version: 1, count: 5,
    questions: [
      { stem: '  thủ đô của  Việt Nam? ', choices: choices('1', '2', '3', '4'), correct: 'B' }, // same as the bank's, spacing and case aside
      { stem: 'Sông dài nhất Việt Nam?', choices: choices('Hồng', 'Mê Kông', 'Đà', 'Mã'), correct: 'B', chapter: 'Địa lý', difficulty: 'Nhận biết', source_quote: 'Mê Kông dài nhất', explanation: 'Vì…', subject: 'Địa lý' },
      { stem: 'Sông dài nhất Việt Nam?', choices: choices('Hồng', 'Mê Kông', 'Đà', 'Mã'), correct: 'B' }, // twice in the file
      { stem: 'Thiếu đáp án', choices: choices('1', '2', '3', '4') },
      { stem: 'Núi cao nhất?', choices: ['Fansipan', 'Bà Đen', 'Ngọc Linh', 'Tây Côn Lĩnh'], correct: 'a' },
    ],
  };
  const items = itemsOfJSON(shared);
  const { fresh, duplicates, invalid } = planJSONImport(items, bank);
  assert.deepEqual([fresh.length, duplicates, invalid], [2, 2, 1]);
  const [river, mountain] = fresh;
  assert.deepEqual([river.chapter, river.difficulty, river.sourceQuote, river.aiExplanation, river.aiSubject], ['Địa lý', 'Nhận biết', 'Mê Kông dài nhất', 'Vì…', 'Địa lý']);
  assert.deepEqual([mountain.chapter, mountain.correct, mountain.choices[0]], ['Khác', 'A', { key: 'A', text: 'Fansipan' }]);
  assert.ok(river.createdAt > mountain.createdAt, 'newest first lists the file in its order');
  assert.notEqual(river.id, mountain.id);
});

test('JSON shapes, field types and the size limit', () => {
  assert.equal(itemsOfJSON([1]).length, 1);
  assert.equal(itemsOfJSON({ questions: [] }).length, 0);
  for (const bad of [null, 'x', 3, { items: [] }]) assert.equal(itemsOfJSON(bad), null);
  // a field of the wrong type is left out rather than stored
  assert.equal(recordOfItem({ ...rec('x', 'Câu'), difficulty: { $: 1 } }).difficulty, undefined);
  const cases = [[10 * MIB, 10, ''], [10 * MIB + 1, 10, '❌ File quá lớn (10.0 MB). Giới hạn 10 MB mỗi file.'], [3 * MIB, 2, '❌ File quá lớn (3.0 MB). Giới hạn 2 MB mỗi file.'], [10 * MIB + 1, Infinity, '']];
  for (const [size, mb, want] of cases) assert.equal(sizeProblem(size, mb), want, `${size} / ${mb}`);
  assert.equal(sizeProblem(11 * MIB), '❌ File quá lớn (11.0 MB). Giới hạn 10 MB mỗi file.', 'default setting: 10 MB');
});
