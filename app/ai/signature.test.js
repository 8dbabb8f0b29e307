import { test } from 'node:test';
import assert from 'node:assert/strict';
import { documentProblem } from './signature.js';
import { buildDocx, buildPptx, buildPdf, buildZip } from '../../tests/fixtures/documents.mjs';

test('a document is refused when its bytes are not what its name claims', async () => {
  const text = new TextEncoder().encode('Câu 1: Một?\nA. 1\nB. 2\nC. 3\nD. 4');
  const docx = await buildDocx(['Xin chào']);
  const pptx = await buildPptx([['Trang 1']]);
  const pdf = await buildPdf(['Hello']);
  const cases = [
    ['de.docx', docx, ''],
    ['DE.DOCX', docx, ''],
    ['slide.pptx', pptx, ''],
    ['de.pdf', pdf, ''],
    ['ghi-chu.txt', text, ''],
    ['bai.md', text, ''],
    ['rong.docx', new Uint8Array(0), '✗ "rong.docx": file rỗng (0 byte), không có nội dung để đọc.'],
    ['rong.txt', new ArrayBuffer(0), '✗ "rong.txt": file rỗng (0 byte), không có nội dung để đọc.'],
    ['doi-duoi.docx', text, '✗ "doi-duoi.docx": không phải file Word (.docx) hợp lệ (file hỏng hoặc chỉ đổi đuôi). Hãy mở bằng Word và lưu lại.'],
    ['slide-la-word.pptx', docx, '✗ "slide-la-word.pptx": không phải file PowerPoint (.pptx) hợp lệ (file hỏng hoặc chỉ đổi đuôi). Hãy mở bằng PowerPoint và lưu lại.'],
    ['zip-khac.docx', buildZip([{ name: 'readme.txt', data: 'x' }]), '✗ "zip-khac.docx": không phải file Word (.docx) hợp lệ (file hỏng hoặc chỉ đổi đuôi). Hãy mở bằng Word và lưu lại.'],
    ['cut.docx', docx.subarray(0, 200), '✗ "cut.docx": không phải file Word (.docx) hợp lệ (file hỏng hoặc chỉ đổi đuôi). Hãy mở bằng Word và lưu lại.'],
    ['anh.pdf', docx, '✗ "anh.pdf": không phải file PDF hợp lệ (thiếu phần đầu %PDF).'],
    ['nhi-phan.txt', new Uint8Array([0x41, 0, 0x42]), '✗ "nhi-phan.txt": không phải file văn bản (.txt) — nội dung là dữ liệu nhị phân.'],
  ];
  for (const [name, data, want] of cases) assert.equal(await documentProblem(name, data), want, name);
});
