import { test } from 'node:test';
import assert from 'node:assert/strict';
import { StatusWidget } from './status.js';
import { DB } from '../foundation/db.js';

const cells = () => [...document.querySelectorAll('#status-strip .status-cell')].map((c) => [c.title, c.querySelector('b').textContent]);

test('the strip counts own data by role, sits before the user name, and remembers being collapsed', async () => {
  document.body.innerHTML = '<header class="topbar"><div class="topbar-right"><button id="x"></button><span id="user-name"></span></div></header>';
  for (const s of DB.STORES) await DB.clear(s);
  const rows = {
    files: [['f1'], ['f2', 'student']],
    questions: [['q1'], ['q2', 'cloud'], ['q3', 'student'], ['q4', 'battle']],
    exams: [['e1'], ['e2', 'student']],
    results: [['r1', 'student'], ['r2', 'battle'], ['r3', 'cloud']],
  };
  for (const [store, list] of Object.entries(rows)) for (const [id, owner] of list) await DB.put(store, owner ? { id, owner } : { id });
  localStorage.setItem('voxamel_keys', JSON.stringify({ gemini: 'enc:v1:abc', groq: '' }));
  localStorage.removeItem('voxamel_status_collapsed');

  StatusWidget.init();
  const strip = document.getElementById('status-strip');
  assert.equal(strip.nextElementSibling.id, 'user-name');
  const cases = [
    [undefined, [['Tài liệu đã upload', '2'], ['Câu hỏi trong ngân hàng', '4']]],
    [{ role: 'student' }, [['Tài liệu cá nhân đã upload', '1'], ['Câu hỏi luyện tập cá nhân', '1'], ['Lượt làm bài', '2']]],
    [{ role: 'teacher' }, [['Tài liệu đã upload', '1'], ['Câu hỏi trong ngân hàng', '2'], ['Đề đã tạo', '1'], ['API keys đã lưu', '1/4']]],
  ];
  for (const [auth, want] of cases) {
    globalThis.Auth = auth;
    await StatusWidget.refresh();
    assert.deepEqual(cells(), want, JSON.stringify(auth));
  }
  // with the cloud on, the teacher's exam count comes from the cloud (and a failure falls back)
  globalThis.Cloud = { enabled: () => true, myExams: async () => [1, 2, 3, 4, 5] };
  await StatusWidget.refresh();
  assert.equal(cells()[2][1], '5');
  StatusWidget._examCache = null;
  globalThis.Cloud = { enabled: () => true, myExams: async () => { throw new Error('offline'); } };
  await StatusWidget.refresh();
  assert.equal(cells()[2][1], '1');

  strip.querySelector('[data-status="collapse"]').click();
  await new Promise((r) => setTimeout(r, 20));
  assert.equal(localStorage.getItem('voxamel_status_collapsed'), '1');
  assert.ok(StatusWidget.isCollapsed());
  assert.equal(strip.querySelectorAll('.status-cell').length, 0);
  assert.match(strip.textContent, /Trạng thái/);
  strip.querySelector('[data-status="expand"]').click();
  await new Promise((r) => setTimeout(r, 20));
  assert.equal(localStorage.getItem('voxamel_status_collapsed'), '0');
  assert.equal(cells().length, 4);
  delete globalThis.Auth;
  delete globalThis.Cloud;
});
