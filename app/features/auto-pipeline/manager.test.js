import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fieldNumber } from './manager.js';
import { countdown } from './manager-view.js';

test('editor numbers: clamped to their ranges, empty → the stored default', () => {
  const cases = [
    ['question_count', '', 10], ['question_count', '0', 1], ['question_count', '51', 50], ['question_count', '7.6', 8],
    ['read_deadline_hours', 'abc', 4], ['read_deadline_hours', '0.2', 1], ['read_deadline_hours', '2.7', 2.5],
    ['exam_deadline_hours', '', 24], ['exam_duration_min', '2', 5], ['exam_duration_min', '500', 180], ['read_duration_sec', '', 1800],
  ];
  for (const [name, raw, want] of cases) assert.equal(fieldNumber(name, raw), want, `${name} ${raw}`);
});

test('countdown texts and tones', () => {
  const now = Date.UTC(2026, 2, 2);
  const cases = [[-5, 'Đang đến lượt...', 'good'], [59, '00:00:59', 'bad'], [299, '00:04:59', 'mid'], [3_723, '01:02:03', 'info'], [90_061, '1 ngày 01:01:01', 'info']];
  for (const [secs, text, tone] of cases) assert.deepEqual(countdown(now + secs * 1000, now), { text, tone }, String(secs));
});
