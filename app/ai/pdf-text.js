// Text of a PDF drawn with fonts that carry a /ToUnicode map (how PDF writers keep Vietnamese and
// other text beyond Latin-1): the page tree is walked in order, each page's content streams are read
// operator by operator, and every string shown (Tj, TJ, ', ") is decoded through the current font's
// map. Strings in fonts without a map keep their bytes as Latin-1. A code the map does not know is
// dropped, and a map that cannot be read knows no code: either loses those letters, never the file.
// Inputs are "binary strings" (one character per byte); the caller inflates streams within its budget.

/** How many objects the page tree may visit, so that a cyclic or hostile tree ends. */
const MAX_TREE_NODES = 10000;
/** TJ offsets more negative than this (thousandths of an em) stand for a space between words. */
const TJ_SPACE = -250;
const WS = new Set([0x00, 0x09, 0x0a, 0x0c, 0x0d, 0x20]);
const DELIM = new Set([...'()<>[]{}/%'].map((c) => c.charCodeAt(0)));

// ---- a small reader of PDF syntax ----

/** Tokens of PDF syntax from `s` starting at `pos`: one at a time through next(). */
export function lexer(s, pos = 0) {
  let i = pos;
  const skip = () => {
    for (;;) {
      while (i < s.length && WS.has(s.charCodeAt(i))) i++;
      if (s[i] !== '%') return;
      while (i < s.length && s[i] !== '\n' && s[i] !== '\r') i++;
    }
  };
  const literal = () => {
    let depth = 1;
    let out = '';
    i++;
    while (i < s.length) {
      const c = s[i++];
      if (c === '\\') {
        const e = s[i++];
        if (e === undefined) break;
        const esc = { n: '\n', r: '\r', t: '\t', b: '\b', f: '\f' }[e];
        if (esc) out += esc;
        else if (e >= '0' && e <= '7') {
          let oct = e;
          while (oct.length < 3 && s[i] >= '0' && s[i] <= '7') oct += s[i++];
          out += String.fromCharCode(parseInt(oct, 8) & 0xff);
        } else if (e === '\r') {
          if (s[i] === '\n') i++;
        } else if (e !== '\n') out += e;
      } else if (c === '(') {
        depth++;
        out += c;
      } else if (c === ')') {
        if (--depth === 0) break;
        out += c;
      } else out += c;
    }
    return { t: 'str', v: out };
  };
  const hex = () => {
    const end = s.indexOf('>', i + 1);
    const digits = s.slice(i + 1, end < 0 ? s.length : end).replace(/[^0-9a-fA-F]/g, '');
    i = end < 0 ? s.length : end + 1;
    const even = digits.length % 2 ? digits + '0' : digits;
    let out = '';
    for (let k = 0; k < even.length; k += 2) out += String.fromCharCode(parseInt(even.slice(k, k + 2), 16));
    return { t: 'str', v: out, hex: true };
  };
  return {
    get pos() {
      return i;
    },
    set pos(p) {
      i = p;
    },
    next() {
      skip();
      if (i >= s.length) return null;
      const c = s[i];
      if (c === '(') return literal();
      if (c === '<') {
        if (s[i + 1] === '<') {
          i += 2;
          return { t: '<<' };
        }
        return hex();
      }
      if (c === '>' && s[i + 1] === '>') {
        i += 2;
        return { t: '>>' };
      }
      if (c === '[' || c === ']' || c === '{' || c === '}') {
        i++;
        return { t: c };
      }
      if (c === '/') {
        let j = i + 1;
        while (j < s.length && !WS.has(s.charCodeAt(j)) && !DELIM.has(s.charCodeAt(j))) j++;
        const name = s.slice(i + 1, j).replace(/#([0-9a-fA-F]{2})/g, (_, h) => String.fromCharCode(parseInt(h, 16)));
        i = j;
        return { t: 'name', v: name };
      }
      let j = i;
      while (j < s.length && !WS.has(s.charCodeAt(j)) && !DELIM.has(s.charCodeAt(j))) j++;
      if (j === i) j++; // a stray delimiter such as ")" or ">"
      const word = s.slice(i, j);
      i = j;
      if (/^[+-]?(\d+\.?\d*|\.\d+)$/.test(word)) return { t: 'num', v: Number(word) };
      return { t: 'op', v: word };
    },
  };
}

/**
 * One PDF object read from the lexer: numbers, strings, names ({ name }), arrays, dictionaries
 * (plain objects with a null prototype), references ({ ref }) and keywords ({ op }).
 */
function readValue(lx, tok = lx.next(), depth = 0) {
  if (!tok || depth > 64) return null;
  if (tok.t === 'num') {
    // "12 0 R" is a reference
    const save = lx.pos;
    const t2 = lx.next();
    if (t2 && t2.t === 'num') {
      const t3 = lx.next();
      if (t3 && t3.t === 'op' && t3.v === 'R') return { ref: tok.v };
    }
    lx.pos = save;
    return tok.v;
  }
  if (tok.t === 'str') return tok.v;
  if (tok.t === 'name') return { name: tok.v };
  if (tok.t === '[') {
    const arr = [];
    for (let t = lx.next(); t && t.t !== ']'; t = lx.next()) arr.push(readValue(lx, t, depth + 1));
    return arr;
  }
  if (tok.t === '<<') {
    const dict = Object.create(null);
    for (let t = lx.next(); t && t.t !== '>>'; t = lx.next()) {
      if (t.t !== 'name') continue;
      dict[t.v] = readValue(lx, lx.next(), depth + 1);
    }
    return dict;
  }
  return { op: tok.v };
}

/** The value of a PDF object's text (what follows "n g obj"). */
export function parseObject(text) {
  return readValue(lexer(text));
}

// ---- the ToUnicode map ----

const codeValue = (bytes) => {
  let v = 0;
  for (let k = 0; k < bytes.length; k++) v = v * 256 + bytes.charCodeAt(k);
  return v;
};
/** UTF-16BE bytes to text (lone halves dropped). */
function utf16(bytes) {
  let out = '';
  for (let k = 0; k + 1 < bytes.length; k += 2) out += String.fromCharCode((bytes.charCodeAt(k) << 8) | bytes.charCodeAt(k + 1));
  return out.replace(/[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g, '');
}

/**
 * A ToUnicode CMap: { widths, decode(bytes) → text }. Code widths come from the codespace ranges
 * (one byte when none is given); bfchar and both bfrange forms are kept as ranges, never expanded.
 */
export function parseCMap(src) {
  const spaces = [];
  const chars = new Map();
  const ranges = [];
  try {
    const lx = lexer(String(src));
    let section = null;
    const operands = [];
    for (let tok = lx.next(); tok; tok = lx.next()) {
      if (tok.t === 'op') {
        if (/^begin(codespacerange|bfchar|bfrange)$/.test(tok.v)) section = tok.v.slice(5);
        else if (/^end(codespacerange|bfchar|bfrange)$/.test(tok.v)) section = null;
        operands.length = 0;
        continue;
      }
      if (!section) continue;
      if (tok.t === '[') {
        const arr = [];
        for (let t = lx.next(); t && t.t !== ']'; t = lx.next()) if (t.t === 'str') arr.push(t.v);
        operands.push(arr);
      } else operands.push(tok.v);
      if (section === 'codespacerange' && operands.length === 2) {
        const [lo, hi] = operands.splice(0);
        if (typeof lo === 'string' && lo.length && lo.length === hi.length && lo.length <= 4) spaces.push({ n: lo.length, lo, hi });
      } else if (section === 'bfchar' && operands.length === 2) {
        const [code, dst] = operands.splice(0);
        if (typeof code === 'string' && typeof dst === 'string' && code.length <= 4) chars.set(code.length + ':' + codeValue(code), utf16(dst));
      } else if (section === 'bfrange' && operands.length === 3) {
        const [lo, hi, dst] = operands.splice(0);
        if (typeof lo === 'string' && typeof hi === 'string' && lo.length === hi.length && lo.length <= 4) {
          ranges.push({ n: lo.length, lo: codeValue(lo), hi: codeValue(hi), dst });
        }
      }
    }
  } catch {
    /* an unreadable map: whatever was read so far */
  }
  const lookup = (n, v) => {
    const hit = chars.get(n + ':' + v);
    if (hit !== undefined) return hit;
    for (const r of ranges) {
      if (r.n !== n || v < r.lo || v > r.hi) continue;
      if (Array.isArray(r.dst)) return typeof r.dst[v - r.lo] === 'string' ? utf16(r.dst[v - r.lo]) : '';
      if (typeof r.dst !== 'string' || r.dst.length < 2) return '';
      const base = utf16(r.dst);
      if (!base) return '';
      // the last UTF-16 unit counts up through the range
      const last = base.charCodeAt(base.length - 1) + (v - r.lo);
      return last > 0xffff ? '' : base.slice(0, -1) + String.fromCharCode(last);
    }
    return undefined;
  };
  const widthAt = (bytes, at) => {
    for (const sp of spaces) {
      if (at + sp.n > bytes.length) continue;
      let inside = true;
      for (let k = 0; k < sp.n && inside; k++) {
        const c = bytes.charCodeAt(at + k);
        inside = c >= sp.lo.charCodeAt(k) && c <= sp.hi.charCodeAt(k);
      }
      if (inside) return sp.n;
    }
    return spaces.length ? Math.min(...spaces.map((sp) => sp.n)) : 1;
  };
  return {
    decode(bytes) {
      let out = '';
      for (let at = 0; at < bytes.length; ) {
        const n = widthAt(bytes, at);
        const text = lookup(n, codeValue(bytes.slice(at, at + n)));
        if (text) out += text;
        at += n;
      }
      return out;
    },
  };
}

// ---- pages and their text ----

const isRef = (v) => !!v && typeof v === 'object' && typeof v.ref === 'number';
const nameOf = (v) => (v && typeof v === 'object' && typeof v.name === 'string' ? v.name : null);
const isDict = (v) => !!v && typeof v === 'object' && !Array.isArray(v) && !isRef(v) && nameOf(v) === null && !('op' in v);

/**
 * The text of the document's pages, or null when no page shows text in a font with a ToUnicode map
 * (the caller then keeps its plain scan). `objects`: Map number → { text: the object's own text
 * (its dictionary for a stream), stream: the decoded stream as a binary string, or null }.
 * `rootRef`: the catalogue's object number, when known.
 */
export function pdfUnicodeText(objects, rootRef) {
  const parsed = new Map();
  const get = (v) => {
    let seen = 0;
    while (isRef(v) && seen++ < 32) {
      const num = v.ref;
      if (!parsed.has(num)) {
        const o = objects.get(num);
        parsed.set(num, o ? parseObject(o.text) : null);
      }
      v = parsed.get(num);
    }
    return v;
  };
  const streamOf = (v) => (isRef(v) ? objects.get(v.ref)?.stream ?? null : null);

  // the pages in order: the page tree from the catalogue, else every page object in number order
  const pages = [];
  let visited = 0;
  const walk = (node, inherited) => {
    if (visited++ > MAX_TREE_NODES) return;
    const dict = get(node);
    if (!isDict(dict)) return;
    const resources = dict.Resources !== undefined ? dict.Resources : inherited;
    if (nameOf(dict.Type) === 'Pages' || Array.isArray(get(dict.Kids))) {
      for (const kid of get(dict.Kids) || []) walk(kid, resources);
    } else pages.push({ dict, resources });
  };
  const catalogue = rootRef !== undefined ? get({ ref: rootRef }) : null;
  if (isDict(catalogue) && catalogue.Pages) walk(catalogue.Pages, undefined);
  if (!pages.length) {
    for (const num of [...objects.keys()].sort((a, b) => a - b)) {
      const d = get({ ref: num });
      if (isDict(d) && nameOf(d.Type) === 'Page') {
        let resources = d.Resources;
        for (let p = get(d.Parent), k = 0; resources === undefined && isDict(p) && k < 32; p = get(p.Parent), k++) resources = p.Resources;
        pages.push({ dict: d, resources });
      }
    }
  }

  const maps = new Map();
  const fontMap = (fontRef) => {
    const key = isRef(fontRef) ? fontRef.ref : fontRef;
    if (maps.has(key)) return maps.get(key);
    const font = get(fontRef);
    let map = null;
    if (isDict(font) && font.ToUnicode !== undefined && nameOf(font.ToUnicode) === null) {
      const src = streamOf(font.ToUnicode);
      map = parseCMap(src || '');
    }
    if (typeof key === 'number') maps.set(key, map);
    return map;
  };

  let mapped = false;
  const lines = [];
  for (const page of pages) {
    const resources = get(page.resources);
    const fonts = isDict(resources) ? get(resources.Font) : null;
    const contents = get(page.dict.Contents);
    const streams = (Array.isArray(contents) ? contents : [page.dict.Contents]).map(streamOf).filter((s) => typeof s === 'string');
    let font = null;
    let line = '';
    const flush = () => {
      if (line.trim()) lines.push(line.replace(/\s+/g, ' ').trim());
      line = '';
    };
    const show = (bytes) => {
      if (font) {
        mapped = true;
        line += font.decode(bytes);
      } else line += bytes;
    };
    const stack = [];
    const lx = lexer(streams.join('\n'));
    for (let tok = lx.next(); tok; tok = lx.next()) {
      if (tok.t !== 'op') {
        if (tok.t === '[') {
          const arr = [];
          for (let t = lx.next(); t && t.t !== ']'; t = lx.next()) arr.push(t);
          stack.push({ t: 'arr', v: arr });
        } else if (tok.t === '<<') {
          readValue(lx, tok);
        } else stack.push(tok);
        continue;
      }
      const op = tok.v;
      const args = stack.splice(0);
      const last = args[args.length - 1];
      if (op === 'Tf') {
        const name = args.find((a) => a.t === 'name');
        const ref = name && isDict(fonts) ? fonts[name.v] : undefined;
        font = ref !== undefined ? fontMap(ref) : null;
      } else if (op === 'Tj' && last?.t === 'str') show(last.v);
      else if ((op === "'" || op === '"') && last?.t === 'str') {
        flush();
        show(last.v);
      } else if (op === 'TJ' && last?.t === 'arr') {
        for (const part of last.v) {
          if (part.t === 'str') show(part.v);
          else if (part.t === 'num' && part.v < TJ_SPACE) line += ' ';
        }
      } else if (op === 'Td' || op === 'TD' || op === 'T*' || op === 'Tm' || op === 'ET') flush();
      else if (op === 'ID') {
        // inline image data runs to "EI"
        const end = streams.join('\n').indexOf('EI', lx.pos);
        lx.pos = end < 0 ? Infinity : end + 2;
      }
    }
    flush();
  }
  return mapped ? lines.join('\n') : null;
}
