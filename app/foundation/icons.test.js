import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Icon } from './icons.js';
import { Log } from './log.js';
import { toast } from './ui.js';

const NAMES = `home map menu grid chartBar chartLine chartPie user users userPlus school graduation file fileText folder
  folders upload download archive book bookOpen pencil pencilLine cards bell megaphone message mail mailOpen plus
  plusCircle check checkCircle x xCircle trash edit save copy refresh search info alert star award trophy target
  bookmark flag settings key lock wrench shield gem rocket clock calendar timer bot sparkles eye eyeOff printer qrCode
  barcode listChecks activity chevronDown chevronRight arrowRight arrowLeft logOut play bookmark2 helpCircle
  layoutDashboard`.split(/\s+/);

/** Icon warnings logged while fn runs (the console copy silenced). */
async function iconWarnings(fn) {
  const from = Log.buf.length;
  const warn = console.warn;
  console.warn = () => {};
  try {
    await fn();
  } finally {
    console.warn = warn;
  }
  return Log.buf.slice(from).filter((r) => r.tag === 'icon' && r.lvl === 'warn').map((r) => r.msg);
}

test('every named icon has its own drawing in a 24 × 24 outline', () => {
  assert.deepEqual(Object.keys(Icon.PATHS).sort(), [...NAMES].sort());
  const seen = new Set();
  for (const name of NAMES) {
    const svg = Icon.svg(name);
    assert.match(svg, /^<svg [^>]*viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round"/, name);
    assert.match(svg, /width="16" height="16"/, name);
    assert.match(Icon.PATHS[name], /^(<(path|circle|rect|line|polyline|polygon|ellipse) [^<>]+\/>)+$/, name);
    assert.ok(!seen.has(Icon.PATHS[name]), `${name} repeats another drawing`);
    seen.add(Icon.PATHS[name]);
  }
  const custom = Icon.svg('check', { size: 22, strokeWidth: 2, class: 'ok"><script>', style: 'color:red' });
  assert.match(custom, /width="22" height="22"/);
  assert.match(custom, /stroke-width="2"/);
  assert.match(custom, /class="ok&quot;&gt;&lt;script&gt;"/);
  assert.match(custom, /style="color:red"/);
});

test('placeholders are drawn once with their size; an unknown name draws nothing and warns once per rendering', async () => {
  document.body.innerHTML = '<p><span id="a" data-icon="bell"></span><i id="b" data-icon="trophy" data-icon-size="28"></i>' +
    '<span id="c" data-icon="star" style="display:block"></span><span id="u" data-icon="nope"></span></p>';
  const warnings = await iconWarnings(() => {
    assert.equal(Icon.hydrate(), 4);
    assert.equal(Icon.hydrate(), 0, 'already drawn');
  });
  assert.deepEqual(warnings, ['missing: nope']);
  const $ = (id) => document.getElementById(id);
  assert.match($('a').innerHTML, /^<svg [^>]*width="16"/);
  assert.match($('b').innerHTML, /^<svg [^>]*width="28"/);
  assert.equal($('c').style.display, 'block', 'the element keeps its own display');
  assert.equal($('u').innerHTML, '');

  // the same unknown name rendered again elsewhere warns again; a changed name is redrawn
  document.body.insertAdjacentHTML('beforeend', '<span data-icon="nope"></span>');
  $('a').setAttribute('data-icon', 'check');
  const again = await iconWarnings(() => assert.equal(Icon.hydrate(document.body), 2));
  assert.deepEqual(again, ['missing: nope']);
  assert.match($('a').innerHTML, /M20 6 9 17l-5-5/);
});

test('markup added after start draws itself, a toast carrying a placeholder included', async () => {
  document.body.innerHTML = '<span id="first" data-icon="home"></span>';
  Icon.init();
  assert.notEqual(document.getElementById('first').innerHTML, '');
  const el = toast('<span data-icon="checkCircle"></span> Đã lưu 3 câu hỏi', 'success');
  document.body.insertAdjacentHTML('beforeend', '<div id="late"><span data-icon="rocket" data-icon-size="20"></span></div>');
  await new Promise((r) => setTimeout(r, 0));
  assert.equal(el.querySelectorAll('svg').length, 2, 'the toast icon and the icon in its message');
  assert.match(document.querySelector('#late [data-icon]').innerHTML, /width="20"/);
  // a script-looking message stays text
  const bad = toast('<img src=x onerror="alert(1)">', 'info');
  await new Promise((r) => setTimeout(r, 0));
  assert.equal(bad.querySelector('img'), null);
});
