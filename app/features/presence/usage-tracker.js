// Usage time: a heartbeat every minute while the person is active (input within 3 minutes and the
// window visible), from which the server builds usage sessions; and the duration texts and colours
// the activity screens use.
import { Log } from '../../foundation/log.js';
import { errorText } from '../../foundation/errors.js';
import { connectedCloud } from '../../cloud/cloud-gate.js';

const HEARTBEAT_INTERVAL = 60_000;
const IDLE_THRESHOLD = 180_000;
const INPUT_EVENTS = ['mousemove', 'keydown', 'click', 'scroll'];
const HOUR_S = 3600;

const seconds = (sec) => {
  const n = Number(sec);
  return Number.isFinite(n) && n > 0 ? n : 0;
};

export const UsageTracker = {
  HEARTBEAT_INTERVAL,
  IDLE_THRESHOLD,
  _lastInput: 0,
  _started: false,
  _paused: false,
  _timer: null,
  _onInput: null,
  _onVisibility: null,

  /** Once per page life (until `stop`): a beat now, then a tick every minute. */
  start() {
    if (this._started || !connectedCloud()) return;
    this._started = true;
    this._paused = !!document.hidden;
    this._lastInput = Date.now();
    this._onInput = () => {
      this._lastInput = Date.now();
    };
    this._onVisibility = () => {
      if (document.hidden) this._paused = true;
      else {
        this._paused = false;
        this._lastInput = Date.now();
        this._beat();
      }
    };
    for (const type of INPUT_EVENTS) document.addEventListener(type, this._onInput, { capture: true, passive: true });
    document.addEventListener('visibilitychange', this._onVisibility);
    if (!this._paused) this._beat();
    this._timer = setInterval(() => this._tick(), HEARTBEAT_INTERVAL);
    Log.ok('usage', 'Tracker started');
  },

  stop() {
    if (this._timer) clearInterval(this._timer);
    this._timer = null;
    if (this._onInput) for (const type of INPUT_EVENTS) document.removeEventListener(type, this._onInput, { capture: true });
    if (this._onVisibility) document.removeEventListener('visibilitychange', this._onVisibility);
    this._onInput = null;
    this._onVisibility = null;
    this._started = false;
  },

  /** A beat unless the window is hidden or no input came for more than 3 minutes. */
  _tick() {
    if (this._paused || document.hidden || Date.now() - this._lastInput > IDLE_THRESHOLD) return;
    this._beat();
  },

  async _beat() {
    const cloud = connectedCloud();
    if (!cloud) return;
    try {
      await cloud.usageHeartbeat();
    } catch (err) {
      Log.warn('usage', 'heartbeat fail: ' + errorText(err));
    }
  },

  /** "45s", "12m", "2h 5m". */
  formatDuration(sec) {
    const s = Math.floor(seconds(sec));
    if (s < 60) return s + 's';
    if (s >= HOUR_S) return Math.floor(s / HOUR_S) + 'h ' + Math.floor((s % HOUR_S) / 60) + 'm';
    return Math.floor(s / 60) + 'm';
  },

  /** "—", "1 giờ 5 phút", "3 phút 20 giây", "< 1 phút". */
  formatDurationLong(sec) {
    const total = seconds(sec);
    if (!total) return '—';
    const s = Math.floor(total);
    const h = Math.floor(s / HOUR_S);
    const m = Math.floor((s % HOUR_S) / 60);
    const rest = s % 60;
    const parts = [];
    if (h > 0) parts.push(h + ' giờ');
    if (m > 0) parts.push(m + ' phút');
    if (h === 0 && m < 5 && rest > 0) parts.push(rest + ' giây');
    return parts.length ? parts.join(' ') : '< 1 phút';
  },

  /** Green from 4 hours, amber from 1 hour, muted above 0, red at 0. */
  colorForSec(sec) {
    const s = seconds(sec);
    if (s >= 4 * HOUR_S) return 'var(--success)';
    if (s >= HOUR_S) return 'var(--warn)';
    if (s > 0) return 'var(--muted)';
    return 'var(--danger)';
  },
};
