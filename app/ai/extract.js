// Text out of office documents: a small ZIP reader of our own (central directory walk, raw DEFLATE
// through the web view's DecompressionStream) for .docx and .pptx; for .pdf the fonts' ToUnicode maps
// when the pages have them, else a crude text-run scan.
// Every offset read from a file is bounds-checked and every inflation is capped, so a damaged or
// hostile archive ends in an ordinary extraction error instead of a hang or an exhausted page.

import { pdfUnicodeText } from './pdf-text.js';

const SIG_EOCD = 0x06054b50;
const SIG_CENTRAL = 0x02014b50;
const SIG_LOCAL = 0x04034b50;
const EOCD_SIZE = 22;
const EOCD_WINDOW = EOCD_SIZE + 65535;
const MIB = 1024 * 1024;
const INFLATE_SLICE = 4096;

const MSG_NOT_ZIP = 'File không phải ZIP hợp lệ';
const MSG_NO_DOCX = 'Không tìm thấy word/document.xml — file có thể không phải DOCX hợp lệ';
const tooLarge = (cap) => `File quá lớn: nội dung giải nén vượt ${Math.round(cap / MIB)} MB`;

const utf8 = new TextDecoder('utf-8');
const CHARS_PER_CALL = 8192;

/** Bytes as a string of one character per byte (code 0–255), whatever the bytes are. */
function binaryString(bytes) {
  let out = '';
  for (let at = 0; at < bytes.length; at += CHARS_PER_CALL) out += String.fromCharCode.apply(null, bytes.subarray(at, at + CHARS_PER_CALL));
  return out;
}

/** Bytes of an ArrayBuffer, a typed array or a DataView, as a Uint8Array over the same memory. */
function asBytes(data) {
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  throw new Error(MSG_NOT_ZIP);
}

/**
 * Inflates `bytes` with DecompressionStream(`format`), failing once the output passes `cap` bytes.
 * The input goes in by slices, each written only when the output read so far has been taken, and
 * reading stops at the cap: a slice inflates to at most about a thousand times its size, so an entry
 * that inflates far beyond the cap costs no more than the cap and a few MiB.
 */
async function inflate(bytes, format, cap, tooBig) {
  const ds = new DecompressionStream(format);
  const writer = ds.writable.getWriter();
  let stopped = false;
  (async () => {
    for (let at = 0; at < bytes.length && !stopped; at += INFLATE_SLICE) {
      await writer.ready;
      await writer.write(bytes.subarray(at, at + INFLATE_SLICE));
    }
    if (!stopped) await writer.close();
  })().catch(() => {}); // a damaged stream errors the reader below
  const reader = ds.readable.getReader();
  const chunks = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.length;
    if (total > cap) {
      stopped = true;
      reader.cancel().catch(() => {});
      throw new Error(tooBig);
    }
    chunks.push(value);
  }
  if (chunks.length === 1) return chunks[0];
  const out = new Uint8Array(total);
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}

export const OfficeExtract = {
  /** Inflated bytes allowed per document, over all its entries or streams. */
  MAX_INFLATED: 64 * MIB,

  /** The text of word/document.xml. */
  async docx(bytes) {
    const [doc] = await this._readZipEntry(bytes, (name) => name === 'word/document.xml');
    if (!doc) throw new Error(MSG_NO_DOCX);
    return this._stripXml(doc.content);
  },

  /** Every slide, in slide-number order, each under a "--- Slide n ---" line. */
  async pptx(bytes) {
    const re = /^ppt\/slides\/slide(\d+)\.xml$/;
    const slides = await this._readZipEntry(bytes, (name) => re.test(name));
    return slides
      .map((e) => ({ n: Number(re.exec(e.name)[1]), content: e.content }))
      .sort((a, b) => a.n - b.n)
      .map((s, i) => `--- Slide ${i + 1} ---\n${this._stripXml(s.content)}`)
      .join('\n\n');
  },

  /** The entry names of a ZIP archive's central directory (nothing is inflated); throws when it is no ZIP. */
  async entryNames(bytes) {
    const names = [];
    await this._readZipEntry(bytes, (name) => {
      names.push(name);
      return false;
    });
    return names;
  },

  /**
   * Entries whose name satisfies `predicate`, in central-directory order, as { name, content }
   * with the content decoded as UTF-8. Only those entries are inflated.
   */
  async _readZipEntry(data, predicate) {
    const b = asBytes(data);
    const dv = new DataView(b.buffer, b.byteOffset, b.byteLength);
    const len = b.length;
    const u16 = (o) => dv.getUint16(o, true);
    const u32 = (o) => dv.getUint32(o, true);

    let eocd = -1;
    for (let i = len - EOCD_SIZE; i >= Math.max(0, len - EOCD_WINDOW); i--) {
      if (u32(i) === SIG_EOCD) {
        eocd = i;
        break;
      }
    }
    if (eocd < 0) throw new Error(MSG_NOT_ZIP);

    const count = u16(eocd + 10);
    let p = u32(eocd + 16);
    const out = [];
    let budget = this.MAX_INFLATED;
    for (let n = 0; n < count; n++) {
      if (p + 4 > len) throw new Error(MSG_NOT_ZIP);
      if (u32(p) !== SIG_CENTRAL) break;
      if (p + 46 > len) throw new Error(MSG_NOT_ZIP);
      const method = u16(p + 10);
      const compSize = u32(p + 20);
      const size = u32(p + 24);
      const nameLen = u16(p + 28);
      const extraLen = u16(p + 30);
      const commentLen = u16(p + 32);
      const localAt = u32(p + 42);
      if (p + 46 + nameLen > len) throw new Error(MSG_NOT_ZIP);
      const name = utf8.decode(b.subarray(p + 46, p + 46 + nameLen));
      p += 46 + nameLen + extraLen + commentLen;
      if (!predicate(name)) continue;

      if (localAt + 30 > len || u32(localAt) !== SIG_LOCAL) throw new Error('Bad local header');
      const start = localAt + 30 + u16(localAt + 26) + u16(localAt + 28);
      if (start + compSize > len) throw new Error('Bad local header');
      const raw = b.subarray(start, start + compSize);

      let bytes;
      if (method === 0) {
        bytes = raw;
      } else if (method === 8) {
        const tooBig = `File hỏng: mục ${name} giải nén vượt quá kích thước khai báo`;
        if (size > budget) throw new Error(tooLarge(this.MAX_INFLATED));
        try {
          bytes = await inflate(raw, 'deflate-raw', size, tooBig);
        } catch (e) {
          throw e.message === tooBig ? e : new Error(`File hỏng: không giải nén được ${name}`);
        }
      } else {
        throw new Error(`Compression method ${method} không hỗ trợ`);
      }
      budget -= bytes.length;
      if (budget < 0) throw new Error(tooLarge(this.MAX_INFLATED));
      out.push({ name, content: utf8.decode(bytes) });
    }
    return out;
  },

  /** Office XML to plain text: tabs, breaks and paragraph ends kept, tags dropped, references decoded once. */
  _stripXml(xml) {
    return String(xml)
      .replace(/<w:tab[^/]*\/>/g, '\t')
      .replace(/<w:br[^/]*\/>/g, '\n')
      .replace(/<\/w:p>|<\/a:p>/g, '\n')
      .replace(/<[^>]*>/g, '')
      .replace(/&(amp|lt|gt|quot|apos|#\d+);/g, (m, ref) => {
        switch (ref) {
          case 'amp': return '&';
          case 'lt': return '<';
          case 'gt': return '>';
          case 'quot': return '"';
          case 'apos': return "'";
          default: {
            const cp = Number(ref.slice(1));
            const ok = cp > 0 && cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff);
            return ok ? String.fromCodePoint(cp) : m;
          }
        }
      })
      .replace(/[ \t]{2,}|\t/g, ' ') // every run of spaces and tabs to one space (lone spaces left alone: fast)
      .replace(/\n[ \t]+/g, '\n')
      .replace(/\n{3,}/g, '\n\n')
      .trim();
  },

  /**
   * PDF text. Pages whose fonts carry a /ToUnicode map are read through it, page by page, so letters
   * beyond Latin-1 (ă đ ơ ư ạ ế …) survive. Otherwise a crude scan: every "(…)" run holding a letter,
   * joined by spaces. Streams compressed with FlateDecode are inflated first (within the document's
   * budget) and scanned in their place; other streams are scanned as they stand. `maxBytes` refuses
   * bigger files.
   */
  async pdf(data, maxBytes = Infinity) {
    const b = asBytes(data);
    if (b.length > maxBytes) {
      const mb = (n) => (n / MIB).toFixed(1).replace(/\.0$/, '');
      throw new Error(`File PDF quá lớn (${mb(b.length)} MB). Giới hạn là ${mb(maxBytes)} MB.`);
    }
    const latin = new TextDecoder('windows-1252');
    const text = latin.decode(b);
    const pieces = [];
    const streams = new Map(); // object number → its decoded stream as a binary string
    const tooBig = tooLarge(this.MAX_INFLATED);
    let budget = this.MAX_INFLATED;
    let from = 0;
    const streamRe = /\bstream\r?\n/g;
    for (let m; (m = streamRe.exec(text)); ) {
      const dataStart = m.index + m[0].length;
      let end = text.indexOf('endstream', dataStart);
      if (end < 0) break;
      streamRe.lastIndex = end + 9;
      const objAt = text.lastIndexOf('obj', m.index);
      const dict = text.slice(Math.max(0, objAt), m.index);
      const num = /(\d+)\s+\d+\s+$/.exec(text.slice(Math.max(0, objAt - 24), Math.max(0, objAt)));
      const declared = /\/Length\s+(\d+)\b(?!\s+\d+\s+R)/.exec(dict);
      if (declared && dataStart + Number(declared[1]) <= end) end = dataStart + Number(declared[1]);
      else while (end > dataStart && (text[end - 1] === '\n' || text[end - 1] === '\r')) end--;
      const flate = /\/FlateDecode\b/.test(dict);
      if (!flate || /\/DecodeParms\b/.test(dict)) {
        if (!flate && num) streams.set(Number(num[1]), binaryString(b.subarray(dataStart, end)));
        continue;
      }
      let inflated;
      try {
        inflated = await inflate(b.subarray(dataStart, end), 'deflate', budget, tooBig);
      } catch (e) {
        if (e.message === tooBig) throw e;
        continue; // not inflatable: scanned as it stands, like any other stream
      }
      budget -= inflated.length;
      if (num) streams.set(Number(num[1]), binaryString(inflated));
      pieces.push(text.slice(from, m.index), latin.decode(inflated));
      from = streamRe.lastIndex;
    }
    pieces.push(text.slice(from));
    const mapped = streams.size ? this._unicodePdfText(text, streams) : null;
    if (mapped !== null) return mapped;
    const runs = [];
    for (const piece of pieces) {
      for (const [, inner] of piece.matchAll(/\(([^)]+)\)/g)) {
        if (/[a-zA-ZàáâãèéêìíòóôõùúýăđĩũơưĐ]/.test(inner)) runs.push(inner);
      }
    }
    return runs.join(' ');
  },

  /**
   * The page text through the fonts' ToUnicode maps, or null when no page uses one. Objects come
   * from the file's text and from its object streams; a later definition of a number wins.
   */
  _unicodePdfText(text, streams) {
    const objects = new Map();
    for (const m of text.matchAll(/(?<![\d])(\d+)\s+\d+\s+obj\b/g)) {
      const start = m.index + m[0].length;
      const stops = [text.indexOf('endobj', start), text.indexOf('stream', start)].filter((i) => i >= 0);
      const end = stops.length ? Math.min(...stops) : text.length;
      objects.set(Number(m[1]), { text: text.slice(start, end), stream: streams.get(Number(m[1])) ?? null });
    }
    for (const [num, data] of streams) {
      const head = objects.get(num);
      if (!head || !/\/Type\s*\/ObjStm\b/.test(head.text)) continue;
      const count = Number(/\/N\s+(\d+)/.exec(head.text)?.[1]);
      const first = Number(/\/First\s+(\d+)/.exec(head.text)?.[1]);
      if (!(count > 0) || !(first >= 0)) continue;
      const pairs = data.slice(0, first).trim().split(/\s+/).map(Number);
      for (let k = 0; k < count && 2 * k + 1 < pairs.length; k++) {
        const at = first + pairs[2 * k + 1];
        const next = 2 * k + 3 < pairs.length ? first + pairs[2 * k + 3] : data.length;
        if (!(at >= first && next <= data.length && at <= next)) continue;
        objects.set(pairs[2 * k], { text: data.slice(at, next), stream: null });
      }
    }
    const roots = [...text.matchAll(/\/Root\s+(\d+)\s+\d+\s+R/g)];
    const root = roots.length ? Number(roots[roots.length - 1][1]) : undefined;
    try {
      return pdfUnicodeText(objects, root);
    } catch {
      return null;
    }
  },
};
