// Flashcards on the local stack, in headless Chromium on the built page, signed in as a student with
// 500 attempts of 40 questions over 2,000 distinct teacher questions (50 assigned exams): the time from
// entering the flashcard page with nothing loaded until the first card is painted (assignments,
// results and the questions read from the server, the cards built). Target: under 1 s. The deck reads
// only the results newer than its last read; the first run warms the caches and is not counted (its
// time is shown on its own).
import { randomUUID } from 'node:crypto';
import { newPage, closeBrowser } from '../lib/browser.mjs';
import { openPageOnStack, startStack } from '../lib/services.mjs';
import { createUser, rest, signedIn } from '../lib/accounts.mjs';

const QUESTIONS = 2000;
const PER_EXAM = 40;
const ATTEMPTS = 500;
const RUNS = Number(process.env.BENCH_RUNS || 5);
const TARGET_MS = 1000;
const BATCH = 250;

async function insert(stack, table, rows) {
  for (let i = 0; i < rows.length; i += BATCH) await rest(stack, '/' + table, { method: 'POST', body: rows.slice(i, i + BATCH), prefer: 'return=minimal' });
}

const stack = await startStack();
const { page, context } = await newPage();
try {
  const teacher = await createUser(stack, { role: 'teacher', fullName: 'Cô Hoa' });
  const student = await createUser(stack, { role: 'student', fullName: 'Em Nam' });
  const questions = Array.from({ length: QUESTIONS }, (_, i) => ({
    id: randomUUID(), owner_id: teacher.id, stem: `Câu hỏi ôn tập số ${i + 1}: đáp án nào đúng?`, chapter: 'Chương ' + (1 + (i % 12)),
    difficulty: ['Nhận biết', 'Thông hiểu', 'Vận dụng', 'Vận dụng cao'][i % 4], correct: 'ABCD'[i % 4],
    choices: ['A', 'B', 'C', 'D'].map((key) => ({ key, text: `Phương án ${key} của câu ${i + 1}` })),
  }));
  await insert(stack, 'questions', questions);
  const exams = Array.from({ length: QUESTIONS / PER_EXAM }, (_, k) => ({
    id: randomUUID(), owner_id: teacher.id, title: `Đề số ${k + 1}`, duration_min: 45, question_ids: questions.slice(k * PER_EXAM, (k + 1) * PER_EXAM).map((q) => q.id),
  }));
  await insert(stack, 'exams', exams);
  const [klass] = await rest(stack, '/classes', { method: 'POST', body: { teacher_id: teacher.id, name: '12A1' }, prefer: 'return=representation' });
  await insert(stack, 'class_members', [{ class_id: klass.id, student_id: student.id, status: 'approved' }]);
  await insert(stack, 'exam_assignments', exams.map((e) => ({ exam_id: e.id, class_id: klass.id, max_attempts: 20 })));
  const t0 = Date.parse('2026-09-01T08:00:00Z');
  await insert(stack, 'results', Array.from({ length: ATTEMPTS }, (_, r) => {
    const exam = exams[r % exams.length];
    const detail = exam.question_ids.map((qid, i) => ({ qid, picked: 'A', correct: 'ABCD'[i % 4], ok: (i + r) % 3 !== 0 }));
    const correct = detail.filter((d) => d.ok).length;
    return {
      id: randomUUID(), exam_id: exam.id, student_id: student.id, exam_title: exam.title, score: Math.round((correct / PER_EXAM) * 1000) / 100,
      correct_count: correct, total_count: PER_EXAM, duration_sec: 600, detail, submitted_at: new Date(t0 + r * 3_600_000).toISOString(),
    };
  }));

  await openPageOnStack(page, stack);
  await signedIn(page, stack, student);
  const times = [];
  let firstMs = 0;
  for (let run = 0; run <= RUNS; run++) {
    const ms = await page.evaluate(async () => {
      FlashcardModule.invalidate();
      Nav.go('student/overview');
      const t = performance.now();
      Nav.go('student/flashcard');
      await new Promise((resolve) => {
        const look = () => (FlashcardModule.loaded && document.querySelector('#s-flashcard .fc-card') ? requestAnimationFrame(() => resolve()) : setTimeout(look, 2));
        look();
      });
      return performance.now() - t;
    });
    if (run > 0) times.push(ms); // the first run warms the caches
    else firstMs = ms;
  }
  // the parts: the results read (and stored), the questions read by id
  const parts = await page.evaluate(async () => {
    let t = performance.now();
    const raw = await Cloud._rest(`/results?student_id=eq.${Auth.user.id}&select=*&order=submitted_at.desc&limit=500`);
    const fetchMs = performance.now() - t;
    const bytes = JSON.stringify(raw).length;
    t = performance.now();
    const results = await Cloud.allMyResults();
    const read = performance.now() - t;
    t = performance.now();
    await Cloud.allMyResults({ newerOnly: true });
    const newer = performance.now() - t;
    const ids = [...new Set(results.flatMap((r) => r.detail.map((d) => d.qid)))];
    t = performance.now();
    const rows = await Cloud.readQuestions(ids);
    const qMs = performance.now() - t;
    t = performance.now();
    await DB.all('results');
    const allMs = performance.now() - t;
    t = performance.now();
    await Cloud.listAssignmentsForStudent();
    const assignMs = performance.now() - t;
    FlashcardModule.invalidate();
    t = performance.now();
    await FlashcardModule._load();
    const loadMs = performance.now() - t;
    return { results: read, newer, questions: qMs, rows: rows.length, fetchMs, bytes, allMs, assignMs, loadMs };
  });
  const cards = await page.evaluate(() => [FlashcardModule.all.length, FlashcardModule.summary.attempts, FlashcardModule.cloudError]);
  times.sort((a, b) => a - b);
  const median = times[Math.floor(times.length / 2)];
  console.log('| measure | median ms | best ms | target |');
  console.log('|---|---|---|---|');
  console.log(`| flashcards: first card (${cards[0]} cards, ${cards[1]} attempts) | ${median.toFixed(0)} | ${times[0].toFixed(0)} | < ${TARGET_MS} ${median < TARGET_MS ? 'ok' : 'MISSED'} |`);
  console.log(`| flashcards: the first opening after the page load (not counted) | ${firstMs.toFixed(0)} | | |`);
  console.log(`| of which: the deck's reads (all of the below, side by side where they can be) | ${parts.loadMs.toFixed(0)} | | |`);
  console.log(`| of which: the assignments read | ${parts.assignMs.toFixed(0)} | | |`);
  console.log(`| of which: results newer than the last read, and the store read | ${parts.newer.toFixed(0)} | | |`);
  console.log(`| (a full read: results read and stored) | ${parts.results.toFixed(0)} | | |`);
  console.log(`| of which: the results request alone (${(parts.bytes / 1e6).toFixed(1)} MB) | ${parts.fetchMs.toFixed(0)} | | |`);
  console.log(`| of which: reading the results back from the store | ${parts.allMs.toFixed(0)} | | |`);
  console.log(`| of which: ${parts.rows} questions read by id | ${parts.questions.toFixed(0)} | | |`);
  if (cards[2]) console.log('cloud error: ' + cards[2]);
} finally {
  await context.close().catch(() => {});
  await closeBrowser();
  await stack.stop();
}
