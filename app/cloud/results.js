// Finished attempts in the cloud (`results`): the one submission through `submit_result`, the pull of
// the student's results into the local store, and the erasure of one. A refusal by the server is an
// error marked `rejected`; every other failure reaches the caller as it came (with its HTTP `status`
// when there was an answer), so the caller can tell "not sent" from "not accepted".
import { Cloud } from './cloud.js';
import { Session } from './session.js';
import { me } from './bank.js';
import { personalExamCreate } from './personal.js';
import { DB } from '../foundation/db.js';
import { Log } from '../foundation/log.js';
import { Prefs } from '../foundation/prefs.js';
import { isUUID } from '../foundation/ui.js';
import { KIND } from '../foundation/records.js';
import { errorText } from '../foundation/errors.js';
import { resultFromRow, submitArgs, resultRow } from './mappers.js';

const MAX_RESULTS = 500;
const REFUSED_TEXT = 'Server từ chối bài làm';
/** The server's answer for an exam it does not know (a personal exam whose cloud copy is missing). */
export const MISSING_EXAM_TEXT = 'Đề không tồn tại';
const NO_PROCEDURE = /PGRST202|404|Could not find the function/i;

function refusal(message) {
  const err = new Error(message || REFUSED_TEXT);
  err.rejected = true;
  return err;
}

async function submitOnce(result) {
  let rows;
  try {
    rows = await Cloud.rpc('submit_result', submitArgs(result));
  } catch (err) {
    if (!NO_PROCEDURE.test(`${err.code || ''} ${err.status || ''} ${errorText(err)}`)) throw err;
    Log.warn('cloud', 'RPC submit_result chưa cài — fallback INSERT trực tiếp (chưa có anti-bypass server)');
    await Cloud._rest('/results', { method: 'POST', body: resultRow(result, me()), headers: { prefer: 'return=minimal' } });
    return { result_id: result.id, ok: true, message: 'inserted' };
  }
  const row = Array.isArray(rows) ? rows[0] : rows;
  if (row && row.ok === false) throw refusal(row.message || row.error);
  return row || null;
}

/**
 * Submits one finished attempt. A personal attempt refused because the cloud lacks its exam gets the
 * exam created again from the local copy and is sent once more; if that still fails, the error is not
 * marked as a refusal (`missingExam`), so the attempt is never deleted for a missing exam copy.
 */
export async function pushResult(result) {
  if (!Cloud.enabled()) return null;
  if (!isUUID(result && result.id) || !isUUID(result.examId)) throw Object.assign(new Error('Mã định danh không hợp lệ'), { status: 400 });
  Log.info('cloud', 'Push result: ' + result.examTitle + ' score=' + result.score);
  let row;
  try {
    row = await submitOnce(result);
  } catch (err) {
    if (!(err.rejected && result.kind === KIND.PERSONAL && errorText(err) === MISSING_EXAM_TEXT)) throw err;
    const exam = await DB.get('exams', result.examId).catch(() => undefined);
    try {
      if (!exam) throw new Error('Không còn bản đề trên máy');
      await personalExamCreate(exam);
      Log.info('cloud', 'Đã tạo lại đề ôn tập trên máy chủ: ' + exam.title);
      row = await submitOnce(result);
    } catch (again) {
      const kept = new Error(errorText(again));
      kept.missingExam = true;
      kept.status = again.status;
      throw kept;
    }
  }
  Log.ok('cloud', 'Đã sync result qua RPC submit_result');
  return row;
}

/** The newest result a read from the server brought, for reading only newer ones next time. */
const PULL_MARK = 'voxamel_results_pulled';
/** A newer read asks again for this span before the mark: rows of transactions that committed late. */
const PULL_OVERLAP_MS = 10 * 60_000;

/**
 * The stored mark when it still describes this store: the same user, and its result still stored (a
 * cleared store or a clean-up takes the result, and the next read is a full one again).
 */
async function pullMark(user) {
  const mark = Prefs.getJSON(PULL_MARK, null);
  if (!mark || mark.user !== user || typeof mark.id !== 'string' || !Number.isFinite(mark.at)) return null;
  const stored = await DB.get('results', mark.id).catch(() => undefined);
  return stored ? mark : null;
}

/**
 * The student's results (newest first, at most 500), mapped and stored over the local records. With
 * `newerOnly`, only the results submitted since the last read are asked for (a full read when there is
 * no usable mark): the opening of a screen that reads the store right after.
 */
export async function myResults({ newerOnly = false } = {}) {
  if (!Cloud.enabled()) return [];
  const user = me();
  const mark = newerOnly ? await pullMark(user) : null;
  const since = mark ? `&submitted_at=gte.${encodeURIComponent(new Date(mark.at - PULL_OVERLAP_MS).toISOString())}` : '';
  const rows = await Cloud._rest(`/results?student_id=${Cloud.eq(user)}${since}&select=*&order=submitted_at.desc&limit=${MAX_RESULTS}`);
  const out = (Array.isArray(rows) ? rows : []).map((row) => resultFromRow(row, Session.role));
  // one store transaction for all of them: 500 single writes cost seconds
  if (out.length) await DB.putMany('results', out);
  const newest = out[0];
  if (newest && (!mark || newest.submittedAt >= mark.at)) Prefs.setJSON(PULL_MARK, { user, id: newest.id, at: newest.submittedAt });
  else if (!newest && !mark) Prefs.remove(PULL_MARK);
  return out;
}

/**
 * Every attempt of the student, newest first: the cloud's official results (re-read into the local
 * store, or with `newerOnly` only those since the last read; a failure is logged) and the local
 * personal and battle ones.
 */
export async function allMyResults({ newerOnly = false } = {}) {
  if (Cloud.enabled()) {
    try {
      await myResults({ newerOnly });
    } catch (err) {
      Log.warn('cloud', 'sync results: ' + errorText(err));
    }
  }
  return (await DB.all('results')).sort((a, b) => (Number(b.submittedAt) || 0) - (Number(a.submittedAt) || 0));
}

export async function deleteResult(id) {
  if (!Cloud.enabled() || !isUUID(id)) return;
  await Cloud._rest('/results?id=' + Cloud.eq(Cloud.uuid(id)), { method: 'DELETE' });
}
