import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  trendText, analyzeResults, classComparison, reportStats, composeTexts, periodLabels, reportContent, reportLink, numText,
} from './analysis.js';

const at = (i) => `2026-12-${String(i + 1).padStart(2, '0')}T08:00:00Z`;
const res = (scores, detail = () => []) => scores.map((s, i) => ({
  id: 'r' + i, score: s, exam_title: 'Đề ' + i, correct_count: i, total_count: 10, submitted_at: at(i), detail: detail(i),
}));

test('trend: halves by index, the odd middle in neither; one decimal; too few results', () => {
  const cases = [
    [[5, 6, 9], 'Chưa đủ data để xét xu hướng (mới 3 bài)'],
    [[4, 5, 10, 7, 8], 'Đang tiến bộ ↗ (tăng 3.0 điểm so với giai đoạn đầu)'], // (4+5)/2 vs (7+8)/2
    [[9, 9, 5, 6], 'Đang sa sút ↘ (giảm 3.5 điểm)'],
    [[6, 6.5, 6.5, 6.9], 'Ổn định ngang (~6.48)'],
    [[8, 8, 8, 8], 'Ổn định ngang (~8)'],
  ];
  for (const [scores, want] of cases) assert.equal(trendText(scores.map((s) => Math.round(s * 100))), want, scores.join(','));
});

test('numbers without trailing zeros', () => {
  assert.deepEqual([900, 867, 650, 0, 1000].map(numText), ['9', '8.67', '6.5', '0', '10']);
});

test('analysis: figures, weak chapters (≥ 40 % and ≥ 2 items), often-missed questions, recent scores', () => {
  const questions = [
    { id: 'q1', stem: 'Câu một', chapter: 'Hàm số' }, { id: 'q2', stem: 'Câu hai', chapter: 'Hàm số' },
    { id: 'q3', stem: 'Câu ba', chapter: '' }, { id: 'q4', stem: 'Câu bốn', chapter: 'Lượng giác' },
  ];
  const detail = (i) => [
    { qid: 'q1', ok: false }, { qid: 'q2', ok: i % 2 === 0 }, { qid: 'q3', ok: true },
    ...(i === 0 ? [{ qid: 'q4', ok: false }] : []), { qid: 'unknown', ok: false },
  ];
  const a = analyzeResults(res([9, 9, 8], detail), questions, [7, 8, 9, 6]);
  assert.equal(a.totalResults, 3);
  assert.equal(a.avg, '8.67');
  assert.equal(a.max, '9.0');
  assert.equal(a.min, '8.0');
  assert.equal(a.trend, 'Chưa đủ data để xét xu hướng (mới 3 bài)');
  assert.deepEqual(a.weakChapters, [{ chapter: 'Hàm số', total: 6, wrong: 4, wrongRate: 67 }], 'one wrong out of one is not weak');
  assert.deepEqual(a.topWrongQuestions.map((q) => [q.qid, q.tries, q.wrong, q.q.stem]), [['q1', 3, 3, 'Câu một']]);
  assert.equal(a.classAvg, '7.50');
  assert.equal(a.compareToClass, 'cao hơn lớp 1.2đ');
  assert.deepEqual(a.recentScores, ['8 (Đề 2)', '9 (Đề 1)', '9 (Đề 0)']);
  assert.deepEqual(analyzeResults([]), { totalResults: 0 });
  assert.deepEqual(classComparison(700, []), { classAvg: '—', compareToClass: '' });
  assert.deepEqual(classComparison(700, [7.3]), { classAvg: '7.30', compareToClass: 'tương đương lớp' });
  assert.deepEqual(classComparison(500, [6, 6.2]), { classAvg: '6.10', compareToClass: 'thấp hơn lớp 1.1đ' });
});

test('composition: 9, 9, 8 gives two strengths and no weakness; a weak student; none at all', () => {
  const rows = res([9, 9, 8]);
  const stats = reportStats(analyzeResults(rows), rows);
  assert.deepEqual([stats.count, stats.avg, stats.best, stats.worst], [3, 8.67, 9, 8]);
  const good = composeTexts(stats, 'An');
  assert.equal(good.strong, 'Điểm TB 8.67/10 đạt loại Giỏi — duy trì rất tốt. Có bài đạt 9/10 — cho thấy năng lực cao khi tập trung.');
  assert.equal(good.weak, '');
  assert.equal(good.comment, 'Qua 3 bài kiểm tra, An đạt mức Giỏi với điểm TB 8.67/10.\nEm đang duy trì tốt, mong phụ huynh tiếp tục động viên.');
  assert.equal(good.next, 'PH dành 20-30 phút/ngày cùng em ôn bài qua hệ thống Voxamel.');

  const weak = composeTexts({
    count: 4, avg: 4.5, best: 6, worst: 3, trend: 'Đang sa sút ↘ (giảm 2.0 điểm)', classAvg: '6.00', compareToClass: 'thấp hơn lớp 1.5đ',
    weakChapters: [{ chapter: 'Hàm số', wrongRate: 60 }], topWrongQuestions: [{}],
  }, 'Bình', [{ created_at: '2026-12-03T10:00:00Z', content: 'Cần chăm hơn' }]);
  assert.equal(weak.strong, '');
  assert.equal(weak.weak, 'Điểm TB 4.5/10 chưa đạt yêu cầu, cần tăng cường luyện tập. Có bài chỉ đạt 3/10 — cần xem lại phần kiến thức đó. '
    + 'Đang sa sút ↘ (giảm 2.0 điểm) — phụ huynh quan tâm hỗ trợ kịp thời. Điểm thấp hơn lớp 1.5đ — cần thêm hỗ trợ. '
    + 'Các chương sai nhiều: Hàm số (sai 60%). Một số dạng câu hay sai cần ôn lại kỹ.');
  assert.equal(weak.comment, 'Qua 4 bài kiểm tra, Bình đạt mức Cần cố gắng với điểm TB 4.5/10.\nSo với lớp (TB 6.00), em thấp hơn lớp 1.5đ.\n'
    + 'Cần phụ huynh nhắc em ôn thêm: Hàm số.\n\nNhận xét đã ghi gần đây:\n• (03/12/2026) Cần chăm hơn');
  assert.equal(weak.next, 'Ưu tiên ôn lại: Hàm số. PH dành 20-30 phút/ngày cùng em ôn bài qua hệ thống Voxamel.');

  const none = composeTexts(reportStats({ totalResults: 0 }, []), 'Chi');
  assert.match(none.comment, /^Chi chưa có bài làm nào trong kỳ này\./);
});

test('period labels: a Sunday closes its week; New Year\'s week takes its Sunday\'s year; terms', () => {
  const cases = [
    [new Date(2026, 11, 20), ['Tuần 14/12 - 20/12/2026', 'Tháng 12/2026', 'Học kỳ I 2026']], // a Sunday
    [new Date(2026, 11, 14), ['Tuần 14/12 - 20/12/2026', 'Tháng 12/2026', 'Học kỳ I 2026']], // a Monday
    [new Date(2025, 11, 31), ['Tuần 29/12 - 04/01/2026', 'Tháng 12/2025', 'Học kỳ I 2025']],
    [new Date(2026, 0, 2), ['Tuần 29/12 - 04/01/2026', 'Tháng 1/2026', 'Học kỳ II 2026']],
    [new Date(2026, 5, 30), ['Tuần 29/06 - 05/07/2026', 'Tháng 6/2026', 'Học kỳ II 2026']],
  ];
  for (const [day, want] of cases) assert.deepEqual(periodLabels(day), want, day.toDateString());
});

test('content has its six keys; questions reduced to stem (120), wrong, tries; the link', () => {
  const stats = reportStats(analyzeResults(res([5])), res([5]));
  stats.topWrongQuestions = [{ qid: 'q', tries: 3, wrong: 2, q: { id: 'q', stem: 'x'.repeat(200), chapter: 'C' } }];
  const c = reportContent({ period: 'P', strong: 'S', weak: 'W', comment: 'C', next: 'N', extra: 'no' }, stats);
  assert.deepEqual(Object.keys(c), ['period', 'strong', 'weak', 'comment', 'next', 'stats']);
  assert.deepEqual(c.stats.topWrongQuestions, [{ stem: 'x'.repeat(120), wrong: 2, tries: 3 }]);
  assert.equal(reportLink('ab', { protocol: 'https:', origin: 'https://h.vn', pathname: '/app/' }), 'https://h.vn/app/?report=ab');
  assert.match(reportLink('ab', { protocol: 'voxamel:', origin: 'null', pathname: '/' }), /\?report=ab$/);
});
