// Notifications, the dashboard and the feedback editor in Chromium against the real stack: a student's
// live submission reaches the teacher's bell, sidebar counter, notification list and dashboard; the
// feedback editor suggests a comment (the AI answered inside the browser) and saves it; on the
// student's side a teacher's note and a removal from the class arrive live in the student's list.
import assert from 'node:assert/strict';
import { after, before } from 'node:test';
import { browserTest, closeBrowser } from '../lib/browser.mjs';
import { openPageOnStack, startStack } from '../lib/services.mjs';
import { createUser, passwordSession, rest, signedIn } from '../lib/accounts.mjs';

const GEMINI = 'https://generativelanguage.googleapis.com/**';
const SUGGESTION = 'Em đã cố gắng. Hãy ôn lại Chương 1 mỗi ngày 20 phút.';

let stack;
let teacher;
let student;
let klass;
let exam;
let question;
before(async () => {
  stack = await startStack();
  teacher = await createUser(stack, { role: 'teacher', fullName: 'Cô Hoa' });
  student = await createUser(stack, { role: 'student', fullName: 'Trần Bình' });
  [klass] = await rest(stack, '/classes', { method: 'POST', prefer: 'return=representation', body: { teacher_id: teacher.id, name: 'Lớp 9A' } });
  await rest(stack, '/class_members', { method: 'POST', body: { class_id: klass.id, student_id: student.id, status: 'approved' } });
  [question] = await rest(stack, '/questions', {
    method: 'POST', prefer: 'return=representation',
    body: { owner_id: teacher.id, stem: 'Thủ đô của Việt Nam là gì?', choices: [{ key: 'A', text: 'Hà Nội' }, { key: 'B', text: 'Huế' }, { key: 'C', text: 'Vinh' }, { key: 'D', text: 'Đà Lạt' }], correct: 'A', chapter: 'Chương 1' },
  });
  [exam] = await rest(stack, '/exams', { method: 'POST', prefer: 'return=representation', body: { owner_id: teacher.id, title: 'Kiểm tra 15 phút', question_ids: [question.id] } });
  await rest(stack, '/exam_assignments', { method: 'POST', body: { exam_id: exam.id, class_id: klass.id } });
});
after(async () => {
  await closeBrowser();
  if (stack) await stack.stop();
});

/** A signed-in page whose user channel is open. */
async function livePage(page, user) {
  await openPageOnStack(page, stack);
  await signedIn(page, stack, user);
  await page.waitForFunction(() => window.Realtime && Realtime.userStatus === 'SUBSCRIBED');
}

browserTest('a live submission on the bell, the list and the dashboard; the feedback editor suggests and saves', async ({ page: t }) => {
  const prompts = [];
  await t.route(GEMINI, async (route) => {
    const cors = { 'access-control-allow-origin': '*', 'access-control-allow-headers': 'content-type, x-goog-api-key' };
    if (route.request().method() === 'OPTIONS') return route.fulfill({ status: 204, headers: cors });
    prompts.push(route.request().postDataJSON().contents[0].parts[0].text);
    const text = JSON.stringify({ feedback: SUGGESTION });
    return route.fulfill({ status: 200, headers: cors, contentType: 'application/json', body: JSON.stringify({ candidates: [{ content: { parts: [{ text }] }, finishReason: 'STOP' }] }) });
  });
  await livePage(t, teacher);
  await t.waitForSelector('#t-dashboard .welcome');
  assert.match(await t.textContent('#t-dashboard [data-dash="subtitle"]'), /^Voxamel · Tất cả môn · /);

  // the student submits (a wrong answer): the server grades and stores it
  const s = await passwordSession(stack, student);
  const [answer] = await rest(stack, '/rpc/submit_result', {
    method: 'POST', token: s.access_token,
    body: { p_exam_id: exam.id, p_exam_title: 'Kiểm tra 15 phút', p_score: 10, p_correct_count: 1, p_total_count: 1, p_duration_sec: 130, p_timeout: false, p_detail: [{ qid: question.id, picked: 'B' }] },
  });
  assert.equal(answer.ok, true, answer.message);

  await t.waitForSelector('#notif-badge:text-is("1")');
  await t.waitForSelector('#teacher-sidebar [data-route="teacher/notifications"] .nav-unread:text-is("+1")');
  await t.waitForSelector('#t-dashboard [data-dash="activity"] :text("Trần Bình nộp bài: Kiểm tra 15 phút")');
  assert.equal(await t.textContent('#t-dashboard [data-figure="attempts"] .stat-value'), '1');
  assert.match(await t.textContent('#t-dashboard [data-figure="attempts"]'), /Cả lớp · cloud/);
  assert.match(await t.textContent('#t-dashboard [data-dash="top"]'), /Thủ đô của Việt Nam là gì\?.*100% Sai/s);
  assert.equal(await t.$('#t-dashboard .welcome'), null);
  await t.click('#t-dashboard [data-dash="top"] [data-action="analysis"]');
  await t.waitForSelector('#t-analysis.active');

  await t.click('#teacher-sidebar [data-route="teacher/notifications"]');
  await t.waitForSelector('#t-notifications .notif-item[data-type="result"]');
  assert.match(await t.textContent('#t-notifications .notif-item[data-type="result"]'), /Trần Bình nộp bài: Kiểm tra 15 phút.*Lớp 9A · Điểm 0 \(0\/1\)/s);
  assert.equal(await t.textContent('#notif-badge'), '', 'opening the page marks everything read');
  assert.match(await t.textContent('#t-notifications [data-notif="head"]'), / · 0 chưa đọc$/);

  // the editor, from the feedback page
  await t.evaluate(() => AI.setKey('AIzaSy-browser-test-key-000000'));
  await t.click('#teacher-sidebar [data-route="teacher/feedback"]');
  await t.click('#t-feedback [data-action="compose"]');
  await t.waitForSelector('.fb-editor .dlg-title:text-is("Nhận xét cho Trần Bình")');
  await t.waitForSelector('.fb-editor [data-fb="data"] :text("Số bài đã làm: 1")');
  await t.click('.fb-dialog [data-action="save"]');
  await t.waitForSelector('#toast-stack .toast-msg:text-is("Phải nhập nội dung")');
  await t.click('.fb-editor [data-action="suggest"]');
  await t.waitForSelector('#toast-stack .toast-msg:text-is("✓ Đã có gợi ý từ AI")');
  assert.equal(await t.inputValue('.fb-editor [data-fb="content"]'), SUGGESTION);
  assert.equal(prompts.length, 1);
  assert.ok(prompts[0].includes('Họ tên: Trần Bình') && prompts[0].includes('Số bài đã làm: 1'));
  assert.match(await t.textContent('.fb-editor [data-fb="log"]'), /Chưa có chương nào nổi bật yếu[\s\S]*Gemini trả lời sau \d+ ms · \d+ ký tự/);
  await t.click('.fb-dialog [data-action="save"]');
  await t.waitForSelector('#toast-stack .toast-msg:text-is("✓ Đã lưu nhận xét")');
  await t.waitForSelector('.fb-editor [data-fb="notes"] :text("Nhận xét đã lưu (1)")');
  assert.equal(await t.inputValue('.fb-editor [data-fb="content"]'), '');
  const notes = await rest(stack, `/feedbacks?student_id=eq.${student.id}&select=teacher_id,class_id,content`);
  assert.deepEqual(notes, [{ teacher_id: teacher.id, class_id: klass.id, content: SUGGESTION }]);
  assert.deepEqual(t.errors, []);
});

browserTest('a teacher\'s note and a removal from the class arrive live in the student\'s list', async ({ page: s }) => {
  await livePage(s, student);
  const teacherToken = (await passwordSession(stack, teacher)).access_token;
  await rest(stack, '/feedbacks', { method: 'POST', token: teacherToken, body: { teacher_id: teacher.id, student_id: student.id, class_id: klass.id, content: 'Em <b>chăm</b> lắm' } });
  await rest(stack, '/rpc/kick_class_member', { method: 'POST', token: teacherToken, body: { p_class_id: klass.id, p_student_id: student.id, p_reason: 'Chuyển lớp' } });
  // each event raises the sidebar counter once; the badge counts what is unread now
  await s.waitForSelector('#student-sidebar [data-route="student/notifications"] .nav-unread:text-is("+2")');
  await s.waitForFunction(() => Number(document.getElementById('s-notif-badge').textContent) >= 2);

  await s.click('#student-sidebar [data-route="student/notifications"]');
  await s.waitForSelector('#s-notifications .notif-item[data-type="class_status"]');
  assert.match(await s.textContent('#s-notifications .notif-item[data-type="class_status"]'),
    /Bạn đã bị mời ra khỏi lớp "Lớp 9A".*Giáo viên đã đưa bạn khỏi lớp\. Lý do: Chuyển lớp/s,
    'once removed, the student may no longer read the teacher\'s profile: the reviewer shows as "Giáo viên"');
  const notes = await s.$$eval('#s-notifications .notif-item[data-type="feedback"]', (els) => els.map((e) => e.textContent));
  assert.ok(notes.some((n) => /Nhận xét từ giáo viên[\s\S]*Em <b>chăm<\/b> lắm/.test(n)), notes.join('|'));
  assert.equal(await s.textContent('#s-notif-badge'), '', 'opening the page marks everything read');
  assert.deepEqual(s.errors, []);
});
