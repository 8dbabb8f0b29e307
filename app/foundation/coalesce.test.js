import { test } from 'node:test';
import assert from 'node:assert/strict';
import { notifyCoalescer, serialized } from './coalesce.js';

/** A load whose answers the test releases one by one, counting how many run at once. */
function gatedLoad(read) {
  const gates = [];
  const probe = { inFlight: 0, maxInFlight: 0, starts: [] };
  probe.load = () => {
    probe.inFlight++;
    probe.maxInFlight = Math.max(probe.maxInFlight, probe.inFlight);
    probe.starts.push(Date.now());
    return new Promise((resolve) => gates.push(() => {
      probe.inFlight--;
      resolve(read());
    }));
  };
  probe.release = async () => {
    while (gates.length) {
      gates.shift()();
      for (let i = 0; i < 5; i++) await Promise.resolve();
    }
  };
  return probe;
}

const flush = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

test('60 notifications over 3 s: a load per window at most, never two at once, the last after the last notification', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout', 'Date'], now: 1_000_000 });
  let version = 0;
  const shown = [];
  const probe = gatedLoad(() => version);
  const feed = notifyCoalescer({ load: probe.load, apply: (v) => shown.push(v), windowMs: 250 });
  let lastNotify = 0;
  for (let i = 0; i < 60; i++) {
    version++;
    feed.notify();
    lastNotify = Date.now();
    t.mock.timers.tick(50);
    await flush();
    await probe.release(); // every load answers within 50 ms
  }
  t.mock.timers.tick(1000);
  await flush();
  await probe.release();
  await flush();
  assert.equal(feed.stats.notifications, 60);
  assert.ok(feed.stats.refreshes <= 13 && feed.stats.refreshes >= 12, `refreshes ${feed.stats.refreshes}`);
  assert.equal(probe.maxInFlight, 1);
  assert.ok(probe.starts.at(-1) >= lastNotify);
  assert.equal(shown.at(-1), 60, 'the final state is the current one');
});

test('a burst folds into one load at once and one trailing load; a slow load never overlaps the next', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout', 'Date'], now: 5_000 });
  let version = 0;
  const shown = [];
  const probe = gatedLoad(() => version);
  const feed = notifyCoalescer({ load: probe.load, apply: (v) => shown.push(v), windowMs: 250 });
  for (let i = 0; i < 60; i++) {
    version++;
    feed.notify();
  }
  await flush();
  assert.equal(probe.starts.length, 1, 'the first notification after a quiet spell loads at once');
  t.mock.timers.tick(250); // the trailing load is due while the first one still runs
  await flush();
  assert.equal(probe.starts.length, 1);
  await probe.release();
  await flush();
  await probe.release();
  await flush();
  assert.equal(feed.stats.refreshes, 2);
  assert.equal(probe.maxInFlight, 1);
  assert.deepEqual(shown, [60, 60]);
});

test('close cancels the pending load and drops an answer still on its way', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout', 'Date'], now: 9_000 });
  const shown = [];
  const probe = gatedLoad(() => 'late');
  const feed = notifyCoalescer({ load: probe.load, apply: (v) => shown.push(v), windowMs: 250 });
  feed.notify();
  feed.notify(); // trailing, due in 250 ms
  await flush();
  feed.close();
  await probe.release();
  t.mock.timers.tick(1000);
  await flush();
  assert.deepEqual(shown, []);
  assert.equal(probe.starts.length, 1);
  feed.notify();
  await feed.refresh();
  assert.equal(probe.starts.length, 1, 'a closed feed loads nothing');
});

test('a failed load is reported, not applied; refresh() loads now and answers when shown', async () => {
  const seen = [];
  let fail = true;
  const feed = notifyCoalescer({
    load: async () => {
      if (fail) throw new Error('mất mạng');
      return 'ok';
    },
    apply: (v) => seen.push(v),
    fail: (err) => seen.push('fail: ' + err.message),
  });
  await feed.refresh();
  fail = false;
  await feed.refresh();
  assert.deepEqual(seen, ['fail: mất mạng', 'ok']);
});

test('serialized: one run in flight, calls meanwhile share one trailing run', async () => {
  let runs = 0;
  let inFlight = 0;
  let max = 0;
  const go = serialized(async () => {
    runs++;
    inFlight++;
    max = Math.max(max, inFlight);
    await new Promise((r) => setImmediate(r));
    inFlight--;
  });
  await Promise.all([go(), go(), go(), go()]);
  assert.equal(max, 1);
  assert.ok(runs <= 2);
});
