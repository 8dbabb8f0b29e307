// CSV files the user opens in a spreadsheet: UTF-8 with a byte-order mark, lines joined by "\n" (CR LF on request),
// quotes inside quoted fields doubled. A text cell that starts like a formula (=, +, -, @, tab or
// carriage return) gets a leading apostrophe, so a student named "=HYPERLINK(…)" stays a name.
// Numbers are written as they are (a negative figure is no formula).

const FORMULA_START = /^[=+\-@\t\r]/;

/** One cell. `quote`: 'always' wraps every cell in double quotes; 'auto' only where needed. */
export function csvCell(value, { quote = 'auto' } = {}) {
  let text;
  if (value == null) text = '';
  else if (typeof value === 'number' || typeof value === 'bigint') text = String(value);
  else {
    text = String(value);
    if (FORMULA_START.test(text)) text = `'${text}`;
  }
  if (quote === 'always' || /[",\r\n]/.test(text)) return `"${text.replace(/"/g, '""')}"`;
  return text;
}

/** One line of cells. */
export function csvLine(cells, options) {
  return cells.map((c) => csvCell(c, options)).join(',');
}

/**
 * The whole file's text from its lines (strings already built with csvLine, or arrays of cells).
 * `eol`: the line separator ("\n" unless given; reports meant for spreadsheets use "\r\n").
 */
export function csvText(lines, options = {}) {
  const { eol = '\n', ...cells } = options;
  return `\uFEFF${lines.map((l) => (Array.isArray(l) ? csvLine(l, cells) : l)).join(eol)}`;
}
