// The scratchpad tools' state and what a click does to it: plain data in, plain data out, so the
// saved state is exactly what the panel shows. Every reader checks the shape it is given: a saved
// state of the wrong shape gives the tool's fresh state.

export const PEN_COLOURS = Object.freeze(['#1f2937', '#dc2626', '#2563eb', '#16a34a', '#d97706', '#7c3aed']);
export const PEN_SIZES = Object.freeze([2, 4, 8, 14]);
export const COUNTER_TOKENS = Object.freeze(['🍎', '🌸', '⚽', '🎯', '⭐', '✨', '🎈', '🚀']);
export const NUMBER_LINE_MAX = 20;
export const NUMBER_LINE_SHOWN = 8;
export const ABACUS_BEADS = 10;
export const FRACTION_MAX = 24;
export const SHAPE_TYPES = Object.freeze([
  ['square', 'Vuông'], ['rect', 'Chữ nhật'], ['circle', 'Tròn'], ['ellipse', 'Bầu dục'], ['triangle', 'Tam giác'],
  ['right', 'Vuông góc'], ['pentagon', 'Ngũ giác'], ['hexagon', 'Lục giác'], ['star', 'Sao'], ['arrow', 'Mũi tên'],
]);
export const SHAPE_COLOURS = Object.freeze(['#2563eb', '#dc2626', '#16a34a', '#d97706', '#7c3aed', '#0f172a']);
export const SHAPE_SIZE = Object.freeze({ initial: 50, min: 14, max: 130 });
export const SHAPE_TURN_DEG = 15;
export const BOARD = Object.freeze({ w: 400, h: 300 });
export const FORMULAS = Object.freeze([
  ['Đạo hàm cơ bản', "(x^n)' = n·x^(n−1)"],
  ['Tích phân cơ bản', '∫ x^n dx = x^(n+1)/(n+1) + C'],
  ['Lượng giác', 'sin²α + cos²α = 1'],
  ['Hệ thức Vi-ét', 'x₁+x₂ = −b/a, x₁·x₂ = c/a'],
  ['PT bậc 2', 'x = (−b ± √(b²−4ac)) / 2a'],
  ['Bunyakovsky', '(a₁b₁+a₂b₂)² ≤ (a₁²+a₂²)(b₁²+b₂²)'],
]);

const isObj = (v) => !!v && typeof v === 'object' && !Array.isArray(v);
const whole = (v, lo, hi, dflt) => (Number.isInteger(v) && v >= lo && v <= hi ? v : dflt);
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

// ---- drawing ----

export const freshCanvas = () => ({ strokes: [], color: PEN_COLOURS[0], size: 4 });
const isStroke = (s) => isObj(s) && typeof s.color === 'string' && Number.isFinite(s.size) && Array.isArray(s.points) && s.points.every(Number.isFinite);
export function readCanvas(c) {
  if (!isObj(c) || !Array.isArray(c.strokes) || !c.strokes.every(isStroke)) return freshCanvas();
  return {
    strokes: c.strokes,
    color: PEN_COLOURS.includes(c.color) ? c.color : PEN_COLOURS[0],
    size: PEN_SIZES.includes(c.size) ? c.size : 4,
  };
}

// ---- counters ----

export const freshCounter = () => ({ token: COUNTER_TOKENS[0], have: 0, given: 0 });
export function readCounter(s) {
  if (!isObj(s)) return freshCounter();
  return { token: COUNTER_TOKENS.includes(s.token) ? s.token : COUNTER_TOKENS[0], have: whole(s.have, 0, 999, 0), given: whole(s.given, 0, 999, 0) };
}
export function counterAction(s, action) {
  const c = readCounter(s);
  if (action === 'add') c.have++;
  else if (action === 'remove') c.have = Math.max(0, c.have - 1);
  else if (action === 'give' && c.have > 0) {
    c.have--;
    c.given++;
  } else if (action === 'take' && c.given > 0) {
    c.given--;
    c.have++;
  }
  return c;
}

// ---- number line ----

export const freshNumberLine = () => ({ pos: 0, lines: [] });
export function readNumberLine(s) {
  if (!isObj(s) || !Array.isArray(s.lines) || !s.lines.every((l) => typeof l === 'string')) return freshNumberLine();
  return { pos: whole(s.pos, 0, NUMBER_LINE_MAX, 0), lines: s.lines.slice(-NUMBER_LINE_SHOWN) };
}
/** A jump to `n`: the line "a + d = n" (or "a − d = n" going down) and the new position. */
export function numberLineJump(s, n) {
  const cur = readNumberLine(s);
  const to = whole(n, 0, NUMBER_LINE_MAX, cur.pos);
  const d = Math.abs(to - cur.pos);
  const line = `${cur.pos} ${to >= cur.pos ? '+' : '−'} ${d} = ${to}`;
  return { pos: to, lines: [...cur.lines, line].slice(-NUMBER_LINE_SHOWN) };
}

// ---- abacus ----

export const freshAbacus = () => ({ rows: [5, 3] });
export function readAbacus(s) {
  if (!isObj(s) || !Array.isArray(s.rows) || s.rows.length !== 2) return freshAbacus();
  return { rows: s.rows.map((n) => whole(n, 0, ABACUS_BEADS, 0)) };
}
/** Bead i of a row: count i when i is below the count, else i + 1. */
export function abacusClick(s, row, i) {
  const a = readAbacus(s);
  if (row !== 0 && row !== 1) return a;
  const count = a.rows[row];
  a.rows[row] = i < count ? i : Math.min(ABACUS_BEADS, i + 1);
  return a;
}

// ---- notes ----

export const freshNotes = () => ({ items: [''] });
export function readNotes(s) {
  if (!isObj(s) || !Array.isArray(s.items) || !s.items.length || !s.items.every((t) => typeof t === 'string')) return freshNotes();
  return { items: s.items };
}
export function removeNote(s, i) {
  const items = readNotes(s).items.filter((_, k) => k !== i);
  return { items: items.length ? items : [''] };
}

// ---- fractions ----

export const freshFraction = () => ({ total: 12, shaded: 4 });
export function readFraction(s) {
  if (!isObj(s)) return freshFraction();
  const total = whole(s.total, 1, FRACTION_MAX, 12);
  return { total, shaded: whole(s.shaded, 0, total, Math.min(4, total)) };
}
export function fractionCell(s, i) {
  const f = readFraction(s);
  f.shaded = f.shaded === i + 1 ? i : clamp(i + 1, 0, f.total);
  return f;
}
export function fractionStep(s, field, delta) {
  const f = readFraction(s);
  if (field === 'total') {
    f.total = clamp(f.total + delta, 1, FRACTION_MAX);
    f.shaded = Math.min(f.shaded, f.total);
  } else f.shaded = clamp(f.shaded + delta, 0, f.total);
  return f;
}
const gcd = (a, b) => (b ? gcd(b, a % b) : a);
/** The figures the result line shows: "3/6", "1/2", "0.5", "50". */
export function fractionFigures(s) {
  const { total, shaded } = readFraction(s);
  const g = shaded ? gcd(shaded, total) : total;
  return {
    plain: `${shaded}/${total}`,
    reduced: shaded ? `${shaded / g}/${total / g}` : '0/1',
    decimal: String(Number((shaded / total).toFixed(3))),
    percent: String(Math.round((shaded / total) * 100)),
  };
}

// ---- shapes ----

export const freshShapes = () => ({ items: [], next: 1, selected: null, color: SHAPE_COLOURS[0], size: { ...BOARD } });
const isShape = (x) => isObj(x) && Number.isInteger(x.id) && SHAPE_TYPES.some(([t]) => t === x.type)
  && [x.cx, x.cy, x.s, x.rot].every(Number.isFinite) && typeof x.color === 'string';
export function readShapes(s) {
  if (!isObj(s) || !Array.isArray(s.items) || !s.items.every(isShape)) return freshShapes();
  return {
    items: s.items,
    next: Number.isInteger(s.next) && s.next > 0 ? s.next : 1 + Math.max(0, ...s.items.map((x) => x.id)),
    selected: s.items.some((x) => x.id === s.selected) ? s.selected : null,
    color: SHAPE_COLOURS.includes(s.color) ? s.color : SHAPE_COLOURS[0],
    size: isObj(s.size) && Number.isFinite(s.size.w) && Number.isFinite(s.size.h) ? s.size : { ...BOARD },
  };
}
export function addShape(s, type) {
  const st = readShapes(s);
  const shape = { id: st.next, type, cx: Math.round(st.size.w / 2), cy: Math.round(st.size.h / 2), s: SHAPE_SIZE.initial, rot: 0, color: st.color };
  return { ...st, items: [...st.items, shape], next: st.next + 1, selected: shape.id };
}
export function changeSelected(s, change) {
  const st = readShapes(s);
  return { ...st, items: st.items.map((x) => (x.id === st.selected ? { ...x, ...change(x) } : x)) };
}

/** The outline of a shape around its centre: an SVG path's d (rotation applied by the view). */
export function shapePath(type, s) {
  const poly = (pts) => 'M' + pts.map(([x, y]) => `${+x.toFixed(2)},${+y.toFixed(2)}`).join(' L') + ' Z';
  const regular = (k, r = s) => Array.from({ length: k }, (_, i) => {
    const a = -Math.PI / 2 + (i * 2 * Math.PI) / k;
    return [r * Math.cos(a), r * Math.sin(a)];
  });
  switch (type) {
    case 'square': return poly([[-s, -s], [s, -s], [s, s], [-s, s]]);
    case 'rect': return poly([[-s, -0.62 * s], [s, -0.62 * s], [s, 0.62 * s], [-s, 0.62 * s]]);
    case 'circle': return `M${-s},0 a${s},${s} 0 1,0 ${2 * s},0 a${s},${s} 0 1,0 ${-2 * s},0 Z`;
    case 'ellipse': return `M${-s},0 a${s},${0.62 * s} 0 1,0 ${2 * s},0 a${s},${0.62 * s} 0 1,0 ${-2 * s},0 Z`;
    case 'triangle': return poly(regular(3));
    case 'right': return poly([[-s, s], [s, s], [-s, -s]]);
    case 'pentagon': return poly(regular(5));
    case 'hexagon': return poly(regular(6));
    case 'star': return poly(Array.from({ length: 10 }, (_, i) => {
      const r = i % 2 ? 0.45 * s : s;
      const a = -Math.PI / 2 + (i * Math.PI) / 5;
      return [r * Math.cos(a), r * Math.sin(a)];
    }));
    case 'arrow': return `M${-s},0 L${0.5 * s},0 M${s},0 L${0.5 * s},${-0.4 * s} L${0.5 * s},${0.4 * s} Z`;
    default: return '';
  }
}
