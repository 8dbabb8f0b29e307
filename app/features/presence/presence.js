// Who is online: this user's heartbeat every 30 s while shown and the window is visible, the choice
// to hide (kept per device and mirrored to the profile), and the cached last-seen times of the
// people a screen shows, each online for 90 s after its last beat.
import { Prefs } from '../../foundation/prefs.js';
import { Log } from '../../foundation/log.js';
import { html } from '../../foundation/html.js';
import { toast } from '../../foundation/ui.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { mod } from '../../foundation/modules.js';
import { errorText } from '../../foundation/errors.js';
import { connectedCloud } from '../../cloud/cloud-gate.js';

const STORAGE_KEY = 'voxamel_presence_visible';
const HEARTBEAT_MS = 30_000;
const ONLINE_THRESHOLD_MS = 90_000;
const BADGE_ID = 'presence-badge';

const userId = () => mod('Auth')?.user?.id || null;

export const Presence = {
  STORAGE_KEY,
  HEARTBEAT_MS,
  ONLINE_THRESHOLD_MS,
  /** user id → { lastSeen (ms or null), visible }. */
  _peers: new Map(),
  _listeners: new Set(),
  _timer: null,
  _visibilityHooked: false,
  _badgeHooked: false,

  /** With the cloud and a signed-in user: the own badge (redrawn on each peer refresh) and the heartbeat. */
  init() {
    if (!connectedCloud() || !userId()) return;
    this.renderOwnStatusBadge();
    if (!this._badgeHooked) {
      this._badgeHooked = true;
      this.onChange(() => this.renderOwnStatusBadge());
    }
    if (this.isVisible()) this._start();
  },

  isVisible() {
    return Prefs.get(STORAGE_KEY) !== '0';
  },

  /** Shows or hides this user; hiding stops the beats and clears the last-seen time on the server. */
  async setVisible(on) {
    Prefs.set(STORAGE_KEY, on ? '1' : '0');
    this.renderOwnStatusBadge();
    if (on) this._start();
    else this._stop();
    const cloud = connectedCloud();
    if (!cloud || !userId()) return;
    try {
      await cloud.setPresenceVisible(userId(), !!on);
    } catch (err) {
      Log.warn('presence', 'sync visible fail: ' + errorText(err));
    }
  },

  /** This user: shown or not. Others: visible and a cached beat younger than 90 s. */
  isOnline(id, now = Date.now()) {
    if (id && id === userId()) return this.isVisible();
    const peer = this._peers.get(String(id ?? '').toLowerCase());
    return !!(peer && peer.visible !== false && peer.lastSeen !== null && now - peer.lastSeen < ONLINE_THRESHOLD_MS);
  },

  /** Adds a listener told after every peer refresh; answers its removal. */
  onChange(cb) {
    this._listeners.add(cb);
    return () => this._listeners.delete(cb);
  },

  /** Reads the presence of these people into the cache and tells the listeners. */
  async fetchOnlineStatus(userIds) {
    const cloud = connectedCloud();
    if (!cloud) return;
    try {
      const rows = await cloud.getSeatPresence(userIds || []);
      this._store(rows);
    } catch (err) {
      Log.warn('presence', 'fetchOnlineStatus fail: ' + errorText(err));
    }
  },

  _store(rows) {
    for (const r of rows || []) {
      if (!r || !r.user_id) continue;
      const t = r.last_seen_at ? Date.parse(r.last_seen_at) : NaN;
      this._peers.set(String(r.user_id).toLowerCase(), { lastSeen: Number.isFinite(t) ? t : null, visible: r.presence_visible !== false });
    }
    for (const cb of [...this._listeners]) {
      try {
        cb();
      } catch (err) {
        Log.warn('presence', 'listener: ' + errorText(err));
      }
    }
  },

  /** A round dot: green "Đang online" or grey "Offline". */
  renderDot(id, { size = 8 } = {}) {
    const on = this.isOnline(id);
    const px = Math.max(1, Number(size) || 8);
    return html`<span class="presence-dot ${on ? 'is-online' : 'is-offline'}" style="width:${px}px;height:${px}px" title="${on ? 'Đang online' : 'Offline'}" aria-label="${on ? 'Đang online' : 'Offline'}"></span>`;
  },

  /** The top bar's own status before the user name; a click flips it. */
  renderOwnStatusBadge() {
    const name = document.getElementById('user-name');
    if (!name) return;
    let badge = document.getElementById(BADGE_ID);
    if (!badge) {
      badge = document.createElement('button');
      badge.type = 'button';
      badge.id = BADGE_ID;
      badge.className = 'presence-badge';
      badge.title = 'Bấm để bật/tắt trạng thái online';
      badge.addEventListener('click', async () => {
        const on = !this.isVisible();
        await this.setVisible(on);
        toast(on ? '🟢 Đã bật trạng thái online' : '⚫ Đã ẩn trạng thái', on ? 'success' : 'info');
      });
      name.before(badge);
    }
    const on = this.isVisible();
    badge.classList.toggle('is-online', on);
    setHTML(badge, html`<span class="presence-dot ${on ? 'is-online' : 'is-offline'}" aria-hidden="true"></span>${on ? 'Online' : 'Ẩn'}`);
  },

  // ---- heartbeat ----

  _start() {
    this._hookVisibility();
    if (this._timer || document.hidden) return;
    this._beat();
    this._timer = setInterval(() => this._beat(), HEARTBEAT_MS);
  },

  _stop() {
    if (this._timer) clearInterval(this._timer);
    this._timer = null;
  },

  _hookVisibility() {
    if (this._visibilityHooked) return;
    this._visibilityHooked = true;
    document.addEventListener('visibilitychange', () => {
      if (document.hidden) this._stop();
      else if (this.isVisible() && connectedCloud()) this._start();
    });
  },

  async _beat() {
    const cloud = connectedCloud();
    if (!cloud) return;
    try {
      await cloud.heartbeatPresence();
    } catch (err) {
      Log.warn('presence', 'heartbeat fail: ' + errorText(err));
    }
  },
};
