import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { AdminPageModule } from './settings-page.js';
import { AdminSettings } from './settings.js';
import { dbPercent, dbTone, ageText, dayLabelShown } from './monitoring-view.js';
import { signupsCsv } from './monitoring.js';
import { toastLog } from '../../../tests/fixtures/toast-log.mjs';

const shown = toastLog();
const rpcs = [];
const tick = () => new Promise((r) => setTimeout(r, 0));
const $ = (sel) => document.querySelector('#t-admin-settings ' + sel);
const type = (el, value) => {
  el.value = value;
  el.dispatchEvent(new Event('input', { bubbles: true }));
};

beforeEach(() => {
  shown.length = 0;
  rpcs.length = 0;
  document.body.innerHTML = '<section class="page active" id="t-admin-settings"></section>';
  AdminPageModule.drafts = {};
  AdminPageModule.search = '';
  AdminPageModule.group = 'upload';
  AdminSettings.loaded = false;
  globalThis.Access = { isDev: () => true };
  globalThis.Cloud = {
    enabled: () => true,
    _rest: async (path) => (path.startsWith('/app_settings?') ? [{ key: 'max_students_per_class', value: '45' }] : [{ key: 'max_students_per_class', updated_at: '2026-12-01T08:00:00Z', updated_by_name: 'Anh <Dev>' }]),
    rpc: async (name, args) => {
      rpcs.push([name, args]);
      if (args.p_key === 'max_file_size_mb') throw new Error('DEV mode đang khoá — nhập PIN để mở khoá');
    },
  };
});
afterEach(() => {
  delete globalThis.Access;
  delete globalThis.Cloud;
});

test('a non-developer is refused', async () => {
  globalThis.Access.isDev = () => false;
  await AdminPageModule.render();
  assert.match(document.getElementById('t-admin-settings').textContent, /Truy cập bị từ chối[\s\S]*chỉ dành cho DEV \/ system admin/);
});

test('edits: unsaved until saved, typing the old value again drops the mark; a failed key stays unsaved', async () => {
  await AdminPageModule.render();
  const row = (key) => $(`[data-row="${key}"]`).textContent;
  assert.match(row('max_students_per_class'), /ĐÃ TUỲ CHỈNH[\s\S]*sửa lần cuối: Anh <Dev>/);
  assert.match($('.as-count').textContent, /11 settings · 1 đã tuỳ chỉnh/);
  const field = $('input[data-key="max_students_per_class"]');
  type(field, '50');
  assert.match(row('max_students_per_class'), /CHƯA LƯU/);
  assert.match($('[data-role="savebar"]').textContent, /1 thay đổi chưa lưu/);
  type(field, '45');
  assert.doesNotMatch(row('max_students_per_class'), /CHƯA LƯU/);
  assert.ok($('[data-role="savebar"]').classList.contains('hidden'));
  // unlimited: empties and disables the field; clearing it puts the default back
  const unl = $('input[data-unlimited="max_file_size_mb"]');
  unl.checked = true;
  unl.dispatchEvent(new Event('change', { bubbles: true }));
  assert.equal($('input[data-key="max_file_size_mb"]').disabled, true);
  type(field, '50');
  assert.match($('[data-role="tabs"]').textContent, /Upload & Lớp học\s*2/);
  $('[data-action="save"]').click();
  await tick();
  await tick();
  assert.deepEqual(rpcs, [
    ['set_app_setting', { p_key: 'max_file_size_mb', p_value: '' }],
    ['set_app_setting', { p_key: 'max_students_per_class', p_value: '50' }],
  ]);
  assert.match(document.querySelector('.dlg-backdrop').textContent, /Lưu xong: 1\/2[\s\S]*max_file_size_mb: DEV mode đang khoá/);
  assert.deepEqual(Object.keys(AdminPageModule.drafts), ['max_file_size_mb']);
  document.querySelector('.dlg-backdrop [data-dlg="ok"]').click();
});

test('search: key, label or hint', async () => {
  await AdminPageModule.render();
  type($('[data-role="search"]'), 'AI');
  assert.match($('[data-role="rows"]').textContent, /Tìm thấy 4 setting khớp/);
  type($('[data-role="search"]'), 'zzz');
  assert.match($('[data-role="rows"]').textContent, /Không có setting nào khớp/);
});

test('monitoring helpers: the free tier is 500·1024² bytes, ages, day labels, CSV with formula starts defused', () => {
  assert.deepEqual([0.55, 0.61, 0.81].map((f) => dbTone(dbPercent(f * 500 * 1024 * 1024))), ['green', 'amber', 'red']);
  assert.equal(dbPercent(250 * 1024 * 1024), 50);
  const now = Date.parse('2026-12-14T10:00:00Z');
  assert.deepEqual([30, 300, 7200, 3 * 86400].map((s) => ageText(new Date(now - s * 1000).toISOString(), now)), ['30s trước', '5p trước', '2h trước', '3d trước']);
  assert.deepEqual([...Array(7).keys()].filter((i) => dayLabelShown(i, 7)).length, 7);
  assert.deepEqual([...Array(10).keys()].filter((i) => dayLabelShown(i, 10)), [0, 3, 6, 9]);
  assert.deepEqual([...Array(90).keys()].filter((i) => dayLabelShown(i, 90)).length, 10);
  const csv = signupsCsv([{ day: '2026-12-13', signups: 3, teachers: 1, students: 2 }, { day: '=cmd()', signups: 0, teachers: 0, students: 0 }]);
  assert.equal(csv, '\uFEFF"Ngày","Tổng signup","Giáo viên","Học sinh"\n"2026-12-13","3","1","2"\n"\'=cmd()","0","0","0"');
});
