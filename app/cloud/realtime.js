// Live change channels on the database project, opened on the one client library instance (which
// carries the signed-in user's token, so the service sends only rows the user may see): one channel
// per battle room and one notification channel for the user. Every failure is logged and swallowed;
// the page works on without live updates.
import { Log } from '../foundation/log.js';
import { isUUID } from '../foundation/ui.js';
import { errorText } from '../foundation/errors.js';
import { Cloud } from './cloud.js';

/** How long a subscription waits for the client library instance. */
const CLIENT_WAIT_MS = 5000;
const SUBSCRIBED = 'SUBSCRIBED';

/** The user channel's subscriptions per role: [table, event, filter column or null, type handed on]. */
export const USER_SUBSCRIPTIONS = {
  student: [
    ['feedbacks', 'INSERT', 'student_id', 'feedback'],
    ['class_members', 'UPDATE', 'student_id', 'class_status'],
    ['exam_extensions', 'INSERT', 'student_id', 'extension'],
    ['student_reports', 'INSERT', 'student_id', 'report'],
    ['exam_assignments', 'INSERT', null, 'assignment'],
    ['battle_rooms', 'INSERT', null, 'battle_open'],
    ['material_assignments', 'INSERT', null, 'material_assigned'],
  ],
  teacher: [
    ['class_members', 'INSERT', null, 'class_join'],
    ['results', 'INSERT', null, 'submission'],
    ['retake_requests', 'INSERT', null, 'retake_request'],
    ['material_reads', 'INSERT', null, 'material_read'],
  ],
  admin: [],
};

/** A handler that never lets a screen's error reach the library. */
function guarded(fn, what) {
  return (change) => {
    try {
      fn(change);
    } catch (err) {
      Log.warn('realtime', what + ' handler: ' + errorText(err));
    }
  };
}

export const Realtime = {
  /** "battle-" + room id → open channel. */
  _battles: new Map(),
  _user: null,
  /** The user channel's last status ("SUBSCRIBED", "CHANNEL_ERROR", ...), for the diagnostic report. */
  userStatus: null,

  async _client() {
    const client = Cloud.client || (await Cloud.whenClient(CLIENT_WAIT_MS));
    return client || null;
  },

  /** A new channel `name` on the client that carries the user's token, or null without the library. */
  async channel(name) {
    const client = await this._client();
    return client ? client.channel(name) : null;
  },

  /**
   * The battle room's channel: every change of its participants and the room's updates, handed on as
   * ("participants", change) and ("room", change); `onSubscribed()` once the channel is live. Replaces
   * an open channel of the same room. Answers
   * the channel, or nothing without the library or for an id that is not a UUID.
   */
  async subscribe(roomId, onChange, onSubscribed) {
    if (!isUUID(roomId)) {
      Log.warn('realtime', 'Mã phòng không hợp lệ, không subscribe');
      return undefined;
    }
    const client = await this._client();
    if (!client) {
      Log.warn('realtime', 'SDK chưa ready, không subscribe được');
      return undefined;
    }
    const id = roomId.toLowerCase();
    const name = 'battle-' + id;
    if (this._battles.has(name)) await this.unsubscribe(id);
    const channel = client
      .channel(name)
      .on('postgres_changes', { event: '*', schema: 'public', table: 'battle_participants', filter: 'battle_id=eq.' + id },
        guarded((c) => onChange('participants', c), name))
      .on('postgres_changes', { event: 'UPDATE', schema: 'public', table: 'battle_rooms', filter: 'id=eq.' + id },
        guarded((c) => onChange('room', c), name));
    this._battles.set(name, channel);
    channel.subscribe((status) => {
      if (status !== SUBSCRIBED) return;
      Log.ok('realtime', 'battle-' + id.slice(0, 8));
      // Changes made before the channel was live were not sent: the screen reads once more.
      if (onSubscribed) guarded(onSubscribed, name)();
    });
    return channel;
  },

  async unsubscribe(roomId) {
    const name = 'battle-' + String(roomId ?? '').toLowerCase();
    const channel = this._battles.get(name);
    if (!channel) return;
    this._battles.delete(name);
    await this._remove(channel);
  },

  /**
   * The user's notification channel "user-" + id with the role's subscriptions (none for "admin");
   * `onEvent(type, change)` gets each change with its new row. Replaces an open user channel.
   */
  async subscribeUserNotifications(userId, role, onEvent) {
    if (!isUUID(userId)) {
      Log.warn('realtime', 'Mã người dùng không hợp lệ, không subscribe');
      return undefined;
    }
    const client = await this._client();
    if (!client) {
      Log.warn('realtime', 'SDK chưa ready');
      return undefined;
    }
    await this.unsubscribeUserNotifications();
    const id = userId.toLowerCase();
    const channel = client.channel('user-' + id);
    for (const [table, event, column, type] of USER_SUBSCRIPTIONS[role] || []) {
      const spec = { event, schema: 'public', table };
      if (column) spec.filter = column + '=eq.' + id;
      channel.on('postgres_changes', spec, guarded((c) => onEvent(type, c), type));
    }
    this._user = channel;
    this.userStatus = 'đang kết nối';
    channel.subscribe((status) => {
      if (this._user !== channel) return;
      this.userStatus = status;
      if (status === SUBSCRIBED) Log.ok('realtime', 'user notifications subscribed (' + role + ')');
    });
    return channel;
  },

  async unsubscribeUserNotifications() {
    const channel = this._user;
    this._user = null;
    this.userStatus = null;
    if (channel) await this._remove(channel);
  },

  /** Every channel closed (sign-out). */
  async unsubscribeAll() {
    const battles = [...this._battles.values()];
    this._battles.clear();
    for (const channel of battles) await this._remove(channel);
    await this.unsubscribeUserNotifications();
  },

  async _remove(channel) {
    try {
      const client = Cloud.client;
      if (client) await client.removeChannel(channel);
      else await channel.unsubscribe();
    } catch (err) {
      Log.warn('realtime', 'removeChannel fail: ' + errorText(err));
    }
  },
};
