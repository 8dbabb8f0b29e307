import { test } from 'node:test';
import assert from 'node:assert/strict';
import { deflateSync } from 'node:zlib';
import { OfficeExtract } from './extract.js';
import { buildDocx, buildPptx, buildPdf, buildZip, withZipComment, concat, wordXml, slideXml } from '../../tests/fixtures/documents.mjs';

const MB = 1024 * 1024;

test('a .docx written by a word processor library, with and without a 1,000-byte archive comment', async () => {
  const docx = await buildDocx([
    'ĐỀ ÔN TẬP & "KIỂM TRA" <HỌC KỲ I>',
    ['Câu 1:', { tab: true }, 'Nước sôi ở bao nhiêu độ?', { text: 'Gợi ý: ở áp suất 1 atm', break: 1 }],
    '',
    '',
    'A. 90°C   B. 100°C',
  ]);
  const want = 'ĐỀ ÔN TẬP & "KIỂM TRA" <HỌC KỲ I>\nCâu 1: Nước sôi ở bao nhiêu độ?\nGợi ý: ở áp suất 1 atm\n\nA. 90°C B. 100°C';
  assert.equal(await OfficeExtract.docx(docx), want);
  const comment = new Uint8Array(1000).fill(0x50); // includes "PK"-like bytes but no end signature
  assert.equal(await OfficeExtract.docx(withZipComment(docx, comment)), want);
});

test('slides come in slide-number order, whatever the archive order', async () => {
  const zip = buildZip([
    { name: 'ppt/slides/slide10.xml', data: slideXml(['Mười']) },
    { name: 'ppt/slides/slide1.xml', data: slideXml(['Một', 'dòng hai']) },
    { name: 'ppt/slides/_rels/slide1.xml.rels', data: '<Relationships/>' },
    { name: 'ppt/slides/slide2.xml', data: slideXml(['Hai']) },
    { name: 'ppt/slides/slide2.xml.bak', data: slideXml(['Không lấy']) },
  ]);
  assert.equal(await OfficeExtract.pptx(zip), '--- Slide 1 ---\nMột\ndòng hai\n\n--- Slide 2 ---\nHai\n\n--- Slide 3 ---\nMười');
  const pptx = await buildPptx([['Bài 1: Quang hợp', 'Diễn ra ở lục lạp'], ['Bài 2: Hô hấp']]);
  assert.equal(await OfficeExtract.pptx(pptx), '--- Slide 1 ---\nBài 1: Quang hợp\nDiễn ra ở lục lạp\n\n--- Slide 2 ---\nBài 2: Hô hấp');
});

test('entries: central-directory order, stored and deflated, local lengths that differ from the central ones', async () => {
  const zip = buildZip([
    { name: 'a.txt', data: 'một', method: 0 },
    { name: 'skip.bin', data: new Uint8Array(10), method: 12 },
    { name: 'b.txt', data: 'hai', localExtra: new Uint8Array(7).fill(0xee) },
  ]);
  assert.deepEqual(await OfficeExtract._readZipEntry(zip.buffer, (n) => n.endsWith('.txt')), [
    { name: 'a.txt', content: 'một' },
    { name: 'b.txt', content: 'hai' },
  ]);
});

test('XML to text: breaks, tabs, paragraph ends and character references decoded exactly once', () => {
  const xml = wordXml(
    '<w:p><w:r><w:t>A</w:t><w:tab/><w:t>B</w:t><w:br w:type="page"/><w:t>C</w:t></w:r></w:p>'
    + '<w:p/><w:p/><w:p></w:p><w:p></w:p>'
    + '<w:p><w:t>&amp;lt; &lt;b&gt; &quot;x&quot; &apos;y&apos; &#7899; &#128512; &#x41; &#1114112; &#55357; &#0;</w:t></w:p>'
    + '<a:p><a:t>   thụt lề</a:t></a:p><a:p><a:t>cuối</a:t></a:p>',
  );
  assert.equal(
    OfficeExtract._stripXml(xml),
    'A B\nC\n\n&lt; <b> "x" \'y\' ớ 😀 &#x41; &#1114112; &#55357; &#0;\nthụt lề\ncuối',
  );
});

test('archives that are damaged, hostile or unsupported fail with the extraction messages', async (t) => {
  const docx = await buildDocx(['Nội dung']);
  const zeros = new Uint8Array(20 * MB);
  const doc = 'word/document.xml';
  const cases = [
    ['not an archive', new TextEncoder().encode('Đây là văn bản thường, không phải ZIP'), 'File không phải ZIP hợp lệ'],
    ['archive cut in half', docx.slice(0, docx.length >> 1), 'File không phải ZIP hợp lệ'],
    ['central directory beyond the end', concat([docx.slice(0, 64), docx.slice(docx.length - 22)]), 'File không phải ZIP hợp lệ'],
    ['no word/document.xml', buildZip([{ name: 'word/styles.xml', data: '<w:styles/>' }]),
      'Không tìm thấy word/document.xml — file có thể không phải DOCX hợp lệ'],
    ['method 12 (bzip2)', buildZip([{ name: doc, data: wordXml(''), method: 12 }]), 'Compression method 12 không hỗ trợ'],
    ['local header offset into other data', (() => {
      const z = buildZip([{ name: 'x.txt', data: 'x' }, { name: doc, data: wordXml('') }]);
      const cdAt = new DataView(z.buffer).getUint32(z.length - 6, true);
      const second = cdAt + 46 + 'x.txt'.length;
      new DataView(z.buffer).setUint32(second + 42, 3, true);
      return z;
    })(), 'Bad local header'],
    ['entry data running past the end', (() => {
      const z = buildZip([{ name: doc, data: wordXml('<w:p><w:t>x</w:t></w:p>') }]);
      const cdAt = new DataView(z.buffer).getUint32(z.length - 6, true);
      new DataView(z.buffer).setUint32(cdAt + 20, z.length, true);
      return z;
    })(), 'Bad local header'],
    ['entry inflating far beyond its declared size', buildZip([{ name: doc, data: zeros, size: 1000 }]),
      'File hỏng: mục word/document.xml giải nén vượt quá kích thước khai báo'],
    ['entry declaring more than the document cap', buildZip([{ name: doc, data: wordXml(''), size: 70 * MB }]),
      'File quá lớn: nội dung giải nén vượt 64 MB'],
    ['corrupt deflate data', (() => {
      const z = buildZip([{ name: doc, data: wordXml('<w:p><w:t>nội dung đủ dài để nén</w:t></w:p>'.repeat(20)) }]);
      z.fill(0xff, 30 + doc.length, 30 + doc.length + 8);
      return z;
    })(), 'File hỏng: không giải nén được word/document.xml'],
  ];
  for (const [name, bytes, message] of cases) {
    await t.test(name, () => assert.rejects(OfficeExtract.docx(bytes), { message }));
  }
});

test('PDF text runs, from plain and from Flate-compressed content streams', async () => {
  const lines = ['Question 1: Which gas do plants absorb?', 'A. Oxygen', 'B. Carbon dioxide', 'Câu 2: Hà Nội là thủ đô', '(12345)'];
  for (const compress of [true, false]) {
    const pdf = await buildPdf(lines, { compress });
    const text = await OfficeExtract.pdf(pdf);
    assert.match(text, /Question 1: Which gas do plants absorb\? A\. Oxygen B\. Carbon dioxide Câu 2: Hà N\?i là th\? \?ô/, `compress=${compress}`);
    assert.doesNotMatch(text, /12345/);
  }
  // A compressed stream that inflates past the document cap is refused.
  const saved = OfficeExtract.MAX_INFLATED;
  OfficeExtract.MAX_INFLATED = 1 * MB;
  try {
    const bomb = deflateSync(new Uint8Array(4 * MB));
    const pdf = concat([
      new TextEncoder().encode(`%PDF-1.4\n1 0 obj\n<< /Length ${bomb.length} /Filter /FlateDecode >>\nstream\n`),
      bomb,
      new TextEncoder().encode('\nendstream\nendobj\n%%EOF\n'),
    ]);
    await assert.rejects(OfficeExtract.pdf(pdf), { message: 'File quá lớn: nội dung giải nén vượt 1 MB' });
  } finally {
    OfficeExtract.MAX_INFLATED = saved;
  }
});
