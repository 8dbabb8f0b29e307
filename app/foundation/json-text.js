// JSON read from a file the user picked: a text that does not parse is reported in Vietnamese with the
// line and column where it breaks, never with the engine's English message (that goes to the log).

/** Line and column (both from 1) of a character offset in a text. */
export function lineColumn(text, offset) {
  const before = String(text).slice(0, Math.max(0, offset));
  const lines = before.split('\n');
  return { line: lines.length, column: lines[lines.length - 1].length + 1 };
}

/**
 * Where a JSON.parse error points in `text`: from the engine's own "(line L column C)" when it gives
 * one, else from its "position N", else the end of the text (an input that ends too soon).
 */
export function jsonErrorPlace(text, message) {
  const msg = String(message || '');
  const lc = /line (\d+) column (\d+)/i.exec(msg);
  if (lc) return { line: Number(lc[1]), column: Number(lc[2]) };
  const pos = /position (\d+)/i.exec(msg);
  return lineColumn(text, pos ? Number(pos[1]) : String(text).length);
}

/**
 * The value of a JSON file's text (a leading byte-order mark is allowed). Throws an Error whose message
 * is "File không phải JSON hợp lệ (dòng L, cột C)" and whose `cause` is the engine's error.
 */
export function parseJSONFile(text) {
  const src = String(text ?? '').replace(/^\uFEFF/, '');
  try {
    return JSON.parse(src);
  } catch (err) {
    const { line, column } = jsonErrorPlace(src, err && err.message);
    throw new Error(`File không phải JSON hợp lệ (dòng ${line}, cột ${column})`, { cause: err });
  }
}
