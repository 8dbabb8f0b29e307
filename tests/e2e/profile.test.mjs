// The profile page in Chromium against the real stack: a student's grade is checked and saved with the
// name, and the account is deleted only after the exact e-mail is typed; afterwards nothing of them
// remains on the server and the device keeps only which project it talks to.
import assert from 'node:assert/strict';
import { after } from 'node:test';
import { browserTest, closeBrowser } from '../lib/browser.mjs';
import { openPageOnStack, startStack } from '../lib/services.mjs';
import { createUser, rest, signedIn } from '../lib/accounts.mjs';

let stack;
after(async () => {
  await closeBrowser();
  if (stack) await stack.stop();
});

const toast = (page, text) => page.waitForSelector(`#toast-stack .toast-msg:text-is(${JSON.stringify(text)})`);

browserTest('a student saves the profile, then deletes the account', async ({ page: p }) => {
  stack = await startStack();
  const s = stack;
  const student = await createUser(s, { role: 'student', fullName: 'Lê Chi' });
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
  assert.equal((await rest(s, `/profiles?id=eq.${student.id}&select=id`)).length, 0, 'the account is gone');
  await Promise.all([p.waitForNavigation(), p.click('.dlg-backdrop [data-dlg="ok"]')]);
  await p.waitForSelector('html[data-booted]');
  const kept = await p.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('sb_')).sort());
  assert.deepEqual(kept, ['sb_key', 'sb_url']);
});
