import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { AdminSettings, FEATURE_OFF } from './settings.js';
import { BY_KEY, SETTINGS, validate, storedText } from './registry.js';
import { systemInt } from '../../foundation/system-setting.js';

const calls = [];
let answers;
function fakeCloud() {
  globalThis.Cloud = {
    enabled: () => true,
    async _rest(path) {
      calls.push(['GET', path]);
      const a = answers[path.split('?')[0]];
      if (a instanceof Error) throw a;
      return a;
    },
    async rpc(name, args) {
      calls.push([name, args]);
      if (answers[name] instanceof Error) throw answers[name];
      return null;
    },
  };
}

beforeEach(() => {
  calls.length = 0;
  answers = {};
  AdminSettings.values = {};
  AdminSettings.meta = {};
  AdminSettings.loaded = false;
  fakeCloud();
});
afterEach(() => {
  delete globalThis.Cloud;
  delete globalThis.AdminSettings;
});

test('the registry: eleven keys in three groups', () => {
  assert.equal(SETTINGS.length, 11);
  assert.deepEqual([...new Set(SETTINGS.map((s) => s.group))], ['upload', 'ai', 'system']);
});

test('reading: stored text, defaults, integers with unlimited, booleans and lists', () => {
  AdminSettings.values = { max_students_per_class: '', max_classes_per_teacher: 'abc', ai_daily_call_limit: '250', feature_battle: 'false', allowed_file_types: ' pdf, ,docx ,' };
  const cases = [
    ['max_students_per_class', Infinity],
    ['max_classes_per_teacher', 20], // typed by hand into the table: the default
    ['ai_daily_call_limit', 250],
    ['max_file_size_mb', 10],
  ];
  for (const [key, n] of cases) assert.equal(AdminSettings.getInt(key), n, key);
  assert.equal(AdminSettings.get('nope'), undefined);
  assert.equal(AdminSettings.get('feature_flashcard'), 'true');
  assert.deepEqual([AdminSettings.getBool('feature_battle'), AdminSettings.getBool('feature_flashcard')], [false, true]);
  assert.deepEqual(AdminSettings.getCsv('allowed_file_types'), ['pdf', 'docx']);
  assert.deepEqual(['max_students_per_class', 'max_file_size_mb'].map((k) => AdminSettings.isDefault(k)), [false, true]);
  AdminSettings.values.max_file_size_mb = '10';
  assert.equal(AdminSettings.isDefault('max_file_size_mb'), true, 'stored as the default');
  // the core modules read integers through systemInt
  globalThis.AdminSettings = AdminSettings;
  assert.equal(systemInt('max_students_per_class', 5), Infinity);
  assert.equal(systemInt('ai_daily_call_limit', 5), 250);
});

test('validation and the stored form', () => {
  const cases = [
    ['max_students_per_class', '', null, ''],
    ['max_students_per_class', ' 45 ', null, '45'],
    ['max_students_per_class', 0, 'Tối thiểu 1', null],
    ['max_students_per_class', '1001', 'Tối đa 1000', null],
    ['max_students_per_class', 'abc', 'Phải là số nguyên (hoặc để trống = không giới hạn)', null],
    ['max_students_per_class', '4.5', 'Phải là số nguyên (hoặc để trống = không giới hạn)', null],
    ['feature_battle', false, null, 'false'],
    ['feature_battle', 'true', null, 'true'],
    ['feature_battle', 'yes', 'Phải là true/false', null],
    ['support_email', '  ', 'Không được rỗng', null],
    ['support_email', 'hotro@truong.vn', null, 'hotro@truong.vn'],
    ['allowed_file_types', ['pdf'], 'Sai định dạng', null],
    ['allowed_file_types', 'pdf,docx', null, 'pdf,docx'],
  ];
  for (const [key, value, message, text] of cases) {
    const def = BY_KEY.get(key);
    assert.equal(validate(def, value), message, `${key}=${value}`);
    if (!message) assert.equal(storedText(def, value), text, `${key}=${value}`);
  }
});

test('set and reset: refused before any request, else saved and the switches applied', async () => {
  document.body.innerHTML = '<button data-route="student/flashcard" class="nav-item hidden"></button><button data-route="student/history" class="nav-item"></button>';
  await assert.rejects(AdminSettings.set('nope', '1'), { message: 'Key không tồn tại: nope' });
  await assert.rejects(AdminSettings.set('max_file_size_mb', '101'), { message: 'Tối đa 100' });
  assert.deepEqual(calls, []);
  await AdminSettings.set('feature_flashcard', false);
  await AdminSettings.set('max_file_size_mb', '');
  assert.deepEqual(calls, [
    ['set_app_setting', { p_key: 'feature_flashcard', p_value: 'false' }],
    ['set_app_setting', { p_key: 'max_file_size_mb', p_value: '' }],
  ]);
  const entry = document.querySelector('[data-route="student/flashcard"]');
  assert.equal(entry.classList.contains(FEATURE_OFF), true);
  assert.equal(document.querySelector('[data-route="student/history"]').classList.contains(FEATURE_OFF), false);
  await AdminSettings.reset('feature_flashcard');
  assert.equal(entry.classList.contains(FEATURE_OFF), false);
  assert.equal(entry.classList.contains('hidden'), true, 'a role-hidden entry stays hidden');
  answers.set_app_setting = new Error('Chỉ system admin / DEV mới được sửa app_settings');
  await assert.rejects(AdminSettings.set('feature_battle', true), /Chỉ system admin/);
  assert.equal(AdminSettings.values.feature_battle, undefined, 'a refused value is not kept');
});

test('load: once unless forced, metadata optional, failures keep the defaults', async () => {
  answers['/app_settings'] = [{ key: 'feature_battle', value: 'false' }, { key: 'max_students_per_class', value: '' }];
  answers['/app_settings_with_user'] = new Error('permission denied');
  await AdminSettings.load();
  await AdminSettings.load();
  assert.equal(calls.filter(([, p]) => p.startsWith('/app_settings?')).length, 1);
  assert.deepEqual(AdminSettings.meta, {});
  assert.equal(AdminSettings.getBool('feature_battle'), false);
  answers['/app_settings_with_user'] = [{ key: 'feature_battle', updated_at: '2026-12-01T08:00:00Z', updated_by_name: 'Anh Dev' }];
  await AdminSettings.load(true);
  assert.deepEqual(AdminSettings.meta.feature_battle, { updated_at: '2026-12-01T08:00:00Z', updated_by_name: 'Anh Dev' });
  answers['/app_settings'] = new Error('offline');
  await AdminSettings.load(true);
  assert.equal(AdminSettings.getBool('feature_battle'), false, 'the last values stay');
  globalThis.Cloud.enabled = () => false;
  calls.length = 0;
  await AdminSettings.load(true);
  assert.deepEqual(calls, []);
});
