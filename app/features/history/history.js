// The history screen (page s-history): every attempt of the student, official and personal, with a
// summary, filters and sorting, a per-question review, deletion, and "Làm lại bài này", which turns an
// attempt into a new practice exam with the same questions and starts it at once.
import { DB } from '../../foundation/db.js';
import { Bus } from '../../foundation/bus.js';
import { Log } from '../../foundation/log.js';
import { errorText } from '../../foundation/errors.js';
import { html, icon } from '../../foundation/html.js';
import { toast, confirmAsync, fmtDate } from '../../foundation/ui.js';
import { scoreBand, examTitles, normalizeChoices, KIND } from '../../foundation/records.js';
import { cloudOn, loadAttempts, cachedQuestion, localQuestions } from '../../cloud/student-link.js';
import { minSec, scoreText, reviewChoices } from '../quiz/quiz-view.js';
import { openPanel } from '../../foundation/panel.js';
import { coalesced } from '../../foundation/coalesce.js';
import { startPractice } from '../quiz/practice.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { onAction } from '../../foundation/actions.js';

const DAY = 86_400_000;

/** Attempt types: code, label, colour. */
export const TYPES = Object.freeze({
  review: { label: 'Ôn câu sai', tone: 'amber' },
  personal: { label: 'Tự luyện', tone: 'sky' },
  battle: { label: 'Thi đấu', tone: 'pink' },
  exam: { label: 'Đề chính', tone: 'green' },
});

/** The type a title suggests: what an attempt without a recorded kind goes by. */
function typeFromTitle(title) {
  const t = String(title || '').toLowerCase();
  if (t.startsWith('ôn câu sai') || t.includes('câu sai')) return 'review';
  if (t.startsWith('luyện tập từ') || t.startsWith('ôn tập từ flashcard')) return 'personal';
  if (t.includes('battle') || t.includes('thi đấu')) return 'battle';
  return 'exam';
}

/**
 * The type of an attempt (a result record, or a bare title): by its recorded kind — an official
 * result is "Đề chính", a battle "Thi đấu", a personal attempt "Ôn câu sai" when its title says so and
 * "Tự luyện" otherwise (a retake "Làm lại: …" included). Only a record without a kind goes by its title.
 */
export function attemptType(attempt) {
  if (!attempt || typeof attempt !== 'object') return typeFromTitle(attempt);
  const title = attempt.examTitle;
  if (attempt.kind === KIND.OFFICIAL) return 'exam';
  if (attempt.kind === KIND.BATTLE) return 'battle';
  if (attempt.kind === KIND.PERSONAL) return typeFromTitle(title) === 'review' ? 'review' : 'personal';
  return typeFromTitle(title);
}

const SORTS = {
  date_desc: (a, b) => (b.submittedAt || 0) - (a.submittedAt || 0),
  date_asc: (a, b) => (a.submittedAt || 0) - (b.submittedAt || 0),
  score_desc: (a, b) => (Number(b.score) || 0) - (Number(a.score) || 0),
  score_asc: (a, b) => (Number(a.score) || 0) - (Number(b.score) || 0),
};

/** The attempts the filters let through, in the chosen order. */
export function visibleAttempts(list, { timeFilter = 'all', typeFilter = 'all', sortBy = 'date_desc' } = {}, now = Date.now()) {
  const maxAge = timeFilter === '7d' ? 7 * DAY : timeFilter === '30d' ? 30 * DAY : Infinity;
  return list
    .filter((r) => now - (Number(r.submittedAt) || 0) <= maxAge)
    .filter((r) => typeFilter === 'all' || attemptType(r) === typeFilter)
    .sort(SORTS[sortBy] || SORTS.date_desc);
}

/** Count, average, best and worst over all attempts (one decimal; "—" when there are none). */
export function summaryOf(list) {
  if (!list.length) return { count: 0, avg: '—', best: '—', worst: '—', avgValue: null };
  const scores = list.map((r) => Number(r.score) || 0);
  const avg = scores.reduce((s, x) => s + x, 0) / scores.length;
  return { count: list.length, avg: avg.toFixed(1), best: Math.max(...scores).toFixed(1), worst: Math.min(...scores).toFixed(1), avgValue: avg };
}

const typeBadge = (r) => {
  const t = TYPES[attemptType(r)];
  return html`<span class="badge tone-${t.tone}">${t.label}</span>`;
};

/** Badges of an attempt's state: removed exam, time out, not yet sent, not counted. */
function stateBadges(r) {
  return html`${r.kind === KIND.OFFICIAL && !r.examId && html` <span class="badge tone-grey" title="Giáo viên đã gỡ đề này — điểm của em vẫn được giữ">đề đã gỡ</span>`}${r.timeout && html` <span class="badge tone-red">Hết giờ</span>`}${r.unsent && html` <span class="badge tone-amber" title="Bài làm chưa lên máy chủ — sẽ tự gửi lại khi có kết nối">Chưa gửi</span>`}${r.refused && html` <span class="badge tone-red" title="${r.refused}">Không được tính</span>`}`;
}

export const HistoryModule = {
  timeFilter: 'all',
  typeFilter: 'all',
  sortBy: 'date_desc',
  _selected: new Set(),
  _list: [],
  _wired: null,
  _seq: 0,

  _page() {
    return document.getElementById('s-history');
  },

  /** Draws the list; calls made in one go (an event and the shell's refresh) draw once. */
  render: coalesced(function draw() {
    return this._draw();
  }),

  async _draw() {
    const page = this._page();
    if (!page) return;
    this._mount(page);
    const seq = ++this._seq;
    const list = await loadAttempts();
    if (seq !== this._seq) return;
    this._list = list;
    const ids = new Set(list.map((r) => r.id));
    for (const id of [...this._selected]) if (!ids.has(id)) this._selected.delete(id);
    setHTML(page, this._view(list));
  },

  _view(list) {
    const head = (sub) => html`<header class="page-head"><div><h1>Lịch sử làm bài</h1><p class="page-sub">${sub}</p></div></header>`;
    if (!list.length) {
      return html`${head('0 lần làm bài')}<div class="empty-state">
        <span class="empty-icon" data-icon="clock" data-icon-size="28" aria-hidden="true"></span>
        <h2>Chưa có lịch sử làm bài.</h2>
        <p>Đi tới <a href="#" data-go="student/home">Lớp &amp; Bài giao</a> để làm bài đầu tiên.</p></div>`;
    }
    const shown = visibleAttempts(list, this);
    const sum = summaryOf(list);
    const avgTone = sum.avgValue === null ? 'muted' : scoreBand(sum.avgValue);
    const opt = (value, label, current) => html`<option value="${value}"${value === current ? ' selected' : ''}>${label}</option>`;
    const chip = (value, label) => html`<button type="button" class="chip${this.timeFilter === value ? ' is-on' : ''}" data-action="time" data-v="${value}">${label}</button>`;
    return html`${head(`${list.length} lần làm bài${shown.length < list.length ? ` · đang hiển thị ${shown.length} sau khi lọc` : ''}`)}
    <div class="stat-grid">
      <div class="card stat"><span class="stat-label">Tổng số bài</span><b class="stat-value">${sum.count}</b><small>lần đã làm</small></div>
      <div class="card stat"><span class="stat-label">Điểm trung bình</span><b class="stat-value score-${avgTone}">${sum.avg}</b><small>/ 10</small></div>
      <div class="card stat"><span class="stat-label">Điểm cao nhất</span><b class="stat-value">${sum.best}</b></div>
      <div class="card stat"><span class="stat-label">Điểm thấp nhất</span><b class="stat-value">${sum.worst}</b></div>
    </div>
    <div class="card filter-bar">
      <div class="chips">${chip('all', 'Tất cả')}${chip('7d', '7 ngày')}${chip('30d', '30 ngày')}</div>
      <select class="input" data-field="typeFilter" aria-label="Loại bài">${opt('all', 'Mọi loại bài', this.typeFilter)}${opt('exam', 'Đề chính', this.typeFilter)}${opt('personal', 'Tự luyện', this.typeFilter)}${opt('review', 'Ôn câu sai', this.typeFilter)}${opt('battle', 'Thi đấu', this.typeFilter)}</select>
      <select class="input" data-field="sortBy" aria-label="Sắp xếp">${opt('date_desc', 'Mới nhất trước', this.sortBy)}${opt('date_asc', 'Cũ nhất trước', this.sortBy)}${opt('score_desc', 'Điểm cao trước', this.sortBy)}${opt('score_asc', 'Điểm thấp trước', this.sortBy)}</select>
    </div>
    <section class="card table-card">
      ${shown.length ? html`<div class="table-scroll"><table class="study-table hist-table">
        <thead><tr><th></th><th>Đề / Bài làm</th><th>Ngày làm</th><th>Điểm</th><th>Đúng/Tổng</th><th>Thời gian</th><th></th></tr></thead>
        <tbody>${shown.map((r) => html`<tr class="hist-row" data-action="review" data-id="${r.id}">
          <td><input type="checkbox" data-action="tick" data-id="${r.id}"${this._selected.has(r.id) ? ' checked' : ''} aria-label="Chọn"></td>
          <td>${typeBadge(r)} <span class="hist-title">${r.examTitle}</span>${stateBadges(r)}</td>
          <td>${fmtDate(r.submittedAt)}</td>
          <td><b class="score-${scoreBand(r.score)}">${scoreText(r.score)}</b></td>
          <td>${r.correct}/${r.total}</td>
          <td>${minSec(r.duration)}</td>
          <td class="row-actions"><button type="button" class="icon-btn" data-action="redo" data-id="${r.id}" title="Làm lại bài này" aria-label="Làm lại bài này">${icon('refresh', 16)}</button><button type="button" class="icon-btn" data-action="delete" data-id="${r.id}" title="Xoá lượt làm bài" aria-label="Xoá lượt làm bài">×</button></td>
        </tr>`)}</tbody></table></div>`
        : html`<p class="study-empty">Không có bài làm nào khớp bộ lọc hiện tại.</p>`}
      <div class="table-foot">
        <button type="button" class="btn btn-ghost" data-action="delete-selected">Xoá lượt đã chọn</button>
        <span data-hist="selected">${this._selected.size} đã chọn</span>
        <span class="muted">Bấm 1 dòng để xem chi tiết bài làm</span>
      </div>
    </section>`;
  },

  _mount(page) {
    if (this._wired === page) return;
    this._wired = page;
    onAction(page, (el) => {
      const { action, id } = el.dataset;
      const rec = () => this._list.find((r) => r.id === id);
      if (action === 'tick') {
        if (el.checked) this._selected.add(id);
        else this._selected.delete(id);
        const n = page.querySelector('[data-hist="selected"]');
        if (n) n.textContent = `${this._selected.size} đã chọn`;
      } else if (action === 'time') {
        this.timeFilter = el.dataset.v;
        this.render();
      } else if (action === 'review' && rec()) this.openReview(rec());
      else if (action === 'redo' && rec()) this._redo(rec());
      else if (action === 'delete' && rec()) this._deleteOne(id);
      else if (action === 'delete-selected') this._deleteSelected();
    });
    page.addEventListener('change', (e) => {
      const field = e.target.dataset && e.target.dataset.field;
      if (field === 'typeFilter' || field === 'sortBy') {
        this[field] = e.target.value;
        this.render();
      }
    });
  },

  // ---- deleting ----

  async _deleteCloud(ids) {
    const cloud = cloudOn();
    if (!cloud) return 0;
    let failed = 0;
    for (const id of ids) {
      try {
        await cloud.deleteResult(id);
      } catch (err) {
        failed++;
        Log.warn('cloud', 'deleteResult: ' + errorText(err));
      }
    }
    return failed;
  },

  _warnCloud(failed) {
    if (failed) toast(`⚠ ${failed} lượt chưa xoá được trên máy chủ — có thể hiện lại khi đồng bộ`, 'warn', 6000);
  },

  async _deleteOne(id) {
    if (!(await confirmAsync('Xác nhận', 'Xoá lượt làm bài này?', { danger: true, okText: 'Xoá' }))) return;
    await DB.del('results', id);
    const failed = await this._deleteCloud([id]);
    this._selected.delete(id);
    toast('Đã xoá', 'info');
    this._warnCloud(failed);
    Bus.emit('results:removed', { id });
  },

  async _deleteSelected() {
    const ids = [...this._selected];
    if (!ids.length) {
      toast('Chưa chọn lượt nào', 'warn');
      return;
    }
    if (!(await confirmAsync('Xác nhận', `Xoá ${ids.length} lượt làm bài đã chọn?`, { danger: true, okText: 'Xoá' }))) return;
    for (const id of ids) await DB.del('results', id);
    const failed = await this._deleteCloud(ids);
    this._selected.clear();
    toast(`Đã xoá ${ids.length} lượt`, 'info');
    this._warnCloud(failed);
    Bus.emit('results:removed', { count: ids.length });
  },

  // ---- review dialog ----

  /** The questions of an attempt: local records, the missing ones read from the cloud (not stored). */
  async _questionsOf(result) {
    const ids = (result.detail || []).map((d) => d.qid).filter(Boolean);
    const found = await localQuestions(ids);
    const missing = ids.filter((id) => !found.has(id));
    const cloud = cloudOn();
    if (missing.length && cloud) {
      try {
        for (const row of await cloud.readQuestions(missing)) found.set(row.id, cachedQuestion(row));
      } catch (err) {
        Log.warn('history', 'fetch questions: ' + errorText(err));
      }
    }
    return found;
  },

  async openReview(result) {
    const questions = await this._questionsOf(result);
    const cards = (result.detail || []).map((d, i) => {
      const q = questions.get(d.qid);
      if (!q) return html`<article class="review-q is-missing"><div class="quiz-q-meta">Câu ${i + 1}: (Không tải được nội dung câu hỏi)</div></article>`;
      const choices = normalizeChoices(q.choices) || [];
      return html`<article class="review-q ${d.ok ? 'is-ok' : 'is-bad'}">
        <div class="quiz-q-meta">Câu ${i + 1}${q.chapter && html` · ${q.chapter}`}${q.difficulty && html` · ${q.difficulty}`} <span class="badge tone-${d.ok ? 'green' : 'red'}">${d.ok ? 'ĐÚNG' : 'SAI'}</span></div>
        <div class="quiz-q-stem">${q.stem}</div>
        ${reviewChoices({ ...q, choices, correct: d.correct || q.correct }, d.picked, { wrong: '← chọn' })}
      </article>`;
    });
    const markup = html`<header class="panel-head">
        <div><div>${typeBadge(result)}${result.timeout && html` <span class="badge tone-red">Hết giờ</span>`}</div>
          <h2 class="dlg-title">${result.examTitle}</h2>
          <p class="muted">${fmtDate(result.submittedAt)} · Làm trong ${minSec(result.duration)}</p></div>
        <div class="panel-score"><small>ĐIỂM</small><b class="score-${scoreBand(result.score)}">${scoreText(result.score)}</b><small>${result.correct}/${result.total}</small></div>
        <button type="button" class="icon-btn" data-action="close" aria-label="Đóng">×</button>
      </header>
      <div class="panel-body review-list">${cards}</div>
      <div class="dlg-actions"><button type="button" class="btn btn-ghost" data-action="close">Đóng</button><button type="button" class="btn btn-primary" data-action="redo">Làm lại bài này</button></div>`;
    return openPanel(markup, {
      className: 'hist-review',
      onAction: (action, el, close) => {
        if (action === 'redo') {
          close();
          this._redo(result);
        }
      },
    });
  },

  // ---- retake ----

  /** A new practice exam with the attempt's questions, started at once. */
  async _redo(result) {
    const ids = (result.detail || []).map((d) => d.qid).filter(Boolean);
    if (!ids.length) {
      toast('Bài này không có câu hỏi để làm lại', 'warn');
      return null;
    }
    const found = await localQuestions(ids);
    const missing = ids.filter((id) => !found.has(id));
    const cloud = cloudOn();
    if (missing.length && cloud) {
      try {
        await cloud.cacheQuestions(missing);
      } catch (err) {
        Log.warn('history', 'redo fetch questions: ' + errorText(err));
      }
    }
    const n = new Set(ids).size;
    return startPractice({ ids, title: examTitles.retake(result.examTitle), tag: 'history', toastText: `✓ Bắt đầu làm lại ${n} câu` });
  },
};
