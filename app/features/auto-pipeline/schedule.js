// Schedules of the automation pipelines: the next firing in Vietnam time, the presets, the gap
// between firings and the check that one cycle (reading deadline + exam deadline) fits into it, and
// the prompt of the exam phase. Pure functions: the clock and the texts come in as arguments.

export const VN_ZONE = 'Asia/Ho_Chi_Minh';
export const VN_OFFSET = '+07:00';
export const DOC_CHARS = 25_000;
export const MAX_STEMS = 50;

export const PRESETS = [
  { id: 'morning', name: '1 lần sáng', desc: 'Mỗi 8h sáng — đọc rồi học cả ngày', times: ['08:00'], question_count: 10, read_duration_sec: 1800, read_deadline_hours: 3, exam_duration_min: 30, exam_deadline_hours: 20 },
  { id: 'evening', name: '1 lần tối', desc: 'Mỗi 20h — đọc tối, làm bài sáng mai', times: ['20:00'], question_count: 10, read_duration_sec: 1800, read_deadline_hours: 3, exam_duration_min: 30, exam_deadline_hours: 20 },
  { id: 'twice', name: 'Sáng + tối', desc: '8h + 20h — phổ biến nhất', times: ['08:00', '20:00'], question_count: 10, read_duration_sec: 1800, read_deadline_hours: 3, exam_duration_min: 30, exam_deadline_hours: 8 },
  { id: 'three', name: '3 buổi', desc: '7h - 13h - 19h, bám lịch học chính khoá', times: ['07:00', '13:00', '19:00'], question_count: 8, read_duration_sec: 1200, read_deadline_hours: 2, exam_duration_min: 25, exam_deadline_hours: 3 },
  { id: 'four', name: '4 buổi cường độ', desc: '6 / 12 / 18 / 0h — học dồn cuối kỳ', times: ['06:00', '12:00', '18:00', '00:00'], question_count: 5, read_duration_sec: 900, read_deadline_hours: 1, exam_duration_min: 20, exam_deadline_hours: 4 },
];
export const CUSTOM = { id: 'custom', name: 'Tự chỉnh', desc: 'Tự thêm khung giờ + thông số riêng' };
export const NUMBER_FIELDS = ['question_count', 'read_duration_sec', 'read_deadline_hours', 'exam_duration_min', 'exam_deadline_hours'];

/** "H:MM" or "HH:MM" of a real time of day → "HH:MM"; anything else → null. */
export function normalizeTime(text) {
  const m = /^(\d{1,2}):(\d{2})$/.exec(String(text ?? '').trim());
  if (!m) return null;
  const h = Number(m[1]);
  const min = Number(m[2]);
  if (h > 23 || min > 59) return null;
  return `${String(h).padStart(2, '0')}:${m[2]}`;
}

const validTimes = (times) => [...new Set((times || []).map(normalizeTime).filter(Boolean))].sort();

/** Date and "HH:MM" of an instant in a zone, through Intl (never the machine's own zone). */
function zoneParts(ms, zone) {
  const parts = new Intl.DateTimeFormat('en-CA', {
    timeZone: zone, year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', hourCycle: 'h23',
  }).formatToParts(new Date(ms));
  const get = (type) => parts.find((p) => p.type === type).value;
  return { date: `${get('year')}-${get('month')}-${get('day')}`, hm: `${get('hour')}:${get('minute')}` };
}

/**
 * The next firing of a pipeline after `now` as an ISO time: the first schedule time later than the
 * current time of day in the pipeline's zone, else the first time on the next day; the time is read
 * in Vietnam's offset. When anything fails: now + 12 hours.
 */
export function nextRunISO(pipeline, now = Date.now()) {
  try {
    const zone = (pipeline && pipeline.schedule_timezone) || VN_ZONE;
    const given = pipeline && Array.isArray(pipeline.schedule_times) ? pipeline.schedule_times : ['08:00', '20:00'];
    const times = validTimes(given);
    if (!times.length) throw new Error('no time');
    const { date, hm } = zoneParts(now, zone);
    const later = times.find((t) => t > hm);
    const at = Date.parse(`${date}T${later || times[0]}:00${VN_OFFSET}`) + (later ? 0 : 86_400_000);
    if (!Number.isFinite(at)) throw new Error('bad date');
    return new Date(at).toISOString();
  } catch {
    return new Date(now + 12 * 3_600_000).toISOString();
  }
}

const minutesOf = (t) => Number(t.slice(0, 2)) * 60 + Number(t.slice(3));

/** The smallest gap between firings in hours: none → 0, one time → 24, else with the wrap-around. */
export function minGapHours(times) {
  const ts = validTimes(times);
  if (!ts.length) return 0;
  if (ts.length === 1) return 24;
  let gap = Infinity;
  ts.forEach((t, i) => {
    const next = i + 1 < ts.length ? minutesOf(ts[i + 1]) : minutesOf(ts[0]) + 24 * 60;
    gap = Math.min(gap, next - minutesOf(t));
  });
  return gap / 60;
}

/** { state: 'none' | 'conflict' | 'ok', cycle, gap, slack }: one cycle against the gap. */
export function cycleCheck(times, readDeadlineHours, examDeadlineHours) {
  const gap = minGapHours(times);
  const cycle = (Number(readDeadlineHours) || 0) + (Number(examDeadlineHours) || 0);
  if (!gap) return { state: 'none', cycle, gap, slack: 0 };
  return { state: cycle > gap ? 'conflict' : 'ok', cycle, gap, slack: gap - cycle };
}

/** The preset whose times (in order) and five numbers equal the values, else "custom". */
export function matchPreset(values) {
  const times = values.times || [];
  const hit = PRESETS.find((p) => p.times.length === times.length && p.times.every((t, i) => t === times[i])
    && NUMBER_FIELDS.every((f) => Number(values[f]) === p[f]));
  return hit ? hit.id : CUSTOM.id;
}

/** The prompt of the exam phase, one text. */
export function examPrompt({ fileName, count, stems = [], text }) {
  const lines = [
    `Bạn là CHUYÊN GIA giáo dục Việt Nam. Đọc tài liệu sau và sinh ${count} câu hỏi trắc nghiệm MỚI, 4 đáp án A/B/C/D.`,
    `NGỮ CẢNH: Tệp "${fileName}". Bạn TỰ XÁC ĐỊNH Lớp/Môn/Chương phù hợp.`,
  ];
  const few = (stems || []).slice(0, MAX_STEMS);
  if (few.length) {
    lines.push('', 'CÁC CÂU ĐÃ SINH TRƯỚC ĐÂY TỪ TỆP NÀY — PHẢI TRÁNH LẶP LẠI Ý:', ...few.map((s, i) => `${i + 1}. ${s}`));
  }
  lines.push(
    '',
    'QUY TẮC:',
    '1. Câu MỚI, KHÔNG trùng ý với các câu đã sinh ở trên.',
    '2. Chỉ dùng kiến thức trong tài liệu, không vượt phạm vi.',
    '3. 3 đáp án sai phải HỢP LÝ — lỗi thường gặp của HS, không vô lý.',
    '4. CẤM: lặp nguyên văn tài liệu, câu mở, câu nhiều hơn 1 đáp án đúng.',
    '',
    'JSON OUTPUT:',
    JSON.stringify({
      questions: [{
        stem: '...',
        choices: ['A', 'B', 'C', 'D'].map((key) => ({ key, text: '...' })),
        correct: 'A',
        chapter: '...',
        difficulty: 'Nhận biết|Thông hiểu|Vận dụng',
      }],
    }),
    '',
    '=== TÀI LIỆU ===',
    String(text ?? '').slice(0, DOC_CHARS),
  );
  return lines.join('\n');
}
