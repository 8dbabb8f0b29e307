// The automation page (t-auto-pipeline, "Tự động hoá"): the teacher's pipelines with live countdowns,
// pause and resume, run history and deletion, and the editor (presets, time chips, the cycle check,
// the documents linked from the upload list).
import { Log } from '../../foundation/log.js';
import { DB } from '../../foundation/db.js';
import { html } from '../../foundation/html.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { toast, confirmAsync, modal } from '../../foundation/ui.js';
import { mod } from '../../foundation/modules.js';
import { errorText } from '../../foundation/errors.js';
import { onShown } from '../../shell/page-watch.js';
import { PRESETS, CUSTOM, VN_ZONE, NUMBER_FIELDS, normalizeTime, cycleCheck, matchPreset, nextRunISO } from './schedule.js';
import {
  listView, historyView, checkView, timesView, filesView, pickFilesView, editorView, countdown,
} from './manager-view.js';

const PAGE = 't-auto-pipeline';
const NEEDS_TEACHER_TEXT = 'Cần đăng nhập tài khoản giáo viên để dùng tính năng này.';
const TEACHERS = ['teacher', 'admin'];
const PDF = /\.pdf$/i;
/** Stored defaults of an empty field and the ranges fields are clamped to before saving. */
const DEFAULTS = { question_count: 10, read_duration_sec: 1800, read_deadline_hours: 4, exam_duration_min: 30, exam_deadline_hours: 24 };
const RANGES = { question_count: [1, 50], read_duration_sec: [600, 3600], read_deadline_hours: [1, 720], exam_duration_min: [5, 180], exam_deadline_hours: [1, 720] };

const cloud = () => mod('Cloud');
const signedTeacher = () => {
  const c = cloud();
  return !!c && c.enabled() && TEACHERS.includes(mod('Auth')?.role);
};
const fail = (err) => toast('Lỗi: ' + errorText(err), 'danger', 6000);

/** A number field's value clamped to its range; empty or not a number → the stored default. */
export function fieldNumber(name, raw) {
  const text = String(raw ?? '').trim();
  const n = Number(text);
  if (!text || !Number.isFinite(n)) return DEFAULTS[name];
  const [lo, hi] = RANGES[name];
  const clamped = Math.min(hi, Math.max(lo, n));
  return name === 'read_deadline_hours' || name === 'exam_deadline_hours' ? Math.round(clamped * 2) / 2 : Math.round(clamped);
}

function twiceValues() {
  const p = PRESETS.find((x) => x.id === 'twice');
  return { name: '', class_ids: [], times: [...p.times], ...Object.fromEntries(NUMBER_FIELDS.map((f) => [f, p[f]])), preset: 'twice' };
}

export const AutoPipelineMgr = {
  _wired: null,
  _ticker: null,
  _pipelines: [],
  _editing: null, // { id, values, files }

  init() {},

  _page() {
    return document.getElementById(PAGE);
  },

  async render() {
    const page = this._page();
    if (!page) return;
    this._mount(page);
    this._editing = null;
    if (!signedTeacher()) {
      this._stopTicker();
      setHTML(page, html`<header class="page-head"><div><h1>Tự động hoá</h1></div></header><div class="alert alert-warn">${NEEDS_TEACHER_TEXT}</div>`);
      return;
    }
    try {
      this._pipelines = await cloud().ap_listPipelines();
    } catch (err) {
      this._stopTicker();
      setHTML(page, html`<header class="page-head"><div><h1>Tự động hoá</h1></div></header>
        <div class="alert alert-danger">Lỗi tải: ${errorText(err)}<br><small>Hãy cài các bảng tự động hoá lên cơ sở dữ liệu trước (chạy lại tệp cài đặt SQL).</small></div>`);
      return;
    }
    if (this._editing) return;
    setHTML(page, listView(this._pipelines));
    this._startTicker();
  },

  _startTicker() {
    if (this._ticker) return;
    this._ticker = setInterval(() => this._tickCountdowns(), 1000);
  },

  _stopTicker() {
    if (this._ticker) clearInterval(this._ticker);
    this._ticker = null;
  },

  _tickCountdowns() {
    const page = this._page();
    const els = page ? page.querySelectorAll('[data-countdown]') : [];
    if (!els.length) return this._stopTicker();
    for (const el of els) {
      const c = countdown(el.dataset.countdown);
      el.textContent = c.text;
      el.className = `ap-countdown tone-${c.tone}`;
    }
    return undefined;
  },

  _mount(page) {
    if (this._wired === page) return;
    this._wired = page;
    onShown(PAGE, () => {}, () => this._stopTicker());
    page.addEventListener('click', (e) => {
      const el = e.target.closest && e.target.closest('[data-action]');
      if (!el || !page.contains(el) || el.disabled) return;
      this._act(el.dataset.action, el).catch((err) => {
        Log.warn('autopipe', el.dataset.action + ': ' + errorText(err));
        fail(err);
      });
    });
    // any field but the name and the time being typed re-reads the values and the preset match
    const sync = (e) => {
      const f = e.target && e.target.dataset ? e.target.dataset.field : '';
      if (f && f !== 'name' && f !== 'time') this._syncEditor();
    };
    page.addEventListener('change', sync);
    page.addEventListener('input', sync);
  },

  async _act(action, el) {
    const id = el.dataset.id;
    switch (action) {
      case 'new': return this.openEditor(null);
      case 'edit': return this.openEditor(id);
      case 'back': return this.render();
      case 'toggle': return this._toggle(id);
      case 'delete': return this._delete(id);
      case 'history': return this._history(id, el);
      case 'preset': return this._applyPreset(el.dataset.preset);
      case 'time-add': return this._addTime();
      case 'time-remove': return this._removeTime(el.dataset.time);
      case 'save': return this._save();
      case 'file-add': return this._addFiles();
      case 'file-remove': return this._removeFile(id);
      default: return undefined;
    }
  },

  async _toggle(id) {
    const p = this._pipelines.find((x) => x.id === id);
    if (!p) return;
    try {
      await cloud().ap_updatePipeline(id, { enabled: !p.enabled, consecutive_failures: 0 });
    } catch (err) {
      fail(err);
      return;
    }
    toast(p.enabled ? 'Đã tắt pipeline' : '✓ Đã bật lại pipeline', p.enabled ? 'info' : 'success');
    await this.render();
  },

  async _delete(id) {
    if (!(await confirmAsync('Xoá pipeline', 'Xoá pipeline này? Bài đọc & đề đã giao trước đó KHÔNG bị ảnh hưởng.', { danger: true, okText: 'Xoá' }))) return;
    try {
      await cloud().ap_deletePipeline(id);
    } catch (err) {
      fail(err);
      return;
    }
    toast('Đã xoá', 'success');
    await this.render();
  },

  async _history(id) {
    const box = this._page().querySelector(`[data-history="${id}"]`);
    if (!box) return;
    if (box.childElementCount) {
      setHTML(box, '');
      return;
    }
    setHTML(box, historyView(await cloud().ap_listRuns(id, 30)));
  },

  // ---- the editor ----

  async openEditor(id) {
    const page = this._page();
    this._stopTicker();
    const p = id ? this._pipelines.find((x) => x.id === id) : null;
    const values = p
      ? {
        name: p.name, class_ids: [...(p.class_ids || [])], times: [...(p.schedule_times || [])].sort(),
        ...Object.fromEntries(NUMBER_FIELDS.map((f) => [f, p[f]])),
      }
      : twiceValues();
    values.preset = matchPreset(values);
    let classes = [];
    try {
      classes = await cloud().listClassesForTeacher();
    } catch (err) {
      Log.warn('autopipe', 'classes: ' + errorText(err));
    }
    this._editing = { id: p ? p.id : null, values, files: [] };
    setHTML(page, editorView(values, classes, { editing: !!p }));
    this._syncEditor();
    if (p) await this._drawFiles();
  },

  /** Reads the fields into the values, re-matches the preset and redraws the times and the check. */
  _syncEditor() {
    const ed = this._editing;
    const page = this._page();
    if (!ed || !page) return;
    const v = ed.values;
    const field = (name) => page.querySelector(`[data-field="${name}"]`);
    if (field('name')) v.name = field('name').value;
    v.class_ids = [...page.querySelectorAll('[data-field="class"]:checked')].map((b) => b.value);
    for (const f of NUMBER_FIELDS) if (field(f)) v[f] = field(f).value;
    v.preset = matchPreset(v);
    this._drawSchedule(page);
  },

  _drawSchedule(page) {
    const v = this._editing.values;
    for (const b of page.querySelectorAll('[data-action="preset"]')) b.classList.toggle('is-active', b.dataset.preset === v.preset);
    const times = page.querySelector('[data-ap-times]');
    const keep = times.querySelector('[data-field="time"]')?.value;
    setHTML(times, timesView(v.times, v.preset === CUSTOM.id));
    if (keep !== undefined && times.querySelector('[data-field="time"]')) times.querySelector('[data-field="time"]').value = keep;
    const check = cycleCheck(v.times, fieldNumber('read_deadline_hours', v.read_deadline_hours), fieldNumber('exam_deadline_hours', v.exam_deadline_hours));
    setHTML(page.querySelector('[data-ap-check-box]'), checkView(check));
    page.querySelector('[data-action="save"]').disabled = check.state !== 'ok';
  },

  _applyPreset(id) {
    const v = this._editing.values;
    const page = this._page();
    const preset = PRESETS.find((p) => p.id === id);
    if (preset) {
      v.times = [...preset.times];
      for (const f of NUMBER_FIELDS) {
        v[f] = preset[f];
        const el = page.querySelector(`[data-field="${f}"]`);
        if (el) el.value = String(preset[f]);
      }
    }
    v.preset = preset ? preset.id : CUSTOM.id;
    this._drawSchedule(page);
  },

  _addTime() {
    const v = this._editing.values;
    const input = this._page().querySelector('[data-field="time"]');
    const t = normalizeTime(input && input.value);
    if (!t) return toast('Định dạng HH:MM', 'warn');
    if (v.times.includes(t)) return toast('Đã có khung giờ này', 'warn');
    v.times = [...v.times, t].sort();
    this._drawSchedule(this._page());
    return undefined;
  },

  _removeTime(t) {
    const v = this._editing.values;
    v.times = v.times.filter((x) => x !== t);
    this._drawSchedule(this._page());
  },

  async _save() {
    this._syncEditor();
    const ed = this._editing;
    const v = ed.values;
    const name = String(v.name || '').trim();
    if (!name) return toast('Nhập tên pipeline', 'warn');
    if (!v.class_ids.length) return toast('Chọn ít nhất 1 lớp', 'warn');
    const times = [...new Set(v.times.map(normalizeTime).filter(Boolean))].sort();
    if (!times.length) return toast('Chọn ít nhất 1 khung giờ (qua bộ lịch sẵn hoặc Tự chỉnh)', 'warn');
    const nums = Object.fromEntries(NUMBER_FIELDS.map((f) => [f, fieldNumber(f, v[f])]));
    const check = cycleCheck(times, nums.read_deadline_hours, nums.exam_deadline_hours);
    if (check.state === 'conflict') return toast(`⚠ Chu kỳ ${check.cycle}h vượt khoảng lịch ${check.gap}h — sẽ trùng. Giảm hạn hoặc bỏ bớt khung giờ.`, 'danger');
    const row = { name, class_ids: v.class_ids, schedule_times: times, schedule_timezone: VN_ZONE, ...nums, enabled: true };
    row.next_run_at = nextRunISO(row);
    const c = cloud();
    try {
      if (ed.id) {
        await c.ap_updatePipeline(ed.id, row);
        toast('✓ Đã lưu', 'success');
        return this.render();
      }
      const created = await c.ap_createPipeline(row);
      toast('✓ Đã tạo pipeline', 'success');
      this._pipelines = await c.ap_listPipelines();
      if (!this._pipelines.some((p) => p.id === created.id)) this._pipelines.unshift(created);
      return this.openEditor(created.id);
    } catch (err) {
      return fail(err);
    }
  },

  // ---- documents ----

  async _localDocs() {
    const all = await DB.all('files').catch(() => []);
    return all.filter((d) => d.owner !== 'student');
  },

  async _drawFiles() {
    const ed = this._editing;
    const box = this._page().querySelector('[data-ap-files]');
    if (!ed || !ed.id || !box) return;
    ed.files = await cloud().ap_listFiles(ed.id);
    const localIds = new Set((await this._localDocs()).map((d) => d.id));
    setHTML(box, filesView(ed.files, localIds, true));
  },

  async _removeFile(id) {
    if (!(await confirmAsync('Gỡ tệp', 'Gỡ tệp này khỏi pipeline?'))) return;
    try {
      await cloud().ap_deleteFile(id);
    } catch (err) {
      fail(err);
      return;
    }
    await this._drawFiles();
  },

  async _addFiles() {
    const ed = this._editing;
    if (!ed || !ed.id) return toast('Lưu pipeline trước rồi mới thêm tệp', 'warn');
    const docs = (await this._localDocs()).filter((d) => !PDF.test(d.name || ''));
    if (!docs.length) return toast('Chưa có tệp nào trong Upload tài liệu', 'warn');
    const overlay = modal('Chọn tệp thêm vào pipeline', pickFilesView(docs), (body) => {
      const picked = [...body.querySelectorAll('[data-field="pick"]:checked')].map((b) => b.value);
      if (!picked.length) {
        toast('Chưa chọn tệp nào', 'warn');
        return false;
      }
      return this._linkFiles(picked);
    });
    const ok = overlay.querySelector('[data-dlg="ok"]');
    if (ok) ok.textContent = 'Thêm';
    return undefined;
  },

  async _linkFiles(ids) {
    const ed = this._editing;
    const docs = [];
    for (const id of ids) {
      const d = await DB.get('files', id).catch(() => undefined);
      if (d) docs.push(d);
    }
    const base = ed.files.length;
    const rows = await cloud().ap_addFiles(ed.id, docs.map((d, i) => ({ file_local_id: d.id, source_filename: d.name, order_idx: base + i })));
    toast(`✓ Đã live-link ${rows.length} tệp từ kho Upload`, 'success');
    await this._drawFiles();
  },
};
