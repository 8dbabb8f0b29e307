// The profile pages (t-profile, s-profile): the own profile's fields, usage figures, password and
// e-mail changes, the diagnostic report, a student's clean-up of self-study data, sign-out everywhere
// and the account's deletion. Deletion clears this device only after the server said yes.
import { Log } from '../../foundation/log.js';
import { Bus } from '../../foundation/bus.js';
import { DB } from '../../foundation/db.js';
import { Prefs } from '../../foundation/prefs.js';
import { STORES } from '../../foundation/records.js';
import { html } from '../../foundation/html.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { toast, confirmAsync, promptAsync, alertAsync } from '../../foundation/ui.js';
import { mod, run } from '../../foundation/modules.js';
import { errorText } from '../../foundation/errors.js';
import { parseGrade, isEmail, MIN_PASSWORD, cleanupCounts, cloudFailureText, profileInitials } from './profile-rules.js';
import { profilePageView, signedOutView, activityView, cleanupView } from './profile-view.js';

// What an account deletion leaves on the device: which project this page talks to.
const KEPT_PREFS = ['sb_url', 'sb_key', 'voxamel_own_supabase'];
const WARN_TOAST_MS = 8000;

const cloud = () => mod('Cloud');
const auth = () => mod('Auth');
const fail = (err) => toast('Lỗi: ' + errorText(err), 'danger');

export const ProfileModule = {
  _wired: new WeakSet(),
  _counts: null,

  /** Draws both pages; never throws (start-up). */
  async render(pageId = 't-profile') {
    const page = document.getElementById(pageId);
    if (!page) return;
    this._mount(page);
    const a = auth();
    const user = a && a.user;
    if (!user || !cloud()?.enabled?.()) {
      setHTML(page, signedOutView());
      return;
    }
    const student = pageId === 's-profile';
    const profile = a.profile || {};
    let subjects = [];
    if (!student && typeof cloud().listSubjects === 'function') {
      try {
        subjects = ((await cloud().listSubjects()) || []).map((s) => s && s.name).filter(Boolean);
      } catch {
        subjects = [];
      }
    }
    setHTML(page, profilePageView({ student, profile, email: user.email || '', provider: user.app_metadata?.provider || 'email', subjects }));
    this._fillActivity(page);
    if (student) this._fillCleanup(page);
  },

  async _fillActivity(page) {
    const slot = page.querySelector('[data-slot="activity"]');
    if (!slot) return;
    let state;
    if (!cloud()?.enabled?.()) state = { note: 'Cần Supabase để xem thống kê.' };
    else {
      try {
        const data = await cloud().getMyActivity();
        state = data ? { data } : { note: 'Chưa có dữ liệu hoạt động.' };
      } catch (err) {
        state = { note: 'Lỗi tải: ' + errorText(err) };
      }
    }
    setHTML(slot, activityView(state));
  },

  // ---- the student's clean-up ----

  async _countCleanup() {
    const [questions, exams, results, files] = await Promise.all(['questions', 'exams', 'results', 'files'].map((s) => DB.all(s)));
    let assigned = null;
    const c = cloud();
    if (c?.enabled?.()) {
      try {
        assigned = new Set(((await c.listAssignmentsForStudent()) || []).map((a) => a?.exams?.id || a?.exam_id).filter(Boolean));
      } catch {
        assigned = null;
      }
    }
    return cleanupCounts({ questions, exams, results, fileIds: new Set(files.map((f) => f.id)), assignedExamIds: assigned });
  },

  async _fillCleanup(page) {
    const slot = page.querySelector('[data-slot="cleanup"]');
    if (!slot) return;
    try {
      this._counts = await this._countCleanup();
      setHTML(slot, cleanupView(this._counts));
    } catch (err) {
      setHTML(slot, html`<p class="muted">Lỗi tải: ${errorText(err)}</p>`);
    }
  },

  /** Runs each cloud deletion; answers how many failed (each failure logged). */
  async _cloudDeletes(steps) {
    let failed = 0;
    for (const [what, step] of steps) {
      try {
        await step();
      } catch (err) {
        failed += 1;
        Log.warn('profile', `cloud delete ${what}: ${errorText(err)}`);
      }
    }
    return failed;
  },

  async _cleanOrphans(page) {
    const counts = await this._countCleanup();
    const n = counts.orphans.length;
    if (!n || !(await confirmAsync('Dọn câu mồ côi', `Xoá ${n} câu hỏi không còn tài liệu nguồn?`, { danger: true, okText: 'Xoá' }))) return;
    for (const q of counts.orphans) await DB.del('questions', q.id);
    const c = cloud();
    const failed = c?.enabled?.() ? await this._cloudDeletes([['orphans', () => c.personalQuestionsDeleteOrphans()]]) : 0;
    if (failed) toast(cloudFailureText(failed), 'warn', WARN_TOAST_MS);
    else toast(`✓ Đã dọn ${n} câu mồ côi`, 'success');
    run('FlashcardModule', 'invalidate');
    Bus.emit('questions:bulkRemoved', { reset: true });
    Bus.emit('results:removed', { reset: true });
    await this._fillCleanup(page);
  },

  async _wipeSelfStudy(page) {
    const counts = await this._countCleanup();
    const [q, e, r] = [counts.questions.length, counts.exams.length, counts.results.length];
    if (q + e + r === 0) return;
    const ok = await confirmAsync('Xoá sạch dữ liệu tự ôn?',
      `Sẽ xoá ${q} câu hỏi, ${e} đề và ${r} lượt tự ôn (lịch sử + điểm yếu) trên máy này và bản trên cloud. Đề giáo viên giao và lịch sử của đề chính thức được giữ nguyên.`,
      { danger: true, okText: 'Xoá sạch' });
    if (!ok) return;
    for (const x of counts.questions) await DB.del('questions', x.id);
    for (const x of counts.exams) await DB.del('exams', x.id);
    for (const x of counts.results) await DB.del('results', x.id);
    for (const f of await DB.all('files')) if (f && f.owner === 'student') await DB.del('files', f.id);
    let failed = 0;
    const c = cloud();
    if (c?.enabled?.()) {
      failed = await this._cloudDeletes([
        ...counts.results.map((x) => [`result ${x.id}`, () => c.deleteResult(x.id)]),
        ...['personal_exams', 'personal_questions', 'personal_files'].map((t) => [t, () => c.deleteMyPersonalRows(t)]),
        ['personal results', () => c.deleteMyPersonalResults()],
      ]);
    }
    run('FlashcardModule', 'resetPersonal');
    Prefs.remove('voxamel_flash_seen');
    for (const ev of ['results:removed', 'exams:removed', 'questions:bulkRemoved', 'files:removed']) Bus.emit(ev, { reset: true });
    if (failed) toast(cloudFailureText(failed), 'warn', WARN_TOAST_MS);
    else toast('✓ Đã xoá sạch (local + cloud + cache). F5 cũng không còn gì.', 'success');
    await this._fillCleanup(page);
  },

  // ---- saving and account changes ----

  async _save(page) {
    const value = (f) => page.querySelector(`[data-field="${f}"]`);
    const fields = { full_name: String(value('full_name')?.value ?? '').trim() };
    if (value('school')) fields.school = value('school').value.trim();
    if (value('subject')) fields.subject = value('subject').value.trim();
    if (value('grade')) {
      const g = parseGrade(value('grade').value);
      if (!g.ok) {
        toast(g.error, 'danger');
        return;
      }
      fields.grade = g.value;
    }
    const btn = page.querySelector('[data-action="save"]');
    if (btn) btn.disabled = true;
    try {
      await cloud().updateMyProfile(fields);
      const a = auth();
      await a._loadProfile();
      this._refreshTopBar(a);
      Log.ok('profile', 'Đã cập nhật + reload profile', { school: a.profile?.school ?? null, grade: a.profile?.grade ?? null });
      toast('✓ Đã cập nhật thông tin', 'success');
      await this.render(page.id);
      if (page.id === 's-profile') run('StudentClassMgr', 'render');
    } catch (err) {
      fail(err);
    } finally {
      if (btn && btn.isConnected) btn.disabled = false;
    }
  },

  /**
   * The name and avatar in the top bar after a save. The role is unchanged by this page, so the
   * workspace, its channels and timers stay as they are (applying the role again would start them twice).
   */
  _refreshTopBar(a) {
    const name = (a.profile && a.profile.full_name) || a.user?.email || 'User';
    const nameEl = document.querySelector('#user-name [data-auth="name"]');
    if (nameEl) nameEl.textContent = name;
    const avatar = document.getElementById('user-avatar');
    if (avatar) {
      avatar.textContent = profileInitials(name, a.user?.email);
      avatar.title = name;
    }
  },

  async _password(page) {
    const input = page.querySelector('[data-field="password"]');
    const pw = String(input?.value ?? '');
    if (pw.length < MIN_PASSWORD) return toast('Mật khẩu tối thiểu 6 ký tự', 'danger');
    if (!(await confirmAsync('Đổi mật khẩu?', 'Mật khẩu mới có hiệu lực ngay.'))) return undefined;
    try {
      await auth().changePassword(pw);
      if (input) input.value = '';
    } catch (err) {
      fail(err);
    }
    return undefined;
  },

  async _email(page) {
    const next = String(page.querySelector('[data-field="new-email"]')?.value ?? '').trim();
    if (!isEmail(next)) return toast('Email không hợp lệ', 'danger');
    const old = auth().user?.email || '';
    if (!(await confirmAsync('Đổi email', 'Đổi email từ ' + old + ' sang ' + next + '?'))) return undefined;
    try {
      await auth().changeEmail(next);
    } catch (err) {
      fail(err);
    }
    return undefined;
  },

  async _signOutAll() {
    const ok = await confirmAsync('Đăng xuất khỏi tất cả thiết bị?',
      'Phiên đăng nhập trên mọi máy tính, điện thoại đang dùng tài khoản này sẽ bị huỷ. Bạn cần đăng nhập lại để tiếp tục.',
      { danger: true, okText: 'Đăng xuất' });
    if (ok) await auth().signOut();
  },

  async _deleteAccount() {
    const email = auth().user?.email || '';
    const first = await confirmAsync('⚠ Xoá vĩnh viễn tài khoản?',
      html`<p>Tài khoản <b>${email}</b> và mọi dữ liệu trên cloud sẽ bị xoá:</p>
        <ul><li>Đề, câu hỏi, file đã upload</li><li>Lịch sử làm bài, kết quả, điểm yếu</li><li>Lớp tham gia / quản lý</li></ul>
        <p><b>KHÔNG khôi phục được.</b></p>`, { danger: true, okText: 'Tiếp tục' });
    if (!first) return;
    const typed = await promptAsync('Xác nhận lần cuối',
      html`<p>Để xác nhận, gõ chính xác email của bạn vào ô bên dưới:</p><p><b>${email}</b></p>`,
      { danger: true, okText: 'Xoá vĩnh viễn', placeholder: 'Gõ email vào đây' });
    if (typed === null || typed !== email || !email) return;
    try {
      await cloud().deleteMyAccount();
    } catch (err) {
      await alertAsync('Không xoá được tài khoản', errorText(err), { danger: true, okText: 'Đóng' });
      return;
    }
    await this._clearDevice();
    await alertAsync('✓ Đã xoá tài khoản', 'Bạn sẽ được chuyển ra trang đăng nhập.', { okText: 'OK' });
    await auth().signOut();
  },

  /** Empties the record stores, the preferences (but which project to use) and the per-tab store. */
  async _clearDevice() {
    for (const s of STORES) {
      try {
        await DB.clear(s);
      } catch (err) {
        Log.warn('profile', 'clear ' + s + ': ' + errorText(err));
      }
    }
    try {
      const ls = globalThis.localStorage;
      const keep = KEPT_PREFS.map((k) => [k, Prefs.get(k)]);
      ls.clear();
      for (const [k, v] of keep) if (v !== null) Prefs.set(k, v);
    } catch {
      /* no preferences store */
    }
    try {
      globalThis.sessionStorage.clear();
    } catch {
      /* no per-tab store */
    }
  },

  _mount(page) {
    if (this._wired.has(page)) return;
    this._wired.add(page);
    page.addEventListener('click', (e) => {
      const el = e.target.closest && e.target.closest('[data-action]');
      if (!el || !page.contains(el) || el.disabled) return;
      this._act(el.dataset.action, page).catch((err) => Log.warn('profile', el.dataset.action + ': ' + errorText(err)));
    });
  },

  async _act(action, page) {
    switch (action) {
      case 'save': return this._save(page);
      case 'password': return this._password(page);
      case 'email': return this._email(page);
      case 'diag-export': return run('Diagnostic', 'export');
      case 'diag-copy': return run('Diagnostic', 'copy');
      case 'orphans': return this._cleanOrphans(page);
      case 'wipe': return this._wipeSelfStudy(page);
      case 'signout-all': return this._signOutAll();
      case 'delete-account': return this._deleteAccount();
      default: return undefined;
    }
  },
};
