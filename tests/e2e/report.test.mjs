// The parent report in Chromium against the real stack: a teacher opens "Gửi PH" for a student with
// three results, sees the composed texts, writes a comment with markup characters and creates the
// report; the link opens in a fresh browser context that never signed in and shows the report with
// the comment as plain text; it opens the same way beside the teacher's expired session, which it
// neither sends nor refreshes nor changes; each read is counted once.
import assert from 'node:assert/strict';
import { after } from 'node:test';
import { browserTest, closeBrowser, newPage } from '../lib/browser.mjs';
import { openPageOnStack, startStack } from '../lib/services.mjs';
import { createUser, rest, signedIn } from '../lib/accounts.mjs';
import { decodeJwt, signJwt } from '../../cloud/tests/helpers.mjs';

let stack;
after(async () => {
  await closeBrowser();
  if (stack) await stack.stop();
});

browserTest('"Gửi PH": builder, link, and the viewer in a browser that never signed in', async ({ page: t }) => {
  stack = await startStack();
  const s = stack;
  const teacher = await createUser(s, { role: 'teacher', fullName: 'Cô Hoa' });
  const student = await createUser(s, { role: 'student', fullName: 'Trần Bình' });
  const [klass] = await rest(s, '/classes', { method: 'POST', prefer: 'return=representation', body: { teacher_id: teacher.id, name: 'Lớp 9A' } });
  await rest(s, '/class_members', { method: 'POST', body: { class_id: klass.id, student_id: student.id, status: 'approved' } });
  const [exam] = await rest(s, '/exams', { method: 'POST', prefer: 'return=representation', body: { owner_id: teacher.id, title: 'Kiểm tra 15 phút', question_ids: [] } });
  await rest(s, '/results', {
    method: 'POST',
    body: [9, 9, 8].map((score, i) => ({
      student_id: student.id, exam_id: exam.id, exam_title: 'Kiểm tra 15 phút', score, correct_count: score, total_count: 10,
      submitted_at: new Date(Date.UTC(2026, 10, 1 + i)).toISOString(), detail: [],
    })),
  });

  await openPageOnStack(t, s);
  await signedIn(t, s, teacher);
  await t.click('#teacher-sidebar [data-route="teacher/class"]');
  await t.waitForSelector('#class-list-dynamic [data-class-entry]');
  await t.click('#class-list-dynamic [data-class-entry]');
  await t.click(`#t-class [data-member-table] [data-action="report"][data-id="${student.id}"]`);
  await t.waitForSelector('.report-builder .dlg-title:text-is("Tạo báo cáo gửi phụ huynh")');
  assert.match(await t.textContent('.report-builder'), /HS: Trần Bình · Lớp: Lớp 9A/);
  assert.equal(await t.inputValue('.report-builder [data-field="strong"]'),
    'Điểm TB 8.67/10 đạt loại Giỏi — duy trì rất tốt. Có bài đạt 9/10 — cho thấy năng lực cao khi tập trung.');
  assert.equal(await t.inputValue('.report-builder [data-field="weak"]'), '');
  await t.fill('.report-builder [data-field="comment"]', '');
  await t.click('.report-builder [data-report="create"]');
  await t.waitForSelector('#toast-stack .toast-msg:text-is("Vui lòng nhập nhận xét chung")');
  await t.fill('.report-builder [data-field="comment"]', 'Em <b>chăm</b> & ngoan\nTiếp tục nhé');
  await t.click('.report-builder [data-report="create"]');
  await t.waitForSelector('.dlg-title:text-is("Đã tạo báo cáo!")');
  const link = await t.inputValue('[data-report="link"]');
  const token = new URL(link).searchParams.get('report');
  assert.match(token, /^[0-9a-f]{32}$/);
  assert.equal(new URL(link).origin, new URL(s.url).origin, 'the link is the page\'s own address');

  const { context, page: v } = await newPage();
  try {
    await openPageOnStack(v, s, '?report=' + token);
    await v.waitForSelector('[data-report="student"]:text-is("Trần Bình")');
    assert.equal(await v.evaluate(() => localStorage.getItem('sb_session')), null, 'never signed in');
    assert.equal(await v.textContent('[data-report-text="comment"]'), 'Em <b>chăm</b> & ngoan\nTiếp tục nhé');
    assert.match(await v.textContent('.report-overview'), /Số bài làm3 bài.*Điểm trung bình8\.67\/10.*Giỏi/s);
    assert.equal(await v.title(), 'Báo cáo: Trần Bình');
    assert.equal((await v.$$('.public-report tbody tr')).length, 3);

    await openPageOnStack(v, s, '?report=' + '0'.repeat(32));
    await v.waitForSelector('[data-report="error"]:text-is("Báo cáo không tồn tại hoặc đã hết hạn")');
  } finally {
    await context.close();
  }

  // the teacher's browser with an expired session stored: the link opens there without touching it
  const expired = await t.evaluate((forged) => {
    const session = JSON.parse(localStorage.getItem('sb_session'));
    const text = JSON.stringify({ ...session, access_token: forged, expires_at: Math.floor(Date.now() / 1000) - 3600 });
    localStorage.setItem('sb_session', text);
    return text;
  }, signJwt(s.jwtSecret(), { ...decodeJwt(JSON.parse(await t.evaluate(() => localStorage.getItem('sb_session'))).access_token),
    exp: Math.floor(Date.now() / 1000) - 3600 }));
  const calls = [];
  t.on('request', (r) => { if (r.url().startsWith(s.url + '/auth/') || r.url().includes('/rest/v1/')) calls.push([new URL(r.url()).pathname, r.headers().authorization]); });
  await t.goto(s.url + '/?report=' + token);
  await t.waitForSelector('[data-report="student"]:text-is("Trần Bình")');
  assert.deepEqual(calls, [['/rest/v1/rpc/get_student_report_by_token', 'Bearer ' + s.publishableKey]], 'one anonymous read, no session and no refresh');
  assert.equal(await t.evaluate(() => localStorage.getItem('sb_session')), expired, 'the stored session is left as it was');

  const [row] = await rest(s, `/student_reports?token=eq.${token}&select=view_count,content`);
  assert.equal(row.view_count, 2);
  assert.deepEqual(Object.keys(row.content).sort(), ['comment', 'next', 'period', 'stats', 'strong', 'weak']);
});
