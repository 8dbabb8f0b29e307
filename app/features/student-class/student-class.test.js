import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { StudentClassMgr } from './student-class.js';
import { cleanExamCode, matchExamCode, deadlineState, attemptFigures, attemptNote, missingProfile, retakeKind } from './student-class-view.js';
import { eventually } from '../../../tests/unit/eventually.mjs';

const E1 = '0e0e0e0e-0000-4000-8000-0000000a1b2c';
const E2 = '0e0e0e0e-0000-4000-8000-000000000002';
const page = () => document.getElementById('s-home');
const toasts = [];
new MutationObserver((records) => {
  for (const r of records) for (const n of r.addedNodes) if (n.classList && n.classList.contains('toast')) toasts.push(n.querySelector('.toast-msg').textContent);
}).observe(document.body, { childList: true, subtree: true });

function fakeCloud(overrides = {}) {
  const calls = [];
  return {
    calls,
    enabled: () => true,
    listClassesForStudent: async () => [
      { status: 'approved', joined_at: '2026-01-02T00:00:00Z', classes: { id: 'k1', name: '12A1', subject: '', profiles: { full_name: 'Cô Mai' } } },
      { status: 'pending', classes: { id: 'k2', name: '12A2', subject: 'Toán', profiles: null } },
      { status: 'kicked', kick_reason: '<i>nghỉ nhiều</i>', classes: { id: 'k3', name: '12A3' } },
      { status: 'rejected', classes: { id: 'k4', name: '12A4' } },
    ],
    async joinClass(code) { calls.push(['joinClass', code]); return { ok: true, status: 'pending', message: null }; },
    async checkAttempts(ids) { calls.push(['checkAttempts', ids]); return []; },
    listAssignmentsForStudent: async () => [],
    retakeStatesForStudent: async () => ({}),
    async requestRetake() {},
    async cancelMyRetakeRequest() {},
    ...overrides,
  };
}

beforeEach(() => {
  document.body.innerHTML = '<section class="page active" id="s-home"></section>';
  StudentClassMgr._wired = null;
  toasts.length = 0;
  globalThis.Auth = { role: 'student', user: { id: 'u' }, profile: { full_name: 'Lê An', school: '', grade: null } };
});
afterEach(() => {
  for (const name of ['Cloud', 'Auth', 'QuizModule']) delete globalThis[name];
});

test('exam code: upper case, hexadecimal only, six characters; two assignments of one exam match once', () => {
  assert.equal(cleanExamCode('a1g-b2c3d4'), 'A1B2C3');
  const rows = [{ exams: { id: E1 } }, { exams: { id: E1 } }, { exams: { id: E2 } }];
  assert.equal(matchExamCode(rows, 'a1b2c').length, 0);
  assert.deepEqual(matchExamCode(rows, '0a1b2c').map((r) => r.exams.id), [E1]);
});

test('deadline states, attempt figures and notes, the profile reminder, the retake control', () => {
  const now = Date.parse('2026-06-01T12:00:00Z');
  const at = (min) => new Date(now + min * 60_000).toISOString();
  const deadlines = [
    [null, { state: 'none' }],
    [at(-1), { state: 'past' }],
    [at(0), { state: 'past' }],
    [at(0.5), { state: 'soon', minutes: 0 }],
    [at(59), { state: 'soon', minutes: 59 }],
    [at(59.9), { state: 'soon', minutes: 59 }],
    [at(60), { state: 'open' }],
  ];
  for (const [due, want] of deadlines) assert.deepEqual(deadlineState(due, now), want, String(due));

  const notes = [
    [undefined, null, ''],
    [{ ok: true, used: 3, limit: null }, null, 'Không giới hạn lượt'],
    [{ ok: true, used: 0, limit: 2 }, null, ''],
    [{ ok: true, used: 1, limit: 3 }, { score: 7.5 }, 'Đã làm 1/3 lượt · Điểm cao nhất: 7.5'],
    [{ ok: false, used: 2, limit: 2 }, null, 'Đã làm 2/2 lượt'],
  ];
  for (const [verdict, best, want] of notes) assert.equal(attemptNote(attemptFigures(verdict), best), want, JSON.stringify(verdict));
  assert.equal(attemptFigures({ ok: false, used: 2, limit: 2 }).out, true);
  assert.equal(attemptFigures({ ok: false, used: 0, limit: null, reason: 'Đề đã hết hạn.' }).out, false);

  assert.deepEqual(missingProfile({ school: ' ', grade: null }), ['Trường', 'Khối lớp']);
  assert.deepEqual(missingProfile({ school: 'THPT A', grade: 0 }), []);
  assert.deepEqual([retakeKind({ id: 'p' }, null), retakeKind(null, { status: 'rejected' }), retakeKind(null, { status: 'approved' })], ['pending', 'rejected', 'ask']);
});

test('no assignments: memberships by state, "Chưa có bài nào được giao.", an exam code finds nothing; a 7-character class code asks nothing', async () => {
  const cloud = fakeCloud();
  globalThis.Cloud = cloud;
  await StudentClassMgr.render();
  const p = page();
  assert.match(p.querySelector('.sc-reminder').textContent, /Bạn chưa điền: Trường \+ Khối lớp — giáo viên sẽ thấy "chưa điền" ở danh sách lớp\./);
  const rows = [...p.querySelectorAll('.sc-classes tbody tr')].map((tr) => [tr.children[2].textContent, tr.children[3].textContent.replace(/\s+/g, ' ').trim(), tr.querySelector('button').textContent, tr.classList.contains('cl-dim')]);
  assert.deepEqual(rows, [
    ['Cô Mai', 'Đã tham gia Từ 2/1/2026', 'Rời lớp', false],
    ['—', 'Chờ giáo viên duyệt', 'Huỷ yêu cầu', true],
    ['—', 'Đã bị mời ra khỏi lớpLý do: <i>nghỉ nhiều</i>', 'Xoá khỏi danh sách', true],
    ['—', 'Đã từ chối', 'Rời lớp', true],
  ]);
  assert.match(p.textContent, /Bài được giao \(0\)\s*Chưa có bài nào được giao\./);

  const code = p.querySelector('[data-field="exam-code"]');
  code.value = 'a1b2g3c';
  code.dispatchEvent(new Event('input', { bubbles: true }));
  assert.equal(code.value, 'A1B23C');
  p.querySelector('[data-action="exam-code"]').click();
  await eventually(() => assert.ok(toasts.includes('Không tìm thấy đề "A1B23C". Kiểm tra lại mã hoặc hỏi GV chưa giao cho lớp bạn.')));

  p.querySelector('[data-field="class-code"]').value = 'ABC1234';
  p.querySelector('[data-action="join"]').click();
  await eventually(() => assert.ok(toasts.includes('Mã lớp phải 6 ký tự')));
  p.querySelector('[data-field="class-code"]').value = ' ABC123 ';
  p.querySelector('[data-action="join"]').click();
  await eventually(() => assert.ok(toasts.includes('⏳ Đã gửi yêu cầu, đang chờ giáo viên duyệt')));
  assert.deepEqual(cloud.calls, [['joinClass', 'abc123']]);
});

test('assigned exams: one verdict call for every exam; out of attempts gives the retake control, past due a disabled button, "Làm bài" starts the quiz', async () => {
  const soon = new Date(Date.now() + 30 * 60_000 + 30_000).toISOString();
  const a = (id, exam, extra) => ({ id, due_at: null, exams: { id: exam, title: 'Đề ' + id, duration_min: 15, question_ids: ['q1', 'q2'] }, classes: { name: '12A1', profiles: { full_name: 'Cô Mai' } }, ...extra });
  const started = [];
  globalThis.QuizModule = { async start(id) { started.push(id); return true; } };
  const cloud = fakeCloud({
    listAssignmentsForStudent: async () => [
      a('x1', E1, { due_at: soon, has_extension: true, extension_reason: 'ốm' }),
      a('x2', E2),
      a('x3', 'e3', { due_at: '2020-01-01T00:00:00Z' }),
    ],
    retakeStatesForStudent: async () => ({ x2: { last_request: { status: 'rejected', teacher_note: 'Hết đợt' } } }),
    async requestRetake() {},
    async checkAttempts(ids) {
      cloud.calls.push(['checkAttempts', ids]);
      return [{ examId: E1, ok: true, used: 0, limit: 1 }, { examId: E2, ok: false, used: 1, limit: 1, reason: 'hết' }];
    },
  });
  globalThis.Cloud = cloud;
  await StudentClassMgr.render();
  assert.deepEqual(cloud.calls, [['checkAttempts', [E1, E2, 'e3']]]);
  const cells = (id) => [...page().querySelector(`[data-assignment="${id}"]`).children].map((td) => td.textContent.replace(/\s+/g, ' ').trim());
  assert.match(cells('x1')[4], /^Còn 30pGV gia hạn riêng: "ốm"$/);
  assert.equal(cells('x1')[2], '2 câu · 15 phút');
  assert.equal(cells('x2')[5], 'Xin lại GV từ chối: "Hết đợt"');
  assert.equal(cells('x3')[4], 'Đã hết hạn');
  assert.ok(page().querySelector('[data-assignment="x3"] button[disabled]'));
  page().querySelector('[data-assignment="x1"] [data-action="start"]').click();
  await eventually(() => assert.deepEqual(started, [E1]));
});
