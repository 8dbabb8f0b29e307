// voxamel-cloud under attack, on a private stack: ordinary signed-in GETs (one row by key under a row
// policy, wrk at 8 connections) alone, while 16 anonymous worst-case reads run without pause (32 embeds,
// the most a request may have, over every row), and while 1,000 idle connections are held from one
// address. Prints requests/s, p50/p99 and the service's memory. Target: p99 of the ordinary reads
// under 50 ms in each case.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { startStack } from '../lib/services.mjs';
import { psql, wrk as wrkRun } from './wrk.mjs';

const CONNECTIONS = 8;
const SECONDS = Number(process.env.BENCH_SECONDS || 10);
const WARMUP = 2;
const ROWS = 2000;
const run = (url, script, seconds) => wrkRun(url, script, seconds, { threads: 1, connections: CONNECTIONS });
const HOSTILE_READS = 16;
const EMBEDS = 32;
const IDLE_CONNECTIONS = 1000;

function rssMb(pid) {
  try {
    const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
    return m ? Number(m[1]) / 1024 : NaN;
  } catch {
    return NaN;
  }
}

/** Anonymous worst-case reads, HOSTILE_READS at a time, until stopped: {stop() → {reads, statuses}}. */
function hostileReads(stack) {
  const select = ['id', ...Array.from({ length: EMBEDS }, (_, i) => `e${i}:bench_owners(id,name)`)].join(',');
  const url = `${stack.url}/rest/v1/bench_items?select=${select}`;
  let running = true;
  let reads = 0;
  const statuses = {};
  const lanes = Array.from({ length: HOSTILE_READS }, async () => {
    while (running) {
      try {
        const r = await fetch(url, { headers: { apikey: stack.publishableKey } });
        await r.arrayBuffer();
        statuses[r.status] = (statuses[r.status] || 0) + 1;
      } catch {
        statuses.error = (statuses.error || 0) + 1;
      }
      reads++;
    }
  });
  return {
    stop: async () => {
      running = false;
      await Promise.all(lanes);
      return { reads, statuses };
    },
  };
}

/** IDLE_CONNECTIONS sockets from 127.0.0.9 that never send a byte: {accepted(), close()}. */
async function idleFlood(port) {
  const sockets = [];
  let closed = 0;
  for (let i = 0; i < IDLE_CONNECTIONS; i++) {
    const s = net.connect({ host: '127.0.0.1', port, localAddress: '127.0.0.9' });
    s.on('error', () => {});
    s.on('close', () => { closed++; });
    sockets.push(s);
  }
  await Promise.all(sockets.map((s) => new Promise((ok) => { s.once('connect', ok); s.once('close', ok); })));
  await new Promise((ok) => setTimeout(ok, 300));
  return {
    open: () => IDLE_CONNECTIONS - closed,
    close: () => sockets.forEach((s) => s.destroy()),
  };
}

async function main() {
  const load = os.loadavg()[0];
  const stack = await startStack({ private: true, env: { VOXAMEL_PG_EPHEMERAL: '' } });
  const dir = mkdtempSync(path.join(os.tmpdir(), 'voxamel-bench-'));
  const pid = Number(readFileSync(path.join(stack.dataDir, 'cloud.pid'), 'utf8'));
  try {
    const admin = await fetch(`${stack.url}/auth/v1/admin/users`, {
      method: 'POST',
      headers: { apikey: stack.serviceKey, authorization: `Bearer ${stack.serviceKey}`, 'content-type': 'application/json' },
      body: JSON.stringify({ email: 'bench@example.vn', password: 'bench-password', email_confirm: true }),
    }).then((r) => r.json());
    psql(stack.dbUrl, `
      create table bench_owners (id bigint primary key, name text not null);
      alter table bench_owners enable row level security;
      create policy bench_owners_all on bench_owners for select to anon, authenticated using (true);
      insert into bench_owners select g, 'Giáo viên ' || g from generate_series(1, 100) g;
      create table bench_items (id bigint primary key, owner_id uuid not null, teacher bigint references bench_owners (id),
                                title text not null, created_at timestamptz not null default now());
      alter table bench_items enable row level security;
      create policy bench_items_own on bench_items for select to authenticated using (owner_id = auth.uid());
      create policy bench_items_public on bench_items for select to anon using (true);
      insert into bench_items select g, '${admin.id}', g % 100 + 1, 'Câu hỏi số ' || g, now() from generate_series(1, ${ROWS}) g;
      vacuum analyze bench_items, bench_owners;
      notify pgrst, 'reload schema';`);
    const session = await fetch(`${stack.url}/auth/v1/token?grant_type=password`, {
      method: 'POST', headers: { apikey: stack.publishableKey, 'content-type': 'application/json' },
      body: JSON.stringify({ email: 'bench@example.vn', password: 'bench-password' }),
    }).then((r) => r.json());
    await new Promise((ok) => setTimeout(ok, 300));
    const script = path.join(dir, 'get.lua');
    writeFileSync(script, [
      'wrk.method = "GET"',
      `wrk.headers["apikey"] = "${stack.publishableKey}"`,
      `wrk.headers["Authorization"] = "Bearer ${session.access_token}"`,
      'counter = 0',
      'request = function()',
      '  counter = counter + 1',
      `  return wrk.format(nil, "/rest/v1/bench_items?id=eq." .. (counter % ${ROWS} + 1) .. "&select=*", nil, nil)`,
      'end',
    ].join('\n') + '\n');
    const probe = await fetch(`${stack.url}/rest/v1/bench_items?id=eq.1&select=*`, {
      headers: { apikey: stack.publishableKey, authorization: `Bearer ${session.access_token}` },
    }).then((r) => r.json());
    if (!Array.isArray(probe) || probe.length !== 1) throw new Error(`setup check failed: ${JSON.stringify(probe)}`);

    const rows = [];
    run(stack.url, script, WARMUP);
    rows.push(['ordinary GETs alone', run(stack.url, script, SECONDS), rssMb(pid), '']);

    // One hostile read alone, for its own time.
    const t = performance.now();
    const one = await fetch(`${stack.url}/rest/v1/bench_items?select=id,${Array.from({ length: EMBEDS }, (_, i) => `e${i}:bench_owners(id,name)`).join(',')}`,
      { headers: { apikey: stack.publishableKey } });
    await one.arrayBuffer();
    const oneMs = performance.now() - t;
    const bombT = performance.now();
    const bomb = await fetch(`${stack.url}/rest/v1/bench_items?select=id,${Array.from({ length: 200 }, (_, i) => `p${i}:bench_owners(id)`).join(',')}`,
      { headers: { apikey: stack.publishableKey } });
    await bomb.arrayBuffer();
    const bombMs = performance.now() - bombT;

    const hostile = hostileReads(stack);
    await new Promise((ok) => setTimeout(ok, 500));
    const during = run(stack.url, script, SECONDS);
    const rssHostile = rssMb(pid);
    const h = await hostile.stop();
    rows.push([`while ${HOSTILE_READS} anonymous ${EMBEDS}-embed reads run`, during, rssHostile,
      `${h.reads} hostile reads: ${Object.entries(h.statuses).map(([k, v]) => `${v}×${k}`).join(', ')}`]);

    const flood = await idleFlood(Number(new URL(stack.url).port));
    const floodRun = run(stack.url, script, SECONDS);
    const held = flood.open();
    rows.push([`while ${IDLE_CONNECTIONS} idle connections come from one address`, floodRun, rssMb(pid),
      `${held} held open by the service, ${IDLE_CONNECTIONS - held} refused`]);
    flood.close();

    // A wrong password for a known and for an unknown e-mail: both compute a hash, so both take as long.
    const signInMs = async (email) => {
      const times = [];
      for (let i = 0; i < 5; i++) {
        const t0 = performance.now();
        await fetch(`${stack.url}/auth/v1/token?grant_type=password`, {
          method: 'POST', headers: { apikey: stack.publishableKey, 'content-type': 'application/json' },
          body: JSON.stringify({ email, password: `sai-${i}` }),
        }).then((r) => r.arrayBuffer());
        times.push(performance.now() - t0);
      }
      return times.sort((a, b) => a - b)[2];
    };
    const knownMs = await signInMs('bench@example.vn');
    const unknownMs = await signInMs('khong-co-ai@example.vn');

    const f = (x, d = 1) => (Number.isFinite(x) ? x.toFixed(d) : '?');
    console.log(`voxamel-cloud under attack: ordinary GETs at ${CONNECTIONS} connections, ${SECONDS} s per case, ` +
      `${os.cpus().length} cores (load ${load.toFixed(1)} at start)`);
    console.log('| case | requests/s | p50 ms | p99 ms | errors | service RSS MB | notes |');
    console.log('|---|---:|---:|---:|---:|---:|---|');
    for (const [name, r, rss, note] of rows) {
      console.log(`| ${name} | ${f(r.rps, 0)} | ${f(r.p50, 2)} | ${f(r.p99, 2)} | ${r.errors} | ${f(rss, 0)} | ${note} |`);
    }
    console.log('');
    console.log(`one anonymous ${EMBEDS}-embed read over ${ROWS} rows alone: ${f(oneMs, 0)} ms (status ${one.status}); ` +
      `the 200-embed bomb: ${f(bombMs, 1)} ms (status ${bomb.status})`);
    console.log(`a wrong password, median of 5: known e-mail ${f(knownMs)} ms, unknown e-mail ${f(unknownMs)} ms`);
    for (const [name, r] of rows.slice(1)) console.log(`${name}: p99 < 50 ms ${r.p99 < 50 ? 'met' : 'NOT met'}`);
  } finally {
    await stack.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e.stack || e.message || e);
  process.exit(1);
});
