import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageStarts } from './page-breaks.js';
import { paperView, timeText } from './print-view.js';

/** Blocks stacked from `top` with these heights. */
function stack(heights, top = 40) {
  let y = top;
  return heights.map((height) => {
    const b = { top: y, height };
    y += height;
    return b;
  });
}

test('page starts on synthetic block heights', () => {
  const cases = [
    ['one page', [100, 300, 300, 300], 1000, []],
    ['exactly full, then the next block', [500, 500, 10], 1000, [2]],
    ['each page measured from its own first block', [90, 400, 400, 400, 400, 400], 1000, [3, 5]],
    ['a block taller than a page gets its own', [200, 1200, 100], 1000, [1, 2]],
    ['forty equal questions of 110', Array(40).fill(110), 1000, [9, 18, 27, 36]],
    ['no blocks', [], 1000, []],
  ];
  for (const [name, heights, page, want] of cases) assert.deepEqual(pageStarts(stack(heights), page), want, name);
  // gaps between blocks count toward the page
  assert.deepEqual(pageStarts([{ top: 0, height: 400 }, { top: 450, height: 400 }, { top: 900, height: 150 }], 1000), [2]);
});

test('papers: record text escaped, no time limit named, missing questions leave the header', () => {
  const exam = { title: '<i>Đề</i>', duration: 0 };
  const q = { stem: '<b>2+2</b>?', correct: 'B', choices: ['A', 'B', 'C', 'D'].map((key) => ({ key, text: key === 'B' ? '4 & <4>' : key })) };
  const paper = String(paperView('exam', exam, [q]));
  assert.match(paper, /&lt;i&gt;Đề&lt;\/i&gt;/);
  assert.match(paper, /<b>Câu 1:<\/b> &lt;b&gt;2\+2&lt;\/b&gt;\?/);
  assert.match(paper, /Thời gian: Không giới hạn/);
  assert.match(String(paperView('answer', exam, [q])), /Câu 1: B — 4 &amp; &lt;4&gt;/);
  assert.match(String(paperView('sheet', { title: 'T', duration: 45 }, [q])), /T · 1 câu · 45 phút/);
  assert.equal((String(paperView('exam', exam, [])).match(/pr-block/g) || []).length, 1);
  assert.deepEqual([timeText(15), timeText(0), timeText(undefined)], ['15 phút', 'Không giới hạn', 'Không giới hạn']);
});
