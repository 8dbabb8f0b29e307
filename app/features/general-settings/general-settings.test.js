import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { GeneralSettingsModule } from './general-settings.js';
import { initials } from '../../foundation/ui.js';
import { DB } from '../../foundation/db.js';
import { Bus } from '../../foundation/bus.js';
import { makeQuestion, makeExam } from '../../foundation/records.js';
import { toastLog } from '../../../tests/fixtures/toast-log.mjs';

const tick = (ms = 0) => new Promise((r) => setTimeout(r, ms));
const click = (el) => el.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
const $ = (sel) => document.querySelector('#t-settings ' + sel);
const shown = toastLog();
const events = [];
for (const e of ['questions:bulkAdded', 'exams:added', 'results:added']) Bus.on(e, (d) => events.push([e, d]));
const answerDialog = async (ok) => {
  await tick();
  const text = document.querySelector('.dlg-backdrop .dlg-body').textContent;
  click(document.querySelector(`.dlg-backdrop [data-dlg="${ok ? 'ok' : 'cancel'}"]`));
  return text;
};

beforeEach(async () => {
  document.body.innerHTML = '<span id="user-name"></span><button id="user-avatar"></button><section class="page" id="t-settings"></section>';
  localStorage.clear();
  for (const s of DB.STORES) await DB.clear(s);
  shown.length = 0;
  events.length = 0;
});
afterEach(() => {
  delete globalThis.Cloud;
});

test('the local profile: stored, shown in the top bar, subjects suggested from the cloud', async () => {
  assert.deepEqual(['Nguyễn Thị Lan', '  lan ', 'Trần Văn Bảo Anh', ''].map(initials), ['TL', 'L', 'BA', '']);
  globalThis.Cloud = { enabled: () => true, listSubjects: async () => [{ id: '1', name: 'Sinh học' }, { id: '2', name: 'Hoá <học>' }] };
  GeneralSettingsModule.render();
  await tick();
  assert.deepEqual([...$('#gs-subjects').options].map((o) => o.value), ['Sinh học', 'Hoá <học>']);
  $('input[name="name"]').value = '  Nguyễn Thị Lan ';
  $('input[name="school"]').value = 'THPT Chu Văn An';
  $('input[name="subject"]').value = 'Sinh học';
  click($('[data-action="save-profile"]'));
  await tick();
  assert.deepEqual(JSON.parse(localStorage.getItem('voxamel_cfg')), { name: 'Nguyễn Thị Lan', school: 'THPT Chu Văn An', subject: 'Sinh học' });
  assert.equal(document.getElementById('user-name').textContent, 'Nguyễn Thị Lan');
  assert.equal(document.getElementById('user-avatar').textContent, 'TL');
  assert.equal(shown.at(-1), '✓ Đã lưu cài đặt');
  GeneralSettingsModule.render();
  assert.equal($('input[name="school"]').value, 'THPT Chu Văn An');
});

test('import: the teacher profile of a backup is applied, after asking when this machine holds another', async () => {
  const backup = (cfg) => new File([JSON.stringify({ questions: [], cfg })], 'p.json');
  GeneralSettingsModule.render();
  let importing = GeneralSettingsModule.importFile(backup({ name: ' Lê Văn Hùng ', school: 'THPT Lê Lợi', subject: 'Toán', extra: 1 }));
  await answerDialog(true);
  assert.equal((await importing).profile, true, 'no profile here: applied without asking');
  assert.deepEqual(JSON.parse(localStorage.getItem('voxamel_cfg')), { name: 'Lê Văn Hùng', school: 'THPT Lê Lợi', subject: 'Toán' });
  assert.equal($('input[name="school"]').value, 'THPT Lê Lợi');
  assert.equal(document.getElementById('user-name').textContent, 'Lê Văn Hùng');

  importing = GeneralSettingsModule.importFile(backup({ name: 'Phạm Thu', school: '', subject: 'Văn' }));
  await answerDialog(true);
  assert.match(await answerDialog(false), /Phạm Thu · — · Văn.*Thay thông tin giáo viên/);
  assert.equal((await importing).profile, false);
  assert.equal(JSON.parse(localStorage.getItem('voxamel_cfg')).name, 'Lê Văn Hùng', 'declined: kept');

  importing = GeneralSettingsModule.importFile(backup({ name: 'Phạm Thu', school: '', subject: 'Văn' }));
  await answerDialog(true);
  await answerDialog(true);
  assert.equal((await importing).profile, true);
  assert.deepEqual(JSON.parse(localStorage.getItem('voxamel_cfg')), { name: 'Phạm Thu', school: '', subject: 'Văn' });
  localStorage.removeItem('voxamel_cfg');
});

test('import: asks with the counts, writes the valid records, reports what it skipped', async () => {
  GeneralSettingsModule.render();
  const q = makeQuestion({ stem: 'Một?', choices: ['a', 'b', 'c', 'd'], correct: 'A' });
  const backup = {
    files: [{ id: 'f', name: 'x.docx', data: '[binary-omitted]' }],
    questions: [q, { id: 'bad', stem: 'Hai?', choices: [], correct: 'A' }],
    exams: [makeExam({ title: 'Đề', questionIds: [q.id] })],
  };
  const file = new File([JSON.stringify(backup)], 'voxamel-backup-1.json', { type: 'application/json' });
  const importing = GeneralSettingsModule.importFile(file);
  assert.equal(await answerDialog(true), 'Import: 1 câu, 1 đề, 0 kết quả. Tiếp tục? (bỏ qua 1 bản ghi sai định dạng)');
  const out = await importing;
  assert.deepEqual(out, { questions: 1, exams: 1, results: 0, skipped: 1, error: null, profile: false });
  assert.deepEqual(await DB.stats(), { files: { count: 0 }, questions: { count: 1 }, exams: { count: 1 }, results: { count: 0 } });
  assert.equal(shown.at(-1), '✓ Đã import dữ liệu — bỏ qua 1 bản ghi không hợp lệ');
  assert.deepEqual(events, [['questions:bulkAdded', { count: 1 }], ['exams:added', {}], ['results:added', {}]]);
  assert.equal($('.gs-status').textContent, 'Đã import 1 câu, 1 đề, 0 kết quả; bỏ qua 1 bản ghi không hợp lệ.');

  const declined = GeneralSettingsModule.importFile(new File(['{}'], 'b.json'));
  assert.equal(await answerDialog(false), 'Import: 0 câu, 0 đề, 0 kết quả. Tiếp tục?');
  assert.equal(await declined, null);

  assert.equal(await GeneralSettingsModule.importFile(new File(['{"questions": ['], 'c.json')), null);
  assert.equal(shown.at(-1), 'File không phải JSON hợp lệ (dòng 1, cột 16)');
  assert.equal(await GeneralSettingsModule.importFile(new File(['[1, 2]'], 'd.json')), null);
  assert.equal(shown.at(-1), 'File không hợp lệ: Nội dung không phải một bản sao lưu Voxamel');
  assert.equal(events.length, 3);
});
