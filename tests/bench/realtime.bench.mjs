// Realtime fan-out under row policies: 200 signed-in subscribers (each its own socket and user) on
// one filtered channel of a table whose policy is a membership subquery, 50 updates per second for
// 30 seconds from another connection. Delivery latency is measured from the update being sent to
// the change arriving at each subscriber; every subscriber must receive every update. Prints a table.
import { spawn } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { readFileSync, readdirSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createClient } from '@supabase/supabase-js';
import WebSocket from 'ws';
import { startStack } from '../lib/services.mjs';
import { signJwt, sql, waitForSchema } from '../../cloud/tests/helpers.mjs';

const SUBSCRIBERS = Number(process.env.BENCH_SUBSCRIBERS || 200);
const RATE = 50;
const SECONDS = Number(process.env.BENCH_SECONDS || 30);
const HZ = 100;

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

function percentile(sorted, p) {
  return sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] : NaN;
}

async function main() {
  const load = os.loadavg()[0];
  const stack = await startStack({ private: true, env: { VOXAMEL_PG_EPHEMERAL: '' } });
  const clients = [];
  try {
    sql(stack, FIXTURE);
    await waitForSchema(stack, '/rest/v1/rtb_scores?select=id&limit=1');
    const room = `battle-${randomUUID().slice(0, 8)}`;
    const users = Array.from({ length: SUBSCRIBERS }, () => randomUUID());
    sql(stack, `insert into rtb_members (room, user_id) select '${room}', unnest('{${users.join(',')}}'::uuid[]);
                insert into rtb_scores (room, player) values ('${room}', 'Lớp 10A1');`);
    const secret = stack.jwtSecret();
    const now = Math.floor(Date.now() / 1000);

    // Subscribers: one socket per user, each with the user's token, as the page opens a battle room.
    const seen = users.map(() => new Set());
    const latencies = [];
    await Promise.all(users.map(async (sub, i) => {
      const token = signJwt(secret, { sub, role: 'authenticated', aud: 'authenticated', iat: now, exp: now + 3600 });
      const c = createClient(stack.url, stack.publishableKey, {
        auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
        realtime: { transport: WebSocket, accessToken: async () => token },
      });
      c.realtime.setAuth(token);
      clients.push(c);
      await new Promise((ok, fail) => {
        c.channel(room)
          .on('postgres_changes', { event: 'UPDATE', schema: 'public', table: 'rtb_scores', filter: `room=eq.${room}` }, (p) => {
            latencies.push(Date.now() - p.new.sent_at_ms);
            seen[i].add(p.new.seq);
          })
          .subscribe((status, err) => {
            if (status === 'SUBSCRIBED') ok();
            else if (status === 'CHANNEL_ERROR' || status === 'TIMED_OUT') fail(err ?? new Error(status));
          });
      });
    }));

    // The writer: one psql session sending an update every 20 ms.
    const psql = spawn('psql', [stack.dbUrl, '-X', '-q', '-v', 'ON_ERROR_STOP=1'], { stdio: ['pipe', 'ignore', 'inherit'] });
    const cloudPid = Number(readFileSync(path.join(stack.dataDir, 'cloud.pid'), 'utf8'));
    const pgPids = postgresPids(stack.dataDir);
    const pgTicks = () => pgPids.reduce((a, p) => a + cpuTicks(p), 0);
    const cloud0 = cpuTicks(cloudPid);
    const pg0 = pgTicks();
    const self0 = process.cpuUsage();
    const t0 = Date.now();
    const total = RATE * SECONDS;
    for (let seq = 1; seq <= total; seq++) {
      const due = t0 + (seq * 1000) / RATE;
      const wait = due - Date.now();
      if (wait > 0) await sleep(wait);
      psql.stdin.write(`update rtb_scores set score = score + 1, seq = ${seq}, sent_at_ms = ${Date.now()} where room = '${room}';\n`);
    }
    const sendEnd = Date.now();
    const deadline = Date.now() + 15000;
    while (Date.now() < deadline && seen.some((s) => s.size < total)) await sleep(50);
    const elapsed = (sendEnd - t0) / 1000;
    const cloudCpu = ((cpuTicks(cloudPid) - cloud0) / HZ / elapsed) * 100;
    const pgCpu = ((pgTicks() - pg0) / HZ / elapsed) * 100;
    const selfUse = process.cpuUsage(self0);
    const selfCpu = ((selfUse.user + selfUse.system) / 1e6 / elapsed) * 100;
    psql.stdin.end();

    latencies.sort((a, b) => a - b);
    const delivered = seen.reduce((a, s) => a + s.size, 0);
    const expected = total * SUBSCRIBERS;
    const rows = [
      ['subscribers (one socket and user each)', String(SUBSCRIBERS)],
      ['updates sent', `${total} (${RATE}/s for ${SECONDS} s)`],
      ['changes delivered / expected', `${delivered} / ${expected}`],
      ['lost', String(expected - delivered)],
      ['latency p50', `${percentile(latencies, 50)} ms`],
      ['latency p99', `${percentile(latencies, 99)} ms`],
      ['latency max', `${latencies[latencies.length - 1]} ms`],
      ['voxamel-cloud CPU', `${cloudCpu.toFixed(0)} % of one core`],
      ['PostgreSQL CPU (all backends)', `${pgCpu.toFixed(0)} % of one core`],
      ['benchmark clients CPU', `${selfCpu.toFixed(0)} % of one core`],
      ['target', 'p99 < 100 ms, nothing lost'],
    ];
    const w = Math.max(...rows.map((r) => r[0].length));
    console.log(`realtime fan-out with row policies (load average before: ${load.toFixed(2)})`);
    for (const [k, v] of rows) console.log(`  ${k.padEnd(w)}  ${v}`);
    if (delivered !== expected) process.exitCode = 1;
  } finally {
    await Promise.all(clients.map((c) => c.removeAllChannels().catch(() => {})));
    await stack.stop();
  }
}

await main();
