import { test } from 'node:test';
import assert from 'node:assert/strict';
import { findSubject, findGrade, gradeNumber } from './subject-grade.js';

test('the subject finder reads whole words, two-word names first', () => {
  const cases = [
    ['Kiểm tra Sinh 12', 'Sinh học'],
    ['Địa lý 12 — chương 3', 'Địa lý'],
    ['Ôn tập nhanh', ''],
    ['Đề Tiếng Anh 9', 'Tiếng Anh'],
    ['Ngữ văn 11: Chí Phèo', 'Ngữ văn'],
    ['toan-10 hàm số', 'Toán'],
    ['Vật lí 10', 'Vật lý'],
    ['Lý thuyết dao động', 'Vật lý'],
    ['Hoá học hữu cơ', 'Hoá học'],
    ['Lịch sử Việt Nam', 'Lịch sử'],
    ['Tin học 8', 'Tin học'],
    ['Công nghệ 7', 'Công nghệ'],
    ['GDCD 6', 'Gdcd'],
    ['Bài kiểm tra 15 phút', ''],
    ['', ''],
    [null, ''],
  ];
  for (const [text, want] of cases) assert.equal(findSubject(text), want, String(text));
});

test('the grade finder takes "lớp N", "grade N" and a subject followed by 6–12', () => {
  const cases = [
    ['Kiểm tra Sinh 12', 'Lớp 12'],
    ['lop-11', 'Lớp 11'],
    ['Lớp_3 cộng trừ', 'Lớp 3'],
    ['Grade 7 review', 'Lớp 7'],
    ['Toán 5', ''], // below 6 only with "lớp"
    ['Hoá 10', 'Lớp 10'],
    ['Lớp 13', ''],
    ['Đề 15 phút', ''],
    ['Địa lý 12', 'Lớp 12'],
  ];
  for (const [text, want] of cases) assert.equal(findGrade(text), want, text);
  assert.deepEqual(['Lớp 2', 'Lớp 12', '', null, 'abc 123'].map(gradeNumber), [2, 12, 0, 0, 0]);
});
