import { test } from 'node:test';
import assert from 'node:assert/strict';
import { labelled, bars, summaryOf, PLOT_W } from './progress-chart.js';

test('labels: every bar up to 10, else every k-th (k = ceil(n ÷ 8)) and the last', () => {
  assert.deepEqual(labelled(10), [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);
  assert.deepEqual(labelled(20), [0, 3, 6, 9, 12, 15, 18, 19]);
  assert.deepEqual(labelled(17), [0, 3, 6, 9, 12, 15, 16]);
  assert.deepEqual(labelled(11), [0, 2, 4, 6, 8, 10]);
});

test('bars: the last 20 of 25, slot and width, minimum height, colours', () => {
  const attempts = Array.from({ length: 25 }, (_, i) => ({ score: i % 11, submittedAt: i }));
  const b = bars(attempts);
  assert.equal(b.length, 20);
  assert.equal(b[0].at, 5);
  const slot = PLOT_W / 20;
  assert.equal(b[0].w, Math.round(0.6 * slot * 100) / 100);
  assert.equal(b.filter((x) => x.label).length, 8);
  const zero = b.find((x) => x.score === 0);
  assert.equal(zero.h, 2);
  const ten = b.find((x) => x.score === 10);
  assert.deepEqual([ten.y, ten.h, ten.band], [18, 198, 'good']);
  assert.equal(bars([{ score: 5 }])[0].w, 46);
  assert.equal(bars([{ score: 5 }])[0].band, 'mid');
});

test('summary: latest against the average', () => {
  assert.deepEqual(summaryOf([{ score: 4 }, { score: 6 }, { score: 5 }]).compare, { text: '＝ Bằng điểm trung bình', tone: 'muted' });
  assert.deepEqual(summaryOf([{ score: 4 }, { score: 9 }]).compare, { text: 'Cao hơn TB 2.5 điểm', tone: 'good' });
  const s = summaryOf([{ score: 9 }, { score: 8 }, { score: 2 }]);
  assert.deepEqual([s.avg, s.best, s.worst, s.latest, s.compare.text], ['6.3', 9, 2, 2, 'Thấp hơn TB 4.3 điểm']);
});
