// Is a picked document what its name claims? Checked when it is picked, before it is stored or read:
// a .docx or .pptx must open as a ZIP archive holding its main part, a .pdf must begin with its header,
// a .txt or .md must hold no NUL byte (binary data); an empty file is none of them. The answer is the Vietnamese refusal, or ''.
import { OfficeExtract } from './extract.js';

const MAIN_PART = { docx: 'word/document.xml', pptx: 'ppt/presentation.xml' };
const KIND_NAME = { docx: 'Word (.docx)', pptx: 'PowerPoint (.pptx)', pdf: 'PDF', txt: 'văn bản (.txt)', md: 'Markdown (.md)' };
const PDF_HEADER = [0x25, 0x50, 0x44, 0x46, 0x2d]; // "%PDF-"
const TEXT_SAMPLE = 8192;

const extOf = (name) => {
  const s = String(name || '');
  const dot = s.lastIndexOf('.');
  return dot >= 0 ? s.slice(dot + 1).toLowerCase() : '';
};

function asBytes(data) {
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  return new Uint8Array(0);
}

/** The refusal of a document whose bytes do not match its extension, or '' when they do (or it is not checked). */
export async function documentProblem(name, data) {
  const ext = extOf(name);
  const bytes = asBytes(data);
  const label = `"${name}"`;
  if (!bytes.length) return `✗ ${label}: file rỗng (0 byte), không có nội dung để đọc.`;
  if (ext === 'docx' || ext === 'pptx') {
    const damaged = `✗ ${label}: không phải file ${KIND_NAME[ext]} hợp lệ (file hỏng hoặc chỉ đổi đuôi). Hãy mở bằng ${ext === 'docx' ? 'Word' : 'PowerPoint'} và lưu lại.`;
    if (bytes.length < 4 || bytes[0] !== 0x50 || bytes[1] !== 0x4b || bytes[2] !== 0x03 || bytes[3] !== 0x04) return damaged;
    try {
      const names = await OfficeExtract.entryNames(bytes);
      return names.includes(MAIN_PART[ext]) ? '' : damaged;
    } catch {
      return damaged;
    }
  }
  if (ext === 'pdf') {
    return PDF_HEADER.every((b, i) => bytes[i] === b) ? '' : `✗ ${label}: không phải file PDF hợp lệ (thiếu phần đầu %PDF).`;
  }
  if (ext === 'txt' || ext === 'md') {
    const sample = bytes.subarray(0, TEXT_SAMPLE);
    if (sample.includes(0)) return `✗ ${label}: không phải file ${KIND_NAME[ext]} — nội dung là dữ liệu nhị phân.`;
  }
  return '';
}
