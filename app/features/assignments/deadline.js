// Deadlines in the assignment screens: date-time fields hold local time both ways (never UTC text),
// and the hints and refusals compare the time left with the exam's duration.

const pad = (n) => String(n).padStart(2, '0');

/** The value of a datetime-local field for an instant (local time), '' for none. */
export function toLocalField(t) {
  if (t === null || t === undefined || t === '') return '';
  const d = new Date(t);
  if (Number.isNaN(d.getTime())) return '';
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

/** The instant (ms) a datetime-local field's value means in local time; null when empty or unreadable. */
export function fromLocalField(value) {
  const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2}))?$/.exec(String(value ?? '').trim());
  if (!m) return null;
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), Number(m[4]), Number(m[5]), Number(m[6] || 0));
  return Number.isNaN(d.getTime()) ? null : d.getTime();
}

/** The exam's duration in minutes (30 when it has none). */
export function examMinutes(exam) {
  const d = Number((exam && (exam.duration_min ?? exam.duration)) ?? 0);
  return Number.isFinite(d) && d > 0 ? d : 30;
}

/**
 * The live hint under the deadline field: { tone, text }, or null without a deadline.
 * Minutes left are rounded down.
 */
export function deadlineHint(due, durationMin, now = Date.now()) {
  if (due === null || due === undefined) return null;
  const left = Math.floor((due - now) / 60_000);
  if (due <= now) return { tone: 'red', text: 'Hạn nộp đã qua' };
  if (left < durationMin) return { tone: 'red', text: `Chỉ còn ${left} phút nhưng đề cần ${durationMin} phút — HS không kịp làm!` };
  return { tone: 'green', text: `HS có ${left} phút (đề cần ${durationMin} phút) → đủ thời gian` };
}

/** The attempt policy typed into the pencil prompt: { allowRetake, maxAttempts } or null when refused. */
export function parsePolicyInput(text) {
  const s = String(text ?? '').trim();
  if (/^[uU]$/.test(s) || s === '∞') return { allowRetake: true };
  if (/^\d{1,2}$/.test(s)) {
    const n = Number(s);
    if (n >= 1 && n <= 10) return { allowRetake: false, maxAttempts: n };
  }
  return null;
}

/** The state of an assignment in the assigned list: cancelled, expired, open, unlimited. */
export function assignmentState(a, now = Date.now()) {
  if (a.cancelled_at) return 'cancelled';
  if (!a.due_at) return 'unlimited';
  return Date.parse(a.due_at) < now ? 'expired' : 'open';
}
