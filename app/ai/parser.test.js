import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { QuizParser } from './parser.js';
import { buildDocx, buildPptx, buildPdf } from '../../tests/fixtures/documents.mjs';

const lines = (...ls) => ls.join('\n');
const ABCD = ['A. một', 'B. hai', 'C. ba', 'D. bốn'];

test('question layouts, answers and key blocks', async (t) => {
  const cases = [
    {
      name: 'choices written A), b., C), d) get keys A–D; inline answer is upper-cased',
      text: lines('Câu 1: Chọn số chẵn', 'A) 1', 'b. 2', 'C) 3', 'd) 5', 'Đáp án: b'),
      expect: { total: 1, valid: 1, q: [{ num: 1, correct: 'B', keys: 'ABCD', texts: ['1', '2', '3', '5'] }] },
    },
    {
      name: 'a bare marker "Câu 1" still splits but yields no question',
      text: lines('Câu 1', 'Thủ đô của Pháp?', ...ABCD, 'Đáp án: A', 'Câu 2: Thủ đô của Ý?', ...ABCD, 'Đáp án: C'),
      expect: { total: 1, valid: 1, q: [{ num: 2, correct: 'C', stem: 'Thủ đô của Ý?' }] },
    },
    {
      name: 'four choices and no answer anywhere: counted, not valid',
      text: lines('Câu 1: Câu hỏi bỏ ngỏ', ...ABCD),
      expect: { total: 1, valid: 0, skipped: 1, hasAnswerKey: false, q: [] },
    },
    {
      name: 'an answer-key block at the end fills a question without an inline answer',
      text: lines('Câu 3: Một câu hỏi', ...ABCD, '', 'ĐÁP ÁN: 1.A 2.B 3.C'),
      expect: { total: 1, valid: 1, hasAnswerKey: true, q: [{ num: 3, correct: 'C' }] },
    },
    {
      name: 'no markers: split on numbered lines',
      text: lines('1. Một cộng một?', ...ABCD, 'Answer: B', '2) Hai cộng hai?', ...ABCD, 'Answer: D'),
      expect: { total: 2, valid: 2, q: [{ num: 1, correct: 'B', stem: 'Một cộng một?' }, { num: 2, correct: 'D', stem: 'Hai cộng hai?' }] },
    },
    {
      name: 'a first inline answer opens the key section: "2: C" inside question 2 answers it',
      text: lines('Câu 1: Câu đầu', ...ABCD, 'Đáp án: A', 'Câu 2: Chọn câu đúng', ...ABCD),
      expect: { total: 2, valid: 2, hasAnswerKey: true, q: [{ num: 1, correct: 'A' }, { num: 2, correct: 'C' }] },
    },
    {
      name: 'markers CÂU n., Question n, Q.n and Q n; inline answer spellings',
      text: lines(
        'CÂU 1. Một', ...ABCD, 'ĐA: d',
        'Question 2 Hai', ...ABCD, 'Đ/A: c',
        'Q.3: Ba', ...ABCD, 'Key: a',
        'Q 4 Bốn', ...ABCD, 'Đáp.án: b',
        'Câu 5: Năm', ...ABCD, 'ĐápÁn . D',
        'Câu 6: Sáu', ...ABCD, 'Đ.A: C',
      ),
      expect: { total: 6, valid: 6, q: [1, 2, 3, 4, 5, 6].map((num, i) => ({ num, correct: 'DCABDC'[i] })) },
    },
    {
      name: 'multi-line stem and choices; duplicate letter ignored; a solution line ends the choices',
      text: lines(
        'Câu 7: Phát biểu nào', 'sau đây là đúng?',
        'A. dòng một', 'nối tiếp', 'A. trùng chữ, bỏ qua', 'B. hai', 'C. ba',
        'Giải thích: không phải lựa chọn', 'D. bốn', 'Đáp án: B',
      ),
      expect: { total: 0, valid: 0, q: [] },
    },
    {
      name: 'stem stops at a "Lời giải" line; choices continue over wrapped lines',
      text: lines('Câu 8: Chọn đáp án', 'đúng nhất', 'A. một', 'phần sau', 'B. hai', 'C. ba', 'D. bốn', 'Hướng dẫn: xem SGK', 'Đáp án: D'),
      expect: { total: 1, valid: 1, q: [{ num: 8, stem: 'Chọn đáp án đúng nhất', texts: ['một phần sau', 'hai', 'ba', 'bốn'], correct: 'D' }] },
    },
    {
      name: 'fewer than five lines: no question',
      text: lines('Câu 1: Ngắn', 'A. một', 'B. hai', 'C. ba', 'Câu 2: Đủ', ...ABCD, 'Đáp án: A'),
      expect: { total: 1, valid: 1, q: [{ num: 2 }] },
    },
    {
      name: 'key block: later pairs overwrite earlier ones, lower-case letters are not taken',
      text: lines('Câu 1: Một', ...ABCD, 'Câu 2: Hai', ...ABCD, 'Bảng đáp án', '1-A 2:b 1) D'),
      expect: { total: 2, valid: 1, hasAnswerKey: true, q: [{ num: 1, correct: 'D' }] },
    },
    {
      name: 'key pairs written "1 - B", "2B" and "3:C" after the heading',
      text: lines('Câu 1: Một', ...ABCD, 'Câu 2: Hai', ...ABCD, 'Câu 3: Ba', ...ABCD, 'Đáp án', '1 - B   2B   3:C'),
      expect: { total: 3, valid: 3, hasAnswerKey: true, q: [{ num: 1, correct: 'B' }, { num: 2, correct: 'B' }, { num: 3, correct: 'C' }] },
    },
    {
      name: 'two-row answer table as text rows with "|" and a Markdown rule, two blocks',
      text: lines('Câu 1: Một', ...ABCD, 'Câu 2: Hai', ...ABCD, 'Câu 3: Ba', ...ABCD, '',
        '| Câu | 1 | 2 |', '|---|---|---|', '| Đáp án | D | A |', '', '| Câu | 3 |', '| Đáp án | C |'),
      expect: { total: 3, valid: 3, hasAnswerKey: true, q: [{ num: 1, correct: 'D' }, { num: 2, correct: 'A' }, { num: 3, correct: 'C' }] },
    },
    {
      name: 'two-row answer table with the cells one per line (a Word table) and spaced rows',
      text: lines('Câu 1: Một', ...ABCD, 'Câu 2: Hai', ...ABCD, 'Câu 3: Ba', ...ABCD,
        'CÂU', '1', '2', 'ĐÁP ÁN', 'B', 'C', 'Câu hỏi 3', 'Đáp án đúng A'),
      expect: { total: 3, valid: 3, hasAnswerKey: true, q: [{ num: 1, correct: 'B' }, { num: 2, correct: 'C' }, { num: 3, correct: 'A' }] },
    },
    {
      name: 'a table block with a blank answer cell is left out; "Câu 1: Đáp án A…" in a stem is no table',
      text: lines('Câu 1: Đáp án A hay B đúng?', ...ABCD, 'Câu 2: Hai', ...ABCD, 'Câu', '1', '2', 'Đáp án', 'B'),
      expect: { total: 2, valid: 0, hasAnswerKey: false, q: [] },
    },
    {
      name: 'CR LF, tabs and non-breaking spaces are plain white space',
      text: 'Câu\u00a01:\tTab và NBSP\r\nA.\u00a0một\r\nB. hai\r\nC. ba\r\nD. bốn\r\nĐáp án:\tC\r\n',
      expect: { total: 1, valid: 1, q: [{ num: 1, stem: 'Tab và NBSP', correct: 'C', texts: ['một', 'hai', 'ba', 'bốn'] }] },
    },
    {
      name: 'decomposed Vietnamese (combining marks) reads like composed text',
      text: lines('Câu 1: Đúng hay sai?'.normalize('NFD'), ...ABCD, 'Đáp án: B'.normalize('NFD')),
      expect: { total: 1, valid: 1, q: [{ num: 1, stem: 'Đúng hay sai?', correct: 'B' }] },
    },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const r = QuizParser.parse(c.text);
      const e = c.expect;
      assert.equal(r.total, e.total, 'total');
      assert.equal(r.valid, e.valid, 'valid');
      assert.equal(r.skipped, r.total - r.valid);
      if ('skipped' in e) assert.equal(r.skipped, e.skipped);
      if ('hasAnswerKey' in e) assert.equal(r.hasAnswerKey, e.hasAnswerKey);
      assert.equal(r.questions.length, e.q.length);
      e.q.forEach((want, i) => {
        const got = r.questions[i];
        if ('num' in want) assert.equal(got.num, want.num);
        if ('correct' in want) assert.equal(got.correct, want.correct);
        if ('stem' in want) assert.equal(got.stem, want.stem);
        if ('keys' in want) assert.equal(got.choices.map((ch) => ch.key).join(''), want.keys);
        if ('texts' in want) assert.deepEqual(got.choices.map((ch) => ch.text), want.texts);
      });
    });
  }
});

test('empty or non-text input gives no questions and "Không có nội dung"', () => {
  for (const input of ['', '   \n ', null, undefined, 42]) {
    assert.deepEqual(QuizParser.parse(input), {
      questions: [], total: 0, valid: 0, skipped: 0, hasAnswerKey: false, errors: ['Không có nội dung'],
    });
  }
});

test('a twenty-question Vietnamese exam with a key table parses completely', () => {
  const text = readFileSync(new URL('../../tests/fixtures/de-kiem-tra-sinh-12.txt', import.meta.url), 'utf8');
  const r = QuizParser.parse(text);
  assert.equal(r.total, 20);
  assert.equal(r.valid, 20);
  assert.equal(r.hasAnswerKey, true);
  assert.deepEqual(r.questions.map((q) => q.num), Array.from({ length: 20 }, (_, i) => i + 1));
  assert.equal(r.questions.map((q) => q.correct).join(''), 'BBBBCCBDBCBACBCACDBB');
  assert.equal(r.questions[1].stem, 'Trong quá trình nhân đôi ADN, enzim nào có chức năng nối các đoạn Okazaki lại với nhau?');
  assert.equal(r.questions[11].stem,
    'Ở người, bệnh máu khó đông do gen lặn nằm trên nhiễm sắc thể giới tính X quy định. Một người phụ nữ mang gen bệnh '
    + 'lấy chồng bình thường. Xác suất sinh con trai bị bệnh của cặp vợ chồng này là');
  assert.deepEqual(r.questions[19].choices, [
    { key: 'A', text: 'ngăn cản sự thụ tinh tạo thành hợp tử.' },
    { key: 'B', text: 'ngăn cản con lai phát triển hoặc làm con lai bất thụ.' },
    { key: 'C', text: 'ngăn cản các cá thể giao phối với nhau.' },
    { key: 'D', text: 'do các cá thể sống ở những sinh cảnh khác nhau.' },
  ]);
});

test('a .docx paper whose key is a Word table of "Câu" and "Đáp án" rows imports every question', async () => {
  const letters = 'BBBBCCBDBCBACBCACDBB';
  const paper = [];
  for (let n = 1; n <= 20; n++) paper.push(`Câu ${n}: Câu hỏi số ${n}?`, ...ABCD, '');
  const table = [];
  for (const from of [0, 10]) {
    table.push(['Câu', ...Array.from({ length: 10 }, (_, i) => from + i + 1)]);
    table.push(['Đáp án', ...letters.slice(from, from + 10)]);
  }
  const docx = await buildDocx([...paper, 'BẢNG ĐÁP ÁN', { table }]);
  const r = await QuizParser.parseFromFile({ name: 'de.docx', data: docx });
  assert.equal(r.valid, 20);
  assert.equal(r.questions.map((q) => q.correct).join(''), letters);
});

test('parseFromFile reads .txt, .md, .docx, .pptx and .pdf records and refuses other formats', async () => {
  const exam = ['Câu 1: Thủ đô của Việt Nam là thành phố nào?', 'A. Huế', 'B. Hà Nội', 'C. Đà Nẵng', 'D. Cần Thơ', 'Đáp án: B'];
  const utf8 = new TextEncoder().encode(exam.join('\n'));
  const docx = await buildDocx(exam);
  const pptx = await buildPptx([exam]);
  for (const [name, data] of [['de.TXT', utf8.buffer], ['ghi-chu.md', utf8], ['de.docx', docx.buffer], ['slide.pptx', pptx]]) {
    const r = await QuizParser.parseFromFile({ name, data });
    assert.equal(r.valid, 1, name);
    assert.equal(r.questions[0].stem, 'Thủ đô của Việt Nam là thành phố nào?', name);
    assert.equal(r.questions[0].correct, 'B', name);
  }
  // PDF text runs are one byte per character: letters outside Latin-1 do not survive a simple font.
  const pdf = await buildPdf(['Question 1: Which city is the capital?', 'A. Hue', 'B. Ha Noi', 'C. Da Nang', 'D. Can Tho', 'Answer: B']);
  assert.match(await QuizParser.textFromFile({ name: 'de.pdf', data: pdf }), /Question 1: Which city is the capital\? A\. Hue B\. Ha Noi/);
  await assert.rejects(QuizParser.textFromFile({ name: 'bang.xlsx', data: utf8 }), {
    message: 'Định dạng .xlsx chưa hỗ trợ parser. Hỗ trợ: TXT, DOCX, PPTX, PDF',
  });
});

test('a PDF above the upload size setting is refused before it is read', async () => {
  const pdf = await buildPdf(['Hello']);
  const big = new Uint8Array(11 * 1024 * 1024);
  big.set(pdf);
  await assert.rejects(QuizParser.textFromFile({ name: 'lon.pdf', data: big }), { message: 'File PDF quá lớn (11 MB). Giới hạn là 10 MB.' });
  globalThis.AdminSettings = { getInt: (key) => (key === 'max_file_size_mb' ? Infinity : 0) };
  try {
    assert.match(await QuizParser.textFromFile({ name: 'lon.pdf', data: big }), /Hello/);
    globalThis.AdminSettings.getInt = () => 2;
    await assert.rejects(QuizParser.textFromFile({ name: 'lon.pdf', data: new Uint8Array(3 * 1024 * 1024) }), {
      message: 'File PDF quá lớn (3 MB). Giới hạn là 2 MB.',
    });
  } finally {
    delete globalThis.AdminSettings;
  }
});
