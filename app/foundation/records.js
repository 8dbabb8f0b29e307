// The four study records — documents, questions, exams, results — in the one shape every screen reads
// and writes. Writers build records here instead of by hand, so a question always has four choices
// keyed A–D with `correct` among them, ids are UUIDs, and batch stamps, titles and durations agree.
import { uid, isUUID } from './ui.js';

export const STORES = Object.freeze(['files', 'questions', 'exams', 'results']);
export const CHOICE_KEYS = Object.freeze(['A', 'B', 'C', 'D']);
export const LEVELS = Object.freeze(['Nhận biết', 'Thông hiểu', 'Vận dụng', 'Vận dụng cao']);
const LEVEL_TONES = new Map([['Nhận biết', 'blue'], ['Thông hiểu', 'amber'], ['Vận dụng', 'red'], ['Vận dụng cao', 'red']]);

/** The colour of a difficulty badge, the same on every screen: grey for any text that is not a level. */
export const levelTone = (level) => LEVEL_TONES.get(level) || 'grey';
export const OWNER = Object.freeze({ TEACHER: 'teacher', STUDENT: 'student', CLOUD: 'cloud', BATTLE: 'battle' });
export const KIND = Object.freeze({ OFFICIAL: 'official', PERSONAL: 'personal', BATTLE: 'battle' });

/** A record of the signed-in teacher's own authoring (owner neither 'student' nor 'battle'). */
export function isTeacherOwn(rec) {
  return !!rec && rec.owner !== OWNER.STUDENT && rec.owner !== OWNER.BATTLE;
}

/** A student's lasting personal record. */
export function isStudentOwn(rec) {
  return !!rec && rec.owner === OWNER.STUDENT;
}

/** The exam code: the id without hyphens, its last six characters, upper-cased. */
export function examCode(id) {
  return String(id || '').replace(/-/g, '').slice(-6).toUpperCase();
}

/** First exam (in the given order) whose code is `code`, matched without regard to case. */
export function findByExamCode(exams, code) {
  const want = String(code || '').trim().toUpperCase();
  if (!/^[0-9A-F]{6}$/.test(want)) return undefined;
  return exams.find((e) => e && examCode(e.id) === want);
}

// ---- questions ----

/**
 * Four `{key, text}` pairs from the shapes parsers and models give: a list of pairs, a list of
 * texts, or an object keyed by letter. Anything that is not exactly four choices gives null.
 */
export function normalizeChoices(choices) {
  let texts;
  if (Array.isArray(choices)) {
    if (choices.length !== 4) return null;
    const byKey = {};
    let keyed = true;
    for (const c of choices) {
      if (c && typeof c === 'object' && typeof c.key === 'string') byKey[c.key.trim().toUpperCase()] = c.text;
      else keyed = false;
    }
    if (keyed) {
      if (!CHOICE_KEYS.every((k) => k in byKey)) return null;
      texts = CHOICE_KEYS.map((k) => byKey[k]);
    } else {
      texts = choices.map((c) => (c && typeof c === 'object' ? c.text : c));
    }
  } else if (choices && typeof choices === 'object') {
    const keys = Object.keys(choices);
    if (keys.length !== 4 || !CHOICE_KEYS.every((k) => k in choices)) return null;
    texts = CHOICE_KEYS.map((k) => choices[k]);
  } else {
    return null;
  }
  return CHOICE_KEYS.map((key, i) => ({ key, text: texts[i] === null || texts[i] === undefined ? '' : String(texts[i]) }));
}

/** Why `q` is not a storable question, or '' when it is. */
export function questionProblem(q) {
  if (!q || typeof q !== 'object') return 'không phải câu hỏi';
  if (typeof q.stem !== 'string' || !q.stem.trim()) return 'thiếu nội dung câu hỏi';
  if (!Array.isArray(q.choices) || q.choices.length !== 4) return 'cần đúng 4 lựa chọn';
  if (!q.choices.every((c, i) => c && c.key === CHOICE_KEYS[i] && typeof c.text === 'string')) return 'lựa chọn phải theo thứ tự A–D';
  if (!CHOICE_KEYS.includes(q.correct)) return 'đáp án đúng phải là A, B, C hoặc D';
  return '';
}

export const isValidQuestion = (q) => questionProblem(q) === '';

const OPTIONAL_QUESTION_FIELDS = [
  'difficulty', 'sourceQuote', 'source', 'sortIdx', 'aiGenerated', 'aiMode', 'aiGrade', 'aiSubject', 'aiStyle',
  'aiReference', 'aiExplanation', 'autoPipelineId', 'sourceFileId', 'usedCount', 'owner',
];

/**
 * A question record from parser, model or editor input, or null when the input cannot be one
 * (no stem, not four choices, no right key among A–D). `fields` supplies chapter, owner, provenance.
 */
export function makeQuestion(input, fields = {}) {
  if (!input || typeof input !== 'object') return null;
  const choices = normalizeChoices(input.choices);
  const correct = String(input.correct ?? input.answer ?? '').trim().toUpperCase();
  const stem = typeof input.stem === 'string' ? input.stem.trim() : typeof input.question === 'string' ? input.question.trim() : '';
  const merged = { ...input, ...fields };
  const q = {
    id: fields.id || (isUUID(input.id) ? input.id : uid()),
    stem,
    choices,
    correct,
    chapter: String(merged.chapter ?? '').trim() || fields.defaultChapter || 'Khác',
    createdAt: Number.isFinite(merged.createdAt) ? merged.createdAt : Date.now(),
  };
  for (const f of OPTIONAL_QUESTION_FIELDS) {
    if (merged[f] !== undefined && merged[f] !== null && merged[f] !== '') q[f] = merged[f];
  }
  return isValidQuestion(q) ? q : null;
}

/** The storable questions of a list (parser or model output); the rest are dropped silently. */
export function keepValidQuestions(items, fields = {}) {
  return (Array.isArray(items) ? items : []).map((it) => makeQuestion(it, fields)).filter(Boolean);
}

/**
 * Stamps a batch saved in source order: question i of N gets createdAt = base + (N − 1 − i) and
 * sortIdx = i, so a newest-first sort lists the batch in the order the source gave.
 */
export function stampBatch(questions, base = Date.now()) {
  const n = questions.length;
  questions.forEach((q, i) => {
    q.createdAt = base + (n - 1 - i);
    q.sortIdx = i;
  });
  return questions;
}

// ---- documents, exams, results ----

/** A document record from a picked file's name, size, type and bytes. */
export function makeFile({ name, size, type, data, owner = OWNER.TEACHER }) {
  const ext = String(name || '').split('.').pop();
  const rec = {
    id: uid(),
    name: String(name || ''),
    size: Number(size) || (data ? data.byteLength || data.length || 0 : 0),
    type: type || (ext && ext !== name ? ext.toUpperCase() : ''),
    uploadedAt: Date.now(),
    data,
    status: 'ready',
    owner,
  };
  if (owner === OWNER.STUDENT) rec.questionsCount = 0;
  return rec;
}

/** An exam record; `duration` is whole minutes, 0 for no time limit. */
export function makeExam({ id, title, duration = 0, questionIds, owner, subject, grade, battleId, createdAt }) {
  const exam = {
    id: id || uid(),
    title: String(title || '').trim() || examTitles.builder(),
    duration: Math.max(0, Math.round(Number(duration) || 0)),
    questionIds: [...new Set((questionIds || []).filter(Boolean))],
    createdAt: createdAt || Date.now(),
  };
  if (owner) exam.owner = owner;
  if (subject) exam.subject = subject;
  if (grade) exam.grade = grade;
  if (battleId) exam.battleId = battleId;
  return exam;
}

/** An exam has a timer only with a positive duration. */
export const isTimed = (exam) => Number(exam && exam.duration) > 0;

/** Score on the 0–10 scale: correct ÷ total × 10, two decimals; 0 for an empty exam. */
export function scoreOf(correct, total) {
  if (!total) return 0;
  return Math.round((correct / total) * 1000 + Number.EPSILON) / 100;
}

/** "good" from 8, "mid" from 5, "bad" below. */
export function scoreBand(score) {
  const s = Number(score) || 0;
  return s >= 8 ? 'good' : s >= 5 ? 'mid' : 'bad';
}

/**
 * A graded result for `questions` (exam order) and `answers` (question id → picked key). Unanswered
 * questions stay in the detail with `picked` null.
 */
export function gradeAttempt(questions, answers) {
  const detail = questions.map((q) => {
    const picked = answers && CHOICE_KEYS.includes(answers[q.id]) ? answers[q.id] : null;
    return { qid: q.id, picked, correct: q.correct, ok: picked !== null && picked === q.correct };
  });
  const correct = detail.filter((d) => d.ok).length;
  return { correct, total: detail.length, score: scoreOf(correct, detail.length), detail };
}

// ---- titles and default durations of exams the program makes ----

const roundHalfUp = (x) => Math.floor(x + 0.5);
/** Retakes, coach and flashcard tests: the larger of 10 and N × 1.2 minutes. */
export const practiceDuration = (n) => Math.max(10, roundHalfUp(n * 1.2));
/** Self-study from a document through the AI: the larger of 10 and N × 1.5 minutes. */
export const selfStudyDuration = (n) => Math.max(10, roundHalfUp(n * 1.5));

/**
 * Today's date as day/month/year in the Vietnamese locale ("5/1/2026", as toLocaleDateString('vi-VN')
 * writes it), without the locale's date formatter: creating that one costs tens of milliseconds, and
 * the dashboard writes this date during start-up.
 */
export function viDate(t = Date.now()) {
  const d = new Date(t);
  return `${d.getDate()}/${d.getMonth() + 1}/${d.getFullYear()}`;
}

const stripExt = (name) => String(name || '').replace(/\.[^./\\]+$/, '');

export const examTitles = Object.freeze({
  retake: (title) => 'Làm lại: ' + title,
  weakness: (n) => `Ôn câu sai (${n} câu)`,
  flashcards: (n) => `Ôn tập từ Flashcard (${n} câu)`,
  selfStudy: (fileName, note) => 'Luyện tập từ ' + fileName + (note ? ` (${note})` : ''),
  builder: (t) => 'Kiểm tra ' + viDate(t),
  bankSelection: (n, t) => `Đề từ ${n} câu — ${viDate(t)}`,
  automation: (fileName, t) => `[Auto] Đề kiểm tra — ${stripExt(fileName)} — ${viDate(t)}`,
});
