import { test } from 'node:test';
import assert from 'node:assert/strict';
import { esc, html, raw, escWithIcons, icon } from './html.js';

test('esc replaces the five markup characters and maps none to empty text', () => {
  const cases = [
    [undefined, ''],
    [null, ''],
    ['', ''],
    [0, '0'],
    ['Tom & "Jerry" \'s <b>', 'Tom &amp; &quot;Jerry&quot; &#39;s &lt;b&gt;'],
    ['Tiếng Việt có dấu', 'Tiếng Việt có dấu'],
    ['&amp;', '&amp;amp;'],
  ];
  for (const [input, want] of cases) assert.equal(esc(input), want, JSON.stringify(input));
});

test('html escapes every interpolation unless it is trusted markup', () => {
  const name = '<img src=x onerror=alert(1)>';
  const inner = html`<i>${name}</i>`;
  const out = html`<p title="${'a"b'}">${inner}${raw('<br>')}${['<x>', html`<y>`]}${null}${false}${undefined}${0}</p>`;
  assert.equal(String(out), '<p title="a&quot;b"><i>&lt;img src=x onerror=alert(1)&gt;</i><br>&lt;x&gt;<y>0</p>');
});

test('escWithIcons keeps only exact icon placeholders', () => {
  assert.equal(escWithIcons('<span data-icon="check"></span> Đã lưu'), '<span data-icon="check"></span> Đã lưu');
  assert.equal(escWithIcons("<i data-icon='alert' data-icon-size=\"18\"></i>x"), '<i data-icon="alert" data-icon-size="18"></i>x');
  // anything else stays text
  for (const bad of [
    '<span data-icon="x" onclick="alert(1)"></span>',
    '<img data-icon="x">',
    '<span data-icon="a&quot; onmouseover=&quot;b"></span>',
    '<span data-icon="check"><b>x</b></span>',
  ]) assert.doesNotMatch(escWithIcons(bad), /<(?!\/?(span|i) data-icon="[\w-]+"(?: data-icon-size="\d+")?>)/, bad);
  assert.equal(escWithIcons('<b>x</b>'), '&lt;b&gt;x&lt;/b&gt;');
});

test('icon placeholders escape the name and keep a numeric size only', () => {
  assert.equal(html`${icon('bell', 18)}`.toString(), '<span data-icon="bell" data-icon-size="18" aria-hidden="true"></span>');
  assert.equal(String(icon('"><x', '9px')), '<span data-icon="&quot;&gt;&lt;x" data-icon-size="9" aria-hidden="true"></span>');
});
