import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { Presence } from './presence.js';
import { UsageTracker } from './usage-tracker.js';

const ME = '11111111-1111-4111-8111-111111111111';
const PEER = '22222222-2222-4222-8222-222222222222';
const HIDDEN_PEER = '33333333-3333-4333-8333-333333333333';
const calls = [];
let hidden = false;
Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
const setHidden = (on) => {
  hidden = on;
  document.dispatchEvent(new Event('visibilitychange'));
};
const flush = () => new Promise((r) => setImmediate(r));

beforeEach(() => {
  calls.length = 0;
  hidden = false;
  localStorage.clear();
  document.body.innerHTML = '<span id="user-name">Cô Lan</span>';
  globalThis.Auth = { user: { id: ME } };
  globalThis.Cloud = {
    enabled: () => true,
    heartbeatPresence: async () => calls.push('presence'),
    usageHeartbeat: async () => calls.push('usage'),
    setPresenceVisible: async (id, on) => calls.push(['visible', id, on]),
    getSeatPresence: async () => [],
  };
});
afterEach(() => {
  Presence._stop();
  UsageTracker.stop();
  delete globalThis.Auth;
  delete globalThis.Cloud;
});

test('peers: online for 90 s after their last beat, never while hidden; oneself by the own choice', async (t) => {
  t.mock.timers.enable({ apis: ['Date'], now: Date.parse('2026-12-14T08:00:00Z') });
  const ago = (s) => new Date(Date.now() - s * 1000).toISOString();
  globalThis.Cloud.getSeatPresence = async (ids) => {
    calls.push(['read', ids]);
    return [
      { user_id: PEER, last_seen_at: ago(89), presence_visible: true },
      { user_id: HIDDEN_PEER, last_seen_at: ago(10), presence_visible: false },
    ];
  };
  let told = 0;
  const off = Presence.onChange(() => told++);
  await Presence.fetchOnlineStatus([PEER, HIDDEN_PEER]);
  off();
  await Presence.fetchOnlineStatus([PEER]);
  assert.equal(told, 1, 'a removed listener hears nothing');
  assert.equal(Presence.isOnline(PEER), true, '89 s');
  assert.equal(Presence.isOnline(HIDDEN_PEER), false, 'presence_visible false');
  assert.equal(Presence.isOnline('44444444-4444-4444-8444-444444444444'), false, 'never read');
  t.mock.timers.tick(2000);
  assert.equal(Presence.isOnline(PEER), false, '91 s');
  assert.match(String(Presence.renderDot(PEER, { size: 10 })), /is-offline.*width:10px.*title="Offline"/);
  assert.equal(Presence.isOnline(ME), true);
  localStorage.setItem(Presence.STORAGE_KEY, '0');
  assert.equal(Presence.isOnline(ME), false);
});

test('heartbeat: one at once then every 30 s; hiding clears last_seen_at and stops it; showing beats at once', async (t) => {
  t.mock.timers.enable({ apis: ['setInterval', 'Date'] });
  Presence.init();
  Presence.init();
  assert.deepEqual(calls, ['presence']);
  assert.equal(document.getElementById('presence-badge').textContent, 'Online');
  t.mock.timers.tick(30_000);
  t.mock.timers.tick(30_000);
  assert.deepEqual(calls, ['presence', 'presence', 'presence']);
  calls.length = 0;
  document.getElementById('presence-badge').click();
  await flush();
  assert.deepEqual(calls, [['visible', ME, false]]);
  assert.equal(localStorage.getItem(Presence.STORAGE_KEY), '0');
  assert.equal(document.getElementById('presence-badge').textContent, 'Ẩn');
  t.mock.timers.tick(90_000);
  assert.equal(calls.length, 1, 'no beat while hidden');
  await Presence.setVisible(true);
  assert.deepEqual(calls.slice(1), ['presence', ['visible', ME, true]]);
  // the window hidden: no beats; visible again: a beat at once
  calls.length = 0;
  setHidden(true);
  t.mock.timers.tick(60_000);
  assert.deepEqual(calls, []);
  setHidden(false);
  assert.deepEqual(calls, ['presence']);
});

test('usage: a beat at once and every minute; none after 3 idle minutes; input waits for the tick, returning to the window beats', (t) => {
  t.mock.timers.enable({ apis: ['setInterval', 'Date'] });
  Presence._visibilityHooked = true; // only the usage beats count here
  const beats = () => calls.filter((c) => c === 'usage').length;
  UsageTracker.start();
  UsageTracker.start();
  assert.equal(beats(), 1);
  t.mock.timers.tick(60_000);
  t.mock.timers.tick(60_000);
  t.mock.timers.tick(60_000);
  assert.equal(beats(), 4, 'beats up to 3 minutes without input');
  t.mock.timers.tick(60_000);
  t.mock.timers.tick(60_000);
  assert.equal(beats(), 4, 'idle: no beats');
  document.dispatchEvent(new MouseEvent('mousemove'));
  assert.equal(beats(), 4, 'input alone does not beat');
  t.mock.timers.tick(60_000);
  assert.equal(beats(), 5, 'the next tick does');
  setHidden(true);
  t.mock.timers.tick(60_000);
  assert.equal(beats(), 5, 'hidden: paused');
  setHidden(false);
  assert.equal(beats(), 6, 'back: a beat at once');
  UsageTracker.stop();
  t.mock.timers.tick(120_000);
  assert.equal(beats(), 6);
});

test('duration texts and colours', () => {
  const cases = [
    [null, '0s', '—', 'var(--danger)'],
    [0, '0s', '—', 'var(--danger)'],
    [0.5, '0s', '< 1 phút', 'var(--muted)'],
    [45, '45s', '45 giây', 'var(--muted)'],
    [200, '3m', '3 phút 20 giây', 'var(--muted)'],
    [330, '5m', '5 phút', 'var(--muted)'],
    [3600, '1h 0m', '1 giờ', 'var(--warn)'],
    [3725, '1h 2m', '1 giờ 2 phút', 'var(--warn)'],
    [4 * 3600 + 59, '4h 0m', '4 giờ', 'var(--success)'],
  ];
  for (const [sec, short, long, color] of cases) {
    assert.deepEqual([UsageTracker.formatDuration(sec), UsageTracker.formatDurationLong(sec), UsageTracker.colorForSec(sec)], [short, long, color], String(sec));
  }
});
