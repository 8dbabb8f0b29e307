// The monitoring dashboard (t-admin-monitoring), developers only: every monitoring read in parallel
// (a failed one leaves its section empty), refreshed every 30 s only while the page is the open page
// and never two loads at once; the sign-up series as CSV.
import { setHTML } from '../../foundation/markup-dom.js';
import { toast } from '../../foundation/ui.js';
import { mod } from '../../foundation/modules.js';
import { errorText } from '../../foundation/errors.js';
import { csvText } from '../../foundation/csv.js';
import { saveTextFile } from '../../foundation/save-file.js';
import { Log } from '../../foundation/log.js';
import { isShown, onShown } from '../../shell/page-watch.js';
import { connectedCloud } from '../../cloud/cloud-gate.js';
import { refusalView } from './settings-view.js';
import { frameView, bodyView, RANGES } from './monitoring-view.js';

const PAGE = 't-admin-monitoring';
const REFRESH_MS = 30_000;
const EVENTS_LIMIT = 30;
const TEACHERS_LIMIT = 10;
const HOURS = 24;

const isDev = () => !!mod('Access')?.isDev?.();
const rows = (v) => (Array.isArray(v) ? v : []);

/** The sign-up series as the CSV file's text: a header and one quoted line per day. */
export function signupsCsv(series) {
  const lines = [['Ngày', 'Tổng signup', 'Giáo viên', 'Học sinh'], ...series.map((r) => [String(r.day), r.signups, r.teachers, r.students])];
  return csvText(lines, { quote: 'always' });
}

export const AdminMonitoring = {
  range: 30,
  auto: true,
  data: null,
  _timer: null,
  _loading: null,
  _root: null,
  _watched: false,

  async render() {
    const root = document.getElementById(PAGE);
    if (!root) return;
    this._wire(root);
    if (!isDev()) {
      this._stopTimer();
      setHTML(root, refusalView('Giám sát hệ thống'));
      return;
    }
    setHTML(root, frameView(this));
    await this.refresh();
    this._syncTimer();
  },

  _wire(root) {
    if (this._root === root) return;
    this._root = root;
    root.addEventListener('click', (e) => this._onClick(e));
    root.addEventListener('change', (e) => {
      if (e.target.dataset.action === 'auto') {
        this.auto = e.target.checked;
        this._syncTimer();
      }
    });
    if (!this._watched) {
      this._watched = true;
      onShown(PAGE, () => this._syncTimer(), () => this._stopTimer());
    }
  },

  async _onClick(e) {
    const btn = e.target.closest('[data-action]');
    if (!btn) return;
    const action = btn.dataset.action;
    if (action === 'refresh') await this.refresh();
    else if (action === 'range') {
      const days = Number(btn.dataset.days);
      if (RANGES.includes(days)) {
        this.range = days;
        await this.refresh();
      }
    } else if (action === 'csv') this.exportCsv();
  },

  /** Auto refresh runs while it is ticked and the page is the open page. */
  _syncTimer() {
    if (this.auto && isShown(PAGE) && isDev()) {
      if (!this._timer) this._timer = setInterval(() => this.refresh(), REFRESH_MS);
    } else this._stopTimer();
  },

  _stopTimer() {
    if (this._timer) clearInterval(this._timer);
    this._timer = null;
  },

  /** One load at a time: a refresh asked for during a load shares it. */
  refresh() {
    if (!this._loading) this._loading = this._load().finally(() => { this._loading = null; });
    return this._loading;
  },

  async _load() {
    const cloud = connectedCloud();
    if (!cloud) return;
    const call = (name, args) => cloud.rpc(name, args || {});
    const settled = await Promise.allSettled([
      call('dev_monitoring_stats'),
      call('dev_table_sizes'),
      call('dev_recent_setting_changes'),
      call('dev_signups_by_day', { p_days: this.range }),
      call('dev_activity_by_hour', { p_hours: HOURS }),
      call('dev_top_teachers', { p_limit: TEACHERS_LIMIT }),
      call('dev_recent_events', { p_limit: EVENTS_LIMIT }),
      call('dev_alerts'),
      this._health(cloud),
    ]);
    const [stats, tables, changes, signups, hours, teachers, events, alerts, health] = settled.map((s) => (s.status === 'fulfilled' ? s.value : null));
    let statsError = settled[0].status === 'rejected' ? errorText(settled[0].reason) : null;
    if (stats && stats.ok === false) statsError = stats.error || null;
    for (const s of settled) if (s.status === 'rejected') Log.warn('admin', 'monitoring: ' + errorText(s.reason));
    // The server's lock closed (its 30 minutes passed): this page's lock closes too.
    if (statsError) mod('DevLock')?.noteRefusal?.(new Error(statsError));
    this.data = {
      stats, statsError, tables: rows(tables), changes: rows(changes), signups: rows(signups), hours: rows(hours),
      teachers: rows(teachers), events: rows(events), alerts: alerts && alerts.ok ? rows(alerts.alerts) : null,
      health: health || { ok: false, ms: null, error: '' },
    };
    const body = this._root && this._root.querySelector('[data-role="body"]');
    if (body) setHTML(body, bodyView(this.data, this.range));
    const updated = this._root && this._root.querySelector('[data-role="updated"]');
    if (updated) updated.textContent = 'Cập nhật: ' + new Date().toLocaleTimeString('vi-VN');
  },

  /** The database is OK when a one-row read of the settings succeeds; its time in ms. */
  async _health(cloud) {
    const t0 = performance.now();
    try {
      await cloud._rest('/app_settings?select=key&limit=1');
      return { ok: true, ms: Math.round(performance.now() - t0), error: '' };
    } catch (err) {
      return { ok: false, ms: Math.round(performance.now() - t0), error: errorText(err) };
    }
  },

  exportCsv() {
    const series = (this.data && this.data.signups) || [];
    if (!series.length) {
      toast('Không có data để export', 'warn');
      return;
    }
    const date = new Date().toISOString().slice(0, 10);
    saveTextFile(`signups-${this.range}d-${date}.csv`, signupsCsv(series), 'text/csv');
    toast(`Đã tải ${series.length} dòng CSV`, 'success');
  },
};
