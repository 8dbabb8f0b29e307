// The scratchpad calculators: an expression evaluator that parses (never runs code) and the key
// handling of the two keypads. Precedence, highest first: unary minus (right-associative, so −2^2 is
// (−2)^2 = 4), ^ (right-associative), × ÷, + −. A function applies to the operand that follows it.

/** What the display shows when an expression cannot be evaluated. */
export const ERROR_TEXT = 'Lỗi';
/** Decimal places a result is rounded to. */
const RESULT_DECIMALS = 10;

export const BASIC_KEYS = Object.freeze(['C', '⌫', '÷', '×', '7', '8', '9', '−', '4', '5', '6', '+', '1', '2', '3', '=', '0', '.', '(', ')']);
export const SCIENCE_KEYS = Object.freeze(['sin', 'cos', 'tan', '√', 'log', 'ln', 'π', '^']);

const OPERATORS = '+−×÷^';
const FUNCTIONS = new Map([
  ['sin', Math.sin],
  ['cos', Math.cos],
  ['tan', Math.tan],
  ['log', Math.log10],
  ['ln', Math.log],
  ['√', Math.sqrt],
]);
const BINARY = new Map([
  ['+', { prec: 2, right: false, apply: (a, b) => a + b }],
  ['−', { prec: 2, right: false, apply: (a, b) => a - b }],
  ['×', { prec: 3, right: false, apply: (a, b) => a * b }],
  ['÷', { prec: 3, right: false, apply: (a, b) => a / b }],
  ['^', { prec: 4, right: true, apply: (a, b) => a ** b }],
]);
// ASCII spellings typed or pasted by hand.
const ALIASES = new Map([['-', '−'], ['*', '×'], ['/', '÷'], ['x', '×']]);

class CalcError extends Error {}

/** The expression as tokens: { t: 'num', v } | { t: 'op', v } | { t: 'fn', v } | { t: '(' } | { t: ')' }. */
function tokenize(src) {
  const out = [];
  const s = String(src);
  let i = 0;
  while (i < s.length) {
    const c = s[i];
    if (c === ' ') {
      i++;
    } else if (/[0-9.]/.test(c)) {
      let j = i;
      while (j < s.length && /[0-9.]/.test(s[j])) j++;
      const text = s.slice(i, j);
      if (!/^(\d+\.?\d*|\.\d+)$/.test(text)) throw new CalcError('number');
      out.push({ t: 'num', v: Number(text) });
      i = j;
    } else if (c === 'π') {
      out.push({ t: 'num', v: Math.PI });
      i++;
    } else if (c === '(' || c === ')') {
      out.push({ t: c });
      i++;
    } else if (OPERATORS.includes(c) || ALIASES.has(c)) {
      out.push({ t: 'op', v: ALIASES.get(c) || c });
      i++;
    } else if (c === '√') {
      out.push({ t: 'fn', v: '√' });
      i++;
    } else {
      const word = /^[a-z]+/.exec(s.slice(i));
      if (!word) throw new CalcError('char');
      if (word[0] === 'pi') out.push({ t: 'num', v: Math.PI });
      else if (FUNCTIONS.has(word[0]) && word[0] !== '√') out.push({ t: 'fn', v: word[0] });
      else throw new CalcError('name');
      i += word[0].length;
    }
  }
  return out;
}

/** The value of an expression; throws on anything it cannot read or a result that is not finite. */
export function evaluate(src) {
  const tokens = tokenize(src);
  let at = 0;
  const peek = () => tokens[at];
  const next = () => tokens[at++];

  function unary() {
    const tok = peek();
    if (tok && tok.t === 'op' && tok.v === '−') {
      next();
      return -unary();
    }
    if (tok && tok.t === 'op' && tok.v === '+') {
      next();
      return unary();
    }
    return primary();
  }

  function primary() {
    const tok = next();
    if (!tok) throw new CalcError('operand');
    if (tok.t === 'num') return tok.v;
    if (tok.t === 'fn') return FUNCTIONS.get(tok.v)(unary());
    if (tok.t === '(') {
      const v = expr(0);
      if (!peek() || peek().t !== ')') throw new CalcError('paren');
      next();
      return v;
    }
    throw new CalcError('operand');
  }

  function expr(minPrec) {
    let left = unary();
    for (;;) {
      const tok = peek();
      if (!tok || tok.t !== 'op') break;
      const op = BINARY.get(tok.v);
      if (op.prec < minPrec) break;
      next();
      const right = expr(op.right ? op.prec : op.prec + 1);
      left = op.apply(left, right);
    }
    return left;
  }

  const value = expr(0);
  if (at !== tokens.length) throw new CalcError('leftover');
  if (!Number.isFinite(value)) throw new CalcError('not finite');
  return value;
}

/** A result as the display shows it: rounded to 10 decimal places, no "-0". */
export function formatResult(value) {
  const rounded = Math.abs(value) < 1e21 ? Number(value.toFixed(RESULT_DECIMALS)) : value;
  return String(Object.is(rounded, -0) ? 0 : rounded);
}

/** The expression made ready to evaluate: trailing operators and dots dropped, parentheses closed. */
export function completeExpression(expr) {
  let s = String(expr).replace(/[+−×÷^.]+$/, '');
  let open = 0;
  for (const c of s) {
    if (c === '(') open++;
    else if (c === ')') open = Math.max(0, open - 1);
  }
  s += ')'.repeat(open);
  return s;
}

/** A fresh calculator: { expr, display }. */
export const freshCalc = () => ({ expr: '', display: '0' });

/** Whether a saved calculator state has the right shape. */
export const isCalcState = (s) => !!s && typeof s === 'object' && typeof s.expr === 'string' && typeof s.display === 'string';

/**
 * The calculator after one key; never throws. An error shows "Lỗi" and keeps the expression, which
 * the next key (other than =) shows again before it applies.
 */
export function pressKey(state, key) {
  let expr = isCalcState(state) ? state.expr : '';
  const show = (e) => ({ expr: e, display: e || '0' });
  if (key === '=') {
    const ready = completeExpression(expr);
    if (!ready) return show(expr);
    try {
      const out = formatResult(evaluate(ready));
      return { expr: out, display: out };
    } catch {
      return { expr, display: ERROR_TEXT };
    }
  }
  if (key === 'C') return freshCalc();
  if (key === '⌫') return show(expr.slice(0, -1));
  if (OPERATORS.includes(key)) {
    if (!expr) return key === '−' ? show('−') : show('');
    if (OPERATORS.includes(expr.slice(-1))) expr = expr.slice(0, -1);
    if (!expr && key !== '−') return show('');
    return show(expr + key);
  }
  if (FUNCTIONS.has(key)) return show(expr + key + '(');
  return show(expr + key);
}
