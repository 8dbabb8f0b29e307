// AI core in Chromium: parsing a ~1 MB text of 2,000 questions, and extracting documents up to 20 MB
// (a .docx with images, one whose text sits just under the 64 MiB inflation cap, and a hostile entry
// that inflates far beyond its declared size). Prints one table: median and best of 5 runs after a warm-up.
import { readFileSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import { Document, Packer, Paragraph, TextRun, ImageRun } from 'docx';
import { newPage, closeBrowser } from '../lib/browser.mjs';
import { serveAiCore } from '../fixtures/ai-core-page.mjs';
import { buildZip, wordXml } from '../fixtures/documents.mjs';

const RUNS = 5;
const MB = 1024 * 1024;

/** 2,000 questions cycled from the 20-question exam, each with an explanation line, and a key table. */
function examText(count) {
  const source = readFileSync(new URL('../fixtures/de-kiem-tra-sinh-12.txt', import.meta.url), 'utf8');
  const blocks = source.split(/\n(?=Câu \d+:)/).slice(1).map((b) => b.split('\n\n')[0].trim());
  const keys = 'BBBBCCBDBCBACBCACDBB';
  const out = ['ĐỀ ÔN TẬP TỔNG HỢP — MÔN SINH HỌC 12', ''];
  const key = [];
  for (let n = 1; n <= count; n++) {
    const i = (n - 1) % blocks.length;
    out.push(blocks[i].replace(/^Câu \d+:/, `Câu ${n}:`).replace('\n', ` (mã ${n})\n`));
    out.push(`Giải thích: xem lại bài ${1 + (n % 40)} trong sách giáo khoa, mục ${1 + (n % 7)}; chú ý phân biệt các khái niệm gần nhau và cách loại trừ phương án nhiễu. Ghi chú của giáo viên: câu này thường bị nhầm khi học sinh đọc lướt đề, hãy gạch chân từ khoá trước khi chọn.`, '');
    key.push(`${n}.${keys[i]}`);
  }
  out.push('BẢNG ĐÁP ÁN', key.join(' '));
  return out.join('\n');
}

async function docxWithImages(text, totalBytes) {
  const paragraphs = text.split('\n').map((line) => new Paragraph({ children: [new TextRun(line)] }));
  const imageSize = 2 * MB;
  const images = [];
  for (let i = 0; i < Math.floor(totalBytes / imageSize); i++) {
    images.push(new Paragraph({ children: [new ImageRun({ type: 'png', data: randomBytes(imageSize), transformation: { width: 320, height: 240 } })] }));
  }
  const doc = new Document({ sections: [{ children: [...paragraphs, ...images] }] });
  return new Uint8Array(await Packer.toBuffer(doc));
}

function nearCapDocx(targetBytes) {
  const para = '<w:p><w:r><w:t>Câu hỏi ôn tập về di truyền học quần thể và tiến hoá, dòng lặp để đo tốc độ giải nén.</w:t></w:r></w:p>';
  const paraBytes = Buffer.byteLength(para);
  return buildZip([{ name: 'word/document.xml', data: Buffer.from(wordXml(para.repeat(Math.floor(targetBytes / paraBytes)))) }]);
}

const text = examText(2000);
const files = {
  'exam.txt': Buffer.from(text, 'utf8'),
  'big.docx': await docxWithImages(text, 20 * MB),
  'near-cap.docx': nearCapDocx(60 * MB),
  'bomb.docx': buildZip([{ name: 'word/document.xml', data: new Uint8Array(128 * MB), size: 4096 }]),
};

const site = await serveAiCore(files);
const { page, context } = await newPage({ lessTransparency: false });
try {
  await page.goto(site.url);
  await page.waitForFunction(() => window.QuizParser);
  // kind "parse": QuizParser.parse of the decoded text; kind "docx": OfficeExtract.docx of the bytes.
  const measure = (kind, name) => page.evaluate(async ({ kind, name, runs }) => {
    const bytes = new Uint8Array(await (await fetch(`/files/${name}`)).arrayBuffer());
    const text = kind === 'parse' ? new TextDecoder().decode(bytes) : null;
    const once = async () => {
      if (kind === 'parse') {
        const r = QuizParser.parse(text);
        return `${r.valid}/${r.total} câu hợp lệ`;
      }
      return `${((await OfficeExtract.docx(bytes)).length / 1e6).toFixed(2)} M ký tự`;
    };
    const times = [];
    let result;
    for (let i = 0; i <= runs; i++) {
      const t0 = performance.now();
      try {
        result = await once();
      } catch (e) {
        result = `lỗi: ${e.message}`;
      }
      if (i > 0) times.push(performance.now() - t0);
    }
    times.sort((a, b) => a - b);
    return { median: times[Math.floor(times.length / 2)], best: times[0], result };
  }, { kind, name, runs: RUNS });

  const rows = [
    ['parse 2,000 questions', `${(files['exam.txt'].length / MB).toFixed(2)} MiB text`, await measure('parse', 'exam.txt'), 100],
    ['extract .docx with images', `${(files['big.docx'].length / MB).toFixed(1)} MiB file`, await measure('docx', 'big.docx'), 1000],
    ['extract .docx near the 64 MiB cap', `${(files['near-cap.docx'].length / MB).toFixed(2)} MiB → 60 MiB`, await measure('docx', 'near-cap.docx'), null],
    ['refuse entry inflating past its size', `${(files['bomb.docx'].length / 1024).toFixed(0)} KiB → 128 MiB`, await measure('docx', 'bomb.docx'), null],
  ];

  const table = [['case', 'input', 'median ms', 'best ms', 'target', 'result']];
  for (const [name, input, m, target] of rows) {
    table.push([name, input, m.median.toFixed(1), m.best.toFixed(1), target ? `< ${target} ms` : '-', m.result]);
  }
  const widths = table[0].map((_, i) => Math.max(...table.map((r) => String(r[i]).length)));
  for (const [i, r] of table.entries()) {
    console.log(r.map((c, j) => String(c).padEnd(widths[j])).join(' | '));
    if (i === 0) console.log(widths.map((w) => '-'.repeat(w)).join('-|-'));
  }
} finally {
  await context.close();
  await site.stop();
  await closeBrowser();
}
