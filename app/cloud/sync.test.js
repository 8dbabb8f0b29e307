import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { Cloud } from './operations.js';
import { Auth } from './auth.js';
import { DB } from '../foundation/db.js';
import { IDS_PER_REQUEST } from './by-ids.js';
import { resultFromRow, questionRow, questionFromRow, personalFileFromRow, examFromRow } from './mappers.js';
import { fakeFetch, session, resetClient, restoreClient } from '../../tests/unit/request-kit.mjs';

const U = (n) => `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;
const ME = U(999);
const path = (c) => decodeURIComponent(c.url.replace(/^https:\/\/[^/]+\/rest\/v1/, ''));
const choices = { A: 'a', B: 'b', C: 'c', D: 'd' };

beforeEach(async () => {
  resetClient();
  Cloud._memo.clear();
  if (DB._db) DB._db.close();
  DB._db = null;
  await new Promise((r) => { const q = indexedDB.deleteDatabase('voxamel'); q.onsuccess = q.onerror = r; });
  await DB.open();
  localStorage.setItem('sb_session', JSON.stringify(session(1, { user: { id: ME } })));
  Auth.user = { id: ME };
  Auth.role = 'student';
});
afterEach(restoreClient);

test('results rows map to local results', () => {
  const base = { id: U(1), exam_title: 'Đề', correct_count: 3, total_count: 4, duration_sec: 60, timeout: null, detail: null, submitted_at: '2026-01-02T03:04:05Z' };
  const cases = [
    [{ exam_id: U(7), score: '7.50' }, { examId: U(7), kind: 'official', score: 7.5 }],
    [{ personal_exam_id: U(8), score: 5 }, { examId: U(8), kind: 'personal', score: 5 }],
    [{ exam_id: null, personal_exam_id: null, score: '10' }, { examId: '', kind: 'official', score: 10 }],
    [{ exam_id: U(7), personal_exam_id: U(8), score: 'x' }, { examId: U(7), kind: 'official', score: 0 }],
  ];
  for (const [row, want] of cases) {
    const r = resultFromRow({ ...base, ...row }, 'teacher');
    assert.deepEqual({ examId: r.examId, kind: r.kind, score: r.score }, want, JSON.stringify(row));
    assert.equal(r.submittedAt, Date.parse('2026-01-02T03:04:05Z'));
    assert.deepEqual([r.owner, r.timeout, r.detail], ['teacher', false, []]);
  }
  assert.equal(resultFromRow({ ...base, exam_id: U(7) }, null).owner, 'student');
});

test('question, exam and file rows: defaults out, local-only fields kept in', () => {
  const cases = [
    [{ chapter: '', difficulty: '' }, { chapter: 'Ch.1', difficulty: 'Nhận biết', source_quote: null, source_file: null }],
    [{ chapter: ' C2 ', difficulty: 'Vận dụng', sourceQuote: 'trích', source: 'a.docx' }, { chapter: 'C2', difficulty: 'Vận dụng', source_quote: 'trích', source_file: 'a.docx' }],
  ];
  for (const [q, want] of cases) {
    const row = questionRow({ id: U(1), stem: 'S', choices, correct: 'A', ...q }, ME);
    assert.deepEqual({ chapter: row.chapter, difficulty: row.difficulty, source_quote: row.source_quote, source_file: row.source_file }, want);
  }
  const local = { id: U(1), stem: 'cũ', aiGenerated: true, aiMode: 'topic', sortIdx: 4, sourceQuote: 'bỏ', owner: undefined };
  const pulled = questionFromRow({ id: U(1), stem: 'mới', choices, correct: 'B', chapter: 'C1', difficulty: null, source_quote: null, created_at: '2026-01-01T00:00:00Z' }, local);
  assert.equal(pulled.stem, 'mới');
  assert.deepEqual([pulled.aiGenerated, pulled.aiMode, pulled.sortIdx, pulled.owner, 'sourceQuote' in pulled], [true, 'topic', 4, 'teacher', false]);
  assert.equal(pulled.choices.length, 4);

  const file = personalFileFromRow({ id: U(2), name: 'bài.pdf', size: 10, type: 'application/pdf', uploaded_at: '2026-01-01T00:00:00Z' }, { id: U(2), data: 'BYTES', questionsCount: 7, name: 'cũ' });
  assert.deepEqual([file.name, file.data, file.questionsCount, file.owner], ['bài.pdf', 'BYTES', 7, 'student']);
  const exam = examFromRow({ id: U(3), title: 'Đề', duration_min: '15', question_ids: null }, { id: U(3), subject: 'Toán', grade: '10' });
  assert.deepEqual([exam.duration, exam.questionIds, exam.subject, exam.grade], [15, [], 'Toán', '10']);
});

test('myQuestions overlays the cloud rows on local records and stores them', async () => {
  await DB.put('questions', { id: U(1), stem: 'cũ', aiGenerated: true, aiExplanation: 'vì', sortIdx: 2 });
  const calls = fakeFetch(() => ({ body: [{ id: U(1), stem: 'mới', choices, correct: 'C', chapter: 'C3', difficulty: 'Vận dụng', created_at: '2026-01-01T00:00:00Z' }] }));
  const got = await Cloud.myQuestions();
  assert.match(path(calls[0]), new RegExp(`^/questions\\?owner_id=eq\\.${ME}&select=\\*&order=created_at\\.desc&limit=2000$`));
  const stored = await DB.get('questions', U(1));
  assert.deepEqual(got, [stored]);
  assert.deepEqual([stored.stem, stored.aiGenerated, stored.aiExplanation, stored.sortIdx, stored.owner], ['mới', true, 'vì', 2, 'teacher']);
});

test('pushExam gives legacy ids new UUIDs, keeps the order and removes the old records', async () => {
  const qs = [{ id: 'q-old-1', stem: 'Một', choices, correct: 'A' }, { id: U(5), stem: 'Hai', choices, correct: 'B' }, { id: 'q-old-3', stem: 'Ba', choices, correct: 'C' }];
  for (const q of qs) await DB.put('questions', q);
  await DB.put('exams', { id: 'e-old', title: 'Đề cũ', duration: 15, questionIds: qs.map((q) => q.id) });
  const calls = fakeFetch(() => ({ status: 201 }));
  const exam = await Cloud.pushExam(await DB.get('exams', 'e-old'), qs);

  assert.ok(Cloud.uuid(exam.id));
  assert.equal(exam.questionIds[1], U(5));
  assert.ok(exam.questionIds.every((id) => Cloud.uuid(id)));
  assert.equal(await DB.get('exams', 'e-old'), undefined);
  assert.equal(await DB.get('questions', 'q-old-1'), undefined);
  assert.deepEqual((await DB.get('questions', exam.questionIds[2])).stem, 'Ba');
  assert.deepEqual((await DB.get('exams', exam.id)).questionIds, exam.questionIds);
  assert.deepEqual(calls.map((c) => path(c)), ['/questions?on_conflict=id', '/exams?on_conflict=id']);
  const sent = JSON.parse(calls[0].body);
  assert.deepEqual(sent.map((r) => r.stem), ['Một', 'Hai', 'Ba']);
  assert.deepEqual(JSON.parse(calls[1].body)[0].question_ids, exam.questionIds);
});

test('ids and texts: chunked reads, no request for a bad id, encoded values, signed out does nothing', async () => {
  const calls = fakeFetch(() => ({ body: [] }));
  const ids = [...Array.from({ length: 250 }, (_, i) => U(i + 1)), 'short', U(1)];
  await Cloud.readByIds('questions', ids, 'id');
  assert.equal(IDS_PER_REQUEST, 100);
  assert.deepEqual(calls.map((c) => path(c).split(',').length), [100, 100, 50]);

  calls.length = 0;
  await Cloud.deleteQuestion('abc');
  await Cloud.deleteResult("1' or 1=1");
  assert.equal(calls.length, 0, 'a delete of a non-UUID sends nothing');
  await assert.rejects(Cloud.upsertQuestion({ id: 'abc', stem: 'x' }), /Mã định danh không hợp lệ/);
  await Cloud.listTerms('a&b=c', 'Toán & Lý');
  assert.match(calls[0].url, /kind=eq\.a%26b%3Dc&parent_subject=eq\.To%C3%A1n%20%26%20L%C3%BD&/);

  Auth.user = null;
  calls.length = 0;
  assert.deepEqual(await Cloud.myResults(), []);
  assert.equal(await Cloud.syncPersonal(), null);
  assert.equal(calls.length, 0);
});

test('writes raise the server\'s message', async () => {
  fakeFetch(() => ({ status: 409, body: { message: 'duplicate key value violates unique constraint', code: '23505' } }));
  await assert.rejects(Cloud.createSubject('Toán'), { message: 'duplicate key value violates unique constraint', status: 409 });
});

test('pushResult: refusal marked, old databases get a direct insert, a personal exam is created again once', async () => {
  const result = { id: U(50), examId: U(60), examTitle: 'Ôn tập', score: 5, correct: 1, total: 2, duration: 30, detail: [{ qid: U(1), picked: 'A' }], submittedAt: 1, kind: 'official' };

  fakeFetch(() => ({ body: [{ ok: false, message: 'Hết lượt làm' }] }));
  await assert.rejects(Cloud.pushResult(result), { message: 'Hết lượt làm', rejected: true });

  let calls = fakeFetch((c) => (c.url.includes('/rpc/') ? { status: 404, body: { code: 'PGRST202', message: 'Could not find the function' } } : { status: 201 }));
  await Cloud.pushResult(result);
  assert.deepEqual(calls.map((c) => path(c)), ['/rpc/submit_result', '/results']);
  const row = JSON.parse(calls[1].body);
  assert.deepEqual([row.exam_id, row.student_id, row.answers[U(1)]], [U(60), ME, 'A']);

  const personal = { ...result, kind: 'personal' };
  await DB.put('exams', { id: U(60), title: 'Ôn tập', duration: 10, questionIds: [U(1)], owner: 'student' });
  let submits = 0;
  calls = fakeFetch((c) => {
    if (c.url.includes('/rpc/submit_result')) return { body: [++submits === 1 ? { ok: false, message: 'Đề không tồn tại' } : { ok: true, result_id: U(50) }] };
    return { status: 201, body: [{ id: U(60) }] };
  });
  await Cloud.pushResult(personal);
  assert.deepEqual(calls.map((c) => path(c)), ['/rpc/submit_result', '/personal_exams', '/rpc/submit_result']);
  assert.deepEqual(JSON.parse(calls[1].body).question_ids, [U(1)]);

  fakeFetch((c) => (c.url.includes('/rpc/') ? { body: [{ ok: false, message: 'Đề không tồn tại' }] } : { status: 201, body: [{}] }));
  const err = await Cloud.pushResult(personal).catch((e) => e);
  assert.equal(err.rejected, undefined, 'a personal attempt is never refused for a missing exam copy');
  assert.equal(err.missingExam, true);
});

test('syncPersonal keeps a document\'s content and question count; allMyResults lists cloud and local, newest first', async () => {
  await DB.put('files', { id: U(2), name: 'cũ', data: 'BYTES', questionsCount: 3, owner: 'student' });
  await DB.put('results', { id: U(70), examId: U(8), kind: 'personal', submittedAt: 5 });
  fakeFetch((c) => {
    if (c.url.includes('/personal_files')) return { body: [{ id: U(2), name: 'mới.pdf', size: 1, type: 'x', uploaded_at: '2026-01-01T00:00:00Z' }] };
    if (c.url.includes('/personal_questions')) return { body: [{ id: U(3), stem: 'Q', choices, correct: 'A', source_file_id: U(2) }] };
    if (c.url.includes('/personal_exams')) return { body: [{ id: U(4), title: 'Đề', duration_min: 12, question_ids: null }] };
    return { body: [{ id: U(71), exam_id: U(9), score: '9', submitted_at: '2026-02-01T00:00:00Z' }] };
  });
  assert.deepEqual(await Cloud.syncPersonal(), { files: 1, questions: 1, exams: 1 });
  const f = await DB.get('files', U(2));
  assert.deepEqual([f.name, f.data, f.questionsCount], ['mới.pdf', 'BYTES', 3]);
  assert.deepEqual((await DB.get('exams', U(4))).questionIds, []);
  assert.equal((await DB.get('questions', U(3))).sourceFileId, U(2));
  assert.deepEqual((await Cloud.allMyResults()).map((r) => r.id), [U(71), U(70)]);
});

test('allMyResults({ newerOnly }): a full read first, then only results since the newest read, until the store loses it', async () => {
  localStorage.removeItem('voxamel_results_pulled');
  const row = (n, at) => ({ id: U(n), exam_id: U(9), score: '8', detail: [], submitted_at: at });
  let answer = [row(81, '2026-03-02T10:00:00Z'), row(80, '2026-03-01T10:00:00Z')];
  const calls = fakeFetch(() => ({ body: answer }));
  const since = () => /submitted_at=gte\.([^&]+)/.exec(path(calls[calls.length - 1]))?.[1] ?? null;

  assert.deepEqual((await Cloud.allMyResults({ newerOnly: true })).map((r) => r.id), [U(81), U(80)]);
  assert.equal(since(), null, 'no mark yet: a full read');
  answer = [row(82, '2026-03-03T10:00:00Z')];
  assert.deepEqual((await Cloud.allMyResults({ newerOnly: true })).map((r) => r.id), [U(82), U(81), U(80)]);
  assert.equal(since(), '2026-03-02T09:50:00.000Z', 'since the newest read, less ten minutes for late commits');
  answer = [];
  await Cloud.allMyResults({ newerOnly: true });
  assert.equal(since(), '2026-03-03T09:50:00.000Z');
  await Cloud.allMyResults();
  assert.equal(since(), null, 'other readers read everything');

  // another user, or a store that lost the marked result: a full read again
  Auth.user = { id: U(998) };
  await Cloud.allMyResults({ newerOnly: true });
  assert.equal(since(), null);
  Auth.user = { id: ME };
  answer = [row(82, '2026-03-03T10:00:00Z')];
  await Cloud.allMyResults({ newerOnly: true });
  await DB.clear('results');
  await Cloud.allMyResults({ newerOnly: true });
  assert.equal(since(), null);
});
