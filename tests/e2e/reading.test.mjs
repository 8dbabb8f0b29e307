// Reading materials in Chromium against the real stack: a teacher hands a .docx out to two classes
// from the upload list; a student of one class waits out the minimum reading time on a faked clock,
// is refused while the membership is not approved (the mark stays unset), marks it read, and the
// badge drops; the teacher's list shows 1/1 for that class and 0/1 for the other.
import assert from 'node:assert/strict';
import { after, before } from 'node:test';
import { browserTest, closeBrowser, newPage } from '../lib/browser.mjs';
import { openPageOnStack, startStack } from '../lib/services.mjs';
import { createUser, rest, signedIn } from '../lib/accounts.mjs';
import { buildDocx } from '../fixtures/documents.mjs';

const DOCX = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document';
let stack;
before(async () => { stack = await startStack(); });
after(async () => {
  await closeBrowser();
  await stack?.stop();
});

const waitToast = (page, text) => page.waitForSelector(`#toast-stack .toast-msg:text-is(${JSON.stringify(text)})`);
const go = (page, route) => page.click(`.sidebar [data-route="${route}"]`);

async function makeClass(teacher, name, students) {
  const [c] = await rest(stack, '/classes', { method: 'POST', body: { teacher_id: teacher.id, name, subject: 'Sinh' }, prefer: 'return=representation' });
  await rest(stack, '/class_members', { method: 'POST', body: students.map((s) => ({ class_id: c.id, student_id: s.id, status: 'approved' })) });
  return c;
}

browserTest('a .docx handed out to two classes, read for its minimum time, marked, and counted for the teacher', async ({ page }) => {
  const teacher = await createUser(stack, { role: 'teacher', fullName: 'Cô Lan' });
  const an = await createUser(stack, { role: 'student', fullName: 'Nguyễn An' });
  const binh = await createUser(stack, { role: 'student', fullName: 'Trần Bình' });
  const k1 = await makeClass(teacher, '12A1', [an]);
  await makeClass(teacher, '12A2', [binh]);

  // the teacher: upload, then "Giao bài đọc" for both classes, five minutes of reading
  await openPageOnStack(page, stack);
  await signedIn(page, stack, teacher);
  await go(page, 'teacher/upload');
  const doc = await buildDocx(['# Quang hợp', 'Cây xanh dùng **ánh sáng** để tạo chất hữu cơ.', '[xem thêm](javascript:alert(1))']);
  await page.setInputFiles('#up-input', { name: 'quang-hop.docx', mimeType: DOCX, buffer: Buffer.from(doc) });
  await page.click('#up-list [data-action="assign"]');
  await page.waitForSelector('.mat-dlg');
  assert.equal(await page.inputValue('.mat-dlg [data-field="title"]'), 'quang-hop');
  await page.click('.mat-dlg [data-action="assign"]');
  await waitToast(page, 'Chọn ít nhất 1 lớp');
  for (const box of await page.$$('.mat-dlg [data-field="class"]')) await box.check();
  await page.selectOption('.mat-dlg [data-field="read-sec"]', '300');
  await page.click('.mat-dlg [data-action="assign"]');
  await waitToast(page, '✓ Đã giao "quang-hop" cho 2 lớp');
  const rows = await rest(stack, `/material_assignments?teacher_id=eq.${teacher.id}&select=title,read_duration_sec,due_at,source_filename,classes(name)&order=class_id`);
  assert.equal(rows.length, 2);
  assert.deepEqual([...new Set(rows.map((r) => [r.title, r.read_duration_sec, r.source_filename].join('|')))], ['quang-hop|300|quang-hop.docx']);
  assert.ok(rows.every((r) => Math.abs(new Date(r.due_at).getTime() - Date.now() - 86_400_000) < 10 * 60_000), 'due in 24 hours');

  // the student of 12A1, on a faked clock
  const { context: studentContext, page: student } = await newPage();
  try {
    await student.clock.install();
    await openPageOnStack(student, stack);
    await signedIn(student, stack, an);
    // paused a little ahead of the page's clock: a busy machine can take seconds to get there
    await student.clock.pauseAt((await student.evaluate(() => Date.now())) + 30_000);
    await student.waitForSelector('#s-mat-badge:text-is("1")');
    await go(student, 'student/materials');
    await student.click('#s-materials .mat-card [data-action="open"] >> nth=0');
    await student.waitForSelector('#s-materials .mat-content h1:text-is("Quang hợp")');
    assert.equal(await student.textContent('#s-materials .mat-content strong'), 'ánh sáng');
    assert.equal(await student.$('#s-materials .mat-content a'), null, 'a javascript: link stays text');
    assert.equal(await student.textContent('[data-timer-left]'), 'Còn 05:00');
    assert.equal(await student.isDisabled('[data-timer-btn]'), true);
    await student.clock.fastForward(299_000);
    assert.equal(await student.textContent('[data-timer-btn]'), '00:01');
    await student.clock.fastForward(1_000);
    await student.waitForSelector('[data-timer-btn]:text-is("Tôi đã đọc")');
    assert.equal(await student.textContent('[data-timer-notice]'), 'Bạn đã đọc đủ thời gian — có thể đánh dấu đã đọc');

    // while the membership waits for approval the server refuses the mark
    await rest(stack, `/class_members?class_id=eq.${k1.id}&student_id=eq.${an.id}`, { method: 'PATCH', body: { status: 'pending' } });
    await student.click('[data-timer-btn]');
    await student.waitForSelector('#toast-stack .toast-msg:text-matches("^Lỗi: ")');
    assert.deepEqual(await rest(stack, `/material_reads?student_id=eq.${an.id}`), []);
    await rest(stack, `/class_members?class_id=eq.${k1.id}&student_id=eq.${an.id}`, { method: 'PATCH', body: { status: 'approved' } });
    await student.click('[data-timer-btn-end]');
    await waitToast(student, '✓ Đã ghi nhận');
    await student.waitForSelector('#s-materials .page-sub:has-text("Tất cả đã đọc")');
    await student.waitForSelector('#s-mat-badge', { state: 'hidden' });
    assert.deepEqual(student.errors, []);
  } finally {
    await studentContext.close();
  }

  // the teacher's list: 1/1 for 12A1, 0/1 for 12A2
  // (the list drawn when the reading was handed out is still there until the new read arrives)
  await go(page, 'teacher/materials');
  await page.waitForSelector('#t-materials .mat-table .mat-count:text-is("1/1")');
  const progress = await page.$$eval('#t-materials .mat-table tbody tr', (trs) => trs.map((tr) => [tr.cells[1].textContent, tr.querySelector('.mat-count').textContent]).sort());
  assert.deepEqual(progress, [['12A1', '1/1'], ['12A2', '0/1']]);
  assert.deepEqual(page.errors, []);
});
