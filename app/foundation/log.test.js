import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { Log, redact, detailText } from './log.js';

const quiet = (fn) => {
  const saved = [console.log, console.warn, console.error];
  console.log = console.warn = console.error = () => {};
  try {
    return fn();
  } finally {
    [console.log, console.warn, console.error] = saved;
  }
};

beforeEach(() => {
  localStorage.clear();
  Log.buf.length = 0;
});

test('the ring keeps 200 rows, persists the newest 50, and a reload brings exactly those back', async () => {
  quiet(() => { for (let i = 1; i <= 201; i++) Log.info('t', 'dòng ' + i); });
  assert.equal(Log.buf.length, 200);
  assert.equal(Log.buf[0].msg, 'dòng 2');
  assert.equal(Log.buf[199].msg, 'dòng 201');
  const saved = JSON.parse(localStorage.getItem('voxamel_log'));
  assert.equal(saved.length, 50);
  assert.equal(saved[0].msg, 'dòng 152');
  const { Log: reloaded } = await import('./log.js?reload=' + Date.now());
  assert.deepEqual(reloaded.buf.map((r) => r.msg), saved.map((r) => r.msg));
});

test('row shape, the 500-character cut, the console mirror and a full store', () => {
  const seen = [];
  const saved = [console.log, console.warn, console.error];
  console.log = (...a) => seen.push(['log', ...a]);
  console.warn = (...a) => seen.push(['warn', ...a]);
  console.error = (...a) => seen.push(['error', ...a]);
  try {
    Log.ok('db', 'mở', { n: 1 });
    Log.warn('db', 'chậm');
    Log.error('x', 'hỏng', { text: 'a'.repeat(800) });
  } finally {
    [console.log, console.warn, console.error] = saved;
  }
  const [a, b, c] = Log.buf;
  assert.deepEqual({ ...a, t: 0 }, { t: 0, lvl: 'ok', tag: 'db', msg: 'mở', data: '{"n":1}' });
  assert.equal(b.data, null);
  assert.equal(c.data.length, 500);
  assert.ok(c.data.startsWith('{"text":"aaa'));
  assert.deepEqual(seen.map((s) => s[0]), ['log', 'warn', 'error']);
  assert.deepEqual(seen[0].slice(1), ['[db]', 'mở', '{"n":1}']);

  const setItem = Storage.prototype.setItem;
  Storage.prototype.setItem = () => { throw new Error('QuotaExceededError'); };
  try {
    quiet(() => Log.info('t', 'vẫn ghi'));
  } finally {
    Storage.prototype.setItem = setItem;
  }
  assert.equal(Log.buf.at(-1).msg, 'vẫn ghi');
});

test('secrets are masked in messages and details', () => {
  const jwt = 'eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U';
  const cases = [
    ['Bearer ' + jwt, /^Bearer \[(redacted|jwt)\]$/],
    ['Bearer abcdef123456', /^Bearer \[redacted\]$/],
    ['token=' + jwt, /^token=\[(redacted|jwt)\]$/],
    ['#access_token=abc.def&refresh_token=r3fr3sh&expires_in=3600', /^#access_token=\[redacted\]&refresh_token=\[redacted\]&expires_in=3600$/],
    ['key AIzaSyA1234567890abcdefghijklmnopqrstuv rồi', /^key \[api-key\] rồi$/],
    ['prefix eyJhbGciOiJIUzI1', /^prefix \[jwt\]$/],
    ['mời 0123456789abcdefghijklmnopqrstuv hết', /^mời \[token\] hết$/],
    ['report a3f9c2d1e4b5a6978877665544332211', /^report \[token\]$/],
    ['PIN: 482913', /^PIN: \[redacted\]$/],
    ['"enc:v1:QUJDREVGR0hJSktMTU5PUA=="', /^"enc:v1:\[redacted\]"$/],
    ['id 0f8fad5b-d9cb-469f-a165-70867728950e giữ nguyên', /^id 0f8fad5b-d9cb-469f-a165-70867728950e giữ nguyên$/],
  ];
  for (const [text, want] of cases) assert.match(redact(text), want, text);

  const d = JSON.parse(detailText({ access_token: 'x'.repeat(10), refresh_token: 'abc', p_pin: 1234, sb_key: 'sb_publishable_x', apiKey: 'k', user: { email: 'a@b.vn' }, ok: true, keys: ['gemini'] }));
  assert.deepEqual(d, { access_token: '[redacted]', refresh_token: '[redacted]', p_pin: '[redacted]', sb_key: '[redacted]', apiKey: '[redacted]', user: { email: 'a@b.vn' }, ok: true, keys: ['gemini'] });
  quiet(() => Log.error('auth', 'Lỗi với ' + jwt, { session: { access_token: jwt } }));
  assert.doesNotMatch(JSON.stringify(Log.buf.at(-1)), /eyJ/);
  assert.deepEqual(JSON.parse(detailText(new Error('hỏng'))), { name: 'Error', message: 'hỏng' });
});

test('the panel escapes rows, shows the newest 100, and its buttons work', async () => {
  document.body.innerHTML = '';
  Log.panel = null;
  Log.init();
  quiet(() => {
    for (let i = 0; i < 120; i++) Log.info('t', 'r' + i);
    Log.warn('ai', '<img src=x onerror=alert(1)>', { html: '<script>x</script>' });
  });
  Log.toggle(true);
  const panel = document.getElementById('log-panel');
  assert.equal(panel.hidden, false);
  assert.equal(panel.querySelector('.log-title').textContent, 'Voxamel Log (121)');
  const rows = panel.querySelectorAll('.log-row');
  assert.equal(rows.length, 100);
  assert.equal(rows[0].querySelector('.log-msg').textContent, 'r21');
  const last = rows[99];
  assert.equal(last.querySelector('img, script'), null);
  assert.equal(last.querySelector('.log-msg').textContent, '<img src=x onerror=alert(1)>');
  assert.match(last.querySelector('.log-time').textContent, /^\d\d:\d\d:\d\d\.\d{3}$/);
  assert.match(last.getAttribute('style'), /border-left-color:\s*#ffea7f/i);

  let copied = '';
  Object.defineProperty(navigator, 'clipboard', { value: { writeText: async (t) => { copied = t; } }, configurable: true });
  await Log._action('copy');
  assert.match(copied.split('\n').at(-1), /^\d{4}-\d\d-\d\dT[\d:.]+Z \[WARN\] \[ai\] <img src=x onerror=alert\(1\)> \| \{"html":"<script>x<\/script>"\}$/);
  assert.equal(document.querySelector('#toast-stack .toast-msg').textContent, '✓ Đã copy log');

  await Log._action('dev');
  assert.equal(document.querySelector('#toast-stack .toast:last-child .toast-msg').textContent, 'Module chẩn đoán chưa sẵn sàng');

  panel.querySelector('[data-log="clear"]').click();
  assert.equal(Log.buf.length, 0);
  assert.equal(localStorage.getItem('voxamel_log'), null);
  panel.querySelector('[data-log="close"]').click();
  assert.equal(panel.hidden, true);
  document.getElementById('toast-stack').remove();
});
