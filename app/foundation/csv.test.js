import { test } from 'node:test';
import assert from 'node:assert/strict';
import { csvCell, csvLine, csvText } from './csv.js';

test('cells: quotes doubled, formulas defused, numbers kept', () => {
  const cases = [
    ['Nguyễn Văn A', 'auto', 'Nguyễn Văn A'],
    ['Lê "Bé" Ba', 'auto', '"Lê ""Bé"" Ba"'],
    ['a,b', 'auto', '"a,b"'],
    ['dòng\nhai', 'auto', '"dòng\nhai"'],
    ['=HYPERLINK("x")', 'auto', '"\'=HYPERLINK(""x"")"'],
    ['+84 912', 'auto', "'+84 912"],
    ['-1', 'auto', "'-1"],
    ['@cmd', 'always', '"\'@cmd"'],
    ['\tx', 'auto', "'\tx"],
    [-5, 'auto', '-5'],
    [6.67, 'always', '"6.67"'],
    [null, 'always', '""'],
    [undefined, 'auto', ''],
  ];
  for (const [value, quote, want] of cases) assert.equal(csvCell(value, { quote }), want, String(value));
});

test('a file starts with the byte-order mark and joins lines with a line feed', () => {
  const text = csvText([csvLine(['Hạng', 'Họ tên']), [1, 'An, Bình']]);
  assert.equal(text, '\uFEFFHạng,Họ tên\n1,"An, Bình"');
});
