// The teacher's landing page (t-dashboard, "Dashboard — Tổng quan"): counts of the teacher's material,
// the class results from the database (else this machine's), the questions answered wrongly most
// often, recent activity and the last seven scores. A teacher with nothing yet sees the welcome card.
import { DB } from '../../foundation/db.js';
import { Log } from '../../foundation/log.js';
import { Prefs } from '../../foundation/prefs.js';
import { html } from '../../foundation/html.js';
import { errorText } from '../../foundation/errors.js';
import { fmtDate } from '../../foundation/ui.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { coalesced } from '../../foundation/coalesce.js';
import { mod } from '../../foundation/modules.js';
import { Nav } from '../../shell/nav.js';
import { connectedCloud } from '../../cloud/cloud-gate.js';
import { WELCOME } from './welcome.js';
import { pickSource, topWrongQuestions, wrongQuestionIds, cutStem, wrongTone, recentScores, scoreBars, activities, subtitle, figures } from './dashboard-rules.js';
import { onAction } from '../../foundation/actions.js';

const PAGE = 't-dashboard';
const CFG_KEY = 'voxamel_cfg';

const figureView = (f) => html`<div class="card stat" data-figure="${f.key}"><span class="stat-label">${f.label}</span>
  <b class="stat-value${f.tone ? ' score-' + f.tone : ''}">${f.value}</b><small>${f.sub}</small></div>`;

export const DashboardModule = {
  _wired: null,

  /** Draws the landing page from this machine's records; the role's application draws it again. */
  init() {
    const page = document.getElementById(PAGE);
    if (!page) return undefined;
    this._mount(page);
    return this.render();
  },

  /** Draws the page; calls made in one go draw once. */
  render: coalesced(function draw() {
    return this._draw();
  }),

  /** The class results and their questions; any failure is logged and leaves them empty. */
  async _cloudData() {
    const cloud = connectedCloud();
    if (!cloud || typeof cloud.dashboardResults !== 'function' || mod('Auth')?.role === 'student') return { results: [], questions: [] };
    try {
      return await cloud.dashboardResults();
    } catch (err) {
      Log.warn('dashboard', 'Cloud fetch fail: ' + errorText(err));
      return { results: [], questions: [] };
    }
  },

  /** Everything the page shows, read fresh. */
  async _read() {
    // the bank can hold thousands of questions: the page needs their number, and only the records
    // of the questions the ranking may show
    const [files, questionCount, exams, results, cloudData] = await Promise.all([
      DB.all('files'), DB.count('questions'), DB.all('exams'), DB.all('results'), this._cloudData(),
    ]);
    const source = pickSource(cloudData.results, results);
    const inCloud = new Set((cloudData.questions || []).map((q) => String(q.id)));
    const wanted = wrongQuestionIds(source.results).filter((id) => !inCloud.has(id));
    const questions = (await DB.getMany('questions', wanted)).filter(Boolean);
    return { files, questionCount, questions, exams, results, cloudData, source };
  },

  async _draw() {
    const page = document.getElementById(PAGE);
    if (!page) return;
    this._mount(page);
    const { files, questionCount, questions, exams, cloudData, source } = await this._read();
    const top = topWrongQuestions(source.results, cloudData.questions, questions);
    const bars = scoreBars(recentScores(source.results), fmtDate);
    const acts = activities({ cloud: source.cloud, results: source.results, exams, files });
    const fresh = !files.length && !questionCount && !exams.length && !source.results.length;
    const sub = subtitle(Prefs.getJSON(CFG_KEY, {}), mod('Auth')?.profile);
    setHTML(page, html`<header class="page-head"><div><h1>Dashboard — Tổng quan</h1><p class="page-sub" data-dash="subtitle">${sub}</p></div></header>
    <div class="page-body dash">
      ${fresh ? WELCOME : ''}
      <div class="stat-grid">${figures({ files, questionCount, exams, source }).map(figureView)}</div>
      <div class="dash-cols">
        <section class="card dash-card" data-dash="top">
          <h2 class="card-title">Câu hỏi học sinh hay sai nhất</h2>
          ${top.length
    ? html`<ul class="dash-top">${top.map((x) => html`<li><div class="dash-top-text"><b>${cutStem(x.q.stem)}</b><small class="muted">${x.q.chapter || ''}</small></div>
              <span class="dash-rate score-${wrongTone(x.rate)}">${Math.round(x.rate * 100)}% Sai</span>
              <button type="button" class="btn btn-ghost btn-sm" data-action="analysis">Xem</button></li>`)}</ul>`
    : html`<p class="muted">Chưa có lượt làm bài nào để thống kê.</p>`}
        </section>
        <section class="card dash-card" data-dash="activity">
          <h2 class="card-title">Hoạt động gần đây</h2>
          ${acts.length
    ? html`<ul class="dash-acts">${acts.map((a) => html`<li><span class="dash-act-icon" data-icon="${a.icon}" data-icon-size="16" aria-hidden="true"></span>
              <div><b>${a.text}</b><small class="muted">${a.sub}</small></div><small class="muted dash-time">${fmtDate(a.t)}</small></li>`)}</ul>`
    : html`<p class="muted">Chưa có hoạt động.</p>`}
        </section>
      </div>
      <section class="card dash-card" data-dash="scores">
        <h2 class="card-title">Điểm 7 lần làm gần nhất</h2>
        ${bars.length
    ? html`<div class="dash-bars">${bars.map((b) => html`<div class="dash-bar-col" title="${b.tip}"><span class="dash-bar-score">${b.score}</span>
            <div class="dash-bar-track"><div class="dash-bar is-${b.tone}" style="height:${b.height}%"></div></div><small>${b.label}</small></div>`)}</div>
          <p class="muted dash-note">Di chuột vào cột để xem chi tiết từng lần làm</p>`
    : html`<p class="muted">Chưa có lượt làm bài.</p>`}
      </section>
    </div>`);
  },

  _mount(page) {
    if (this._wired === page) return;
    this._wired = page;
    onAction(page, (el) => {
      if (el.dataset.action === 'analysis') Nav.go('teacher/analysis');
    });
  },
};
