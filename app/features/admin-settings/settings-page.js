// The system settings page (t-admin-settings), developers only: edits stay unsaved until "Lưu tất
// cả" writes them one after another (a failed key stays unsaved, the others are saved); a customised
// setting can be reset to its default.
import { setHTML } from '../../foundation/markup-dom.js';
import { html } from '../../foundation/html.js';
import { toast, confirmAsync, alertAsync } from '../../foundation/ui.js';
import { mod } from '../../foundation/modules.js';
import { errorText } from '../../foundation/errors.js';
import { AdminSettings } from './settings.js';
import { BY_KEY, GROUPS, defaultText } from './registry.js';
import { refusalView, frameView, tabsView, rowsView, badgesView, saveBarView } from './settings-view.js';

const PAGE = 't-admin-settings';

const isDev = () => !!mod('Access')?.isDev?.();

export const AdminPageModule = {
  drafts: {},
  group: GROUPS[0].key,
  search: '',
  _saving: false,
  _root: null,

  async render() {
    const root = document.getElementById(PAGE);
    if (!root) return;
    this._wire(root);
    if (!isDev()) {
      setHTML(root, refusalView('Cài đặt hệ thống'));
      return;
    }
    await AdminSettings.load(true);
    setHTML(root, frameView(this._state()));
    this._refreshBar();
  },

  _state() {
    return { values: AdminSettings.values, meta: AdminSettings.meta, drafts: this.drafts, group: this.group, search: this.search };
  },

  _wire(root) {
    if (this._root === root) return;
    this._root = root;
    root.addEventListener('click', (e) => this._onClick(e));
    root.addEventListener('input', (e) => this._onInput(e));
    root.addEventListener('change', (e) => this._onInput(e));
  },

  _part(role) {
    return this._root && this._root.querySelector(`[data-role="${role}"]`);
  },

  /** The text a setting's control holds now. */
  _controlText(el) {
    const def = BY_KEY.get(el.dataset.key);
    if (def.type === 'bool') return el.checked ? 'true' : 'false';
    if (def.type === 'int') return el.value.trim();
    return el.value;
  },

  /** Records an edit; an edit back to the value in force is no longer unsaved. */
  _edit(key, text) {
    if (text === AdminSettings.get(key)) delete this.drafts[key];
    else this.drafts[key] = text;
    const row = this._root.querySelector(`[data-row="${key}"] [data-role="badges"]`);
    if (row) setHTML(row, html`${badgesView(BY_KEY.get(key), this._state())}`);
    setHTML(this._part('tabs'), html`${tabsView(this._state())}`);
    this._refreshBar();
  },

  _onInput(e) {
    const t = e.target;
    if (t.dataset.role === 'search') {
      if (e.type !== 'input') return;
      this.search = t.value;
      this._redrawRows();
      return;
    }
    if (t.dataset.unlimited && e.type === 'change') {
      const def = BY_KEY.get(t.dataset.unlimited);
      const field = this._root.querySelector(`input[data-key="${def.key}"]`);
      if (t.checked) {
        field.value = '';
        field.disabled = true;
      } else {
        field.disabled = false;
        field.value = defaultText(def) || String(def.min ?? 1);
      }
      this._edit(def.key, field.value.trim());
      return;
    }
    if (t.dataset.key && BY_KEY.has(t.dataset.key)) {
      const bool = BY_KEY.get(t.dataset.key).type === 'bool';
      if (bool !== (e.type === 'change')) return; // a switch reports by change, the fields by input
      this._edit(t.dataset.key, this._controlText(t));
    }
  },

  async _onClick(e) {
    const btn = e.target.closest('[data-action]');
    if (!btn) return;
    const action = btn.dataset.action;
    if (action === 'group') {
      this.group = btn.dataset.group;
      this.search = '';
      const search = this._part('search');
      if (search) search.value = '';
      this._redrawRows();
    } else if (action === 'reset') await this._reset(btn.dataset.reset);
    else if (action === 'discard') await this._discard();
    else if (action === 'save') await this.saveAll();
  },

  _redrawRows() {
    setHTML(this._part('rows'), html`${rowsView(this._state())}`);
    setHTML(this._part('tabs'), html`${tabsView(this._state())}`);
  },

  _refreshBar() {
    const bar = this._part('savebar');
    if (!bar) return;
    const count = Object.keys(this.drafts).length;
    bar.classList.toggle('hidden', count === 0);
    setHTML(bar, count ? saveBarView(count, this._saving) : '');
  },

  async _reset(key) {
    const def = BY_KEY.get(key);
    if (!def) return;
    const ok = await confirmAsync('Reset về mặc định?', `Setting ${key} sẽ trở về giá trị mặc định ${defaultText(def) || '(trống)'}`, { okText: 'Reset' });
    if (!ok) return;
    try {
      await AdminSettings.reset(key);
      delete this.drafts[key];
      toast('✓ Đã reset', 'success');
    } catch (err) {
      toast('Lỗi reset: ' + errorText(err), 'danger');
    }
    await this.render();
  },

  async _discard() {
    const count = Object.keys(this.drafts).length;
    if (!count) return;
    if (!(await confirmAsync('Huỷ thay đổi?', `Bỏ ${count} thay đổi chưa lưu?`, { okText: 'Huỷ thay đổi' }))) return;
    this.drafts = {};
    await this.render();
  },

  /** Writes every unsaved key in turn; failed keys stay unsaved and are listed. */
  async saveAll() {
    const keys = Object.keys(this.drafts);
    if (!keys.length || this._saving) return;
    this._saving = true;
    this._refreshBar();
    const failures = [];
    try {
      for (const key of keys) {
        try {
          await AdminSettings.set(key, this.drafts[key]);
          delete this.drafts[key];
        } catch (err) {
          failures.push(key + ': ' + errorText(err));
        }
      }
    } finally {
      this._saving = false;
    }
    await this.render();
    if (!failures.length) toast(`✓ Đã lưu ${keys.length} thay đổi`, 'success');
    else await alertAsync(`Lưu xong: ${keys.length - failures.length}/${keys.length}`, failures.join('\n'), { danger: true });
  },
};
