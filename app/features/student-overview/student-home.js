// The student's overview (page s-overview, "Tổng quan"): official scores (assigned exams, which the
// teacher sees) kept apart from self-study, day streaks, the assigned exams still open by the attempt
// rules, and the last five attempts. Read-only: "Làm" starts the exam in the quiz.
import { DB } from '../../foundation/db.js';
import { Log } from '../../foundation/log.js';
import { html } from '../../foundation/html.js';
import { errorText } from '../../foundation/errors.js';
import { toast, fmtDate } from '../../foundation/ui.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { coalesced } from '../../foundation/coalesce.js';
import { scoreBand } from '../../foundation/records.js';
import { Nav } from '../../shell/nav.js';
import { mod } from '../../foundation/modules.js';
import { cloudOn, currentRole, currentUserId, byNewest } from '../../cloud/student-link.js';
import { groupAttempts, figures, availableExams } from './overview-rules.js';
import { onAction } from '../../foundation/actions.js';

const PAGE = 's-overview';
const SHOWN_OPEN = 5;
const SHOWN_RECENT = 5;
const TITLE_CUT = 28;

const tone = (v) => (v === '—' ? 'score-muted' : 'score-' + scoreBand(Number(v)));
const cut = (t) => (String(t).length > TITLE_CUT ? String(t).slice(0, TITLE_CUT) + '…' : String(t));
const stat = (label, value, sub, cls = '') => html`<div class="ov-stat"><small>${label}</small><b class="${cls}">${value}</b>${sub && html`<span>${sub}</span>`}</div>`;

export const StudentHomeModule = {
  _wired: null,
  _seq: 0,

  /** Nothing to read before sign-in: the role's application draws it, as do its route and events. */
  init() {
    const page = this._page();
    if (page) this._mount(page);
  },

  _page() {
    return document.getElementById(PAGE);
  },

  /** Draws the overview; calls made in one go draw once, and a stale draw never overwrites a newer one. */
  render: coalesced(function draw() {
    return this._draw();
  }),

  /** What the overview shows, read fresh: { attempts, groups, assignments, failed, open }. */
  async _read() {
    const cloud = cloudOn();
    const student = cloud && currentRole() === 'student';
    let assignments = [];
    let failed = false;
    let verdicts = new Map();
    if (student) {
      try {
        await cloud.myResults();
      } catch (err) {
        Log.warn('cloud', 'sync results: ' + errorText(err));
      }
      try {
        assignments = (await cloud.listAssignmentsForStudent()) || [];
      } catch (err) {
        failed = true;
        Log.warn('overview', 'listAssignmentsForStudent: ' + errorText(err));
      }
      const examIds = [...new Set(assignments.map((a) => a?.exams?.id).filter(Boolean))];
      if (examIds.length) {
        try {
          verdicts = await cloud.attemptVerdicts(examIds);
        } catch (err) {
          Log.warn('overview', 'attemptVerdicts: ' + errorText(err));
        }
      }
    }
    const attempts = (await DB.all('results')).sort(byNewest);
    const officialIds = new Set(assignments.map((a) => String(a?.exams?.id ?? '').toLowerCase()).filter(Boolean));
    const groups = groupAttempts(attempts, officialIds);
    const open = availableExams({ assignments, verdicts, results: attempts, userId: currentUserId(), now: Date.now() });
    return { attempts, groups, assignments, failed, open };
  },

  async _draw() {
    const page = this._page();
    if (!page) return;
    this._mount(page);
    const seq = ++this._seq;
    const data = await this._read();
    if (seq !== this._seq) return;
    setHTML(page, this._view(data));
    const { groups } = data;
    Log.info('overview', `${data.assignments.length} bài giao${data.failed ? ' (LỖI TẢI)' : ''} · ${data.attempts.length} lần làm · ${groups.official.length} chính thức · ${groups.personal.length} tự ôn`);
  },

  _view({ attempts, groups, assignments, failed, open }) {
    const now = Date.now();
    const off = figures(groups.official, now);
    const own = figures(groups.personal, now);
    const officialIds = new Set(groups.official.map((r) => r.id));
    const badge = (r) => (r.kind === 'battle' ? ['ĐẤU', 'battle'] : officialIds.has(r.id) || r.kind === 'official' ? ['CHÍNH', 'official'] : ['ÔN', 'personal']);
    return html`<header class="page-head"><div><h1>Tổng quan</h1>
      <p class="page-sub">Điểm chính thức (đề giáo viên giao) và điểm tự ôn được tách riêng.</p></div></header>
    <section class="card ov-block" data-block="official">
      <div class="ov-block-head"><small class="ov-cap">ĐIỂM CHÍNH THỨC</small><h2>Đề giáo viên giao</h2><span class="muted">Đây là điểm GV nhìn thấy</span></div>
      ${failed
    ? html`<div class="alert alert-warn ov-failed"><p>Chưa tải được danh sách đề chính thức (mạng/đăng nhập). Số liệu có thể chưa đúng.</p><button type="button" class="btn btn-ghost" data-action="retry">Thử lại</button></div>`
    : html`<div class="ov-stats">${stat('Bài đã làm', off.count, 'đề chính thức')}${stat('Điểm TB', off.avg, '/ 10', tone(off.avg))}${stat('Điểm cao nhất', off.best, '', tone(off.best))}${stat('Streak (ngày liên tiếp)', off.streak, '')}</div>`}
    </section>
    ${groups.personal.length
    ? html`<section class="card ov-block" data-block="personal">
        <div class="ov-block-head"><small class="ov-cap">HÀNH TRÌNH TỰ ÔN</small><h2>Em đã chủ động ôn thêm</h2><span class="muted">Không tính vào điểm chính thức</span></div>
        <div class="ov-stats">${stat('Bài đã ôn', own.count, 'đề tự luyện')}${stat('Điểm TB ôn', own.avg, '/ 10', tone(own.avg))}${stat('Điểm cao nhất', own.best, '', tone(own.best))}${stat('Streak tự ôn', own.streak, '')}</div></section>`
    : html`<section class="card ov-block muted" data-block="personal"><p>Em chưa tự ôn tập lần nào</p>
        <p><a href="#" data-go="student/upload">Upload tài liệu</a> · <a href="#" data-go="student/weakness">Ôn câu sai</a> · <a href="#" data-go="student/flashcard">Flashcard</a></p></section>`}
    <section class="card ov-block" data-block="open"><h2 class="card-title">Đề chính thức còn làm được (${open.length})</h2>
      ${open.length
    ? html`<ul class="ov-open">${open.slice(0, SHOWN_OPEN).map((x) => html`<li class="ov-open-row">
          <div><b>${x.title}</b><small>${x.questions} câu · ${x.minutes} phút${x.className ? ` · ${x.className}` : ''}</small>
            <small>${x.dueAt ? 'Hạn ' + fmtDate(x.dueAt) : 'Không giới hạn'} · ${x.limit === null ? `${x.used} lượt` : `${x.used}/${x.limit} lượt`}</small></div>
          <button type="button" class="btn btn-primary" data-action="take" data-id="${x.examId}">Làm</button></li>`)}</ul>`
    : assignments.length || failed
      ? html`<p class="muted">${failed ? 'Danh sách đề chưa tải được.' : 'Em đã làm hết các đề đang mở. Tuyệt vời!'}</p>`
      : html`<p class="muted">Em chưa có bài được giao. Tham gia lớp ở <a href="#" data-go="student/home">Lớp &amp; Bài giao</a> để nhận đề từ giáo viên.</p>`}
    </section>
    <section class="card ov-block" data-block="recent"><h2 class="card-title">5 lần làm gần nhất</h2>
      ${attempts.length
    ? html`<ul class="ov-recent">${attempts.slice(0, SHOWN_RECENT).map((r) => {
      const [label, kind] = badge(r);
      return html`<li><span class="badge ov-kind-${kind}">${label}</span> <span class="ov-title">${cut(r.examTitle || '—')}</span> <small class="muted">${fmtDate(r.submittedAt)}</small> <b class="${tone(Number(r.score) || 0)}">${Number(r.score) || 0}</b></li>`;
    })}</ul>`
    : html`<p class="muted">Chưa có lần làm bài nào.</p>`}
    </section>`;
  },

  _mount(page) {
    if (this._wired === page) return;
    this._wired = page;
    onAction(page, (el) => {
      if (el.dataset.action === 'retry') {
        toast('🔄 Đang tải lại...', 'info');
        this.render();
      } else if (el.dataset.action === 'take') this.take(el.dataset.id);
    });
  },

  /** "Làm": the quiz page, then the exam through the quiz's own start (and its rule check). */
  take(examId) {
    Nav._markEntry('student/quiz');
    const quiz = mod('QuizModule');
    return quiz ? quiz.start(examId) : null;
  },
};
