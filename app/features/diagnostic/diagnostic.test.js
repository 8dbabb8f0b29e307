import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { Diagnostic, maskEmail, maskProjectUrl, browserName, osName, deviceType } from './diagnostic.js';
import { Log } from '../../foundation/log.js';

const JWT = 'eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.c2lnbmF0dXJlLXNpZ25hdHVyZQ';
const SECRETS = [JWT, 'r3fr3sh-t0ken-value', 'AIzaSyA1234567890abcdefghijklmnopqrs', 'abcdefghijklmnopqrstuvwxyz012345', '482913', 'mat-khau-bi-mat'];

beforeEach(() => {
  Log.buf.length = 0;
  globalThis.Auth = { user: { id: '11111111-1111-4111-8111-abcdef123456', email: 'abcdef@truong.vn' }, role: 'teacher', profile: { full_name: 'Cô Lan', school: '' } };
});
afterEach(() => {
  delete globalThis.Auth;
  delete globalThis.Cloud;
});

test('masking: e-mail, project address, browser, system and device', () => {
  assert.deepEqual(['abcdef@truong.vn', 'ab@x.vn', 'khong-co-a-cong', ''].map(maskEmail), ['abc***@truong.vn', 'ab***@x.vn', '(ẩn)', '(ẩn)']);
  assert.deepEqual(['https://abcdefghijklmnop.supabase.co', 'http://127.0.0.1:54321', ''].map(maskProjectUrl),
    ['https://abcdef....supabase.co', 'http://127.0.0.1:54321', '(none)']);
  const agents = [
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36 Edg/120.0.0.0', 'Edge 120', 'Windows 10/11', 'pc'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 Safari/537.36', 'Chrome 131', 'Linux', 'pc'],
    ['Mozilla/5.0 (Android 14; Mobile; rv:128.0) Gecko/128.0 Firefox/128.0', 'Firefox 128', 'Android', 'mobile'],
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Mobile/15E148 Safari/604.1', 'Safari', 'iOS', 'mobile'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15', 'Safari', 'macOS', 'pc'],
    ['curl/8.0', 'Unknown', 'Unknown', 'pc'],
  ];
  for (const [ua, b, os, type] of agents) assert.deepEqual([browserName(ua), osName(ua), deviceType(ua)], [b, os, type], ua);
});

test('a report built from a log full of secrets shows none of them; missing procedures are named', async () => {
  Log.info('auth', 'session ' + JSON.stringify({ access_token: JWT, refresh_token: SECRETS[1] }));
  Log.warn('gemini', 'key=' + SECRETS[2]);
  Log.info('invite', 'Captured invite ' + SECRETS[3]);
  Log.info('devlock', 'PIN: ' + SECRETS[4], { password: SECRETS[5] });
  Log.buf.push({ t: Date.now(), lvl: 'info', tag: 'raw', msg: 'Bearer ' + JWT + ' refresh_token=' + SECRETS[1], data: null });
  globalThis.Cloud = {
    enabled: () => true, client: {},
    _rest: async () => [],
    probeProcedure: async (name) => name !== 'get_my_broadcasts',
  };
  const text = await Diagnostic.build();
  for (const s of SECRETS) assert.ok(!text.includes(s), 'leaked: ' + s);
  assert.match(text, /Email {8}: abc\*\*\*@truong\.vn/);
  assert.match(text, /User ID {6}: \.\.\.123456/);
  assert.match(text, /Tên\/Trường {3}: Cô Lan \/ \(chưa điền\)/);
  assert.match(text, /✓ {2}v24 \(Theo dõi hoạt động\) +\[get_my_activity\]/);
  assert.match(text, /✗ THIẾU {2}v25 \(Gửi thông báo\) +\[get_my_broadcasts\]/);
  assert.match(text, /\[LOG GẦN ĐÂY\] {2}\(5 dòng, hiện 80 dòng cuối\)/);
  assert.match(text, /\d\d:\d\d:\d\d\.\d{3} \[WARN \] \[gemini\] key=/);
  // the failure path: the raw log, masked too
  const build = Diagnostic.build;
  Diagnostic.build = async () => {
    throw new Error('hỏng ' + JWT);
  };
  try {
    const fallback = await Diagnostic._text();
    assert.match(fallback, /^Lỗi tạo báo cáo: hỏng/);
    assert.match(fallback, /\(Log thô bên dưới\)/);
    for (const s of SECRETS) assert.ok(!fallback.includes(s), 'leaked on failure: ' + s);
  } finally {
    Diagnostic.build = build;
  }
});
