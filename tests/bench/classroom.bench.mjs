// The teacher's classroom pages on the real stack with a full school year of data: the assignments page
// (200 local exams, 300 assignments over 6 classes of 40, 3,000 results) until its whole list is drawn,
// and the gradebook, item analysis and class report over 500 results of 40 questions. Each render is
// timed inside the page (its caches emptied first); prints median and best of 5 runs after a warm-up,
// and the REST requests one render makes.
import { randomUUID } from 'node:crypto';
import { newPage, closeBrowser } from '../lib/browser.mjs';
import { openPageOnStack, startStack } from '../lib/services.mjs';
import { createUser, rest, signedIn } from '../lib/accounts.mjs';

const RUNS = 5;
const stats = (times) => {
  const t = [...times].sort((a, b) => a - b);
  return { median: t[Math.floor(t.length / 2)], best: t[0] };
};

async function inBatches(items, size, fn) {
  const out = [];
  for (let i = 0; i < items.length; i += size) out.push(...(await Promise.all(items.slice(i, i + size).map(fn))));
  return out;
}

const stack = await startStack();
const teacher = await createUser(stack, { role: 'teacher', fullName: 'Cô Lan' });
const students = await inBatches([...Array(240).keys()], 12, (i) => createUser(stack, { role: 'student', fullName: `Học sinh ${i + 1}` }));
const classes = await rest(stack, '/classes', { method: 'POST', prefer: 'return=representation', body: [1, 2, 3, 4, 5, 6].map((i) => ({ teacher_id: teacher.id, name: `10A${i}` })) });
await rest(stack, '/class_members', { method: 'POST', body: students.map((s, i) => ({ class_id: classes[Math.floor(i / 40)].id, student_id: s.id, status: 'approved' })) });
const questions = await rest(stack, '/questions', {
  method: 'POST', prefer: 'return=representation',
  body: [...Array(40).keys()].map((i) => ({ owner_id: teacher.id, stem: `Câu ${i + 1}`, choices: { A: 'a', B: 'b', C: 'c', D: 'd' }, correct: 'A', chapter: `Chương ${1 + (i % 5)}` })),
});
const qids = questions.map((q) => q.id);
// 200 exams, local and in the cloud under the same ids; the first 50 assigned to all six classes
const exams = [...Array(200).keys()].map((i) => ({ id: randomUUID(), title: `Đề ${i + 1}`, duration: 15, questionIds: qids, createdAt: Date.now() - i * 1000 }));
await rest(stack, '/exams', { method: 'POST', body: exams.map((e) => ({ id: e.id, owner_id: teacher.id, title: e.title, duration_min: 15, question_ids: qids })) });
await rest(stack, '/exam_assignments', { method: 'POST', body: exams.slice(0, 50).flatMap((e) => classes.map((c) => ({ exam_id: e.id, class_id: c.id, due_at: new Date(Date.now() + 86_400_000).toISOString() }))) });
const detail = qids.map((qid, k) => ({ qid, ok: k % 3 !== 0 }));
// 3,000 results on the assigned exams; the first class's 40 students hold 500 of them, all on exam 1
const results = [];
for (let i = 0; i < 3000; i++) {
  const onFirst = i < 500;
  const s = onFirst ? students[i % 40] : students[40 + (i % 200)];
  const e = onFirst ? exams[0] : exams[i % 50];
  results.push({ student_id: s.id, exam_id: e.id, exam_title: e.title, score: (i % 101) / 10, correct_count: 20, total_count: 40, duration_sec: 600, detail, submitted_at: new Date(Date.now() - i * 60_000).toISOString() });
}
for (let i = 0; i < results.length; i += 500) await rest(stack, '/results', { method: 'POST', body: results.slice(i, i + 500) });

const { page } = await newPage({ lessTransparency: false });
const rows = [];
try {
  await openPageOnStack(page, stack);
  await signedIn(page, stack, teacher);
  await page.evaluate(async (list) => {
    for (const e of list) await DB.put('exams', e);
  }, exams);
  let requests = 0;
  page.on('request', (r) => { if (r.url().includes('/rest/v1/')) requests++; });

  const measure = async (label, route, module, ready, size) => {
    await page.evaluate((r) => Nav.go(r), route);
    const times = [];
    let perRender = 0;
    for (let i = 0; i <= RUNS; i++) {
      const before = requests;
      const t = await page.evaluate(async ([m, sel]) => {
        Cloud._memo.clear();
        const t0 = performance.now();
        await window[m].render();
        if (!document.querySelector(sel)) throw new Error(m + ': nothing drawn');
        return performance.now() - t0;
      }, [module, ready]);
      if (i > 0) times.push(t);
      perRender = requests - before;
    }
    rows.push([label, size, stats(times), perRender]);
  };
  await measure('t-assign: the whole assigned list', 'teacher/assign', 'AssignMgr', '#t-assign [data-assign="list"] tbody tr', '200 exams, 300 assignments, 3,000 results');
  const drawn = await page.$$eval('#t-assign [data-assign="list"] tbody tr', (trs) => trs.length);
  if (drawn !== 300) throw new Error(`assigned list: ${drawn} rows`);
  await page.evaluate((id) => { window.TeacherResultsModule.classFilter = id; }, classes[0].id);
  await measure('t-results: gradebook', 'teacher/results', 'TeacherResultsModule', '#t-results .gradebook tbody tr', '500 results × 40 questions');
  await measure('t-analysis: item analysis', 'teacher/analysis', 'TeacherAnalysisModule', '#t-analysis table', '500 results × 40 questions');
  await page.evaluate((id) => { window.TeacherReportModule.classId = id; }, classes[0].id);
  await measure('t-report: class report', 'teacher/report', 'TeacherReportModule', '#t-report .report-rank', '40 members, 500 results');
} finally {
  await closeBrowser();
  await stack.stop();
}

console.log('| what | data | median | best | REST requests |');
console.log('|---|---|---|---|---|');
for (const [label, size, s, n] of rows) console.log(`| ${label} | ${size} | ${s.median.toFixed(0)} ms | ${s.best.toFixed(0)} ms | ${n} |`);
console.log('targets: the assigned list under 1,500 ms; each result page under 500 ms');
