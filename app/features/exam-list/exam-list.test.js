import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { DB } from '../../foundation/db.js';
import { examSubject, examGrade, subjectCell, durationText, badgesByExam, deleteQuestion, ExamListModule } from './exam-list.js';

test('subject and grade of an exam: stored, then the questions, then the texts', () => {
  const q = (f) => ({ chapter: '', ...f });
  const cases = [
    [{ title: 'Đề 1', subject: 'Hoá học', grade: 'Lớp 10' }, [q({ aiSubject: 'Toán' })], 'Hoá học', 'Lớp 10'],
    [{ title: 'Đề Toán 12' }, [q({ aiSubject: 'Vật lý', aiGrade: 'Lớp 11' }), q({ aiSubject: 'Vật lý' }), q({ aiSubject: 'Toán' })], 'Vật lý', 'Lớp 11'],
    [{ title: 'Ôn tập' }, [q({ subject: 'Tin học', grade: 'Lớp 8' })], 'Tin học', 'Lớp 8'],
    [{ title: 'Kiểm tra Sinh 12' }, [], 'Sinh học', 'Lớp 12'],
    [{ title: 'Ôn tập nhanh' }, [q({ chapter: 'Chương 2' }), q({ chapter: 'Địa lý 12 — Tự nhiên' })], 'Địa lý', 'Lớp 12'],
    [{ title: 'Đề 15 phút' }, [q({ source: 'lop-11 toan.docx' })], 'Toán', 'Lớp 11'],
    [{ title: 'Đề 15 phút' }, [], '', ''],
  ];
  for (const [exam, qs, subject, grade] of cases) {
    assert.equal(examSubject(exam, qs), subject, exam.title);
    assert.equal(examGrade(exam, qs), grade, exam.title);
  }
  assert.deepEqual([subjectCell('Toán', 'Lớp 10'), subjectCell('Toán', ''), subjectCell('', 'Lớp 9'), subjectCell('', '')], ['Toán · Lớp 10', 'Toán', 'Lớp 9', '—']);
  assert.deepEqual([durationText(45), durationText(0), durationText(undefined), durationText(null), durationText('x')], ['45 phút', 'Không giới hạn', 'Không giới hạn', 'Không giới hạn', 'Không giới hạn']);
});

test('badges: one per active assignment, a single student named with the class', () => {
  const got = badgesByExam([
    { exam_id: 'e1', assigned_student_id: null, classes: { id: 'c1', name: '10A1' } },
    { exam_id: 'e1', assigned_student_id: 's1', classes: { id: 'c1', name: '10A1' }, profiles: { full_name: 'Nguyễn An' } },
    { exam_id: 'e2', assigned_student_id: 's2', classes: { id: 'c2', name: '11B' }, profiles: null },
  ]);
  assert.deepEqual(got.get('e1'), [{ label: '10A1', title: '' }, { label: 'Nguyễn An (10A1)', title: 'Đề cá nhân — chỉ HS này vào được' }]);
  assert.deepEqual(got.get('e2'), [{ label: 'HS (11B)', title: 'Đề cá nhân — chỉ HS này vào được' }]);
  assert.equal(deleteQuestion(1, 0), 'Xoá đề này? HS sẽ không thấy đề nữa.');
  assert.match(deleteQuestion(3, 2), /^Xoá 3 đề đã chọn\?\nCó 2 bài học sinh ĐÃ NỘP\./);
});

beforeEach(async () => {
  for (const s of DB.STORES) await DB.clear(s);
  document.body.innerHTML = '<section id="t-exam-list" class="page active"></section>';
  ExamListModule._root = null;
});
afterEach(() => {
  delete globalThis.Cloud;
});

test('an unreadable cloud list shows the local exams and a notice; a failed badge read shows "Chưa giao"', async () => {
  await DB.put('exams', { id: '11111111-1111-4111-8111-111111111111', title: 'Kiểm tra Sinh 12 <b>HK1</b>', duration: 0, questionIds: [], createdAt: 1 });
  await DB.put('exams', { id: '22222222-2222-4222-8222-222222222222', title: 'Toán 10', duration: 15, questionIds: ['x'], createdAt: 2 });
  globalThis.Cloud = { enabled: () => true, myExams: async () => { throw new Error('HTTP 500'); } };
  await ExamListModule.render();
  const page = document.getElementById('t-exam-list');
  assert.match(page.querySelector('.el-notice').textContent, /Không tải được danh sách đề trên cloud: HTTP 500/);
  assert.equal(page.querySelector('#el-count').textContent, '2 đề đã tạo');
  const rows = [...page.querySelectorAll('#el-rows tr')].map((tr) => [...tr.querySelectorAll('td')].slice(1, 7).map((td) => td.textContent.trim()));
  assert.deepEqual(rows, [
    ['Toán 10', 'Toán · Lớp 10', '1 câu', '222222', '15 phút', 'Chưa giao'],
    ['Kiểm tra Sinh 12 <b>HK1</b>', 'Sinh học · Lớp 12', '0 câu', '111111', 'Không giới hạn', 'Chưa giao'],
  ]);
  assert.equal(page.querySelectorAll('#el-rows b').length, 0);
});
