import { test } from 'node:test';
import assert from 'node:assert/strict';
import { buildPrompt } from './prompt.js';
import { analysisCard } from './feedback-view.js';

const analysis = {
  totalResults: 6, avg: '6.50', max: '9.0', min: '3.0', trend: 'Đang tiến bộ ↗ (tăng 1.5 điểm so với giai đoạn đầu)', classAvg: '7.10', compareToClass: 'thấp hơn lớp 0.6đ',
  weakChapters: [{ chapter: 'Hàm số', wrongRate: 60, wrong: 6, total: 10 }, { chapter: 'Đạo hàm', wrongRate: 45, wrong: 9, total: 20 }],
  topWrongQuestions: [{ wrong: 3, tries: 4, q: { stem: 'S'.repeat(120) } }],
  recentScores: ['9 (Đề 6)', '3 (Đề 5)'],
};

test('the prompt: the student\'s real figures, weak chapters and missed questions in their forms, the task and the JSON key', () => {
  const p = buildPrompt('Trần <Bình>', analysis);
  for (const part of [
    'Trần <Bình>', 'Số bài đã làm: 6', '6.50/10 (so với lớp: 7.10/10 → thấp hơn lớp 0.6đ)', 'Điểm cao nhất: 9.0 · Điểm thấp nhất: 3.0', 'Đang tiến bộ ↗',
    'Hàm số (sai 60%, 6/10 câu), Đạo hàm (sai 45%, 9/20 câu)', `1. "${'S'.repeat(100)}" — sai 3/4 lần`, '9 (Đề 6), 3 (Đề 5)',
    '4–6 câu', 'không bịa thêm số liệu khác', 'Không ghi tên giáo viên', '{"feedback":',
  ]) assert.ok(p.includes(part), part);
  assert.ok(!p.includes('S'.repeat(101)));
  const bare = buildPrompt('An', { totalResults: 1, avg: '5', max: '5', min: '5', trend: 'x', weakChapters: [], topWrongQuestions: [] });
  assert.ok(bare.includes('Chương yếu: Không có chương nổi bật') && bare.includes('Không có câu nổi bật'));
  assert.equal(buildPrompt('An', analysis), buildPrompt('An', analysis), 'pure');
});

test('the data panel: no results, or the figures with the class comparison and the stems cut to 80', () => {
  assert.match(String(analysisCard({ totalResults: 0 })), /HS chưa làm bài nào → AI sẽ không thể đưa nhận xét có ý nghĩa\./);
  const card = String(analysisCard(analysis));
  assert.ok(card.includes('(lớp: 7.10 → thấp hơn lớp 0.6đ)') && card.includes('Hàm số: 60% sai') && card.includes(`${'S'.repeat(80)} (sai 3/4 lần)`));
  assert.ok(!card.includes('S'.repeat(81)));
});
