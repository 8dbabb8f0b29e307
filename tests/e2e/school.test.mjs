// The school in Chromium against the real stack: a school administrator (made by the owner's SQL)
// invites a teacher, who opens the link signed out, signs in and becomes a member teacher; the
// administrator's page shows the acceptance live; an urgent all-school announcement pops up on the
// member's window only; the activity monitor lists both with today's use, and its CSV.
import assert from 'node:assert/strict';
import { after } from 'node:test';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { browserTest, closeBrowser, newPage } from '../lib/browser.mjs';
import { openPageOnStack, startStack } from '../lib/services.mjs';
import { createUser, freshEmail, signedIn, signInThroughPage } from '../lib/accounts.mjs';

let stack;
after(async () => {
  await closeBrowser();
  if (stack) await stack.stop();
});

const sql = (text) => execFileSync('psql', [stack.dbUrl, '-X', '-q', '-A', '-t', '-v', 'ON_ERROR_STOP=1', '-c', text], {
  encoding: 'utf8', env: { ...process.env, PGOPTIONS: '-c client_min_messages=warning' },
}).trim();
const toast = (page, text) => page.waitForSelector(`#toast-stack .toast-msg:text-is(${JSON.stringify(text)})`);
const go = async (page, route) => {
  await page.click(`#teacher-sidebar [data-route="${route}"]:not(.hidden)`);
};

browserTest('a school: invitation round trip, an urgent announcement on the member\'s window only, the activity monitor and its CSV', async ({ page: a }) => {
  stack = await startStack();
  const s = stack;
  const admin = await createUser(s, { role: 'teacher', fullName: 'Cô Hiệu Trưởng' });
  const outsider = await createUser(s, { role: 'teacher', fullName: 'Thầy Ngoài Trường' });
  sql(`update public.profiles set school_role = 'admin', school = 'THPT Thử Nghiệm' where id = '${admin.id}'`);
  const invited = freshEmail('giao.vien');

  // the administrator invites a teacher by e-mail
  await openPageOnStack(a, s);
  await signedIn(a, s, admin);
  await go(a, 'teacher/manage-seats');
  await a.waitForSelector('#t-manage-seats h2:text-is("Mời giáo viên mới")');
  await a.fill('#t-manage-seats [data-field="email"]', `  ${invited.toUpperCase()} `);
  await a.click('#t-manage-seats [data-action="invite"]');
  await a.waitForSelector(`#t-manage-seats [data-role="invite-result"]:has-text("Đã tạo lời mời cho ${invited}. Copy link dưới đây gửi cho họ:")`);
  const link = await a.inputValue('#t-manage-seats [data-role="link"]');
  assert.match(link, /\?invite=[a-z0-9]{32}$/);
  await a.waitForSelector(`#t-manage-seats h2:text-is("Lời mời đang chờ (1)")`);

  // the teacher opens the link signed out and signs in with the invited address
  const { context: tc, page: t } = await newPage();
  const { context: oc, page: o } = await newPage();
  try {
    await t.addInitScript(({ url, key }) => {
      if (!localStorage.getItem('sb_url')) {
        localStorage.setItem('sb_url', url);
        localStorage.setItem('sb_key', key);
      }
    }, { url: s.url.replace(/\/$/, ''), key: s.publishableKey });
    await t.goto(link);
    await t.waitForSelector('.auth-dlg [data-auth="google"]');
    await signInThroughPage(t, { email: invited, fullName: 'Thầy Mới Vào' });
    await toast(t, '✓ Bạn đã là giáo viên của trường (admin: Cô Hiệu Trưởng)');
    await t.waitForSelector('html[data-role="teacher"]');
    await t.waitForSelector('#t-dashboard.active');
    const member = JSON.parse(sql(`select row_to_json(p) from (select school_role, role, school_admin_id from public.profiles
      where id = (select id from auth.users where email = '${invited}')) p`));
    assert.deepEqual(member, { school_role: 'seat', role: 'teacher', school_admin_id: admin.id });

    // the administrator's page learns of the acceptance by itself
    await a.waitForSelector(`#t-manage-seats h2:text-is("Giáo viên trong trường (1)")`);
    await a.waitForSelector(`#t-manage-seats tr:has-text("${invited}") :text-is("Thu hồi")`);

    // someone outside the school is signed in too
    await openPageOnStack(o, s);
    await signedIn(o, s, outsider);
    await o.waitForFunction(() => window.BroadcastListener && window.BroadcastListener._channel);
    await t.waitForFunction(() => window.BroadcastListener && window.BroadcastListener._channel);

    // an urgent announcement to the whole school
    await go(a, 'teacher/broadcast');
    await a.waitForSelector('#t-broadcast [data-field="choice"]');
    await a.selectOption('#t-broadcast [data-field="choice"]', 'all_school');
    await a.fill('#t-broadcast [data-field="title"]', 'Họp hội đồng <b>gấp</b>');
    await a.fill('#t-broadcast [data-field="content"]', 'Mời thầy cô họp lúc 14:00\nPhòng hội đồng.');
    await a.selectOption('#t-broadcast [data-field="priority"]', 'urgent');
    await a.click('#t-broadcast [data-action="send"]');
    await a.waitForSelector('#t-broadcast [data-role="status"]:text-is("✓ Đã gửi tới 1 người nhận!")');

    const popup = await t.waitForSelector('.dlg.bc-full.is-urgent');
    assert.equal(await popup.$eval('.bc-banner', (el) => el.textContent), 'KHẨN CẤP');
    assert.equal(await popup.$eval('.dlg-title', (el) => el.textContent), 'Họp hội đồng <b>gấp</b>');
    assert.equal(await popup.$eval('.bc-content', (el) => el.textContent), 'Mời thầy cô họp lúc 14:00\nPhòng hội đồng.');
    await popup.$eval('[data-action="read"]', (el) => el.click());
    await t.waitForSelector('.dlg.bc-full', { state: 'detached' });
    await t.waitForFunction(async () => (await window.Cloud.getMyBroadcasts(50, true)).length === 0);
    // nobody else: the outsider receives nothing, the sender gets no popup
    assert.deepEqual(await o.evaluate(async () => (await window.Cloud.getMyBroadcasts(50, false)).length), 0);
    assert.equal(await o.$('.dlg.bc-full'), null);
    assert.equal(await a.$('.dlg.bc-full'), null);

    // an hour of use today for the administrator, twenty minutes for the member
    sql(`insert into public.usage_sessions (user_id, started_at, last_heartbeat) values
      ('${admin.id}', now() - interval '61 minutes', now() - interval '1 minute'),
      ((select id from auth.users where email = '${invited}'), now() - interval '21 minutes', now() - interval '1 minute')`);
    await go(a, 'teacher/activity-monitor');
    await a.waitForSelector('#t-activity-monitor h2:text-is("Chi tiết hoạt động (admin + 1 GV)")');
    const rows = await a.$$eval('#t-activity-monitor .am2-table tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent.trim())));
    assert.equal(rows.length, 2);
    assert.match(rows[0][1], /Cô Hiệu Trưởng ADMIN/);
    assert.match(rows[1][1], /Thầy Mới Vào/);
    assert.match(rows[0][2], /^1h 0m$|^1h 1m$/);
    assert.match(rows[1][2], /^20m$|^21m$/);
    assert.match(await a.textContent('#t-activity-monitor .stat-grid'), /2\/2 GV active/);

    const [file] = await Promise.all([a.waitForEvent('download'), a.click('#t-activity-monitor [data-action="csv"]')]);
    const csv = readFileSync(await file.path(), 'utf8');
    assert.match(file.suggestedFilename(), /^activity-\d{4}-\d{2}-\d{2}-to-\d{4}-\d{2}-\d{2}\.csv$/);
    assert.ok(csv.startsWith('\uFEFF# Báo cáo hoạt động Voxamel — '));
    const lines = csv.split('\n');
    assert.equal(lines[3], 'STT,Họ tên,Email,Hôm nay (giây),Hôm nay (định dạng),Tổng range (giây),Tổng range (định dạng),Số sessions,Lần cuối hoạt động,Inactive');
    assert.match(lines[4], new RegExp(`^"1","Cô Hiệu Trưởng","${admin.email.replace(/[.]/g, '\\.')}","36\\d\\d",`));
    assert.match(lines[5], new RegExp(`^"2","Thầy Mới Vào","${invited.replace(/[.]/g, '\\.')}","12\\d\\d",.*,"no"$`));
    await toast(a, '✓ Đã export CSV');
    for (const p of [a, t, o]) assert.deepEqual(p.errors, []);
  } finally {
    await tc.close();
    await oc.close();
  }
});
