import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { ClassMgr, InviteMgr } from './classes.js';
import { schoolGradeCell, sidebarName, averageOf, inviteState } from './class-view.js';
import { Bus } from '../../foundation/bus.js';
import { SidebarNotify } from '../../shell/sidebar-notify.js';
import { eventually } from '../../../tests/unit/eventually.mjs';

const C1 = 'c1c1c1c1-0000-4000-8000-000000000001';
const S1 = '5e5e5e5e-0000-4000-8000-000000000001';
const S2 = '5e5e5e5e-0000-4000-8000-000000000002';
const page = () => document.getElementById('t-class');
const toasts = [];
new MutationObserver((records) => {
  for (const r of records) for (const n of r.addedNodes) if (n.classList && n.classList.contains('toast')) toasts.push(n.querySelector('.toast-msg').textContent);
}).observe(document.body, { childList: true, subtree: true });

function fakeCloud(overrides = {}) {
  const calls = [];
  const cloud = {
    calls,
    enabled: () => true,
    listClassesForTeacher: async () => [{ id: C1, name: 'Lớp 12A1 chuyên Sinh học', subject: 'Sinh học', join_code: 'ab12cd', requires_approval: true, created_at: '2026-01-02T03:04:05Z' }],
    listSubjects: async () => [{ id: 'sub1', name: 'Sinh học' }],
    listPendingMembers: async () => [{ student_id: S2, full_name: '<b>Bình</b>', email: 'binh@x.vn', requested_at: '2026-01-03T00:00:00Z' }],
    classMembers: async () => [
      { student_id: S1, joined_at: '2026-01-04T00:00:00Z', profiles: { full_name: 'An', school: 'THPT Lê Lợi', grade: 12 } },
      { student_id: S2, joined_at: '2026-01-05T00:00:00Z', profiles: { full_name: 'Chi', school: ' ', grade: null } },
    ],
    resultScoresFor: async () => [{ student_id: S1, score: 8 }, { student_id: S1, score: 9.5 }],
    overdueAssignmentsForStudents: async () => new Map([[S1, [{ id: 'a1' }, { id: 'a2' }]]]),
    countPendingMembers: async () => 3,
    async reviewMember(...args) { calls.push(['reviewMember', ...args]); return { ok: true }; },
    async kickMember(...args) { calls.push(['kickMember', ...args]); },
    ...overrides,
  };
  return cloud;
}

beforeEach(() => {
  document.body.innerHTML = '<section class="page" id="t-class"></section><nav class="sidebar"><button data-route="teacher/class"></button><div id="class-list-dynamic"></div></nav>';
  ClassMgr._wired = null;
  toasts.length = 0;
  localStorage.clear();
  globalThis.Auth = { role: 'teacher', user: { id: 't' } };
});
afterEach(() => {
  for (const name of ['Cloud', 'Auth', 'ExtensionModal', 'FeedbackMgr']) delete globalThis[name];
});

test('the "Trường / Khối" cell, the average, the sidebar cut and the invitation state', () => {
  const cells = [
    [{ school: 'THPT A', grade: 12 }, 'THPT A · Lớp 12', false],
    [{ school: '  ', grade: '11' }, 'Lớp 11', false],
    [{ school: 'THPT B', grade: null }, 'THPT B', false],
    [{ school: null, grade: '' }, 'chưa điền', true],
    [null, 'chưa điền', true],
  ];
  for (const [p, text, missing] of cells) assert.deepEqual(schoolGradeCell(p), { text, missing }, JSON.stringify(p));
  assert.deepEqual(averageOf([]), { text: '—', tone: 'muted' });
  assert.deepEqual(averageOf([8, '9.5']), { text: '8.8', tone: 'good' });
  assert.deepEqual(averageOf([4, 5]), { text: '4.5', tone: 'bad' });
  assert.equal(sidebarName('a'.repeat(18)), 'a'.repeat(18));
  assert.equal(sidebarName('Lớp 12A1 Sinh học 2'), 'Lớp 12A1 Sinh học …');
  const now = Date.parse('2026-06-01T00:00:00Z');
  assert.equal(inviteState({ status: 'accepted', expires_at: '2020-01-01T00:00:00Z' }, now), 'accepted');
  assert.equal(inviteState({ status: 'pending', expires_at: '2026-05-31T00:00:00Z' }, now), 'expired');
  assert.equal(inviteState({ status: 'pending', expires_at: '2026-07-01T00:00:00Z' }, now), 'unused');
});

test('without a signed-in database the page shows only the title and the warning; the sidebar does nothing', async () => {
  globalThis.Cloud = fakeCloud({ enabled: () => false });
  await ClassMgr.render();
  assert.equal(page().querySelector('h1').textContent, 'Lớp học');
  assert.match(page().textContent, /Tính năng này cần đăng nhập Supabase\./);
  globalThis.Cloud = fakeCloud();
  globalThis.Auth.role = 'student';
  await ClassMgr.renderSidebar();
  assert.equal(document.getElementById('class-list-dynamic').children.length, 0);
});

test('class card, pending box and member table: figures, escaped names, actions present only with their screens', async () => {
  globalThis.Cloud = fakeCloud();
  await ClassMgr.render();
  const p = page();
  assert.equal(p.querySelector('.page-sub').textContent, '1 lớp · 1 môn');
  assert.equal(p.querySelector('.cl-code').textContent, 'AB12CD');
  assert.match(p.querySelector('.cl-class-head').textContent, /Cần duyệt HS/);
  assert.equal(p.querySelector('.cl-pending-box h4').textContent, '1 học sinh đang chờ duyệt');
  assert.match(p.querySelector('.cl-pending-row b').textContent, /^<b>Bình<\/b>$/, 'a name is text, not markup');
  const rows = [...p.querySelectorAll('[data-member-table] tbody tr')].map((tr) => [...tr.children].slice(0, 5).map((td) => td.textContent.trim()));
  assert.deepEqual(rows.map((r) => [r[0], r[1], r[3], r[4]]), [['An', 'THPT Lê Lợi · Lớp 12', '2 bài', '8.8'], ['Chi', '⚠ chưa điền', '0 bài', '—']]);
  assert.ok(p.querySelector('tr[data-student="' + S2 + '"] .score-muted'));
  assert.equal(p.querySelectorAll('[data-action="extend"], [data-action="feedback"], [data-action="report"]').length, 0);

  globalThis.ExtensionModal = { open() {} };
  globalThis.FeedbackMgr = { openEditor() {} };
  await ClassMgr.renderMembers(C1);
  assert.deepEqual([...p.querySelectorAll('[data-action="extend"]')].map((b) => b.textContent), ['Gia hạn (2)']);
  assert.equal(p.querySelectorAll('[data-action="feedback"]').length, 2);
  assert.equal(p.querySelectorAll('[data-action="report"]').length, 0);
});

test('a failed member load says so in red; "Duyệt" reviews, redraws and emits "class:approval"', async () => {
  const cloud = fakeCloud({ classMembers: async () => { throw new Error('mạng hỏng'); } });
  globalThis.Cloud = cloud;
  await ClassMgr.render();
  assert.equal(page().querySelector('[data-members] .score-bad').textContent, 'Lỗi: mạng hỏng');
  const events = [];
  const off = Bus.on('class:approval', (d) => events.push(d));
  try {
    cloud.listPendingMembers = async () => [];
    page().querySelector('[data-action="approve"]').click();
    await eventually(() => assert.equal(events.length, 1));
  } finally {
    if (typeof off === 'function') off();
  }
  assert.deepEqual(cloud.calls[0], ['reviewMember', C1, S2, 'approve']);
  assert.equal(page().querySelector('.cl-pending-box'), null);
  assert.ok(toasts.includes('✓ Đã duyệt học sinh'));
});

test('sidebar: one entry per class with the name cut, the badge set off the page and cleared at 0', async () => {
  const cloud = fakeCloud();
  globalThis.Cloud = cloud;
  globalThis.SidebarNotify = SidebarNotify;
  try {
    await ClassMgr.renderSidebar();
    const entries = [...document.querySelectorAll('#class-list-dynamic [data-class-entry]')];
    assert.deepEqual(entries.map((e) => e.textContent), ['Lớp 12A1 chuyên Si…']);
    assert.equal(SidebarNotify.get('teacher/class'), 3);
    cloud.countPendingMembers = async () => { throw new Error('x'); };
    await ClassMgr.renderSidebar();
    assert.equal(SidebarNotify.get('teacher/class'), 0);
  } finally {
    delete globalThis.SidebarNotify;
  }
});

test('invitation dialog: only lines with "@" become invitations; accepted rows have no buttons, expired unused ones keep theirs', async () => {
  const created = [];
  globalThis.Cloud = fakeCloud({
    async createInvites(classId, emails) { created.push(emails); return emails.length ? emails.map((e) => ({ email: e, token: 'a'.repeat(32) })) : [{ email: null, token: 'b'.repeat(32) }]; },
    listInvites: async () => [
      { id: 'i1', email: 'an@x.vn', token: 'c'.repeat(32), status: 'accepted', expires_at: '2099-01-01T00:00:00Z' },
      { id: 'i2', email: null, token: 'd'.repeat(32), status: 'pending', expires_at: '2000-01-01T00:00:00Z' },
    ],
  });
  const panel = InviteMgr.open(C1, 'Lớp <12A1>');
  assert.match(panel.el.textContent, /Lớp: Lớp <12A1>/);
  await eventually(() => assert.ok(panel.el.querySelector('.cl-invites')));
  const states = [...panel.el.querySelectorAll('.cl-invites tbody tr')].map((tr) => [tr.children[1].textContent, tr.querySelectorAll('button').length]);
  assert.deepEqual(states, [['Đã chấp nhận', 0], ['Hết hạn', 2]]);

  panel.el.querySelector('[data-field="emails"]').value = 'không phải email\n  ';
  panel.el.querySelector('[data-action="create"]').click();
  await eventually(() => assert.match(panel.el.querySelector('[data-invite="result"]').textContent, /Đã tạo 1 link mời/));
  assert.deepEqual(created, [[]]);
  assert.match(panel.el.querySelector('[data-invite="result"]').textContent, /Link công khai/);
  assert.match(panel.el.querySelector('[data-invite="result"] input').value, /\?invite=b{32}$/);
  panel.close();
});

test('"Đuổi": the typed reason reaches the removal; a database without the removal procedure deletes the row only after a yes', async () => {
  const cloud = fakeCloud();
  const deleted = [];
  cloud.deleteMembership = async (...args) => { deleted.push(args); };
  globalThis.Cloud = cloud;
  await ClassMgr.render();
  const answer = async (text, button = 'ok') => {
    await eventually(() => assert.ok(document.querySelector('.dlg-backdrop [data-dlg="ok"]')));
    const input = document.querySelector('.dlg-backdrop .dlg-input');
    if (input && text !== undefined) input.value = text;
    document.querySelector(`.dlg-backdrop [data-dlg="${button}"]`).click();
  };
  page().querySelector(`tr[data-student="${S1}"] [data-action="kick"]`).click();
  assert.match(await eventually(() => document.querySelector('.dlg-backdrop .dlg-body').textContent), /Đuổi học sinh "An" khỏi lớp\?/);
  await answer('  Vi phạm nội quy  ');
  await eventually(() => assert.ok(toasts.includes('Đã đuổi "An" khỏi lớp. HS sẽ thấy thông báo.')));
  assert.deepEqual(cloud.calls.at(-1), ['kickMember', C1, S1, '  Vi phạm nội quy  ']);

  cloud.kickMember = async () => { throw new Error('Could not find the function public.kick_class_member'); };
  page().querySelector(`tr[data-student="${S1}"] [data-action="kick"]`).click();
  await answer('');
  await eventually(() => assert.match(document.querySelector('.dlg-backdrop .dlg-body').textContent, /RPC chưa cài/));
  await answer(undefined, 'cancel');
  assert.deepEqual(deleted, []);
  page().querySelector(`tr[data-student="${S1}"] [data-action="kick"]`).click();
  await answer('');
  await eventually(() => assert.match(document.querySelector('.dlg-backdrop .dlg-body').textContent, /RPC chưa cài/));
  await answer();
  await eventually(() => assert.ok(toasts.includes('Đã xoá khỏi lớp (không thông báo)')));
  assert.deepEqual(deleted, [[C1, S1]]);
});
