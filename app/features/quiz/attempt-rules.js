// Whether a student may start an assigned exam: the deadline and attempt rules applied to the
// assignments of that exam as the student sees them (effective due time already holding a personal
// extension). The server applies the same rules again when the result is submitted.

export const REFUSAL = Object.freeze({
  CANCELLED: 'Giáo viên đã huỷ đề này.',
  EXPIRED: 'Đề đã hết hạn.',
  NONE_VALID: 'Không tìm thấy assignment còn hợp lệ.',
});

export const outOfAttempts = (used, limit) => `Em đã làm đủ ${used}/${limit} lượt. Bấm "Xin làm lại" để gửi yêu cầu.`;

const timeOf = (v) => (v === null || v === undefined || v === '' ? null : new Date(v).getTime());

export const isCancelled = (a) => !!a.cancelled_at;
export const isPastDue = (a, now) => {
  const due = timeOf(a.due_at);
  return due !== null && Number.isFinite(due) && due < now;
};
/** Not cancelled, and no due time or one not yet past. */
export const isUsable = (a, now = Date.now()) => !isCancelled(a) && !isPastDue(a, now);

/** The attempt limit of one usable assignment: Infinity when retakes are open. */
export function limitOf(a, approvedRetakes = 0) {
  if (a.allow_retake === true) return Infinity;
  const base = Number(a.max_attempts) > 0 ? Math.floor(Number(a.max_attempts)) : 1;
  return base + (Number(approvedRetakes) || 0);
}

/**
 * The verdict for an exam from its assignments (`candidates`), the student's attempts so far and
 * the approved retake requests per assignment id: `{ ok: true }` or `{ ok: false, reason }`.
 * No candidate at all means a personal exam: allowed.
 */
export function attemptVerdict({ candidates, attempts, approved = new Map(), now = Date.now() }) {
  if (!candidates.length) return { ok: true };
  const usable = candidates.filter((a) => isUsable(a, now));
  if (!usable.length) {
    if (candidates.every(isCancelled)) return { ok: false, reason: REFUSAL.CANCELLED };
    if (candidates.every((a) => isPastDue(a, now))) return { ok: false, reason: REFUSAL.EXPIRED };
    return { ok: false, reason: REFUSAL.NONE_VALID };
  }
  const limit = Math.max(...usable.map((a) => limitOf(a, approved.get(a.id))));
  if (attempts >= limit) return { ok: false, reason: outOfAttempts(attempts, limit), limit };
  return { ok: true, limit };
}
