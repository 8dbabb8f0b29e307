// Who sees what on this page. The server decides every right (row policies, checked procedures); the
// page mirrors them so that each person sees only what their role can use: developers (role "admin"
// or an address on the build's developer list), school administrators and member teachers. Also the
// capture of an invitation link at start-up, before anything else reads the address.
import { BUILD } from '../../foundation/build-config.js';
import { Prefs } from '../../foundation/prefs.js';
import { Log } from '../../foundation/log.js';
import { html, icon } from '../../foundation/html.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { mod } from '../../foundation/modules.js';

export const PENDING_INVITE = 'voxamel_pending_invite';
/** An invitation token in the address: 16 to 40 letters and digits, any case. */
const INVITE_TOKEN = /^[A-Za-z0-9]{16,40}$/;
const SCHOOL_ADMIN_ONLY = '[data-only="school-admin"]';
const OWN_DATABASE_ROUTE = 'teacher/own-supabase';
const ADMIN_BADGE_ID = 'topbar-admin-role-badge';

const auth = () => mod('Auth') || {};

export const Access = {
  /** The build's developer addresses, lower-cased. The server keeps its own list and decides. */
  DEV_EMAILS: BUILD.devEmails,

  /** Role "admin", or a signed-in address on the developer list (any case). */
  isDev() {
    const a = auth();
    if (a.role === 'admin') return true;
    const email = a.user && typeof a.user.email === 'string' ? a.user.email.trim().toLowerCase() : '';
    return !!email && this.DEV_EMAILS.map((e) => String(e).trim().toLowerCase()).includes(email);
  },

  /** A school administrator (profile `school_role` "admin"). */
  isAdmin() {
    return auth().profile?.school_role === 'admin';
  },

  /** A member teacher of a school (profile `school_role` "seat"). */
  isSeat() {
    return auth().profile?.school_role === 'seat';
  },

  /** The member teachers of the administrator's school, as the teacher management last read them. */
  schoolTeacherCount() {
    return Number(mod('ManageSeatsModule')?.seatCount?.()) || 0;
  },

  /**
   * After the profile is loaded: the school entries for school administrators only, the own-database
   * entry not for member teachers (they work on their school's project), then the name badge.
   */
  applyAdminSidebar() {
    const admin = this.isAdmin();
    for (const el of document.querySelectorAll(SCHOOL_ADMIN_ONLY)) el.classList.toggle('hidden', !admin);
    const own = document.querySelector(`.nav-item[data-route="${OWN_DATABASE_ROUTE}"]`);
    if (own) own.classList.toggle('hidden', this.isSeat());
    this.renderAdminBadge();
  },

  /** "Admin trường" after the user name for a school administrator; removed for anyone else. */
  renderAdminBadge() {
    document.getElementById(ADMIN_BADGE_ID)?.remove();
    const name = document.getElementById('user-name');
    if (!name || !this.isAdmin()) return;
    const badge = document.createElement('span');
    badge.id = ADMIN_BADGE_ID;
    badge.className = 'badge topbar-admin-role-badge';
    badge.title = 'Bạn vừa là Giáo viên (dạy lớp riêng) vừa là Admin quản lý trường';
    setHTML(badge, html`${icon('school', 12)} Admin trường`);
    name.append(' ', badge);
  },

  /**
   * First step of start-up: an "invite" parameter of 16 to 40 letters and digits is kept for sign-in
   * and leaves the address (path and fragment stay), so a reload does not take it again. The token
   * itself never reaches the log. Answers whether one was taken.
   */
  captureInviteToken() {
    let params;
    try {
      params = new URLSearchParams(location.search);
    } catch {
      return false;
    }
    const token = params.get('invite');
    if (!token || !INVITE_TOKEN.test(token)) return false;
    Prefs.set(PENDING_INVITE, token);
    Log.info('access', 'Captured invite token (' + token.length + ' ký tự)');
    globalThis.history.replaceState(globalThis.history.state, '', location.pathname + location.hash);
    return true;
  },

  /** Older road to a setting: the value as text, no checks here (the server checks). */
  async setAppSetting(key, value) {
    return mod('Cloud').rpc('set_app_setting', { p_key: String(key), p_value: String(value ?? '') });
  },
};
