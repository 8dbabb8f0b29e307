// The teacher's class page on a private stack, in headless Chromium: a teacher with 6 classes × 40
// approved members × 25 results each (and one overdue assignment per class). Measures the time from
// `ClassMgr.render()` until every class's member table is drawn and painted, and the requests it
// made. Prints a table; the target is under 1 s here.
import { newPage, closeBrowser } from '../lib/browser.mjs';
import { openPageOnStack, startStack } from '../lib/services.mjs';
import { createUser, signedIn } from '../lib/accounts.mjs';
import { psql } from './wrk.mjs';

const CLASSES = 6;
const MEMBERS = 40;
const RESULTS = 25;
const RUNS = Number(process.env.BENCH_RUNS || 7);
const TARGET_MS = 1000;

function seedSql(teacherId) {
  return `
    insert into auth.users (id, email, email_confirmed_at, raw_user_meta_data)
    select gen_random_uuid(), 'bench.hs.' || i || '@truong.vn', now(),
           jsonb_build_object('role', 'student', 'full_name', 'Học sinh ' || i)
    from generate_series(1, ${CLASSES * MEMBERS}) as i;
    update public.profiles set school = 'THPT Lê Lợi', grade = 12 where full_name like 'Học sinh %' and (full_name like '%1' or full_name like '%2');
    insert into public.classes (teacher_id, name, subject, requires_approval)
    select '${teacherId}', 'Lớp 12A' || k, 'Sinh học', k % 2 = 0 from generate_series(1, ${CLASSES}) as k;
    insert into public.class_members (class_id, student_id, status)
    select c.id, s.id, 'approved'
    from (select id, row_number() over (order by name) - 1 as k from public.classes where teacher_id = '${teacherId}') as c
    join (select id, row_number() over (order by email) - 1 as n from auth.users where email like 'bench.hs.%') as s
      on s.n / ${MEMBERS} = c.k;
    insert into public.exams (owner_id, title, duration_min, question_ids)
    select '${teacherId}', 'Đề ' || e, 15, '{}' from generate_series(1, ${RESULTS}) as e;
    insert into public.results (exam_id, student_id, exam_title, score, correct_count, total_count, submitted_at)
    select x.id, m.student_id, x.title, (random() * 10)::numeric(5, 2), 7, 10, now() - interval '1 day'
    from public.class_members m
    join public.classes c on c.id = m.class_id and c.teacher_id = '${teacherId}'
    cross join (select id, title from public.exams where owner_id = '${teacherId}') as x;
    insert into public.exams (owner_id, title, duration_min, question_ids) values ('${teacherId}', 'Đề quá hạn', 15, '{}');
    insert into public.exam_assignments (exam_id, class_id, due_at)
    select (select id from public.exams where title = 'Đề quá hạn' and owner_id = '${teacherId}'), c.id, now() - interval '2 days'
    from public.classes c where c.teacher_id = '${teacherId}';
  `;
}

/** One render: milliseconds until every member table is painted, and the requests made. */
function measure(page, classes) {
  return page.evaluate(async (n) => {
    const painted = () => new Promise((resolve) => requestAnimationFrame(() => {
      const ch = new MessageChannel();
      ch.port1.onmessage = () => resolve(performance.now());
      ch.port2.postMessage(0);
    }));
    window.Cloud.memoInvalidate('teacherClasses:');
    const real = window.fetch;
    let requests = 0;
    window.fetch = (...args) => {
      requests++;
      return real(...args);
    };
    try {
      await painted();
      const t0 = performance.now();
      await window.ClassMgr.render();
      const tables = document.querySelectorAll('#t-class [data-member-table]').length;
      if (tables !== n) throw new Error(`${tables} member tables drawn, ${n} expected`);
      return { ms: (await painted()) - t0, requests };
    } finally {
      window.fetch = real;
    }
  }, classes);
}

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return { median: s[Math.floor(s.length / 2)], min: s[0], max: s[s.length - 1] };
};

async function main() {
  const stack = await startStack({ private: true });
  let context;
  try {
    const teacher = await createUser(stack, { role: 'teacher', fullName: 'Cô Bench' });
    psql(stack.dbUrl, seedSql(teacher.id));
    let page;
    ({ context, page } = await newPage());
    await openPageOnStack(page, stack);
    await signedIn(page, stack, teacher);
    await page.click('#teacher-sidebar [data-route="teacher/class"]');
    await page.waitForFunction((n) => document.querySelectorAll('#t-class [data-member-table]').length === n, CLASSES);
    const runs = [];
    for (let i = 0; i < RUNS; i++) runs.push(await measure(page, CLASSES));
    const rows = await page.$$eval('#t-class [data-member-table] tbody tr', (trs) => trs.length);
    const t = stats(runs.map((r) => r.ms));
    console.table([{
      case: `t-class: ${CLASSES} classes × ${MEMBERS} members × ${RESULTS} results`,
      'median ms': Math.round(t.median), 'min ms': Math.round(t.min), 'max ms': Math.round(t.max),
      requests: runs[0].requests, 'member rows': rows, 'target ms': TARGET_MS,
      verdict: t.median < TARGET_MS ? 'ok' : 'OVER',
    }]);
  } finally {
    if (context) await context.close().catch(() => {});
    await closeBrowser();
    await stack.stop();
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
