// The own-database page (t-own-supabase): hands out the setup script (copy, download, preview), checks
// another project's address and key, probes it, and switches to it or back to the build's default.
// A switch stores the project and reloads: the client library instance belongs to the first address.
import { Log } from '../../foundation/log.js';
import { BUILD } from '../../foundation/build-config.js';
import { Prefs } from '../../foundation/prefs.js';
import { html } from '../../foundation/html.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { toast, confirmAsync, alertAsync, openExternal } from '../../foundation/ui.js';
import { saveTextFile } from '../../foundation/save-file.js';
import { errorText } from '../../foundation/errors.js';
import { SBConfig } from '../../cloud/project.js';
import { probeProject } from '../../cloud/own-project.js';
import { checkConnectionInput, probeVerdict, projectState, previewOf } from './own-rules.js';
import { ownDatabaseView, resultView, SWITCH_CONFIRM, DASHBOARD_NEW_URL } from './own-database-view.js';

const PAGE = 't-own-supabase';
const OWN_MARK = 'voxamel_own_supabase';
const SQL_FILE = 'voxamel-supabase-setup.sql';
const COPIED_MS = 3000;
const RELOAD_DELAY_MS = 600;
const OK_TEXT = 'Kết nối OK — Supabase project này đã sẵn sàng. Bấm "Lưu & Chuyển sang" để dùng.';

/** The setup script's text the page carries ('' when absent). */
const setupSql = () => String(globalThis.__VOXAMEL_SQL_SETUP__ || '');

export const OwnSupabaseModule = {
  _wired: null,

  init() {},

  render() {
    const page = document.getElementById(PAGE);
    if (!page) return;
    this._mount(page);
    setHTML(page, ownDatabaseView({ url: SBConfig.url, state: projectState(SBConfig.url, BUILD.defaultSbUrl) }));
  },

  _result(page, ok, text) {
    const slot = page.querySelector('[data-own="result"]');
    if (slot) setHTML(slot, resultView(ok, text));
  },

  /** Checks and probes the fields' project: { ok, url, key } or { ok: false, error }. */
  async _test(page) {
    const field = (f) => page.querySelector(`[data-field="${f}"]`)?.value;
    const input = checkConnectionInput(field('url'), field('key'), BUILD.extraProjectOrigins);
    if (!input.ok) return input;
    const { status, text } = await probeProject(input.url, input.key);
    const error = probeVerdict(status, text);
    return error ? { ok: false, error } : input;
  },

  async _check(page) {
    this._result(page, true, 'Đang kiểm tra...');
    const r = await this._test(page);
    this._result(page, r.ok, r.ok ? OK_TEXT : r.error);
  },

  async _switch(page) {
    const r = await this._test(page);
    if (!r.ok) {
      this._result(page, false, r.error);
      return;
    }
    if (!(await confirmAsync('Chuyển database', SWITCH_CONFIRM, { danger: true, okText: 'Chuyển' }))) return;
    Prefs.remove('sb_session');
    SBConfig.set(r.url, r.key);
    Prefs.set(OWN_MARK, '1');
    Log.info('own-db', 'Chuyển sang project riêng');
    toast('✓ Đã chuyển. App sẽ tải lại.', 'success');
    setTimeout(() => this._reload(), RELOAD_DELAY_MS);
  },

  async _reset() {
    if (!BUILD.defaultSbUrl) {
      toast('Không có Supabase mặc định — bản build này không có URL gốc.', 'warn');
      return;
    }
    if (!(await confirmAsync('Quay lại Supabase chung', 'Quay lại Supabase chung? App sẽ đăng xuất và reload.', { danger: true }))) return;
    Prefs.remove('sb_session');
    SBConfig.set(BUILD.defaultSbUrl, BUILD.defaultSbKey);
    Prefs.remove(OWN_MARK);
    this._reload();
  },

  _reload() {
    globalThis.location.reload();
  },

  async _copy(page, btn) {
    const sql = setupSql();
    if (!sql) return toast('Không tìm thấy SQL setup', 'warn');
    try {
      await navigator.clipboard.writeText(sql);
    } catch {
      return toast('Trình duyệt chặn clipboard. Hãy bấm "Tải file .sql" thay vào đây.', 'warn');
    }
    const kb = (new TextEncoder().encode(sql).length / 1024).toFixed(1);
    const note = page.querySelector('[data-own="copy-note"]');
    if (note) note.textContent = `Đã copy ${kb}KB SQL vào clipboard. Giờ vào SQL Editor và Paste (Ctrl+V).`;
    const label = btn.textContent;
    btn.textContent = 'Đã copy';
    setTimeout(() => {
      btn.textContent = label;
    }, COPIED_MS);
    return undefined;
  },

  _download() {
    const sql = setupSql();
    if (!sql) return toast('Không tìm thấy SQL setup', 'warn');
    saveTextFile(SQL_FILE, sql, 'text/plain');
    return undefined;
  },

  async _preview() {
    const { text, cut } = previewOf(setupSql());
    await alertAsync(SQL_FILE, html`<pre class="sql-preview" data-own="preview">${text}</pre>${cut ? html`<p>... (đã rút gọn — tải file để xem đủ)</p>` : ''}`, { okText: 'Đóng' });
  },

  _mount(page) {
    if (this._wired === page) return;
    this._wired = page;
    page.addEventListener('click', (e) => {
      const el = e.target.closest && e.target.closest('[data-action]');
      if (!el || !page.contains(el) || el.disabled) return;
      this._act(el.dataset.action, page, el).catch((err) => {
        Log.warn('own-db', el.dataset.action + ': ' + errorText(err));
        toast('Lỗi: ' + errorText(err), 'danger');
      });
    });
  },

  async _act(action, page, el) {
    switch (action) {
      case 'open-dashboard': return openExternal(DASHBOARD_NEW_URL);
      case 'copy-sql': return this._copy(page, el);
      case 'download-sql': return this._download();
      case 'preview-sql': return this._preview();
      case 'show-key': {
        const key = page.querySelector('[data-field="key"]');
        if (key) key.type = el.checked ? 'text' : 'password';
        return undefined;
      }
      case 'test': return this._check(page);
      case 'switch': return this._switch(page);
      case 'reset': return this._reset();
      default: return undefined;
    }
  },
};
