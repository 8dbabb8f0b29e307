import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseJSONFile, jsonErrorPlace } from './json-text.js';

test('a JSON file that does not parse is reported in Vietnamese with its line and column', () => {
  const cases = [
    ['{"a": 1,\n  "b": 2\n  "c": 3}', 'dòng 3, cột 3'],
    ['{"questions": [', 'dòng 1, cột 16'],
    ['', 'dòng 1, cột 1'],
  ];
  for (const [text, where] of cases) {
    assert.throws(() => parseJSONFile(text), (err) => {
      assert.equal(err.message, `File không phải JSON hợp lệ (${where})`);
      assert.ok(err.cause instanceof SyntaxError, 'the engine error is kept for the log');
      return true;
    });
  }
  assert.deepEqual(parseJSONFile('\uFEFF{"a": [1]}'), { a: [1] }, 'a byte-order mark is allowed');
  assert.deepEqual(jsonErrorPlace('{\n\n  x', 'Unexpected token in JSON at position 5 (line 3 column 3)'), { line: 3, column: 3 });
  assert.deepEqual(jsonErrorPlace('{\n\n  x', 'Unexpected token in JSON at position 5'), { line: 3, column: 3 });
});
