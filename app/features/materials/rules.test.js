import { test } from 'node:test';
import assert from 'node:assert/strict';
import { deadlineProblem, readProgress, documentText } from './rules.js';

const NOW = Date.UTC(2026, 2, 2, 1, 0);
const MIN = 60_000;

test('deadlineProblem: 60 minutes ahead and at least the reading time', () => {
  const cases = [
    ['no deadline', null, 1800, null],
    ['59 minutes ahead', NOW + 59 * MIN, 300, '⚠ Hạn đọc phải sau ít nhất 60 phút kể từ bây giờ'],
    ['60 minutes ahead', NOW + 60 * MIN, 300, null],
    ['60-minute reading, 61 minutes ahead', NOW + 61 * MIN, 3600, null],
    ['60-minute reading, 30 minutes ahead: the 60-minute rule first', NOW + 30 * MIN, 3600, '⚠ Hạn đọc phải sau ít nhất 60 phút kể từ bây giờ'],
    ['a reading longer than the lead', NOW + 70 * MIN, 5400, '⚠ Hạn đọc quá ngắn so với thời gian đọc tối thiểu (5400s)'],
  ];
  for (const [label, due, secs, want] of cases) assert.equal(deadlineProblem(due, secs, NOW), want, label);
});

test('readProgress counts approved members only', () => {
  const cases = [
    ['no members', ['a'], new Set(), { read: 0, size: 0, pct: 0, tone: 'low' }],
    ['a student who left is not counted', ['a', 'gone'], new Set(['a']), { read: 1, size: 1, pct: 100, tone: 'good' }],
    ['half', ['a'], new Set(['a', 'b']), { read: 1, size: 2, pct: 50, tone: 'mid' }],
    ['one of three', ['a'], new Set(['a', 'b', 'c']), { read: 1, size: 3, pct: 33, tone: 'low' }],
  ];
  for (const [label, readers, members, want] of cases) assert.deepEqual(readProgress(readers, members), want, label);
});

test('documentText: by extension, PDF refused', async () => {
  assert.equal(await documentText({ name: 'a.md', data: new TextEncoder().encode('# Chào') }), '# Chào');
  assert.equal(await documentText({ name: 'a.TXT', data: 'văn bản' }), 'văn bản');
  await assert.rejects(documentText({ name: 'a.pdf', data: new Uint8Array(4) }), { message: 'Định dạng .pdf chưa hỗ trợ' });
  await assert.rejects(documentText({ name: 'a.docx', data: new Uint8Array(4) }), /^Error: Không trích được nội dung tệp: /);
});
