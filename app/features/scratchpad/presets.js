// The scratchpad's ten tools and the presets that suggest some of them for an exam's subject and
// grade (a first-grade maths exam gets counters, a twelfth-grade one the scientific calculator).
// Subject and grade come from the exam, else its title, else its first questions, through the one
// subject/grade finder.
import { fold } from '../../foundation/fold.js';
import { findSubject, findGrade, gradeNumber } from '../../foundation/subject-grade.js';

/** Questions looked at when the exam itself names no subject or grade. */
export const QUESTIONS_LOOKED_AT = 5;

export const TOOLS = Object.freeze([
  { key: 'canvas', name: 'Vẽ nháp', hint: 'Vẽ tự do bằng bút màu' },
  { key: 'counter', name: 'Đếm vui', hint: 'Kéo táo, hoa, bóng để đếm' },
  { key: 'numberline', name: 'Thước số', hint: 'Cộng/trừ bằng nhảy bước' },
  { key: 'abacus', name: 'Bàn tính', hint: 'Bàn tính 2 hàng 10 hạt' },
  { key: 'calc', name: 'Máy tính', hint: 'Cộng trừ nhân chia cơ bản' },
  { key: 'calc-sci', name: 'Máy tính khoa học', hint: 'Có sin/cos/log/căn/π' },
  { key: 'formulas', name: 'Công thức', hint: 'Bộ công thức nhanh' },
  { key: 'fraction', name: 'Phân số', hint: 'Chia đoạn thẳng thành phần bằng nhau' },
  { key: 'shapes', name: 'Hình học', hint: 'Chèn hình vuông, tròn, tam giác…' },
  { key: 'notes', name: 'Ghi chú', hint: 'Sticky note dàn ý' },
]);
export const TOOL_KEYS = new Set(TOOLS.map((t) => t.key));

export const PRESETS = Object.freeze({
  'young-math': { tools: ['canvas', 'counter', 'numberline', 'abacus', 'fraction', 'shapes'], opens: 'counter' },
  'advanced-math': { tools: ['canvas', 'calc-sci', 'formulas', 'shapes', 'notes'], opens: 'canvas' },
  math: { tools: ['canvas', 'calc', 'fraction', 'shapes', 'notes'], opens: 'canvas' },
  science: { tools: ['canvas', 'calc-sci', 'notes'], opens: 'canvas' },
  language: { tools: ['notes', 'canvas'], opens: 'notes' },
  general: { tools: ['canvas', 'calc', 'notes'], opens: 'canvas' },
});

const hasWords = (text, list) => {
  const joined = ` ${fold(text).split(/[^a-z0-9]+/).filter(Boolean).join(' ')} `;
  return list.some((w) => joined.includes(` ${w} `));
};
const isMaths = (s) => hasWords(s, ['toan', 'math', 'dai so', 'hinh hoc']);
const isLanguage = (s) => hasWords(s, ['van', 'ngu van', 'tieng anh', 'literature']);
// "lý" alone or "vật lý"; "Địa lý" is geography.
const isScience = (s) => !hasWords(s, ['dia ly', 'dia li'])
  && hasWords(s, ['ly', 'li', 'vat ly', 'vat li', 'hoa', 'sinh', 'khoa hoc', 'science']);

/** The preset's key for a subject text and a grade text. */
export function choosePreset(subject, grade) {
  const n = gradeNumber(grade);
  if (isMaths(subject)) {
    if (n >= 1 && n <= 3) return 'young-math';
    if (n >= 10) return 'advanced-math';
    return 'math';
  }
  if (isScience(subject)) return 'science';
  if (isLanguage(subject)) return 'language';
  return 'general';
}

/**
 * Subject and grade of an exam: its own fields, else found in its title, else in its first five
 * questions (`questions`: those records, in exam order). Answers { subject, grade }, '' when unknown.
 */
export function examSubjectGrade(exam, questions = []) {
  let subject = String(exam?.subject || '') || findSubject(exam?.title || '');
  let grade = String(exam?.grade || '') || findGrade(exam?.title || '');
  for (const q of questions.slice(0, QUESTIONS_LOOKED_AT)) {
    if (subject && grade) break;
    if (!q) continue;
    subject ||= String(q.aiSubject || q.subject || '') || findSubject(q.chapter || '') || findSubject(q.source || '');
    grade ||= String(q.aiGrade || q.grade || '') || findGrade(q.chapter || '') || findGrade(q.source || '');
  }
  return { subject, grade };
}

/** The tabs in order: the preset's suggestions first (starred), then the others in table order. */
export function toolTabs(presetKey) {
  const preset = PRESETS[presetKey] || PRESETS.general;
  const byKey = new Map(TOOLS.map((t) => [t.key, t]));
  return [
    ...preset.tools.map((k) => ({ ...byKey.get(k), suggested: true })),
    ...TOOLS.filter((t) => !preset.tools.includes(t.key)).map((t) => ({ ...t, suggested: false })),
  ];
}
