// Subject and grade of an exam or a question, found in free text (titles, chapters, sources).
// Shared by the exam list and the scratchpad's presets. Matching is on whole words of the search
// form (accents gone, "đ" as "d"), two-word names before single words, so "Địa lý 12" is geography
// (not physics through "lý") and "nhanh" is no English lesson.
import { fold } from './fold.js';

const SUBJECT_WORDS = [
  'toán', 'văn', 'ngữ văn', 'tiếng anh', 'anh', 'vật lý', 'vật lí', 'lý', 'lí', 'hóa học', 'hoá',
  'sinh học', 'sinh', 'lịch sử', 'sử', 'địa lý', 'địa lí', 'địa', 'gdcd', 'tin học', 'công nghệ',
];
// Search order: the list's two-word entries first, then the single words, each in list order.
const ORDERED = [
  ...SUBJECT_WORDS.filter((w) => w.includes(' ')),
  ...SUBJECT_WORDS.filter((w) => !w.includes(' ')),
].map((word) => ({ word, key: fold(word).normalize('NFC') }));

const GRADE_SUBJECT_WORDS = ['hoc', 'van', 'toan', 'ly', 'li', 'hoa', 'sinh', 'su', 'dia', 'anh'];

/** The search form split into words: letters and digits only. */
function words(text) {
  return fold(text).split(/[^a-z0-9]+/).filter(Boolean);
}

/** The display name of a matched list word. */
function subjectLabel(word, key) {
  if (key === 'toan') return 'Toán';
  if (key.includes('van')) return 'Ngữ văn';
  if (key.includes('anh')) return 'Tiếng Anh';
  if (key === 'ly' || key === 'li' || key.includes('vat l')) return 'Vật lý';
  if (key.includes('hoa')) return 'Hoá học';
  if (key.includes('sinh')) return 'Sinh học';
  if (key.includes('su') || key.includes('lich')) return 'Lịch sử';
  if (key.includes('dia')) return 'Địa lý';
  return word.charAt(0).toUpperCase() + word.slice(1);
}

/** The subject named in a text ("Toán", "Ngữ văn", "Tin học"…), or '' when none is. */
export function findSubject(text) {
  const joined = ` ${words(text).join(' ')} `;
  if (joined.length <= 2) return '';
  for (const { word, key } of ORDERED) {
    if (joined.includes(` ${key} `)) return subjectLabel(word, key);
  }
  return '';
}

/** The grade named in a text as "Lớp N" (1–12), or ''. "lop-11", "grade 7", "Toán 12", "Hóa_10". */
export function findGrade(text) {
  const norm = fold(text);
  const direct = /(?:^|[^a-z])(?:lop|grade)[\s_-]*(\d{1,2})(?!\d)/.exec(norm);
  if (direct) {
    const n = Number(direct[1]);
    if (n >= 1 && n <= 12) return `Lớp ${n}`;
  }
  const subjectGrade = new RegExp(`(?:^|[^a-z])(?:${GRADE_SUBJECT_WORDS.join('|')})[\\s_-]+(1[0-2]|[6-9])(?!\\d)`).exec(norm);
  return subjectGrade ? `Lớp ${Number(subjectGrade[1])}` : '';
}

/** The grade number of a grade text: its first one- or two-digit number, 0 when none. */
export function gradeNumber(gradeText) {
  const m = /(?<!\d)(\d{1,2})(?!\d)/.exec(String(gradeText ?? ''));
  return m ? Number(m[1]) : 0;
}
