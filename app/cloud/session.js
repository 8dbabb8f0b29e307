// The signed-in session, shared by the request client and sign-in: the session record ("sb_session"),
// the requests to the sign-in service (`_api`), the one-at-a-time token refresh shared by every failing
// request, the forced return to the sign-in screen when even the refresh token is refused, and the
// proactive refresh timer. A refreshed token is announced to `onTokenChange` listeners.
import { Prefs } from '../foundation/prefs.js';
import { Log } from '../foundation/log.js';
import { toast } from '../foundation/ui.js';
import { SBConfig, bodyText } from './project.js';
import { errorText } from '../foundation/errors.js';

const SESSION_KEY = 'sb_session';
const AUTO_REFRESH_MS = 60_000;
const REFRESH_MARGIN_S = 5 * 60;
const REAUTH_TOAST_MS = 6000;
const REAUTH_RELOAD_MS = 1500;
const EXPIRED_TEXT = 'Phiên đăng nhập đã hết hạn. Vui lòng đăng nhập lại.';


const tokenListeners = [];

export const Session = {
  /** The service's user object of the session; null when nobody is signed in. */
  user: null,

  _refreshing: null,
  _autoTimer: null,
  _reauthForced: false,

  /** The stored session record; unparsable text reads as none. */
  _session() {
    const s = Prefs.getJSON(SESSION_KEY, null);
    return s && typeof s === 'object' ? s : null;
  },

  /**
   * The one place a session is stored (or removed, for none). Every listener of `onTokenChange` hears
   * the new access token, or '' when the session ends, so the realtime connection follows the user.
   */
  _saveSession(s) {
    const stored = s && typeof s === 'object';
    if (stored) Prefs.setJSON(SESSION_KEY, s);
    else Prefs.remove(SESSION_KEY);
    const token = (stored && s.access_token) || '';
    for (const listener of tokenListeners) listener(token);
  },

  /**
   * One request to SBConfig.url + path (the sign-in service, or the REST layer by full path).
   * options: method (GET), body (text or a value sent as JSON), token (sent as bearer), headers.
   * Answers the parsed body ({} when it is not JSON); throws an Error carrying the service's message.
   */
  async _api(path, options = {}, repeat = false) {
    const headers = { apikey: SBConfig.key, 'content-type': 'application/json' };
    if (options.token) headers.authorization = 'Bearer ' + options.token;
    Object.assign(headers, options.headers || {});
    const res = await fetch(SBConfig.url + path, { method: options.method || 'GET', headers, body: bodyText(options.body) });
    let data = {};
    try {
      const text = await res.text();
      if (text) data = JSON.parse(text);
    } catch {
      data = {};
    }
    if (res.ok) return data;

    const d = data && typeof data === 'object' ? data : {};
    const message = d.error_description || d.msg || d.message || 'HTTP ' + res.status;
    const err = new Error(message);
    err.status = res.status;
    if (options.token && !repeat && (res.status === 401 || /jwt expired/i.test(message)) && !path.includes('/token')) {
      const now = this._session();
      if (now && now.refresh_token) {
        let session = null;
        if (now.access_token && now.access_token !== options.token) session = now;
        else {
          try {
            session = await this._ensureFreshToken();
          } catch {
            session = null;
          }
        }
        if (session && session.access_token) return this._api(path, { ...options, token: session.access_token }, true);
      }
    }
    throw err;
  },

  /**
   * A fresh session from the stored refresh token. Concurrent callers share one refresh. When the
   * service refuses the refresh token the session ends and the page returns to the sign-in screen.
   */
  _ensureFreshToken() {
    if (this._refreshing) return this._refreshing;
    const p = this._refreshOnce().finally(() => {
      if (this._refreshing === p) this._refreshing = null;
    });
    this._refreshing = p;
    return p;
  },

  async _refreshOnce() {
    const current = this._session();
    const refreshToken = current && current.refresh_token;
    if (!refreshToken) throw new Error('Không có refresh token');
    let session;
    try {
      session = await this._api('/auth/v1/token?grant_type=refresh_token', {
        method: 'POST',
        body: { refresh_token: refreshToken },
      });
      if (!session || !session.access_token) throw new Error('Không nhận được session từ Supabase');
    } catch (err) {
      Log.error('auth', 'Refresh fail (cả refresh_token cũng invalid): ' + errorText(err));
      this._forceReauth(EXPIRED_TEXT);
      throw err;
    }
    if (!session.expires_at) session.expires_at = Math.floor(Date.now() / 1000) + (Number(session.expires_in) || 3600);
    this._saveSession(session);
    if (session.user) this.user = session.user;
    Log.ok('auth', 'Token refreshed');
    return session;
  },

  /** Ends the session and reloads into the sign-in screen, showing why; once per page life. */
  _forceReauth(reason) {
    if (this._reauthForced) return;
    this._reauthForced = true;
    Log.warn('auth', 'Force re-auth: ' + (reason || ''));
    this._saveSession(null);
    try {
      globalThis.sessionStorage.clear();
    } catch {
      /* no per-tab store */
    }
    this.stopAutoRefresh();
    toast(reason || 'Phiên hết hạn, đăng nhập lại.', 'warn', REAUTH_TOAST_MS);
    setTimeout(() => this._reload(), REAUTH_RELOAD_MS);
  },

  _reload() {
    globalThis.location.reload();
  },

  /** Every 60 s: renew the session when fewer than 5 minutes are left. */
  startAutoRefresh() {
    this.stopAutoRefresh();
    this._autoTimer = setInterval(() => {
      const s = this._session();
      if (!s || !s.refresh_token) return;
      const left = Number(s.expires_at) - Date.now() / 1000;
      if (!(left >= REFRESH_MARGIN_S)) {
        this._ensureFreshToken().catch((err) => Log.warn('auth', 'Proactive refresh fail: ' + errorText(err)));
      }
    }, AUTO_REFRESH_MS);
  },

  /** `listener(accessToken)` whenever a session is stored ('' when it ends). */
  onTokenChange(listener) {
    tokenListeners.push(listener);
  },

  stopAutoRefresh() {
    if (this._autoTimer) clearInterval(this._autoTimer);
    this._autoTimer = null;
  },
};
