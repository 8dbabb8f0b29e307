// Multiple-choice questions out of plain text, without AI: Vietnamese and English layouts such as
// "Câu 1:", "Question 2.", "Q.3", a bare "4."; choices "A." to "D." or "a)" to "d)"; inline answers
// ("Đáp án: B") and an answer key in either common layout: pairs after a key heading ("ĐÁP ÁN: 1.A
// 2 - B 3C"), or the two-row table of most Vietnamese papers, a "Câu" row of numbers over an "Đáp án"
// row of letters (several blocks of ten allowed), as text rows or as a Word table, whose cells the
// extraction gives one per line. Also the text of a stored document.
import { OfficeExtract } from './extract.js';
import { systemInt } from '../foundation/system-setting.js';

const MARKER = String.raw`(?:Câu|CÂU|Question|Q\.?)\s*(\d+)\s*[:.\s]`;
const SPLIT_MARKER = new RegExp(String.raw`\n\s*(?=(?:Câu|CÂU|Question|Q\.?)\s*\d+\s*[:.\s])`);
const SPLIT_NUMBERED = /\n\s*(?=\d+\s*[.)]\s+\S)/;
const FIRST_MARKER = new RegExp(MARKER);
const LEADING_NUMBER = /^(\d+)\s*[.)]/;
const STRIP_MARKER = /^(?:Câu|CÂU|Question|Q\.?)\s*\d+\s*[:.]?/;
const CHOICE = /^\s*([A-Da-d])\s*[.)]\s*(.*)$/;
const INLINE_ANSWER = /(?:Đáp\s*án|ĐA|Answer|Đ\/A|Đ\.A|Key|Đáp\.án)\s*[:.]\s*([A-Da-d])/i;
const SOLUTION_START = /^(?:Giải|Lời\s*giải|Hướng\s*dẫn)/i;
const CONTINUATION_STOP = /^(?:Giải|Lời|Hướng)/i;
const KEY_HEADING = /Đáp\s*án|Answer\s*key|Bảng\s*đáp\s*án/i;
const KEY_PAIR = /(\d+)[.\-:)\s]*([A-D])/g;
// Cells of a table row are separated by white space (line ends included), "|" or a Markdown rule line.
const CELL_GAP = String.raw`[\s|\-]+`;
const TABLE_KEY = new RegExp(
  String.raw`(?<![^\s|])(?:Câu|CÂU|Câu hỏi|CÂU HỎI|Question|QUESTION|STT)${CELL_GAP}((?:\d{1,3}${CELL_GAP})+)`
  + String.raw`(?:Đáp\s*án|ĐÁP\s*ÁN|Đáp\s*Án|ĐA|Đ\/A|Đ\.A|Answer|ANSWER|Key|KEY)(?:\s*đúng|\s*ĐÚNG)?${CELL_GAP}`
  + String.raw`((?:[A-D](?=[\s|]|$)[\s|]*)+)`,
  'g',
);
const MIB = 1024 * 1024;

function bytesOf(data) {
  if (data instanceof ArrayBuffer || ArrayBuffer.isView(data)) return data;
  if (typeof data === 'string') return new TextEncoder().encode(data);
  return new Uint8Array(0);
}

export const QuizParser = {
  /** The text of a document record, by the extension of its name. */
  async textFromFile(fileRow) {
    const name = String(fileRow?.name || '');
    const dot = name.lastIndexOf('.');
    const ext = dot >= 0 ? name.slice(dot + 1).toLowerCase() : '';
    let data = fileRow?.data;
    if (data && typeof data.arrayBuffer === 'function' && !(data instanceof ArrayBuffer)) data = await data.arrayBuffer();
    switch (ext) {
      case 'txt':
      case 'md':
        return typeof data === 'string' ? data : new TextDecoder('utf-8').decode(bytesOf(data));
      case 'docx':
        return OfficeExtract.docx(bytesOf(data));
      case 'pptx':
        return OfficeExtract.pptx(bytesOf(data));
      case 'pdf': {
        const mb = systemInt('max_file_size_mb', 10);
        return OfficeExtract.pdf(bytesOf(data), mb * MIB);
      }
      default:
        throw new Error(`Định dạng .${ext} chưa hỗ trợ parser. Hỗ trợ: TXT, DOCX, PPTX, PDF`);
    }
  },

  async parseFromFile(fileRow) {
    return this.parse(await this.textFromFile(fileRow));
  },

  /** { questions (valid only), total, valid, skipped, hasAnswerKey, errors }. */
  parse(input) {
    if (typeof input !== 'string' || !input.trim()) {
      return { questions: [], total: 0, valid: 0, skipped: 0, hasAnswerKey: false, errors: ['Không có nội dung'] };
    }
    const text = input.normalize('NFC').replace(/\r\n/g, '\n').replace(/[\u00a0\t]/g, ' ');
    const key = this._answerKey(text);

    let blocks = text.split(SPLIT_MARKER);
    if (blocks.length <= 1) blocks = text.split(SPLIT_NUMBERED);

    const questions = [];
    let total = 0;
    for (const block of blocks) {
      const q = this._parseBlock(block);
      if (!q) continue;
      total++;
      if (!q.correct && key.has(q.num)) q.correct = key.get(q.num);
      if (q.stem && q.choices.length === 4 && /^[A-D]$/.test(q.correct || '')) questions.push(q);
    }
    return { questions, total, valid: questions.length, skipped: total - questions.length, hasAnswerKey: key.size > 0, errors: [] };
  },

  /** One block to { num, stem, choices, correct }, or null when it holds no question. */
  _parseBlock(block) {
    const lines = block.split('\n').map((l) => l.trim()).filter(Boolean);
    if (lines.length < 5) return null;

    const first = lines[0];
    let num;
    let head;
    const marker = FIRST_MARKER.exec(first);
    if (marker) {
      num = Number(marker[1]);
      head = first.replace(STRIP_MARKER, '');
    } else {
      const lead = LEADING_NUMBER.exec(first);
      if (!lead) return null;
      num = Number(lead[1]);
      head = first.replace(LEADING_NUMBER, '');
    }

    const stem = [head.trim()];
    let i = 1;
    for (; i < lines.length; i++) {
      const line = lines[i];
      if (CHOICE.test(line) || INLINE_ANSWER.test(line) || SOLUTION_START.test(line)) break;
      stem.push(line);
    }
    const stemText = stem.filter(Boolean).join(' ');
    if (!stemText) return null;

    const choices = [];
    for (; i < lines.length && choices.length < 4; i++) {
      const line = lines[i];
      const c = CHOICE.exec(line);
      if (c) {
        const k = c[1].toUpperCase();
        if (!choices.some((x) => x.key === k)) choices.push({ key: k, text: c[2].trim() });
      } else if (choices.length && !INLINE_ANSWER.test(line) && !CONTINUATION_STOP.test(line)) {
        const last = choices[choices.length - 1];
        last.text = last.text ? `${last.text} ${line}` : line;
      } else {
        break;
      }
    }
    if (choices.length !== 4) return null;

    let correct = null;
    for (; i < lines.length; i++) {
      const a = INLINE_ANSWER.exec(lines[i]);
      if (a) {
        correct = a[1].toUpperCase();
        break;
      }
    }
    return { num, stem: stemText, choices, correct };
  },

  /**
   * Number → letter: the two-row tables anywhere in the text, then the pairs of the answer section
   * (from the first key heading or inline answer to the end), which win where both give a number.
   */
  _answerKey(text) {
    const pairs = this._tableKey(text);
    const lines = text.split('\n');
    let offset = 0;
    let start = -1;
    for (const line of lines) {
      if (KEY_HEADING.test(line) || INLINE_ANSWER.test(line)) {
        start = offset;
        break;
      }
      offset += line.length + 1;
    }
    if (start < 0) return pairs;
    for (const [, n, letter] of text.slice(start).matchAll(KEY_PAIR)) pairs.set(Number(n), letter);
    return pairs;
  },

  /**
   * The two-row answer tables: a "Câu" row of question numbers directly over an "Đáp án" row of
   * upper-case letters. A block whose row of letters is shorter than its row of numbers (a blank
   * cell) is left out: which number lost its letter cannot be told. Extra letters are ignored.
   */
  _tableKey(text) {
    const pairs = new Map();
    for (const [, numRow, letterRow] of text.matchAll(TABLE_KEY)) {
      const nums = numRow.match(/\d+/g).map(Number);
      const letters = letterRow.match(/[A-D]/g);
      if (letters.length < nums.length) continue;
      nums.forEach((n, i) => pairs.set(n, letters[i]));
    }
    return pairs;
  },
};
