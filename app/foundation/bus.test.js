import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Bus } from './bus.js';
import { Log } from './log.js';
import { StatusWidget } from '../shell/status.js';

test('a throwing listener is logged and the others still run, in order', () => {
  const order = [];
  Bus.on('class:approval', () => order.push(1));
  Bus.on('class:approval', () => { throw new Error('hỏng'); });
  Bus.on('class:approval', (d) => order.push(d));
  const err = console.error;
  console.error = () => {};
  const before = Log.buf.length;
  try {
    Bus.emit('class:approval', 7);
  } finally {
    console.error = err;
  }
  assert.deepEqual(order, [1, 7]);
  const rows = Log.buf.slice(before).map((r) => [r.lvl, r.tag, r.msg]);
  assert.deepEqual(rows, [['info', 'bus', '→ class:approval'], ['error', 'bus', 'Listener lỗi cho class:approval: hỏng']]);
});

test('every emit logs one bus row; data events also refresh the status strip', () => {
  const refresh = StatusWidget.refresh;
  let refreshed = [];
  StatusWidget.refresh = () => refreshed.push(true);
  const log = console.log;
  console.log = () => {};
  try {
    for (const [event, want] of [['files:added', 1], ['questions:bulkRemoved', 1], ['keys:changed', 1], ['materials:read', 0], ['data:reset', 0]]) {
      refreshed = [];
      const before = Log.buf.length;
      Bus.emit(event, { id: 'x' });
      assert.equal(Log.buf.length - before, 1, event);
      assert.equal(Log.buf.at(-1).data, '{"id":"x"}');
      assert.equal(refreshed.length, want, event);
    }
  } finally {
    StatusWidget.refresh = refresh;
    console.log = log;
  }
});
