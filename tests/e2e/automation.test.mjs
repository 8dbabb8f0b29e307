// The automation pipeline in Chromium against the real stack, on faked clocks: a teacher builds a
// "Sáng + tối" pipeline for two classes in the editor and links a document; at 08:00 Vietnam time
// both classes get the reading; three hours later the exam is made (one Gemini request) and assigned
// with one attempt; a second open client of the same teacher changes none of this; the history shows
// "Xong"; a deleted document gives a failed run and no exam.
import assert from 'node:assert/strict';
import { after, before } from 'node:test';
import { browserTest, closeBrowser, newPage } from '../lib/browser.mjs';
import { openPageOnStack, startStack } from '../lib/services.mjs';
import { createUser, rest, signedIn } from '../lib/accounts.mjs';
import { buildLessonDocx, expandQuestions, fakeGemini, DOC_NAME } from '../fixtures/maker.mjs';

const DOCX = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document';
const KEY = 'AIzaSyA-automation-test-key-0123456789abc';
const HOUR = 3_600_000;
const DAY = 24 * HOUR;
let stack;
before(async () => { stack = await startStack(); });
after(async () => {
  await closeBrowser();
  await stack?.stop();
});

const waitToast = (page, text) => page.waitForSelector(`#toast-stack .toast-msg:text-is(${JSON.stringify(text)})`);

/** 07:50 Vietnam time, at least 15 hours ago (the page's clock then stays behind the server's). */
function before0750() {
  const now = Date.now();
  let t = Math.floor((now + 7 * HOUR) / DAY) * DAY + 7 * HOUR + 50 * 60_000 - 7 * HOUR;
  while (t > now - 15 * HOUR) t -= DAY;
  return t;
}

/** Polls the server until `check(rows)` holds (a busy machine may take a while); answers the rows. */
async function serverShows(path, check, what, waitMs = 60_000) {
  const until = Date.now() + waitMs;
  while (Date.now() < until) {
    const rows = await rest(stack, path);
    if (check(rows)) return rows;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('the server never showed ' + what);
}

/**
 * Jumps the page's clock once its engine is idle: a jump fires the minute's poll once, and a poll
 * that finds the previous one still running (a busy machine) does nothing until the next minute.
 */
async function jump(page, ms) {
  await page.waitForFunction(() => !AutoPipeline._busy);
  await page.clock.fastForward(ms);
}

async function teacherClient(page, teacher, t0) {
  await page.clock.install({ time: t0 });
  await openPageOnStack(page, stack);
  await signedIn(page, stack, teacher);
  await page.evaluate((key) => AI.setKey(key), KEY);
}

browserTest('a pipeline made in the editor hands out the reading at its slot and the exam after the reading deadline, once for two clients', async ({ page }) => {
  const teacher = await createUser(stack, { role: 'teacher', fullName: 'Cô Lan' });
  const classes = [];
  for (const name of ['12A1', '12A2']) {
    const [c] = await rest(stack, '/classes', { method: 'POST', body: { teacher_id: teacher.id, name }, prefer: 'return=representation' });
    classes.push(c);
  }
  const t0 = before0750();
  const seen = await fakeGemini(page, [{ questions: expandQuestions(10) }]);
  await teacherClient(page, teacher, t0);
  await page.click('.sidebar [data-route="teacher/upload"]');
  await page.setInputFiles('#up-input', { name: DOC_NAME, mimeType: DOCX, buffer: Buffer.from(await buildLessonDocx()) });
  await waitToast(page, '✓ Đã upload: ' + DOC_NAME);

  // the editor: "Sáng + tối" is the default; a time chip must be a real time (custom only)
  await page.click('#auto-pipeline-btn');
  await page.click('#t-auto-pipeline [data-action="new"]');
  await page.waitForSelector('#t-auto-pipeline .ap-preset.is-active[data-preset="twice"]');
  assert.equal(await page.textContent('#t-auto-pipeline [data-ap-check]'), 'Chu kỳ 11h · khoảng lịch 12h · dư 1h');
  await page.fill('#t-auto-pipeline [data-field="exam_deadline_hours"]', '10');
  await page.waitForSelector('#t-auto-pipeline [data-ap-check="conflict"]');
  assert.equal(await page.isDisabled('#t-auto-pipeline [data-action="save"]'), true);
  await page.fill('#t-auto-pipeline [data-field="exam_deadline_hours"]', '8');
  await page.waitForSelector('#t-auto-pipeline .ap-preset.is-active[data-preset="twice"]');
  await page.fill('#t-auto-pipeline [data-field="name"]', 'Sinh 12 tự động');
  for (const box of await page.$$('#t-auto-pipeline [data-field="class"]')) await box.check();
  await page.click('#t-auto-pipeline [data-action="save"]');
  await waitToast(page, '✓ Đã tạo pipeline');
  await page.click('#t-auto-pipeline [data-action="file-add"]');
  await page.check('.dlg-modal [data-field="pick"]');
  await page.click('.dlg-modal [data-dlg="ok"]');
  await waitToast(page, '✓ Đã live-link 1 tệp từ kho Upload');
  await page.waitForSelector('#t-auto-pipeline .ap-file:has-text("● Live")');
  const [pipe] = await rest(stack, `/auto_pipelines?teacher_id=eq.${teacher.id}&select=*`);
  assert.deepEqual([pipe.schedule_times, pipe.read_deadline_hours, pipe.exam_deadline_hours, pipe.question_count], [['08:00', '20:00'], 3, 8, 10]);
  assert.equal(Date.parse(pipe.next_run_at), t0 + 10 * 60_000, 'next run at 08:00 Vietnam time');

  // a second client of the same teacher, without the document on its machine
  const { context: otherContext, page: other } = await newPage();
  try {
    const otherSeen = await fakeGemini(other, [{ questions: expandQuestions(10) }]);
    await teacherClient(other, teacher, t0);

    // 08:00: the reading goes to both classes
    await jump(page, 12 * 60_000);
    const mats = await serverShows(`/material_assignments?teacher_id=eq.${teacher.id}&select=title,class_id,read_duration_sec,note`, (r) => r.length === 2, 'two readings');
    assert.deepEqual([...new Set(mats.map((m) => `${m.title}|${m.read_duration_sec}|${m.note}`))], [`[Auto] ${DOC_NAME}|1800|Tự động giao bởi pipeline "Sinh 12 tự động"`]);
    await jump(other, 12 * 60_000);

    // three hours later: one exam, assigned with one attempt to both classes
    await jump(page, 3 * HOUR);
    const [run] = await serverShows(`/auto_pipeline_runs?pipeline_id=eq.${pipe.id}&select=*`, (r) => r.length === 1 && r[0].status === 'completed', 'a completed run');
    await jump(other, 3 * HOUR + 60_000);
    await jump(page, 60_000);
    assert.equal(seen.length + otherSeen.length, 1, 'one Gemini request');
    assert.equal(run.question_ids.length, 10);
    const [exam] = await rest(stack, `/exams?id=eq.${run.exam_id}&select=title,question_ids`);
    assert.match(exam.title, /^\[Auto\] Đề kiểm tra — Sinh học 12 - Cơ chế di truyền — \d{1,2}\/\d{1,2}\/\d{4}$/);
    const given = await rest(stack, `/exam_assignments?exam_id=eq.${run.exam_id}&select=class_id,max_attempts,allow_retake`);
    assert.deepEqual(given.map((a) => [a.max_attempts, a.allow_retake]), [[1, false], [1, false]]);
    assert.equal((await rest(stack, `/auto_pipeline_runs?pipeline_id=eq.${pipe.id}&select=id`)).length, 1);
    assert.equal((await rest(stack, `/exams?owner_id=eq.${teacher.id}&select=id`)).length, 1);
    assert.deepEqual(other.errors, []);
  } finally {
    await otherContext.close();
  }

  // the history
  await page.click('#t-auto-pipeline [data-action="back"]');
  await page.click(`#t-auto-pipeline [data-action="history"][data-id="${pipe.id}"]`);
  await page.waitForSelector('#t-auto-pipeline .ap-runs td:has-text("Xong")');
  assert.equal(await page.textContent('#t-auto-pipeline .ap-runs tbody tr td:nth-child(4)'), '10');

  // the document is deleted from the upload list: the 20:00 slot fails and makes no exam
  await page.evaluate(async () => { for (const f of await DB.all('files')) await DB.del('files', f.id); });
  await jump(page, 10 * HOUR);
  const runs = await serverShows(`/auto_pipeline_runs?pipeline_id=eq.${pipe.id}&select=status,error_log,exam_id&order=scheduled_at`, (r) => r.length === 2 && r[1].status === 'failed', 'a failed run');
  assert.deepEqual(runs[1], { status: 'failed', error_log: `Tệp "${DOC_NAME}" đã bị xoá khỏi kho Upload — pipeline tạm dừng`, exam_id: null });
  assert.equal((await rest(stack, `/material_assignments?teacher_id=eq.${teacher.id}&select=id`)).length, 2);
  assert.deepEqual(page.errors, []);
});
