// "Tiến độ của tôi" (page s-progress): the scores of the student's last twenty attempts as a bar
// chart with the pass line at 5, and the average, best and worst over all of them.
import { Log } from '../../foundation/log.js';
import { html } from '../../foundation/html.js';
import { errorText } from '../../foundation/errors.js';
import { fmtDate } from '../../foundation/ui.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { coalesced } from '../../foundation/coalesce.js';
import { loadAttempts } from '../../cloud/student-link.js';
import { CHART, PLOT_W, GRID, PASS, yOf, bars, summaryOf } from './progress-chart.js';

const PAGE = 's-progress';
const HEAD = (sub) => html`<header class="page-head"><div><h1>Tiến độ của tôi</h1><p class="page-sub">${sub}</p></div></header>`;
const dayMonth = (t) => {
  const d = new Date(Number(t));
  return Number.isNaN(d.getTime()) ? '' : `${d.getDate()}/${d.getMonth() + 1}`;
};

export function chartView(attempts) {
  const list = bars(attempts);
  const base = CHART.top + (CHART.h - CHART.top - CHART.bottom);
  return html`<svg class="pg-chart" viewBox="0 0 ${CHART.w} ${CHART.h}" role="img" aria-label="Điểm số qua từng lần làm bài">
    ${GRID.map((g) => html`<line class="pg-grid" x1="${CHART.left}" x2="${CHART.left + PLOT_W}" y1="${yOf(g)}" y2="${yOf(g)}"></line><text class="pg-axis" x="${CHART.left - 6}" y="${yOf(g) + 4}" text-anchor="end">${g}</text>`)}
    <line class="pg-pass" x1="${CHART.left}" x2="${CHART.left + PLOT_W}" y1="${yOf(PASS)}" y2="${yOf(PASS)}" stroke-dasharray="6 4"></line>
    <text class="pg-pass-label" x="${CHART.left + PLOT_W}" y="${yOf(PASS) - 4}" text-anchor="end">Điểm đạt (5)</text>
    ${list.map((b) => html`<g class="pg-bar"><rect class="band-${b.band}" x="${b.x}" y="${b.y}" width="${b.w}" height="${b.h}" rx="4" fill-opacity="0.9"><title>${b.score} điểm · ${fmtDate(b.at)}</title></rect>
      <text class="pg-score" x="${b.cx}" y="${b.y - 5}" text-anchor="middle">${b.score}</text>
      ${b.label && html`<text class="pg-day" x="${b.cx}" y="${base + 16}" text-anchor="middle">${dayMonth(b.at)}</text>`}</g>`)}
  </svg>`;
}

export const StudentProgressModule = {
  _seq: 0,

  _page() {
    return document.getElementById(PAGE);
  },

  /** Draws the screen; a stale draw never overwrites a newer one. */
  render: coalesced(function draw() {
    return this._draw().catch((err) => Log.warn('progress', 'render: ' + errorText(err)));
  }),

  async _draw() {
    const page = this._page();
    if (!page) return;
    const seq = ++this._seq;
    const attempts = (await loadAttempts()).slice().reverse(); // oldest first
    if (seq !== this._seq) return;
    if (!attempts.length) {
      setHTML(page, html`${HEAD('Theo dõi điểm số của bạn qua từng lần làm bài')}
        <div class="empty-state"><h2>Chưa có dữ liệu</h2><p>Làm vài bài kiểm tra để xem biểu đồ tiến bộ của bạn ở đây.</p></div>`);
      return;
    }
    const s = summaryOf(attempts);
    setHTML(page, html`${HEAD(html`${s.n} lần làm bài · Bài gần nhất: ${s.latest} điểm — <span class="score-${s.compare.tone}" data-role="compare">${s.compare.text}</span>`)}
      <section class="card pg-card"><h2 class="card-title">Điểm số qua từng lần làm bài</h2>${chartView(attempts)}
        <p class="pg-legend"><span class="pg-key band-good"></span> Giỏi (≥8) <span class="pg-key band-mid"></span> Khá (5–8) <span class="pg-key band-bad"></span> Cần cố gắng</p>
        <p class="muted">Mỗi cột là một lần làm bài; đường nét đứt là điểm đạt (5).</p></section>
      <div class="ov-stats pg-stats">
        <div class="ov-stat"><small>Điểm trung bình</small><b>${s.avg}</b><span>/ 10</span></div>
        <div class="ov-stat"><small>Điểm cao nhất</small><b class="score-good">${s.best}</b></div>
        <div class="ov-stat"><small>Điểm thấp nhất</small><b class="score-bad">${s.worst}</b></div>
      </div>`);
  },
};
