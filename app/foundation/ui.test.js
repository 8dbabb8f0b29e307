import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import {
  uid, isUUID, fmtSize, fmtDate, _nlToBr, toast, uiAlert, uiConfirm, uiPrompt, confirmAsync, promptAsync, alertAsync, modal, openExternal,
} from './ui.js';
import { html } from './html.js';

const tick = (ms = 0) => new Promise((r) => setTimeout(r, ms));
const key = (k, target = document.activeElement || document.body) =>
  target.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
const dlg = () => document.querySelector('.dlg-backdrop:last-of-type');
const click = (el) => el.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));

beforeEach(() => {
  document.body.innerHTML = '';
});

test('uid makes version-4 UUIDs that isUUID accepts', () => {
  const seen = new Set();
  for (let i = 0; i < 50; i++) {
    const id = uid();
    assert.match(id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    seen.add(id);
  }
  assert.equal(seen.size, 50);
  const cases = [
    ['0F8FAD5B-D9CB-469F-A165-70867728950E', true],
    ['0f8fad5b-d9cb-469f-a165-70867728950e', true],
    ['0f8fad5bd9cb469fa16570867728950e', false],
    ['0f8fad5b-d9cb-469f-a165-70867728950', false],
    ['g0000000-0000-0000-0000-000000000000', false],
    [null, false],
    [42, false],
  ];
  for (const [s, want] of cases) assert.equal(isUUID(s), want, String(s));
});

test('fmtSize switches units at 1024 and 1048576', () => {
  const cases = [[0, '0 B'], [1023, '1023 B'], [1024, '1.0 KB'], [1536, '1.5 KB'], [1048575, '1024.0 KB'], [1048576, '1.0 MB'], [5 * 1048576 + 104858, '5.1 MB']];
  for (const [b, want] of cases) assert.equal(fmtSize(b), want, String(b));
});

test('fmtDate gives day/month/year and 24-hour time; _nlToBr keeps non-text', () => {
  const t = new Date(2025, 0, 5, 14, 7).getTime();
  assert.match(fmtDate(t), /^0?5\/0?1\/2025 14:07$/);
  assert.equal(fmtDate(undefined), '');
  assert.equal(_nlToBr('a\nb\r\nc'), 'a<br>b<br>c');
  assert.equal(_nlToBr(5), 5);
});

test('toast keeps at most three, the newest last, and shows text plainly', async () => {
  for (const m of ['một', 'hai', 'ba', '<b>bốn</b>']) toast(m, 'success', 300);
  const shown = [...document.querySelectorAll('#toast-stack .toast-msg')].map((e) => e.innerHTML);
  assert.deepEqual(shown, ['hai', 'ba', '&lt;b&gt;bốn&lt;/b&gt;']);
  assert.ok(document.querySelector('#toast-stack .toast').classList.contains('alert-success'));
  document.getElementById('toast-stack').remove();
  const el = toast('x', 'info', 10);
  await tick(30);
  assert.ok(el.classList.contains('fade'));
  await tick(550);
  assert.equal(el.isConnected, false);
});

test('first dialog family: Esc, Enter and backdrop rules', async () => {
  // [name, open, act, want]
  const cases = [
    ['uiAlert Esc answers true', () => uiAlert('Xin chào'), () => key('Escape'), true],
    ['uiAlert backdrop does nothing, OK closes', () => uiAlert('Xin chào'), () => { click(dlg()); assert.ok(dlg()); click(dlg().querySelector('[data-dlg=ok]')); }, true],
    ['uiConfirm Esc answers false', () => uiConfirm('Xoá?'), () => key('Escape'), false],
    ['uiConfirm Enter answers true', () => uiConfirm('Xoá?'), () => key('Enter', document.body), true],
    ['uiConfirm backdrop answers false', () => uiConfirm('Xoá?'), () => click(dlg()), false],
    ['uiPrompt Enter in the input gives the text', () => uiPrompt('Tên?', 'cũ'), () => { dlg().querySelector('input').value = 'Lớp 10A'; key('Enter', dlg().querySelector('input')); }, 'Lớp 10A'],
    ['uiPrompt Enter outside the input does nothing, then Esc cancels', () => uiPrompt('Tên?'), () => { key('Enter', document.body); assert.ok(dlg()); key('Escape'); }, null],
  ];
  for (const [name, open, act, want] of cases) {
    const answer = open();
    await tick(60);
    act();
    assert.equal(await answer, want, name);
    assert.equal(document.querySelector('.dlg-backdrop'), null, name + ': closed');
  }
});

test('uiAlert picks its icon from the message; the danger confirm is red', async () => {
  const cases = [['Lưu thành công', 'checkCircle'], [html`<span data-icon="check"></span> Xong`, 'checkCircle'], ['Lỗi mạng', 'alert'], ['Thông tin', 'info']];
  for (const [msg, icon] of cases) {
    const p = uiAlert(msg);
    assert.equal(dlg().querySelector('.dlg-icon [data-icon]').dataset.icon, icon, msg);
    key('Escape');
    await p;
  }
  const p = uiConfirm('Xoá lớp?', { danger: true, okText: 'Xoá' });
  assert.ok(dlg().querySelector('[data-dlg=ok]').classList.contains('btn-danger'));
  assert.equal(dlg().querySelector('[data-dlg=ok]').textContent, 'Xoá');
  key('Escape');
  assert.equal(await p, false);
});

test('second dialog family answers and the exact `expected` match', async () => {
  let p = confirmAsync('Tiêu đề', 'dòng 1\ndòng 2');
  assert.equal(dlg().querySelector('.dlg-body').innerHTML, 'dòng 1<br>dòng 2');
  key('Enter', document.body);
  assert.equal(await p, true);
  p = confirmAsync('T', 'b', { hideCancel: true });
  assert.equal(dlg().querySelector('[data-dlg=cancel]'), null);
  click(dlg());
  assert.equal(await p, false);

  p = promptAsync('Xoá tài khoản', 'Gõ email để xác nhận', { expected: 'Co.Giao@truong.edu.vn', danger: true });
  const input = dlg().querySelector('input');
  const ok = dlg().querySelector('[data-dlg=ok]');
  for (const typed of ['', 'co.giao@truong.edu.vn', 'Co.Giao@truong.edu.vn ']) {
    input.value = typed;
    input.dispatchEvent(new Event('input'));
    assert.equal(ok.disabled, true, JSON.stringify(typed));
    key('Enter', input);
    assert.ok(dlg(), 'Enter does nothing while different');
  }
  input.value = 'Co.Giao@truong.edu.vn';
  input.dispatchEvent(new Event('input'));
  assert.equal(ok.disabled, false);
  key('Enter', input);
  assert.equal(await p, 'Co.Giao@truong.edu.vn');

  p = promptAsync('T', 'b');
  key('Escape');
  assert.equal(await p, null);
  p = alertAsync('T', 'b');
  assert.equal(dlg().querySelector('[data-dlg=ok]').textContent, 'Đã hiểu');
  click(dlg());
  assert.equal(await p, undefined);
});

test('titles and bodies: escaped markup as it is, plain text shown as text with its line breaks', async () => {
  let p = uiAlert('<b>x</b> & y\nz', '<i>Tiêu đề</i>');
  assert.equal(dlg().querySelector('.dlg-title').textContent, '<i>Tiêu đề</i>');
  assert.equal(dlg().querySelector('.dlg-body').innerHTML, '&lt;b&gt;x&lt;/b&gt; &amp; y<br>z');
  key('Escape');
  await p;
  p = confirmAsync(html`<b>${'<A>'}</b>`, html`Xoá <b>${'a&b'}</b>?`);
  assert.equal(dlg().querySelector('.dlg-title').innerHTML, '<b>&lt;A&gt;</b>');
  assert.equal(dlg().querySelector('.dlg-body').innerHTML, 'Xoá <b>a&amp;b</b>?');
  key('Escape');
  await p;
  const box = modal('<b>Sửa</b>', '<input id="plain">', () => {});
  assert.equal(box.querySelector('#plain'), null);
  assert.equal(box.querySelector('.modal-body').textContent, '<input id="plain">');
  assert.equal(box.querySelector('.dlg-title').textContent, '<b>Sửa</b>');
  click(box.querySelector('[data-dlg=cancel]'));
});

test('modal hands the body to onOk and closes at once; Huỷ does not call it', async () => {
  let got = null;
  const overlay = modal('Sửa', html`<input name="t" value="a">`, (body) => {
    got = body.querySelector('input').value;
    return new Promise(() => {}); // never settles: the box must not wait
  });
  assert.ok(overlay.isConnected);
  click(overlay.querySelector('[data-dlg=ok]'));
  assert.equal(got, 'a');
  assert.equal(overlay.isConnected, false);
  let called = false;
  const o2 = modal('Sửa', '', () => { called = true; });
  click(o2.querySelector('[data-dlg=cancel]'));
  const o3 = modal('Sửa', '', () => { called = true; });
  click(o3);
  assert.equal(called, false);
  assert.equal(document.querySelector('.dlg-backdrop'), null);
});

test('the opening focus goes to the first field, unless the person is already in another one', async () => {
  const o1 = modal('Sửa', html`<input id="f1"><input id="f2">`, () => {});
  await new Promise((r) => setTimeout(r, 80));
  assert.equal(document.activeElement.id, 'f1');
  click(o1.querySelector('[data-dlg=cancel]'));
  const o2 = modal('Sửa', html`<input id="g1"><input id="g2">`, () => {});
  o2.querySelector('#g2').focus();
  await new Promise((r) => setTimeout(r, 80));
  assert.equal(document.activeElement.id, 'g2');
  click(o2.querySelector('[data-dlg=cancel]'));
});

test('openExternal uses the host facilities in order and falls back to a new context', async () => {
  const calls = [];
  const origOpen = window.open;
  window.open = (...a) => { calls.push(['window.open', ...a]); return null; };
  const origWarn = console.warn;
  console.warn = () => calls.push(['warn']);
  try {
    await openExternal('');
    assert.deepEqual(calls, []);

    globalThis.voxamelHost = { invoke: async (cmd, args) => calls.push([cmd, args]) };
    await openExternal('https://a.vn/x');
    assert.deepEqual(calls.splice(0), [['plugin:shell|open', { path: 'https://a.vn/x' }]]);

    globalThis.voxamelHost = {
      opener: { openUrl: async () => { throw new Error('no'); } },
      shell: { open: async (u) => calls.push(['shell', u]) },
      invoke: async () => calls.push(['bridge']),
    };
    await openExternal('https://a.vn/y');
    assert.deepEqual(calls.splice(0), [['warn'], ['shell', 'https://a.vn/y']]);

    globalThis.voxamelHost = { invoke: async () => { throw new Error('refused'); } };
    await openExternal('https://a.vn/z');
    assert.deepEqual(calls.splice(0), [['warn'], ['window.open', 'https://a.vn/z', '_blank', 'noreferrer']]);

    delete globalThis.voxamelHost;
    await openExternal('mailto:a@b.vn');
    assert.deepEqual(calls.splice(0), [['window.open', 'mailto:a@b.vn', '_blank', 'noreferrer']]);
  } finally {
    window.open = origOpen;
    console.warn = origWarn;
    delete globalThis.voxamelHost;
  }
});
