import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { eventually } from '../../../tests/unit/eventually.mjs';
import { QuizModule, kindOf } from './quiz.js';
import { DB } from '../../foundation/db.js';
import { Bus } from '../../foundation/bus.js';
import { Log } from '../../foundation/log.js';
import { Cloud } from '../../cloud/operations.js';
import { Auth } from '../../cloud/auth.js';
import { fakeFetch, session, resetClient, restoreClient } from '../../../tests/unit/request-kit.mjs';

const page = () => document.getElementById('s-quiz');
const text = (sel) => page().querySelector(sel)?.textContent.trim();
const shown = [];
new MutationObserver((records) => {
  for (const r of records) for (const n of r.addedNodes) if (n.classList && n.classList.contains('toast')) shown.push(n.querySelector('.toast-msg').textContent);
}).observe(document.body, { childList: true, subtree: true });
const added = [];
Bus.on('results:added', (d) => added.push(d));
const USER = { id: '5b0c7e52-51b2-4c59-9d0f-6f1c1a6b7e10' };

/** A stand-in of the cloud client recording what the quiz asks of it. */
function fakeCloud(overrides = {}) {
  const calls = [];
  const cloud = {
    calls,
    enabled: () => true,
    async pushResult(r) { calls.push(['pushResult', r.id]); },
    async submitBattleResult(room, values) { calls.push(['submitBattleResult', room, values]); },
    async checkAttempts() { return []; },
    async _rest(path) { calls.push(['_rest', path]); return []; },
    ...overrides,
  };
  return cloud;
}

/** The real sign-in state: a session of USER on the demo project (what `Cloud` reads). */
function signIn(role = 'student') {
  resetClient();
  localStorage.setItem('sb_session', JSON.stringify(session(1, { user: USER })));
  Auth.user = USER;
  Auth.role = role;
  globalThis.Auth = Auth;
}

function signOut() {
  restoreClient();
  Auth.user = null;
  Auth.role = null;
}

const refusal = (message) => Object.assign(new Error(message), { rejected: true });
const offline = () => new TypeError('Failed to fetch');

async function seedExam({ owner = 'student', duration = 0, battleId, n = 3 } = {}) {
  const ids = [];
  for (let i = 0; i < n; i++) {
    const id = crypto.randomUUID();
    ids.push(id);
    await DB.put('questions', {
      id, stem: `Câu ${i + 1}?`, choices: ['A', 'B', 'C', 'D'].map((key) => ({ key, text: key + '!' })), correct: 'B',
      chapter: 'Ch.1', difficulty: 'Nhận biết', createdAt: 1,
    });
  }
  const exam = { id: crypto.randomUUID(), title: 'Đề ' + owner, duration, questionIds: ids, createdAt: 1 };
  if (owner) exam.owner = owner;
  if (battleId) exam.battleId = battleId;
  await DB.put('exams', exam);
  return exam;
}

/** Starts the exam, answers the first question right and the second wrong, submits. */
async function takeExam(exam) {
  assert.equal(await QuizModule.start(exam.id), true);
  QuizModule.pick(exam.questionIds[0], 'B');
  QuizModule.pick(exam.questionIds[1], 'C');
  return QuizModule.submit();
}

beforeEach(async () => {
  document.body.innerHTML = '<nav class="sidebar" id="student-sidebar"><button data-route="student/quiz"></button></nav><main><section class="page active" id="s-quiz"></section></main>';
  document.documentElement.dataset.workspace = 'student';
  for (const s of DB.STORES) await DB.clear(s);
  delete globalThis.Cloud;
  delete globalThis.Auth;
  QuizModule.state = null;
  QuizModule.preview = false;
  QuizModule._stopTimer();
  shown.length = 0;
  added.length = 0;
});

test('the kind of a result follows the exam', () => {
  assert.equal(kindOf({ owner: 'student' }), 'personal');
  assert.equal(kindOf({ owner: 'battle', battleId: 'room' }), 'battle');
  assert.equal(kindOf({ owner: 'battle' }), 'official');
  assert.equal(kindOf({ owner: 'cloud' }), 'official');
  assert.equal(kindOf({}), 'official');
});

test('the attempt page: clock, blocks, index and counter; answers can change but not clear', async () => {
  const exam = await seedExam({ duration: 2 });
  await QuizModule.start(exam.id);
  assert.equal(text('h1'), 'Đề student');
  assert.equal(text('.page-sub'), 'Còn lại: 02:00 · 3 câu');
  assert.equal(page().querySelectorAll('.quiz-q').length, 3);
  assert.equal(text('.quiz-q-meta'), 'Câu 1 · Nhận biết · Ch.1');
  assert.equal(page().querySelector('.quiz-q .badge').className, 'badge tone-blue');
  assert.deepEqual([...page().querySelectorAll('#quiz-q-1 .quiz-choice')].map((b) => b.textContent), ['A. A!', 'B. B!', 'C. C!', 'D. D!']);
  page().querySelector('#quiz-q-2 [data-key="A"]').click();
  page().querySelector('#quiz-q-2 [data-key="D"]').click();
  assert.deepEqual([...page().querySelectorAll('#quiz-q-2 .is-picked')].map((b) => b.dataset.key), ['D']);
  assert.deepEqual([...page().querySelectorAll('.quiz-cell')].map((c) => c.classList.contains('is-done')), [false, true, false]);
  assert.equal(text('[data-quiz="count"]'), 'Đã làm: 1/3');
  assert.deepEqual(QuizModule.state.answers, { [exam.questionIds[1]]: 'D' });
  // an untimed exam says so and runs no countdown
  const free = await seedExam({ duration: 0 });
  await QuizModule.start(free.id);
  assert.equal(text('.page-sub'), 'Không giới hạn thời gian · 3 câu');
  assert.equal(QuizModule.timerHandle, null);
});

test('submission without answers scores 0 with every pick empty, in exam order', async () => {
  const exam = await seedExam();
  await QuizModule.start(exam.id);
  const r = await QuizModule.submit();
  assert.deepEqual([r.score, r.correct, r.total, r.timeout, r.kind, r.owner], [0, 0, 3, false, 'personal', 'student']);
  assert.deepEqual(r.detail.map((d) => [d.qid, d.picked, d.ok]), exam.questionIds.map((id) => [id, null, false]));
  assert.deepEqual(await DB.get('results', r.id), r);
  assert.equal(text('h1'), 'Đã nộp bài');
  assert.equal(text('[data-quiz="score"]'), '0.00');
  assert.equal(QuizModule.state, null);
  assert.deepEqual(added, [{ id: r.id, examTitle: 'Đề student', score: 0, kind: 'personal' }]);
});

test('after submission the result is stored first, then sent; every failure branch', async () => {
  const cases = [
    // [what, exam owner, pushResult behaviour, kept locally, unsent, toast, review note, announced]
    ['personal, sent', 'student', null, true, false, null, null, true],
    ['official, sent', 'cloud', null, true, false, null, null, true],
    ['personal, refused', 'student', refusal('Đề không tồn tại'), false, false, 'Đề không tồn tại', 'Bài làm KHÔNG được tính', false],
    ['official, refused', 'cloud', refusal('Đề đã hết hạn.'), false, false, 'Đề đã hết hạn. — Bài làm KHÔNG được tính.', 'Bài làm KHÔNG được tính', false],
    ['personal, offline', 'student', offline(), true, false, null, null, true],
    ['official, offline', 'cloud', offline(), true, true, null, 'Bài làm chưa lên máy chủ', true],
  ];
  for (const [what, owner, failure, kept, unsent, toastText, note, announced] of cases) {
    shown.length = 0;
    added.length = 0;
    const cloud = fakeCloud({ async pushResult(r) { cloud.calls.push(['pushResult', r.id]); if (failure) throw failure; } });
    globalThis.Cloud = cloud;
    globalThis.Auth = { user: USER, role: 'student' };
    const exam = await seedExam({ owner });
    const r = await takeExam(exam);
    assert.deepEqual([r.correct, r.score], [1, 3.33], what);
    assert.deepEqual(cloud.calls.filter((c) => c[0] === 'pushResult'), [['pushResult', r.id]], what);
    const stored = await DB.get('results', r.id);
    assert.equal(!!stored, kept, what);
    assert.equal(!!(stored && stored.unsent), unsent, what);
    if (unsent) assert.equal(stored.unsentBy, USER.id, what);
    assert.deepEqual(shown, toastText ? [toastText] : [], what);
    assert.equal(text('.study-note b') ?? null, note, what);
    assert.equal(added.length, announced ? 1 : 0, what);
  }
  const rows = Log.buf.slice(-12).map((x) => [x.lvl, x.msg]);
  assert.ok(rows.some(([lvl, msg]) => lvl === 'warn' && msg === 'push personal result fail: Failed to fetch'));
  assert.ok(rows.some(([lvl, msg]) => lvl === 'error' && msg === 'Push result fail: Failed to fetch'));
});

test('a battle copy reports to its room and never to the results table; without a cloud nothing is sent', async () => {
  const cloud = fakeCloud();
  globalThis.Cloud = cloud;
  const battle = await seedExam({ owner: 'battle', battleId: 'room-1' });
  const r = await takeExam(battle);
  assert.equal(r.kind, 'battle');
  await eventually(() => assert.deepEqual(cloud.calls, [['submitBattleResult', 'room-1', { score: 3.33, correct: 1, total: 3, duration: 0 }]]));
  assert.ok(await DB.get('results', r.id));

  cloud.enabled = () => false;
  cloud.calls.length = 0;
  const r2 = await takeExam(await seedExam({ owner: 'cloud' }));
  assert.deepEqual(cloud.calls, []);
  assert.equal((await DB.get('results', r2.id)).unsent, undefined);
});

test('a battle result whose send got no answer waits in the outbox and goes to its room again', async () => {
  globalThis.Auth = { user: USER, role: 'student' };
  globalThis.Cloud = fakeCloud({ async submitBattleResult() { throw offline(); } });
  const r = await takeExam(await seedExam({ owner: 'battle', battleId: 'room-2' }));
  await eventually(async () => {
    const kept = await DB.get('results', r.id);
    assert.deepEqual([kept.kind, kept.battleId, kept.unsent, kept.unsentBy], ['battle', 'room-2', true, USER.id]);
  });
  assert.ok(Log.buf.some((x) => x.tag === 'battle' && x.msg === 'Submit fail: Failed to fetch'));

  const cloud = fakeCloud();
  globalThis.Cloud = cloud;
  assert.equal(await QuizModule.resendUnsent(), 1);
  assert.deepEqual(cloud.calls, [['submitBattleResult', 'room-2', { score: 3.33, correct: 1, total: 3, duration: 0 }]]);
  assert.equal((await DB.get('results', r.id)).unsent, undefined);
});

test('unsent results go again, oldest first, for their own user; a late refusal keeps the attempt as not counted', async () => {
  globalThis.Auth = { user: USER, role: 'student' };
  const other = { id: 'someone-else' };
  const rows = [
    { id: 'r2', examTitle: 'Sau', submittedAt: 2, unsent: true, unsentBy: USER.id, kind: 'official' },
    { id: 'r1', examTitle: 'Trước', submittedAt: 1, unsent: true, unsentBy: USER.id, kind: 'official' },
    { id: 'r3', examTitle: 'Bị từ chối', submittedAt: 3, unsent: true, unsentBy: USER.id, kind: 'official' },
    { id: 'rx', examTitle: 'Của người khác', submittedAt: 0, unsent: true, unsentBy: other.id, kind: 'official' },
    { id: 'ok', examTitle: 'Đã gửi', submittedAt: 0, kind: 'official' },
  ];
  for (const r of rows) await DB.put('results', r);

  // still offline: the first send fails and the rest wait
  let sent = [];
  globalThis.Cloud = fakeCloud({ async pushResult(r) { sent.push(r.id); throw offline(); } });
  assert.equal(await QuizModule.resendUnsent(), 0);
  assert.deepEqual(sent, ['r1']);

  sent = [];
  globalThis.Cloud = fakeCloud({
    async pushResult(r) {
      sent.push(r.id);
      if (r.id === 'r3') throw refusal('Em đã làm đủ 1/1 lượt. Bấm "Xin làm lại" để gửi yêu cầu.');
    },
  });
  // a second call while one runs shares it
  const [a, b] = await Promise.all([QuizModule.resendUnsent(), QuizModule.resendUnsent()]);
  assert.deepEqual([a, b], [2, 2]);
  assert.deepEqual(sent, ['r1', 'r2', 'r3']);
  for (const id of ['r1', 'r2']) assert.equal((await DB.get('results', id)).unsent, undefined, id);
  const refused = await DB.get('results', 'r3');
  assert.deepEqual([refused.unsent, refused.refused], [undefined, 'Em đã làm đủ 1/1 lượt. Bấm "Xin làm lại" để gửi yêu cầu.']);
  assert.equal((await DB.get('results', 'rx')).unsent, true);
  assert.deepEqual(shown, ['Bài "Bị từ chối" KHÔNG được tính: Em đã làm đủ 1/1 lượt. Bấm "Xin làm lại" để gửi yêu cầu.', '✓ Đã gửi 2 bài làm lên máy chủ']);
  // the connection coming back sends what is left
  await DB.put('results', { id: 'r4', examTitle: 'Mới', submittedAt: 4, unsent: true, unsentBy: USER.id, kind: 'official' });
  sent = [];
  await QuizModule.init();
  window.dispatchEvent(new Event('online'));
  await eventually(() => assert.deepEqual(sent, ['r4']));
});

test('the rule check refuses an assigned exam that is out of attempts; a failed check allows', async () => {
  globalThis.Auth = { user: USER, role: 'student' };
  const exam = await seedExam({ owner: 'cloud' });
  const reason = 'Em đã làm đủ 3/3 lượt. Bấm "Xin làm lại" để gửi yêu cầu.';
  const cloud = fakeCloud({
    async checkAttempts(examIds) {
      cloud.calls.push(['checkAttempts', examIds]);
      return [{ examId: exam.id, ok: false, reason, used: 3, limit: 3 }];
    },
  });
  globalThis.Cloud = cloud;
  assert.equal(await QuizModule.start(exam.id), false);
  assert.deepEqual(shown, ['🚫 ' + reason]);
  assert.equal(QuizModule.state, null);
  assert.equal(text('h1'), 'Ôn tập cá nhân');
  assert.deepEqual(cloud.calls, [['checkAttempts', [exam.id]]]);

  // the check failing: allowed (the server judges at submission); the picker shown after the
  // refusal swept the cached copy, so it is cached again first
  await DB.put('exams', exam);
  globalThis.Cloud = fakeCloud({ async checkAttempts() { throw offline(); } });
  assert.equal(await QuizModule.start(exam.id), true);
  // personal exams are never checked
  let asked = 0;
  globalThis.Cloud = fakeCloud({ async checkAttempts() { asked++; return [{ examId: exam.id, ok: false, reason }]; } });
  await QuizModule.start((await seedExam({ owner: 'student' })).id);
  assert.equal(asked, 0);
});

test('loading: an exam missing here is fetched and cached, missing questions are read by id, an empty exam cannot start', async () => {
  const q = (id, stem) => ({ id, stem, choices: [{ key: 'A', text: '1' }, { key: 'B', text: '2' }, { key: 'C', text: '3' }, { key: 'D', text: '4' }], correct: 'A', chapter: 'C1', difficulty: null });
  const ids = ['0e6f1c1a-0000-4000-8000-000000000001', '0e6f1c1a-0000-4000-8000-000000000002', '0e6f1c1a-0000-4000-8000-000000000003'];
  const examId = '0e6f1c1a-0000-4000-8000-0000000000ee';
  // The real client, on a stand-in of the network: the exam, then its questions, then the one still missing.
  const answers = [
    [{ id: examId, title: 'Đề của cô', duration_min: 15, question_ids: ids, created_at: '2026-03-01T00:00:00Z' }],
    [q(ids[0], 'Một')],
    [q(ids[2], 'Ba')],
  ];
  const calls = fakeFetch((c) => (c.url.includes('/rpc/') ? { body: [] } : { body: answers.shift() }));
  signIn();
  globalThis.Cloud = Cloud;
  assert.equal(await QuizModule.start(examId), true);
  assert.deepEqual(await DB.get('exams', examId), {
    id: examId, title: 'Đề của cô', duration: 15, questionIds: ids, createdAt: Date.parse('2026-03-01T00:00:00Z'), owner: 'cloud',
  });
  const reads = calls.filter((c) => !c.url.includes('/rpc/')).map((c) => c.url.replace(/^.*\/rest\/v1/, ''));
  assert.equal(reads[2], `/questions?id=in.(${ids[1]},${ids[2]})&select=id,stem,choices,correct,chapter,difficulty,source_quote,source_file`);
  assert.deepEqual(QuizModule.state.questions.map((x) => [x.stem, x.owner]), [['Một', 'cloud'], ['Ba', 'cloud']]);

  fakeFetch(() => { throw offline(); });
  assert.equal(await QuizModule.start('missing'), false);
  await DB.put('exams', { id: 'empty', title: 'Trống', questionIds: ['gone'], owner: 'student' });
  assert.equal(await QuizModule.start('empty'), false);
  assert.deepEqual(shown, ['Không tìm thấy đề', 'Đề này không có câu hỏi nào']);
  signOut();
});

test('the picker: on a student machine only personal exams stay; deleting keeps the history', async () => {
  const exams = [
    { id: 'p1', title: 'Cũ', questionIds: ['a', 'b'], duration: 10, createdAt: 1, owner: 'student' },
    { id: 'p2', title: 'Mới <b>', questionIds: ['a'], createdAt: 3, owner: 'student' },
    { id: 'p3', title: 'Giữa', questionIds: [], duration: 5, createdAt: 2, owner: 'student' },
    { id: 'c1', title: 'Cache', questionIds: [], owner: 'cloud' },
    { id: 't1', title: 'Của thầy', questionIds: [] },
  ];
  for (const e of exams) await DB.put('exams', e);
  await DB.put('results', { id: 'r1', examId: 'p1' });
  // another role: nothing is deleted
  globalThis.Auth = { user: USER, role: 'teacher' };
  await QuizModule.showPicker();
  assert.equal((await DB.all('exams')).length, 5);
  globalThis.Auth = { user: USER, role: 'student' };
  await QuizModule.showPicker();
  assert.deepEqual((await DB.all('exams')).map((e) => e.id).sort(), ['p1', 'p2', 'p3']);
  assert.equal(text('.page-sub'), '3 bộ đề ôn tập · KHÔNG tính điểm chính thức (chỉ để em luyện tập)');
  assert.deepEqual([...page().querySelectorAll('.picker-row')].map((r) => r.querySelector('.picker-main').textContent.replace(/\s+/g, ' ').trim()),
    ['Đề ôn tập tạm Mới <b> 1 câu · 0 phút', 'Đề ôn tập tạm Giữa 0 câu · 5 phút', 'Đề ôn tập tạm Cũ 2 câu · 10 phút']);
  assert.equal(text('[data-action="clean-all"]'), 'Dọn 3 đề tạm');

  const deleted = [];
  globalThis.Cloud = fakeCloud({ async personalExamDelete(id) { deleted.push(id); } });
  page().querySelector('[data-action="delete"][data-id="p1"]').click();
  await eventually(() => assert.match(document.querySelector('.dlg-body')?.textContent ?? '', /Xoá bộ đề ôn tập này khỏi danh sách\?\(Lịch sử làm bài KHÔNG bị xoá\)/));
  document.querySelector('.dlg-backdrop [data-dlg="ok"]').click();
  await eventually(() => assert.deepEqual([page().querySelectorAll('.picker-row').length, deleted], [2, ['p1']]));
  assert.ok(await DB.get('results', 'r1'));
  assert.equal(page().querySelector('[data-action="clean-all"]'), null);

  await DB.put('exams', exams[0]);
  await QuizModule.showPicker();
  page().querySelector('[data-action="clean-all"]').click();
  await eventually(() => assert.equal(document.querySelector('.dlg-body')?.textContent, 'Xoá 3 đề ôn tập tạm? (Lịch sử làm bài KHÔNG bị xoá)'));
  document.querySelector('.dlg-backdrop [data-dlg="ok"]').click();
  await eventually(() => assert.equal(shown.at(-1), '✓ Đã dọn 3 đề tạm'));
  assert.deepEqual((await DB.all('exams')).length, 0);
  assert.equal(text('.empty-state h2'), 'Chưa có bộ đề ôn tập nào');
  assert.deepEqual([...page().querySelectorAll('.empty-state [data-go]')].map((a) => a.dataset.go), ['student/home', 'student/upload', 'student/weakness', 'student/flashcard']);
});

test('the outbox on the real client: each answer of the server, on the first send and on a late one', async () => {
  const status = (n, message = 'HTTP ' + n) => () => ({ status: n, body: { message } });
  const offlineNet = () => { throw offline(); };
  const okFalse = () => ({ body: [{ ok: false, message: 'Đã hết hạn nộp bài' }] });
  const cases = [
    // [answer of submit_result, after the first send, after a late send]
    ['no answer', offlineNet, 'unsent', 'unsent'],
    ['500', status(500), 'unsent', 'unsent'],
    ['401', status(401, 'JWT expired'), 'unsent', 'unsent'],
    ['408', status(408), 'unsent', 'unsent'],
    ['429', status(429), 'unsent', 'unsent'],
    ['400', status(400, 'invalid input syntax'), 'not counted', 'not counted'],
    ['403', status(403, 'permission denied'), 'not counted', 'not counted'],
    ['ok false', okFalse, 'deleted', 'not counted'],
    ['accepted', () => ({ body: [{ ok: true, result_id: 'x' }] }), 'sent', 'sent'],
  ];
  const fate = (r) => (!r ? 'deleted' : r.unsent ? 'unsent' : r.refused ? 'not counted' : 'sent');
  for (const [what, answer, first, late] of cases) {
    signIn();
    globalThis.Cloud = Cloud;
    for (const s of DB.STORES) await DB.clear(s);
    // No refresh token stands behind the 401: it stays a 401.
    localStorage.setItem('sb_session', JSON.stringify(session(1, { user: USER, refresh_token: null })));
    fakeFetch((c) => (c.url.includes('/rpc/check_attempts') ? { body: [] } : answer(c)));
    const r = await takeExam(await seedExam({ owner: 'cloud' }));
    const stored = await DB.get('results', r.id);
    assert.equal(fate(stored), first, what + ' (first send)');
    if (stored && stored.unsent) assert.deepEqual([stored.unsentBy, stored.tries, typeof stored.since, !!stored.error], [USER.id, 1, 'number', true], what);

    // a late send of the same attempt, and another user's waiting attempt beside it
    await DB.put('results', { ...r, unsent: true, unsentBy: USER.id, since: 1, tries: 1 });
    await DB.put('results', { ...r, id: 'theirs', unsent: true, unsentBy: 'someone-else', submittedAt: 0 });
    added.length = 0;
    await QuizModule.resendUnsent();
    const again = await DB.get('results', r.id);
    assert.equal(fate(again), late, what + ' (late send)');
    if (late === 'unsent') assert.equal(again.tries, 2, what);
    if (late === 'not counted') assert.ok(again.refused.length > 0, what);
    assert.equal((await DB.get('results', 'theirs')).unsent, true, what);
    assert.equal(added.length, late === 'sent' ? 1 : 0, what);
    if (late === 'sent') assert.deepEqual(added[0], {});
  }
  clearTimeout(QuizModule._outboxTimer);
  QuizModule._outboxTimer = null;
  signOut();
});

test('a personal attempt whose exam is missing on the server: the exam is created again and the attempt sent once more, never deleted', async () => {
  signIn();
  globalThis.Cloud = Cloud;
  const exam = await seedExam({ owner: 'student' });
  let submits = 0;
  const calls = fakeFetch((c) => {
    if (c.url.includes('/rpc/submit_result')) return { body: [++submits === 1 ? { ok: false, message: 'Đề không tồn tại' } : { ok: true }] };
    return { status: 201, body: [{ id: exam.id }] };
  });
  const r = await takeExam(exam);
  assert.deepEqual(calls.map((c) => c.url.replace(/^.*\/rest\/v1/, '')), ['/rpc/submit_result', '/personal_exams', '/rpc/submit_result']);
  assert.ok(await DB.get('results', r.id));

  fakeFetch((c) => (c.url.includes('/rpc/') ? { body: [{ ok: false, message: 'Đề không tồn tại' }] } : { status: 409, body: { message: 'duplicate key' } }));
  const r2 = await takeExam(exam);
  assert.ok(await DB.get('results', r2.id), 'kept although the server still lacks the exam');
  signOut();
});
