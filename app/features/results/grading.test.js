import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  groupByStudentExam, gradebookSummary, progressOf, meanScore, fmt1, gradebookCsv, questionTries,
  itemAnalysis, rateBadge, classReport, classReportCsv, fileSafe, gradeTone, meanTone,
} from './grading.js';

const at = (min) => new Date(Date.UTC(2026, 11, 1, 3, min)).toISOString();
const res = (student, exam, score, min, extra = {}) => ({ student_id: student, exam_id: exam, score, submitted_at: at(min), exam_title: 'Đề ' + exam, correct_count: 8, total_count: 10, duration_sec: 187, ...extra });

test('grade policies over 4, 8, 8 and a single attempt', () => {
  const rows = [res('s1', 'e1', 8, 2), res('s1', 'e1', 4, 1), res('s1', 'e1', 8, 3), res('s2', 'e1', 6, 0)];
  const picked = (policy) => groupByStudentExam(rows, policy).find((g) => g.studentId === 's1').picked;
  assert.equal(picked('highest').submitted_at, at(2)); // the earlier of the two 8s
  assert.equal(picked('latest').submitted_at, at(3));
  assert.equal(picked('first').submitted_at, at(1));
  assert.equal(picked('nonsense').submitted_at, at(3));
  const avg = picked('average');
  assert.deepEqual([avg.score, avg.averaged, avg.submitted_at], [6.67, true, at(3)]);
  const groups = groupByStudentExam(rows, 'latest');
  assert.deepEqual(groups.map((g) => [g.studentId, g.attempts.length]), [['s1', 3], ['s2', 1]]);
});

test('figures are exact hundredths, half up, and use the shown values', () => {
  assert.equal(meanScore([5, 6.67]), 5.84); // floating point would say 5.835 → 5.83
  assert.equal(meanScore([]), null);
  assert.deepEqual([665, 664, 1000, 0].map(fmt1), ['6.7', '6.6', '10.0', '0.0']);
  // An averaged grade of 4.995 is shown as 5.00 and passes as shown.
  const groups = groupByStudentExam([res('a', 'e', 4.99, 1), res('a', 'e', 5, 2), res('b', 'e', 4.99, 1)], 'average');
  const s = gradebookSummary(groups, 3);
  assert.deepEqual([s.groups, s.attempts, s.retaken, s.passed, s.passPercent, s.mean, s.high, s.low], [2, 3, 1, 1, 50, '5.00', '5.0', '5.0']);
  assert.deepEqual([gradeTone(8), gradeTone(7.99), gradeTone(5), gradeTone(4.99)], ['green', 'amber', 'amber', 'red']);
  assert.deepEqual([meanTone(7), meanTone(6.99), meanTone(4.99)], ['green', 'amber', 'red']);
  const [g] = groupByStudentExam([res('a', 'e', 7, 1), res('a', 'e', 5, 2)], 'latest');
  assert.deepEqual(progressOf(g), { text: '-2.00', tone: 'red' });
});

test('gradebook CSV: both kinds, names with quotes and formula starts stay one cell', () => {
  const groups = groupByStudentExam([res('s1', 'e1', 4, 1), res('s1', 'e1', 8, 2)], 'highest');
  const names = { nameOf: () => 'Lê "Bé" =Ba', classOf: () => '10A1' };
  const compact = gradebookCsv(groups, 'compact', 'highest', names).split('\n');
  assert.ok(compact[0].startsWith('\uFEFF"Học sinh","Lớp","Đề","Số lượt"'));
  assert.match(compact[1], /^"Lê ""Bé"" =Ba","10A1","Đề e1","2","[^"]+","8.00","8","10","187","Cao nhất"$/);
  const full = gradebookCsv(groups, 'full', 'highest', { nameOf: () => '=1+2', classOf: () => '' }).split('\n');
  assert.equal(full.length, 3);
  assert.match(full[1], /^"'=1\+2","","Đề e1","1",/);
});

test('item analysis: rates per question and chapter, unreadable questions dropped', () => {
  const detail = (items) => ({ detail: items });
  const tries = questionTries([
    detail([{ qid: 'q1', ok: false }, { qid: 'q2', ok: true }, { ok: false }]),
    detail(JSON.stringify([{ qid: 'q1', ok: true }, { qid: 'q2', ok: false }, { qid: 'gone', ok: false }])),
    detail('not json'),
  ]);
  assert.deepEqual(tries.get('q1'), { qid: 'q1', tries: 2, wrong: 1 });
  const { questions, chapters } = itemAnalysis(tries, [{ id: 'q1', chapter: 'Hàm số' }, { id: 'q2', chapter: ' ' }]);
  assert.deepEqual(questions.map((q) => [q.id, q.rate]), [['q1', 0.5], ['q2', 0.5]]);
  assert.deepEqual(chapters.map((c) => [c.chapter, c.total, c.wrong]), [['Hàm số', 2, 1], ['Khác', 2, 1]]);
  assert.deepEqual([0.31, 0.51, 0.3].map((r) => rateBadge(r).tone), ['amber', 'red', 'green']);
});

test('class report: ranking with ties by name, class mean, weak chapters, CSV', () => {
  const members = [{ studentId: 'b', name: 'Bình' }, { studentId: 'a', name: 'Ánh' }, { studentId: 'c', name: 'Chi "C"' }, { studentId: 'd', name: 'Dũng' }];
  const item = (qid, ok) => ({ qid, ok });
  const results = [
    res('a', 'e', 5, 1, { detail: [item('q1', false), item('q1', false)] }),
    res('a', 'e', 6.67, 2, { detail: [item('q2', false), item('q2', false), item('q2', false), ...Array(7).fill(item('q2', true))] }),
    res('b', 'e', 5.84, 1),
    res('c', 'e', 4, 3),
  ];
  const chapterOf = new Map([['q1', 'Hai câu'], ['q2', 'Mười câu']]);
  const r = classReport(members, results, chapterOf);
  assert.deepEqual(r.ranked.map((x) => [x.name, x.mean, x.rank]), [['Ánh', '5.84', 1], ['Bình', '5.84', 2], ['Chi "C"', '4.00', 3]]);
  assert.deepEqual([r.classMean, r.passed, r.passPercent, r.notDone.map((m) => m.name)], ['5.23', 2, 67, ['Dũng']]);
  assert.deepEqual(r.weak.map((c) => [c.chapter, c.wrong, c.total]), [['Mười câu', 3, 10]]); // 2 of 2 is too few items
  assert.equal(classReportCsv(r), '\uFEFFHạng,Họ tên,Số bài,Điểm TB,Trạng thái\n1,"Ánh",2,5.84,Đạt\n2,"Bình",1,5.84,Đạt\n3,"Chi ""C""",1,4.00,Chưa đạt\n—,"Dũng",0,—,Chưa làm bài');
  assert.equal(classReport([], []).classMean, '—');
  assert.equal(fileSafe('10A1/2: "Toán"?'), '10A1_2_ _Toán__');
});
