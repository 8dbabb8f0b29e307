// The request to the model for a feedback suggestion, built only from the student analysis
// (student-report/analysis.js): pure text, no key and no request here.

const STEM_CHARS = 100;
const list = (x) => (Array.isArray(x) ? x : []);

/** The prompt for a suggested comment on the student, asking for the JSON object {"feedback": ...}. */
export function buildPrompt(studentName, analysis) {
  const a = analysis || {};
  const weak = list(a.weakChapters).map((c) => `${c.chapter} (sai ${c.wrongRate}%, ${c.wrong}/${c.total} câu)`).join(', ') || 'Không có chương nổi bật';
  const missed = list(a.topWrongQuestions).map((t, i) => `${i + 1}. "${String((t.q && t.q.stem) ?? '').slice(0, STEM_CHARS)}" — sai ${t.wrong}/${t.tries} lần`);
  const recent = list(a.recentScores);
  return [
    'Bạn là giáo viên Việt Nam đang viết nhận xét cho học sinh dựa trên dữ liệu học tập THỰC TẾ dưới đây.',
    '',
    '## Dữ liệu học sinh',
    `- Họ tên: ${studentName ?? ''}`,
    `- Số bài đã làm: ${a.totalResults || 0}`,
    `- Điểm trung bình: ${a.avg ?? '—'}/10 (so với lớp: ${a.classAvg ?? '—'}/10 → ${a.compareToClass || 'chưa có dữ liệu lớp'})`,
    `- Điểm cao nhất: ${a.max ?? '—'} · Điểm thấp nhất: ${a.min ?? '—'}`,
    `- Xu hướng: ${a.trend || ''}`,
    `- Chương yếu: ${weak}`,
    '- Câu hay sai:',
    ...(missed.length ? missed.map((m) => '  ' + m) : ['  Không có câu nổi bật']),
    `- 5 điểm gần nhất: ${recent.length ? recent.join(', ') : '—'}`,
    '',
    '## Nhiệm vụ',
    'Viết một nhận xét chân thành 4–6 câu bằng tiếng Việt dễ hiểu, CHỈ dựa trên dữ liệu trên (không bịa thêm số liệu khác):',
    '1. Mở đầu bằng điểm mạnh có thật của học sinh.',
    '2. Chỉ rõ chương hoặc dạng câu cần ôn lại.',
    '3. Đề xuất một cách học cụ thể.',
    '4. Giọng văn động viên, khích lệ.',
    '5. Không ghi tên giáo viên (để trống cuối nhận xét cho giáo viên tự ký).',
    '',
    'Trả về đúng một object JSON: {"feedback": "<nội dung nhận xét>"}',
  ].join('\n');
}
