// voxamel-cloud throughput and latency at 50 connections, on a private stack (durable PostgreSQL as
// `make run` uses it): (a) GET one row by key with a signed-in JWT under a row policy, (b) POST one
// row, (c) a procedure call; beside them pgbench select-only on the same cluster. Prints a table.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startStack } from '../lib/services.mjs';
import { psql, wrk as wrkRun } from './wrk.mjs';

const CONNECTIONS = 50;
const SECONDS = Number(process.env.BENCH_SECONDS || 10); // BENCH_SECONDS shortens or lengthens each case
const WARMUP = 3;
const ROWS = 10000;
const run = (url, script, seconds) => wrkRun(url, script, seconds, { threads: 2, connections: CONNECTIONS });

function luaScript(dir, name, { method, path: target, body, headers }) {
  const lines = [`wrk.method = "${method}"`];
  for (const [k, v] of Object.entries(headers)) lines.push(`wrk.headers["${k}"] = "${v}"`);
  lines.push('counter = 0', 'request = function()', '  counter = counter + 1', `  local id = counter % ${ROWS} + 1`);
  lines.push(`  return wrk.format(nil, ${target}, nil, ${body ?? 'nil'})`, 'end');
  const file = path.join(dir, `${name}.lua`);
  writeFileSync(file, lines.join('\n') + '\n');
  return file;
}

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

function pgbench(dbUrl, dir) {
  const benchUrl = dbUrl.replace(/\/postgres$/, '/bench');
  psql(dbUrl, 'drop database if exists bench; create database bench;');
  execFileSync('pgbench', ['-i', '-s', '10', '-q', benchUrl], { stdio: 'ignore' });
  spawnSync('pgbench', ['-S', '-M', 'prepared', '-c', String(CONNECTIONS), '-j', '2', '-T', String(WARMUP), benchUrl], { stdio: 'ignore' });
  const logDir = path.join(dir, 'pgbench');
  execFileSync('mkdir', ['-p', logDir]);
  const r = spawnSync('pgbench', ['-S', '-M', 'prepared', '-c', String(CONNECTIONS), '-j', '2', '-T', String(SECONDS), '-l',
    `--log-prefix=${path.join(logDir, 'tx')}`, benchUrl], { encoding: 'utf8', cwd: logDir });
  if (r.status !== 0) throw new Error(`pgbench failed: ${r.stderr}`);
  const tps = Number(/tps = ([\d.]+)/.exec(r.stdout)[1]);
  const times = [];
  for (const f of readdirSync(logDir)) {
    for (const line of readFileSync(path.join(logDir, f), 'utf8').split('\n')) {
      const t = Number(line.split(' ')[2]);
      if (Number.isFinite(t) && line) times.push(t / 1000);
    }
  }
  times.sort((a, b) => a - b);
  return { rps: tps, p50: percentile(times, 50), p99: percentile(times, 99), errors: 0 };
}

async function main() {
  const load = os.loadavg()[0];
  const stack = await startStack({ private: true, env: { VOXAMEL_PG_EPHEMERAL: '' } });
  const dir = mkdtempSync(path.join(os.tmpdir(), 'voxamel-bench-'));
  try {
    const admin = await fetch(`${stack.url}/auth/v1/admin/users`, {
      method: 'POST',
      headers: { apikey: stack.serviceKey, authorization: `Bearer ${stack.serviceKey}`, 'content-type': 'application/json' },
      body: JSON.stringify({ email: 'bench@example.vn', password: 'bench-password', email_confirm: true }),
    }).then((r) => r.json());
    const uid = admin.id;
    psql(stack.dbUrl, `
      create table bench_items (id bigint primary key, owner_id uuid not null, title text not null, score numeric(5,2),
                                created_at timestamptz not null default now());
      alter table bench_items enable row level security;
      create policy bench_items_own on bench_items for select to authenticated using (owner_id = auth.uid());
      insert into bench_items select g, '${uid}', 'Câu hỏi số ' || g, (g % 100) / 10.0, now() from generate_series(1, ${ROWS}) g;
      create table bench_posts (id bigint generated always as identity primary key, owner_id uuid not null default auth.uid(),
                                title text not null, score numeric(5,2), created_at timestamptz not null default now());
      alter table bench_posts enable row level security;
      create policy bench_posts_insert on bench_posts for insert to authenticated with check (owner_id = auth.uid());
      create function bench_lookup(p_id bigint) returns json language sql stable as
        $$ select json_build_object('id', id, 'title', title, 'score', score) from bench_items where id = p_id $$;
      vacuum analyze bench_items;
      notify pgrst, 'reload schema';`);
    const session = await fetch(`${stack.url}/auth/v1/token?grant_type=password`, {
      method: 'POST', headers: { apikey: stack.publishableKey, 'content-type': 'application/json' },
      body: JSON.stringify({ email: 'bench@example.vn', password: 'bench-password' }),
    }).then((r) => r.json());
    await new Promise((ok) => setTimeout(ok, 300));
    const headers = {
      apikey: stack.publishableKey, Authorization: `Bearer ${session.access_token}`, 'Content-Type': 'application/json',
    };
    const probe = await fetch(`${stack.url}/rest/v1/bench_items?id=eq.1&select=*`, { headers }).then((r) => r.json());
    if (!Array.isArray(probe) || probe.length !== 1) throw new Error(`setup check failed: ${JSON.stringify(probe)}`);

    const cases = [
      ['(a) GET one row by key (JWT, row policy)', luaScript(dir, 'get', {
        method: 'GET', path: '"/rest/v1/bench_items?id=eq." .. id .. "&select=*"', headers,
      })],
      ['(b) POST one row (return=minimal)', luaScript(dir, 'post', {
        method: 'POST', path: '"/rest/v1/bench_posts"', headers: { ...headers, Prefer: 'return=minimal' },
        body: `'{"title":"Bài ' .. id .. '","score":7.5}'`,
      })],
      ['(c) RPC bench_lookup(p_id)', luaScript(dir, 'rpc', {
        method: 'POST', path: '"/rest/v1/rpc/bench_lookup"', headers, body: `'{"p_id":' .. id .. '}'`,
      })],
    ];
    const rows = [];
    for (const [name, script] of cases) {
      run(stack.url, script, WARMUP);
      rows.push([name, run(stack.url, script, SECONDS)]);
    }
    rows.push(['pgbench select-only (-S, prepared)', pgbench(stack.dbUrl, dir)]);

    const f = (x, d = 1) => (Number.isFinite(x) ? x.toFixed(d) : '?');
    console.log(`voxamel-cloud at ${CONNECTIONS} connections, ${SECONDS} s per case, ${os.cpus().length} cores (load ${load.toFixed(1)} at start)`);
    console.log('| case | requests/s | p50 ms | p99 ms | errors |');
    console.log('|---|---:|---:|---:|---:|');
    for (const [name, r] of rows) console.log(`| ${name} | ${f(r.rps, 0)} | ${f(r.p50, 2)} | ${f(r.p99, 2)} | ${r.errors} |`);
    const get = rows[0][1];
    const pg = rows[3][1];
    console.log('');
    console.log(`ratio pgbench select / (a) GET: ${f(pg.rps / get.rps, 2)}× per request (target at most 2×)`);
    console.log(`(a) target ≥ 4000 requests/s: ${get.rps >= 4000 ? 'met' : 'NOT met'}; p99 < 25 ms: ${get.p99 < 25 ? 'met' : 'NOT met'}`);
  } finally {
    await stack.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e.stack || e.message || e);
  process.exit(1);
});
