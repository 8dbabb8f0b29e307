import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, createDecipheriv } from 'node:crypto';
import { KeyVault } from './vault.js';
import { AI } from './ai.js';
import { Log } from '../foundation/log.js';
import { BUILD } from '../foundation/build-config.js';

const stored = () => JSON.parse(localStorage.getItem('voxamel_keys'));

beforeEach(() => {
  localStorage.clear();
  AI._cache = null;
});

test('encryption: fresh vector each time, AES-GCM under SHA-256("pepper:host"), both texts decrypt', async () => {
  const key = 'AIzaSyD-ví dụ-khóa-🔑';
  const a = await KeyVault.encrypt(key);
  const b = await KeyVault.encrypt(key);
  assert.notEqual(a, b);
  assert.ok(a.startsWith('enc:v1:') && b.startsWith('enc:v1:'));
  assert.equal(await KeyVault.decrypt(a), key);
  assert.equal(await KeyVault.decrypt(b), key);

  // The stored layout, read back with an independent implementation.
  assert.equal(BUILD.vaultPepper.length, 26);
  const raw = Buffer.from(a.slice(7), 'base64');
  const vaultKey = createHash('sha256').update(`${BUILD.vaultPepper}:${location.host}`).digest();
  const decipher = createDecipheriv('aes-256-gcm', vaultKey, raw.subarray(0, 12));
  decipher.setAuthTag(raw.subarray(raw.length - 16));
  assert.equal(Buffer.concat([decipher.update(raw.subarray(12, raw.length - 16)), decipher.final()]).toString('utf8'), key);

  assert.equal(await KeyVault.encrypt(''), '');
  assert.equal(await KeyVault.decrypt(''), '');
  assert.equal(await KeyVault.decrypt('AIza-plain-legacy'), 'AIza-plain-legacy');
});

test('undecryptable values read empty: tampered text, bad Base64, another host', async (t) => {
  const warn = t.mock.method(console, 'warn', () => {});
  const good = await KeyVault.encrypt('khoa-gemini');
  const body = good.slice(7);
  const i = 20;
  const tampered = `enc:v1:${body.slice(0, i)}${body[i] === 'A' ? 'B' : 'A'}${body.slice(i + 1)}`;
  for (const bad of [tampered, 'enc:v1:***không phải base64***', 'enc:v1:AAAA']) assert.equal(await KeyVault.decrypt(bad), '');

  const here = location.href;
  const otherHost = globalThis.happyDOM;
  otherHost.setURL('http://127.0.0.1:9999/');
  KeyVault._key = null;
  try {
    assert.equal(await KeyVault.decrypt(good), '');
  } finally {
    otherHost.setURL(here);
    KeyVault._key = null;
  }
  assert.equal(await KeyVault.decrypt(good), 'khoa-gemini');
  assert.equal(warn.mock.callCount(), 4);

  // In a stored map only the tampered entry is lost.
  localStorage.setItem('voxamel_keys', JSON.stringify({ gemini: tampered, groq: await KeyVault.encrypt('gsk_groq') }));
  await AI._warmCache();
  assert.deepEqual(AI.keys(), { gemini: '', groq: 'gsk_groq' });
  assert.equal(AI.hasKey(), false);
});

test('a plain legacy map is rewritten encrypted at warm-up and keeps working', async () => {
  Log.buf.length = 0;
  localStorage.setItem('voxamel_keys', JSON.stringify({ gemini: 'AIza-legacy', groq: '' }));
  await AI._warmCache();
  assert.equal(AI.key(), 'AIza-legacy');
  const map = stored();
  assert.ok(map.gemini.startsWith('enc:v1:'));
  assert.equal(map.groq, '');
  assert.equal(await KeyVault.decrypt(map.gemini), 'AIza-legacy');
  assert.ok(Log.buf.some((r) => r.lvl === 'info' && r.tag === 'vault' && r.msg === 'Đang migrate API key sang dạng encrypted...'));
  assert.ok(!JSON.stringify(Log.buf).includes('AIza-legacy'));

  // The next warm-up finds nothing to migrate.
  Log.buf.length = 0;
  AI._cache = null;
  await AI._warmCache();
  assert.equal(AI.key(), 'AIza-legacy');
  assert.equal(Log.buf.filter((r) => r.tag === 'vault').length, 0);
});

test('key operations: before warming, setKey, setKeys, clear, unreadable map', async (t) => {
  assert.deepEqual(AI.keys(), {});
  assert.equal(AI.key(), '');

  await AI.setKeys({ gemini: 'g-1', groq: 'q-1' });
  assert.deepEqual(AI.keys(), { gemini: 'g-1', groq: 'q-1' });
  await AI.setKey('g-2');
  assert.deepEqual(Object.keys(stored()), ['gemini']);
  AI._cache = null;
  await AI._warmCache();
  assert.deepEqual(AI.keys(), { gemini: 'g-2' });

  await AI.setKey('');
  assert.deepEqual(stored(), { gemini: '' });
  assert.equal(AI.hasKey(), false);

  AI.clear();
  assert.equal(localStorage.getItem('voxamel_keys'), null);
  assert.deepEqual(AI.keys(), {});
  await AI._warmCache();
  assert.deepEqual(AI.keys(), {});

  t.mock.method(console, 'warn', () => {});
  localStorage.setItem('voxamel_keys', '{"gemini": "cắt cụt');
  await AI._warmCache();
  assert.deepEqual(AI.keys(), {});
  assert.equal(localStorage.getItem('voxamel_keys'), '{"gemini": "cắt cụt');
});
