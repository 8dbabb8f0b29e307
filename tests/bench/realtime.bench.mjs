// Realtime fan-out under row policies, in two shapes: a busy room (200 signed-in subscribers, 50
// updates a second for 30 s) and a whole school online at once (2,000 subscribers, 5 updates a second
// for 60 s, with the REST reads such a school makes beside it). Each subscriber has its own socket and
// user, on one filtered channel of a table whose policy is a membership subquery; the updates come
// from another connection. Delivery latency runs from the update being sent to the change arriving
// at each subscriber; every subscriber must receive every update. The subscribers run on two worker
// threads (a school's pages are separate machines: one thread decoding 2,000 sockets would measure
// its own queue). The service's memory per socket is its resident memory after the sockets joined,
// less before, over their number. Where the time goes is printed too: the service logs each change's
// stages (VOXAMEL_REALTIME_STAGES: commit to arrival, first and last check answer, last hand-over to
// the worker threads, last writes started), and the clients report the spread from the first to the
// last subscriber of an update and how late their threads' event loops ran. Prints a table each,
// every figure with its target where it has one.
import { spawn } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { monitorEventLoopDelay } from 'node:perf_hooks';
import { Worker, isMainThread, parentPort, workerData } from 'node:worker_threads';
import { createClient } from '@supabase/supabase-js';
import WebSocket from 'ws';
import { startStack } from '../lib/services.mjs';
import { signJwt, sql, waitForSchema } from '../../cloud/tests/helpers.mjs';

const SCENARIOS = [
  { name: 'a busy room', subscribers: 200, rate: 50, seconds: 30, restRate: 0 },
  // A school's pages reach the service from one address (its network's): the operator raises the
  // connection caps, which otherwise refuse the 257th socket of one address.
  { name: 'a school online at once', subscribers: 2000, rate: 5, seconds: 60, restRate: 50,
    flags: '--max-connections 5000 --max-connections-per-address 5000' },
];
const HZ = 100;
const PAGE = 4096;
const CLIENT_THREADS = 2;
const P99_TARGET_MS = 100;

const FIXTURE = `
create table rtb_members (room text not null, user_id uuid not null, primary key (room, user_id));
alter table rtb_members enable row level security;
create policy rtb_members_own on rtb_members for select to authenticated using (user_id = auth.uid());
create table rtb_scores (
  id bigint generated always as identity primary key,
  room text not null,
  player text not null,
  score integer not null default 0,
  seq integer not null default 0,
  sent_at_ms bigint not null default 0,
  updated_at timestamptz not null default now()
);
alter table rtb_scores enable row level security;
create policy rtb_scores_room on rtb_scores for select to authenticated
  using (exists (select 1 from rtb_members m where m.room = rtb_scores.room and m.user_id = auth.uid()));
alter table rtb_scores replica identity full;
alter publication supabase_realtime add table rtb_scores;
notify pgrst, 'reload schema';
`;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function cpuTicks(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return Number(f[11]) + Number(f[12]); // utime + stime
  } catch {
    return 0;
  }
}

/** The PostgreSQL server and every backend it started. */
function postgresPids(dataDir) {
  const master = Number(readFileSync(path.join(dataDir, 'pg', 'data', 'postmaster.pid'), 'utf8').split('\n')[0]);
  const pids = [master];
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === master) pids.push(Number(d));
    } catch {
      // gone meanwhile
    }
  }
  return pids;
}

/** Resident memory of a process, in bytes. */
function rssBytes(pid) {
  try {
    return Number(readFileSync(`/proc/${pid}/statm`, 'utf8').split(' ')[1]) * PAGE;
  } catch {
    return 0;
  }
}

function percentile(sorted, p) {
  return sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] : NaN;
}

async function scenario({ name, subscribers: SUBSCRIBERS, rate: RATE, seconds: SECONDS, restRate: REST_RATE, flags = '' }) {
  const load = os.loadavg()[0];
  const stack = await startStack({
    private: true,
    env: { VOXAMEL_PG_EPHEMERAL: '', VOXAMEL_CLOUD_FLAGS: flags, VOXAMEL_REALTIME_STAGES: '1' },
  });
  const workers = [];
  try {
    sql(stack, FIXTURE);
    await waitForSchema(stack, '/rest/v1/rtb_scores?select=id&limit=1');
    const room = `battle-${randomUUID().slice(0, 8)}`;
    const users = Array.from({ length: SUBSCRIBERS }, () => randomUUID());
    sql(stack, `insert into rtb_members (room, user_id) select '${room}', unnest('{${users.join(',')}}'::uuid[]);
                insert into rtb_scores (room, player) values ('${room}', 'Lớp 10A1');`);
    const secret = stack.jwtSecret();
    const now = Math.floor(Date.now() / 1000);
    const tokens = users.map((sub) => signJwt(secret, { sub, role: 'authenticated', aud: 'authenticated', iat: now, exp: now + 3600 }));
    const cloudPid = Number(readFileSync(path.join(stack.dataDir, 'cloud.pid'), 'utf8'));
    const rss0 = rssBytes(cloudPid);

    // Subscribers: one socket per user, each with the user's token, as the page opens a battle room.
    const threads = Array.from({ length: CLIENT_THREADS }, (_, t) => {
      const mine = users.map((_, i) => i).filter((i) => i % CLIENT_THREADS === t);
      return new Worker(new URL(import.meta.url), {
        workerData: { url: stack.url, key: stack.publishableKey, room, tokens: mine.map((i) => tokens[i]) },
      });
    });
    workers.push(...threads);
    const ask = (w, type, extra = {}) => new Promise((ok, fail) => {
      const onMessage = (m) => {
        if (m.type !== type) return;
        w.off('message', onMessage);
        if (m.error) fail(new Error(m.error));
        else ok(m);
      };
      w.on('message', onMessage);
      w.postMessage({ type, ...extra });
    });
    await Promise.all(threads.map((w) => ask(w, 'join')));
    await sleep(1000);
    const perSocket = (rssBytes(cloudPid) - rss0) / SUBSCRIBERS;

    // REST reads beside the changes: subscribers in turn read the room's row through its policy.
    const reads = [];
    let readErrors = 0;
    const readOnce = async (i) => {
      const t = Date.now();
      const r = await fetch(`${stack.url}/rest/v1/rtb_scores?room=eq.${room}&select=score,seq`, {
        headers: { apikey: stack.publishableKey, authorization: `Bearer ${tokens[i % SUBSCRIBERS]}` },
      });
      const rows = r.ok ? await r.json() : null;
      if (!Array.isArray(rows) || rows.length !== 1) readErrors++;
      reads.push(Date.now() - t);
    };

    // The writer: one psql session sending an update every 1000/RATE ms.
    const psql = spawn('psql', [stack.dbUrl, '-X', '-q', '-v', 'ON_ERROR_STOP=1'], { stdio: ['pipe', 'ignore', 'inherit'] });
    // Backends that start during the run (the service's check connections open on the first change) count from zero.
    const pgStart = new Map(postgresPids(stack.dataDir).map((p) => [p, cpuTicks(p)]));
    const pgUsed = () => postgresPids(stack.dataDir).reduce((a, p) => a + cpuTicks(p) - (pgStart.get(p) ?? 0), 0);
    const logPath = path.join(stack.dataDir, 'cloud.log');
    const logFrom = statSync(logPath).size;
    const cloud0 = cpuTicks(cloudPid);
    const self0 = process.cpuUsage();
    const t0 = Date.now();
    const total = RATE * SECONDS;
    const pendingReads = [];
    let readNo = 0;
    const reader = REST_RATE > 0 && setInterval(() => {
      for (let k = 0; k < REST_RATE / 10; k++) pendingReads.push(readOnce(readNo++).catch(() => { readErrors++; }));
    }, 100);
    for (let seq = 1; seq <= total; seq++) {
      const due = t0 + (seq * 1000) / RATE;
      const wait = due - Date.now();
      if (wait > 0) await sleep(wait);
      psql.stdin.write(`update rtb_scores set score = score + 1, seq = ${seq}, sent_at_ms = ${Date.now()} where room = '${room}';\n`);
    }
    if (reader) clearInterval(reader);
    const sendEnd = Date.now();
    await Promise.all(threads.map((w) => ask(w, 'finish', { total, waitMs: 15000 })));
    await Promise.all(pendingReads);
    const elapsed = (sendEnd - t0) / 1000;
    const cloudCpu = ((cpuTicks(cloudPid) - cloud0) / HZ / elapsed) * 100;
    const pgCpu = (pgUsed() / HZ / elapsed) * 100;
    const selfUse = process.cpuUsage(self0);
    const selfCpu = ((selfUse.user + selfUse.system) / 1e6 / elapsed) * 100;
    psql.stdin.end();

    const results = await Promise.all(threads.map((w) => ask(w, 'report')));
    const latencies = results.flatMap((r) => r.latencies).sort((a, b) => a - b);
    // Per update, its first arrival anywhere: the service's own path (replication, checks, first write).
    const first = new Map();
    for (const r of results) for (const [seq, ms] of r.first) first.set(seq, Math.min(first.get(seq) ?? Infinity, ms));
    const firsts = [...first.values()].sort((a, b) => a - b);
    // Per update, its last arrival anywhere less its first: the fan-out and the clients' own decoding.
    const last = new Map();
    for (const r of results) for (const [seq, ms] of r.last) last.set(seq, Math.max(last.get(seq) ?? -Infinity, ms));
    const spreads = [...last].map(([seq, ms]) => ms - first.get(seq)).sort((a, b) => a - b);
    const loopDelay = Math.max(...results.map((r) => r.loopDelayP99));
    const loopDelayMax = Math.max(...results.map((r) => r.loopDelayMax));
    // The service's own stages of each change of this run (ms after the change reached the hub).
    const stages = { commit_to_arrival: [], check_start: [], first_answer: [], last_answer: [], last_handover: [], written: [] };
    for (const line of readFileSync(logPath, 'utf8').slice(logFrom).split('\n')) {
      const at = line.indexOf('realtime stages: ');
      if (at < 0 || !line.includes(`subscribers=${SUBSCRIBERS} `)) continue;
      for (const [, k, v] of line.slice(at).matchAll(/(\w+)=(-?[\d.]+)/g)) if (stages[k]) stages[k].push(Number(v));
    }
    for (const k in stages) stages[k].sort((a, b) => a - b);
    const pp = (xs) => `${percentile(xs, 50)?.toFixed?.(1)} / ${percentile(xs, 99)?.toFixed?.(1)} ms`;
    reads.sort((a, b) => a - b);
    const delivered = results.reduce((a, r) => a + r.delivered, 0);
    const expected = total * SUBSCRIBERS;
    const p99 = percentile(latencies, 99);
    const verdict = (ok) => (ok ? 'met' : 'NOT met');
    const rows = [
      ['subscribers (one socket and user each)', String(SUBSCRIBERS)],
      ['updates sent', `${total} (${RATE}/s for ${SECONDS} s)`],
      ['changes delivered / expected', `${delivered} / ${expected}`],
      ['lost', String(expected - delivered), 'none', verdict(delivered === expected)],
      ['latency p50', `${percentile(latencies, 50)} ms`],
      ['latency p99', `${p99} ms`, `< ${P99_TARGET_MS} ms`, verdict(p99 < P99_TARGET_MS)],
      ['latency max', `${latencies[latencies.length - 1]} ms`],
      ['latency to the first subscriber p50 / p99', `${percentile(firsts, 50)} / ${percentile(firsts, 99)} ms`],
      ['first to last subscriber of an update p50 / p99', `${percentile(spreads, 50)} / ${percentile(spreads, 99)} ms`],
      [`service: commit to the hub p50 / p99 (${stages.written.length} changes)`, pp(stages.commit_to_arrival)],
      ['service: hub to the checks started p50 / p99', pp(stages.check_start)],
      ['service: hub to the first check answer p50 / p99', pp(stages.first_answer)],
      ['service: hub to the last check answer p50 / p99', pp(stages.last_answer)],
      ['service: hub to the last hand-over p50 / p99', pp(stages.last_handover)],
      ['service: hub to the last writes started p50 / p99', pp(stages.written)],
      ['client threads event-loop delay p99 / max', `${loopDelay.toFixed(1)} / ${loopDelayMax.toFixed(1)} ms`],
      ...(REST_RATE > 0
        ? [['REST reads beside it', `${reads.length} (${REST_RATE}/s), ${readErrors} failed, p50 ${percentile(reads, 50)} ms, p99 ${percentile(reads, 99)} ms`]]
        : []),
      ['voxamel-cloud memory per socket', `${(perSocket / 1024).toFixed(1)} KiB (resident after the joins less before, over ${SUBSCRIBERS})`],
      ['voxamel-cloud CPU', `${cloudCpu.toFixed(0)} % of one core`],
      ['PostgreSQL CPU (all backends)', `${pgCpu.toFixed(0)} % of one core`],
      ['benchmark clients CPU', `${selfCpu.toFixed(0)} % of one core (${CLIENT_THREADS} threads)`],
    ];
    const w = Math.max(...rows.map((r) => r[0].length));
    const v = Math.max(...rows.map((r) => r[1].length));
    console.log(`realtime fan-out with row policies, ${name} (load average before: ${load.toFixed(2)}, after: ${os.loadavg()[0].toFixed(2)})`);
    for (const [k, value, target, status] of rows)
      console.log(`  ${k.padEnd(w)}  ${value.padEnd(v)}${target ? `  target ${target}: ${status}` : ''}`.trimEnd());
    if (delivered !== expected) process.exitCode = 1;
  } finally {
    await Promise.all(workers.map((w) => w.terminate()));
    await stack.stop();
  }
}

/**
 * One thread of subscribers: joins its sockets a hundred at a time (as a school's pages open over a
 * few seconds), records when each update arrives, and answers the main thread's join/finish/report.
 */
async function subscriberThread({ url, key, room, tokens }) {
  const clients = [];
  const seen = tokens.map(() => new Set());
  const latencies = [];
  const first = new Map(); // seq → its earliest latency here
  const last = new Map(); // seq → its latest latency here
  const loop = monitorEventLoopDelay({ resolution: 5 });
  const join = async (i) => {
    const token = tokens[i];
    const c = createClient(url, key, {
      auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
      realtime: { transport: WebSocket, accessToken: async () => token },
    });
    c.realtime.setAuth(token);
    clients.push(c);
    await new Promise((ok, fail) => {
      c.channel(room)
        .on('postgres_changes', { event: 'UPDATE', schema: 'public', table: 'rtb_scores', filter: `room=eq.${room}` }, (p) => {
          const ms = Date.now() - p.new.sent_at_ms;
          latencies.push(ms);
          if (!(first.get(p.new.seq) <= ms)) first.set(p.new.seq, ms);
          if (!(last.get(p.new.seq) >= ms)) last.set(p.new.seq, ms);
          seen[i].add(p.new.seq);
        })
        .subscribe((status, err) => {
          if (status === 'SUBSCRIBED') ok();
          else if (status === 'CHANNEL_ERROR' || status === 'TIMED_OUT') fail(err ?? new Error(status));
        });
    });
  };
  parentPort.on('message', async (m) => {
    try {
      if (m.type === 'join') {
        for (let i = 0; i < tokens.length; i += 100) {
          await Promise.all(tokens.slice(i, i + 100).map((_, k) => join(i + k)));
        }
        loop.enable();
        parentPort.postMessage({ type: 'join' });
      } else if (m.type === 'finish') {
        const deadline = Date.now() + m.waitMs;
        while (Date.now() < deadline && seen.some((x) => x.size < m.total)) await sleep(50);
        parentPort.postMessage({ type: 'finish' });
      } else if (m.type === 'report') {
        const delivered = seen.reduce((a, x) => a + x.size, 0);
        loop.disable();
        parentPort.postMessage({
          type: 'report', latencies, first: [...first], last: [...last], delivered,
          loopDelayP99: loop.percentile(99) / 1e6, loopDelayMax: loop.max / 1e6,
        });
      }
    } catch (e) {
      parentPort.postMessage({ type: m.type, error: String(e?.stack ?? e) });
    }
  });
}

if (!isMainThread) {
  await subscriberThread(workerData);
} else {
  // BENCH_SCENARIO picks one by its position (1, 2); both run otherwise.
  const only = Number(process.env.BENCH_SCENARIO || 0);
  for (const [i, sc] of SCENARIOS.entries()) {
    if (!only || only === i + 1) await scenario(sc);
  }
}
