import { test } from 'node:test';
import assert from 'node:assert/strict';
import { TeacherResultsModule, FIRST_ROWS } from './results.js';
import { Cloud } from '../../cloud/operations.js';

test('a long gradebook paints its first screen of rows, then every row; a redraw of the shown table draws it whole', async () => {
  const n = FIRST_ROWS + 40;
  const stubs = {
    enabled: () => true,
    listClassesForTeacher: async () => [{ id: 'c1', name: '12A1' }],
    classMemberships: async () => Array.from({ length: n }, (_, i) => ({ studentId: 's' + i, classId: 'c1', name: 'HS ' + i })),
    myExamIdsList: async () => ['e1'],
    resultsOf: async () => Array.from({ length: n }, (_, i) => ({
      id: 'r' + i, student_id: 's' + i, exam_id: 'e1', exam_title: 'Đề 1', score: i % 11, correct_count: 1, total_count: 2,
      duration_sec: 60, submitted_at: new Date(Date.UTC(2025, 0, 1) + i * 60000).toISOString(),
    })),
  };
  const saved = Object.fromEntries(Object.keys(stubs).map((k) => [k, Cloud[k]]));
  Object.assign(Cloud, stubs);
  document.body.innerHTML = '<section class="page active" id="t-results"></section>';
  const counts = [];
  const mo = new MutationObserver(() => counts.push(document.querySelectorAll('#t-results table.gradebook > tbody > tr').length));
  mo.observe(document.getElementById('t-results'), { childList: true, subtree: true });
  try {
    await TeacherResultsModule.render();
    await new Promise((r) => setTimeout(r, 0));
    assert.equal(counts[0], FIRST_ROWS, 'the first paint holds the first screen');
    assert.equal(counts.at(-1), n);
    assert.equal(document.querySelector('#t-results .stat-grid .stat b').textContent, String(n), 'the figures count every row from the start');
    counts.length = 0;
    await TeacherResultsModule.render();
    await new Promise((r) => setTimeout(r, 0));
    assert.ok(counts.length && counts.every((c) => c === n), 'a redraw never shrinks the table');
  } finally {
    mo.disconnect();
    Object.assign(Cloud, saved);
  }
});
