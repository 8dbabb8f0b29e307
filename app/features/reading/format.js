// The reading viewer's formatting: a small, safe subset of Markdown. The text is escaped first, so no
// markup of the author is ever interpreted; only the subset below becomes markup. A link is made only
// for an http or https target and always opens outside the program's window.
import { esc, raw } from '../../foundation/html.js';

const LINK = /\[([^\]\n]+)\]\(([^)\s]+)\)/g;
const SAFE_TARGET = /^https?:\/\/[^\s]+$/i;

/** Inline marks of one escaped line: code, links, bold, italic. */
function inline(line) {
  const codes = [];
  let s = line.replace(/`([^`\n]+)`/g, (_, code) => {
    codes.push(code);
    return `\u0000${codes.length - 1}\u0000`;
  });
  s = s.replace(LINK, (all, text, target) => {
    const href = target.replace(/&amp;/g, '&');
    if (!SAFE_TARGET.test(href)) return all;
    return `<a href="${esc(href)}" target="_blank" rel="noopener noreferrer">${text}</a>`;
  });
  s = s.replace(/\*\*([^*\n]+?)\*\*/g, '<strong>$1</strong>');
  s = s.replace(/(^|[^*])\*([^*\n]+?)\*(?!\*)/g, '$1<em>$2</em>');
  return s.replace(/\u0000(\d+)\u0000/g, (_, i) => `<code>${codes[Number(i)]}</code>`);
}

/** A line that opens a block of its own, as { kind, text }, or null for a plain line. */
function blockLine(line) {
  if (line.trim() === '---') return { kind: 'hr' };
  if (line.startsWith('&gt; ')) return { kind: 'quote', text: line.slice(5) };
  for (const [mark, level] of [['### ', 3], ['## ', 2], ['# ', 1]]) {
    if (line.startsWith(mark)) return { kind: 'h' + level, text: line.slice(mark.length) };
  }
  if (line.startsWith('- ')) return { kind: 'li', text: line.slice(2) };
  return null;
}

/** The material's text as markup (TrustedHTML). */
export function formatMaterial(text) {
  const escaped = esc(String(text ?? '').replace(/\r\n?/g, '\n')).replace(/&#39;/g, "'");
  const out = [];
  for (const block of escaped.split(/\n[ \t]*\n/)) {
    const lines = block.split('\n').filter((l, i, all) => !(l.trim() === '' && (i === 0 || i === all.length - 1)));
    if (!lines.length) continue;
    let para = [];
    let items = [];
    const flushPara = () => {
      if (para.length) out.push(`<p>${para.map(inline).join('<br>')}</p>`);
      para = [];
    };
    const flushList = () => {
      if (items.length) out.push(`<ul>${items.map((t) => `<li>${inline(t)}</li>`).join('')}</ul>`);
      items = [];
    };
    for (const line of lines) {
      const b = blockLine(line);
      if (b && b.kind === 'li') {
        flushPara();
        items.push(b.text);
        continue;
      }
      flushList();
      if (!b) para.push(line);
      else {
        flushPara();
        if (b.kind === 'hr') out.push('<hr>');
        else if (b.kind === 'quote') out.push(`<blockquote>${inline(b.text)}</blockquote>`);
        else out.push(`<${b.kind}>${inline(b.text)}</${b.kind}>`);
      }
    }
    flushList();
    flushPara();
  }
  return raw(out.join('\n'));
}
