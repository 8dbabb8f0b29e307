// The rules of handing a reading out: the offered reading times, the deadline checks, the text of a
// document by its extension, and the reading progress of a class.
import { OfficeExtract } from '../../ai/extract.js';

export const READ_TIMES = [
  [300, '5 phút'], [600, '10 phút'], [900, '15 phút'], [1200, '20 phút'],
  [1800, '30 phút (đọc + hiểu)'], [2700, '45 phút'], [3600, '60 phút (đọc sâu)'],
];
export const DEFAULT_READ_SEC = 1800;
export const MIN_LEAD_MS = 60 * 60_000;
export const DEFAULT_DUE_MS = 24 * 3_600_000;
export const EMPTY_FILE_TEXT = 'Tệp rỗng — không thể giao đọc';

/** The earliest deadline allowed for a reading time: now + max(60 minutes, the reading time). */
export function earliestDue(readSec, now = Date.now()) {
  return now + Math.max(MIN_LEAD_MS, (Number(readSec) || 0) * 1000);
}

/** The refusal of a deadline (ms since the epoch, or null for none), or null when it is fine. */
export function deadlineProblem(dueMs, readSec, now = Date.now()) {
  if (dueMs === null || dueMs === undefined) return null;
  if (!Number.isFinite(dueMs)) return '⚠ Hạn đọc phải sau ít nhất 60 phút kể từ bây giờ';
  if (dueMs < now + MIN_LEAD_MS) return '⚠ Hạn đọc phải sau ít nhất 60 phút kể từ bây giờ';
  if (dueMs < now + (Number(readSec) || 0) * 1000) return `⚠ Hạn đọc quá ngắn so với thời gian đọc tối thiểu (${readSec}s)`;
  return null;
}

const extOf = (name) => {
  const s = String(name || '');
  const dot = s.lastIndexOf('.');
  return dot >= 0 ? s.slice(dot + 1).toLowerCase() : '';
};

async function bytesOf(data) {
  if (data && typeof data.arrayBuffer === 'function' && !(data instanceof ArrayBuffer)) return new Uint8Array(await data.arrayBuffer());
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  if (typeof data === 'string') return new TextEncoder().encode(data);
  return new Uint8Array(0);
}

/**
 * The text of a stored document record by its extension: .docx and .pptx through the document
 * extractor, .txt/.md/.markdown as UTF-8. Other kinds (PDF too) are refused with
 * "Định dạng .x chưa hỗ trợ"; a failing extraction with "Không trích được nội dung tệp: ".
 */
export async function documentText(file) {
  const ext = extOf(file && file.name);
  const bytes = await bytesOf(file && file.data);
  if (ext === 'txt' || ext === 'md' || ext === 'markdown') {
    return typeof file.data === 'string' ? file.data : new TextDecoder('utf-8').decode(bytes);
  }
  if (ext !== 'docx' && ext !== 'pptx') throw new Error(`Định dạng .${ext} chưa hỗ trợ`);
  try {
    return ext === 'docx' ? await OfficeExtract.docx(bytes) : await OfficeExtract.pptx(bytes);
  } catch (err) {
    throw new Error('Không trích được nội dung tệp: ' + (err && err.message ? err.message : String(err)));
  }
}

/**
 * Reading progress of one reading: marks of the class's currently approved members only (marks of
 * students who left never push it past 100 %). No members → 0/0 and 0 %.
 */
export function readProgress(readerIds, approved) {
  const members = approved || new Set();
  const read = [...new Set(readerIds || [])].filter((id) => members.has(id)).length;
  const size = members.size;
  const pct = size ? Math.round((read / size) * 100) : 0;
  return { read, size, pct, tone: pct >= 80 ? 'good' : pct >= 50 ? 'mid' : 'low' };
}

/** A value for <input type="datetime-local"> in the machine's zone. */
export function localInputValue(ms) {
  const d = new Date(ms);
  const p = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(d.getHours())}:${p(d.getMinutes())}`;
}
