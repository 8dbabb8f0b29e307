// Sign-in and synchronisation in Chromium against the real stack (PostgreSQL + voxamel-cloud serving
// the page, its local sign-in page standing in for Google): the first role, the role's workspace,
// sign-out and back, the 10-minute rule, a session renewed at start, personal data on a fresh
// profile, and an official attempt that could not be sent reaching the server exactly once.
import assert from 'node:assert/strict';
import { after } from 'node:test';
import { browserTest, closeBrowser, newPage } from '../lib/browser.mjs';
import { openPageOnStack, startStack } from '../lib/services.mjs';
import { createUser, freshEmail, rest, signedIn, signInThroughPage } from '../lib/accounts.mjs';

let stack;
const theStack = async () => (stack ||= await startStack());
after(async () => {
  await closeBrowser();
  if (stack) await stack.stop();
});

const booted = (page, value = '1') => page.waitForSelector(`html[data-booted="${value}"]`);
const visible = (page, id) => page.isVisible('#' + id);

browserTest('a new user picks "Giáo viên", lands on the dashboard after the reload, signs out and in again unasked', async ({ page }) => {
  const s = await theStack();
  await openPageOnStack(page, s);
  await page.waitForSelector('.auth-dlg [data-auth="google"]');
  assert.equal((await page.textContent('.auth-dlg .dlg-title')).trim(), 'Voxamel · Đăng nhập');
  const email = freshEmail('co.mai');
  await signInThroughPage(page, { email, fullName: 'Trần Thị Mai' });
  await booted(page, 'picker');
  assert.equal(await page.textContent('.auth-dlg .dlg-title'), 'Chào Trần Thị Mai!');
  assert.doesNotMatch(page.url(), /#|access_token|refresh_token/, 'no token stays in the address');

  await Promise.all([page.waitForNavigation(), page.click('[data-role-pick="teacher"]')]);
  await booted(page);
  assert.ok(await visible(page, 't-dashboard'));
  assert.equal(await page.textContent('[data-auth="name"]'), 'Trần Thị Mai');
  assert.equal(await page.textContent('[data-auth="role"]'), 'Giáo viên');
  assert.equal(await page.isVisible('.role-tab[data-role="student"]'), false);
  const id = await page.evaluate(() => Auth.user.id);
  assert.deepEqual(await rest(s, `/profiles?id=eq.${id}&select=role`), [{ role: 'teacher' }]);

  await page.reload();
  await booted(page);
  assert.ok(await visible(page, 't-dashboard'), 'a reload keeps the role');

  await page.click('#auth-logout');
  await page.waitForSelector('.dlg-backdrop [data-dlg="ok"]');
  assert.equal(await page.textContent('.dlg-backdrop .dlg-body'), 'Đăng xuất?');
  await Promise.all([page.waitForNavigation(), page.click('.dlg-backdrop [data-dlg="ok"]')]);
  await booted(page);
  await page.waitForSelector('.auth-dlg [data-auth="google"]');
  assert.equal(await page.evaluate(() => localStorage.getItem('sb_session')), null);

  await signInThroughPage(page, { email, fullName: 'Trần Thị Mai' });
  await booted(page);
  assert.equal(await page.$('[data-role-pick]'), null, 'not asked again');
  assert.ok(await visible(page, 't-dashboard'));
  assert.doesNotMatch(page.url(), /#|access_token/);
  assert.deepEqual(page.errors, []);
});

browserTest('the 10-minute rule: the picker shows the server\'s refusal and lets the user choose again', async ({ page }) => {
  const s = await theStack();
  await openPageOnStack(page, s);
  await signInThroughPage(page, { email: freshEmail('tre.muon'), fullName: 'Lê Văn Muộn' });
  await booted(page, 'picker');
  const id = await page.evaluate(() => Auth.user.id);
  await rest(s, `/profiles?id=eq.${id}`, { method: 'PATCH', body: { created_at: new Date(Date.now() - 11 * 60_000).toISOString() }, prefer: 'return=minimal' });
  await page.click('[data-role-pick="student"]');
  await page.waitForSelector('[data-auth="role-error"]:has-text("Lỗi:")');
  assert.equal(await page.textContent('[data-auth="role-error"]'), 'Lỗi: Đã quá 10 phút sau khi tạo tài khoản — không thể đổi role');
  assert.equal(await page.isEnabled('[data-role-pick="student"]'), true);
  assert.equal(await page.isEnabled('[data-role-pick="teacher"]'), true);
  await page.keyboard.press('Escape');
  assert.ok(await page.isVisible('.auth-backdrop'), 'Esc does not close it');
});

browserTest('a stored session with 50 seconds left is renewed at start', async ({ page }) => {
  const s = await theStack();
  const teacher = await createUser(s, { role: 'teacher', fullName: 'Cô Hạnh' });
  await openPageOnStack(page, s);
  const first = await signedIn(page, s, teacher);
  assert.ok(await visible(page, 't-dashboard'));
  await page.evaluate(() => {
    const saved = JSON.parse(localStorage.getItem('sb_session'));
    localStorage.setItem('sb_session', JSON.stringify({ ...saved, expires_at: Math.floor(Date.now() / 1000) + 50 }));
  });
  await page.reload();
  await booted(page);
  const now = await page.evaluate(() => Auth._session());
  assert.notEqual(now.access_token, first.access_token);
  assert.notEqual(now.refresh_token, first.refresh_token);
  assert.ok(now.expires_at - Date.now() / 1000 > 600);
  assert.equal(await page.textContent('[data-auth="name"]'), 'Cô Hạnh');
  assert.ok(await visible(page, 't-dashboard'));
});

browserTest('a student\'s personal data reaches a fresh browser profile', async () => {
  const s = await theStack();
  const student = await createUser(s, { role: 'student', fullName: 'Phạm Minh An' });
  const examId = crypto.randomUUID();
  const fileId = crypto.randomUUID();
  await rest(s, '/personal_files', { method: 'POST', body: { id: fileId, user_id: student.id, name: 'Sinh học 12.pdf', size: 1234, type: 'application/pdf' } });
  await rest(s, '/personal_exams', { method: 'POST', body: { id: examId, user_id: student.id, title: 'Ôn tập chương 1', duration_min: 12, question_ids: [] } });
  const { context, page } = await newPage();
  try {
    await openPageOnStack(page, s);
    await signedIn(page, s, student);
    assert.ok(await visible(page, 's-overview'));
    const local = await page.evaluate(async ({ examId, fileId }) => ({ exam: await DB.get('exams', examId), file: await DB.get('files', fileId) }), { examId, fileId });
    assert.deepEqual([local.exam.title, local.exam.duration, local.exam.owner], ['Ôn tập chương 1', 12, 'student']);
    assert.deepEqual([local.file.name, local.file.size, local.file.owner], ['Sinh học 12.pdf', 1234, 'student']);
  } finally {
    await context.close();
  }
});

browserTest('a new student picks "Học sinh"; an attempt submitted while submit_result is unreachable is said so and, after a restart online, on the server once', async ({ page }) => {
  const s = await theStack();
  await openPageOnStack(page, s);
  await signInThroughPage(page, { email: freshEmail('hoc.sinh'), fullName: 'Đỗ Thu Trang' });
  await booted(page, 'picker');
  await Promise.all([page.waitForNavigation(), page.click('[data-role-pick="student"]')]);
  await booted(page);
  assert.ok(await visible(page, 's-overview'));
  assert.equal(await page.textContent('[data-auth="name"]'), 'Đỗ Thu Trang');
  assert.equal(await page.textContent('[data-auth="role"]'), 'Học sinh');
  const id = await page.evaluate(() => Auth.user.id);

  // The student's own exam row on the server, cached on this machine.
  const examId = crypto.randomUUID();
  const questions = [0, 1].map((i) => ({
    id: crypto.randomUUID(), owner_id: id, stem: `Câu ${i + 1}: 2 + ${i} = ?`, chapter: 'Ch.1', difficulty: 'Nhận biết',
    choices: ['A', 'B', 'C', 'D'].map((key, k) => ({ key, text: String(k + 1) })), correct: 'B',
  }));
  await rest(s, '/questions', { method: 'POST', body: questions });
  await rest(s, '/exams', { method: 'POST', body: { id: examId, owner_id: id, title: 'Kiểm tra 15 phút', duration_min: 0, question_ids: questions.map((q) => q.id) } });
  await page.evaluate(async ({ examId, questions }) => {
    for (const q of questions) await DB.put('questions', { id: q.id, stem: q.stem, choices: q.choices, correct: q.correct, chapter: q.chapter, difficulty: q.difficulty, owner: 'cloud' });
    await DB.put('exams', { id: examId, title: 'Kiểm tra 15 phút', duration: 0, questionIds: questions.map((q) => q.id), owner: 'cloud', createdAt: Date.now() });
  }, { examId, questions });

  await page.route('**/rest/v1/rpc/submit_result', (route) => route.abort('internetdisconnected'));
  await page.evaluate((examId) => QuizModule.start(examId), examId);
  await page.click('#quiz-q-1 [data-key="B"]');
  await page.click('#s-quiz [data-action="submit"]');
  await page.click('.dlg-backdrop [data-dlg="ok"]'); // "Còn 1 câu chưa làm. Vẫn nộp bài?"
  await page.waitForSelector('#s-quiz [data-quiz="unsent"]');
  const [r] = await page.evaluate(async () => (await DB.all('results')).filter((x) => x.unsent));
  assert.deepEqual([r.kind, r.unsent, r.unsentBy, r.tries], ['official', true, id, 1]);
  assert.deepEqual(await rest(s, `/results?student_id=eq.${id}&select=id`), []);
  await page.click('#student-sidebar [data-route="student/history"]');
  await page.waitForSelector('#s-history .hist-row .badge:text-is("Chưa gửi")');

  await page.unroute('**/rest/v1/rpc/submit_result');
  await page.reload();
  await booted(page);
  await page.waitForFunction(async (rid) => !(await DB.get('results', rid))?.unsent, r.id);
  const rows = await rest(s, `/results?student_id=eq.${id}&select=id,exam_id,score`);
  assert.deepEqual(rows, [{ id: r.id, exam_id: examId, score: 5 }]);
  await page.reload();
  await booted(page);
  assert.equal((await rest(s, `/results?student_id=eq.${id}&select=id`)).length, 1, 'on the server exactly once');
  assert.deepEqual(page.errors, []);
});

browserTest('a change only the user may see reaches their channel after sign-in, after a forced refresh and after a heartbeat', async ({ page }) => {
  const s = await theStack();
  const student = await createUser(s, { role: 'student', fullName: 'Vũ Hải' });
  await openPageOnStack(page, s);
  await signedIn(page, s, student);
  // the page's own notification channel of this name comes first, then gives way to the test's
  await page.waitForFunction(() => Realtime.userStatus === 'SUBSCRIBED');
  await page.evaluate(async (id) => {
    const client = await Cloud.whenClient(5000);
    await Realtime.unsubscribeUserNotifications();
    window.__events = [];
    await new Promise((resolve, reject) => {
      client.channel('user-' + id)
        .on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'results', filter: 'student_id=eq.' + id }, (p) => window.__events.push(p.new.id))
        .subscribe((status) => {
          if (status === 'SUBSCRIBED') resolve();
          else if (status === 'CHANNEL_ERROR' || status === 'TIMED_OUT') reject(new Error(status));
        });
    });
  }, student.id);
  const arrives = async () => {
    const id = crypto.randomUUID();
    await rest(s, '/results', { method: 'POST', body: { id, student_id: student.id, exam_title: 'Bài kiểm tra', score: 5, correct_count: 1, total_count: 2 } });
    await page.waitForFunction((rid) => window.__events.includes(rid), id, { timeout: 15_000 });
  };
  await arrives();
  const before = await page.evaluate(() => Auth._session().access_token);
  await page.evaluate(() => Auth._ensureFreshToken());
  assert.notEqual(await page.evaluate(() => Auth._session().access_token), before);
  await arrives();
  // The channel's heartbeat hands the current token to the server (every 25 s on its own; sent at
  // once here): the server must keep delivering afterwards.
  await page.evaluate(async () => {
    const realtime = (await Cloud.whenClient(5000)).realtime;
    await new Promise((resolve, reject) => {
      realtime.onHeartbeat((status) => {
        if (status === 'ok') resolve();
        else if (status !== 'sent') reject(new Error('heartbeat ' + status));
      });
      realtime.sendHeartbeat();
    });
  });
  await arrives();
});
