// The overview's figures as data: attempts split into official, personal and battle; each group's
// count, average, best and day streak (local calendar days); and the assigned exams still open, by
// the server's attempt rules plus this student's results still waiting in the outbox.

/** A local calendar day of a time: "y-m-d". */
export const dayKey = (t) => {
  const d = new Date(Number(t));
  return `${d.getFullYear()}-${d.getMonth() + 1}-${d.getDate()}`;
};

/** Consecutive local days with an attempt, counted back from today (0 without one today). */
export function streak(times, now = Date.now()) {
  const days = new Set(times.filter((t) => Number.isFinite(Number(t))).map(dayKey));
  let n = 0;
  const d = new Date(now);
  while (days.has(dayKey(d.getTime()))) {
    n++;
    d.setDate(d.getDate() - 1);
  }
  return n;
}

/**
 * { official, personal, battle } attempts: battle by kind; official when the exam is assigned now or the
 * kind says so; personal otherwise. A result the server refused is in no score block.
 */
export function groupAttempts(results, officialExamIds) {
  const out = { official: [], personal: [], battle: [] };
  for (const r of results) {
    if (r.kind === 'battle') out.battle.push(r);
    else if (officialExamIds.has(String(r.examId).toLowerCase()) || r.kind === 'official') {
      if (!r.refused) out.official.push(r);
    } else if (!r.refused) out.personal.push(r);
  }
  return out;
}

const oneDecimal = (x) => (Math.round(x * 10) / 10).toFixed(1);

/** A group's figures: count, average and best with one decimal ('—' when empty), streak. */
export function figures(list, now = Date.now()) {
  const scores = list.map((r) => Number(r.score) || 0);
  return {
    count: list.length,
    avg: scores.length ? oneDecimal(scores.reduce((a, b) => a + b, 0) / scores.length) : '—',
    best: scores.length ? oneDecimal(Math.max(...scores)) : '—',
    streak: streak(list.map((r) => r.submittedAt), now),
  };
}

/** The assignment's exam id, lower-case ('' without an exam). */
const examIdOf = (a) => String(a?.exams?.id ?? '').toLowerCase();

/**
 * The assigned exams still open, one row per usable assignment: not cancelled, not past its due time
 * (an extension already replaced it), with an exam. Attempts used = the server's count + this user's
 * results still unsent; the verdict's `ok` and limit decide. Without a verdict for the exam (the check
 * failed) the assignment's own fields decide over the local official attempts.
 */
export function availableExams({ assignments, verdicts = new Map(), results = [], userId = null, now = Date.now() }) {
  const unsent = new Map();
  const localOfficial = new Map();
  for (const r of results) {
    const id = String(r.examId).toLowerCase();
    if (r.kind === 'battle' || r.refused) continue;
    if (r.unsent === true && r.unsentBy === userId) unsent.set(id, (unsent.get(id) || 0) + 1);
    localOfficial.set(id, (localOfficial.get(id) || 0) + 1);
  }
  const out = [];
  for (const a of assignments || []) {
    const examId = examIdOf(a);
    if (!examId || a.cancelled_at) continue;
    const due = a.due_at ? Date.parse(a.due_at) : NaN;
    if (Number.isFinite(due) && due <= now) continue;
    const v = verdicts.get(examId);
    let used;
    let limit;
    let open;
    if (v) {
      used = (Number(v.used) || 0) + (unsent.get(examId) || 0);
      limit = v.limit === null || v.limit === undefined ? null : Number(v.limit);
      open = v.ok !== false && (limit === null || used < limit);
    } else {
      used = localOfficial.get(examId) || 0;
      limit = a.allow_retake ? null : Math.max(1, Number(a.max_attempts) || 1);
      open = limit === null || used < limit;
    }
    if (!open) continue;
    const exam = a.exams;
    out.push({
      assignmentId: a.id, examId: exam.id, title: exam.title || '', questions: Array.isArray(exam.question_ids) ? exam.question_ids.length : 0,
      minutes: Number(exam.duration_min) || 0, className: a.classes?.name || '', dueAt: a.due_at || null, used, limit,
    });
  }
  return out;
}
