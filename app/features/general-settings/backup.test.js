import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { Backup, BINARY_OMITTED } from './backup.js';
import { DB } from '../../foundation/db.js';
import { makeQuestion, makeExam } from '../../foundation/records.js';

const question = (stem) => makeQuestion({ stem, choices: ['1', '2', '3', '4'], correct: 'C' }, { chapter: 'Ch.1' });
const result = (extra = {}) => ({ id: 'r-' + Math.random(), examId: 'e1', examTitle: 'Kiểm tra', score: 7.5, correct: 3, total: 4, duration: 60, timeout: false, detail: [{ qid: 'q', picked: 'A', correct: 'A', ok: true }], submittedAt: 1, owner: 'student', kind: 'official', ...extra });

beforeEach(async () => {
  for (const s of DB.STORES) await DB.clear(s);
  localStorage.clear();
});

test('the backup carries every record, documents without their bytes, and the profile', async () => {
  const q = question('Thủ đô của Việt Nam?');
  const e = makeExam({ title: 'Đề 1', duration: 15, questionIds: [q.id] });
  await DB.put('files', { id: 'f', name: 'bai.docx', size: 3, type: 'DOCX', uploadedAt: 5, data: new Uint8Array([1, 2, 3]).buffer, status: 'ready', owner: 'teacher', questionsCount: 0 });
  await DB.put('questions', q);
  await DB.put('exams', e);
  localStorage.setItem('voxamel_cfg', JSON.stringify({ name: 'Nguyễn Thị Lan', school: 'THPT Chu Văn An', subject: 'Sinh học' }));
  const b = await Backup.build(1700000000000);
  assert.deepEqual(b, {
    files: [{ id: 'f', name: 'bai.docx', size: 3, type: 'DOCX', uploadedAt: 5, data: BINARY_OMITTED, status: 'ready', owner: 'teacher', questionsCount: 0 }],
    questions: [q], exams: [e], results: [],
    cfg: { name: 'Nguyễn Thị Lan', school: 'THPT Chu Văn An', subject: 'Sinh học' },
    exportedAt: 1700000000000,
  });
  assert.equal(Backup.fileName(1700000000000), 'voxamel-backup-1700000000000.json');
});

test('reading a backup: missing lists are empty, bad records are skipped and counted', () => {
  const good = question('Nước sôi ở bao nhiêu độ?');
  const cases = [
    { name: 'no lists at all', doc: { exportedAt: 1 }, want: [0, 0, 0], skipped: 0 },
    { name: 'only questions', doc: { questions: [good] }, want: [1, 0, 0], skipped: 0 },
    { name: 'a list that is not a list', doc: { questions: { a: good }, exams: null }, want: [0, 0, 0], skipped: 1 },
    {
      name: 'questions without id, with three choices, with a wrong key',
      doc: { questions: [good, { ...good, id: '' }, { ...good, choices: good.choices.slice(0, 3) }, { ...good, correct: 'E' }, null, 'câu'] },
      want: [1, 0, 0], skipped: 5,
    },
    {
      name: 'exams and results with bad shapes',
      doc: {
        exams: [makeExam({ title: 'Đề', questionIds: ['a'] }), { id: 'x', title: 'Đề', questionIds: 'a' }, { id: 'y', questionIds: [] }, { id: 'z', title: 'Đề', questionIds: [1] }],
        results: [result(), result({ score: 11 }), result({ correct: 5 }), result({ detail: 'sai' }), result({ id: 7 }), result({ kind: undefined })],
      },
      want: [0, 1, 2], skipped: 7,
    },
  ];
  for (const c of cases) {
    const p = Backup.parse(JSON.stringify(c.doc));
    assert.deepEqual([p.questions.length, p.exams.length, p.results.length], c.want, c.name);
    assert.equal(p.skippedTotal, c.skipped, c.name);
  }
  for (const bad of ['', '{', '[]', '42', 'null']) assert.throws(() => Backup.parse(bad), undefined, bad);
});

test('restore writes records unchanged and stops at the batch the store refuses; earlier batches stay', async () => {
  const q1 = question('Một?');
  const q2 = question('Hai?');
  const parsed = { questions: [q1, q2], exams: [makeExam({ title: 'Đề', questionIds: [q1.id] })], results: [result()] };
  assert.deepEqual(await Backup.restore(parsed), { written: { questions: 2, exams: 1, results: 1 }, error: null });
  assert.deepEqual(await DB.get('questions', q1.id), q1);

  for (const s of DB.STORES) await DB.clear(s);
  // 450 questions go in three batches; a value the store cannot clone in the third batch stops the
  // import there: the first two batches stay, nothing of the third and nothing after it is written.
  const many = Array.from({ length: 450 }, (_, i) => question(`Câu ${i}?`));
  many[420] = { ...many[420], extra: () => 1 };
  const progress = [];
  const out = await Backup.restore({ questions: many, exams: [makeExam({ title: 'Đề', questionIds: [] })], results: [] }, (d, t) => progress.push([d, t]));
  assert.deepEqual(out.written, { questions: 400, exams: 0, results: 0 });
  assert.equal(out.error.name, 'DataCloneError');
  assert.equal(await DB.count('questions'), 400);
  assert.equal(await DB.get('questions', many[419].id), undefined);
  assert.deepEqual(await DB.all('exams'), []);
  assert.deepEqual(progress, [[200, 451], [400, 451]]);
});
