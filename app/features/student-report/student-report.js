// The parent report: the builder opened from the class page ("Gửi PH") — analysis, composed texts the
// teacher edits, the stored report and its link — and the public one-page viewer that the start-up
// shows for "?report=" without signing in. The viewer never throws.
import { openOverlay } from '../../foundation/overlay.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { toast, confirmAsync, openExternal } from '../../foundation/ui.js';
import { mod } from '../../foundation/modules.js';
import { errorText } from '../../foundation/errors.js';
import { getStudentReportByToken } from '../../cloud/reports.js';
import { reportStats, composeTexts, periodLabels, reportContent, reportLink } from './analysis.js';
import { loadingView, builderView, linkView, publicLoadingView, publicErrorView, publicReportView, FIELDS } from './report-view.js';

const NOTES_SHOWN = 3;
const COPIED_MS = 2000;
const ZALO_SHARE_URL = 'https://zalo.me/share?url=';

const cloud = () => mod('Cloud');

/** The application's address without the report query. */
function homeAddress(loc = globalThis.location) {
  return loc.origin && loc.origin !== 'null' ? loc.origin + loc.pathname : loc.pathname || '/';
}

export const StudentReportModule = {
  async openBuilder(studentId, studentName, classId, className) {
    const c = cloud();
    if (!c || !c.enabled || !c.enabled()) {
      toast('Cần kết nối Supabase', 'info');
      return;
    }
    const loading = openOverlay({ className: 'dlg-backdrop', markup: loadingView, backdrop: false });
    let stats;
    let notes = [];
    try {
      const fm = mod('FeedbackMgr');
      const [analysis, got] = await Promise.all([
        fm._analyzeStudent(studentId, classId),
        c.listFeedbacks(studentId).catch(() => []),
      ]);
      stats = reportStats(analysis, fm._lastResults);
      notes = (got || []).slice(0, NOTES_SHOWN);
    } catch (err) {
      loading.close();
      toast('Lỗi phân tích: ' + errorText(err), 'danger');
      return;
    }
    loading.close();
    const name = String(studentName ?? '');
    const composed = composeTexts(stats, name, notes);
    const dialog = openOverlay({
      className: 'dlg-backdrop dlg-modal',
      markup: builderView({ studentName: name, className: String(className ?? ''), stats, notes, periods: periodLabels(), texts: composed }),
      backdrop: false,
      focus: 'textarea',
    });
    const el = dialog.el;
    const field = (k) => el.querySelector(`[data-field="${k}"]`);
    el.addEventListener('click', async (e) => {
      const btn = e.target.closest && e.target.closest('[data-report]');
      if (!btn || btn.disabled) return;
      const what = btn.dataset.report;
      if (what === 'cancel') dialog.close();
      else if (what === 'recompose') {
        if (await confirmAsync('Soạn lại', 'Soạn lại tất cả nội dung từ data thật? Phần đã chỉnh sửa sẽ mất.')) {
          for (const [k] of FIELDS) field(k).value = composed[k];
        }
      } else if (what === 'create') {
        const texts = Object.fromEntries(FIELDS.map(([k]) => [k, field(k).value]));
        if (!texts.comment.trim()) {
          toast('Vui lòng nhập nhận xét chung', 'warn');
          return;
        }
        const period = field('period').value;
        btn.disabled = true;
        try {
          const made = await c.createStudentReport({ studentId, classId, periodLabel: period, content: reportContent({ ...texts, period }, stats) });
          if (!made.token) throw new Error('Server không trả token');
          dialog.close();
          this._showLink(reportLink(made.token));
        } catch (err) {
          toast('Lỗi tạo báo cáo: ' + errorText(err), 'danger');
        } finally {
          btn.disabled = false;
        }
      }
    });
  },

  _showLink(link) {
    const box = openOverlay({ className: 'dlg-backdrop dlg-modal', markup: linkView(link), focus: '[data-report="copy"]' });
    box.el.addEventListener('click', async (e) => {
      const btn = e.target.closest && e.target.closest('[data-report]');
      if (!btn) return;
      const what = btn.dataset.report;
      if (what === 'close') box.close();
      else if (what === 'open') openExternal(link);
      else if (what === 'zalo') openExternal(ZALO_SHARE_URL + encodeURIComponent(link));
      else if (what === 'copy') {
        try {
          await navigator.clipboard.writeText(link);
          btn.textContent = 'Đã copy!';
          setTimeout(() => {
            btn.textContent = 'Copy link';
          }, COPIED_MS);
        } catch {
          box.el.querySelector('[data-report="link"]')?.select();
        }
      }
    });
  },

  /** The public page of a report token; replaces the whole page and never throws. */
  async renderPublicReport(token) {
    const home = homeAddress();
    try {
      setHTML(document.body, publicLoadingView);
      const row = await getStudentReportByToken(token);
      setHTML(document.body, publicReportView(row, home));
      document.title = 'Báo cáo: ' + String(row.student_name ?? '');
      document.body.querySelector('[data-report="print"]')?.addEventListener('click', () => globalThis.print());
    } catch (err) {
      try {
        setHTML(document.body, publicErrorView(errorText(err), home));
      } catch {
        /* nothing left to show it in */
      }
    }
  },
};
