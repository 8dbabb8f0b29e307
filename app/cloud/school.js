// The school in the cloud: broadcasts (send, inbox, read marks, sent list), the administrator's
// activity figures and inactivity reports, teacher invitations (made by the server, which draws the
// token), member teachers and their removal, and the member teacher's school. Ids are checked before
// they reach a query; refusals reach the caller as errors with their text.
import { Cloud } from './cloud.js';
import { me } from './bank.js';
import { Log } from '../foundation/log.js';
import { isUUID } from '../foundation/ui.js';
import { isInviteToken } from '../foundation/invite-link.js';

const REPRESENTATION = { headers: { prefer: 'return=representation' } };
const SCOPES = new Set(['specific', 'all_school', 'all_my_students', 'all_class']);
/** Text, an at sign, text, a dot, text; no blanks. */
const EMAIL_RE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
export const INVALID_EMAIL_TEXT = 'Email không hợp lệ';
export const NO_RECIPIENT_TEXT = 'Chọn/nhập người nhận';

const list = (rows) => (Array.isArray(rows) ? rows : []);
const first = (rows) => (Array.isArray(rows) ? rows[0] ?? null : rows ?? null);
const rpc = (name, args) => Cloud.rpc(name, args, REPRESENTATION);
const limitOf = (n, fallback) => (Number.isInteger(Number(n)) && Number(n) > 0 ? Number(n) : fallback);
/** A date as year-month-day, or null. */
const isoDate = (d) => (/^\d{4}-\d{2}-\d{2}$/.test(String(d ?? '')) ? String(d) : null);

// ---- broadcasts ----

/**
 * Sends an announcement: { ok, broadcast_id, recipient_count } or { ok: false, error }. A recipient
 * that must be a user or a class and is no id refuses before any request.
 */
export async function sendBroadcast({ toScope, title, content, priority, toUserId, toClassId } = {}) {
  const user = String(toUserId ?? '').trim();
  const cls = String(toClassId ?? '').trim();
  if ((toScope === 'specific' && !isUUID(user)) || (toScope === 'all_class' && !isUUID(cls))) {
    return { ok: false, error: NO_RECIPIENT_TEXT };
  }
  if (user && !isUUID(user)) return { ok: false, error: NO_RECIPIENT_TEXT };
  if (cls && !isUUID(cls)) return { ok: false, error: NO_RECIPIENT_TEXT };
  const answer = first(await rpc('send_broadcast', {
    p_to_scope: SCOPES.has(toScope) ? toScope : String(toScope ?? ''),
    p_title: String(title ?? ''),
    p_content: String(content ?? ''),
    p_priority: priority || 'normal',
    p_to_user_id: user ? user.toLowerCase() : null,
    p_to_class_id: cls ? cls.toLowerCase() : null,
  }));
  return answer || { ok: false, error: 'không xác định' };
}

/** The caller's received broadcasts, newest first (`limit` 50, all or only unread). */
export async function getMyBroadcasts(limit = 50, unreadOnly = false) {
  return list(await rpc('get_my_broadcasts', { p_limit: limitOf(limit, 50), p_unread_only: !!unreadOnly }));
}

export async function markBroadcastRead(id) {
  return first(await rpc('mark_broadcast_read', { p_broadcast_id: Cloud.uuid(id) }));
}

/** { ok, marked }. */
export async function markAllBroadcastsRead() {
  return first(await rpc('mark_all_broadcasts_read', {}));
}

/** The broadcasts the caller sent, newest first. */
export async function listSentBroadcasts(limit = 50) {
  return list(await Cloud._rest(`/broadcasts?from_user_id=${Cloud.eq(me())}&select=*&order=created_at.desc&limit=${limitOf(limit, 50)}`));
}

/** The teacher's classes for the recipient list: id and name, by name. */
export async function listMyClassesForBroadcast() {
  return list(await Cloud._rest(`/classes?teacher_id=${Cloud.eq(me())}&select=id,name&order=name.asc`));
}

// ---- activity ----

/** The school's usage from `from` to `to` (year-month-day); { ok: false, error } on a refusal. */
export async function getSchoolActivityRange(from, to, inactiveDays = 3) {
  const answer = first(await rpc('get_school_activity_range', {
    p_from: isoDate(from), p_to: isoDate(to), p_inactive_days: limitOf(inactiveDays, 3),
  }));
  return answer || { ok: false, error: 'Không tải được dữ liệu' };
}

/** The number of inactive member teachers; 0 on any error. */
export async function countInactiveSeats(days = 3) {
  try {
    const n = Number(first(await rpc('count_inactive_seats', { p_days: limitOf(days, 3) })));
    return Number.isFinite(n) ? n : 0;
  } catch {
    return 0;
  }
}

/** Inactive member teachers not reported in the last 12 hours; an empty list on any error. */
export async function getNewInactiveSeats(days = 3) {
  try {
    return list(await rpc('get_new_inactive_seats', { p_days: limitOf(days, 3) }));
  } catch (err) {
    Log.warn('activity', 'get_new_inactive_seats: ' + (err && err.message));
    return [];
  }
}

/** Notes the report of these teachers; nothing is sent for no id, errors are logged. */
export async function markInactiveNotified(userIds) {
  const ids = [...new Set([...(userIds || [])].filter(isUUID).map((id) => id.toLowerCase()))];
  if (!ids.length) return null;
  try {
    return first(await rpc('mark_inactive_notified', { p_user_ids: ids }));
  } catch (err) {
    Log.warn('activity', 'mark_inactive_notified: ' + (err && err.message));
    return null;
  }
}

// ---- teacher invitations and member teachers ----

/** The refusal of an invitation as the text for the administrator. */
export function inviteErrorText(err, email) {
  const msg = String((err && err.message) || err || '');
  if (/uniq_invite_pending|duplicate key/i.test(msg)) return `Email "${email}" đã có lời mời đang chờ — không cần mời lại`;
  if (/đã thuộc trường/i.test(msg)) return `GV ${email} đã thuộc trường của bạn — không cần mời lại`;
  if (/chính email của bạn/i.test(msg)) return `Không thể mời chính email của bạn (${email} là admin)`;
  return msg || 'không xác định';
}

/**
 * Invites a teacher by e-mail (trimmed, lower-cased): the server makes the invitation and its token.
 * Answers the invitation { id, invited_email, token, status, invited_at }; throws the refusal's text.
 */
export async function createTeacherInvite(email) {
  const address = String(email ?? '').trim().toLowerCase();
  if (!EMAIL_RE.test(address)) throw new Error(INVALID_EMAIL_TEXT);
  let answer;
  try {
    answer = first(await rpc('create_teacher_invite', { p_email: address }));
  } catch (err) {
    const out = new Error(inviteErrorText(err, address));
    out.code = err && err.code;
    throw out;
  }
  if (!answer || answer.ok === false || !isInviteToken(answer.token)) throw new Error((answer && answer.error) || 'Không tạo được lời mời');
  return answer;
}

/** The administrator's invitations, newest first. */
export async function listMyInvites() {
  return list(await Cloud._rest(`/teacher_invites?admin_id=${Cloud.eq(me())}&select=*&order=invited_at.desc`));
}

/** Deletes a pending invitation. */
export async function cancelInvite(inviteId) {
  await Cloud._rest(`/teacher_invites?id=${Cloud.eq(Cloud.uuid(inviteId))}&status=eq.pending`, { method: 'DELETE' });
}

/** Member teachers: user_id, full_name, email, invited_at, accepted_at. */
export async function listMySeats() {
  return list(await rpc('list_my_seats', {}));
}

/** Removes a teacher from the school; throws the refusal's text. */
export async function revokeSeat(userId, reason) {
  const answer = first(await rpc('revoke_seat', { p_user_id: Cloud.uuid(userId), p_reason: String(reason ?? '').trim() || null }));
  if (!answer || answer.ok === false) throw new Error((answer && answer.error) || 'Không thu hồi được');
  return answer;
}

/** A pending teacher invitation by its token (callable before sign-in), or null. */
export async function getTeacherInviteByToken(token) {
  if (!isInviteToken(token)) return null;
  return first(await Cloud.rpc('get_teacher_invite_by_token', { p_token: token })) || null;
}

/** A member teacher's school: admin_id, admin_name, admin_email, admin_school, admin_grade; or null. */
export async function getMySchoolInfo() {
  const answer = first(await rpc('get_my_school_info', {}));
  return answer && typeof answer === 'object' ? answer : null;
}
