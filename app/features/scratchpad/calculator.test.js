import { test } from 'node:test';
import assert from 'node:assert/strict';
import { evaluate, pressKey, freshCalc, completeExpression, ERROR_TEXT } from './calculator.js';

test('evaluate: precedence, associativity, unary minus, functions', () => {
  const cases = [
    ['2+3×4', 14],
    ['−2^2', 4],
    ['2^3^2', 512],
    ['2^−1', 0.5],
    ['10−4−3', 3],
    ['64÷4÷2', 8],
    ['−−3', 3],
    ['+3', 3],
    ['2×+3', 6],
    ['(1+2)×3', 9],
    ['√16+1', 5],
    ['√(9)×2', 6],
    ['log(1000)', 3],
    ['ln(1)', 0],
    ['sin(0)+cos(0)', 1],
    ['π', Math.PI],
    ['pi×2', Math.PI * 2],
    ['.5+1.', 1.5],
    ['2*3-1/2', 5.5],
  ];
  for (const [src, want] of cases) assert.ok(Math.abs(evaluate(src) - want) < 1e-12, `${src} → ${evaluate(src)}`);
});

test('evaluate refuses what it cannot read, never running code', () => {
  for (const src of ['', '5÷0', '1.2.3', '2π', '(1+2', '1+2)', '3+', '×3', 'sqrt(4)', 'constructor', '__proto__', 'alert(1)', '2;3', '√−1', 'e']) {
    assert.throws(() => evaluate(src), undefined, src);
  }
});

test('keys: editing, auto-closing, "Lỗi" and recovery', () => {
  const press = (keys, s = freshCalc()) => keys.reduce((st, k) => pressKey(st, k), s);
  assert.deepEqual(press(['(', '1', '+', '2', '=']), { expr: '3', display: '3' });
  assert.equal(press(['2', '+', '×', '3', '=']).display, '6'); // operator replaces operator
  assert.equal(press(['×']).expr, ''); // only a minus may start
  assert.equal(press(['−', '2', '^', '2', '=']).display, '4');
  assert.equal(press(['1', '+', '2', '⌫']).expr, '1+');
  assert.equal(press(['0', '.', '1', '+', '0', '.', '2', '=']).display, '0.3');
  assert.equal(press(['9', '+', '=']).display, '9'); // trailing operator dropped
  assert.equal(press(['=']).display, '0');
  assert.deepEqual(press(['sin', '0']).expr, 'sin(0');
  const err = press(['5', '÷', '0', '=']);
  assert.deepEqual(err, { expr: '5÷0', display: ERROR_TEXT });
  assert.deepEqual(pressKey(err, '⌫'), { expr: '5÷', display: '5÷' });
  assert.deepEqual(pressKey(err, '+'), { expr: '5÷0+', display: '5÷0+' });
  assert.deepEqual(pressKey(err, 'C'), freshCalc());
  assert.equal(completeExpression('((2+3'), '((2+3))');
  assert.equal(pressKey({ expr: 'constructor', display: 'x' }, '=').display, ERROR_TEXT);
});
