import { test } from 'node:test';
import assert from 'node:assert/strict';
import { csvCell } from '../../foundation/csv.js';
import { readPages } from '../../cloud/exports.js';
import { safeClassName, reportCSV, restorePlan, importPlan, skippedText, questionFile } from './export-files.js';

test('CSV cells: formula starts defused first, then quoted where needed', () => {
  const cases = [
    ['a,b', '"a,b"'], ['say "hi"', '"say ""hi"""'], ['line1\r\nline2', '"line1\r\nline2"'],
    ['=1+1', "'=1+1"], ['-5', "'-5"], ['@x', "'@x"], [-5, '-5'], ['=HYPERLINK("x"),1', `"'=HYPERLINK(""x""),1"`], ['Lớp 10', 'Lớp 10'],
  ];
  for (const [value, want] of cases) assert.equal(csvCell(value), want, JSON.stringify(value));
});

test('safe class file names', () => {
  const cases = [['10A1', '10A1'], ['Lớp 10', 'L_p_10'], ['Lớp 10'.normalize('NFD'), 'L_p_10'], ['', 'lop'], [null, 'lop'], ['a/b\\c', 'a_b_c'], ['Toán 😀', 'To_n__']];
  for (const [name, want] of cases) assert.equal(safeClassName(name), want, String(name));
});

test('the class report: ranked by average, members without results last with empty cells, CR LF rows', () => {
  const members = [
    { student_id: 's1', profiles: { full_name: 'Nguyễn An', school: 'THPT A', grade: 10 } },
    { student_id: 's2', profiles: { full_name: '=1+2', school: null, grade: null } },
    { student_id: 's3', profiles: { full_name: 'Trần Bình, lớp trưởng', school: 'THPT A', grade: 10 } },
  ];
  const results = [
    { student_id: 's3', exam_title: 'Đề 2', score: 9, correct_count: 9, total_count: 10, submitted_at: '2026-12-02T03:00:00Z' },
    { student_id: 's1', exam_title: 'Đề 1', score: 5, correct_count: 1, total_count: 2, submitted_at: '2026-12-01T03:00:00Z' },
    { student_id: 's3', exam_title: 'Đề 1', score: 7, correct_count: 7, total_count: 10, submitted_at: '2026-12-01T02:00:00Z' },
  ];
  const { text, students, results: n } = reportCSV({ className: '10A1', members, emails: new Map([['s1', 'an@hs.vn']]), results, now: new Date('2026-12-14T08:00:00Z') });
  assert.deepEqual([students, n], [3, 3]);
  assert.ok(text.startsWith('\uFEFFBÁO CÁO LỚP: 10A1\r\n'));
  const lines = text.slice(1).split('\r\n');
  assert.equal(lines[2], 'Tổng HS: 3    Tổng bài làm: 3');
  assert.equal(lines[3], '');
  assert.deepEqual(lines.slice(5, 8), [
    '1,"Trần Bình, lớp trưởng",,THPT A,10,2,8.00,9.00,7.00',
    '2,Nguyễn An,an@hs.vn,THPT A,10,1,5.00,5.00,5.00',
    "3,'=1+2,,,,0,,,",
  ]);
  assert.equal(lines[9], '── CHI TIẾT TỪNG BÀI ──');
  // class order, each student's results newest first
  const details = lines.slice(11).map((l) => l.replace(/,[^,]*$/, ''));
  assert.deepEqual(details, ['Nguyễn An,Đề 1,5.00,1/2', '"Trần Bình, lớp trưởng",Đề 2,9.00,9/10', '"Trần Bình, lớp trưởng",Đề 1,7.00,7/10']);
});

test('import validation: bad items are skipped and counted, missing lists are empty, explanations dropped', () => {
  const good = { stem: 'Thủ đô?', choices: [{ key: 'A', text: 'Hà Nội' }, { key: 'B', text: 'Huế' }, { key: 'C', text: 'Vinh' }, { key: 'D', text: 'Hội An' }], correct: 'A', explanation: 'vì…', subject: 'Địa lý', id: '11111111-1111-4111-8111-111111111111' };
  const bad = [
    { ...good, stem: '' }, { ...good, choices: good.choices.slice(0, 3) }, { ...good, correct: 'E' },
    { ...good, choices: [{ key: 'A', text: 'x' }, { key: 'B', text: 'y' }, { key: 'C', text: 'z' }, { key: 'E', text: 'w' }] }, null, 'câu hỏi',
  ];
  const plan = importPlan({ type: 'voxamel-questions', questions: [good, ...bad] });
  assert.deepEqual([plan.total, plan.questions.length, plan.skipped], [7, 1, 6]);
  const { rec, subject } = plan.questions[0];
  assert.equal(subject, 'Địa lý');
  assert.equal(rec.aiExplanation, undefined);
  assert.notEqual(rec.id, good.id, 'a new id');
  assert.equal(importPlan([good]).questions.length, 1, 'a bare list');
  assert.deepEqual([importPlan({}).error, importPlan([]).error], ['File không chứa câu hỏi', 'File không chứa câu hỏi']);

  assert.deepEqual(restorePlan({ version: 1 }), { error: 'File backup không đúng định dạng Voxamel' });
  assert.deepEqual(restorePlan({ classes: [] }), { error: 'File backup không đúng định dạng Voxamel' });
  const r = restorePlan({ version: 1, classes: [{ name: '10A1' }, { name: '  ' }, {}, null], questions: [good, { stem: 'x' }] });
  assert.deepEqual([r.questions.length, r.classes.length, r.skipped], [1, 1, 4]);
  assert.deepEqual(restorePlan({ version: 1, classes: null }), { questions: [], classes: [], skipped: 0 });
  assert.deepEqual([skippedText(0), skippedText(3)], ['', ' Bỏ qua 3 mục sai định dạng.']);
});

test('reads page past one page size until a short page; the question file carries no ids or owners', async () => {
  const rows = Array.from({ length: 7 }, (_, i) => ({ id: String(i) }));
  const asked = [];
  const got = await readPages(async (extra) => {
    asked.push(extra);
    const [, limit, offset] = /limit=(\d+)&offset=(\d+)/.exec(extra).map(Number);
    return rows.slice(offset, offset + limit);
  }, 3);
  assert.deepEqual(got, rows);
  assert.deepEqual(asked, ['&limit=3&offset=0', '&limit=3&offset=3', '&limit=3&offset=6']);
  const exact = await readPages(async (extra) => (extra.endsWith('offset=0') ? rows.slice(0, 3) : []), 3);
  assert.equal(exact.length, 3);

  const file = questionFile([{ id: 'x', owner_id: 'o', stem: 'S', choices: [], correct: 'B', chapter: 'C', difficulty: null, subject: 'Toán', source_quote: '', created_at: 't' }], new Date('2026-12-14T00:00:00Z'));
  assert.deepEqual(file, { type: 'voxamel-questions', version: 1, exportedAt: '2026-12-14T00:00:00.000Z', count: 1, questions: [{ stem: 'S', choices: [], correct: 'B', chapter: 'C', subject: 'Toán' }] });
});
