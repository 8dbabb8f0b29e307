// The question bank's listing in memory: the merged local and cloud questions sorted newest first,
// with stems in search form (no accents, "đ" as "d", lower-case) ready for search and the chapter and difficulty choices. Built once per load
// of the records; every keystroke and filter change is answered from here, never from the store.

import { fold } from '../../foundation/fold.js';

const byCharCode = (a, b) => (a < b ? -1 : a > b ? 1 : 0);

/** Newest first; a batch saved together keeps its source order (sortIdx ascending). */
export function newestFirst(a, b) {
  const d = (Number(b.createdAt) || 0) - (Number(a.createdAt) || 0);
  if (d) return d;
  return (Number(a.sortIdx) || 0) - (Number(b.sortIdx) || 0);
}

/**
 * Local records first, then cloud records replacing local ones of the same id. Nothing else is
 * deduplicated.
 */
export function mergeQuestions(local, cloud) {
  const byId = new Map();
  for (const q of local || []) if (q && q.id) byId.set(q.id, q);
  for (const q of cloud || []) if (q && q.id) byId.set(q.id, q);
  return [...byId.values()];
}

export class BankIndex {
  constructor(questions = []) {
    this.rebuild(questions);
  }

  rebuild(questions) {
    /** every question, newest first */
    this.all = [...questions].sort(newestFirst);
    this._stems = this.all.map((q) => fold(q.stem));
    this.byId = new Map(this.all.map((q) => [q.id, q]));
    const chapters = new Set();
    const levels = new Set();
    for (const q of this.all) {
      if (q.chapter) chapters.add(q.chapter);
      if (q.difficulty) levels.add(q.difficulty);
    }
    /** distinct non-empty chapters, ascending by character code */
    this.chapters = [...chapters].sort(byCharCode);
    /** distinct non-empty difficulties in order of first appearance */
    this.difficulties = [...levels];
    this._last = null;
    return this;
  }

  get size() {
    return this.all.length;
  }

  /**
   * The questions that pass the filter, in listing order: chapter and difficulty match exactly, the
   * search text is found in the stem, both in search form (typed with or without accents). Empty values do not filter.
   */
  filter({ text = '', chapter = '', difficulty = '' } = {}) {
    const needle = fold(text);
    if (!needle && !chapter && !difficulty) return this.all;
    // Typing one more letter narrows the previous answer: scan only that.
    const last = this._last;
    let positions;
    if (last && last.chapter === chapter && last.difficulty === difficulty && needle.startsWith(last.needle)) positions = last.positions;
    const out = [];
    const kept = [];
    const scan = (i) => {
      const q = this.all[i];
      if (chapter && q.chapter !== chapter) return;
      if (difficulty && q.difficulty !== difficulty) return;
      if (needle && !this._stems[i].includes(needle)) return;
      kept.push(i);
      out.push(q);
    };
    if (positions) for (const i of positions) scan(i);
    else for (let i = 0; i < this.all.length; i++) scan(i);
    this._last = { needle, chapter, difficulty, positions: kept };
    return out;
  }
}
