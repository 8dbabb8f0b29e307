import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pickSource, meanText, meanTone, wrongTone, topWrongQuestions, wrongQuestionIds, cutStem, recentScores, scoreBars, activities, subtitle, figures } from './dashboard-rules.js';

const res = (i, score, extra = {}) => ({ id: 'r' + i, examTitle: 'Đề ' + i, score, correct: 3, total: 10, duration: 125, submittedAt: 1000 * i, ...extra });
const detail = (...pairs) => pairs.map(([qid, ok]) => ({ qid, ok }));

test('source and figures: the class\'s results when any, else this machine\'s; mean with one decimal and its tone', () => {
  const local = [res(1, 4), res(2, 5)];
  const none = pickSource([], local);
  assert.deepEqual([none.cloud, none.results], [false, local], 'classes but no student results: the local ones');
  const cloud = pickSource([res(3, 9), res(4, 8.25)], local);
  const f = figures({ files: [{}], questionCount: 2, exams: [{}], source: cloud });
  assert.deepEqual(f.map((x) => [x.label, x.value, x.sub]), [
    ['Tài liệu nguồn', '1', 'PDF, DOCX, ảnh...'], ['Câu hỏi trong ngân hàng', '2', '1 đề đã tạo'], ['Lượt làm bài', '2', 'Cả lớp · cloud'], ['Điểm TB', '8.6', 'Tất cả lượt làm'],
  ]);
  assert.equal(figures({ files: [], questionCount: 0, exams: [], source: none })[2].sub, 'Cá nhân · local');
  const empty = figures({ files: [], questionCount: 0, exams: [], source: pickSource([], []) })[3];
  assert.deepEqual([empty.value, empty.sub, empty.tone], ['—', 'Chưa có dữ liệu', 'muted']);
  const cases = [[[], '—', 'muted'], [[res(1, 8)], '8.0', 'good'], [[res(1, 5), res(2, 4.9)], '5.0', 'mid'], [[res(1, 4.94)], '4.9', 'bad']];
  for (const [rows, text, tone] of cases) assert.deepEqual([meanText(rows), meanTone(meanText(rows))], [text, tone]);
  assert.deepEqual([0.51, 0.5, 0.31, 0.3, 0.1].map(wrongTone), ['bad', 'mid', 'mid', 'good', 'good']);
});

test('most-missed questions: database question first, else local, unknown dropped, never-missed left out, five highest', () => {
  const results = [
    res(1, 5, { detail: detail(['a', false], ['b', true], ['c', false], ['gone', false], ['d', false], ['e', false], ['f', false], ['g', false]) }),
    res(2, 5, { detail: detail(['a', false], ['b', true], ['c', true], ['d', false], ['e', false], ['f', false], ['g', true]) }),
  ];
  const cloudQs = [{ id: 'a', stem: 'Câu A (cloud)' }, { id: 'b', stem: 'B' }];
  const localQs = [{ id: 'a', stem: 'Câu A (local)' }, { id: 'c', stem: 'C' }, { id: 'd', stem: 'D' }, { id: 'e', stem: 'E' }, { id: 'f', stem: 'F' }, { id: 'g', stem: 'G' }];
  const top = topWrongQuestions(results, cloudQs, localQs);
  // the page reads only the missed questions' records; the ranking is the same from them alone
  assert.deepEqual(wrongQuestionIds(results).sort(), ['a', 'c', 'd', 'e', 'f', 'g', 'gone']);
  const wanted = new Set(wrongQuestionIds(results));
  assert.deepEqual(topWrongQuestions(results, cloudQs, localQs.filter((q) => wanted.has(q.id))), top);
  assert.equal(top.length, 5);
  assert.deepEqual(top.map((x) => [x.q.stem, x.wrong, x.tries]).slice(0, 1), [['Câu A (cloud)', 2, 2]]);
  assert.ok(!top.some((x) => x.q.stem === 'B'), 'answered right by everyone');
  assert.deepEqual(top.map((x) => x.rate), [1, 1, 1, 1, 0.5]);
  assert.equal(cutStem('x'.repeat(51)), 'x'.repeat(50) + '…');
  assert.equal(cutStem('x'.repeat(50)), 'x'.repeat(50));
});

test('bars: the last seven by time, oldest first, L1…, score × 10 % but at least 5 %, tone and tooltip', () => {
  assert.deepEqual(scoreBars(recentScores([res(3, 7), res(1, 9), res(2, 4)]), () => '').map((b) => [b.label, b.score]), [['L1', 9], ['L2', 4], ['L3', 7]]);
  const many = recentScores(Array.from({ length: 9 }, (_, i) => res(i + 1, i)));
  assert.deepEqual(many.map((r) => r.id), ['r3', 'r4', 'r5', 'r6', 'r7', 'r8', 'r9']);
  const [low, high] = scoreBars([res(1, 0.3), res(2, 8, { duration: 65 })], (t) => 'lúc ' + t);
  assert.deepEqual([low.height, low.tone, high.height, high.tone], [5, 'bad', 80, 'good']);
  assert.equal(high.tip, 'Đề 2\nĐiểm: 8/10\nĐúng: 3/10\nlúc 2000\nThời gian: 1:05');
});

test('activities: the class\'s 4 newest submissions (or 3 local), 2 exams, 2 documents, newest first, 6 kept', () => {
  const exams = [{ title: 'Đề cũ', createdAt: 1, questionIds: ['a'], duration: 15 }, { title: 'Đề mới', createdAt: 9500, questionIds: ['a', 'b'], duration: 45 }, { title: 'Đề giữa', createdAt: 50 }];
  const files = [{ name: 'giao-an.docx', size: 2048, uploadedAt: 9000, questionsCount: 12 }, { name: 'cu.txt', size: 10, uploadedAt: 2 }, { name: 'x.md', size: 1, uploadedAt: 3 }];
  const cloud = activities({ cloud: true, results: [1, 2, 3, 4, 5].map((i) => res(i, 7, { studentName: i === 5 ? '' : 'Em ' + i })), exams, files });
  assert.deepEqual(cloud.map((a) => a.text), ['Đã tạo đề: Đề mới', 'Upload: giao-an.docx', 'HS nộp bài: Đề 5', 'Em 4 nộp bài: Đề 4', 'Em 3 nộp bài: Đề 3', 'Em 2 nộp bài: Đề 2']);
  assert.deepEqual(cloud.slice(0, 3).map((a) => a.sub), ['2 câu · 45 phút', '2.0 KB · 12 câu', 'Điểm 7 · 2 phút']);
  const local = activities({ cloud: false, results: [1, 2, 3, 4].map((i) => res(i, 6)), exams: [], files: [] });
  assert.deepEqual(local.map((a) => a.text), ['Nộp bài: Đề 4', 'Nộp bài: Đề 3', 'Nộp bài: Đề 2']);
  assert.equal(activities({ cloud: false, results: [], files: [{ name: 'a', size: 0, uploadedAt: 1 }] })[0].sub.endsWith('· 0 câu'), true);
});

test('subtitle: the general settings, else the profile, else the defaults; today in the Vietnamese form', () => {
  const now = Date.parse('2026-12-14T05:00:00Z');
  const today = new Date(now).toLocaleDateString('vi-VN');
  assert.equal(subtitle({ school: 'THPT Lê Lợi', subject: '' }, { school: 'X', subject: 'Toán' }, now), `THPT Lê Lợi · Toán · ${today}`);
  assert.equal(subtitle(null, null, now), `Voxamel · Tất cả môn · ${today}`);
});
