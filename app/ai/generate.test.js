import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { QuestionGen, STYLE_HINTS } from './generate.js';
import { AI } from './ai.js';
import { Log } from '../foundation/log.js';
import { buildDocx, buildPdf } from '../../tests/fixtures/documents.mjs';

const KEY = 'AIzaSy-generate-test-key-0000';
const realFetch = globalThis.fetch;
const enc = (s) => new TextEncoder().encode(s);

// The Gemini API stand-in: every request is recorded and answered with `answer` as the model's text.
let sent;
function serve(answer = { questions: [] }) {
  sent = [];
  globalThis.fetch = async (url, init) => {
    sent.push({ url: String(url), headers: init.headers, body: JSON.parse(init.body) });
    const text = JSON.stringify(answer);
    return new Response(JSON.stringify({ candidates: [{ content: { parts: [{ text }] }, finishReason: 'STOP' }] }), {
      status: 200, headers: { 'content-type': 'application/json' },
    });
  };
}
const counted = () => Object.keys(localStorage).filter((k) => k.startsWith('voxamel_ai_count_')).map((k) => localStorage.getItem(k));
const rows = () => Log.buf.map((r) => `${r.lvl} ${r.tag} ${r.msg}`);

beforeEach(async () => {
  localStorage.clear();
  await AI.setKey(KEY);
  Log.buf.length = 0;
  serve();
});
afterEach(() => {
  globalThis.fetch = realFetch;
});

test('grade context: the first matching rule picks the sentence', () => {
  const primary = (g) => `Bậc Tiểu học (${g}). Yêu cầu: ngôn ngữ đơn giản, câu ngắn (dưới 25 từ), khái niệm cụ thể, không từ chuyên môn phức tạp. Không dùng số quá lớn, không khái niệm trừu tượng.`;
  const lower = (g) => `Bậc THCS (${g}). Yêu cầu: ngôn ngữ tự nhiên, có suy luận cơ bản, đúng chương trình SGK THCS Việt Nam.`;
  const upper = (g) => `Bậc THPT (${g}). Yêu cầu: theo SGK THPT Việt Nam, có thể có vận dụng và phân tích, công thức/khái niệm chuyên sâu.`;
  const gifted = 'Cấp độ Nâng cao / Học sinh giỏi. Yêu cầu: vận dụng cao, tư duy phản biện, dạng đề HSG, có liên hệ thực tế hoặc tổng hợp nhiều khái niệm.';
  const college = 'Bậc Đại học cơ bản. Yêu cầu: khái niệm trừu tượng được phép, có thể dùng ký hiệu toán/khoa học chuẩn.';
  const fallback = 'Mặc định bậc THPT.';
  const cases = [
    ['Lớp 1', primary('Lớp 1')], ['Lớp 5', primary('Lớp 5')],
    ['Lớp 6', lower('Lớp 6')], ['Lớp 9', lower('Lớp 9')],
    ['Lớp 10', upper('Lớp 10')], ['Lớp 12', upper('Lớp 12')],
    ['Lớp 13', fallback], ['lớp 10', fallback], ['Lớp 10 ', fallback],
    ['Lớp 12 nâng cao', gifted], ['Ôn thi HSG', gifted], ['Lớp 10 Chuyên Toán', gifted],
    ['Ôn thi Đại học', college], ['CAO ĐẲNG', college],
    ['Ôn thi THPT', fallback], ['', fallback], [undefined, fallback],
  ];
  for (const [grade, want] of cases) assert.equal(QuestionGen._gradeContext(grade), want, String(grade));
});

test('style hint: nothing, the style with its hint, or the style alone', () => {
  assert.equal(QuestionGen._styleHint(''), '');
  assert.equal(QuestionGen._styleHint(undefined), '');
  assert.equal(QuestionGen._styleHint('Đọc code'), '\n- DẠNG CÂU HỎI: Đọc code. Cho đoạn code, hỏi kết quả output, lỗi, hoặc giá trị biến.');
  assert.equal(QuestionGen._styleHint('Toán đố (lời văn)'), '\n- DẠNG CÂU HỎI: Toán đố (lời văn). ' + STYLE_HINTS['Toán đố (lời văn)']);
  assert.equal(QuestionGen._styleHint('Sơ đồ tư duy'), '\n- DẠNG CÂU HỎI: Sơ đồ tư duy.');
  assert.equal(Object.keys(STYLE_HINTS).length, 19);
});

test('prompt assembly: expansion context, topic context, extraction rules', () => {
  const noHints = QuestionGen._promptExpand({ count: 7 });
  assert.ok(noHints.startsWith('Bạn là CHUYÊN GIA giáo dục Việt Nam, có nhiệm vụ sinh câu hỏi trắc nghiệm MỚI dựa trên kiến thức trong tài liệu giáo viên cung cấp.'));
  assert.match(noHints, /\nGIÁO VIÊN KHÔNG CHỈ ĐỊNH ngữ cảnh — BẠN PHẢI TỰ XÁC ĐỊNH từ nội dung tệp\.\n/);
  assert.ok(!noHints.includes('NGỮ CẢNH GỢI Ý'));
  assert.match(noHints, /sinh 7 câu hỏi trắc nghiệm MỚI/);
  assert.match(noHints, /"mode": "expand",\n {2}"warning": "",/);
  for (const placeholder of ['"subject": "(AI tự xác định)"', '"grade": "(AI tự xác định)"', '"chapter": "(AI tự xác định từ nội dung)"', '"difficulty": "(AI chọn phù hợp)"']) {
    assert.ok(noHints.includes(placeholder), placeholder);
  }

  const hinted = QuestionGen._promptExpand({ count: 5, grade: 'Lớp 10', subject: 'Toán', chapter: 'Hàm số', difficulty: 'Vận dụng', style: 'Đại số' });
  assert.ok(hinted.includes([
    'NGỮ CẢNH GỢI Ý (không bắt buộc):',
    '- Lớp (hint): Lớp 10',
    '- Môn (hint): Toán',
    '- Chương/Chủ đề (hint): Hàm số',
    '- Độ khó mục tiêu: Vận dụng',
    '- Dạng câu hỏi: Đại số',
    '- DẠNG CÂU HỎI: Đại số. Tập trung biến số, phương trình, bất phương trình, hệ phương trình.',
    QuestionGen._gradeContext('Lớp 10'),
    '',
  ].join('\n')));
  assert.ok(hinted.includes('"subject": "Toán"') && hinted.includes('"chapter": "Hàm số"') && hinted.includes('"difficulty": "Vận dụng"'));
  // A style without a subject is listed, but its hint is not added; no grade means no grade sentence.
  const styleOnly = QuestionGen._promptExpand({ count: 5, style: 'Đại số' });
  assert.ok(styleOnly.includes('- Dạng câu hỏi: Đại số\n') && !styleOnly.includes('DẠNG CÂU HỎI') && !styleOnly.includes('Mặc định bậc THPT'));

  const topic = (extra) => QuestionGen._promptTopic({ topic: 'Hàm số bậc hai', count: 12, grade: 'Lớp 10', subject: 'Toán', difficulty: 'Thông hiểu', ...extra });
  assert.ok(topic({ style: 'Sơ đồ' }).includes([
    'NGỮ CẢNH:',
    '- Lớp: Lớp 10',
    '- Môn: Toán',
    '- Chủ đề: Hàm số bậc hai',
    '- Chương: (không bắt buộc)',
    '- Độ khó: Thông hiểu',
    '- DẠNG CÂU HỎI: Sơ đồ.',
    QuestionGen._gradeContext('Lớp 10'),
    '',
    'NHIỆM VỤ: Sinh 12 câu trắc nghiệm 4 đáp án A/B/C/D về chủ đề "Hàm số bậc hai" theo chương trình SGK Việt Nam.',
  ].join('\n')));
  assert.match(topic(), /"mode": "topic"/);
  assert.match(topic(), /"difficulty": "Thông hiểu",\n {6}"chapter": "Ch\.1"/);
  assert.match(topic({ chapter: 'Đồ thị' }), /- Chương: Đồ thị\n[\s\S]*"chapter": "Đồ thị"/);
  assert.match(topic({ useWebRef: true }), /\n3\. CÓ THỂ tham khảo các dạng đề thi HSG, đề thi học sinh giỏi quốc gia, đề chuyên để nâng tầm câu hỏi \(nếu Web Search được kích hoạt\)\.\n/);
  assert.match(topic(), /\n3\. Không cần tham khảo web, dùng kiến thức nền có sẵn\.\n/);

  const instr = QuestionGen._instruction(15);
  assert.ok(instr.startsWith('Bạn là TRÌNH TRÍCH XUẤT câu hỏi trắc nghiệm từ tài liệu giáo viên, KHÔNG phải người sáng tác.'));
  assert.match(instr, /TỐI ĐA 15 câu hỏi/);
  const order = ['KHÔNG BAO GIỜ bịa đáp án', 'CÓ SẴN trong tài liệu', 'chỉ có bài tự luận', '4. CẤM:', 'ÍT MÀ ĐÚNG', 'YÊU CẦU KỸ THUẬT', 'ĐỊNH DẠNG TRẢ VỀ (JSON THUẦN, không markdown):'];
  const at = order.map((s) => instr.indexOf(s));
  assert.ok(at.every((v, i) => v > 0 && (i === 0 || v > at[i - 1])), JSON.stringify(at));
  assert.match(instr, /"source_quote": .*,\n {6}"difficulty": "Nhận biết",\n {6}"chapter": "Ch\.1"/);
});

test('fromFile: images and PDF go inline uncounted; documents go as counted text; short text sends nothing', async (t) => {
  await t.test('a .jpg goes as inline image/jpeg data followed by the instruction', async () => {
    const out = await QuestionGen.fromFile({ name: 'Ảnh đề.JPG', data: new Uint8Array([0xff, 0xd8, 0xff, 0xe0]).buffer }, 6);
    assert.deepEqual(out, { questions: [] });
    assert.equal(sent.length, 1);
    assert.equal(sent[0].headers['x-goog-api-key'], KEY);
    assert.deepEqual(sent[0].body.contents[0].parts, [
      { inline_data: { mime_type: 'image/jpeg', data: '/9j/4A==' } },
      { text: QuestionGen._instruction(6) },
    ]);
    assert.deepEqual(counted(), []);
    assert.ok(rows().includes('info gemini File "Ảnh đề.JPG" gửi binary (jpg)'));
  });

  await t.test('a .docx of 29 characters fails with "quá ít" and sends no request', async () => {
    const docx = await buildDocx(['Chương 1: Tế bào nhân thực 12']);
    await assert.rejects(QuestionGen.fromFile({ name: 'ngan.docx', data: docx }, 5), {
      message: 'Trích xuất được 29 ký tự — quá ít, file có thể là ảnh chụp văn bản.',
    });
    assert.equal(sent.length, 0);
    assert.ok(rows().includes('info docx Extract text từ ngan.docx...'));
  });

  await t.test('a .docx: header, text cut to 30000 characters, the instruction; one counted call', async () => {
    const answer = { warning: '', questions: [{ stem: 'Ti thể có chức năng gì?' }] };
    serve(answer);
    const long = 'Ti thể là nơi diễn ra hô hấp tế bào. '.repeat(1000);
    const out = await QuestionGen.fromFile({ name: 'sinh.docx', data: await buildDocx([long]) }, 4);
    assert.deepEqual(out, answer);
    const text = sent[0].body.contents[0].parts[0].text;
    const body = long.trim().slice(0, 30000);
    assert.equal(text, 'Nội dung tài liệu (sinh.docx):\n\n' + body + '\n\n---\n\n' + QuestionGen._instruction(4));
    assert.deepEqual(counted(), ['1']);
    assert.ok(rows().includes(`ok docx Trích xuất ${long.trim().length} ký tự`));
  });

  await t.test('unsupported types fail before any request', async () => {
    await assert.rejects(QuestionGen.fromFile({ name: 'bai.odt', data: enc('# Bài 1') }, 3), {
      message: 'Định dạng .odt chưa hỗ trợ. Hỗ trợ: PDF, JPG, PNG, DOCX, PPTX, TXT',
    });
    assert.equal(sent.length, 0);
  });

  await t.test('a .md document is read as text, like .txt', async () => {
    serve({ warning: '', questions: [] });
    const body = '# Bài 1\n' + 'Quang hợp diễn ra ở lục lạp. '.repeat(10);
    await QuestionGen.fromFile({ name: 'bai.md', data: enc(body) }, 3);
    assert.equal(sent[sent.length - 1].body.contents[0].parts[0].text, 'Nội dung tài liệu (bai.md):\n\n' + body.trim() + '\n\n---\n\n' + QuestionGen._instruction(3));
  });
});

test('fromTopic: the topic line, a blank line and the instruction as one counted text call', async () => {
  await QuestionGen.fromTopic('Quang hợp', 8);
  assert.deepEqual(sent[0].body.contents[0].parts, [{ text: 'Chủ đề: Quang hợp\n\n' + QuestionGen._instruction(8) }]);
  assert.deepEqual(counted(), ['1']);
});

test('generateFromFiles: one part per document in order, then the prompt naming them all', async (t) => {
  await t.test('a PDF and a .md file make three parts', async () => {
    const pdf = await buildPdf(['Chapter 1']);
    await QuestionGen.generateFromFiles([
      { name: 'de.pdf', data: pdf },
      { name: 'ghi-chu.md', data: enc('# Di truyền\nGen là đoạn ADN.') },
    ], { count: 9 });
    const parts = sent[0].body.contents[0].parts;
    assert.equal(parts.length, 3);
    assert.equal(parts[0].inline_data.mime_type, 'application/pdf');
    assert.deepEqual(Uint8Array.from(atob(parts[0].inline_data.data), (c) => c.charCodeAt(0)), pdf);
    assert.deepEqual(parts[1], { text: '=== Tài liệu: ghi-chu.md ===\n# Di truyền\nGen là đoạn ADN.\n\n' });
    assert.equal(parts[2].text, '\n\nDanh sách tài liệu nguồn: de.pdf, ghi-chu.md\n\n---\n\n' + QuestionGen._promptExpand({ count: 9 }));
    assert.equal(sent[0].body.generationConfig.temperature, 0.7);
    assert.ok(rows().includes('info gemini-v2 expand từ 2 file(s)'));
    assert.deepEqual(counted(), []);
  });

  await t.test('each document is cut to 25000 characters; an unknown type stops before any request', async () => {
    await QuestionGen.generateFromFiles([{ name: 'dai.txt', data: enc('x'.repeat(26000)) }], { count: 3 });
    assert.equal(sent[0].body.contents[0].parts[0].text, '=== Tài liệu: dai.txt ===\n' + 'x'.repeat(25000) + '\n\n');
    serve();
    await assert.rejects(QuestionGen.generateFromFiles([{ name: 'a.txt', data: enc('abc') }, { name: 'b.xlsx', data: enc('x') }], { count: 3 }), {
      message: 'Định dạng .xlsx chưa hỗ trợ.',
    });
    assert.equal(sent.length, 0);
  });
});

test('generateFromTopic: plain call, or web search on the grounded model', async () => {
  const opts = { topic: 'Dao động điều hoà', count: 4, grade: 'Lớp 12', subject: 'Vật lý', difficulty: 'Vận dụng', style: '' };
  await QuestionGen.generateFromTopic(opts);
  assert.equal(sent.length, 1);
  assert.deepEqual(sent[0].body.contents[0].parts, [{ text: QuestionGen._promptTopic(opts) }]);
  assert.equal(sent[0].body.tools, undefined);
  assert.ok(rows().includes('info gemini-v2 topic: Dao động điều hoà'));

  serve({ questions: [{ stem: 'x' }] });
  const out = await QuestionGen.generateFromTopic({ ...opts, useWebRef: true });
  assert.deepEqual(out, { questions: [{ stem: 'x' }] });
  assert.deepEqual(sent[0].body.tools, [{ googleSearch: {} }]);
  assert.match(sent[0].url, /gemini-2\.5-flash:generateContent$/);
  assert.ok(rows().includes('info gemini-v2 topic: Dao động điều hoà (with Web Search)'));
});

test('a cancelled generation stops at once, without trying the next models', async () => {
  const ctrl = new AbortController();
  sent = [];
  globalThis.fetch = (url, init) => new Promise((_, reject) => {
    sent.push(url);
    init.signal.addEventListener('abort', () => reject(new DOMException('The operation was aborted.', 'AbortError')));
  });
  const pending = QuestionGen.generateFromFiles([{ name: 'a.txt', data: enc('Nội dung') }], { count: 2, signal: ctrl.signal });
  await new Promise((r) => setTimeout(r, 5));
  ctrl.abort();
  await assert.rejects(pending, { name: 'AbortError' });
  assert.equal(sent.length, 1);
  assert.ok(!rows().some((r) => r.startsWith('error')));
});
