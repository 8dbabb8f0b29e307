// Who is signed in, and as what: the sign-in module. It is the session (session.js: stored session,
// token refresh, forced re-auth) with the caller's profile and role, the start-up sign-in (`init`),
// the return from the provider's sign-in page, the first-role question, the shaping of the workspace
// for the role, and sign-out. Tokens from the address are accepted only when this tab started the
// sign-in, and the address is cut to its path before any request.
import { Session } from './session.js';
import { Cloud, SBConfig } from './cloud.js';
import { Prefs, TabPrefs } from '../foundation/prefs.js';
import { Log } from '../foundation/log.js';
import { toast, confirmAsync } from '../foundation/ui.js';
import { html } from '../foundation/html.js';
import { setHTML } from '../foundation/markup-dom.js';
import { openOverlay } from '../foundation/overlay.js';
import { mod } from '../foundation/modules.js';
import { errorText } from '../foundation/errors.js';
import { Nav } from '../shell/nav.js';
import { loginView, rolePickerView, demoBannerView, roleBadgeView, avatarInitials, ROLE_WORDS } from './auth-view.js';

const CLIENT_WAIT_MS = 5000;
const FRESH_SESSION_S = 60;
const DEFAULT_EXPIRES_S = 3600;
const NEW_PROFILE_MS = 5 * 60_000;
const PICKED_RELOAD_MS = 800;
const EXPIRED_LINK_TOAST_MS = 6000;
const EMAIL_MISMATCH_TOAST_MS = 10_000;
const INVITE_MISMATCH_TOAST_MS = 8000;
const JUST_JOINED_LANDING_MS = 100;

const PENDING_INVITE = 'voxamel_pending_invite';
const OAUTH_INVITE = 'pending_oauth_invite';
const JUST_JOINED = 'voxamel_just_joined_class';
/** Per tab: set just before this tab leaves for the provider's sign-in page, taken on return. */
const OAUTH_STARTED = 'voxamel_oauth_started';
const EXPIRED_LINK_TEXT = 'Link đăng nhập đã hết hạn. Bấm "Đăng nhập" để thử lại.';

const TEACHERS = ['teacher', 'admin'];
const EVERYONE = ['teacher', 'student', 'admin'];
/**
 * What a role starts after it is applied: [delay ms, roles, module, method]. Each module is reached
 * through the page's public surface; one that is not part of this build is skipped with a log row.
 */
export const TIMED_STARTS = Object.freeze([
  [0, TEACHERS, 'ClassMgr', 'renderSidebar'],
  [0, TEACHERS, 'DashboardModule', 'render'],
  [100, EVERYONE, 'DevLock', 'init'],
  [500, ['student'], 'StudentNotifs', 'startRealtime'],
  [500, ['teacher'], 'NotificationsModule', 'startRealtime'],
  [700, TEACHERS, 'Access', 'applyAdminSidebar'],
  [1000, TEACHERS, 'Auth', '_syncBadges'],
  [1000, TEACHERS, 'ActivityMonitorModule', 'inactivityAlert'],
  [1200, EVERYONE, 'Presence', 'init'],
  [1500, TEACHERS, 'SchoolInvite', 'applyPending'],
  [2000, EVERYONE, 'UsageTracker', 'start'],
  [2500, EVERYONE, 'BroadcastListener', 'start'],
]);
/** What sign-out stops, in order, through the same surface. */
const SIGN_OUT_STOPS = Object.freeze([['Realtime', 'unsubscribeAll'], ['StudentNotifs', 'stopRealtime']]);

/** `name.method(...args)` when both are on the page; a missing one is logged and skipped. */
function callSurface(name, method, ...args) {
  const m = mod(name);
  if (!m || typeof m[method] !== 'function') {
    Log.info('auth', `${name}.${method} chưa có — bỏ qua`);
    return undefined;
  }
  return m[method](...args);
}

/** `expires_in` as a positive whole number of seconds, 3600 otherwise. */
export function expiresIn(value) {
  const n = Number(value);
  return Number.isInteger(n) && n > 0 && /^\d+$/.test(String(value).trim()) ? n : DEFAULT_EXPIRES_S;
}

const display = (el, on) => el && el.classList.toggle('hidden', !on);

export const Auth = Object.assign(Session, {
  /** "teacher", "student" or "admin", from the profile. */
  role: null,
  /** The caller's row of `profiles`. */
  profile: null,

  _loginOpen: null,
  _pickerOpen: null,
  _logoutWired: false,

  /**
   * Start-up sign-in. Answers what became of it: 'demo' (no project), 'picker' (the first-role
   * question is open: start-up ends there), 'signed-in' or 'login' (the sign-in screen is shown).
   */
  async init() {
    if (!SBConfig.isConfigured()) {
      this._showDemoBanner();
      return 'demo';
    }
    const hasCode = new URLSearchParams(location.search).has('code');
    // A refused sign-in comes back with an error in the fragment: it leaves the address the same way.
    if (hasCode || /(^#|&)(access_token|error)=/.test(location.hash)) {
      const outcome = await this._handleOAuthCallback();
      if (outcome === 'picker') return 'picker';
    }
    const s = this._session();
    if (s && s.access_token && s.user && Number(s.expires_at) - Date.now() / 1000 > FRESH_SESSION_S) {
      this.user = s.user;
      Cloud._tokenChanged(s.access_token);
      try {
        await this._loadProfile();
      } catch (err) {
        Log.error('auth', 'Load profile thất bại: ' + errorText(err));
        this._showLogin();
        return 'login';
      }
      this._applyRole();
      return 'signed-in';
    }
    if (s && s.refresh_token) {
      try {
        await this._refresh();
        return 'signed-in';
      } catch (err) {
        Log.warn('auth', 'Refresh lúc khởi động thất bại: ' + errorText(err));
      }
    }
    this._showLogin();
    return 'login';
  },

  /** Renews the stored session, then loads the profile and applies the role. */
  async _refresh() {
    const current = this._session();
    const session = await this._api('/auth/v1/token?grant_type=refresh_token', {
      method: 'POST',
      body: { refresh_token: current && current.refresh_token },
    });
    if (!session || !session.access_token) throw new Error('Không nhận được session từ Supabase');
    if (!session.expires_at) session.expires_at = Math.floor(Date.now() / 1000) + expiresIn(session.expires_in);
    this._saveSession(session);
    this.user = session.user || (current && current.user) || null;
    await this._loadProfile();
    this._applyRole();
  },

  // ---- return from the sign-in page ----

  /**
   * Finishes a sign-in that came back to this page (a code in the query, or tokens in the fragment).
   * Answers 'none', 'ignored' (this tab did not start a sign-in), 'signed-in', 'picker' or 'failed'.
   */
  async _handleOAuthCallback() {
    const address = new URL(location.href);
    const code = address.searchParams.get('code');
    const fragment = new URLSearchParams(address.hash.replace(/^#/, ''));
    // The tokens leave the address bar and the history before anything else happens.
    globalThis.history.replaceState(globalThis.history.state, '', address.pathname);
    const started = TabPrefs.get(OAUTH_STARTED);
    TabPrefs.remove(OAUTH_STARTED);
    if (!started) {
      if (code || fragment.get('access_token')) Log.warn('oauth', 'Bỏ qua thông tin đăng nhập trên địa chỉ: cửa sổ này không bắt đầu đăng nhập');
      return 'ignored';
    }
    if (fragment.get('error') && !fragment.get('access_token')) {
      const why = fragment.get('error_description') || fragment.get('error');
      Log.warn('oauth', 'Đăng nhập bị từ chối: ' + why);
      toast('Lỗi đăng nhập Google: ' + why, 'danger');
      return 'none';
    }
    try {
      let tokens;
      if (code) {
        const client = await Cloud.whenClient(CLIENT_WAIT_MS);
        if (!client) throw new Error('Supabase SDK chưa load');
        const { data, error } = await client.auth.exchangeCodeForSession(code);
        if (error) throw error;
        if (!data || !data.session) throw new Error('Không nhận được session từ Supabase');
        tokens = data.session;
      } else {
        tokens = { access_token: fragment.get('access_token'), refresh_token: fragment.get('refresh_token'), expires_in: fragment.get('expires_in') };
      }
      if (!tokens.access_token) return 'none';

      const user = await this._api('/auth/v1/user', { token: tokens.access_token });
      if (!user || !user.id) throw new Error('Invalid JWT: không đọc được tài khoản');
      const seconds = expiresIn(tokens.expires_in);
      this._saveSession({
        access_token: tokens.access_token, refresh_token: tokens.refresh_token || null, expires_in: seconds,
        expires_at: Math.floor(Date.now() / 1000) + seconds, token_type: 'bearer', user,
      });
      this.user = user;
      Log.ok('oauth', 'Google login OK: ' + (user.email || ''));

      const invite = Prefs.get(OAUTH_INVITE) || Prefs.get(PENDING_INVITE);
      if (invite) await this._acceptPendingInvite(invite, user);
      Prefs.remove(OAUTH_INVITE);
      Prefs.remove(PENDING_INVITE);

      const rows = await this._api(`/rest/v1/profiles?id=${Cloud.eq(Cloud.uuid(user.id))}&select=*`, { token: tokens.access_token });
      const profile = Array.isArray(rows) ? rows[0] : null;
      const created = profile ? Date.parse(profile.created_at) : NaN;
      const meta = user.user_metadata || {};
      if (profile && Date.now() - created < NEW_PROFILE_MS && !invite && !meta.role) {
        this._showRolePicker();
        return 'picker';
      }
      return 'signed-in';
    } catch (err) {
      const msg = errorText(err);
      Log.error('oauth', 'Callback handler fail: ' + msg);
      globalThis.history.replaceState(globalThis.history.state, '', location.pathname);
      if (/expired|invalid|jwt/i.test(msg) || err.status === 401 || err.status === 403) {
        toast(EXPIRED_LINK_TEXT, 'warn', EXPIRED_LINK_TOAST_MS);
        this._saveSession(null);
        this.user = null;
      }
      return 'failed';
    }
  },

  /** Accepts the class invitation carried across the sign-in page. */
  async _acceptPendingInvite(token, user) {
    try {
      const res = await Cloud.acceptInvite(token);
      if (res && res.ok) {
        if (res.type === 'seat') await callSurface('SchoolInvite', 'onSeatAccepted', res);
        else {
          toast('✓ Đã tham gia lớp qua lời mời', 'success');
          TabPrefs.set(JUST_JOINED, '1');
        }
      } else {
        const why = errorText((res && (res.error || res.message)) || 'Không rõ lỗi');
        if (/email/i.test(why)) {
          toast(`⚠ Link mời được tạo cho email khác. Bạn đang dùng ${user.email || ''}. Hãy đăng nhập đúng email được mời.`, 'danger', EMAIL_MISMATCH_TOAST_MS);
        } else toast('Không vào lớp được: ' + why, 'danger');
      }
    } catch (err) {
      Log.warn('oauth', 'Accept invite fail: ' + errorText(err));
    }
  },

  // ---- profile and role ----

  /** Reads (or creates) the caller's profile and sets `role`; throws when the profile cannot be read. */
  async _loadProfile() {
    const user = this.user;
    const token = this._session()?.access_token;
    const meta = (user && user.user_metadata) || {};
    const rows = await this._api(`/rest/v1/profiles?id=${Cloud.eq(Cloud.uuid(user && user.id))}&select=*`, { token });
    const found = Array.isArray(rows) ? rows[0] : null;
    if (found) {
      this.profile = found;
      this.role = found.role || 'student';
      if (this.role === 'student') await this._joinFromAddressOrMetadata(user, meta);
    } else {
      const role = meta.role === 'teacher' ? 'teacher' : 'student';
      try {
        const made = await this._api('/rest/v1/profiles', {
          method: 'POST', token, headers: { prefer: 'return=representation' },
          body: { id: user.id, role, full_name: meta.full_name || user.email || '' },
        });
        this.profile = (Array.isArray(made) ? made[0] : made) || null;
        this.role = (this.profile && this.profile.role) || role;
      } catch (err) {
        Log.warn('auth', 'Không tạo được profile, dùng role mặc định student: ' + errorText(err));
        this.profile = null;
        this.role = role;
      }
    }
    Log.ok('auth', 'User: ' + (user.email || '') + ' · role: ' + this.role);
    return this.profile;
  },

  /** A student who came with an invitation in the address or in the account's sign-up data joins it. */
  async _joinFromAddressOrMetadata(user, meta) {
    const params = new URLSearchParams(location.search);
    const token = params.get('invite');
    if (token) {
      try {
        const res = await Cloud.acceptInvite(token);
        if (res && res.ok) {
          Log.ok('auth', 'Đã tham gia lớp qua lời mời');
          toast('✓ Đã tham gia lớp qua lời mời', 'success');
          TabPrefs.set(JUST_JOINED, '1');
          Prefs.remove(PENDING_INVITE);
          globalThis.history.replaceState(globalThis.history.state, '', location.pathname + location.hash);
        } else {
          const why = errorText((res && (res.error || res.message)) || 'Không rõ lỗi');
          if (/email/i.test(why)) toast(`Link mời này được tạo cho email khác. Bạn đang dùng ${user.email || ''}. Hãy dùng đúng email được mời.`, 'danger', INVITE_MISMATCH_TOAST_MS);
          else toast('Không vào lớp được: ' + why, 'danger');
        }
      } catch (err) {
        toast('Lỗi khi tham gia lớp: ' + errorText(err), 'danger');
      }
    }
    if (meta.pending_invite_token || meta.pending_class_code) {
      try {
        if (meta.pending_invite_token) await Cloud.acceptInvite(meta.pending_invite_token);
        else await Cloud.joinClass(meta.pending_class_code);
      } catch (err) {
        Log.warn('auth', 'Auto-join fail: ' + errorText(err));
      }
      try {
        await this._api('/auth/v1/user', {
          method: 'PUT', token: this._session()?.access_token,
          body: { data: { ...meta, pending_invite_token: null, pending_class_code: null } },
        });
      } catch {
        /* the keys are cleared on a later sign-in */
      }
    }
  },

  /** The top bar, the sign-out button, the role's workspace and its timed starts. */
  _applyRole() {
    const user = this.user || {};
    const meta = user.user_metadata || {};
    const role = this.role || 'student';
    const name = (this.profile && this.profile.full_name) || meta.full_name || user.email || 'User';
    const dev = !!callQuiet('Access', 'isDev');
    const nameEl = document.getElementById('user-name');
    if (nameEl) setHTML(nameEl, html`<span data-auth="name">${name}</span> ${roleBadgeView(role, dev)}`);
    const avatar = document.getElementById('user-avatar');
    if (avatar) {
      avatar.textContent = avatarInitials(name);
      avatar.title = name;
    }
    Prefs.remove('voxamel_cfg');
    document.getElementById('demo-banner')?.remove();
    this._addLogoutButton();
    this.startAutoRefresh();

    const tab = (r) => document.querySelector(`.role-tab[data-role="${r}"]`);
    if (role === 'student') {
      display(tab('teacher'), false);
      display(tab('student'), true);
      const joined = TabPrefs.get(JUST_JOINED) === '1';
      Nav.showRole('student');
      if (joined) {
        TabPrefs.remove(JUST_JOINED);
        Nav.go('student/home');
        setTimeout(() => callQuiet('StudentClassMgr', 'render'), JUST_JOINED_LANDING_MS);
      } else Nav.go('student/overview');
      callQuiet('StudentHomeModule', 'render');
    } else {
      display(tab('teacher'), true);
      display(tab('student'), role === 'admin');
      Nav.showRole('teacher');
    }
    for (const [ms, roles, name2, method] of TIMED_STARTS) {
      if (!roles.includes(role)) continue;
      setTimeout(() => {
        try {
          Promise.resolve(callSurface(name2, method)).catch((err) => Log.warn('auth', `${name2}.${method}: ` + errorText(err)));
        } catch (err) {
          Log.warn('auth', `${name2}.${method}: ` + errorText(err));
        }
      }, ms);
    }
    document.documentElement.dataset.role = role;
  },

  /** Sidebar counters a missed realtime event would leave stale (pending members and retake requests). */
  async _syncBadges() {
    const notify = mod('SidebarNotify');
    const open = (id) => document.getElementById(id)?.classList.contains('active');
    const raise = async (route, page, count) => {
      try {
        const n = Number(await count()) || 0;
        if (n > 0 && !open(page) && notify) notify.set(route, n);
      } catch (err) {
        Log.warn('badge-sync', route + ': ' + errorText(err));
      }
    };
    await raise('teacher/class', 't-class', () => Cloud.countPendingMembers());
    await raise('teacher/assign', 't-assign', () => Cloud.countPendingRetakeRequests());
    if (callQuiet('Access', 'isAdmin')) callQuiet('ActivityMonitorModule', 'checkInactivity');
  },

  _addLogoutButton() {
    if (this._logoutWired || document.getElementById('auth-logout')) return;
    this._logoutWired = true;
    const btn = document.createElement('button');
    btn.type = 'button';
    btn.id = 'auth-logout';
    btn.className = 'top-btn';
    btn.textContent = 'Đăng xuất';
    btn.addEventListener('click', async () => {
      if (await confirmAsync('Xác nhận', 'Đăng xuất?', { okText: 'Đăng xuất' })) await this.signOut();
    });
    document.getElementById('user-avatar')?.before(btn);
  },

  // ---- the sign-in screens ----

  _showDemoBanner() {
    if (document.getElementById('demo-banner')) return;
    const banner = document.createElement('div');
    banner.id = 'demo-banner';
    banner.className = 'demo-banner';
    setHTML(banner, demoBannerView());
    const content = document.getElementById('content');
    if (content) content.prepend(banner);
    else document.body.prepend(banner);
  },

  /** The sign-in screen, once while open; it covers the window and only its button leads on. */
  async _showLogin() {
    if (this._loginOpen) return this._loginOpen;
    const token = new URLSearchParams(location.search).get('invite') || Prefs.get(PENDING_INVITE);
    let invite = null;
    let lookupFailed = false;
    if (token) {
      try {
        invite = await Cloud.getInviteByToken(token);
      } catch {
        lookupFailed = true;
      }
    }
    if (this._loginOpen) return this._loginOpen;
    const dialog = openOverlay({
      className: 'dlg-backdrop auth-backdrop',
      markup: loginView({ hasInvite: !!token, invite, lookupFailed }),
      backdrop: false,
      onKey: () => {},
      focus: '[data-auth="google"]',
      onClose: () => { this._loginOpen = null; },
    });
    this._loginOpen = dialog;
    dialog.el.querySelector('[data-auth="google"]').addEventListener('click', () => {
      this._startSignIn(token).catch((err) => toast('Lỗi đăng nhập Google: ' + errorText(err), 'danger'));
    });
    return dialog;
  },

  _hideLogin() {
    if (this._loginOpen) this._loginOpen.close();
  },

  /** Leaves for the provider's sign-in page; it comes back to this page's address. */
  async _startSignIn(inviteToken) {
    const client = Cloud.client || (await Cloud.whenClient(0));
    if (!client) throw new Error('Supabase SDK chưa load — đợi 2s rồi thử lại');
    if (inviteToken) Prefs.set(OAUTH_INVITE, inviteToken);
    TabPrefs.set(OAUTH_STARTED, String(Date.now()));
    const { error } = await client.auth.signInWithOAuth({
      provider: 'google',
      options: { redirectTo: location.origin + location.pathname },
    });
    if (error) {
      TabPrefs.remove(OAUTH_STARTED);
      throw error;
    }
  },

  /** The first-role question; answering it stores the role and reloads. Nothing else closes it. */
  _showRolePicker() {
    if (this._pickerOpen) return this._pickerOpen;
    const user = this.user || {};
    const meta = user.user_metadata || {};
    const dialog = openOverlay({
      className: 'dlg-backdrop auth-backdrop',
      markup: rolePickerView(meta.full_name || user.email || 'bạn'),
      backdrop: false,
      onKey: () => {},
      focus: '[data-role-pick]',
    });
    this._pickerOpen = dialog;
    let saving = false;
    dialog.el.addEventListener('click', async (e) => {
      const btn = e.target.closest && e.target.closest('[data-role-pick]');
      if (!btn || saving) return;
      saving = true;
      const role = btn.dataset.rolePick;
      const errorEl = dialog.el.querySelector('[data-auth="role-error"]');
      errorEl.textContent = '';
      btn.classList.add('is-picked');
      btn.disabled = true;
      try {
        await Cloud.rpc('set_initial_role', { p_role: role });
        try {
          await this._api('/auth/v1/user', { method: 'PUT', token: this._session()?.access_token, body: { data: { ...meta, role } } });
        } catch (err) {
          Log.warn('auth', 'Lưu role vào metadata fail: ' + errorText(err));
        }
        toast('✓ Đã đặt vai trò: ' + ROLE_WORDS[role], 'success');
        dialog.close();
        this._pickerOpen = null;
        setTimeout(() => this._reload(), PICKED_RELOAD_MS);
      } catch (err) {
        errorEl.textContent = 'Lỗi: ' + errorText(err);
        btn.classList.remove('is-picked');
        btn.disabled = false;
        saving = false;
      }
    });
    return dialog;
  },

  // ---- sign-out and account changes ----

  /** Ends the session here and on the service (all of the user's sessions), then reloads. */
  async signOut() {
    for (const [name, method] of SIGN_OUT_STOPS) {
      try {
        callQuiet(name, method);
      } catch (err) {
        Log.warn('auth', `${name}.${method}: ` + errorText(err));
      }
    }
    const token = this._session()?.access_token;
    if (token) {
      try {
        await this._api('/auth/v1/logout', { method: 'POST', token });
      } catch {
        /* the session ends here anyway */
      }
    }
    this.stopAutoRefresh();
    this._saveSession(null);
    this.user = null;
    this.role = null;
    this.profile = null;
    this._reload();
  },

  /**
   * Asks for a new e-mail address. The service records it as pending until it is confirmed (the
   * account keeps its current address until then).
   */
  async changeEmail(email) {
    const address = String(email ?? '').trim();
    await this._api('/auth/v1/user', { method: 'PUT', token: this._session()?.access_token, body: { email: address } });
    toast('✓ Đã gửi xác nhận tới ' + address + '. Bấm link trong cả 2 email để hoàn tất.', 'success');
  },

  async changePassword(password) {
    await this._api('/auth/v1/user', { method: 'PUT', token: this._session()?.access_token, body: { password: String(password ?? '') } });
    toast('✓ Đã đổi mật khẩu', 'success');
  },
});

/** Like callSurface, without the log row (optional helpers such as `Access.isDev`). */
function callQuiet(name, method, ...args) {
  const m = mod(name);
  return m && typeof m[method] === 'function' ? m[method](...args) : undefined;
}
