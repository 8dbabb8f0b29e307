// Class invitations and joining by code, as sign-in needs them: the lookup of an invitation before
// sign-in, its acceptance, and the join request by class code.
import { Cloud } from './cloud.js';
import { Bus } from '../foundation/bus.js';

const TOKEN = /^[a-z0-9]{32}$/;

/** The invitation's row (class, teacher, bound e-mail) or null; callable before sign-in. */
export async function getInviteByToken(token) {
  if (!TOKEN.test(String(token ?? ''))) return null;
  const rows = await Cloud.rpc('get_invite_by_token', { p_token: token });
  return (Array.isArray(rows) ? rows[0] : rows) || null;
}

/** The procedure's answer ({ ok, type, class_id } or { ok: false, error }), unchanged. */
export async function acceptInvite(token) {
  return Cloud.rpc('accept_invite', { p_token: String(token ?? '') });
}

/** Asks to join the class of this code; raises the server's refusal. Emits "class:joined". */
export async function joinClass(joinCode) {
  const answer = await Cloud.rpc('request_join_class', { p_join_code: String(joinCode ?? '').trim() });
  const res = Array.isArray(answer) ? answer[0] : answer;
  if (!res || res.ok === false) throw new Error((res && (res.error || res.message)) || 'Không join được lớp');
  Bus.emit('class:joined', { result: res });
  return res;
}
