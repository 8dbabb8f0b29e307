// The progress chart as numbers: bars for the last twenty attempts on a 720 × 250 drawing (margins
// 30 left, 14 right, 18 top, 34 bottom), grid and pass line, the day labels to print, and the
// figures over all attempts. Pure: the view turns it into SVG.
import { scoreBand } from '../../foundation/records.js';

export const CHART = Object.freeze({ w: 720, h: 250, left: 30, right: 14, top: 18, bottom: 34 });
export const PLOT_W = CHART.w - CHART.left - CHART.right; // 676
export const PLOT_H = CHART.h - CHART.top - CHART.bottom; // 198
export const BARS_SHOWN = 20;
const MAX_BAR_W = 46;
const MIN_BAR_H = 2;
const LABEL_ALL_UP_TO = 10;
const LABEL_SLOTS = 8;
export const GRID = Object.freeze([0, 2, 4, 6, 8, 10]);
export const PASS = 5;

const round1 = (x) => Math.round(x * 10) / 10;
const r2 = (x) => Math.round(x * 100) / 100;
export const yOf = (score) => CHART.top + (1 - score / 10) * PLOT_H;

/** Which bar indexes (oldest shown = 0) get a day label: all up to 10 bars, else every k-th and the last. */
export function labelled(n) {
  if (n <= LABEL_ALL_UP_TO) return Array.from({ length: n }, (_, i) => i);
  const k = Math.ceil(n / LABEL_SLOTS);
  const out = [];
  for (let i = 0; i < n; i++) if (i % k === 0 || i === n - 1) out.push(i);
  return out;
}

/** The bars of attempts given oldest first (only the last twenty are drawn). */
export function bars(attempts) {
  const shown = attempts.slice(-BARS_SHOWN);
  const n = shown.length;
  if (!n) return [];
  const slot = PLOT_W / n;
  const width = Math.min(0.6 * slot, MAX_BAR_W);
  const labels = new Set(labelled(n));
  const base = CHART.top + PLOT_H;
  return shown.map((a, i) => {
    const score = Math.min(10, Math.max(0, Number(a.score) || 0));
    const top = Math.min(yOf(score), base - MIN_BAR_H);
    return {
      x: r2(CHART.left + i * slot + (slot - width) / 2), y: r2(top), w: r2(width), h: r2(base - top), cx: r2(CHART.left + i * slot + slot / 2),
      score: Number(a.score) || 0, band: scoreBand(score), at: a.submittedAt, label: labels.has(i),
    };
  });
}

/** Average, best, worst, latest and how the latest compares: { text, tone }. */
export function summaryOf(attempts) {
  const scores = attempts.map((a) => Number(a.score) || 0);
  const avg = scores.reduce((s, x) => s + x, 0) / scores.length;
  const latest = scores[scores.length - 1];
  const d = round1(latest - avg);
  const compare = d > 0 ? { text: `Cao hơn TB ${d} điểm`, tone: 'good' }
    : d < 0 ? { text: `Thấp hơn TB ${Math.abs(d)} điểm`, tone: 'bad' } : { text: '＝ Bằng điểm trung bình', tone: 'muted' };
  return { n: scores.length, avg: round1(avg).toFixed(1), best: Math.max(...scores), worst: Math.min(...scores), latest, compare };
}
