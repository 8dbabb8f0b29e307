// The practice dialog's rules as data: which questions of a document are already done, the segments
// and presets it offers, the candidates of the current choice, its summary line and the checked
// choice that becomes the exam. Positions are 1-based over the document's valid parsed questions.
import { normalizeChoices } from '../../foundation/records.js';
import { shuffle } from '../../foundation/shuffle.js';

export const SEGMENT_SIZE = 20;
export const COUNT_PRESETS = Object.freeze([10, 20, 30, 40, 50]);
export const TIME_PRESETS = Object.freeze([
  [0, 'Tự do (không tính giờ)'], [15, '15 phút'], [30, '30 phút'], [45, '45 phút'], [60, '60 phút (như thi thật)'], [90, '90 phút'], [120, '120 phút'],
]);
export const MAX_MINUTES = 240;
export const DEFAULT_MINUTES = 30;
const DEFAULT_COUNT = 20;

/**
 * Content key of a question: its stem and its four choice texts, trimmed and lower-cased (the stem
 * alone would merge distinct questions such as two "Chọn đáp án đúng:").
 */
export function contentKey(q) {
  const texts = (normalizeChoices(q && q.choices) || []).map((c) => c.text);
  return [String(q?.stem ?? ''), ...texts].map((t) => String(t).trim().toLowerCase()).join('\u0001');
}

/** Per position: whether the question is done (its stored twin occurs in some result). */
export function doneFlags(parsed, storedIdByKey, answeredIds) {
  return parsed.map((q) => {
    const id = storedIdByKey.get(contentKey(q));
    return !!id && answeredIds.has(id);
  });
}

/** Segments of 20: { a, b, size, done }. */
export function segments(done) {
  const out = [];
  for (let a = 1; a <= done.length; a += SEGMENT_SIZE) {
    const b = Math.min(done.length, a + SEGMENT_SIZE - 1);
    out.push({ a, b, size: b - a + 1, done: done.slice(a - 1, b).filter(Boolean).length });
  }
  return out;
}

/** The first segment not completely done, else the first. */
export function firstOpenSegment(done) {
  const segs = segments(done);
  return segs.find((s) => s.done < s.size) || segs[0] || { a: 1, b: 0, size: 0, done: 0 };
}

/** Count presets not above the total, plus the total itself. */
export function countPresets(total) {
  const out = COUNT_PRESETS.filter((n) => n <= total);
  if (total > 0 && !out.includes(total)) out.push(total);
  return out;
}

export const defaultCount = (total) => Math.min(DEFAULT_COUNT, total);

/** A whole number typed in a field: the number, '' for an empty field, NaN for anything else. */
export function wholeField(value) {
  const s = String(value ?? '').trim();
  if (!s) return '';
  return /^\d+$/.test(s) ? Number(s) : NaN;
}

/** Minutes typed: a whole number kept within 0–240; anything else is 0 (untimed). */
export function minutesOf(value) {
  const n = wholeField(value);
  return Number.isInteger(n) ? Math.min(MAX_MINUTES, Math.max(0, n)) : 0;
}

/**
 * The candidate positions of a choice: { tab: 'range'|'random', from, to, count, skipDone } with the
 * fields as typed; in the range tab empty fields mean 1 and the total.
 */
export function candidates(choice, done) {
  const total = done.length;
  let lo = 1;
  let hi = total;
  if (choice.tab === 'range') {
    const from = wholeField(choice.from);
    const to = wholeField(choice.to);
    lo = from === '' ? 1 : Number.isInteger(from) ? Math.max(1, from) : Infinity;
    hi = to === '' ? total : Number.isInteger(to) ? Math.min(total, to) : -Infinity;
  }
  const out = [];
  for (let p = lo; p <= hi; p++) if (!(choice.skipDone && done[p - 1])) out.push(p);
  return out;
}

/** The live summary: { count, text } (text '' when nothing is left). */
export function summary(choice, done) {
  const cands = candidates(choice, done);
  let count = cands.length;
  if (choice.tab === 'random') {
    const n = wholeField(choice.count);
    count = Number.isInteger(n) ? Math.min(n, cands.length) : 0;
  }
  if (!count) return { count: 0, text: '' };
  const minutes = minutesOf(choice.minutes);
  const time = minutes === 0 ? 'Không giới hạn thời gian' : `${minutes} phút (~${Math.round((minutes * 60) / count)} giây/câu)`;
  const from = wholeField(choice.from);
  const to = wholeField(choice.to);
  const which = choice.tab === 'range' ? `Câu ${from === '' ? 1 : from}–${to === '' ? done.length : to} theo tài liệu` : 'Chọn ngẫu nhiên';
  const notes = [choice.skipDone && 'bỏ qua câu đã làm', choice.shuffle && 'trộn thứ tự'].filter(Boolean);
  return { count, text: [`${count} câu · ${time}`, which, ...notes].join(' · ') };
}

/**
 * The checked choice: { error } with the refusal text, or { positions, note, minutes } — positions in
 * document order (shuffled when asked), note for the exam's title.
 */
export function decide(choice, done, random = Math.random) {
  const total = done.length;
  const minutes = minutesOf(choice.minutes);
  let positions;
  let note;
  if (choice.tab === 'range') {
    const fromIn = wholeField(choice.from);
    const toIn = wholeField(choice.to);
    const from = fromIn === '' ? 1 : fromIn;
    const to = toIn === '' ? total : toIn;
    if (!Number.isInteger(from) || !Number.isInteger(to) || from < 1 || to > total || from > to) {
      return { error: `Đoạn câu không hợp lệ (1–${total}, từ ≤ đến)` };
    }
    positions = candidates(choice, done);
    note = `Câu ${String(choice.from ?? '').trim() || from}–${String(choice.to ?? '').trim() || to}`;
  } else {
    const count = wholeField(choice.count);
    if (!Number.isInteger(count) || count < 1) return { error: 'Số câu phải ≥ 1' };
    const cands = candidates(choice, done);
    positions = shuffle(cands, random).slice(0, Math.min(count, cands.length)).sort((a, b) => a - b);
    note = `${positions.length} câu ngẫu nhiên`;
  }
  if (!positions.length) return { error: 'Không còn câu nào theo lựa chọn này — chọn đoạn khác hoặc bỏ tick "Bỏ qua câu đã làm"' };
  if (choice.shuffle) positions = shuffle(positions, random);
  return { positions, note, minutes };
}
