// The attempt rules' verdicts for the signed-in student at several exams, in one call: the same server
// check the quiz asks before it starts an attempt (`check_attempts`, which asks the assignments'
// attempt hook), keyed by exam id for the screens that list what is still open.
import { Cloud } from './cloud.js';

/**
 * exam id (lower-case) → { ok, reason, used, limit } for these exams; `used` counts every result the
 * server holds (erased ones included), `limit` is null when unlimited or when no rule applies.
 */
export async function attemptVerdicts(examIds) {
  const out = new Map();
  for (const v of await Cloud.checkAttempts(examIds || [])) out.set(String(v.examId).toLowerCase(), v);
  return out;
}
