// The parent report's views: the builder dialog with its figures box and the four texts, the success
// box with the link, and the public one-page report. Every stored field is text: interpolations
// only, numbers coerced ("—" when not a number), missing lists empty.
import { html } from '../../foundation/html.js';
import { fmtDate } from '../../foundation/ui.js';

const NOTE_CHARS = 100;
export const FIELDS = [
  ['strong', 'Điểm mạnh / tiến bộ'], ['weak', 'Cần cố gắng'], ['comment', 'Nhận xét chung từ GV'], ['next', 'Kế hoạch tới'],
];

const num = (v, digits) => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  return Number.isFinite(n) ? (digits === undefined ? String(n) : n.toFixed(digits)) : '—';
};
const arr = (v) => (Array.isArray(v) ? v.filter((x) => x && typeof x === 'object') : []);
const text = (v) => (typeof v === 'string' ? v : v === null || v === undefined ? '' : String(v));
const dateText = (v) => {
  const t = Date.parse(text(v));
  return Number.isFinite(t) ? fmtDate(t) : '';
};

export const loadingView = html`<div class="dlg" role="dialog" aria-modal="true"><div class="dlg-main"><p>Đang phân tích dữ liệu HS...</p></div></div>`;

function figuresBox(stats) {
  if (!stats.count) return html`<p class="text-warn">HS chưa làm bài nào — báo cáo sẽ thiếu cơ sở khách quan.</p>`;
  return html`<ul class="report-figures">
    <li>Số bài: <b>${stats.count}</b></li>
    <li>Điểm TB: <b>${num(stats.avg)}</b>${stats.classAvg && stats.classAvg !== '—' ? html` · lớp TB ${stats.classAvg} (${stats.compareToClass || 'tương đương lớp'})` : ''}</li>
    <li>Cao nhất / thấp nhất: <b>${num(stats.best)}</b> / <b>${num(stats.worst)}</b></li>
    <li>Xu hướng: ${stats.trend}</li>
    ${arr(stats.weakChapters).length ? html`<li>Chương yếu: ${arr(stats.weakChapters).map((c) => `${text(c.chapter)}: ${num(c.wrongRate)}% sai`).join(', ')}</li>` : ''}
    <li>Câu hay sai: ${arr(stats.topWrongQuestions).length}</li></ul>`;
}

export function builderView({ studentName, className, stats, notes, periods, texts }) {
  return html`<div class="dlg dlg-form report-builder" role="dialog" aria-modal="true" style="max-width:720px"><div class="dlg-main">
    <h2 class="dlg-title">Tạo báo cáo gửi phụ huynh</h2>
    <p class="muted">HS: ${studentName} · Lớp: ${className}</p>
    <div class="card"><b>Dữ liệu thực HS (đã tự đưa vào báo cáo)</b>${figuresBox(stats)}</div>
    ${notes.length ? html`<div class="card"><b>Nhận xét đã ghi gần đây</b><ul>${notes.map((n) => html`<li>${text(n.content).slice(0, NOTE_CHARS)}</li>`)}</ul></div>` : ''}
    <label class="form-field"><span>Kỳ báo cáo</span><select data-field="period">${periods.map((p) => html`<option value="${p}">${p}</option>`)}</select></label>
    ${FIELDS.map(([k, label]) => html`<label class="form-field"><span>${label}</span><textarea rows="3" data-field="${k}">${texts[k]}</textarea></label>`)}
  </div><div class="dlg-actions">
    <button type="button" class="btn btn-ghost" data-report="recompose">Soạn lại</button>
    <button type="button" class="btn btn-ghost" data-report="cancel">Huỷ</button>
    <button type="button" class="btn btn-primary" data-report="create">Tạo báo cáo &amp; link gửi PH</button>
  </div></div>`;
}

export function linkView(link) {
  return html`<div class="dlg" role="dialog" aria-modal="true" style="max-width:560px"><div class="dlg-main">
    <h2 class="dlg-title">Đã tạo báo cáo!</h2>
    <p>Copy link bên dưới gửi PH qua Zalo:</p>
    <input type="text" readonly data-report="link" value="${link}" style="width:100%">
    <p class="muted">Link hết hạn sau 30 ngày.</p>
  </div><div class="dlg-actions">
    <button type="button" class="btn btn-primary" data-report="copy">Copy link</button>
    <button type="button" class="btn btn-ghost" data-report="open">Xem thử</button>
    <button type="button" class="btn btn-ghost" data-report="zalo">Mở Zalo</button>
    <button type="button" class="btn btn-ghost" data-report="close">Đóng</button>
  </div></div>`;
}

const RANKS = [[8, 'Giỏi', 'green'], [6.5, 'Khá', 'blue'], [5, 'Trung bình', 'amber']];

/** The rank of a mean: Giỏi, Khá, Trung bình, Cần cố gắng (above 0), Chưa có dữ liệu. */
export function rankOf(avg) {
  const n = Number(avg);
  if (!Number.isFinite(n) || n <= 0) return ['Chưa có dữ liệu', 'grey'];
  const r = RANKS.find(([min]) => n >= min);
  return r ? [r[1], r[2]] : ['Cần cố gắng', 'red'];
}

export const publicLoadingView = html`<main class="public-report"><p>Đang tải báo cáo...</p></main>`;

export function publicErrorView(message, home) {
  return html`<main class="public-report"><h1>Không thể tải báo cáo</h1><p data-report="error">${message}</p>
    <p><a class="btn btn-primary" href="${home}">Về trang chủ</a></p></main>`;
}

/** The public page of a report row (student_name, class_name, teacher_name, period_label, content, …). */
export function publicReportView(row, home) {
  const content = row.content && typeof row.content === 'object' && !Array.isArray(row.content) ? row.content : {};
  const stats = content.stats && typeof content.stats === 'object' && !Array.isArray(content.stats) ? content.stats : {};
  const trend = text(stats.trend);
  const mark = trend.includes('tiến bộ') || trend.includes('sa sút') ? '📈 ' : '↔ ';
  const [rank, tone] = rankOf(stats.avg);
  const classAvg = text(stats.classAvg);
  const card = (key, title) => (text(content[key]).trim()
    ? html`<section class="card"><h2>${title}</h2><p class="pre-line" data-report-text="${key}">${text(content[key])}</p></section>` : '');
  const weak = arr(stats.weakChapters);
  const recent = arr(stats.recent);
  return html`<main class="public-report">
    <header class="card report-head"><h1>BÁO CÁO HỌC TẬP</h1><p class="report-student" data-report="student">${text(row.student_name)}</p>
      <p>${text(row.class_name)} · ${text(row.period_label)}</p></header>
    <section class="card"><h2>Tổng quan khách quan (từ DATA)</h2><dl class="report-overview">
      <dt>Số bài làm</dt><dd>${num(stats.count)} bài</dd>
      <dt>Điểm trung bình</dt><dd>${num(stats.avg, 2)}/10</dd>
      ${classAvg && classAvg !== '—' ? html`<dt>So với lớp (TB ${classAvg})</dt><dd>${text(stats.compareToClass)}</dd>` : ''}
      <dt>Điểm cao nhất</dt><dd>${num(stats.best, 2)}</dd>
      <dt>Điểm thấp nhất</dt><dd>${num(stats.worst, 2)}</dd>
      <dt>Xu hướng</dt><dd>${mark}${trend}</dd>
      <dt>Xếp loại</dt><dd><span class="badge tone-${tone}">${rank}</span></dd></dl></section>
    ${weak.length ? html`<section class="card"><h2>Chương sai nhiều (cần ôn lại)</h2><ul>${weak.map((c) => html`<li>${text(c.chapter)}: ${num(c.wrongRate)}% sai</li>`)}</ul></section>` : ''}
    ${card('strong', 'Điểm mạnh / tiến bộ')}${card('weak', 'Cần cố gắng')}${card('comment', 'Nhận xét từ GV')}${card('next', 'Kế hoạch tới')}
    <section class="card"><h2>5 bài gần đây</h2><table class="table"><thead><tr><th>Đề</th><th>Điểm</th><th>Đúng</th><th>Ngày</th></tr></thead>
      <tbody>${recent.map((r) => html`<tr><td>${text(r.title)}</td><td>${num(r.score, 1)}</td><td>${num(r.correct)}/${num(r.total)}</td><td>${dateText(r.at)}</td></tr>`)}</tbody></table></section>
    <footer class="report-foot"><p>GV ${text(row.teacher_name)} · ${dateText(row.created_at)}</p><p>Link hết hạn ${dateText(row.expires_at)}</p>
      <p class="no-print"><button type="button" class="btn btn-primary" data-report="print">In / Lưu PDF</button>
        <a class="btn btn-ghost" href="${home}">Vào Voxamel</a></p>
      <p class="muted">Powered by Voxamel</p></footer></main>`;
}
