// One live battle room for a class of 60 on a private stack: the host and 3 students are pages in
// Chromium; 57 students run the room model in Node, each with its own supabase-js client and token.
// Joins spread over 3 s, the start, submissions over 3 s (each submitter reopens the room), the end.
// Per phase: write → visible in the host's view and in every open student view (p50/p95/max); start →
// each student in the quiz; refreshes and REST requests per client; CPU of voxamel-cloud and
// PostgreSQL; whether every view ends on the exact final state. Prints a table.
import { randomUUID } from 'node:crypto';
import { readFileSync, readdirSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createClient } from '@supabase/supabase-js';
import WebSocket from 'ws';
import { startStack, openPageOnStack } from '../lib/services.mjs';
import { closeBrowser, newPage } from '../lib/browser.mjs';
import { createUser, rest, signedIn } from '../lib/accounts.mjs';
import { signJwt } from '../../cloud/tests/helpers.mjs';
import { openRoomModel } from '../../app/features/battle/room-model.js';

const CLASS_SIZE = 60;
const BROWSER_STUDENTS = 3;
const SPREAD_MS = 3000;
const QUESTIONS = 10;
const SETTLE_MS = 3000;
const HZ = 100;
const TARGET = { p95: 500, max: 1500, quiz: 1000 };

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const pct = (sorted, p) => (sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] : NaN);
const stats = (list) => {
  const s = [...list].sort((a, b) => a - b);
  return { n: s.length, p50: pct(s, 50), p95: pct(s, 95), max: s.length ? s[s.length - 1] : NaN };
};

function cpuTicks(pid) {
  try {
    const f = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const x = f.slice(f.lastIndexOf(')') + 2).split(' ');
    return Number(x[11]) + Number(x[12]);
  } catch {
    return 0;
  }
}
function postgresPids(dataDir) {
  const master = Number(readFileSync(path.join(dataDir, 'pg', 'data', 'postmaster.pid'), 'utf8').split('\n')[0]);
  const pids = [master];
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const st = readFileSync(`/proc/${d}/stat`, 'utf8');
      if (Number(st.slice(st.lastIndexOf(')') + 2).split(' ')[1]) === master) pids.push(Number(d));
    } catch {
      // gone meanwhile
    }
  }
  return pids;
}

/** What each view saw first: player user ids joined / submitted, room statuses; times in ms. */
const newSeen = () => ({ joined: new Map(), done: new Map(), status: new Map(), opened: 0, firstOpened: 0, reopened: 0 });
const markOnce = (map, key, t) => {
  if (!map.has(key)) map.set(key, t);
};

/** A student in Node: own client and token, the room model, the room channel. */
function nodeStudent(stack, user, secret) {
  const now = Math.floor(Date.now() / 1000);
  const token = signJwt(secret, { sub: user.id, role: 'authenticated', aud: 'authenticated', iat: now, exp: now + 3600 });
  const counter = { rest: 0 };
  const fetchCounted = (url, init) => {
    if (String(url).includes('/rest/v1/')) counter.rest++;
    return fetch(url, init);
  };
  const c = createClient(stack.url, stack.publishableKey, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
    global: { fetch: fetchCounted, headers: { authorization: 'Bearer ' + token } },
    realtime: { transport: WebSocket, accessToken: async () => token },
  });
  c.realtime.setAuth(token);
  const must = ({ data, error }) => {
    if (error) throw new Error(error.message);
    return data;
  };
  const me = {
    user, counter, client: c, seen: newSeen(), refreshes: 0, model: null, channel: null, last: null, inQuizAt: null,
    ops: (roomId) => ({
      autoEndExpiredBattles: async () => must(await c.rpc('auto_end_expired_battles')),
      getBattleRoom: async () => must(await c.from('battle_rooms').select('*').eq('id', roomId))[0] || null,
      listBattleParticipants: async () => must(await c.from('battle_participants').select('*').eq('battle_id', roomId).order('joined_at')),
    }),
    async join(code) {
      const answer = must(await c.rpc('join_battle_by_code', { p_code: code.toLowerCase().trim().toUpperCase() }));
      if (!answer || answer.ok === false) throw new Error((answer && answer.error) || 'join');
      return answer.room_id;
    },
    /** Opens the room: one read, then the channel. `onStart` when the running room takes this student into the quiz. */
    async open(roomId, onStart) {
      me.seen.opened = Date.now();
      if (!me.seen.firstOpened) me.seen.firstOpened = me.seen.opened;
      const model = openRoomModel({
        roomId, cloud: me.ops(roomId),
        onState: (state) => {
          const t = Date.now();
          me.last = state;
          if (state.room) markOnce(me.seen.status, state.room.status, t);
          for (const p of state.participants) {
            markOnce(me.seen.joined, p.user_id, t);
            if (p.submitted_at) markOnce(me.seen.done, p.user_id, t);
          }
          const mine = state.participants.find((p) => p.user_id === user.id);
          if (onStart && state.room && state.room.status === 'in_progress' && mine && !mine.started_at && !mine.submitted_at) {
            me.inQuizAt = t;
            me.close();
            onStart();
          }
        },
      });
      me.model = model;
      await model.refresh();
      if (model.closed) return;
      me.channel = c.channel('battle-' + roomId)
        .on('postgres_changes', { event: '*', schema: 'public', table: 'battle_participants', filter: `battle_id=eq.${roomId}` }, () => model.notify())
        .on('postgres_changes', { event: 'UPDATE', schema: 'public', table: 'battle_rooms', filter: `id=eq.${roomId}` }, () => model.notify());
      await new Promise((ok, fail) => me.channel.subscribe((status, err) => {
        if (status === 'SUBSCRIBED') {
          model.notify(); // what changed before the channel was live
          ok();
        } else if (status === 'CHANNEL_ERROR' || status === 'TIMED_OUT') fail(err ?? new Error(status));
      }));
    },
    close() {
      if (me.model) {
        me.refreshes += me.model.stats.refreshes;
        me.model.close();
        me.model = null;
      }
      if (me.channel) {
        c.removeChannel(me.channel);
        me.channel = null;
      }
    },
    async markStarted(roomId) {
      must(await c.from('battle_participants').update({ started_at: new Date().toISOString() }).eq('battle_id', roomId).eq('user_id', user.id));
    },
    async submit(roomId, correct) {
      must(await c.from('battle_participants').update({
        submitted_at: new Date().toISOString(), score: Math.round((correct / QUESTIONS) * 1000) / 100,
        correct_count: correct, total_questions: QUESTIONS, time_taken_seconds: 30,
      }).eq('battle_id', roomId).eq('user_id', user.id));
      return Date.now();
    },
  };
  return me;
}

/** Records, inside a page, when the room dialog first shows each name joined or done, each status, and the quiz. */
function watchPage() {
  const seen = { joined: {}, done: {}, status: {}, quiz: 0, opened: 0 };
  window.__bench = seen;
  const mark = (map, key) => {
    if (key && !(key in map)) map[key] = Date.now();
  };
  const look = () => {
    if (!seen.quiz && document.querySelector('#s-quiz.active [data-action="submit"]')) seen.quiz = Date.now();
    const box = document.querySelector('.bt-room');
    if (!box) return;
    if (!seen.opened) seen.opened = Date.now();
    for (const row of box.querySelectorAll('[data-group="joined"] .bt-row, [data-group="players"] .bt-row, [data-group="done"] .bt-row')) {
      const name = (row.querySelector('.bt-name')?.textContent || '').replace(' · bạn', '').trim();
      mark(seen.joined, name);
      if (row.closest('[data-group="done"]') || /điểm/.test(row.querySelector('.bt-right')?.textContent || '')) mark(seen.done, name);
    }
    if (box.querySelector('[data-action="start"], .bt-banner')) mark(seen.status, 'waiting');
    if (box.querySelector('[data-action="end"], .bt-status-in_progress')) mark(seen.status, 'in_progress');
    if (box.querySelector('[data-group="ranking"]')) mark(seen.status, 'ended');
  };
  let queued = false;
  new MutationObserver(() => {
    if (queued) return;
    queued = true;
    queueMicrotask(() => {
      queued = false;
      look();
    });
  }).observe(document, { subtree: true, childList: true, characterData: true });
}

async function browserUser(stack, user) {
  const { context, page } = await newPage();
  await page.addInitScript(watchPage);
  await openPageOnStack(page, stack);
  await signedIn(page, stack, user);
  const counter = { rest: 0 };
  page.on('request', (r) => {
    if (r.url().includes('/rest/v1/')) counter.rest++;
  });
  return { context, page, counter, user };
}

async function main() {
  const load = os.loadavg()[0];
  const stack = await startStack({ private: true, env: { VOXAMEL_PG_EPHEMERAL: '' } });
  const nodes = [];
  const pages = [];
  try {
    // the class, its exam and its people
    const teacher = await createUser(stack, { role: 'teacher', fullName: 'Cô Chủ Nhiệm' });
    const users = [];
    for (let i = 1; i <= CLASS_SIZE; i++) users.push(await createUser(stack, { role: 'student', fullName: `HS ${String(i).padStart(2, '0')}` }));
    const [klass] = await rest(stack, '/classes', { method: 'POST', body: { teacher_id: teacher.id, name: 'Lớp 60' }, prefer: 'return=representation' });
    await rest(stack, '/class_members', { method: 'POST', body: users.map((u) => ({ class_id: klass.id, student_id: u.id, status: 'approved' })) });
    const questions = Array.from({ length: QUESTIONS }, (_, i) => ({
      id: randomUUID(), stem: `Câu ${i + 1}`, choices: ['A', 'B', 'C', 'D'].map((key) => ({ key, text: key + (i + 1) })), correct: 'A',
    }));
    const byName = new Map(users.map((u) => [u.fullName, u.id]));

    const host = await browserUser(stack, teacher);
    pages.push(host);
    const browserStudents = users.slice(CLASS_SIZE - BROWSER_STUDENTS);
    for (const u of browserStudents) {
      const p = await browserUser(stack, u);
      await p.page.click('#student-sidebar [data-route="student/group"]');
      pages.push(p);
    }
    const secret = stack.jwtSecret();
    for (const u of users.slice(0, CLASS_SIZE - BROWSER_STUDENTS)) nodes.push(nodeStudent(stack, u, secret));

    // the host opens the room and its dialog
    const room = await host.page.evaluate(async ({ classId, qs }) => {
      const r = await Cloud.createBattleRoom({ examTitle: 'Đấu 60', questions: qs, durationMin: 15, classId, autoJoinAsHost: false });
      await window.TeacherBattleModule._openRoomModal(r.id);
      return r;
    }, { classId: klass.id, qs: questions });
    await sleep(500);

    const cloudPid = Number(readFileSync(path.join(stack.dataDir, 'cloud.pid'), 'utf8'));
    const pgTicks = () => postgresPids(stack.dataDir).reduce((a, p) => a + cpuTicks(p), 0);
    const cpu0 = { cloud: cpuTicks(cloudPid), pg: pgTicks(), self: process.cpuUsage(), t: Date.now() };
    for (const p of pages) p.counter.rest = 0;

    // phase 1: joins spread over 3 s
    const wrote = { join: new Map(), done: new Map() };
    const t0 = Date.now();
    const everyone = [...nodes.map((n) => ({ kind: 'node', n })), ...pages.slice(1).map((p) => ({ kind: 'page', p }))];
    await Promise.all(everyone.map(async (who, i) => {
      await sleep((i * SPREAD_MS) / everyone.length - (Date.now() - t0));
      if (who.kind === 'node') {
        const { n } = who;
        await n.join(room.code);
        wrote.join.set(n.user.id, Date.now());
        await n.open(room.id, async () => {
          await n.markStarted(room.id);
        });
      } else {
        const { p } = who;
        const at = await p.page.evaluate(async (code) => {
          await window.BattleModule._joinRoom(code.toLowerCase());
          return Date.now();
        }, room.code);
        wrote.join.set(p.user.id, at);
      }
    }));
    await sleep(SETTLE_MS);

    // phase 2: the start
    const startAt = await host.page.evaluate(async (id) => {
      await Cloud.startBattle(id);
      return Date.now();
    }, room.id);
    await sleep(SETTLE_MS);
    const pageQuiz = await Promise.all(pages.slice(1).map((p) => p.page.evaluate(() => window.__bench.quiz)));

    // phase 3: submissions over 3 s; each submitter reopens the room
    const t1 = Date.now();
    const correctOf = (i) => i % (QUESTIONS + 1);
    await Promise.all(everyone.map(async (who, i) => {
      await sleep((i * SPREAD_MS) / everyone.length - (Date.now() - t1));
      if (who.kind === 'node') {
        const { n } = who;
        wrote.done.set(n.user.id, await n.submit(room.id, correctOf(i)));
        n.seen.reopened = Date.now();
        await n.open(room.id);
      } else {
        const { p } = who;
        const at = await p.page.evaluate(async ({ id, right }) => {
          const st = QuizModule.state;
          st.questions.forEach((q, k) => QuizModule.pick(q.id, k < right ? q.correct : (q.correct === 'A' ? 'B' : 'A')));
          const sent = new Promise((resolve) => {
            const orig = Cloud.submitBattleResult;
            Cloud.submitBattleResult = async (...args) => {
              Cloud.submitBattleResult = orig;
              const r = await orig.apply(Cloud, args);
              resolve(Date.now());
              return r;
            };
          });
          await QuizModule.submit();
          const t = await sent;
          window.__bench.reopened = Date.now();
          await window.BattleModule._enterRoom(id);
          return t;
        }, { id: room.id, right: correctOf(i) });
        wrote.done.set(p.user.id, at);
      }
    }));
    await sleep(SETTLE_MS);

    // phase 4: the end
    const endAt = await host.page.evaluate(async (id) => {
      await Cloud.endBattle(id);
      return Date.now();
    }, room.id);
    await sleep(SETTLE_MS);
    const elapsed = (Date.now() - cpu0.t) / 1000;
    const cloudCpu = ((cpuTicks(cloudPid) - cpu0.cloud) / HZ / elapsed) * 100;
    const pgCpu = ((pgTicks() - cpu0.pg) / HZ / elapsed) * 100;
    const self = process.cpuUsage(cpu0.self);
    const selfCpu = ((self.user + self.system) / 1e6 / elapsed) * 100;

    // what each view saw
    const pageSeen = await Promise.all(pages.map((p) => p.page.evaluate(() => window.__bench)));
    const views = [
      ...nodes.map((n) => ({ joined: n.seen.joined, done: n.seen.done, status: n.seen.status, opened: n.seen.firstOpened, reopened: n.seen.reopened })),
      ...pageSeen.map((s, i) => ({
        joined: new Map(Object.entries(s.joined).map(([name, t]) => [byName.get(name), t])),
        done: new Map(Object.entries(s.done).map(([name, t]) => [byName.get(name), t])),
        status: new Map(Object.entries(s.status)),
        opened: s.opened, reopened: i === 0 ? s.opened : s.reopened,
      })),
    ];
    // a view counts a write made while it was open: joins after it opened (the host: always; a student
    // until it went into the quiz), submissions after it reopened, the start and the end wherever open
    const lat = { join: [], start: [], submit: [], end: [] };
    const missed = { join: 0, start: 0, submit: 0, end: 0 };
    views.forEach((v, vi) => {
      const isHost = vi === nodes.length;
      for (const [uid, t] of wrote.join) {
        if (!isHost && !(v.opened && t > v.opened && t < startAt)) continue;
        const seenAt = v.joined.get(uid);
        if (seenAt === undefined) missed.join++;
        else lat.join.push(Math.max(0, seenAt - t));
      }
      for (const [uid, t] of wrote.done) {
        if (!isHost && !(v.reopened && t > v.reopened)) continue;
        const seenAt = v.done.get(uid);
        if (seenAt === undefined) missed.submit++;
        else lat.submit.push(Math.max(0, seenAt - t));
      }
      if (isHost) {
        if (v.status.has('in_progress')) lat.start.push(v.status.get('in_progress') - startAt);
        else missed.start++;
      }
      if (isHost || v.reopened) {
        if (v.status.has('ended')) lat.end.push(v.status.get('ended') - endAt);
        else missed.end++;
      }
    });
    const quiz = [...nodes.map((n) => n.inQuizAt), ...pageQuiz].map((t) => (t ? t - startAt : Infinity));

    // every view ends on the exact final state
    const finalRows = await rest(stack, `/battle_participants?battle_id=eq.${room.id}&select=user_id,score,submitted_at`);
    const truth = new Map(finalRows.map((r) => [r.user_id, Number(r.score)]));
    let exact = 0;
    for (const n of nodes) {
      const s = n.last;
      const ok = s && s.room && s.room.status === 'ended' && s.participants.length === CLASS_SIZE
        && s.participants.every((p) => p.submitted_at && Number(p.score) === truth.get(p.user_id));
      if (ok) exact++;
    }
    const pageRanks = await Promise.all(pages.map((p) => p.page.$$eval('.bt-room [data-group="ranking"] .bt-row', (rows) => rows.length)));
    exact += pageRanks.filter((n) => n === CLASS_SIZE).length;

    for (const n of nodes) n.close();
    const refreshes = nodes.map((n) => n.refreshes);
    const restCounts = nodes.map((n) => n.counter.rest);
    const f = (s) => `${s.p50} / ${s.p95} / ${s.max} ms (n=${s.n})`;
    const rows = [
      ['class (browser pages + Node models)', `${CLASS_SIZE} students: ${BROWSER_STUDENTS} pages + ${nodes.length} Node; host a page`],
      ['join → visible p50/p95/max', f(stats(lat.join)) + (missed.join ? `, ${missed.join} never seen` : '')],
      ['start → visible (host) ', f(stats(lat.start)) + (missed.start ? `, ${missed.start} never seen` : '')],
      ['start → student in quiz', f(stats(quiz.filter(Number.isFinite))) + `, ${quiz.filter((t) => t <= TARGET.quiz).length}/${CLASS_SIZE} within 1 s`],
      ['submit → visible p50/p95/max', f(stats(lat.submit)) + (missed.submit ? `, ${missed.submit} never seen` : '')],
      ['end → visible p50/p95/max', f(stats(lat.end)) + (missed.end ? `, ${missed.end} never seen` : '')],
      ['refreshes per Node client', `mean ${(refreshes.reduce((a, b) => a + b, 0) / refreshes.length).toFixed(1)}, max ${Math.max(...refreshes)}`],
      ['REST requests per Node client', `mean ${(restCounts.reduce((a, b) => a + b, 0) / restCounts.length).toFixed(1)}, max ${Math.max(...restCounts)}`],
      ['REST requests host page', String(pages[0].counter.rest)],
      ['REST requests per student page', pages.slice(1).map((p) => p.counter.rest).join(', ')],
      ['views on the exact final state', `${exact} / ${nodes.length + pages.length}`],
      ['voxamel-cloud CPU', `${cloudCpu.toFixed(0)} % of one core over ${elapsed.toFixed(0)} s`],
      ['PostgreSQL CPU (all backends)', `${pgCpu.toFixed(0)} % of one core`],
      ['Node clients CPU (this process)', `${selfCpu.toFixed(0)} % of one core`],
      ['target', 'p95 ≤ 500 ms, max ≤ 1.5 s every phase; all 60 in the quiz within 1 s; every view exact'],
    ];
    const w = Math.max(...rows.map((r) => r[0].length));
    console.log(`battle room, class of ${CLASS_SIZE} (load average before: ${load.toFixed(2)})`);
    for (const [k, v] of rows) console.log(`  ${k.padEnd(w)}  ${v}`);
    if (exact !== nodes.length + pages.length) process.exitCode = 1;
  } finally {
    for (const n of nodes) n.close();
    await Promise.all(nodes.map((n) => n.client.removeAllChannels().catch(() => {})));
    for (const p of pages) await p.context.close().catch(() => {});
    await closeBrowser();
    await stack.stop();
  }
}

await main();
