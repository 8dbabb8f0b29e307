// Presence and usage on the server: the heartbeats that mark the caller online and count usage
// time, the visibility on the caller's own profile, the presence of the people a screen shows, and
// the probe of a procedure's existence that the diagnostic report uses.
import { Cloud } from './cloud.js';
import { isUUID } from '../foundation/ui.js';

/** Marks the caller online now (`profiles.last_seen_at`). */
export async function heartbeatPresence() {
  return Cloud.rpc('heartbeat_presence', {});
}

/** One usage beat: extends the caller's current usage session or starts one. */
export async function usageHeartbeat() {
  return Cloud.rpc('usage_heartbeat', {}, { headers: { prefer: 'return=representation' } });
}

/**
 * Shows or hides the caller to others (`presence_visible`); hiding also clears `last_seen_at`, so
 * others see the caller offline at once.
 */
export async function setPresenceVisible(userId, visible) {
  const body = visible ? { presence_visible: true } : { presence_visible: false, last_seen_at: null };
  await Cloud._rest(`/profiles?id=${Cloud.eq(Cloud.uuid(userId))}`, { method: 'PATCH', body, headers: { prefer: 'return=minimal' } });
}

/** Rows (user_id, last_seen_at, presence_visible) for those of the ids the caller may see. */
export async function getSeatPresence(userIds) {
  const ids = [...new Set([...userIds].filter(isUUID).map((id) => id.toLowerCase()))];
  if (!ids.length) return [];
  const rows = await Cloud.rpc('get_seat_presence', { p_user_ids: ids });
  return Array.isArray(rows) ? rows : [];
}

/** The procedure answers as missing (not installed on this project), from its error text. */
export function isMissingProcedure(err) {
  return /find the function|PGRST202|schema cache|does not exist/i.test(String((err && err.message) || err || '') + ' ' + String((err && err.code) || ''));
}

/** Whether the procedure exists on the project: called with "{}", only a "missing" error says no. */
export async function probeProcedure(name) {
  try {
    await Cloud.rpc(name, {});
    return true;
  } catch (err) {
    return !isMissingProcedure(err);
  }
}
