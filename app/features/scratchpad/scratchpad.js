// The scratchpad (module Scratchpad): while an attempt runs on the quiz page, a floating "Nháp"
// button opens a panel of ten small tools beside the questions. Its content stays on this machine,
// per exam, under "scratchpad:" + exam id; it survives a reload and is deleted at submission. The quiz
// calls mountForExam(exam) when an attempt starts or resumes and cleanupForExam(examId) when it ends.
import { DB } from '../../foundation/db.js';
import { Prefs } from '../../foundation/prefs.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { openOverlays } from '../../foundation/overlay.js';
import { Nav } from '../../shell/nav.js';
import { examSubjectGrade, choosePreset, toolTabs, PRESETS, TOOL_KEYS, QUESTIONS_LOOKED_AT } from './presets.js';
import { pressKey, freshCalc, isCalcState, ERROR_TEXT } from './calculator.js';
import {
  readCanvas, freshCanvas, readCounter, counterAction, readNumberLine, numberLineJump, readAbacus, abacusClick, readNotes, removeNote,
  readFraction, fractionCell, fractionStep, readShapes, addShape, changeSelected, shapePath, SHAPE_TURN_DEG,
} from './tools.js';
import { fabView, panelView } from './scratchpad-view.js';

export const KEY_PREFIX = 'scratchpad:';
export const WIDTH_KEY = 'voxamel_scratchpad_w';
const QUIZ_PAGE = 's-quiz';
const DEFAULT_WIDTH_PX = 560;
const MIN_WIDTH_PX = 320;
const MAX_WIDTH_SHARE = 0.8;
const SAVE_DELAY_MS = 400;
const CLEAR_CONFIRM_MS = 2500;
const FLASH_MS = 400;
const TYPING = 'input, textarea, select, [contenteditable=""], [contenteditable="true"]';

/** Every tool's state read from a saved value; wrong shapes give fresh states. */
function readState(s) {
  const o = s && typeof s === 'object' && !Array.isArray(s) ? s : {};
  return {
    counter: readCounter(o.counter),
    numline: readNumberLine(o.numline),
    abacus: readAbacus(o.abacus),
    calc: isCalcState(o.calc) ? o.calc : freshCalc(),
    notes: readNotes(o.notes),
    fraction: readFraction(o.fraction),
    shapes: readShapes(o.shapes),
  };
}

/** A saved scratchpad is { tool, canvas, state } with a known tool; anything else is unreadable. */
export function readSaved(value) {
  if (!value || typeof value !== 'object' || Array.isArray(value) || !TOOL_KEYS.has(value.tool)) return null;
  if (value.state !== undefined && (typeof value.state !== 'object' || Array.isArray(value.state))) return null;
  return { tool: value.tool, canvas: readCanvas(value.canvas), state: readState(value.state) };
}

const emptyPad = () => ({
  examId: null, subject: '', grade: '', preset: 'general', tool: 'canvas', canvas: freshCanvas(), state: readState(null), maximised: false,
});

export const Scratchpad = {
  pad: emptyPad(),
  isOpen: false,
  width: DEFAULT_WIDTH_PX,
  _saveTimer: null,
  _clearTimer: null,
  _confirmClear: false,
  _mountSeq: 0,
  _keys: false,
  _fab: null,
  _panel: null,
  _drag: null,

  /** The stored width and the keys (N toggles, Escape closes). Runs when an attempt mounts the pad:
   *  before that the pad has nothing to show, so start-up does not load it. */
  init() {
    const w = Number(Prefs.get(WIDTH_KEY));
    this.width = Number.isFinite(w) && w >= MIN_WIDTH_PX ? w : DEFAULT_WIDTH_PX;
    if (this._keys) return;
    this._keys = true;
    document.addEventListener('keydown', (e) => this._onKey(e));
  },

  _onKey(e) {
    if (e.key === 'Escape') {
      if (this.isOpen && !openOverlays()) this.close();
      return;
    }
    if ((e.key !== 'n' && e.key !== 'N') || e.ctrlKey || e.metaKey || e.altKey) return;
    const t = e.target;
    if (t && typeof t.closest === 'function' && (t.closest(TYPING) || t.isContentEditable)) return;
    if (!this.pad.examId || openOverlays()) return;
    e.preventDefault();
    this.toggle();
  },

  /** The attempt at `exam` starts or resumes: its preset, its saved state and the button. */
  async mountForExam(exam) {
    if (!exam || !exam.id) return;
    this.init();
    this._flush();
    const seq = ++this._mountSeq;
    const questions = [];
    if (!(exam.subject && exam.grade)) {
      for (const id of (exam.questionIds || []).slice(0, QUESTIONS_LOOKED_AT)) questions.push(await DB.get('questions', id).catch(() => null));
    }
    if (seq !== this._mountSeq) return;
    const { subject, grade } = examSubjectGrade(exam, questions);
    const preset = choosePreset(subject, grade);
    const pad = { ...emptyPad(), examId: exam.id, subject, grade, preset, tool: PRESETS[preset].opens };
    const saved = readSaved(Prefs.getJSON(KEY_PREFIX + exam.id, null));
    let resetCalc = false;
    if (saved) {
      Object.assign(pad, { tool: saved.tool, canvas: saved.canvas, state: saved.state });
      if (pad.state.calc.display === ERROR_TEXT) {
        pad.state.calc = freshCalc();
        resetCalc = true;
      }
    }
    this.pad = pad;
    if (resetCalc) this._save();
    this._showFab();
    if (this.isOpen) this._draw();
  },

  /** The attempt at `examId` was submitted or dropped: its state is deleted, the button and panel go. */
  cleanupForExam(examId) {
    if (!examId) return;
    clearTimeout(this._saveTimer);
    this._saveTimer = null;
    Prefs.remove(KEY_PREFIX + examId);
    if (this.pad.examId !== examId) return;
    this._mountSeq++;
    this.close({ save: false });
    this.pad = emptyPad();
    this._fab?.remove();
    this._fab = null;
  },

  // ---- saving ----

  _save() {
    clearTimeout(this._saveTimer);
    this._saveTimer = null;
    const { examId, tool, canvas, state } = this.pad;
    if (!examId) return;
    Prefs.setJSON(KEY_PREFIX + examId, { tool, canvas, state });
  },

  _saveSoon() {
    clearTimeout(this._saveTimer);
    if (!this.pad.examId) return;
    this._saveTimer = setTimeout(() => this._save(), SAVE_DELAY_MS);
  },

  /** A pending save written now, to the exam it belongs to. */
  _flush() {
    if (this._saveTimer) this._save();
  },

  // ---- panel ----

  _showFab() {
    if (this._fab && this._fab.isConnected) return;
    const holder = document.createElement('div');
    setHTML(holder, fabView());
    this._fab = holder.firstElementChild;
    this._fab.addEventListener('click', () => this.toggle());
    document.body.appendChild(this._fab);
  },

  open() {
    if (!this.pad.examId || !Nav.isShowing(QUIZ_PAGE)) return false;
    this.isOpen = true;
    if (!this._panel) this._buildPanel();
    this._panel.hidden = false;
    document.body.classList.add('scratch-open');
    this._applyWidth();
    this._draw();
    return true;
  },

  close({ save = true } = {}) {
    if (save && this.isOpen) this._save();
    this.isOpen = false;
    if (this._panel) this._panel.hidden = true;
    document.body.classList.remove('scratch-open');
  },

  toggle() {
    if (this.isOpen) this.close();
    else this.open();
  },

  _applyWidth() {
    const w = this.pad.maximised ? window.innerWidth : Math.round(this.width);
    document.body.style.setProperty('--scratch-w', w + 'px');
    this._panel?.classList.toggle('is-max', this.pad.maximised);
  },

  _buildPanel() {
    const panel = document.createElement('aside');
    panel.className = 'scratch-panel';
    panel.setAttribute('aria-label', 'Giấy nháp');
    panel.addEventListener('click', (e) => this._onClick(e));
    panel.addEventListener('input', (e) => this._onInput(e));
    panel.addEventListener('pointerdown', (e) => this._onPointerDown(e));
    document.body.appendChild(panel);
    this._panel = panel;
  },

  _draw() {
    if (!this._panel || !this.isOpen) return;
    setHTML(this._panel, panelView(this.pad, { tabs: toolTabs(this.pad.preset), confirmClear: this._confirmClear }));
    if (this.pad.tool === 'canvas') this._paintCanvas();
    if (this.pad.tool === 'shapes') this._measureBoard();
  },

  /** A change to one tool's state: kept, saved (now or soon) and drawn. */
  _set(key, value, { soon = false, redraw = true } = {}) {
    this.pad.state[key] = value;
    if (soon) this._saveSoon();
    else this._save();
    if (redraw) this._draw();
  },

  _onClick(e) {
    const el = e.target.closest && e.target.closest('[data-action]');
    if (!el || !this._panel.contains(el)) return;
    const { action, value } = el.dataset;
    const st = this.pad.state;
    switch (action) {
      case 'close': return this.close();
      case 'maximise':
        this.pad.maximised = !this.pad.maximised;
        this._applyWidth();
        return this._draw();
      case 'clear': return this._clear();
      case 'tool':
        if (!TOOL_KEYS.has(value)) return undefined;
        this.pad.tool = value;
        this._save();
        return this._draw();
      case 'pen-colour':
        this.pad.canvas.color = value;
        this._save();
        return this._draw();
      case 'pen-size':
        this.pad.canvas.size = Number(value);
        this._save();
        return this._draw();
      case 'undo':
        this.pad.canvas.strokes.pop();
        this._saveSoon();
        return this._paintCanvas();
      case 'counter-token': return this._set('counter', { ...st.counter, token: value });
      case 'counter-add': return this._set('counter', counterAction(st.counter, 'add'));
      case 'counter-remove': return this._set('counter', counterAction(st.counter, 'remove'));
      case 'counter-give': return this._set('counter', counterAction(st.counter, 'give'));
      case 'counter-take': return this._set('counter', counterAction(st.counter, 'take'));
      case 'numline': return this._set('numline', numberLineJump(st.numline, Number(value)));
      case 'bead': return this._set('abacus', abacusClick(st.abacus, Number(el.dataset.row), Number(value)));
      case 'calc-key': return this._set('calc', pressKey(st.calc, value));
      case 'formula': return this._copy(el, value);
      case 'fraction-cell': return this._set('fraction', fractionCell(st.fraction, Number(value)));
      case 'fraction-total': return this._set('fraction', fractionStep(st.fraction, 'total', Number(value)));
      case 'fraction-shaded': return this._set('fraction', fractionStep(st.fraction, 'shaded', Number(value)));
      case 'shape-add': return this._set('shapes', addShape(st.shapes, value));
      case 'shape-colour': return this._set('shapes', changeSelected({ ...st.shapes, color: value }, () => ({ color: value })));
      case 'shape-turn': return this._set('shapes', changeSelected(st.shapes, (x) => ({ rot: (x.rot + SHAPE_TURN_DEG) % 360 })));
      case 'shape-remove': return this._set('shapes', { ...st.shapes, items: st.shapes.items.filter((x) => x.id !== st.shapes.selected), selected: null });
      case 'shape-clear': return this._set('shapes', { ...st.shapes, items: [], selected: null });
      case 'note-add': return this._set('notes', { items: [...st.notes.items, ''] });
      case 'note-remove': return this._set('notes', removeNote(st.notes, Number(value)));
      default: return undefined;
    }
  },

  _onInput(e) {
    const role = e.target.dataset && e.target.dataset.role;
    if (role === 'note') {
      const items = [...this.pad.state.notes.items];
      items[Number(e.target.dataset.value)] = e.target.value;
      this._set('notes', { items }, { soon: true, redraw: false });
    } else if (role === 'shape-size') {
      const s = Number(e.target.value);
      const shapes = changeSelected(this.pad.state.shapes, () => ({ s }));
      this._set('shapes', shapes, { soon: true, redraw: false });
      const x = shapes.items.find((it) => it.id === shapes.selected);
      const el = x && this._panel.querySelector(`[data-shape="${x.id}"]`);
      if (el) el.setAttribute('d', shapePath(x.type, x.s));
    }
  },

  /** First press asks ("Xoá thật?"), a second within 2.5 s clears the current tool. */
  _clear() {
    if (!this._confirmClear) {
      this._confirmClear = true;
      clearTimeout(this._clearTimer);
      this._clearTimer = setTimeout(() => {
        this._confirmClear = false;
        this._draw();
      }, CLEAR_CONFIRM_MS);
      return this._draw();
    }
    clearTimeout(this._clearTimer);
    this._confirmClear = false;
    const tool = this.pad.tool;
    if (tool === 'canvas') this.pad.canvas.strokes = [];
    else {
      const key = { numberline: 'numline', 'calc-sci': 'calc' }[tool] || tool;
      if (key in this.pad.state) this.pad.state[key] = readState({})[key];
    }
    this._save();
    return this._draw();
  },

  async _copy(el, text) {
    try {
      await navigator.clipboard.writeText(text);
    } catch {
      /* no clipboard here: the formula stays on screen */
    }
    el.classList.add('is-copied');
    setTimeout(() => el.classList.remove('is-copied'), FLASH_MS);
  },

  // ---- pointer: the drag edge, drawing, moving shapes ----

  _onPointerDown(e) {
    const role = e.target.dataset && e.target.dataset.role;
    if (role === 'edge') return this._dragEdge(e);
    if (role === 'canvas') return this._drawStroke(e);
    const shapeEl = e.target.closest && e.target.closest('[data-shape]');
    if (shapeEl) return this._dragShape(e, Number(shapeEl.dataset.shape));
    return undefined;
  },

  _track(e, onMove, onUp) {
    const move = (ev) => onMove(ev);
    const up = (ev) => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      onUp(ev);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  },

  _dragEdge(e) {
    if (this.pad.maximised) return;
    e.preventDefault();
    this._track(e, (ev) => {
      this.width = Math.max(MIN_WIDTH_PX, Math.min(window.innerWidth * MAX_WIDTH_SHARE, window.innerWidth - ev.clientX));
      this._applyWidth();
    }, () => Prefs.set(WIDTH_KEY, String(Math.round(this.width))));
  },

  _canvasEl() {
    return this._panel && this._panel.querySelector('[data-role="canvas"]');
  },

  /** The drawing area follows its box: sized to it and redrawn from the strokes. */
  _paintCanvas() {
    const cv = this._canvasEl();
    if (!cv || typeof cv.getContext !== 'function') return;
    const box = cv.parentElement.getBoundingClientRect();
    cv.width = Math.max(1, Math.round(box.width));
    cv.height = Math.max(1, Math.round(box.height));
    const ctx = cv.getContext('2d');
    if (!ctx) return;
    ctx.clearRect(0, 0, cv.width, cv.height);
    for (const s of this.pad.canvas.strokes) this._strokeLine(ctx, s);
  },

  _strokeLine(ctx, s) {
    const p = s.points;
    if (p.length < 2) return;
    ctx.strokeStyle = s.color;
    ctx.lineWidth = s.size;
    ctx.lineCap = 'round';
    ctx.lineJoin = 'round';
    ctx.beginPath();
    ctx.moveTo(p[0], p[1]);
    for (let i = 2; i < p.length; i += 2) ctx.lineTo(p[i], p[i + 1]);
    if (p.length === 2) ctx.lineTo(p[0] + 0.01, p[1]);
    ctx.stroke();
  },

  _drawStroke(e) {
    const cv = e.target;
    const rect = cv.getBoundingClientRect();
    const at = (ev) => [Math.round(ev.clientX - rect.left), Math.round(ev.clientY - rect.top)];
    const stroke = { color: this.pad.canvas.color, size: this.pad.canvas.size, points: at(e) };
    const ctx = cv.getContext && cv.getContext('2d');
    e.preventDefault();
    this._track(e, (ev) => {
      stroke.points.push(...at(ev));
      if (ctx) this._strokeLine(ctx, stroke);
    }, () => {
      this.pad.canvas.strokes.push(stroke);
      this._saveSoon();
    });
  },

  _measureBoard() {
    const board = this._panel.querySelector('[data-role="board"]');
    if (!board) return;
    const r = board.getBoundingClientRect();
    if (r.width > 0 && r.height > 0) {
      const size = { w: Math.round(r.width), h: Math.round(r.height) };
      const cur = this.pad.state.shapes.size;
      if (cur.w !== size.w || cur.h !== size.h) {
        this.pad.state.shapes = { ...this.pad.state.shapes, size };
        board.setAttribute('viewBox', `0 0 ${size.w} ${size.h}`);
      }
    }
  },

  _dragShape(e, id) {
    e.preventDefault();
    const board = this._panel.querySelector('[data-role="board"]');
    const rect = board.getBoundingClientRect();
    const shapes = this.pad.state.shapes;
    const scaleX = rect.width ? shapes.size.w / rect.width : 1;
    const scaleY = rect.height ? shapes.size.h / rect.height : 1;
    this.pad.state.shapes = { ...shapes, selected: id };
    this._track(e, (ev) => {
      const cx = Math.round((ev.clientX - rect.left) * scaleX);
      const cy = Math.round((ev.clientY - rect.top) * scaleY);
      this.pad.state.shapes = changeSelected(this.pad.state.shapes, () => ({ cx, cy }));
      const el = this._panel.querySelector(`[data-shape="${id}"]`);
      const x = this.pad.state.shapes.items.find((s) => s.id === id);
      if (el && x) el.setAttribute('transform', `translate(${x.cx} ${x.cy}) rotate(${x.rot})`);
    }, () => {
      this._save();
      this._draw();
    });
  },
};
