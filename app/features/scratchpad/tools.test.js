import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  fractionFigures, fractionCell, fractionStep, numberLineJump, abacusClick, counterAction, removeNote, readShapes, addShape, shapePath,
} from './tools.js';

test('fractions: figures, cells and steps within their bounds', () => {
  assert.deepEqual(fractionFigures({ total: 6, shaded: 3 }), { plain: '3/6', reduced: '1/2', decimal: '0.5', percent: '50' });
  assert.deepEqual(fractionFigures({ total: 12, shaded: 0 }), { plain: '0/12', reduced: '0/1', decimal: '0', percent: '0' });
  assert.equal(fractionFigures({ total: 3, shaded: 1 }).decimal, '0.333');
  assert.equal(fractionFigures({ total: 'x', shaded: 99 }).plain, '4/12'); // a saved state of the wrong shape
  assert.equal(fractionCell({ total: 12, shaded: 4 }, 3).shaded, 3); // the cell that ends the shading unshades it
  assert.equal(fractionCell({ total: 12, shaded: 4 }, 7).shaded, 8);
  assert.deepEqual(fractionStep({ total: 1, shaded: 1 }, 'total', -1), { total: 1, shaded: 1 });
  assert.deepEqual(fractionStep({ total: 24, shaded: 24 }, 'total', 1), { total: 24, shaded: 24 });
  assert.deepEqual(fractionStep({ total: 5, shaded: 5 }, 'total', -1), { total: 4, shaded: 4 });
});

test('number line, abacus, counters, notes, shapes', () => {
  let s = numberLineJump(undefined, 7);
  s = numberLineJump(s, 3);
  assert.deepEqual(s, { pos: 3, lines: ['0 + 7 = 7', '7 − 4 = 3'] });
  for (let i = 0; i < 10; i++) s = numberLineJump(s, i);
  assert.equal(s.lines.length, 8);
  assert.deepEqual(abacusClick(undefined, 0, 2).rows, [2, 3]);
  assert.deepEqual(abacusClick(undefined, 1, 6).rows, [5, 7]);
  let c = counterAction(undefined, 'remove');
  assert.equal(c.have, 0);
  c = counterAction(counterAction(c, 'add'), 'give');
  assert.deepEqual([c.have, c.given], [0, 1]);
  assert.deepEqual([counterAction(c, 'give').given, counterAction(c, 'take').have], [1, 1]);
  assert.deepEqual(removeNote({ items: ['x'] }, 0), { items: [''] });
  const sh = addShape(addShape(readShapes(null), 'star'), 'arrow');
  assert.deepEqual(sh.items.map((x) => [x.id, x.cx, x.cy, x.s]), [[1, 200, 150, 50], [2, 200, 150, 50]]);
  assert.equal(sh.selected, 2);
  assert.match(shapePath('right', 10), /^M-10,10 L10,10 L-10,-10 Z$/);
  assert.equal(shapePath('nope', 10), '');
});
