import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { Scratchpad, KEY_PREFIX, readSaved } from './scratchpad.js';
import { DB } from '../../foundation/db.js';

const tick = (ms = 0) => new Promise((r) => setTimeout(r, ms));
const saved = (id) => JSON.parse(localStorage.getItem(KEY_PREFIX + id) || 'null');

beforeEach(async () => {
  document.body.innerHTML = '<main><section class="page active" id="s-quiz"></section></main>';
  document.body.classList.remove('scratch-open');
  document.documentElement.dataset.workspace = 'student';
  localStorage.clear();
  for (const s of DB.STORES) await DB.clear(s);
  Scratchpad._panel = null;
  Scratchpad._fab = null;
  Scratchpad.isOpen = false;
  Scratchpad.init();
});

test('a maths exam of grade 2 opens with counters; the state is saved per exam and survives a new mount', async () => {
  await DB.put('questions', { id: 'q1', stem: 'x', chapter: 'Toán lớp 2' });
  await Scratchpad.mountForExam({ id: 'e1', title: 'Ôn tập', questionIds: ['q1'] });
  assert.equal(Scratchpad.pad.preset, 'young-math');
  assert.equal(Scratchpad.pad.tool, 'counter');
  assert.ok(document.querySelector('.scratch-fab'));
  assert.ok(Scratchpad.open());
  document.querySelector('[data-action="counter-add"]').click();
  document.querySelector('[data-action="counter-add"]').click();
  assert.equal(saved('e1').state.counter.have, 2);
  assert.match(document.querySelector('.scratch-result').textContent, /Còn lại: 2/);

  // a note typed is saved 400 ms later; a new mount writes it to the old exam first
  document.querySelector('[data-value="notes"][data-action="tool"]').click();
  const area = document.querySelector('textarea[data-role="note"]');
  area.value = 'dàn ý';
  area.dispatchEvent(new Event('input', { bubbles: true }));
  assert.deepEqual(saved('e1').state.notes.items, ['']);
  await Scratchpad.mountForExam({ id: 'e2', title: 'Ngữ văn' });
  assert.deepEqual(saved('e1').state.notes.items, ['dàn ý']);
  assert.equal(Scratchpad.pad.tool, 'notes');
  assert.equal(Scratchpad.pad.state.counter.have, 0);

  await Scratchpad.mountForExam({ id: 'e1', title: 'Ôn tập', questionIds: ['q1'] });
  assert.equal(Scratchpad.pad.state.counter.have, 2);
  assert.equal(Scratchpad.pad.tool, 'notes');
});

test('cleanup deletes the state, cancels a pending save and removes the button', async () => {
  await Scratchpad.mountForExam({ id: 'e1', title: 'x' });
  Scratchpad.open();
  document.querySelector('[data-value="notes"][data-action="tool"]').click();
  const area = document.querySelector('textarea[data-role="note"]');
  area.value = 'late';
  area.dispatchEvent(new Event('input', { bubbles: true }));
  Scratchpad.cleanupForExam('e1');
  await tick(500);
  assert.equal(saved('e1'), null);
  assert.equal(document.querySelector('.scratch-fab'), null);
  assert.equal(Scratchpad.isOpen, false);
  assert.equal(Scratchpad.open(), false); // nothing mounted
});

test('saved states: a wrong shape is unreadable, a calculator left on "Lỗi" starts at 0', async () => {
  for (const bad of [null, 'x', [], { tool: 'nope' }, { tool: 'calc', state: [] }]) assert.equal(readSaved(bad), null);
  const odd = readSaved({ tool: 'calc', canvas: { strokes: 'x' }, state: { counter: { have: -3 }, calc: { expr: 1 } } });
  assert.deepEqual(odd.canvas.strokes, []);
  assert.equal(odd.state.counter.have, 0);
  assert.equal(odd.state.calc.display, '0');
  localStorage.setItem(KEY_PREFIX + 'e3', JSON.stringify({ tool: 'calc', state: { calc: { expr: '5÷0', display: 'Lỗi' } } }));
  await Scratchpad.mountForExam({ id: 'e3', title: 'Toán 12' });
  assert.deepEqual(saved('e3').state.calc, { expr: '', display: '0' });
  localStorage.setItem(KEY_PREFIX + 'e4', '{not json');
  await Scratchpad.mountForExam({ id: 'e4', title: 'Toán 12' });
  assert.equal(Scratchpad.pad.tool, 'canvas');
  assert.equal(Scratchpad.pad.preset, 'advanced-math');
});

test('keys: N toggles outside text fields; Escape closes; nothing opens away from the quiz page', async () => {
  await Scratchpad.mountForExam({ id: 'e1', title: 'x' });
  const key = (k, target = document.body) => target.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true }));
  key('n');
  assert.equal(Scratchpad.isOpen, true);
  const input = document.createElement('input');
  document.body.appendChild(input);
  key('N', input);
  assert.equal(Scratchpad.isOpen, true);
  key('Escape');
  assert.equal(Scratchpad.isOpen, false);
  document.getElementById('s-quiz').classList.remove('active');
  key('n');
  assert.equal(Scratchpad.isOpen, false);
});
