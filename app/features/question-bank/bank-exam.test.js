import { test } from 'node:test';
import assert from 'node:assert/strict';
import { BankExamDialog, countBy, minutesOf } from './bank-exam.js';
import { DB } from '../../foundation/db.js';
import { eventually } from '../../../tests/unit/eventually.mjs';

const $ = (sel) => document.querySelector(sel);
const click = (el) => el.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));

test('level and chapter counts, typed minutes', () => {
  const qs = [{ difficulty: 'Vận dụng', chapter: 'Ch.2' }, {}, { difficulty: 'Vận dụng' }, { difficulty: 'Nhận biết', chapter: 'Ch.2' }];
  assert.deepEqual(countBy(qs, 'difficulty', 'Khác'), [['Vận dụng', 2], ['Khác', 1], ['Nhận biết', 1]]);
  assert.deepEqual(countBy(qs, 'chapter', 'Ch.?'), [['Ch.2', 2], ['Ch.?', 2]]);
  for (const [typed, want] of [['30', 30], [' 90 ', 90], ['12.7', 12], ['', 45], ['abc', 45], ['0', 0]]) assert.equal(minutesOf(typed), want, typed);
});

test('connected, one student: no choice keeps the dialog open and saves nothing; a missing question stays in the exam', async () => {
  await DB.clear('exams');
  document.body.innerHTML = '<div id="toast-stack"></div>';
  const calls = [];
  globalThis.Cloud = {
    enabled: () => true,
    upsertExam: async (e) => { calls.push(['upsertExam', e.questionIds]); },
    listStudentsForTeacher: async () => [{ studentId: 's9', studentName: 'Trần Bình', classId: 'c2', className: '11B' }],
    assignExamToOneStudent: async (...args) => { calls.push(['one', ...args.slice(1)]); },
  };
  try {
    const q = (id, difficulty) => ({ id, stem: 'Câu ' + id, choices: ['A', 'B', 'C', 'D'].map((key) => ({ key, text: key })), correct: 'D', chapter: 'Ch.1', difficulty });
    const byId = new Map([['a', q('a', 'Thông hiểu')], ['c', q('c')]]);
    BankExamDialog.open(['a', 'gone', 'c'], byId);
    assert.equal($('.bx-panel .dlg-title').textContent, 'Tạo đề từ 2 câu đã chọn');
    assert.equal(document.querySelectorAll('.bx-q').length, 2);
    const one = $('input[name="bx-target"][value="one"]');
    one.checked = true;
    one.dispatchEvent(new Event('change', { bubbles: true }));
    await eventually(() => assert.equal($('#bx-student').textContent, '— Chọn học sinh —11B — Trần Bình'));
    click($('[data-bx="save"]'));
    await eventually(() => assert.match($('#toast-stack').textContent, /⚠ Chọn HS trước khi lưu đề/));
    assert.ok($('.bx-panel'), 'the dialog stays open');
    assert.deepEqual(await DB.all('exams'), []);

    $('#bx-student').value = '0';
    click($('[data-bx="save"]'));
    await eventually(() => assert.ok(!$('.bx-panel'), 'the dialog closes')); // a bare element in a failed assertion takes seconds to print
    const [exam] = await DB.all('exams');
    assert.deepEqual(exam.questionIds, ['a', 'gone', 'c']);
    assert.deepEqual(calls, [['upsertExam', ['a', 'gone', 'c']], ['one', 's9', 'c2']]);
    assert.match($('#toast-stack').textContent, /✓ Đã tạo đề "Đề từ 2 câu — .*" với 2 câu/);
  } finally {
    delete globalThis.Cloud;
  }
});
