// The flashcard deck as data: which questions a student has met (assigned exams, attempts, own
// documents), each card's status from the latest attempt, de-duplication by content, the filters and
// the shuffle. No store, no page.
import { OWNER } from '../../foundation/records.js';
import { shuffle } from '../../foundation/shuffle.js';

export const MODES = Object.freeze(['all', 'wrong', 'correct', 'unseen']);

/** Content key of a question: its stem, trimmed and lower-cased ('' for an empty stem). */
export const contentKey = (q) => String(q?.stem ?? '').trim().toLowerCase();

/** question id → [{ examId, title, className, assignedAt }] from the student's assignments. */
export function sourcesByQuestion(assignments) {
  const out = new Map();
  for (const a of assignments || []) {
    const exam = a && a.exams;
    if (!exam || !exam.id) continue;
    const entry = { examId: exam.id, title: exam.title || '', className: a.classes?.name || null, assignedAt: a.created_at || null };
    for (const qid of Array.isArray(exam.question_ids) ? exam.question_ids : []) {
      if (!out.has(qid)) out.set(qid, []);
      out.get(qid).push(entry);
    }
  }
  return out;
}

/** question id → { attempts, lastOk, lastPicked, lastSubmittedAt, lastExamTitle } over every attempt. */
export function attemptsByQuestion(results) {
  const out = new Map();
  for (const r of results || []) {
    const at = Number(r && r.submittedAt) || 0;
    for (const d of Array.isArray(r?.detail) ? r.detail : []) {
      if (!d || !d.qid) continue;
      let a = out.get(d.qid);
      if (!a) out.set(d.qid, (a = { attempts: 0, lastOk: false, lastPicked: null, lastSubmittedAt: -Infinity, lastExamTitle: '' }));
      a.attempts++;
      if (at >= a.lastSubmittedAt) Object.assign(a, { lastOk: !!d.ok, lastPicked: d.picked ?? null, lastSubmittedAt: at, lastExamTitle: r.examTitle || '' });
    }
  }
  return out;
}

/**
 * One question per content: an empty stem always stays; the first of each content stays unless a
 * later one has an attempt and it has none, in which case the later one takes its place.
 */
export function dedupe(questions, attempts) {
  const out = [];
  const slot = new Map();
  for (const q of questions) {
    const key = contentKey(q);
    if (!key) {
      out.push(q);
      continue;
    }
    if (!slot.has(key)) {
      slot.set(key, out.length);
      out.push(q);
    } else if (attempts.has(q.id) && !attempts.has(out[slot.get(key)].id)) out[slot.get(key)] = q;
  }
  return out;
}

/** The cards: candidates de-duplicated, with their provenance and status, kept when they have one. */
export function buildCards(candidates, { sources = new Map(), attempts = new Map() } = {}) {
  return dedupe(candidates, attempts)
    .map((q) => {
      const attempt = attempts.get(q.id) || null;
      return {
        ...q,
        _sources: sources.get(q.id) || [],
        _attempt: attempt,
        _isPersonal: q.owner === OWNER.STUDENT,
        _status: attempt ? (attempt.lastOk ? 'correct' : 'wrong') : 'unseen',
      };
    })
    .filter((c) => c._sources.length || c._attempt || c._isPersonal);
}

/** The cards the mode, chapter and difficulty keep, shuffled. */
export function filterDeck(all, { mode = 'all', chapter = '', difficulty = '' } = {}, random = Math.random) {
  return shuffle(all.filter((c) => (mode === 'all' || c._status === mode)
    && (!chapter || c.chapter === chapter) && (!difficulty || c.difficulty === difficulty)), random);
}

/** Chip counts, sorted chapters and difficulties in order met. */
export function facets(all) {
  const counts = { all: all.length, wrong: 0, correct: 0, unseen: 0 };
  const chapters = new Set();
  const levels = [];
  for (const c of all) {
    counts[c._status]++;
    if (c.chapter) chapters.add(c.chapter);
    if (c.difficulty && !levels.includes(c.difficulty)) levels.push(c.difficulty);
  }
  return { counts, chapters: [...chapters].sort((a, b) => a.localeCompare(b, 'vi')), difficulties: levels };
}
