// The practice dialog's markup ("Thiết lập đề luyện tập"): tabs, segments or count presets, time
// presets, the skip and shuffle boxes and the live summary. Pure function of the dialog state.
import { html } from '../../foundation/html.js';
import { segments, countPresets, summary, TIME_PRESETS } from './practice-plan.js';

export function dialogBody(d) {
  const total = d.done.length;
  const doneCount = d.done.filter(Boolean).length;
  const c = d.choice;
  const sum = summary(c, d.done);
  return html`<header class="panel-head"><div><h2>Thiết lập đề luyện tập</h2>
      <p class="muted">File: ${d.file.name} · Có sẵn ${total} câu hỏi</p></div>
      <button type="button" class="icon-btn" data-action="close" aria-label="Đóng">×</button></header>
    <div class="panel-body su-dialog">
      ${doneCount > 0 && html`<div class="alert alert-info su-done"><p>Bạn đã làm ${doneCount}/${total} câu trong tài liệu này — đoạn gợi ý bên dưới giúp ôn tiếp KHÔNG trùng.</p>
        <label><input type="checkbox" data-field="skipDone"${c.skipDone ? html` checked` : ''}> Bỏ qua câu ĐÃ LÀM (còn lại ${total - doneCount} câu chưa làm)</label></div>`}
      <div class="chips" role="tablist">
        <button type="button" class="chip${c.tab === 'range' ? ' is-on' : ''}" data-action="tab" data-tab="range">Theo đoạn (thứ tự tài liệu)</button>
        <button type="button" class="chip${c.tab === 'random' ? ' is-on' : ''}" data-action="tab" data-tab="random">Ngẫu nhiên</button>
      </div>
      ${c.tab === 'range'
    ? html`<div class="su-segments">${segments(d.done).map((s) => html`<button type="button" class="btn btn-ghost su-seg" data-action="segment" data-a="${s.a}" data-b="${s.b}">Câu ${s.a}–${s.b} <small class="${s.done === s.size ? 'tone-good' : ''}">${s.done === s.size ? 'đã làm' : s.done > 0 ? `${s.done}/${s.size} đã làm` : ''}</small></button>`)}</div>
      <div class="su-row"><label>Từ câu <input class="input" type="number" min="1" max="${total}" data-field="from" value="${c.from}"></label>
        <label>đến câu <input class="input" type="number" min="1" max="${total}" data-field="to" value="${c.to}"></label></div>`
    : html`<div class="su-row">${countPresets(total).map((n) => html`<button type="button" class="chip" data-action="count" data-n="${n}">${n}</button>`)}
        <label><input class="input" type="number" min="1" max="${total}" data-field="count" value="${c.count}"> (tối đa ${total})</label></div>`}
      <div class="su-row">${TIME_PRESETS.map(([m, label]) => html`<button type="button" class="chip" data-action="minutes" data-n="${m}">${label}</button>`)}
        <label><input class="input" type="number" min="0" max="240" data-field="minutes" value="${c.minutes}"> phút (0 = không tính giờ)</label></div>
      <label><input type="checkbox" data-field="shuffle"${c.shuffle ? html` checked` : ''}> Trộn ngẫu nhiên thứ tự câu hỏi</label>
      <p class="su-summary" data-role="summary">${sum.count ? sum.text : html`<span class="tone-warn">Không còn câu nào để làm — chọn đoạn khác hoặc bỏ tick "Bỏ qua câu đã làm".</span>`}</p>
    </div>
    <div class="dlg-actions"><button type="button" class="btn btn-ghost" data-action="close">Huỷ</button>
      <button type="button" class="btn btn-primary" data-action="go">Bắt đầu làm bài</button></div>`;
}
