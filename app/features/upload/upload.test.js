import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { UploadModule, ageText, typeBadge } from './upload.js';
import { DB } from '../../foundation/db.js';
import { Bus } from '../../foundation/bus.js';
import { toastLog } from '../../../tests/fixtures/toast-log.mjs';

const tick = (ms = 0) => new Promise((r) => setTimeout(r, ms));
/** Waits until `fn()` is truthy (checked every few milliseconds, for at most five seconds). */
async function until(fn) {
  for (let i = 0; i < 1000 && !fn(); i++) await tick(5);
  assert.ok(fn(), 'condition never met');
}
const click = (el) => el.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
const toasts = () => [...document.querySelectorAll('#toast-stack .toast-msg')].map((t) => t.textContent);
const okDialog = async () => {
  await tick();
  click(document.querySelector('.dlg-backdrop [data-dlg="ok"]'));
};
const shown = toastLog();
const events = [];
Bus.on('files:added', (d) => events.push(['files:added', d]));
Bus.on('files:removed', (d) => events.push(['files:removed', d]));

beforeEach(async () => {
  document.body.innerHTML = '<section class="page active" id="t-upload"></section>';
  UploadModule._root = null;
  UploadModule._picked.clear();
  await DB.clear('files');
  events.length = 0;
  shown.length = 0;
});

test('upload age and type badge', () => {
  const now = Date.UTC(2025, 2, 20, 5, 0, 0);
  const ages = [
    [0, 'vừa xong'], [59_999, 'vừa xong'], [60_000, '1 phút trước'], [59 * 60_000 + 59_999, '59 phút trước'],
    [3_600_000, '1 giờ trước'], [23 * 3_600_000, '23 giờ trước'], [86_400_000, '1 ngày trước'], [6 * 86_400_000 + 1, '6 ngày trước'],
    [7 * 86_400_000, new Date(now - 7 * 86_400_000).toLocaleDateString('vi-VN')],
  ];
  for (const [age, want] of ages) assert.equal(ageText(now - age, now), want, String(age));
  const badges = [
    ['application/vnd.openxmlformats-officedocument.wordprocessingml.document', 'DOCX'], ['DOCX', 'DOCX'], ['application/msword', 'DOCX'],
    ['MD', 'MD'], ['text/markdown', 'MD'], ['TXT', 'TXT'], ['text/plain', 'TXT'],
    ['application/pdf', 'applicat'], ['', '?'], [undefined, '?'],
  ];
  for (const [type, want] of badges) assert.equal(typeBadge(type), want, String(type));
});

test('a drop stores the acceptable files one by one and refuses the rest with a toast each', async () => {
  await UploadModule.init();
  const big = new File([new Uint8Array(2 * 1048576)], 'giao-an-lon.docx', { type: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document' });
  const small = new File(['Quang hợp là quá trình tổng hợp chất hữu cơ.'], 'ghi chú <b>.txt', { type: 'text/plain' });
  const md = new File(['# Bài 1'], 'bai.markdown', { type: '' });
  const exact = new File([new Uint8Array(1048576).fill(0x20)], 'vua-du.md', { type: '' });
  await UploadModule.handle([big, small, md, exact]);
  await tick();

  const stored = (await DB.all('files')).sort((a, b) => a.size - b.size);
  assert.deepEqual(stored.map((f) => [f.name, f.size, f.type, f.status, f.owner, f.questionsCount]), [
    ['ghi chú <b>.txt', small.size, 'text/plain', 'ready', 'teacher', 0],
    ['vua-du.md', 1048576, 'MD', 'ready', 'teacher', 0],
  ]);
  assert.equal(new TextDecoder().decode(stored[0].data), 'Quang hợp là quá trình tổng hợp chất hữu cơ.');
  assert.deepEqual(events.map(([e, d]) => [e, d.name]), [['files:added', 'ghi chú <b>.txt'], ['files:added', 'vua-du.md']]);

  assert.deepEqual(shown, [
    '✗ "giao-an-lon.docx" (2048 KB) vượt 1 MB. Hãy chia nhỏ file.',
    '✓ Đã upload: ghi chú <b>.txt',
    '✗ "bai.markdown": chỉ hỗ trợ DOCX, TXT, MD. Convert sang Word trước khi upload.',
    '✓ Đã upload: vua-du.md',
  ]);

  // The list: newest first, names as text, the count in the title.
  const root = document.getElementById('t-upload');
  assert.equal(root.querySelector('.up-list .card-title').textContent, 'Tài liệu đã upload (2)');
  assert.equal(root.querySelectorAll('tbody tr').length, 2);
  assert.ok(!root.querySelector('tbody b'), 'a file name never becomes markup');
  assert.deepEqual([...root.querySelectorAll('.up-type')].map((b) => b.textContent).sort(), ['MD', 'TXT']);
  assert.equal(root.querySelector('input#up-input').getAttribute('accept'), '.docx,.txt,.md', 'the picker offers what the page stores');
});

test('deletion: one row after a confirmation, several picked rows, and nothing picked', async () => {
  for (const [name, t] of [['a.txt', 1], ['b.txt', 2], ['c.txt', 3]]) {
    await DB.put('files', { id: name, name, size: 3, type: 'TXT', uploadedAt: Date.now() - t * 1000, data: new ArrayBuffer(3), status: 'ready', owner: 'teacher' });
  }
  await DB.put('files', { id: 's', name: 'hs.txt', size: 1, type: 'TXT', uploadedAt: Date.now(), status: 'ready', owner: 'student' });
  await UploadModule.init();
  const root = document.getElementById('t-upload');
  assert.deepEqual([...root.querySelectorAll('.up-name')].map((n) => n.textContent), ['a.txt', 'b.txt', 'c.txt']);

  click(root.querySelector('[data-action="delete-picked"]'));
  await tick();
  assert.equal(toasts().at(-1), 'Chưa chọn tài liệu nào');

  const deleting = UploadModule._deleteOne('b.txt');
  await okDialog();
  await deleting;
  assert.equal(toasts().at(-1), 'Đã xoá tài liệu');
  assert.deepEqual(events.at(-1), ['files:removed', { id: 'b.txt' }]);
  assert.deepEqual([...root.querySelectorAll('.up-name')].map((n) => n.textContent), ['a.txt', 'c.txt']);

  const all = root.querySelector('[data-action="pick-all"]');
  all.checked = true;
  all.dispatchEvent(new Event('change', { bubbles: true }));
  assert.equal(root.querySelector('#up-picked').textContent, '2 đã chọn');
  click(root.querySelector('[data-action="delete-picked"]'));
  await until(() => document.querySelector('.dlg-backdrop .dlg-body'));
  assert.match(document.querySelector('.dlg-backdrop .dlg-body').textContent, /^Xoá 2 tài liệu đã chọn\?$/);
  await okDialog();
  await until(() => root.querySelector('.up-empty'));
  await tick();
  assert.equal(toasts().at(-1), 'Đã xoá 2 tài liệu');
  assert.deepEqual(events.at(-1), ['files:removed', { count: 2 }]);
  assert.deepEqual((await DB.all('files')).map((f) => f.id), ['s']);
  assert.equal(root.querySelector('.up-empty').textContent, 'Chưa có tài liệu. Kéo thả hoặc click vùng trên để upload.');
});
