// Live battles in Chromium against the real stack: a teacher opens a room for a class of three; one
// student joins by the code typed in lower case, another from the list of open rooms, and the host
// sees both arrive live; the start takes both into the quiz by themselves; one score arrives live at
// once, the other's send gets no answer, waits in the outbox and arrives when sent again; the end
// shows the ranking and the absent student, who alone is invited to the make-up room; the class
// leaderboard counts the battle.
import assert from 'node:assert/strict';
import { after } from 'node:test';
import { randomUUID } from 'node:crypto';
import { browserTest, closeBrowser, newPage } from '../lib/browser.mjs';
import { openPageOnStack, startStack } from '../lib/services.mjs';
import { createUser, rest, signedIn } from '../lib/accounts.mjs';

let stack;
after(async () => {
  await closeBrowser();
  if (stack) await stack.stop();
});

const toast = (page, text) => page.waitForSelector(`#toast-stack .toast-msg:text-is(${JSON.stringify(text)})`);
const KEYS = ['A', 'B', 'C', 'D'];

/** A class with three approved students and a teacher's exam of four questions (keys A, B, C, D). */
async function seed(s) {
  const teacher = await createUser(s, { role: 'teacher', fullName: 'Cô Lan' });
  const students = [];
  for (const name of ['An Nguyễn', 'Bình Trần', 'Chi Lê']) students.push(await createUser(s, { role: 'student', fullName: name }));
  const [klass] = await rest(s, '/classes', { method: 'POST', body: { teacher_id: teacher.id, name: 'Lớp 10A3' }, prefer: 'return=representation' });
  await rest(s, '/class_members', { method: 'POST', body: students.map((st) => ({ class_id: klass.id, student_id: st.id, status: 'approved' })) });
  const ids = KEYS.map(() => randomUUID());
  await rest(s, '/questions', {
    method: 'POST',
    body: ids.map((id, i) => ({
      id, owner_id: teacher.id, stem: `Câu đấu ${i + 1} <b>`, chapter: 'Chương 1', difficulty: 'Nhận biết',
      choices: KEYS.map((key) => ({ key, text: `${key}${i + 1}` })), correct: KEYS[i],
    })),
  });
  await rest(s, '/exams', { method: 'POST', body: { owner_id: teacher.id, title: 'Đề đấu <Sinh 10>', duration_min: 5, question_ids: ids } });
  return { teacher, students, klass, ids };
}

async function studentPage(s, user) {
  const { context, page } = await newPage();
  await openPageOnStack(page, s);
  await signedIn(page, s, user);
  await page.click('#student-sidebar [data-route="student/group"]');
  await page.waitForSelector('#s-group h1:text-is("Thi cùng bạn bè")');
  return { context, page };
}

/** Answers the running battle quiz: the first `right` questions right, the rest wrong; then submits. */
async function answer(page, right) {
  await page.waitForSelector('#s-quiz.active [data-action="submit"]');
  const qids = await page.$$eval('#s-quiz [data-action="pick"][data-key="A"]', (els) => els.map((e) => e.dataset.qid));
  for (let i = 0; i < qids.length; i++) {
    const key = i < right ? KEYS[i] : KEYS[(i + 1) % 4];
    await page.click(`#s-quiz [data-action="pick"][data-qid="${qids[i]}"][data-key="${key}"]`);
  }
  await page.click('#s-quiz [data-action="submit"]'); // everything answered: no question asked
  await page.waitForSelector('#s-quiz :text-is("Đã nộp bài")');
}

browserTest('a room for a class of three: live joins, the start into the quiz, live scores, the outbox, ranking, make-up room, leaderboard', async ({ page: t }) => {
  stack = await startStack();
  const s = stack;
  const { teacher, students: [an, binh, chi], klass } = await seed(s);

  // the teacher opens a room for the whole class
  await openPageOnStack(t, s);
  await signedIn(t, s, teacher);
  await t.click('#teacher-sidebar [data-route="teacher/battle"]');
  await t.waitForSelector('#t-battle :text-is("Chưa có phòng nào.")');
  await t.click('#t-battle [data-action="new-room"]');
  await t.waitForSelector('.bt-create .dlg-title:text-is("Mở phòng đấu mới")');
  assert.equal(await t.textContent('.bt-create [data-field="exam"] option'), 'Đề đấu <Sinh 10> · 4 câu · 5 phút');
  assert.equal(await t.textContent('.bt-create [data-area="time"]'), 'Thời gian sẽ lấy từ đề: 5 phút (4 câu)');
  await t.click('.bt-create [data-action="open"]');
  await toast(t, 'Đã mở phòng cho cả lớp');
  const host = '.bt-room';
  await t.waitForSelector(`${host} .dlg-title:text-is("Đề đấu <Sinh 10>")`);
  await t.waitForSelector(`${host} h4:text-is("Chưa vào phòng (3)")`);
  const code = (await t.textContent(`${host} .bt-code`)).trim();
  assert.match(code, /^[A-HJ-NP-Z2-9]{6}$/);
  assert.equal(await t.isDisabled(`${host} [data-action="start"]`), true, 'nobody has joined yet');
  assert.match(await t.textContent(host), /Tổng: 3 HS được mời/);

  const a = await studentPage(s, an);
  const b = await studentPage(s, binh);
  try {
    // An types the code in lower case; Bình joins from the list of open rooms
    await a.page.fill('#s-group [data-field="code"]', code.slice(0, 5).toLowerCase());
    await a.page.click('#s-group [data-action="join-code"]');
    await toast(a.page, 'Mã phòng phải 6 ký tự');
    await a.page.fill('#s-group [data-field="code"]', code.toLowerCase());
    await a.page.press('#s-group [data-field="code"]', 'Enter');
    await toast(a.page, '✓ Đã vào phòng "Đề đấu <Sinh 10>"');
    await a.page.waitForSelector('.bt-room :text-is("Bạn đã vào phòng đấu thành công!")');
    await t.waitForSelector(`${host} h4:text-is("Đã vào, đang chờ (1)")`);

    await b.page.click('#s-group [data-action="join"]');
    await b.page.waitForSelector('.bt-room :text-is("Học sinh đã vào phòng (2):")');
    await b.page.waitForSelector('.bt-room .bt-name:text-is("Bình Trần · bạn")');
    await a.page.waitForSelector('.bt-room .bt-name:text-is("Bình Trần")');
    await t.waitForSelector(`${host} h4:text-is("Đã vào, đang chờ (2)")`);
    await t.waitForSelector(`${host} h4:text-is("Chưa vào phòng (1)")`);
    assert.match(await t.textContent(`${host} [data-group="absent"]`), /Chi Lê/);

    // the start: both students land in the quiz untouched
    await t.click(`${host} [data-action="start"]`);
    await t.waitForSelector('.dlg-backdrop :text("Tất cả 2 HS sẽ vào quiz cùng lúc.")');
    await t.click('.dlg-backdrop [data-dlg="ok"]');
    await toast(t, '🚀 Đã bắt đầu!');
    for (const p of [a.page, b.page]) {
      await p.waitForSelector('#s-quiz.active [data-action="submit"]');
      assert.equal(await p.$('.bt-room'), null, 'the room dialog is gone');
      assert.match(await p.textContent('#s-quiz'), /Thi đấu · Đề đấu <Sinh 10>/);
    }
    await t.waitForSelector(`${host} h4:text-is("Đang làm bài (2)")`);

    // An's score arrives live; Bình's send gets no answer and waits in the outbox
    await answer(a.page, 4);
    await t.waitForSelector(`${host} [data-group="done"] .bt-row:has-text("An Nguyễn") :text-is("10.0đ")`);
    await b.page.route('**/rest/v1/battle_participants?**', (route) => {
      const req = route.request();
      if (req.method() === 'PATCH' && String(req.postData()).includes('submitted_at')) return route.abort('internetdisconnected');
      return route.continue();
    });
    await answer(b.page, 1);
    await b.page.waitForFunction(async () => (await DB.all('results')).some((r) => r.kind === 'battle' && r.unsent === true));
    assert.match(await t.textContent(`${host} [data-group="joined"]`), /Bình Trần/);
    await b.page.unroute('**/rest/v1/battle_participants?**');
    assert.equal(await b.page.evaluate(() => QuizModule.resendUnsent()), 1);
    await t.waitForSelector(`${host} [data-group="done"] .bt-row:has-text("Bình Trần") :text-is("2.5đ")`);
    await t.waitForSelector(`${host} h3:text-is("Học sinh (2) · 2/2 hoàn thành")`);

    // the end: ranking, the absent student, a make-up room for her alone
    await t.click(`${host} [data-action="end"]`);
    await t.click('.dlg-backdrop [data-dlg="ok"]');
    await toast(t, '🏁 Đã kết thúc');
    await t.waitForSelector(`${host} h4:text-is("Xếp hạng (2)")`);
    assert.deepEqual(await t.$$eval(`${host} [data-group="ranking"] .bt-row`, (rows) => rows.map((r) => r.textContent.replace(/\s+/g, ' ').trim())),
      ['🥇 An Nguyễn10.0đ', '🥈 Bình Trần2.5đ']);
    await t.waitForSelector(`${host} h4:text-is("Vắng — không tham gia (1)")`);

    // the students' dialogs show the result when reopened from the history
    await a.page.click('#student-sidebar [data-route="student/group"]');
    await a.page.click('#s-group .bt-history [data-action="enter"]:text-is("Xem kết quả")');
    await a.page.waitForSelector('.bt-room .dlg-title:text-is("Kết quả phòng đấu")');
    assert.match(await a.page.textContent('.bt-room .bt-me'), /An Nguyễn \(bạn\)\s*10\.0 điểm \(4\/4\)/);
    assert.deepEqual(a.page.errors, []);

    await t.click(`${host} [data-action="makeup"]`);
    await t.waitForSelector('.dlg-backdrop :text("Tạo phòng đấu mới (thi bù) chỉ cho 1 HS vắng, dùng lại đề")');
    await t.click('.dlg-backdrop [data-dlg="ok"]');
    const made = await t.waitForSelector('#toast-stack .toast-msg:text-matches("^✓ Đã tạo phòng thi bù cho 1 HS — mã: [A-HJ-NP-Z2-9]{6}$")');
    const makeupCode = (await made.textContent()).slice(-6);
    await t.waitForSelector(`${host} .dlg-title:text-is("Đề đấu <Sinh 10> (Thi bù)")`);
    await t.waitForSelector(`${host} :text-is("Tổng: 1 HS được mời")`);
    const [room] = await rest(s, `/battle_rooms?code=eq.${makeupCode}&select=invited_user_ids,class_id,duration_min,total_questions,status`);
    assert.deepEqual(room, { invited_user_ids: [chi.id], class_id: klass.id, duration_min: 5, total_questions: 4, status: 'waiting' });
    await t.click(`${host} [data-action="close"]`);
    await t.waitForSelector('#t-battle .bt-rooms tbody tr:nth-child(2)');

    // the leaderboard counts the battle: one attempt each
    await t.click('#teacher-sidebar [data-route="teacher/leaderboard"]');
    await t.waitForSelector('#t-leaderboard .lb-table tbody tr');
    assert.deepEqual(await t.$$eval('#t-leaderboard .lb-table tbody tr', (rows) => rows.map((r) => [...r.children].slice(0, 4).map((td) => td.textContent.trim()))),
      [['🥇', 'A An Nguyễn', '1 bài', '10.0'], ['🥈', 'B Bình Trần', '1 bài', '2.5']]);
    await b.page.click('#student-sidebar [data-route="student/leaderboard"]');
    await b.page.waitForSelector('#s-leaderboard .lb-table tr.lb-me :text("Bình Trần · bạn")');
  } finally {
    await a.context.close();
    await b.context.close();
  }
});
