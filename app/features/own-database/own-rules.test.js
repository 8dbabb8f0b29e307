import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  checkAddress, checkKey, checkConnectionInput, probeVerdict, projectState, previewOf,
  MISSING_TEXT, URL_TEXT, KEY_TEXT, SECRET_TEXT, PREVIEW_CHARS,
} from './own-rules.js';

const b64url = (o) => Buffer.from(JSON.stringify(o)).toString('base64url');
const jwt = (payload) => `eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.${b64url(payload)}.c2lnbmF0dXJl`;

test('address: the hosted project form or an allowed origin, exactly, one trailing slash allowed', () => {
  const extra = ['http://127.0.0.1:54400'];
  const cases = [
    ['https://abcxyz123.supabase.co', 'https://abcxyz123.supabase.co'],
    ['https://abc-xyz.supabase.co/', 'https://abc-xyz.supabase.co'],
    [' https://abc.supabase.co ', 'https://abc.supabase.co'],
    ['http://abc.supabase.co', null], ['https://ABC.supabase.co', null], ['https://abc.supabase.co/rest', null],
    ['https://abc.supabase.co//', null], ['https://abc.supabase.co.evil.com', null], ['https://a.b.supabase.co', null],
    ['https://evil.com/?x=.supabase.co', null],
    ['http://127.0.0.1:54400', 'http://127.0.0.1:54400'], ['http://127.0.0.1:54400/', 'http://127.0.0.1:54400'],
    ['http://127.0.0.1:54400/rest', null], ['http://127.0.0.1:5440', null], ['', null],
  ];
  for (const [input, want] of cases) assert.equal(checkAddress(input, extra), want, input);
});

test('key: publishable or an anonymous JWT; secret keys refused with their own text', () => {
  const cases = [
    ['sb_publishable_abc123', { ok: true }],
    [jwt({ role: 'anon', iss: 'supabase' }), { ok: true }],
    [jwt({ role: 'service_role' }), { ok: false, error: SECRET_TEXT, secret: true }],
    ['sb_secret_abc', { ok: false, error: SECRET_TEXT, secret: true }],
    [jwt({ role: 'authenticated' }), { ok: false, error: KEY_TEXT }],
    ['eyJ.not-base64!.x', { ok: false, error: KEY_TEXT }],
    ['eyJhbGciOiJIUzI1NiJ9', { ok: false, error: KEY_TEXT }],
    ['sb_publishable_', { ok: false, error: KEY_TEXT }],
    ['abc', { ok: false, error: KEY_TEXT }],
  ];
  for (const [key, want] of cases) assert.deepEqual(checkKey(key), want, key);
});

test('the whole check, in order: missing, address, key', () => {
  assert.deepEqual(checkConnectionInput('', 'x'), { ok: false, error: MISSING_TEXT });
  assert.deepEqual(checkConnectionInput('https://x.com', 'sb_secret_1'), { ok: false, error: URL_TEXT });
  assert.deepEqual(checkConnectionInput('https://p.supabase.co/', 'sb_secret_1'), { ok: false, error: SECRET_TEXT });
  assert.deepEqual(checkConnectionInput('https://p.supabase.co/', ' sb_publishable_k '), { ok: true, url: 'https://p.supabase.co', key: 'sb_publishable_k' });
});

test('probe answers: success only for 2xx with a JSON array', () => {
  assert.equal(probeVerdict(200, '[{"count":0}]'), null);
  assert.equal(probeVerdict(206, '[]'), null);
  assert.equal(probeVerdict(200, '<html>hi</html>'), 'Lỗi HTTP 200: <html>hi</html>');
  assert.equal(probeVerdict(200, '{"count":1}'), 'Lỗi HTTP 200: {"count":1}');
  assert.match(probeVerdict(404, ''), /bước 2/);
  assert.match(probeVerdict(401, ''), /^Key sai/);
  assert.match(probeVerdict(403, ''), /^Key sai/);
  assert.equal(probeVerdict(500, 'boom'), 'Lỗi HTTP 500: boom');
  assert.equal(probeVerdict(0, 'Failed to fetch'), 'Lỗi HTTP 0: Failed to fetch');
});

test('state badge and preview', () => {
  assert.equal(projectState('http://h:1/', 'http://h:1'), 'default');
  assert.equal(projectState('https://p.supabase.co', 'http://h:1'), 'own');
  assert.equal(projectState('', 'http://h:1'), 'none');
  const long = 'x'.repeat(PREVIEW_CHARS + 5);
  assert.deepEqual(previewOf(long), { text: 'x'.repeat(PREVIEW_CHARS), cut: true });
  assert.deepEqual(previewOf('abc'), { text: 'abc', cut: false });
});
