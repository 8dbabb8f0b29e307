// Joining a school by a teacher invitation. Sign-in hands over the "seat" answers of the invitation
// it accepted (`onSeatAccepted`); a signed-in teacher who opened an invitation link has the waiting
// token applied shortly after start-up (`applyPending`), only when the server still knows it as a
// pending teacher invitation. Someone who already belongs to a school never applies one.
import { Prefs, TabPrefs } from '../../foundation/prefs.js';
import { toast } from '../../foundation/toast.js';
import { mod } from '../../foundation/modules.js';
import { errorText } from '../../foundation/errors.js';
import { Log } from '../../foundation/log.js';
import { connectedCloud } from '../../cloud/cloud-gate.js';
import { Nav } from '../../shell/nav.js';

export const PENDING_INVITE = 'voxamel_pending_invite';
/** Per window: set when this window's user just became a member teacher; shown on the dashboard. */
export const JUST_BECAME_TEACHER = 'voxamel_just_became_teacher';
export const UNAVAILABLE_TEXT = 'Không áp dụng được lời mời: Lời mời không khả dụng';
const TOAST_MS = 6000;

const auth = () => mod('Auth') || {};
const access = () => mod('Access') || {};

export const SchoolInvite = {
  init() {},

  /**
   * A "seat" answer: the user now teaches in the administrator's school. Before the profile is read
   * (sign-in is still under way) the flag and a toast are enough; afterwards the profile is read
   * again, and a changed role reloads the page.
   */
  async onSeatAccepted(answer) {
    const admin = (answer && answer.admin_name) || 'admin';
    TabPrefs.set(JUST_BECAME_TEACHER, admin);
    toast(`✓ Bạn đã là giáo viên của trường (admin: ${admin})`, 'success', TOAST_MS);
    const a = auth();
    if (!a.profile || typeof a._loadProfile !== 'function') return;
    const before = a.role;
    try {
      await a._loadProfile();
    } catch (err) {
      Log.warn('school', 'reload profile: ' + errorText(err));
      return;
    }
    if (a.role !== before) {
      if (typeof a._reload === 'function') a._reload();
      else globalThis.location.reload();
      return;
    }
    TabPrefs.remove(JUST_BECAME_TEACHER);
    access().applyAdminSidebar?.();
  },

  /** The waiting invitation token of a signed-in teacher: applied, or dropped with the reason. */
  async applyPending() {
    this._welcome();
    const token = Prefs.get(PENDING_INVITE);
    if (!token) return;
    const cloud = connectedCloud();
    if (!cloud) return;
    if (access().isAdmin?.() || access().isSeat?.()) {
      Prefs.remove(PENDING_INVITE);
      return;
    }
    try {
      const invite = await cloud.getTeacherInviteByToken(token);
      if (!invite) {
        Prefs.remove(PENDING_INVITE);
        toast(UNAVAILABLE_TEXT, 'warn', TOAST_MS);
        return;
      }
      const res = await cloud.acceptInvite(token);
      Prefs.remove(PENDING_INVITE);
      if (res && res.ok && res.type === 'seat') await this.onSeatAccepted(res);
      else toast('Không áp dụng được lời mời: ' + errorText((res && (res.error || res.message)) || 'Không rõ lỗi'), 'danger', TOAST_MS);
    } catch (err) {
      Log.warn('school', 'apply invite: ' + errorText(err));
    }
  },

  /** After becoming a member teacher: the dashboard with a welcome, once. */
  _welcome() {
    const admin = TabPrefs.get(JUST_BECAME_TEACHER);
    if (!admin || auth().role === 'student' || !auth().profile) return;
    TabPrefs.remove(JUST_BECAME_TEACHER);
    Nav.go('teacher/dashboard');
    toast(`🎉 Chào mừng! Bạn đã tham gia trường của ${admin}`, 'success', TOAST_MS);
  },
};
