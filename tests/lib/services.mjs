// Services for tests, each on a free loopback port and stopped by the caller:
// - `startSite()` serves the built page with its hosting headers (for tests that need no database);
// - `startStack()` gives a PostgreSQL + voxamel-cloud stack (the one shared by this test run when
//   scripts/test-e2e.sh started it, else a private one).
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import { spawn, spawnSync } from 'node:child_process';
import { readFileSync, existsSync, mkdtempSync, chmodSync, rmSync } from 'node:fs';
import path from 'node:path';
import { ROOT } from '../../scripts/config.mjs';

export const PAGE_DIR = path.join(ROOT, 'build', 'app');

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.unref();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

function parseHeadersFile(text) {
  return text.split('\n').filter((l) => /^\s+\S/.test(l)).map((l) => {
    const i = l.indexOf(':');
    return [l.slice(0, i).trim(), l.slice(i + 1).trim()];
  });
}

/** The built page at `/` (and `/index.html`), with the headers of `_headers`; `dir` holds another build. */
export async function startSite({ dir = PAGE_DIR } = {}) {
  const headers = parseHeadersFile(readFileSync(path.join(dir, '_headers'), 'utf8'));
  const server = http.createServer((req, res) => {
    const p = new URL(req.url, 'http://x').pathname;
    if (p !== '/' && p !== '/index.html') {
      res.writeHead(404).end();
      return;
    }
    for (const [k, v] of headers) res.setHeader(k, v);
    res.setHeader('Content-Type', 'text/html; charset=utf-8');
    res.end(readFileSync(path.join(dir, 'index.html')));
  });
  const port = await freePort();
  await new Promise((r) => server.listen(port, '127.0.0.1', r));
  return { url: `http://127.0.0.1:${port}/`, stop: () => new Promise((r) => server.close(r)) };
}

export function cloudBuilt() {
  return existsSync(path.join(ROOT, 'build', 'voxamel-cloud'));
}

// ---- the database stack ----

const STACK_SH = path.join(ROOT, 'scripts', 'stack.sh');

function runStack(args, env) {
  return new Promise((resolve, reject) => {
    const child = spawn(STACK_SH, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stdout.on('data', (d) => { out += d; });
    child.stderr.on('data', (d) => { err += d; });
    child.on('error', reject);
    child.on('close', (code) => (code === 0 ? resolve(out) : reject(new Error(`stack.sh ${args.join(' ')} failed:\n${err || out}`))));
  });
}

/** Reads the NAME=value lines of `stack.sh env` (values are shell-quoted with printf %q). */
function parseEnv(text) {
  const vars = {};
  for (const line of text.split('\n')) {
    const m = /^([A-Z_]+)=(.*)$/.exec(line);
    if (m) vars[m[1]] = m[2].replace(/\\(.)/g, '$1');
  }
  return vars;
}

function describeStack(vars, dataDir, extra) {
  const secretFile = dataDir && path.join(dataDir, 'state', 'jwt_secret');
  return {
    url: vars.VOXAMEL_URL,
    dbUrl: vars.VOXAMEL_DB_URL,
    publishableKey: vars.VOXAMEL_PUBLISHABLE_KEY,
    serviceKey: vars.VOXAMEL_SERVICE_KEY,
    dataDir,
    /** The service's JWT secret, for tests that forge tokens (expired, other audience...). */
    jwtSecret: () => readFileSync(secretFile, 'utf8').trim(),
    log: () => (dataDir && existsSync(path.join(dataDir, 'cloud.log')) ? readFileSync(path.join(dataDir, 'cloud.log'), 'utf8') : ''),
    ...extra,
  };
}

/**
 * A PostgreSQL + voxamel-cloud stack: {url, dbUrl, publishableKey, serviceKey, dataDir, jwtSecret(), log(), stop()}.
 * Without options it is the stack shared by this test run (scripts/test-e2e.sh exports VOXAMEL_URL
 * and friends; `stop` then does nothing), or a private one when there is none. `{ private: true }`
 * always starts a private stack in a temporary folder on free ports, with `env` added to its settings
 * (for example VOXAMEL_GOOGLE_CLIENT_ID); it also offers `restart()` (same cluster and state).
 * scripts/test-e2e.sh runs the files that call it one after another; files without it run beside them.
 */
export async function startStack({ private: own = false, env = {} } = {}) {
  if (!own && process.env.VOXAMEL_URL) {
    return describeStack(process.env, process.env.VOXAMEL_DATA_DIR, { shared: true, stop: async () => {} });
  }
  const dataDir = mkdtempSync(path.join(os.tmpdir(), 'voxamel-stack-'));
  chmodSync(dataDir, 0o755); // the postgres user must reach the cluster inside it
  const stackEnv = {
    VOXAMEL_DATA_DIR: dataDir,
    VOXAMEL_CLOUD_LISTEN: `127.0.0.1:${await freePort()}`,
    VOXAMEL_PG_PORT: String(await freePort()),
    VOXAMEL_PG_EPHEMERAL: '1',
    ...env,
  };
  let stopped = false;
  const stopNow = () => {
    if (stopped) return;
    stopped = true;
    spawnSync(STACK_SH, ['stop'], { env: { ...process.env, ...stackEnv }, stdio: 'ignore' });
    rmSync(dataDir, { recursive: true, force: true });
  };
  process.once('exit', stopNow); // a crashed test run must not leave servers behind
  try {
    await runStack(['start'], stackEnv);
  } catch (e) {
    stopNow();
    throw e;
  }
  const vars = parseEnv(await runStack(['env'], stackEnv));
  return describeStack(vars, dataDir, {
    shared: false,
    env: stackEnv,
    restart: async () => {
      await runStack(['stop'], stackEnv);
      await runStack(['start'], stackEnv);
    },
    stop: async () => {
      if (stopped) return;
      await runStack(['stop'], stackEnv).catch(() => {});
      stopNow();
    },
  });
}

/**
 * Opens the page a stack serves, pointed at that stack's project (as if the person had chosen it),
 * and waits until start-up has finished, so the page's own `SBConfig`, `Cloud` and `Auth` are ready.
 */
export async function openPageOnStack(page, stack, query = '') {
  await page.addInitScript(({ url, key }) => {
    if (!localStorage.getItem('sb_url')) {
      localStorage.setItem('sb_url', url);
      localStorage.setItem('sb_key', key);
    }
  }, { url: stack.url.replace(/\/$/, ''), key: stack.publishableKey });
  await page.goto(stack.url + '/' + query);
  await page.waitForSelector('html[data-booted]');
}
