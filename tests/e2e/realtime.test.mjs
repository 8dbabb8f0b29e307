// Live updates in Chromium against the stack: each teacher's notification channel carries only the
// results of that teacher's own exams; after a forced token refresh the socket carries the new token
// and the channel keeps delivering; presence beats every 30 s while the usage beat stops after 3
// minutes without input (a fake clock, no waiting for real minutes).
import { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { browserTest, closeBrowser, newPage } from '../lib/browser.mjs';
import { openPageOnStack, startStack } from '../lib/services.mjs';
import { createUser, signedIn } from '../lib/accounts.mjs';
import { sql } from '../../cloud/tests/helpers.mjs';

let stack;
before(async () => {
  stack = await startStack();
});
after(async () => {
  await closeBrowser();
  await stack?.stop();
});

/** A teacher's page signed in, with the socket's sent frames recorded and the user channel open. */
async function teacherPage(page, user, { clock = false } = {}) {
  const frames = [];
  page.on('websocket', (ws) => ws.on('framesent', (f) => frames.push(String(f.payload))));
  if (clock) await page.clock.install();
  await openPageOnStack(page, stack);
  await signedIn(page, stack, user);
  // the page's own notification channel comes first; the test's listener then takes its place
  await page.waitForFunction(() => Realtime.userStatus === 'SUBSCRIBED');
  await page.evaluate(async () => {
    window.got = [];
    await Realtime.subscribeUserNotifications(Auth.user.id, 'teacher', (type, change) => window.got.push([type, change.new.exam_title]));
  });
  await page.waitForFunction(() => Realtime.userStatus === 'SUBSCRIBED');
  return frames;
}

const exam = (owner, title) => {
  const id = randomUUID();
  sql(stack, `insert into public.exams (id, owner_id, title, question_ids) values ('${id}', '${owner}', '${title}', '{}');`);
  return id;
};
const result = (examId, studentId, title) => sql(stack, `insert into public.results (exam_id, student_id, exam_title, score, correct_count, total_count)
  values ('${examId}', '${studentId}', '${title}', 8, 4, 5);`);
const got = (page) => page.evaluate(() => window.got);

browserTest('each teacher gets only their own submissions; a refreshed token reaches the socket; presence and usage beats', async ({ page }) => {
  const a = await createUser(stack, { role: 'teacher', fullName: 'Cô A' });
  const b = await createUser(stack, { role: 'teacher', fullName: 'Thầy B' });
  const s = await createUser(stack, { role: 'student', fullName: 'Em S' });
  const examA = exam(a.id, 'Đề của cô A');
  const examB = exam(b.id, 'Đề của thầy B');

  const framesA = await teacherPage(page, a);
  const other = await newPage();
  try {
    const pageB = other.page;
    const beats = { presence: 0, usage: 0 };
    pageB.on('request', (r) => {
      if (r.url().endsWith('/rpc/heartbeat_presence')) beats.presence++;
      if (r.url().endsWith('/rpc/usage_heartbeat')) beats.usage++;
    });
    await teacherPage(pageB, b, { clock: true });

    result(examA, s.id, 'Đề của cô A');
    result(examB, s.id, 'Đề của thầy B');
    await page.waitForFunction(() => window.got.length === 1);
    await pageB.waitForFunction(() => window.got.length === 1);
    assert.deepEqual(await got(page), [['submission', 'Đề của cô A']]);
    assert.deepEqual(await got(pageB), [['submission', 'Đề của thầy B']], 'B never sees A\'s result (changes arrive in order)');

    // a forced refresh: the new token travels on the socket, and the channel still delivers
    const fresh = await page.evaluate(async () => (await Auth._ensureFreshToken()).access_token);
    await waitFor(() => framesA.some((f) => f.includes(fresh)));
    const carrying = framesA.filter((f) => f.includes(fresh));
    assert.ok(carrying.some((f) => /"access_token"/.test(f)), 'an access_token message with the refreshed token');
    result(examA, s.id, 'Bài nộp sau khi làm mới');
    await page.waitForFunction(() => window.got.length === 2);
    assert.deepEqual((await got(page))[1], ['submission', 'Bài nộp sau khi làm mới']);

    // presence every 30 s; usage every minute, not after 3 minutes without input
    await pageB.waitForFunction(() => UsageTracker._started && !!Presence._timer);
    const start = { ...beats };
    await pageB.clock.runFor(60_000);
    await waitFor(() => beats.presence >= start.presence + 2);
    await pageB.clock.runFor(120_000);
    await waitFor(() => beats.presence >= start.presence + 6 && beats.usage >= start.usage + 3);
    await pageB.clock.runFor(120_000);
    await waitFor(() => beats.presence >= start.presence + 10);
    assert.equal(beats.usage, start.usage + 3, 'idle for more than 3 minutes: no usage beats');
    await pageB.mouse.move(200, 200);
    await pageB.mouse.move(220, 240);
    await pageB.clock.runFor(60_000);
    await waitFor(() => beats.usage === start.usage + 4 && beats.presence >= start.presence + 12);
    assert.deepEqual(pageB.errors, []);
  } finally {
    await other.context.close();
  }
  assert.deepEqual(page.errors, []);
});

/** Polls a condition of this process (request counters, sent frames) until it holds, for up to 10 s. */
async function waitFor(cond) {
  for (let i = 0; i < 200; i++) {
    if (cond()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.fail('condition not met: ' + cond);
}
