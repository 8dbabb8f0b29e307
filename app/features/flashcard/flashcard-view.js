// The flashcard screen's markup: banners, filter row, the empty states and the card. Pure functions
// of the screen state; every value goes in through `html`.
import { html } from '../../foundation/html.js';
import { normalizeChoices } from '../../foundation/records.js';
import { facets } from './deck.js';

const CHIPS = [['all', 'Tất cả'], ['wrong', 'Đã làm sai'], ['correct', 'Đã làm đúng'], ['unseen', 'Chưa thi']];
const HEAD = html`<header class="page-head"><div><h1>Flashcard</h1><p class="page-sub">Lật thẻ ôn tập theo bộ đề bạn được giao và bài đã làm</p></div></header>`;

function banners(s) {
  const any = s.summary.assignments || s.summary.attempts || s.summary.personal;
  return html`${s.cloudError && html`<div class="alert alert-warn fc-warning"><b>Cảnh báo dữ liệu:</b> <span data-role="cloud-error">${s.cloudError}</span> <button type="button" class="btn btn-ghost" data-action="reload">Thử lại</button></div>`}
    <p class="fc-info">${any
    ? `Bạn có ${s.all.length} thẻ ôn tập, tổng hợp tự động từ đề được giao, bài đã làm và tài liệu bạn upload. Mỗi thẻ hiện rõ nguồn ở phía dưới.`
    : 'Thẻ ôn tập sẽ tự động xuất hiện khi bạn được giao đề, làm bài hoặc upload tài liệu.'} <a href="#" data-action="reload">Tải lại</a></p>`;
}

function filters(s) {
  const f = facets(s.all);
  return html`<div class="fc-filters">
    <div class="chips" role="tablist">${CHIPS.map(([mode, label]) => html`<button type="button" role="tab" class="chip${s.mode === mode ? ' is-on' : ''}" data-action="mode" data-mode="${mode}" aria-selected="${s.mode === mode ? 'true' : 'false'}">${label} <span class="chip-count">${f.counts[mode]}</span></button>`)}</div>
    ${f.chapters.length > 0 && html`<select class="input" data-role="chapter" aria-label="Chương"><option value="">Tất cả chương</option>${f.chapters.map((c) => html`<option value="${c}"${s.chapter === c ? html` selected` : ''}>${c}</option>`)}</select>`}
    ${f.difficulties.length > 0 && html`<select class="input" data-role="difficulty" aria-label="Độ khó"><option value="">Mọi độ khó</option>${f.difficulties.map((d) => html`<option value="${d}"${s.difficulty === d ? html` selected` : ''}>${d}</option>`)}</select>`}
  </div>`;
}

function emptyDeck(s) {
  if (!s.all.length) {
    return html`<div class="alert alert-warn fc-none"><h2>Bạn chưa có thẻ ôn tập nào</h2>
      <p>Chỉ những câu hỏi có nguồn rõ ràng mới thành thẻ: câu trong đề giáo viên giao, câu em đã làm, và câu từ tài liệu em upload.</p>
      <ul>
        <li><a href="#" data-go="student/home">Tham gia một lớp</a> để nhận đề được giao</li>
        <li><a href="#" data-go="student/quiz">Làm thử một đề</a> — câu đã làm sẽ thành thẻ</li>
        <li><a href="#" data-go="student/upload">Upload tài liệu cá nhân</a> có câu hỏi trắc nghiệm</li>
      </ul></div>`;
  }
  const text = s.mode === 'wrong' ? 'Tuyệt vời! Bạn chưa làm sai câu nào trong bộ này.'
    : s.mode === 'unseen' ? 'Bạn đã làm hết các câu trong bộ này rồi.' : 'Không có câu nào khớp bộ lọc. Hãy thử bộ lọc khác.';
  return html`<div class="empty-state fc-empty"><p>${text}</p></div>`;
}

function provenance(card) {
  if (card._isPersonal) return html`<span>Câu cá nhân</span> <a href="#" data-go="student/upload">Quản lý tài liệu ↗</a>`;
  const src = card._sources;
  if (src.length) {
    const first = src[0];
    return html`<span>"${first.title}"${first.className ? ` (${first.className})` : ''}${src.length > 1 ? ` và ${src.length - 1} đề khác` : ''}</span> <a href="#" data-go="student/home">Mở đề ↗</a>`;
  }
  if (card._attempt) return html`<span>${card._attempt.lastExamTitle || '—'}</span> <a href="#" data-go="student/history">Xem lại bài làm ↗</a>`;
  return html`<span>Không rõ nguồn</span>`;
}

function statusBadge(card, seen) {
  const badge = card._status === 'correct'
    ? html`<span class="badge fc-status tone-good">Đã làm đúng trong bài kiểm tra</span>`
    : card._status === 'wrong'
      ? html`<span class="badge fc-status tone-bad">Đã làm sai trong bài kiểm tra (chọn ${card._attempt?.lastPicked || '?'})</span>`
      : html`<span class="badge fc-status" title="Bạn chưa nộp bài kiểm tra nào chứa câu này">Chưa thi câu này</span>`;
  return html`${badge}${seen && html` <span class="badge fc-seen">Đã ôn</span>`}`;
}

function cardView(s) {
  const n = s.deck.length;
  const card = s.deck[s.index];
  const choices = normalizeChoices(card.choices) || [];
  const right = choices.find((c) => c.key === card.correct);
  const picked = card._attempt?.lastPicked;
  const seenInDeck = s.deck.filter((c) => s.seen.has(c.id)).length;
  return html`<div class="fc-card-wrap">
    <p class="fc-sub">Thẻ ${s.index + 1} / ${n}${card.chapter ? ` · ${card.chapter}` : ''}${card.difficulty ? ` · ${card.difficulty}` : ''}</p>
    <div class="fc-badges">${statusBadge(card, s.seen.has(card.id))}</div>
    <div class="fc-progress"><span style="width:${((s.index + 1) / n) * 100}%"></span></div>
    <div class="fc-card${s.flipped ? ' is-flipped' : ''}" data-action="flip" role="button" tabindex="0">
      ${s.flipped
    ? html`<small class="fc-cap">ĐÁP ÁN</small><b class="fc-key">${card.correct}</b><p class="fc-answer">${right ? right.text : ''}</p>
        <ul class="fc-others">${choices.filter((c) => c.key !== card.correct).map((c) => html`<li class="${c.key === picked ? 'fc-picked' : ''}">${c.key}. ${c.text}${c.key === picked ? ' ← bạn chọn' : ''}</li>`)}</ul>
        ${card.sourceQuote && html`<blockquote class="fc-quote">${card.sourceQuote}</blockquote>`}`
    : html`<small class="fc-cap">CÂU HỎI</small><p class="fc-stem">${card.stem}</p><small class="fc-hint">Click để lật xem đáp án</small>`}
    </div>
    <p class="fc-origin">${provenance(card)}</p>
    <div class="fc-controls">
      <button type="button" class="btn btn-ghost" data-action="prev"${s.index === 0 ? html` disabled` : ''}>← Trước</button>
      <button type="button" class="btn btn-primary" data-action="flip">${s.flipped ? 'Lật lại' : 'Lật thẻ'}</button>
      <button type="button" class="btn btn-ghost" data-action="next"${s.index >= n - 1 ? html` disabled` : ''}>Sau →</button>
    </div>
    <div class="fc-controls">
      <button type="button" class="btn btn-ghost" data-action="shuffle">Trộn lại</button>
      <button type="button" class="btn btn-primary" data-action="test">Làm bài kiểm tra với ${n} câu</button>
    </div>
    <p class="fc-foot">Đã ôn ${seenInDeck}/${n} thẻ · Lật thẻ chỉ để ôn lại; chỉ khi làm bài kiểm tra thì kết quả đúng/sai mới được cập nhật.</p>
  </div>`;
}

export function flashcardView(s) {
  return html`${HEAD}${banners(s)}${filters(s)}${s.deck.length ? cardView(s) : emptyDeck(s)}`;
}
