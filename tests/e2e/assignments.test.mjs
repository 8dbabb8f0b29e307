// Assignments and the result pages in Chromium against the real stack (Vietnam time zone): a deadline
// typed in local time and stored as that instant, two classes with 1 and 3 attempts counted together
// at the server, a retake approved on the card with its badge, cancel and restore keeping the row,
// a personal extension from the student table; then the gradebook under the grade policies, the
// item analysis and the class report with their CSV files.
import assert from 'node:assert/strict';
import { after, before } from 'node:test';
import { readFileSync } from 'node:fs';
import { browserTest, closeBrowser } from '../lib/browser.mjs';
import { openPageOnStack, startStack } from '../lib/services.mjs';
import { createUser, passwordSession, rest, signedIn } from '../lib/accounts.mjs';
import { seedExam } from '../lib/seed.mjs';

let stack;
before(async () => { stack = await startStack({ private: true }); });
after(async () => {
  await closeBrowser();
  await stack?.stop();
});

const lastToast = (page) => page.locator('#toast-stack .toast-msg').last().textContent();
const waitToast = (page, text) => page.waitForSelector(`#toast-stack .toast-msg:text-is("${text}")`);
const go = async (page, route) => {
  await page.click(`.sidebar [data-route="${route}"]`);
};

async function makeClass(teacher, name, students) {
  const [c] = await rest(stack, '/classes', { method: 'POST', body: { teacher_id: teacher.id, name }, prefer: 'return=representation' });
  if (students.length) await rest(stack, '/class_members', { method: 'POST', body: students.map((s) => ({ class_id: c.id, student_id: s.id, status: 'approved' })) });
  return c;
}

async function attempts(student, examId) {
  const s = await passwordSession(stack, student);
  const [row] = await rest(stack, '/rpc/check_attempts', { method: 'POST', body: { p_exam_ids: [examId] }, token: s.access_token });
  return { ok: row.ok, used: row.used, limit: row.limit };
}

browserTest('assign with a local deadline, 1 + 3 attempts over two classes, a retake approved, cancel and restore, a personal extension', async ({ page }) => {
  const teacher = await createUser(stack, { role: 'teacher', fullName: 'Cô Lan' });
  const an = await createUser(stack, { role: 'student', fullName: 'Nguyễn An' });
  const binh = await createUser(stack, { role: 'student', fullName: 'Trần Bình' });
  await makeClass(teacher, '10A1', [an, binh]);
  await makeClass(teacher, '10A2', [an]);

  await openPageOnStack(page, stack);
  await signedIn(page, stack, teacher);
  const examId = await seedExam(page, { title: 'Kiểm tra Hoá 10', duration: 15, n: 3, owner: null });
  const laterId = await seedExam(page, { title: 'Ôn tập chương 2', duration: 20, n: 2, owner: null });
  await go(page, 'teacher/assign');
  await page.waitForSelector('#t-assign [name="exam"]');

  // 10A1: a deadline in Vietnam time, one attempt
  await page.selectOption('#t-assign [name="exam"]', examId);
  await page.selectOption('#t-assign [name="class"]', { label: '10A1' });
  await page.fill('#t-assign [name="due"]', '2030-01-02T08:30');
  assert.match(await page.textContent('#t-assign [data-assign="hint"]'), /^HS có \d+ phút \(đề cần 15 phút\) → đủ thời gian$/);
  await page.click('#t-assign [data-action="assign"]');
  await waitToast(page, '✓ Đã giao bài cho lớp');
  // 10A2: no deadline, three attempts
  await page.waitForSelector('#t-assign [data-assign="list"] table');
  await page.selectOption('#t-assign [name="exam"]', examId);
  await page.selectOption('#t-assign [name="class"]', { label: '10A2' });
  await page.fill('#t-assign [name="max"]', '3');
  await page.click('#t-assign [data-action="assign"]');
  // the first assign's toast may still be up: wait for the new row in the list instead
  await page.waitForSelector('#t-assign [data-assign="list"] tbody tr:has(td:text-is("10A2"))');

  const rows = await rest(stack, `/exam_assignments?exam_id=eq.${examId}&select=id,due_at,max_attempts,allow_retake,classes(name)&order=created_at.asc`);
  assert.deepEqual(rows.map((r) => [r.classes.name, r.due_at && new Date(r.due_at).toISOString(), r.max_attempts, r.allow_retake]),
    [['10A1', '2030-01-02T01:30:00.000Z', 1, false], ['10A2', null, 3, false]]);
  const [a1, a2] = rows;

  // the server counts over both classes: the higher limit, 3
  assert.deepEqual(await attempts(an, examId), { ok: true, used: 0, limit: 3 });
  await rest(stack, '/results', { method: 'POST', body: [1, 2, 3].map((i) => ({ student_id: an.id, exam_id: examId, exam_title: 'Kiểm tra Hoá 10', score: 5 + i, correct_count: i, total_count: 3 })) });
  assert.equal((await attempts(an, examId)).ok, false);

  // the student asks for one more on 10A2; the teacher sees it on the card and the badge, and approves
  const anSession = await passwordSession(stack, an);
  await rest(stack, '/retake_requests', { method: 'POST', token: anSession.access_token, body: { assignment_id: a2.id, exam_id: examId, student_id: an.id, reason: 'Em bị mất mạng', status: 'pending' } });
  await go(page, 'teacher/class');
  await go(page, 'teacher/assign');
  await page.waitForSelector('#t-assign [data-action="approve"]');
  assert.equal(await page.textContent('#t-assign [data-assign="requests"] tbody td:nth-child(3)'), 'Em bị mất mạng');
  assert.equal(await page.textContent('.sidebar [data-route="teacher/assign"] > .nav-unread'), '+1');
  await page.click('#t-assign [data-action="approve"]');
  await page.fill('.dlg-backdrop input', 'Làm lại cẩn thận nhé');
  await page.click('.dlg-backdrop [data-dlg="ok"]');
  await waitToast(page, '✓ Đã duyệt — HS có thêm 1 lượt');
  await page.waitForSelector('#t-assign [data-assign="requests"] .study-empty');
  assert.equal(await page.$('.sidebar [data-route="teacher/assign"] > .nav-unread'), null);
  assert.deepEqual(await attempts(an, examId), { ok: true, used: 3, limit: 4 });

  // cancel and restore keep the same row
  await page.click(`#t-assign [data-action="cancel"][data-id="${a1.id}"]`);
  await page.click('.dlg-backdrop [data-dlg="ok"]');
  await waitToast(page, '✓ Đã huỷ giao bài — HS sẽ nhận thông báo');
  await page.click(`#t-assign [data-action="restore"][data-id="${a1.id}"]`);
  await page.click('.dlg-backdrop [data-dlg="ok"]');
  await waitToast(page, '✓ Đã khôi phục bài tập');
  const [restored] = await rest(stack, `/exam_assignments?id=eq.${a1.id}&select=id,cancelled_at`);
  assert.deepEqual(restored, { id: a1.id, cancelled_at: null });

  // a second exam whose deadline has passed: Bình gets a personal extension from the student table
  await page.selectOption('#t-assign [name="exam"]', laterId);
  await page.selectOption('#t-assign [name="class"]', { label: '10A1' });
  await page.fill('#t-assign [name="due"]', '2030-01-02T08:30');
  await page.click('#t-assign [data-action="assign"]');
  await page.waitForSelector('#t-assign [data-assign="list"] tbody tr:has-text("Ôn tập chương 2")');
  const [late] = await rest(stack, `/exam_assignments?exam_id=eq.${laterId}&select=id`);
  await rest(stack, `/exam_assignments?id=eq.${late.id}`, { method: 'PATCH', body: { due_at: new Date(Date.now() - 3_600_000).toISOString() } });
  await go(page, 'teacher/class');
  await go(page, 'teacher/assign');
  await page.click(`#t-assign [data-action="detail"][data-id="${late.id}"]`);
  await page.waitForSelector(`#t-assign [data-action="extend"][data-student="${binh.id}"]`);
  await page.click(`#t-assign [data-action="extend"][data-student="${binh.id}"]`);
  const proposed = await page.inputValue('.dlg-modal [name="ext-due"]');
  await page.fill('.dlg-modal [name="ext-reason"]', 'Ốm');
  await page.click('.dlg-modal [data-dlg="ok"]');
  assert.match(await (async () => { await page.waitForSelector('#toast-stack .toast-msg:has-text("Đã gia hạn")'); return lastToast(page); })(), /^✓ Đã gia hạn cho Trần Bình đến /);
  const [ext] = await rest(stack, `/exam_extensions?assignment_id=eq.${late.id}&select=student_id,due_at,reason`);
  assert.equal(ext.student_id, binh.id);
  assert.equal(ext.reason, 'Ốm');
  // the proposed local time (now + 60 minutes, at least twice the duration) is what was stored
  const [date, time] = proposed.split('T');
  assert.equal(new Date(ext.due_at).toLocaleString('sv-SE', { timeZone: 'Asia/Ho_Chi_Minh' }).slice(0, 16), `${date} ${time}`);
  await page.waitForSelector(`#t-assign [data-action="unextend"][data-id="${late.id}"]`);
  assert.deepEqual(page.errors, []);
});

browserTest('gradebook under the grade policies, item analysis and class report agree with the stored results; their CSVs read back', async ({ page }) => {
  const teacher = await createUser(stack, { role: 'teacher', fullName: 'Thầy Minh' });
  const be = await createUser(stack, { role: 'student', fullName: 'Lê "Bé" Ba' });
  const eq = await createUser(stack, { role: 'student', fullName: '=1+2' });
  const absent = await createUser(stack, { role: 'student', fullName: 'Phạm Vắng' });
  await makeClass(teacher, '11B/2', [be, eq, absent]);
  const qs = await rest(stack, '/questions', {
    method: 'POST', prefer: 'return=representation',
    body: ['Hàm số', 'Hàm số', 'Tích phân'].map((chapter, i) => ({ owner_id: teacher.id, stem: `Câu ${i + 1}`, choices: { A: 'a', B: 'b', C: 'c', D: 'd' }, correct: 'A', chapter })),
  });
  const [exam] = await rest(stack, '/exams', { method: 'POST', prefer: 'return=representation', body: { owner_id: teacher.id, title: 'Giải tích 12', question_ids: qs.map((q) => q.id) } });
  const detail = (...oks) => oks.map((ok, i) => ({ qid: qs[i].id, ok }));
  const at = (min) => new Date(Date.UTC(2026, 11, 1, 2, min)).toISOString();
  await rest(stack, '/results', {
    method: 'POST',
    body: [
      [be, 4.01, 1, detail(false, false, true)], [be, 8, 2, detail(true, false, true)], [be, 8.01, 3, detail(true, true, false)],
      [eq, 6, 4, detail(false, true, true)],
    ].map(([s, score, min, d]) => ({ student_id: s.id, exam_id: exam.id, exam_title: 'Giải tích 12', score, correct_count: 2, total_count: 3, duration_sec: 125, submitted_at: at(min), detail: d })),
  });

  await openPageOnStack(page, stack);
  await signedIn(page, stack, teacher);
  await go(page, 'teacher/results');
  const mean = () => page.textContent('#t-results .stat-grid .stat:nth-child(2) .stat-value');
  await page.waitForSelector('#t-results .stat-grid');
  // latest: 8.01 and 6 → 7.01 (7.005 half up); first: 4.01 and 6 → 5.01 (5.005); average: 6.67 and 6 → 6.34 (6.335)
  const cases = [['latest', '7.01'], ['first', '5.01'], ['average', '6.34'], ['highest', '7.01']];
  for (const [policy, want] of cases) {
    await page.selectOption('#t-results [data-field="policy"]', policy);
    await page.waitForFunction(([p]) => document.querySelector('#t-results th:nth-child(6)')?.textContent.includes(p), [{ latest: 'Mới nhất', first: 'Lần đầu', average: 'Trung bình', highest: 'Cao nhất' }[policy]]);
    assert.equal(await mean(), want, policy);
  }
  assert.equal(await page.textContent('#t-results .stat-grid .stat:nth-child(1) small'), '4 lượt thật · 1 đã làm lại');
  await page.click('#t-results [data-action="toggle"]');
  await page.waitForSelector('#t-results .gradebook-history');
  assert.match(await page.textContent('#t-results .gradebook-history p'), /Δ Tiến bộ:\s*\+4\.00 điểm \(so với lượt gốc\)/);

  const download = async (click, okSelector) => {
    const [file] = await Promise.all([page.waitForEvent('download'), (async () => { await page.click(click); if (okSelector) await page.click(okSelector); })()]);
    return { name: file.suggestedFilename(), text: readFileSync(await file.path(), 'utf8') };
  };
  const compact = await download('#t-results [data-action="export"]', '.dlg-backdrop [data-dlg="ok"]');
  assert.match(compact.name, /^bang-diem-compact-\d+\.csv$/);
  const lines = compact.text.split('\n');
  assert.ok(lines[0].startsWith('\uFEFF"Học sinh","Lớp","Đề","Số lượt"'));
  assert.ok(lines.some((l) => l.startsWith('"Lê ""Bé"" Ba","11B/2","Giải tích 12","3",') && l.endsWith(',"8.01","2","3","125","Cao nhất"')), compact.text);
  assert.ok(lines.some((l) => l.startsWith('"\'=1+2","11B/2"')), 'a formula-like name stays text');
  const full = await download('#t-results [data-action="export"]', '.dlg-backdrop [data-dlg="cancel"]');
  assert.match(full.name, /^bang-diem-full-\d+\.csv$/);
  assert.equal(full.text.split('\n').length, 5);

  // item analysis: question 2 wrong 2 of 4, chapter "Hàm số" 4 wrong of 8
  await go(page, 'teacher/analysis');
  await page.waitForSelector('#t-analysis table');
  const chapters = await page.$$eval('#t-analysis section:first-of-type tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent.trim())));
  assert.deepEqual(chapters, [['Hàm số', '8', '4', '50%'], ['Tích phân', '4', '1', '25%']]);

  // class report: Bé (mean of 4.01, 8, 8.01 = 6.67) before =1+2 (6), Vắng has not submitted
  await go(page, 'teacher/report');
  await page.waitForSelector('#t-report .report-rank');
  const ranking = await page.$$eval('#t-report .report-rank tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent.trim())));
  assert.deepEqual(ranking, [['1', 'Lê "Bé" Ba', '3', '6.67'], ['2', '=1+2', '1', '6.00']]);
  assert.equal(await page.$$eval('#t-report .report-rank .medal [data-icon]', (els) => els.length), 2, 'an award mark on the first places');
  assert.equal(await page.textContent('#t-report .stat-grid .stat:nth-child(2) .stat-value'), '6.34');
  const report = await download('#t-report [data-action="export"]');
  assert.match(report.name, /^bao-cao-11B_2-\d+\.csv$/);
  assert.equal(report.text, '\uFEFFHạng,Họ tên,Số bài,Điểm TB,Trạng thái\n1,"Lê ""Bé"" Ba",3,6.67,Đạt\n2,"\'=1+2",1,6.00,Đạt\n—,"Phạm Vắng",0,—,Chưa làm bài');
  assert.deepEqual(page.errors, []);
});
