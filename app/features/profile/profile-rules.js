// Pure rules of the profile page: the grade field, the avatar, the activity figures' colours and the
// counts of the student's clean-up card. No DOM, no cloud.
import { OWNER, KIND } from '../../foundation/records.js';

export const GRADE_TEXT = 'Khối lớp phải là số từ 1 đến 12';
export const MIN_PASSWORD = 6;
const EMAIL_RE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

/** The grade field: empty → null; digits 1–12 → the number; anything else → an error. */
export function parseGrade(text) {
  const t = String(text ?? '').trim();
  if (t === '') return { ok: true, value: null };
  if (!/^\d{1,2}$/.test(t)) return { ok: false, error: GRADE_TEXT };
  const n = Number(t);
  return n >= 1 && n <= 12 ? { ok: true, value: n } : { ok: false, error: GRADE_TEXT };
}

export const isEmail = (text) => EMAIL_RE.test(String(text ?? '').trim());

/** Initials of the name's words (the last two), upper-cased; from the e-mail when there is no name. */
export function profileInitials(name, email) {
  const source = String(name ?? '').trim() || String(email ?? '').split('@')[0];
  const letters = source.split(/[\s._-]+/).filter(Boolean).map((w) => [...w][0]);
  return letters.slice(-2).join('').toUpperCase() || '?';
}

/** The streak's colour: green from 7 days, amber from 3, else muted. */
export function streakTone(days) {
  const d = Number(days) || 0;
  return d >= 7 ? 'green' : d >= 3 ? 'amber' : 'muted';
}

/**
 * The clean-up card's figures over the local records. `assignedExamIds` is a Set of the student's
 * assigned exam ids, or null when the assignments could not be read (then only results marked
 * personal count as self-study). `fileIds` are the documents still on the device.
 */
export function cleanupCounts({ questions = [], exams = [], results = [], fileIds = new Set(), assignedExamIds = null }) {
  const myQuestions = questions.filter((q) => q && q.owner === OWNER.STUDENT);
  const myExams = exams.filter((e) => e && e.owner === OWNER.STUDENT);
  const selfStudy = results.filter((r) => {
    if (!r) return false;
    if (!assignedExamIds) return r.kind === KIND.PERSONAL;
    return r.kind !== KIND.BATTLE && r.kind !== KIND.OFFICIAL && !assignedExamIds.has(r.examId);
  });
  const orphans = myQuestions.filter((q) => !q.sourceFileId || !fileIds.has(q.sourceFileId));
  return { questions: myQuestions, exams: myExams, results: selfStudy, orphans };
}

/** The warning that replaces the success toast when some cloud deletions failed. */
export function cloudFailureText(n) {
  return `⚠ Đã xoá trên máy này nhưng ${n} thao tác xoá trên cloud bị lỗi — dữ liệu có thể quay lại khi đồng bộ.`;
}
