// The developers' road in Chromium against a stack whose developer list names one address: the first
// PIN opens the developer menu, two switches and a limit are saved (badges and "sửa lần cuối"), one is
// reset; with the lock closed the server refuses the same change over REST; the dashboard draws; the
// diagnostic report carries no secret; a teacher who is no developer is refused; a student's menu
// lacks the switched-off entries after the restart.
import { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { browserTest, closeBrowser } from '../lib/browser.mjs';
import { openPageOnStack, startStack } from '../lib/services.mjs';
import { createUser, freshEmail, signedIn } from '../lib/accounts.mjs';

const DEV_EMAIL = freshEmail('Dev.Admin');
const PIN = 'pin-482913';
let stack;

before(async () => {
  stack = await startStack({ private: true, env: { VOXAMEL_DEV_EMAILS: DEV_EMAIL.toUpperCase() } });
});
after(async () => {
  await closeBrowser();
  await stack?.stop();
});

const visible = (page, sel) => page.locator(sel).isVisible();
async function lastToast(page, text) {
  await page.locator('.toast .toast-msg', { hasText: text }).first().waitFor();
}

browserTest('developer: PIN, settings saved and reset, REST refused while locked, dashboard, report; others refused', async ({ page }) => {
  const dev = await createUser(stack, { email: DEV_EMAIL, role: 'teacher', fullName: 'Anh Phát Triển' });
  const teacher = await createUser(stack, { role: 'teacher', fullName: 'Cô Giáo Thường' });
  const student = await createUser(stack, { role: 'student', fullName: 'Em Học Sinh' });
  // The page's build carries the developer list; this page is given the same address the stack's list holds.
  await page.addInitScript((email) => {
    let access;
    Object.defineProperty(window, 'Access', {
      configurable: true,
      get: () => access,
      set: (v) => {
        v.DEV_EMAILS = [email];
        access = v;
      },
    });
  }, DEV_EMAIL.toLowerCase());
  await openPageOnStack(page, stack);
  const session = await signedIn(page, stack, dev);

  // the section header shows, its entries wait for the lock
  const header = '#teacher-sidebar .nav-section[data-only="dev"]';
  await page.waitForSelector(header);
  assert.equal(await visible(page, '[data-route="teacher/admin-settings"]'), false);
  await page.click(header);
  await page.waitForSelector('.dev-pin-dialog');
  assert.match(await page.textContent('.dev-pin-dialog'), /Đặt PIN cho DEV mode[\s\S]*30 phút/);
  await page.fill('.dev-pin-dialog input', PIN);
  await page.click('.dev-pin-dialog [data-dlg="ok"]');
  await lastToast(page, '✓ Đã đặt PIN + mở khoá DEV mode (30 phút)');
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dev-unlocked')), true);

  // settings: two switches and a limit
  await page.click('[data-route="teacher/admin-settings"]');
  await page.waitForSelector('#t-admin-settings [data-row="max_students_per_class"]');
  await page.fill('#t-admin-settings input[data-key="max_students_per_class"]', '45');
  await page.click('#t-admin-settings [data-group="system"]');
  await page.uncheck('#t-admin-settings input[data-key="feature_battle"]');
  await page.uncheck('#t-admin-settings input[data-key="feature_flashcard"]');
  assert.match(await page.textContent('#t-admin-settings [data-role="savebar"]'), /3 thay đổi chưa lưu/);
  await page.click('#t-admin-settings [data-action="save"]');
  await lastToast(page, '✓ Đã lưu 3 thay đổi');
  const row = (key) => page.textContent(`#t-admin-settings [data-row="${key}"]`);
  await page.waitForSelector('#t-admin-settings [data-row="feature_battle"] .as-b-custom');
  assert.match(await row('feature_battle'), /ĐÃ TUỲ CHỈNH[\s\S]*sửa lần cuối: Anh Phát Triển \(/);
  await page.click('#t-admin-settings [data-group="upload"]');
  assert.match(await row('max_students_per_class'), /ĐÃ TUỲ CHỈNH[\s\S]*sửa lần cuối: Anh Phát Triển/);
  await page.click('#t-admin-settings [data-reset="max_students_per_class"]');
  assert.match(await page.textContent('.dlg-backdrop .dlg-body'), /max_students_per_class sẽ trở về giá trị mặc định 60/);
  await page.click('.dlg-backdrop [data-dlg="ok"]');
  await lastToast(page, '✓ Đã reset');
  await page.waitForSelector('#t-admin-settings [data-row="max_students_per_class"] .as-b-default');

  // the dashboard draws from the server
  await page.click('[data-route="teacher/admin-monitoring"]');
  await page.waitForSelector('#t-admin-monitoring .am-health.is-ok');
  assert.match(await page.textContent('#t-admin-monitoring'), /Users[\s\S]*Tổng\s*3[\s\S]*Lịch sử đổi setting[\s\S]*feature_battle/);

  // with the lock closed the server refuses the same change over REST
  await page.click(header);
  await lastToast(page, 'Đã khoá DEV mode');
  assert.equal(await visible(page, '[data-route="teacher/admin-settings"]'), false);
  const refused = await page.evaluate(async () => {
    await Cloud.rpc('dev_lock', {}); // the page's own call is not awaited: make sure it has landed
    try {
      await Cloud.rpc('set_app_setting', { p_key: 'feature_battle', p_value: 'true' });
      return 'saved';
    } catch (err) {
      return err.message;
    }
  });
  assert.equal(refused, 'DEV mode đang khoá — nhập PIN để mở khoá');

  // the diagnostic report: no token of the session, no PIN, no key
  await page.evaluate((pin) => {
    Log.info('test', 'PIN: ' + pin);
    Log.info('test', 'sb_session ' + localStorage.getItem('sb_session'));
    Log.warn('test', 'Gemini key=AIzaSyA1234567890abcdefghijklmnopqrs');
  }, PIN);
  const [download] = await Promise.all([page.waitForEvent('download'), page.evaluate(() => Diagnostic.export())]);
  assert.match(download.suggestedFilename(), /^voxamel-chandoan-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d\.txt$/);
  const report = readFileSync(await download.path(), 'utf8');
  assert.match(report, /BÁO CÁO CHẨN ĐOÁN[\s\S]*Role {9}: teacher[\s\S]*Supabase REST: ✓ OK/);
  for (const secret of [session.access_token, session.refresh_token, session.access_token.split('.')[1], PIN, 'AIzaSyA1234567890abcdefghijklmnopqrs']) {
    assert.ok(!report.includes(secret), 'the report carries ' + secret.slice(0, 12));
  }

  // a teacher who is no developer: no section, the page refuses
  await signedIn(page, stack, teacher);
  assert.equal(await visible(page, header), false);
  await page.evaluate(() => Nav.go('teacher/admin-settings'));
  await page.waitForSelector('#t-admin-settings .empty-state');
  assert.match(await page.textContent('#t-admin-settings'), /Truy cập bị từ chối\s*Trang này chỉ dành cho DEV \/ system admin\./);

  // a student after the restart: no battle, no flashcards
  await signedIn(page, stack, student);
  await page.waitForSelector('#student-sidebar [data-route="student/flashcard"].feature-off', { state: 'attached' });
  assert.equal(await visible(page, '#student-sidebar [data-route="student/flashcard"]'), false);
  assert.equal(await visible(page, '#student-sidebar [data-route="student/group"]'), false);
  assert.equal(await visible(page, '#student-sidebar [data-route="student/history"]'), true);
  assert.deepEqual(page.errors, []);
});
