// Classes in Chromium against the real stack: a teacher makes a class with approval, a student asks to
// join with the code typed in upper case, the teacher approves (badge, pending box, member table) and
// removes the student with a reason; the student sees the notice, clears it and asks again; a second
// student opens a personal invitation link signed out, signs in and lands on "Lớp & Bài giao" as a
// member, and the teacher's dialog lists the link as used.
import assert from 'node:assert/strict';
import { after } from 'node:test';
import { browserTest, closeBrowser, newPage } from '../lib/browser.mjs';
import { openPageOnStack, startStack } from '../lib/services.mjs';
import { createUser, freshEmail, rest, signedIn, signInThroughPage } from '../lib/accounts.mjs';

let stack;
after(async () => {
  await closeBrowser();
  if (stack) await stack.stop();
});

const toast = (page, text) => page.waitForSelector(`#toast-stack .toast-msg:text-is(${JSON.stringify(text)})`);

browserTest('class with approval: join by upper-case code, approve, remove with a reason, clear the notice, ask again; a personal invitation link', async ({ page: teacherPage }) => {
  stack = await startStack();
  const s = stack;
  const teacher = await createUser(s, { role: 'teacher', fullName: 'Cô Nguyễn Mai' });
  const student = await createUser(s, { role: 'student', fullName: 'Trần Bình' });
  const t = teacherPage;

  // the teacher: a subject, then a class that needs approval
  await openPageOnStack(t, s);
  await signedIn(t, s, teacher);
  await t.click('#teacher-sidebar [data-route="teacher/class"]');
  await t.waitForSelector('#t-class h1:text-is("Lớp học của tôi")');
  await t.fill('#t-class [data-field="subject-name"]', 'Sinh học');
  await t.press('#t-class [data-field="subject-name"]', 'Enter');
  await toast(t, '✓ Đã thêm môn "Sinh học"');
  await t.fill('#t-class [data-field="class-name"]', 'Lớp 12A1 Sinh — 2026');
  await t.check('#t-class [data-field="class-approval"]');
  await t.click('#t-class [data-action="create-class"]');
  await toast(t, '✓ Đã tạo lớp (cần duyệt HS khi join)');
  await t.waitForSelector(`#t-class [data-class-card] h3:has-text("Lớp 12A1 Sinh — 2026")`);
  const code = (await t.textContent('#t-class .cl-code')).trim();
  assert.match(code, /^[0-9A-F]{6}$/);
  await t.waitForSelector('#class-list-dynamic [data-class-entry]');
  assert.equal(await t.textContent('#class-list-dynamic [data-class-entry]'), 'Lớp 12A1 Sinh — 20…');

  // the student asks to join with the code in upper case
  const { context: sc, page: st } = await newPage();
  try {
    await openPageOnStack(st, s);
    await signedIn(st, s, student);
    await st.click('#student-sidebar [data-route="student/home"]');
    await st.waitForSelector('#s-home h1:text-is("Lớp & Bài giao")');
    assert.match(await st.textContent('#s-home'), /Chưa tham gia lớp nào\. Hỏi giáo viên xin mã lớp\./);
    await st.fill('#s-home [data-field="class-code"]', code);
    await st.click('#s-home [data-action="join"]');
    await toast(st, '⏳ Đã gửi yêu cầu vào lớp "Lớp 12A1 Sinh — 2026". Vui lòng chờ giáo viên duyệt.');
    await st.waitForSelector('#s-home .sc-classes tr:has-text("Lớp 12A1 Sinh — 2026") :text-is("Chờ giáo viên duyệt")');

    // the teacher: the badge on "Quản lý lớp" after a restart, the class entry leads to the pending box
    await t.reload();
    await t.waitForSelector('html[data-booted="1"]');
    await t.waitForSelector('#teacher-sidebar [data-route="teacher/class"] .nav-unread:text-is("+1")');
    await t.click('#class-list-dynamic [data-class-entry]');
    await t.waitForSelector('#t-class .cl-pending-box h4:text-is("1 học sinh đang chờ duyệt")');
    assert.equal(await t.$('#teacher-sidebar [data-route="teacher/class"] .nav-unread'), null, 'the open page clears the badge');
    assert.match(await t.textContent('#t-class .cl-pending-row'), new RegExp(student.email.replace(/[.]/g, '\\.')));
    await t.click('#t-class .cl-pending-row [data-action="approve"]');
    await toast(t, '✓ Đã duyệt học sinh');
    await t.waitForSelector('#t-class [data-member-table] tr:has-text("Trần Bình")');
    assert.equal(await t.$('#t-class .cl-pending-box'), null);
    const row = (await t.$$eval('#t-class [data-member-table] tbody tr', (trs) => trs.map((tr) => [...tr.children].slice(0, 5).map((td) => td.textContent.trim()))))[0];
    assert.deepEqual([row[0], row[1], row[3], row[4]], ['Trần Bình', '⚠ chưa điền', '0 bài', '—']);

    // removal with a reason
    await t.click('#t-class [data-member-table] [data-action="kick"]');
    await t.waitForSelector('.dlg-backdrop .dlg-title:text-is("Mời học sinh ra khỏi lớp")');
    assert.match(await t.textContent('.dlg-backdrop .dlg-body'), /Đuổi học sinh "Trần Bình" khỏi lớp\?/);
    await t.fill('.dlg-backdrop .dlg-input', '  Nghỉ học nhiều buổi  ');
    await t.click('.dlg-backdrop [data-dlg="ok"]');
    await toast(t, 'Đã đuổi "Trần Bình" khỏi lớp. HS sẽ thấy thông báo.');
    await t.waitForSelector('#t-class [data-members] :text-is("Chưa có học sinh nào tham gia.")');
    const [kept] = await rest(s, `/class_members?student_id=eq.${student.id}&select=status,kick_reason`);
    assert.deepEqual(kept, { status: 'kicked', kick_reason: 'Nghỉ học nhiều buổi' });

    // the student sees the notice, clears it and asks again
    await st.click('#student-sidebar [data-route="student/home"]');
    const notice = '#s-home .sc-classes tr:has-text("Đã bị mời ra khỏi lớp")';
    await st.waitForSelector(notice);
    assert.match(await st.textContent(notice), /Lý do: Nghỉ học nhiều buổi/);
    await st.fill('#s-home [data-field="class-code"]', code.toLowerCase());
    await st.click('#s-home [data-action="join"]');
    await toast(st, 'Lỗi: Bạn đã bị mời ra khỏi lớp "Lớp 12A1 Sinh — 2026". Xoá thông báo này trong danh sách lớp rồi nhập lại mã, hoặc liên hệ giáo viên.');
    await st.click(`${notice} [data-action="leave"]:text-is("Xoá khỏi danh sách")`);
    await st.click('.dlg-backdrop [data-dlg="ok"]');
    await toast(st, 'Đã rời lớp');
    await st.waitForSelector('#s-home :text-is("Chưa tham gia lớp nào. Hỏi giáo viên xin mã lớp.")');
    await st.fill('#s-home [data-field="class-code"]', code);
    await st.click('#s-home [data-action="join"]');
    await st.waitForSelector('#s-home .sc-classes :text-is("Chờ giáo viên duyệt")');
    assert.deepEqual(st.errors, []);
  } finally {
    await sc.close();
  }

  // a personal invitation for a second student
  const invited = freshEmail('hoc.sinh.moi');
  await t.click('#t-class [data-action="invite"]');
  await t.waitForSelector('.cl-invite-panel h2:text-is("Mời học sinh vào lớp")');
  await t.waitForSelector('.cl-invite-panel :text-is("Chưa có lời mời nào.")');
  await t.fill('.cl-invite-panel [data-field="emails"]', `ghi chú không phải email\n  ${invited.toUpperCase()}  `);
  await t.click('.cl-invite-panel [data-action="create"]');
  await t.waitForSelector('.cl-invite-panel :text-is("Đã tạo 1 link mời. Copy và gửi cho học sinh:")');
  const link = await t.inputValue('.cl-invite-panel [data-invite="result"] input');
  assert.match(link, new RegExp(`^${s.url.replace(/\/$/, '').replace(/[.]/g, '\\.')}/\\?invite=[a-z0-9]{32}$`));
  await t.waitForSelector(`.cl-invite-panel .cl-invites tr:has-text("${invited}") :text-is("Chưa dùng")`);

  const { context: bc, page: b } = await newPage();
  try {
    await b.addInitScript(({ url, key }) => {
      if (!localStorage.getItem('sb_url')) {
        localStorage.setItem('sb_url', url);
        localStorage.setItem('sb_key', key);
      }
    }, { url: s.url.replace(/\/$/, ''), key: s.publishableKey });
    await b.goto(link);
    await b.waitForSelector('.auth-dlg [data-auth="google"]');
    assert.match(await b.textContent('.auth-dlg'), /Lớp 12A1 Sinh — 2026/);
    await signInThroughPage(b, { email: invited, fullName: 'Lê Chi' });
    await toast(b, '✓ Đã tham gia lớp qua lời mời');
    await b.waitForSelector('#s-home.active .sc-classes tr:has-text("Lớp 12A1 Sinh — 2026") :text-is("Đã tham gia")');
    assert.deepEqual(b.errors, []);
  } finally {
    await bc.close();
  }

  await t.click('.cl-invite-panel [data-action="close"]');
  await t.click('#t-class [data-action="invite"]');
  await t.waitForSelector(`.cl-invite-panel .cl-invites tr:has-text("${invited}") :text-is("Đã chấp nhận")`);
  assert.equal(await t.$$eval(`.cl-invite-panel .cl-invites tr:has-text("${invited}") button`, (x) => x.length), 0);
  assert.deepEqual(t.errors, []);
});
