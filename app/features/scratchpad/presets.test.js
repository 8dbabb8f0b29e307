import { test } from 'node:test';
import assert from 'node:assert/strict';
import { choosePreset, examSubjectGrade, toolTabs, PRESETS } from './presets.js';

test('presets from subject and grade', () => {
  const cases = [
    ['Toán', 'Lớp 2', 'young-math'],
    ['toán', 'lớp 3', 'young-math'],
    ['Toán', 'Lớp 12', 'advanced-math'],
    ['Đại số', '10', 'advanced-math'],
    ['Toán', 'Lớp 7', 'math'],
    ['Toán', '', 'math'],
    ['Hình học', 'Lớp 5', 'math'],
    ['Vật lý', 'Lớp 11', 'science'],
    ['Hoá học', '', 'science'],
    ['Sinh học', 'Lớp 9', 'science'],
    ['Ngữ văn', 'Lớp 10', 'language'],
    ['Tiếng Anh', '', 'language'],
    ['Địa lý', 'Lớp 12', 'general'],
    ['Lịch sử', '', 'general'],
    ['', '', 'general'],
  ];
  for (const [subject, grade, want] of cases) assert.equal(choosePreset(subject, grade), want, `${subject}/${grade}`);
});

test('subject and grade: the exam, its title, then its first five questions', () => {
  assert.deepEqual(examSubjectGrade({ title: 'Kiểm tra Toán lop-11' }), { subject: 'Toán', grade: 'Lớp 11' });
  assert.deepEqual(examSubjectGrade({ subject: 'Ngữ văn', grade: 'Lớp 6', title: 'Toán 12' }), { subject: 'Ngữ văn', grade: 'Lớp 6' });
  const qs = [null, { chapter: 'Chương 1' }, { aiSubject: 'Toán' }, { source: 'Đề cương lớp 2' }, { chapter: 'x' }, { aiGrade: 'Lớp 9' }];
  assert.deepEqual(examSubjectGrade({ title: 'Ôn tập' }, qs), { subject: 'Toán', grade: 'Lớp 2' });
  assert.deepEqual(examSubjectGrade({ title: 'Ôn tập' }, [{}, {}, {}, {}, {}, { aiSubject: 'Toán' }]), { subject: '', grade: '' });
  assert.equal(choosePreset(...Object.values(examSubjectGrade({ title: 'Ôn tập' }, qs))), 'young-math');
});

test('tabs: suggestions first, then the rest in table order', () => {
  const tabs = toolTabs('language');
  assert.deepEqual(tabs.slice(0, 2).map((t) => [t.key, t.suggested]), [['notes', true], ['canvas', true]]);
  assert.equal(tabs.length, 10);
  assert.equal(tabs[2].key, 'counter');
  assert.ok(!tabs[2].suggested);
  assert.equal(PRESETS['young-math'].opens, 'counter');
});
