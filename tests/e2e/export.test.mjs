// Data export in Chromium on the real stack, signed in for real, checked from the downloaded files:
// the class report of a class whose student is named "=1+2" (only approved members), the full backup
// of a teacher with more questions than one page of reads, part of it restored into a second account, and
// the shared question file out and back in (a malformed item skipped and counted).
import { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { browserTest, closeBrowser } from '../lib/browser.mjs';
import { openPageOnStack, startStack } from '../lib/services.mjs';
import { createUser, rest, signedIn } from '../lib/accounts.mjs';

const QUESTIONS = 1005; // more than one page of 1000 rows
const RESTORED = 5; // the restore writes one request per item: a few show the same as a thousand
let stack;
before(async () => { stack = await startStack(); });
after(async () => { await stack?.stop(); await closeBrowser(); });

const choices = (i) => ['A', 'B', 'C', 'D'].map((key) => ({ key, text: `${key}${i}` }));
const info = (page) => page.textContent('#dx-info');

async function download(page, click) {
  const [file] = await Promise.all([page.waitForEvent('download'), click()]);
  return { name: file.suggestedFilename(), text: readFileSync(await file.path(), 'utf8') };
}
async function choose(page, action, file) {
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click(`#t-export [data-action="${action}"]`)]);
  await chooser.setFiles(file);
}
async function answerDialog(page, pattern) {
  const ok = await page.waitForSelector('.dlg [data-dlg="ok"]');
  const text = await page.textContent('.dlg .dlg-body');
  if (pattern) assert.match(text, pattern);
  await ok.click();
  // This dialog's own button: the next dialog may already be open when this one has gone.
  await ok.waitForElementState('hidden');
  return text;
}

browserTest('class CSV, backup past one page, restore into a second account, question file out and in', async ({ page }) => {
  const teacher = await createUser(stack, { role: 'teacher', fullName: 'Cô Lan' });
  const other = await createUser(stack, { role: 'teacher', fullName: 'Thầy Minh' });
  const student = await createUser(stack, { role: 'student', fullName: '=1+2' });
  const waiting = await createUser(stack, { role: 'student', fullName: 'Chờ Duyệt' });
  await rest(stack, '/profiles?id=eq.' + student.id, { method: 'PATCH', body: { school: 'THPT Chu Văn An, Hà Nội', grade: 10 } });
  const rows = Array.from({ length: QUESTIONS }, (_, i) => ({
    id: randomUUID(), owner_id: teacher.id, stem: `Câu ${i + 1}`, choices: choices(i + 1), correct: 'ABCD'[i % 4],
    chapter: 'Chương 1', difficulty: 'Nhận biết', subject: 'Toán', source_quote: i === 0 ? '=trích' : null,
  }));
  await rest(stack, '/questions', { method: 'POST', body: rows });
  const exam = { id: randomUUID(), owner_id: teacher.id, title: 'Kiểm tra, 15 phút', question_ids: [rows[0].id], duration_min: 15 };
  await rest(stack, '/exams', { method: 'POST', body: exam });
  const [klass] = await rest(stack, '/classes', { method: 'POST', body: { teacher_id: teacher.id, name: 'Lớp 10', subject: 'Toán' }, prefer: 'return=representation' });
  await rest(stack, '/class_members', { method: 'POST', body: [
    { class_id: klass.id, student_id: student.id, status: 'approved' },
    { class_id: klass.id, student_id: waiting.id, status: 'pending' },
  ] });
  await rest(stack, '/results', { method: 'POST', body: {
    exam_id: exam.id, student_id: student.id, exam_title: exam.title, score: 7.5, correct_count: 3, total_count: 4, submitted_at: '2026-12-01T02:30:00Z',
  } });

  await openPageOnStack(page, stack);
  await signedIn(page, stack, teacher);
  await page.evaluate(() => Nav.go('teacher/export'));
  await page.waitForSelector(`#dx-class option[value="${klass.id}"]`, { state: 'attached' });

  // the class report
  await page.selectOption('#dx-class', klass.id);
  const csv = await download(page, () => page.click('#t-export [data-action="csv"]'));
  assert.match(csv.name, /^baocao-L_p_10-\d{4}-\d\d-\d\d\.csv$/);
  assert.equal(await info(page), 'Đã tải báo cáo: 1 HS, 1 bài làm.');
  assert.ok(csv.text.startsWith('\uFEFFBÁO CÁO LỚP: Lớp 10\r\n'));
  const lines = csv.text.split('\r\n');
  assert.equal(lines[2], 'Tổng HS: 1    Tổng bài làm: 1');
  assert.equal(lines[4], 'STT,Họ tên,Email,Trường,Lớp,Số bài làm,Điểm TB,Điểm cao nhất,Điểm thấp nhất');
  assert.equal(lines[5], `1,'=1+2,${student.email},"THPT Chu Văn An, Hà Nội",10,1,7.50,7.50,7.50`);
  assert.match(lines[9], /^'=1\+2,"Kiểm tra, 15 phút",7\.50,3\/4,/);
  assert.equal(lines.length, 10, 'the pending student is not listed');

  // the backup reads every question, past the first page
  const backup = await download(page, () => page.click('#t-export [data-action="backup"]'));
  assert.match(backup.name, /^voxamel-backup-\d{4}-\d\d-\d\d\.json$/);
  const doc = JSON.parse(backup.text);
  assert.deepEqual(doc.stats, { classes: 1, questions: QUESTIONS, exams: 1, students: 2, results: 1 });
  assert.equal(new Set(doc.questions.map((x) => x.id)).size, QUESTIONS);
  assert.deepEqual([doc.version, doc.exportedBy.id, doc.exportedBy.name, doc.classes[0].name], [1, teacher.id, 'Cô Lan', 'Lớp 10']);
  assert.equal(doc.members.find((m) => m.student_id === student.id).full_name, '=1+2');
  assert.equal(await info(page), `Đã tải backup: 1 lớp, ${QUESTIONS} câu hỏi, 1 đề, 2 HS, 1 bài làm.`);

  // restore part of it into another account, with two malformed items added
  doc.questions = doc.questions.filter((x) => Number(x.stem.slice(4)) <= RESTORED);
  doc.questions.push({ stem: 'Không đủ lựa chọn', choices: choices(0).slice(0, 3), correct: 'A' });
  doc.classes.push({ subject: 'Không tên' });
  await signedIn(page, stack, other);
  await page.evaluate(() => Nav.go('teacher/export'));
  await page.waitForSelector('#dx-class');
  await choose(page, 'restore', { name: 'backup.json', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(doc)) });
  await answerDialog(page, /THÊM dữ liệu trong file vào tài khoản hiện tại/);
  await answerDialog(page, new RegExp(`Phục hồi xong: ${RESTORED + 1} mục thành công, 0 mục lỗi \\(có thể do trùng dữ liệu\\)\\. Bỏ qua 2 mục sai định dạng\\.`));
  const restored = await rest(stack, `/questions?owner_id=eq.${other.id}&select=id,stem,source_quote`);
  assert.equal(restored.length, RESTORED);
  assert.ok(restored.every((r) => !rows.some((x) => x.id === r.id)), 'new ids');
  assert.equal(restored.find((r) => r.stem === 'Câu 1').source_quote, '=trích');
  assert.deepEqual(await rest(stack, `/classes?teacher_id=eq.${other.id}&select=name,subject`), [{ name: 'Lớp 10', subject: 'Toán' }]);

  // the shared question file, and an import with one bad item
  const shared = await download(page, () => page.click('#t-export [data-action="bank-out"]'));
  const file = JSON.parse(shared.text);
  assert.deepEqual([file.type, file.version, file.count, file.questions.length], ['voxamel-questions', 1, RESTORED, RESTORED]);
  assert.ok(file.questions.every((x) => !('id' in x) && !('owner_id' in x) && !('created_at' in x)));
  assert.equal(await info(page), `Đã tải ${RESTORED} câu hỏi.`);
  const items = [
    { stem: 'Nhập 1', choices: choices(1), correct: 'B', subject: 'Sinh học', explanation: 'bỏ' },
    { stem: 'Nhập 2', choices: choices(2), correct: 'C' },
    { stem: '', choices: choices(3), correct: 'A' },
  ];
  await choose(page, 'bank-in', { name: 'cau-hoi.json', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(items)) });
  await answerDialog(page, /^Nhập 3 câu hỏi vào ngân hàng của bạn\?$/);
  await answerDialog(page, /^Nhập xong: 2 thành công, 0 lỗi\. Bỏ qua 1 mục sai định dạng\.$/);
  const imported = await rest(stack, `/questions?owner_id=eq.${other.id}&stem=like.Nh*&select=stem,subject,correct&order=stem.asc`);
  assert.deepEqual(imported, [{ stem: 'Nhập 1', subject: 'Sinh học', correct: 'B' }, { stem: 'Nhập 2', subject: null, correct: 'C' }]);
  assert.deepEqual(page.errors, []);
});
