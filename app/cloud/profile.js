// The signed-in user's own account in the cloud: the profile row (written column by column), the usage
// summary and the account's deletion. Each answers what the server said; refusals arrive as errors.
import { Cloud } from './cloud.js';
import { Session } from './session.js';

/** The page's profile columns: only these reach the server. */
const PROFILE_COLUMNS = ['full_name', 'school', 'subject', 'grade'];

/** A procedure that is not installed on this project (an older setup script). */
export function isMissingProcedure(err) {
  const text = String((err && (err.code || '') + ' ' + (err.message || '')) || '');
  return /PGRST202|find the function|schema cache|does not exist/i.test(text);
}

/**
 * PATCHes the caller's own profile with the given columns only and answers the stored row. An empty
 * answer (no row the caller may change) is an error, never a success.
 */
export async function updateMyProfile(fields) {
  const id = Session.user && Session.user.id;
  const body = {};
  for (const k of PROFILE_COLUMNS) if (fields && Object.prototype.hasOwnProperty.call(fields, k)) body[k] = fields[k];
  const rows = await Session._api(`/rest/v1/profiles?id=${Cloud.eq(Cloud.uuid(id))}`, {
    method: 'PATCH', token: Session._session()?.access_token, headers: { prefer: 'return=representation' }, body,
  });
  const row = Array.isArray(rows) ? rows[0] : null;
  if (!row) throw new Error('Không tìm thấy hồ sơ trên máy chủ');
  return row;
}

/** The caller's usage summary, or null when the project has no such procedure (or gave nothing). */
export async function getMyActivity() {
  try {
    const r = await Cloud.rpc('get_my_activity', {});
    return r && typeof r === 'object' && !Array.isArray(r) ? r : null;
  } catch (err) {
    if (isMissingProcedure(err)) return null;
    throw err;
  }
}

/** Deletes the caller's account and everything of it on the server. */
export async function deleteMyAccount() {
  await Cloud.rpc('delete_my_account', {});
}

const PERSONAL_TABLES = new Set(['personal_exams', 'personal_questions', 'personal_files']);

/** Deletes every row of the caller in one of the personal study tables. */
export async function deleteMyPersonalRows(table) {
  if (!PERSONAL_TABLES.has(table)) throw new Error('Bảng không hợp lệ: ' + table);
  await Cloud._rest(`/${table}?user_id=${Cloud.eq(Cloud.uuid(Session.user && Session.user.id))}`, { method: 'DELETE' });
}

/** Deletes the caller's results of personal exams (official results are not touched here). */
export async function deleteMyPersonalResults() {
  await Cloud._rest(`/results?student_id=${Cloud.eq(Cloud.uuid(Session.user && Session.user.id))}&personal_exam_id=not.is.null`, { method: 'DELETE' });
}
