// The exam list in Chromium on the real stack, signed in for real: a teacher with 250 exams sees the
// badges of every active assignment (a class, one student with the class, a cancelled one hidden),
// read in chunks past the first hundred exams; deleting an exam a student has submitted keeps the
// student's result (exam id cleared, title kept).
import { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { browserTest, closeBrowser } from '../lib/browser.mjs';
import { openPageOnStack, startStack } from '../lib/services.mjs';
import { createUser, rest, signedIn } from '../lib/accounts.mjs';

const EXAMS = 250;
let stack;
before(async () => { stack = await startStack(); });
after(async () => { await stack?.stop(); await closeBrowser(); });

browserTest('badges for a teacher with 250 exams; deleting a submitted exam keeps the student\'s result', async ({ page }) => {
  const teacher = await createUser(stack, { role: 'teacher', fullName: 'Cô Lan' });
  const student = await createUser(stack, { role: 'student', fullName: 'Nguyễn An' });
  const q = randomUUID();
  await rest(stack, '/questions', { method: 'POST', body: { id: q, owner_id: teacher.id, stem: 'Câu 1', choices: [], correct: 'A' } });
  const base = Date.now();
  // exam i is the i-th newest: "Đề 001" first
  const exams = Array.from({ length: EXAMS }, (_, i) => ({
    id: randomUUID(), owner_id: teacher.id, title: `Đề ${String(i + 1).padStart(3, '0')}`, duration_min: i === 0 ? 0 : 15,
    question_ids: [q], created_at: new Date(base - i * 60_000).toISOString(),
  }));
  await rest(stack, '/exams', { method: 'POST', body: exams });
  const [klass] = await rest(stack, '/classes', { method: 'POST', body: { teacher_id: teacher.id, name: '10A1' }, prefer: 'return=representation' });
  await rest(stack, '/class_members', { method: 'POST', body: { class_id: klass.id, student_id: student.id, status: 'approved' } });
  const [first, second, third, last] = [exams[0], exams[1], exams[2], exams[EXAMS - 1]];
  await rest(stack, '/exam_assignments', { method: 'POST', body: [
    { exam_id: first.id, class_id: klass.id, assigned_student_id: null, cancelled_at: null },
    { exam_id: first.id, class_id: klass.id, assigned_student_id: student.id, cancelled_at: null },
    { exam_id: second.id, class_id: klass.id, assigned_student_id: null, cancelled_at: new Date().toISOString() },
    { exam_id: last.id, class_id: klass.id, assigned_student_id: null, cancelled_at: null },
  ] });
  const [result] = await rest(stack, '/results', { method: 'POST', prefer: 'return=representation', body: {
    exam_id: third.id, student_id: student.id, exam_title: third.title, score: 8, correct_count: 1, total_count: 1,
  } });

  await openPageOnStack(page, stack);
  await signedIn(page, stack, teacher);
  await page.evaluate(() => Nav.go('teacher/exam-list'));
  await page.waitForFunction((n) => document.querySelectorAll('#el-rows tr').length === n, EXAMS, { timeout: 30_000 });
  assert.equal(await page.textContent('#el-count'), `${EXAMS} đề đã tạo`);
  const row = (exam) => `#el-rows tr[data-id="${exam.id}"]`;
  const badges = (exam) => page.$$eval(`${row(exam)} .el-classes .badge`, (bs) => bs.map((b) => [b.textContent, b.title]));
  assert.deepEqual(await badges(first), [['10A1', ''], ['Nguyễn An (10A1)', 'Đề cá nhân — chỉ HS này vào được']]);
  assert.deepEqual(await badges(second), [], 'a cancelled assignment shows no badge');
  assert.equal(await page.textContent(`${row(second)} .el-classes`), 'Chưa giao');
  assert.deepEqual(await badges(last), [['10A1', '']], 'the 250th exam, read in the third chunk');
  assert.equal(await page.textContent(`${row(first)} .el-time`), 'Không giới hạn');
  assert.equal(await page.textContent(`${row(second)} .el-time`), '15 phút');

  await page.click(`${row(third)} [data-action="delete"]`);
  await page.waitForSelector('.dlg [data-dlg="ok"]');
  assert.match(await page.textContent('.dlg .dlg-body'), /Có 1 bài học sinh ĐÃ NỘP\./);
  await page.click('.dlg [data-dlg="ok"]');
  await page.waitForFunction((n) => document.querySelectorAll('#el-rows tr').length === n, EXAMS - 1);
  const [kept] = await rest(stack, `/results?id=eq.${result.id}&select=exam_id,exam_title,score`);
  assert.deepEqual(kept, { exam_id: null, exam_title: third.title, score: 8 });
  assert.deepEqual(await rest(stack, `/exams?id=eq.${third.id}&select=id`), []);
  assert.deepEqual(page.errors, []);
});
