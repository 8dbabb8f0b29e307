// New announcements for whoever is signed in: an unread badge, and each new one that reaches this
// user opens in full at once (a teacher also gets a bell line). The channel lives on the realtime
// client instance, which carries the user's token: the service delivers only the announcements the
// user may read. "Đã đọc" on the popup marks it read.
import { mod } from '../../foundation/modules.js';
import { Log } from '../../foundation/log.js';
import { errorText } from '../../foundation/errors.js';
import { isUUID } from '../../foundation/ui.js';
import { connectedCloud } from '../../cloud/cloud-gate.js';
import { Realtime } from '../../cloud/realtime.js';
import { BroadcastModule } from './broadcast.js';

const NEWEST_UNREAD = 5;
const BADGE_LIMIT = 50;
const BELL_SNIPPET = 80;

const auth = () => mod('Auth') || {};
const pageOpen = (id) => !!document.getElementById(id)?.classList.contains('active');

export const BroadcastListener = {
  _started: false,
  _channel: null,
  /** Ids already shown in this page life. */
  _shown: new Set(),

  init() {},

  /** Once per page life, for a signed-in user with the database: the badge, then the channel. */
  async start() {
    if (this._started) return;
    const userId = auth().user?.id;
    if (!connectedCloud() || !isUUID(userId)) return;
    this._started = true;
    await this.updateBadge();
    try {
      const channel = await Realtime.channel('broadcast_inbox_' + userId.toLowerCase());
      if (!channel) return;
      channel.on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'broadcasts' }, (change) => {
        this._onNew(change).catch(() => {});
      });
      channel.subscribe((status) => {
        if (status === 'SUBSCRIBED') Log.ok('realtime', 'broadcast inbox subscribed');
      });
      this._channel = channel;
    } catch (err) {
      Log.warn('broadcast', 'subscribe fail: ' + errorText(err));
    }
  },

  /** A new row: shown in full when it is among the user's newest unread ones and not shown before. */
  async _onNew(change) {
    const cloud = connectedCloud();
    if (!cloud) return;
    try {
      const id = change && (change.new || change.record || {}).id;
      const items = await cloud.getMyBroadcasts(NEWEST_UNREAD, true);
      const item = items.find((b) => b.id === id);
      if (item && !this._shown.has(item.id)) {
        this._shown.add(item.id);
        this._showPopup(item);
        if (auth().role !== 'student') {
          const title = (item.priority === 'urgent' ? 'KHẨN: ' : '') + item.title;
          mod('NotificationsModule')?.push?.(title, `Từ ${item.from_name || ''} · ${String(item.content || '').slice(0, BELL_SNIPPET)}`);
        }
      }
      await this.updateBadge();
    } catch {
      /* a missed popup is caught up by the badge and the inbox */
    }
  },

  /** The full view; "Đã đọc" marks it read and refreshes the badge. */
  _showPopup(item) {
    return BroadcastModule._showFullBroadcast(item, {
      onRead: async () => {
        try {
          await connectedCloud()?.markBroadcastRead(item.id);
        } catch (err) {
          Log.warn('broadcast', 'mark read: ' + errorText(err));
        }
        await this.updateBadge();
      },
    });
  },

  /** Unread announcements (up to 50) on the student's notifications or the teacher's announcements entry. */
  async updateBadge() {
    const cloud = connectedCloud();
    const notify = mod('SidebarNotify');
    if (!cloud || !notify) return;
    try {
      const n = (await cloud.getMyBroadcasts(BADGE_LIMIT, true)).length;
      const student = auth().role === 'student';
      const [route, page] = student ? ['student/notifications', 's-notifications'] : ['teacher/broadcast', 't-broadcast'];
      if (!pageOpen(page)) notify.set(route, n);
    } catch (err) {
      Log.warn('broadcast', 'badge: ' + errorText(err));
    }
  },
};
