// The scratchpad's markup: the floating button, the panel frame and one view per tool. Pure
// functions of the in-memory scratchpad; every value goes in through `html`.
import { html } from '../../foundation/html.js';
import { BASIC_KEYS, SCIENCE_KEYS } from './calculator.js';
import {
  PEN_COLOURS, PEN_SIZES, COUNTER_TOKENS, NUMBER_LINE_MAX, ABACUS_BEADS, FORMULAS, SHAPE_TYPES, SHAPE_COLOURS, SHAPE_SIZE,
  fractionFigures, shapePath,
} from './tools.js';

export function fabView() {
  return html`<button type="button" class="scratch-fab" data-action="toggle" title="Mở giấy nháp (phím tắt: N)">✏️ Nháp</button>`;
}

const tokenRow = (token, n) => html`<span class="scratch-tokens">${Array.from({ length: n }, () => token).join(' ')}</span>`;

const VIEWS = {
  canvas: (pad) => html`<div class="scratch-tools-row">
      ${PEN_COLOURS.map((c) => html`<button type="button" class="scratch-swatch${pad.canvas.color === c ? ' is-on' : ''}" data-action="pen-colour" data-value="${c}" style="background:${c}" aria-label="${c}"></button>`)}
      ${PEN_SIZES.map((s) => html`<button type="button" class="chip${pad.canvas.size === s ? ' is-on' : ''}" data-action="pen-size" data-value="${s}">${s}</button>`)}
      <button type="button" class="btn btn-ghost" data-action="undo">↶ Hoàn tác</button>
    </div>
    <div class="scratch-draw"><canvas class="scratch-canvas" data-role="canvas"></canvas></div>`,

  counter: (pad) => {
    const c = pad.state.counter;
    return html`<div class="scratch-tools-row">${COUNTER_TOKENS.map((t) => html`<button type="button" class="chip${c.token === t ? ' is-on' : ''}" data-action="counter-token" data-value="${t}">${t}</button>`)}</div>
      <div class="scratch-boxes">
        <div class="scratch-box" data-action="counter-add"><b>Tôi có</b>${tokenRow(c.token, c.have)}<small>Số lượng: ${c.have}</small></div>
        <div class="scratch-box"><b>Cho đi</b>${tokenRow(c.token, c.given)}<small>Số lượng: ${c.given}</small></div>
      </div>
      <div class="scratch-tools-row">
        <button type="button" class="btn btn-ghost" data-action="counter-add">+ Thêm</button>
        <button type="button" class="btn btn-ghost" data-action="counter-remove">− Bớt</button>
        <button type="button" class="btn btn-ghost" data-action="counter-give">→ Cho 1</button>
        <button type="button" class="btn btn-ghost" data-action="counter-take">← Lấy lại 1</button>
      </div>
      <p class="scratch-result">Còn lại: ${c.have} ${c.token}</p>`;
  },

  numberline: (pad) => {
    const s = pad.state.numline;
    return html`<div class="scratch-numline" title="${'Thước số 0–' + NUMBER_LINE_MAX}">${Array.from({ length: NUMBER_LINE_MAX + 1 }, (_, n) => html`<button type="button" class="scratch-cell${s.pos === n ? ' is-on' : ''}" data-action="numline" data-value="${n}">${n}</button>`)}</div>
      <p class="scratch-result">Đang ở số ${s.pos}</p>
      <ol class="scratch-lines">${s.lines.map((l) => html`<li>${l}</li>`)}</ol>`;
  },

  abacus: (pad) => {
    const a = pad.state.abacus;
    return html`<div class="scratch-abacus">${a.rows.map((count, row) => html`<div class="scratch-abacus-row">${Array.from({ length: ABACUS_BEADS }, (_, i) => html`<button type="button" class="scratch-bead bead-${row ? 'blue' : 'red'}${i < count ? ' is-on' : ''}" data-action="bead" data-row="${row}" data-value="${i}" aria-label="${'Hạt ' + (i + 1)}"></button>`)}</div>`)}</div>
      <p class="scratch-result">Tổng: ${a.rows[0] + a.rows[1]}</p>`;
  },

  calc: (pad) => calcView(pad, false),
  'calc-sci': (pad) => calcView(pad, true),

  formulas: () => html`<p class="muted">Click để copy công thức vào clipboard</p>
    <div class="scratch-formulas">${FORMULAS.map(([name, text]) => html`<button type="button" class="scratch-formula" data-action="formula" data-value="${text}"><b>${name}</b><code>${text}</code></button>`)}</div>`,

  fraction: (pad) => {
    const f = pad.state.fraction;
    const fig = fractionFigures(f);
    return html`<div class="scratch-fraction">${Array.from({ length: f.total }, (_, i) => html`<button type="button" class="scratch-part${i < f.shaded ? ' is-on' : ''}" data-action="fraction-cell" data-value="${i}" aria-label="${'Phần ' + (i + 1)}"></button>`)}</div>
      <div class="scratch-pointer" style="margin-left:${(f.shaded / f.total) * 100}%">▲ ${fig.reduced}</div>
      <div class="scratch-tools-row"><span>Tổng số phần (mẫu)</span><button type="button" class="btn btn-ghost" data-action="fraction-total" data-value="-1">−</button><b>${f.total}</b><button type="button" class="btn btn-ghost" data-action="fraction-total" data-value="1">+</button></div>
      <div class="scratch-tools-row"><span>Số phần tô (tử)</span><button type="button" class="btn btn-ghost" data-action="fraction-shaded" data-value="-1">−</button><b>${f.shaded}</b><button type="button" class="btn btn-ghost" data-action="fraction-shaded" data-value="1">+</button></div>
      <p class="scratch-result" data-role="fraction">${fig.plain} = ${fig.reduced} = ${fig.decimal} = ${fig.percent} %</p>`;
  },

  shapes: (pad) => {
    const s = pad.state.shapes;
    const sel = s.items.find((x) => x.id === s.selected);
    return html`<div class="scratch-tools-row">${SHAPE_TYPES.map(([t, name]) => html`<button type="button" class="chip" data-action="shape-add" data-value="${t}">${name}</button>`)}</div>
      <div class="scratch-tools-row">${SHAPE_COLOURS.map((c) => html`<button type="button" class="scratch-swatch${s.color === c ? ' is-on' : ''}" data-action="shape-colour" data-value="${c}" style="background:${c}" aria-label="${c}"></button>`)}
        <button type="button" class="btn btn-ghost" data-action="shape-turn">↻ Xoay</button>
        <button type="button" class="btn btn-ghost" data-action="shape-remove">Xoá</button>
        <button type="button" class="btn btn-ghost" data-action="shape-clear">Xoá hết</button>
        ${sel && html`<input type="range" class="scratch-size" data-role="shape-size" min="${SHAPE_SIZE.min}" max="${SHAPE_SIZE.max}" value="${sel.s}">`}</div>
      <svg class="scratch-board" data-role="board" viewBox="0 0 ${s.size.w} ${s.size.h}">${s.items.map((x) => html`<path data-shape="${x.id}" d="${shapePath(x.type, x.s)}" transform="translate(${x.cx} ${x.cy}) rotate(${x.rot})" stroke="${x.color}" stroke-width="2.5" fill="${x.color}" fill-opacity="0.15" stroke-linejoin="round"${x.id === s.selected ? html` class="is-selected"` : ''}></path>`)}</svg>`;
  },

  notes: (pad) => html`<div class="scratch-notes">${pad.state.notes.items.map((text, i) => html`<div class="scratch-note"><textarea data-role="note" data-value="${i}" placeholder="Gõ ghi chú, dàn ý, suy nghĩ của em..." rows="4">${text}</textarea><button type="button" class="icon-btn" data-action="note-remove" data-value="${i}" aria-label="Xoá ghi chú">×</button></div>`)}</div>
    <button type="button" class="btn btn-ghost" data-action="note-add">+ Thêm ghi chú mới</button>`,
};

function calcView(pad, science) {
  const c = pad.state.calc;
  const keys = science ? [...SCIENCE_KEYS, ...BASIC_KEYS] : BASIC_KEYS;
  return html`<div class="scratch-calc">
    <output class="scratch-display" data-role="display">${c.display}</output>
    <div class="scratch-keys${science ? ' is-sci' : ''}">${keys.map((k) => html`<button type="button" class="scratch-key${k === '=' ? ' is-eq' : ''}" data-action="calc-key" data-value="${k}">${k}</button>`)}</div>
  </div>`;
}

/** The panel: header, tabs, the current tool and the footer. */
export function panelView(pad, { tabs, confirmClear }) {
  const where = [pad.subject, pad.grade].filter(Boolean).join(' · ');
  const view = VIEWS[pad.tool] || VIEWS.canvas;
  return html`<div class="scratch-edge" data-role="edge" aria-hidden="true"></div>
    <header class="scratch-head"><div><b>Giấy nháp</b>${where && html` <small>${where}</small>`}</div>
      <div class="scratch-head-actions">
        <button type="button" class="btn btn-ghost" data-action="maximise">${pad.maximised ? 'Thu nhỏ' : 'Toàn màn hình'}</button>
        <button type="button" class="btn btn-ghost${confirmClear ? ' btn-danger' : ''}" data-action="clear">${confirmClear ? 'Xoá thật?' : 'Xoá hết'}</button>
        <button type="button" class="btn btn-ghost" data-action="close">Đóng (Esc)</button>
      </div></header>
    <nav class="scratch-tabs" role="tablist">${tabs.map((t) => html`<button type="button" role="tab" class="chip${t.key === pad.tool ? ' is-on' : ''}" data-action="tool" data-value="${t.key}" title="${t.hint}" aria-selected="${t.key === pad.tool ? 'true' : 'false'}">${t.name}${t.suggested ? html` <span title="Đề xuất cho đề này">★</span>` : ''}</button>`)}</nav>
    <div class="scratch-body" data-tool="${pad.tool}">${view(pad)}</div>
    <footer class="scratch-foot">Nháp tự lưu khi em F5 · không gửi cho giáo viên · tự xoá sau khi nộp bài</footer>`;
}
