// The profile page in Chromium against the real stack: a student's grade is checked and saved with the
// name; the clean-up of orphan questions and of all self-study data removes the local and the cloud
// copies and keeps the official result; "sign out everywhere" ends the other devices' sessions too;
// the account is deleted only after the exact e-mail is typed, and afterwards nothing of the student
// remains on the server or the device, which keeps only which project it talks to.
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { after } from 'node:test';
import { browserTest, closeBrowser } from '../lib/browser.mjs';
import { openPageOnStack, startStack } from '../lib/services.mjs';
import { createUser, passwordSession, rest, signedIn } from '../lib/accounts.mjs';
import { sql } from '../../cloud/tests/helpers.mjs';

let stack;
after(async () => {
  await closeBrowser();
  if (stack) await stack.stop();
});

const toast = (page, text) => page.waitForSelector(`#toast-stack .toast-msg:text-is(${JSON.stringify(text)})`);

const choices = ['A', 'B', 'C', 'D'].map((key) => ({ key, text: 'Phương án ' + key }));
const count = (p, what, n) => p.waitForSelector(`#s-profile [data-count="${what}"]:text-is("${n}")`);
const clickOk = (p) => p.click('.dlg-backdrop [data-dlg="ok"]');

/** What the server still holds of the user, table by table (rows), and whether the account is there. */
function leftOnServer(s, id) {
  const tables = [['profiles', 'id'], ['results', 'student_id'], ['personal_files', 'user_id'], ['personal_questions', 'user_id'],
    ['personal_exams', 'user_id'], ['class_members', 'student_id'], ['student_reports', 'student_id']];
  return sql(s, `select ${tables.map(([t, c]) => `(select count(*) from public.${t} where ${c} = '${id}') as ${t}`).join(', ')},
    (select count(*) from auth.users where id = '${id}') as account`);
}

browserTest('a student saves the profile, cleans up, signs out everywhere, then deletes the account', async ({ page: p }) => {
  stack = await startStack();
  const s = stack;
  const student = await createUser(s, { role: 'student', fullName: 'Lê Chi' });
  const teacher = await createUser(s, { role: 'teacher', fullName: 'Cô Mai' });
  // self-study data in the cloud (a document with one question, two orphan questions, an exam and its
  // attempt), and an official attempt, a class and a parent report that the clean-up leaves alone
  const [file] = await rest(s, '/personal_files', { method: 'POST', prefer: 'return=representation', body: { user_id: student.id, name: 'Bài 1.docx', size: 10, type: 'docx' } });
  const q = [randomUUID(), randomUUID(), randomUUID()];
  await rest(s, '/personal_questions', { method: 'POST', body: q.map((id, i) => ({ id, user_id: student.id, source_file_id: i ? null : file.id, stem: 'Câu ' + i, choices, correct: 'A' })) });
  const [own] = await rest(s, '/personal_exams', { method: 'POST', prefer: 'return=representation', body: { user_id: student.id, title: 'Ôn tập', question_ids: [q[0]] } });
  const [klass] = await rest(s, '/classes', { method: 'POST', prefer: 'return=representation', body: { teacher_id: teacher.id, name: 'Lớp 9A' } });
  await rest(s, '/class_members', { method: 'POST', body: { class_id: klass.id, student_id: student.id, status: 'approved' } });
  const [exam] = await rest(s, '/exams', { method: 'POST', prefer: 'return=representation', body: { owner_id: teacher.id, title: 'Kiểm tra', question_ids: [] } });
  const attempt = (extra) => ({ id: randomUUID(), student_id: student.id, exam_id: null, personal_exam_id: null, exam_title: 'Đề', score: 8, correct_count: 8, total_count: 10, detail: [], ...extra });
  const official = attempt({ exam_id: exam.id });
  await rest(s, '/results', { method: 'POST', body: [official, attempt({ personal_exam_id: own.id })] });
  await rest(s, '/student_reports', { method: 'POST', body: { student_id: student.id, class_id: klass.id, teacher_id: teacher.id, token: 'b'.repeat(32), content: {} } });

  await openPageOnStack(p, s);
  await signedIn(p, s, student);
  await p.click('#student-sidebar [data-route="student/profile"]');
  await p.waitForSelector('#s-profile h1:text-is("Thông tin cá nhân")');
  assert.equal(await p.$('#s-profile [data-field="subject"]'), null, 'a student has no subject field');
  await p.waitForSelector('#s-profile [data-slot="activity"] :is(.stat-grid, [data-activity="note"])');

  await p.fill('#s-profile [data-field="full_name"]', '  Lê Thị Chi  ');
  await p.fill('#s-profile [data-field="school"]', 'THCS <Ba Đình>');
  await p.fill('#s-profile [data-field="grade"]', '13');
  await p.click('#s-profile [data-action="save"]');
  await toast(p, 'Khối lớp phải là số từ 1 đến 12');
  await p.fill('#s-profile [data-field="grade"]', '9');
  await p.click('#s-profile [data-action="save"]');
  await toast(p, '✓ Đã cập nhật thông tin');
  await p.waitForSelector('#s-profile [data-profile="name"]:text-is("Lê Thị Chi")');
  const [row] = await rest(s, `/profiles?id=eq.${student.id}&select=full_name,school,grade`);
  assert.deepEqual(row, { full_name: 'Lê Thị Chi', school: 'THCS <Ba Đình>', grade: 9 });

  // the clean-ups: the attempts are on the device as the history reads them; orphans first, then the rest
  await p.evaluate(() => Cloud.myResults());
  await p.click('#student-sidebar [data-route="student/overview"]');
  await p.click('#student-sidebar [data-route="student/profile"]');
  await Promise.all([count(p, 'questions', 3), count(p, 'exams', 1), count(p, 'results', 1), count(p, 'orphans', 2)]);
  await p.click('#s-profile [data-action="orphans"]');
  await clickOk(p);
  await toast(p, '✓ Đã dọn 2 câu mồ côi');
  await Promise.all([count(p, 'questions', 1), count(p, 'orphans', 0)]);
  assert.deepEqual((await rest(s, `/personal_questions?user_id=eq.${student.id}&select=id`)).map((r) => r.id), [q[0]]);
  await p.click('#s-profile [data-action="wipe"]');
  await clickOk(p);
  await toast(p, '✓ Đã xoá sạch (local + cloud + cache). F5 cũng không còn gì.');
  await Promise.all([count(p, 'questions', 0), count(p, 'exams', 0), count(p, 'results', 0)]);
  for (const table of ['personal_files', 'personal_questions', 'personal_exams']) {
    assert.deepEqual(await rest(s, `/${table}?user_id=eq.${student.id}&select=id`), [], table);
  }
  assert.deepEqual((await rest(s, `/results?student_id=eq.${student.id}&select=id`)).map((r) => r.id), [official.id], 'the official attempt stays');
  assert.deepEqual(await p.evaluate(async () => (await DB.all('results')).map((r) => r.id)), [official.id]);

  // sign-out everywhere: this page and another device both lose their session
  const otherDevice = await passwordSession(s, student);
  await p.click('#s-profile [data-action="signout-all"]');
  await p.waitForSelector('.dlg-backdrop .dlg-title:text-is("Đăng xuất khỏi tất cả thiết bị?")');
  await Promise.all([p.waitForNavigation(), clickOk(p)]);
  await p.waitForSelector('[data-auth="google"]');
  assert.equal(await p.evaluate(() => localStorage.getItem('sb_session')), null);
  const refresh = await fetch(s.url + '/auth/v1/token?grant_type=refresh_token', {
    method: 'POST', headers: { apikey: s.publishableKey, 'content-type': 'application/json' }, body: JSON.stringify({ refresh_token: otherDevice.refresh_token }),
  });
  assert.ok(refresh.status >= 400, `the other device's session is ended too (${refresh.status})`);

  // signed in again, the clean-up stays done: nothing came back with the personal data's pull
  await signedIn(p, s, student);
  await p.click('#student-sidebar [data-route="student/profile"]');
  await Promise.all([count(p, 'questions', 0), count(p, 'exams', 0), count(p, 'results', 0), count(p, 'orphans', 0)]);

  // the last confirmation wants the exact address: another letter case deletes nothing
  await p.click('#s-profile [data-action="delete-account"]');
  await p.click('.dlg-backdrop [data-dlg="ok"]');
  await p.waitForSelector('.dlg-backdrop .dlg-title:text-is("Xác nhận lần cuối")');
  await p.fill('.dlg-backdrop .dlg-input', student.email.toUpperCase());
  await p.click('.dlg-backdrop [data-dlg="ok"]');
  await p.waitForFunction(() => !document.querySelector('.dlg-backdrop'));
  assert.equal((await rest(s, `/profiles?id=eq.${student.id}&select=id`)).length, 1, 'still there');

  await p.click('#s-profile [data-action="delete-account"]');
  await p.click('.dlg-backdrop [data-dlg="ok"]');
  await p.waitForSelector('.dlg-backdrop .dlg-title:text-is("Xác nhận lần cuối")');
  await p.fill('.dlg-backdrop .dlg-input', student.email);
  await p.click('.dlg-backdrop [data-dlg="ok"]');
  await p.waitForSelector('.dlg-backdrop .dlg-title:text-is("✓ Đã xoá tài khoản")');
  assert.equal(leftOnServer(s, student.id), '0|0|0|0|0|0|0|0', 'nothing of the student is left on the server');
  await Promise.all([p.waitForNavigation(), p.click('.dlg-backdrop [data-dlg="ok"]')]);
  await p.waitForSelector('html[data-booted]');
  const kept = await p.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('sb_') || k.startsWith('voxamel_results')).sort());
  assert.deepEqual(kept, ['sb_key', 'sb_url']);
  assert.deepEqual(await p.evaluate(async () => Promise.all(['questions', 'exams', 'results', 'files'].map(async (n) => (await DB.all(n)).length))),
    [0, 0, 0, 0], 'nothing of the student is left on the device');
  assert.equal(sql(s, `select count(*) from public.classes where id = '${klass.id}'`), '1', 'the teacher\'s class stays');
});
