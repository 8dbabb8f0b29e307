// The page's own client library instance (Cloud.client) in Chromium, on the page voxamel-cloud
// serves: once sign-in hands it the user's token (Cloud._tokenChanged), a channel opened afterwards
// receives the changes the user's row policies allow, and so does one opened anonymously before.
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { after } from 'node:test';
import { browserTest, closeBrowser } from '../../tests/lib/browser.mjs';
import { openPageOnStack, startStack } from '../../tests/lib/services.mjs';
import { createUser, sql, waitForSchema } from './helpers.mjs';
import { FIXTURE, sleep } from './realtime-fixture.mjs';

let stack;
after(async () => {
  await closeBrowser();
  if (stack) await stack.stop();
});

browserTest('the page client gets the signed-in user\'s changes once sign-in hands it the token', async ({ page }) => {
  stack = await startStack();
  sql(stack, FIXTURE);
  await waitForSchema(stack, '/rest/v1/rt_events?select=id&limit=1');
  const user = await createUser(stack, { full_name: 'Cô Thu Hà' });
  const room = `p-${randomUUID().slice(0, 8)}`;
  sql(stack, `insert into rt_members values ('${room}', '${user.id}');`);

  await openPageOnStack(page, stack);
  const open = (name) => page.evaluate(({ name, room }) => new Promise((ok, fail) => {
    window.got = window.got || {};
    window.got[name] = [];
    Cloud.client.channel(name)
      .on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'rt_events', filter: 'room=eq.' + room },
        (change) => window.got[name].push(change.new.title))
      .subscribe((status) => (status === 'SUBSCRIBED' ? ok() : status !== 'CLOSED' && fail(new Error(status))));
  }), { name, room });

  // The client library starts before anyone signs in, as at page start; a channel opened now is anonymous.
  await page.evaluate(async ({ url, key }) => {
    SBConfig.set(url + '/', key);
    await Cloud.whenClient();
  }, { url: stack.url, key: stack.publishableKey });
  await open('before-sign-in');
  await page.evaluate(async ({ email, password }) => {
    const s = await Auth._api('/auth/v1/token?grant_type=password', { method: 'POST', body: { email, password } });
    Auth._saveSession(s);
    Auth.user = s.user;
    Cloud._tokenChanged(s.access_token);
  }, { email: user.email, password: user.password });
  await open('after-sign-in');

  sql(stack, `insert into rt_events (room, title) values ('${room}', 'Thông báo mới');`);
  await page.waitForFunction(() => window.got['after-sign-in'].length === 1, null, { timeout: 10000 });
  await sleep(300);
  const got = await page.evaluate(() => window.got);
  assert.deepEqual(got['after-sign-in'], ['Thông báo mới']);
  // The earlier channel was joined with the project key, and the token update reached it too.
  assert.deepEqual(got['before-sign-in'], ['Thông báo mới']);
  assert.deepEqual(page.errors, []);
});
