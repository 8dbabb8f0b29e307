// General settings (page t-settings): the local teacher profile used before cloud sign-in, and the
// JSON backup of this machine's study records — export, and import that checks every record and
// says how many it skipped.
import { Bus } from '../../foundation/bus.js';
import { Log } from '../../foundation/log.js';
import { Prefs } from '../../foundation/prefs.js';
import { html, icon } from '../../foundation/html.js';
import { toast, uiConfirm, initials } from '../../foundation/ui.js';
import { Backup, PROFILE_KEY } from './backup.js';
import { mod } from '../../foundation/modules.js';
import { cloudEnabled } from '../../cloud/cloud-gate.js';
import { setHTML } from '../../foundation/markup-dom.js';

const str = (v) => (typeof v === 'string' ? v : '');

export const GeneralSettingsModule = {
  _root: null,
  _wired: null, // the element whose listeners are installed
  _busy: false,

  /** Builds the page, on every visit. */
  render() {
    const root = document.getElementById('t-settings');
    if (!root) return;
    this._root = root;
    if (this._wired !== root) {
      this._wired = root;
      root.addEventListener('click', (e) => this._onClick(e));
      root.addEventListener('change', (e) => {
        if (e.target.id === 'gs-import-input') {
          const file = e.target.files && e.target.files[0];
          e.target.value = '';
          if (file) this.importFile(file);
        }
      });
    }
    const cfg = Prefs.getJSON(PROFILE_KEY, {});
    const profile = cfg && typeof cfg === 'object' ? cfg : {};
    setHTML(root, html`
      <header class="page-head"><div>
        <h1>${icon('settings', 22)} Cài đặt chung</h1>
        <p class="page-sub">Thông tin giáo viên trên máy này và sao lưu dữ liệu cục bộ.</p>
      </div></header>
      <div class="page-body gs-grid">
        <section class="card">
          <h2 class="card-title">${icon('user', 18)} Thông tin giáo viên</h2>
          <div class="gs-form">
            <label class="gs-field"><span>Tên hiển thị (chỉ dùng khi chưa đăng nhập Supabase)</span>
              <input class="input" name="name" autocomplete="name" placeholder="Họ và tên" value="${str(profile.name)}"></label>
            <label class="gs-field"><span>Trường</span>
              <input class="input" name="school" autocomplete="organization" value="${str(profile.school)}"></label>
            <label class="gs-field"><span>Môn dạy chính</span>
              <input class="input" name="subject" list="gs-subjects" value="${str(profile.subject)}">
              <datalist id="gs-subjects"></datalist></label>
            <div><button type="button" class="btn btn-primary" data-action="save-profile">${icon('save', 16)} Lưu</button></div>
          </div>
        </section>
        <section class="card">
          <h2 class="card-title">${icon('archive', 18)} Export / Backup</h2>
          <p class="gs-note">Sao lưu câu hỏi, đề thi, kết quả và thông tin giáo viên trên máy này vào một tệp JSON. Nội dung tài liệu đã upload không nằm trong bản sao lưu.</p>
          <div class="gs-actions">
            <button type="button" class="btn btn-primary" data-action="export">${icon('download', 16)} Export JSON backup</button>
            <button type="button" class="btn btn-ghost" data-action="import">${icon('upload', 16)} Import từ file</button>
            <input type="file" id="gs-import-input" class="hidden" accept=".json,application/json" tabindex="-1">
          </div>
          <div class="gs-status" role="status" aria-live="polite"></div>
        </section>
      </div>`);
    this._suggestSubjects();
  },

  /** Subject suggestions from the cloud list, when connected; failures leave the field plain. */
  async _suggestSubjects() {
    if (!cloudEnabled()) return;
    try {
      const list = await mod('Cloud').listSubjects();
      const box = this._root && this._root.querySelector('#gs-subjects');
      if (!box || !Array.isArray(list)) return;
      setHTML(box, html`${list.map((s) => html`<option value="${s && typeof s === 'object' ? s.name : s}"></option>`)}`);
    } catch (err) {
      Log.info('settings', 'Không tải được danh sách môn: ' + ((err && err.message) || err));
    }
  },

  _onClick(e) {
    const el = e.target.closest && e.target.closest('[data-action]');
    if (!el || !this._root.contains(el)) return;
    switch (el.dataset.action) {
      case 'save-profile':
        this.saveProfile();
        break;
      case 'export':
        this.exportBackup();
        break;
      case 'import':
        this._root.querySelector('#gs-import-input').click();
        break;
      default:
    }
  },

  saveProfile() {
    const value = (n) => (this._root.querySelector(`input[name="${n}"]`)?.value || '').trim();
    const cfg = { name: value('name'), school: value('school'), subject: value('subject') };
    Prefs.setJSON(PROFILE_KEY, cfg);
    this._showName(cfg.name);
    toast('✓ Đã lưu cài đặt', 'success');
  },

  async exportBackup() {
    try {
      const name = await Backup.exportFile();
      Log.ok('backup', 'Đã export ' + name);
      toast('✓ Đã export backup (file binary bị lược)', 'success');
    } catch (err) {
      Log.error('backup', 'Export thất bại: ' + err.message);
      toast('Lỗi: ' + err.message, 'danger');
    }
  },

  _status(markup) {
    const box = this._root && this._root.querySelector('.gs-status');
    if (box) setHTML(box, markup);
  },

  /** Reads a picked backup file, asks, and stores the valid records. Answers what was written. */
  async importFile(file) {
    if (this._busy) return null;
    let parsed;
    try {
      parsed = Backup.parse(await file.text());
    } catch (err) {
      // A text that is not JSON gets its own message with the place it breaks; the engine's text is logged.
      const notJSON = !!(err && err.cause);
      Log.warn('backup', 'Import: ' + err.message + (notJSON ? ' — ' + ((err.cause && err.cause.message) || err.cause) : ''));
      toast(notJSON ? err.message : 'File không hợp lệ: ' + err.message, 'danger', 6000);
      return null;
    }
    const skipped = parsed.skippedTotal
      ? ` (bỏ qua ${parsed.skippedTotal} bản ghi sai định dạng)`
      : '';
    const ask = 'Import: ' + parsed.questions.length + ' câu, ' + parsed.exams.length + ' đề, ' + parsed.results.length + ' kết quả. Tiếp tục?' + skipped;
    if (!(await uiConfirm(ask, { title: 'Import dữ liệu', okText: 'Import' }))) return null;
    this._busy = true;
    this._status(html`<span class="aiqm-spin" aria-hidden="true"></span> Đang import...`);
    try {
      const { written, error } = await Backup.restore(parsed, (done, total) => {
        this._status(html`<span class="aiqm-spin" aria-hidden="true"></span> Đang import... ${done}/${total} bản ghi`);
      });
      const total = written.questions + written.exams + written.results;
      if (total) {
        Bus.emit('questions:bulkAdded', { count: written.questions });
        Bus.emit('exams:added', {});
        Bus.emit('results:added', {});
      }
      const profile = await this._restoreProfile(parsed.profile);
      if (error) {
        const message = (error && error.message) || String(error);
        Log.error('backup', 'Import dừng: ' + message, written);
        toast(`Lỗi import: ${message} — đã ghi ${total} bản ghi`, 'danger', 7000);
      } else {
        Log.ok('backup', `Import: ${written.questions} câu, ${written.exams} đề, ${written.results} kết quả; bỏ qua ${parsed.skippedTotal}`);
        toast('✓ Đã import dữ liệu' + (parsed.skippedTotal ? ` — bỏ qua ${parsed.skippedTotal} bản ghi không hợp lệ` : ''), 'success', 5000);
      }
      this._status(html`Đã import ${written.questions} câu, ${written.exams} đề, ${written.results} kết quả${parsed.skippedTotal ? html`; bỏ qua <b>${parsed.skippedTotal}</b> bản ghi không hợp lệ` : ''}.`);
      return { ...written, skipped: parsed.skippedTotal, error, profile };
    } finally {
      this._busy = false;
    }
  },

  /**
   * Applies the teacher profile of a backup: at once when this machine has none, after asking when it
   * holds a different one. Answers whether it was applied.
   */
  async _restoreProfile(profile) {
    if (!profile) return false;
    const cfg = Prefs.getJSON(PROFILE_KEY, {});
    const current = cfg && typeof cfg === 'object' ? cfg : {};
    const fields = ['name', 'school', 'subject'];
    if (fields.every((f) => String(current[f] ?? '') === profile[f])) return false;
    if (fields.some((f) => String(current[f] ?? '').trim())) {
      const ask = html`Bản sao lưu có thông tin giáo viên khác với máy này:<br><b>${profile.name || '—'}</b> · ${profile.school || '—'} · ${profile.subject || '—'}<br>Thay thông tin giáo viên trên máy này bằng bản sao lưu?`;
      if (!(await uiConfirm(ask, { title: 'Thông tin giáo viên', okText: 'Thay' }))) return false;
    }
    Prefs.setJSON(PROFILE_KEY, { ...current, ...profile });
    this._showName(profile.name);
    this.render();
    Log.ok('backup', 'Đã khôi phục thông tin giáo viên');
    return true;
  },

  /** The top bar's name and initials, when a local name is set. */
  _showName(name) {
    if (!name) return;
    const nameEl = document.getElementById('user-name');
    if (nameEl) nameEl.textContent = name;
    const avatar = document.getElementById('user-avatar');
    if (avatar) avatar.textContent = initials(name);
  },
};
