import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { PDFDocument, PDFName, decodePDFRawStream } from 'pdf-lib';
import fontkit from '@pdf-lib/fontkit';
import { OfficeExtract } from './extract.js';
import { QuizParser } from './parser.js';
import { parseCMap } from './pdf-text.js';

// A font with every Vietnamese letter, installed by scripts/deps.sh (fonts-noto-core).
const FONT = '/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf';
const LETTERS = 'aàáảãạăằắẳẵặâầấẩẫậ eèéẻẽẹêềếểễệ iìíỉĩị oòóỏõọôồốổỗộơờớởỡợ uùúủũụưừứửữự yỳýỷỹỵ đ';
const QUESTIONS = [
  ['Thủ đô của Việt Nam là thành phố nào?', ['Hà Nội', 'Huế', 'Đà Nẵng', 'Cần Thơ'], 'A'],
  [`Chữ nào có dấu: ${LETTERS}?`, ['Ă ắ', 'Ơ ở', 'Ư ự', 'Đ ộ'], 'C'],
  [LETTERS.toUpperCase() + ' viết hoa?', ['Đúng', 'Sai', 'Không biết', 'Cả hai'], 'A'],
];
const LINES = QUESTIONS.flatMap(([stem, choices, key], i) => [`Câu ${i + 1}: ${stem}`, ...choices.map((c, k) => `${'ABCD'[k]}. ${c}`), `Đáp án: ${key}`]);

async function vietnamesePdf({ objectStreams = true, subset = true } = {}) {
  const pdf = await PDFDocument.create();
  pdf.registerFontkit(fontkit);
  const font = await pdf.embedFont(readFileSync(FONT), { subset });
  const page = pdf.addPage([595, 842]);
  LINES.forEach((line, i) => page.drawText(line, { x: 40, y: 800 - i * 14, size: 9, font }));
  return new Uint8Array(await pdf.save({ useObjectStreams: objectStreams }));
}

/** The same document with its font's map rewritten as bfrange entries (single codes and an array). */
async function withRangeMap(bytes) {
  const pdf = await PDFDocument.load(bytes);
  const page = pdf.getPages()[0];
  const fonts = page.node.Resources().lookup(PDFName.of('Font'));
  const fontRef = fonts.get(fonts.keys()[0]);
  const font = pdf.context.lookup(fontRef);
  const mapRef = font.get(PDFName.of('ToUnicode'));
  const text = new TextDecoder('latin1').decode(decodePDFRawStream(pdf.context.lookup(mapRef)).decode());
  const chars = text.slice(text.indexOf('beginbfchar'));
  const pairs = [...chars.matchAll(/<([0-9a-fA-F]+)>\s*<([0-9a-fA-F]+)>/g)];
  assert.ok(/beginbfchar/.test(text) && pairs.length > 20);
  const half = Math.floor(pairs.length / 2);
  const single = pairs.slice(0, half).map(([, c, d]) => `<${c}> <${c}> <${d}>`);
  const array = pairs.slice(half).map(([, c, d]) => `<${c}> <${c}> [<${d}>]`);
  const space = /begincodespacerange[\s\S]*?endcodespacerange/.exec(text)[0];
  const cmap = `/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n1 ${space}\n${single.length} beginbfrange\n${single.join('\n')}\nendbfrange\n${array.length} beginbfrange\n${array.join('\n')}\nendbfrange\nendcmap end end`;
  pdf.context.assign(mapRef, pdf.context.flateStream(cmap));
  return new Uint8Array(await pdf.save({ useObjectStreams: false }));
}

test('Vietnamese text drawn with an embedded font comes back through its map, every diacritic, and parses', async () => {
  const plain = await vietnamesePdf();
  const variants = [['object streams', plain], ['plain objects', await vietnamesePdf({ objectStreams: false })], ['bfrange map', await withRangeMap(plain)]];
  for (const [label, pdf] of variants) {
    const text = await OfficeExtract.pdf(pdf);
    assert.deepEqual(text.split('\n'), LINES, label);
    const parsed = QuizParser.parse(text);
    assert.equal(parsed.valid, QUESTIONS.length, label);
    parsed.questions.forEach((q, i) => {
      assert.equal(q.stem, QUESTIONS[i][0], label);
      assert.deepEqual(q.choices.map((c) => c.text ?? c), QUESTIONS[i][1], label);
      assert.equal(q.correct, QUESTIONS[i][2], label);
    });
  }
});

test('ToUnicode maps: code widths, both bfrange forms, unknown codes and broken maps lose only those codes', () => {
  const map = parseCMap(`begincodespacerange <00> <7F> <8000> <FFFF> endcodespacerange
    2 beginbfchar <41> <0041> <8001> <1EA1> endbfchar
    2 beginbfrange <61> <63> <0061> <9000> <9002> [<0111> <01B0> <D835DC00>] endbfrange`);
  const bytes = (...xs) => String.fromCharCode(...xs);
  assert.equal(map.decode(bytes(0x41, 0x80, 0x01, 0x62, 0x63)), 'Aạbc');
  assert.equal(map.decode(bytes(0x90, 0x00, 0x90, 0x01, 0x90, 0x02)), 'đư𝐀');
  assert.equal(map.decode(bytes(0x42, 0x80, 0x02, 0x41)), 'A'); // unknown one- and two-byte codes dropped
  for (const broken of ['', 'begincodespacerange <00> endcodespacerange', 'beginbfchar <41> endbfchar <42>', 'beginbfrange <41> <42> [ endbfrange', '\u0000(((']) {
    assert.equal(typeof parseCMap(broken).decode('AB'), 'string');
  }
  // one-byte default without a codespace
  assert.equal(parseCMap('beginbfchar <41> <00E2> endbfchar').decode('AA'), 'ââ');
});

test('a map stream that does not inflate loses its codes, never the file', async () => {
  const pdf = await vietnamesePdf({ objectStreams: false, subset: true });
  const text = new TextDecoder('latin1').decode(pdf);
  // break the map: its stream no longer inflates
  const at = text.indexOf('/ToUnicode');
  assert.ok(at > 0);
  const ref = /\/ToUnicode\s+(\d+)\s+0\s+R/.exec(text.slice(at))[1];
  const obj = text.indexOf(`\n${ref} 0 obj`);
  const start = text.indexOf('stream', obj) + 8;
  const broken = pdf.slice();
  for (let k = start; k < start + 20; k++) broken[k] = 0x21;
  const out = await OfficeExtract.pdf(broken);
  assert.equal(typeof out, 'string');
});
