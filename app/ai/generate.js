// Question generation on top of the Gemini client: the prompts that turn documents or a topic into
// four-option questions in Vietnamese, and the four entry points that send them. The model's JSON
// answer goes back to the caller unchanged; callers keep only storable questions.
// The entry points are ordinary exports of `QuestionGen`; the client itself is `Gemini` (gemini.js).
import { Gemini } from './gemini.js';
import { AI } from './ai.js';
import { Log } from '../foundation/log.js';
import { OfficeExtract } from './extract.js';

/** Extensions sent to the model whole, as inline data, with their media types. */
export const INLINE_TYPES = Object.freeze({
  pdf: 'application/pdf',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  png: 'image/png',
  webp: 'image/webp',
  gif: 'image/gif',
});

/** Characters of document text put into one prompt. */
export const TEXT_LIMIT_SINGLE = 30000;
export const TEXT_LIMIT_PER_FILE = 25000;
const MIN_TEXT = 30;

/** Question styles with the hint that tells the model what each one means. */
export const STYLE_HINTS = Object.freeze({
  'Phép toán cơ bản': 'Tập trung kỹ năng tính toán: cộng/trừ/nhân/chia, phép tính nhanh, tính giá trị biểu thức.',
  'Toán đố (lời văn)': 'Câu hỏi dạng đề bài bằng lời, học sinh phải đọc hiểu rồi tự lập phép tính. VD: "Bạn An có 5 quả táo..."',
  'Toán tư duy / suy luận': 'Câu hỏi đòi hỏi tư duy logic, suy luận có quy tắc, có thể không cần phép toán phức tạp. VD: dãy số tìm quy luật, suy luận từ điều kiện cho trước.',
  'Đại số': 'Tập trung biến số, phương trình, bất phương trình, hệ phương trình.',
  'Hình học': 'Tập trung về điểm/đường thẳng/mặt phẳng/hình, định lý hình học, tính toán độ dài/góc/diện tích/thể tích.',
  'Lượng giác': 'Tập trung sin/cos/tan, công thức lượng giác, đẳng thức lượng giác.',
  'Xác suất - Thống kê': 'Câu hỏi về xác suất, tổ hợp, chỉnh hợp, thống kê mô tả.',
  'Giải tích': 'Đạo hàm, tích phân, giới hạn, ứng dụng đạo hàm.',
  'Phản ứng & PTHH': 'Tập trung viết phương trình hoá học, dự đoán sản phẩm, cân bằng phản ứng.',
  'Tính toán hoá': 'Tập trung tính khối lượng, mol, nồng độ, hiệu suất phản ứng.',
  'Đọc hiểu': 'Đưa đoạn văn ngắn, hỏi về nội dung/ý nghĩa/biện pháp tu từ.',
  'Nghị luận xã hội': 'Câu hỏi về vấn đề xã hội, đạo đức, lối sống.',
  'Nghị luận văn học': 'Câu hỏi phân tích tác phẩm văn học, nhân vật, nghệ thuật.',
  'Grammar (Ngữ pháp)': 'Tập trung cấu trúc câu, thì, từ loại, mệnh đề.',
  'Vocabulary (Từ vựng)': 'Tập trung nghĩa từ, từ đồng nghĩa/trái nghĩa, collocation.',
  'Reading (Đọc hiểu)': 'Đưa đoạn văn ngắn tiếng Anh, hỏi về ý chính, chi tiết, suy luận.',
  'Pronunciation (Phát âm)': 'Tập trung trọng âm, cách phát âm, âm khác biệt.',
  'Thuật toán': 'Hỏi về cách giải bài toán bằng thuật toán, độ phức tạp, các thuật toán chuẩn.',
  'Đọc code': 'Cho đoạn code, hỏi kết quả output, lỗi, hoặc giá trị biến.',
});

const PRIMARY = new Set(['Lớp 1', 'Lớp 2', 'Lớp 3', 'Lớp 4', 'Lớp 5']);
const LOWER_SECONDARY = new Set(['Lớp 6', 'Lớp 7', 'Lớp 8', 'Lớp 9']);
const UPPER_SECONDARY = new Set(['Lớp 10', 'Lớp 11', 'Lớp 12']);

/** The lower-cased text after the last dot of a file name ('' without one). */
export function fileExt(name) {
  const s = String(name || '');
  const dot = s.lastIndexOf('.');
  return dot >= 0 ? s.slice(dot + 1).toLowerCase() : '';
}

/** The bytes of a stored document (ArrayBuffer, typed array, Blob or older text content). */
async function bytesOf(file) {
  const data = file && file.data;
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  if (data && typeof data.arrayBuffer === 'function') return new Uint8Array(await data.arrayBuffer());
  if (typeof data === 'string') return new TextEncoder().encode(data);
  throw new Error(`Tài liệu "${file && file.name}" không có nội dung trên máy này — hãy upload lại.`);
}

const utf8 = (bytes) => new TextDecoder('utf-8').decode(bytes);

/** The one JSON example of a question in a prompt, fields in the order given. */
function questionExample(fields) {
  const lines = [
    '      "stem": "Nội dung câu hỏi",',
    '      "choices": [',
    '        {"key": "A", "text": "..."},',
    '        {"key": "B", "text": "..."},',
    '        {"key": "C", "text": "..."},',
    '        {"key": "D", "text": "..."}',
    '      ],',
    '      "correct": "A"',
  ];
  for (const [k, v] of fields) {
    lines[lines.length - 1] += ',';
    lines.push(`      ${JSON.stringify(k)}: ${JSON.stringify(v)}`);
  }
  return lines.join('\n');
}

function answerFormat(top, fields) {
  const head = top.map(([k, v]) => `  ${JSON.stringify(k)}: ${JSON.stringify(v)},`).join('\n');
  return [
    'ĐỊNH DẠNG TRẢ VỀ (JSON THUẦN, không markdown):',
    '{',
    head,
    '  "questions": [',
    '    {',
    questionExample(fields),
    '    }',
    '  ]',
    '}',
    'Mỗi câu có đúng 4 lựa chọn với key "A", "B", "C", "D"; "correct" là MỘT chữ cái. "warning" để trống ("") khi không có vấn đề.',
  ].join('\n');
}

export const QuestionGen = {
  /** One sentence describing the level of the grade, by the first rule that matches. */
  _gradeContext(grade) {
    const g = String(grade ?? '');
    const lower = g.toLowerCase();
    if (PRIMARY.has(g)) {
      return 'Bậc Tiểu học (' + g + '). Yêu cầu: ngôn ngữ đơn giản, câu ngắn (dưới 25 từ), khái niệm cụ thể, không từ chuyên môn phức tạp. Không dùng số quá lớn, không khái niệm trừu tượng.';
    }
    if (LOWER_SECONDARY.has(g)) {
      return 'Bậc THCS (' + g + '). Yêu cầu: ngôn ngữ tự nhiên, có suy luận cơ bản, đúng chương trình SGK THCS Việt Nam.';
    }
    if (UPPER_SECONDARY.has(g)) {
      return 'Bậc THPT (' + g + '). Yêu cầu: theo SGK THPT Việt Nam, có thể có vận dụng và phân tích, công thức/khái niệm chuyên sâu.';
    }
    if (lower.includes('nâng cao') || lower.includes('hsg') || lower.includes('chuyên')) {
      return 'Cấp độ Nâng cao / Học sinh giỏi. Yêu cầu: vận dụng cao, tư duy phản biện, dạng đề HSG, có liên hệ thực tế hoặc tổng hợp nhiều khái niệm.';
    }
    if (lower.includes('đại học') || lower.includes('cao đẳng')) {
      return 'Bậc Đại học cơ bản. Yêu cầu: khái niệm trừu tượng được phép, có thể dùng ký hiệu toán/khoa học chuẩn.';
    }
    return 'Mặc định bậc THPT.';
  },

  /** '' for no style; otherwise a line break and the style line, with its hint when the style is known. */
  _styleHint(style) {
    const s = String(style ?? '');
    if (!s) return '';
    const hint = Object.hasOwn(STYLE_HINTS, s) ? STYLE_HINTS[s] : '';
    return '\n- DẠNG CÂU HỎI: ' + s + '.' + (hint ? ' ' + hint : '');
  },

  /** The extraction instruction: copy or derive questions whose answers the document settles. */
  _instruction(count) {
    return [
      'Bạn là TRÌNH TRÍCH XUẤT câu hỏi trắc nghiệm từ tài liệu giáo viên, KHÔNG phải người sáng tác.',
      '',
      `NHIỆM VỤ: Trích xuất TỐI ĐA ${count} câu hỏi trắc nghiệm 4 lựa chọn (A/B/C/D) mà CẢ câu hỏi LẪN đáp án đúng đều xác định được CHÍNH XÁC từ tài liệu.`,
      '',
      'QUY TẮC BẮT BUỘC (theo thứ tự ưu tiên):',
      '1. KHÔNG BAO GIỜ bịa đáp án. Đáp án đúng phải được ghi trong tài liệu (dạng "Đáp án: B", "ĐA: C", "Answer: A" hoặc bảng đáp án), HOẶC là kết quả tính toán chắc chắn, HOẶC là sự thật khoa học hiển nhiên được nêu trong tài liệu. Nếu không → BỎ QUA câu đó.',
      '2. Câu trắc nghiệm CÓ SẴN trong tài liệu: chép NGUYÊN VẸN, giữ đúng thứ tự, giữ đúng đáp án.',
      '3. Tài liệu chỉ có bài tự luận: chỉ chuyển thành trắc nghiệm khi tính được kết quả CHẮC CHẮN. 3 phương án sai là lỗi thường gặp của học sinh (sai dấu, quên số hạng, nhầm công thức).',
      '4. CẤM:',
      '   - Hỏi về chính tài liệu (tên tài liệu, số phần, thời gian làm bài);',
      '   - Câu dạng "Theo tài liệu, ... là gì?" chỉ chép lại văn bản;',
      '   - Câu hỏi mở mà tài liệu không trả lời;',
      '   - Bịa đặt thông tin.',
      '5. ÍT MÀ ĐÚNG còn hơn NHIỀU MÀ SAI. Nếu không trích xuất được câu nào an toàn → trả về "questions": [] và giải thích trong "warning".',
      '',
      'YÊU CẦU KỸ THUẬT:',
      '- Tiếng Việt, theo chương trình THPT.',
      '- 4 lựa chọn, 1 đáp án đúng, 3 phương án sai hợp lý và gần với đáp án đúng.',
      '- "source_quote": chép NGUYÊN VĂN đoạn tài liệu (10–50 từ) chứng minh đáp án.',
      '- "chapter": môn Toán dùng một trong "Đại số", "Hình học", "Lượng giác", "Xác suất", "Giải tích"; môn Sinh học, Hoá học, Vật lý dùng "Ch.1", "Ch.2"… theo chương sách giáo khoa; mặc định "Ch.1".',
      '',
      answerFormat([['warning', '']], [
        ['source_quote', 'Đoạn trích nguyên văn 10–50 từ từ tài liệu'],
        ['difficulty', 'Nhận biết'],
        ['chapter', 'Ch.1'],
      ]),
    ].join('\n');
  },

  /** The expansion prompt: new questions within the knowledge of the teacher's documents. */
  _promptExpand(opts = {}) {
    const { count, grade, subject, chapter, difficulty, style } = opts;
    const hints = [];
    if (grade) hints.push('- Lớp (hint): ' + grade);
    if (subject) hints.push('- Môn (hint): ' + subject);
    if (chapter) hints.push('- Chương/Chủ đề (hint): ' + chapter);
    if (difficulty) hints.push('- Độ khó mục tiêu: ' + difficulty);
    if (style) hints.push('- Dạng câu hỏi: ' + style);
    let context;
    if (hints.length) {
      context = 'NGỮ CẢNH GỢI Ý (không bắt buộc):\n' + hints.join('\n');
      if (subject) context += this._styleHint(style);
      if (grade) context += '\n' + this._gradeContext(grade);
    } else {
      context = 'GIÁO VIÊN KHÔNG CHỈ ĐỊNH ngữ cảnh — BẠN PHẢI TỰ XÁC ĐỊNH từ nội dung tệp.';
    }
    return [
      'Bạn là CHUYÊN GIA giáo dục Việt Nam, có nhiệm vụ sinh câu hỏi trắc nghiệm MỚI dựa trên kiến thức trong tài liệu giáo viên cung cấp.',
      '',
      context,
      '',
      `NHIỆM VỤ: Đọc kỹ tài liệu, hiểu chủ đề, rồi sinh ${count} câu hỏi trắc nghiệm MỚI, mỗi câu 4 lựa chọn (A/B/C/D), trong phạm vi kiến thức của tài liệu.`,
      '',
      'QUY TẮC:',
      '1. Câu hỏi MỚI, nhưng KHÔNG dùng kiến thức vượt ra ngoài tài liệu.',
      '2. TỰ XÁC ĐỊNH lớp và môn từ chính tệp (VD: tệp Toán lớp 1 → môn "Toán", lớp "Lớp 1"); câu hỏi phù hợp lứa tuổi học sinh, KHÔNG vượt quá trình độ của các em.',
      '3. Đáp án phải có căn cứ khoa học vững chắc, trong tài liệu hoặc trong SGK Việt Nam.',
      '4. 3 phương án sai phải hợp lý: khái niệm cùng lĩnh vực, lỗi thường gặp của học sinh; KHÔNG vô lý.',
      '5. BẮT BUỘC có "reference": phần nào của tài liệu gợi ý câu hỏi.',
      '6. CẤM: câu hỏi mở không có đáp án rõ ràng, lặp nguyên văn tài liệu, câu hỏi vượt trình độ lớp.',
      '7. Mỗi câu kiểm tra MỘT mục tiêu học tập cụ thể.',
      '8. Mỗi câu có "subject", "grade", "chapter", "difficulty" suy ra từ tệp, viết bằng tiếng Việt (VD: "Toán", "Lớp 1", "Số tự nhiên", "Nhận biết").',
      '',
      answerFormat([['mode', 'expand'], ['warning', '']], [
        ['reference', 'Phần/mục của tài liệu gợi ý câu hỏi'],
        ['subject', subject || '(AI tự xác định)'],
        ['grade', grade || '(AI tự xác định)'],
        ['chapter', chapter || '(AI tự xác định từ nội dung)'],
        ['difficulty', difficulty || '(AI chọn phù hợp)'],
      ]),
    ].join('\n');
  },

  /** The topic prompt: questions on a catalogue topic by the textbook curriculum. */
  _promptTopic(opts = {}) {
    const { topic, count, grade, subject, chapter, difficulty, style, useWebRef } = opts;
    return [
      'Bạn là CHUYÊN GIA giáo dục Việt Nam, soạn câu hỏi trắc nghiệm theo chủ đề và chương trình SGK.',
      '',
      'NGỮ CẢNH:',
      '- Lớp: ' + (grade ?? ''),
      '- Môn: ' + (subject ?? ''),
      '- Chủ đề: ' + (topic ?? ''),
      '- Chương: ' + (chapter || '(không bắt buộc)'),
      '- Độ khó: ' + (difficulty ?? '') + this._styleHint(style),
      this._gradeContext(grade),
      '',
      'NHIỆM VỤ: Sinh ' + count + ' câu trắc nghiệm 4 đáp án A/B/C/D về chủ đề "' + (topic ?? '') + '" theo chương trình SGK Việt Nam.',
      '',
      'QUY TẮC:',
      '1. Bám sát chương trình SGK Việt Nam của lớp đã cho.',
      '2. Đáp án CHÍNH XÁC theo kiến thức chuẩn.',
      '3. ' + (useWebRef
        ? 'CÓ THỂ tham khảo các dạng đề thi HSG, đề thi học sinh giỏi quốc gia, đề chuyên để nâng tầm câu hỏi (nếu Web Search được kích hoạt).'
        : 'Không cần tham khảo web, dùng kiến thức nền có sẵn.'),
      '4. Phương án sai là lỗi điển hình của học sinh, KHÔNG vô nghĩa.',
      '5. Phù hợp lứa tuổi của lớp.',
      '6. Mỗi câu có mục tiêu kiểm tra rõ ràng.',
      '7. KHÔNG bịa số liệu khi không chắc chắn.',
      '',
      answerFormat([['mode', 'topic'], ['warning', '']], [
        ['explanation', 'Giải thích ngắn 1-2 câu vì sao đáp án đúng'],
        ['difficulty', difficulty ?? ''],
        ['chapter', chapter || 'Ch.1'],
      ]),
    ].join('\n');
  },

  /**
   * Questions extracted from one stored document (student self-study). PDF and images go whole as
   * inline data (not counted against the daily limit); other types as their text, counted.
   */
  async fromFile(fileRow, count) {
    const name = String(fileRow && fileRow.name);
    const ext = fileExt(name);
    if (Object.hasOwn(INLINE_TYPES, ext)) {
      Log.info('gemini', `File "${name}" gửi binary (${ext})`);
      const data = Gemini._toBase64(await bytesOf(fileRow));
      return Gemini._call([{ inline_data: { mime_type: INLINE_TYPES[ext], data } }, { text: QuestionGen._instruction(count) }]);
    }
    let text;
    if (ext === 'docx' || ext === 'pptx') {
      Log.info(ext, `Extract text từ ${name}...`);
      text = await OfficeExtract[ext](await bytesOf(fileRow));
    } else if (ext === 'txt' || ext === 'md' || ext === 'markdown') {
      text = utf8(await bytesOf(fileRow));
    } else {
      throw new Error('Định dạng .' + ext + ' chưa hỗ trợ. Hỗ trợ: PDF, JPG, PNG, DOCX, PPTX, TXT');
    }
    text = String(text || '').trim();
    if (text.length < MIN_TEXT) {
      throw new Error('Trích xuất được ' + text.length + ' ký tự — quá ít, file có thể là ảnh chụp văn bản.');
    }
    Log.ok('docx', 'Trích xuất ' + text.length + ' ký tự', { preview: text.slice(0, 200) });
    const prompt = 'Nội dung tài liệu (' + name + '):\n\n' + text.slice(0, TEXT_LIMIT_SINGLE) + '\n\n---\n\n' + QuestionGen._instruction(count);
    return AI.callText(prompt);
  },

  /** Questions on a topic by the extraction rules (exam builder, AI topic mode); counted. */
  fromTopic(topic, count) {
    return AI.callText('Chủ đề: ' + topic + '\n\n' + QuestionGen._instruction(count));
  },

  /**
   * New questions from the chosen documents (question maker, documents tab). opts: count and the
   * optional hints grade, subject, chapter, difficulty, style; `signal` cancels the request.
   */
  async generateFromFiles(fileRows, opts = {}) {
    const rows = Array.isArray(fileRows) ? fileRows : [];
    const parts = [];
    for (const file of rows) {
      const name = String(file && file.name);
      const ext = fileExt(name);
      if (Object.hasOwn(INLINE_TYPES, ext)) {
        parts.push({ inline_data: { mime_type: INLINE_TYPES[ext], data: Gemini._toBase64(await bytesOf(file)) } });
        continue;
      }
      let text;
      if (ext === 'docx' || ext === 'pptx') text = await OfficeExtract[ext](await bytesOf(file));
      else if (ext === 'txt' || ext === 'md' || ext === 'markdown') text = utf8(await bytesOf(file));
      else throw new Error('Định dạng .' + ext + ' chưa hỗ trợ.');
      parts.push({ text: '=== Tài liệu: ' + name + ' ===\n' + String(text || '').slice(0, TEXT_LIMIT_PER_FILE) + '\n\n' });
    }
    const names = rows.map((f) => String(f && f.name)).join(', ');
    parts.push({ text: '\n\nDanh sách tài liệu nguồn: ' + names + '\n\n---\n\n' + QuestionGen._promptExpand(opts) });
    Log.info('gemini-v2', 'expand từ ' + rows.length + ' file(s)');
    return Gemini._call(parts, { signal: opts.signal });
  },

  /**
   * New questions on a topic (question maker, topic tab), grounded by web search when `useWebRef`
   * is set. opts: topic, count, grade, subject, chapter, difficulty, style, useWebRef, signal.
   */
  generateFromTopic(opts = {}) {
    Log.info('gemini-v2', 'topic: ' + opts.topic + (opts.useWebRef ? ' (with Web Search)' : ''));
    const parts = [{ text: QuestionGen._promptTopic(opts) }];
    if (opts.useWebRef) return Gemini._callWithTools(parts, [{ googleSearch: {} }], { signal: opts.signal });
    return Gemini._call(parts, { signal: opts.signal });
  },
};

