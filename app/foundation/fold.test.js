import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fold, foldWithMap } from './fold.js';

test('search form: accents, tone marks and "đ" folded, case lowered, composed or not', () => {
  const cases = [
    ['Nhân đôi ADN', 'nhan doi adn'],
    ['ĐỘT BIẾN GEN', 'dot bien gen'],
    ['Quá trình nhân đôi'.normalize('NFD'), 'qua trinh nhan doi'],
    ['ươ ƯƠ ă Ă', 'uo uo a a'],
    ['x² + 1 = <b>', 'x² + 1 = <b>'],
    [null, ''],
  ];
  for (const [text, want] of cases) assert.equal(fold(text), want, String(text));
  assert.ok(fold('Trong quá trình nhân đôi ADN, enzim nào').includes(fold('nhan doi')));
  const { text, map } = foldWithMap('Đề Ôn');
  assert.equal(text, 'de on');
  assert.deepEqual(map, [0, 1, 2, 3, 4, 5]);
});
