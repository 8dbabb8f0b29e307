// A throwaway PostgreSQL 15 cluster for database tests: created in a temporary folder, listening only
// on a Unix socket there (no TCP port), run as the `postgres` user when the tests run as root, and
// removed by `stop()`. `psql()` runs SQL text or a file and answers its standard output.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, chownSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

const BIN = process.env.PG_BIN || '/usr/lib/postgresql/15/bin';
const asRoot = process.getuid && process.getuid() === 0;

function pgUser() {
  const line = execFileSync('getent', ['passwd', 'postgres'], { encoding: 'utf8' }).trim().split(':');
  return { uid: Number(line[2]), gid: Number(line[3]) };
}

/** Runs a server program, as `postgres` when we are root. */
function runPg(cmd, args, opts = {}) {
  const full = path.join(BIN, cmd);
  return asRoot ? execFileSync('runuser', ['-u', 'postgres', '--', full, ...args], opts) : execFileSync(full, args, opts);
}

export async function startPostgres({ settings = {} } = {}) {
  const dir = mkdtempSync(path.join(tmpdir(), 'voxamel-pg-'));
  if (asRoot) {
    const { uid, gid } = pgUser();
    chownSync(dir, uid, gid);
  }
  const data = path.join(dir, 'data');
  runPg('initdb', ['-D', data, '-A', 'trust', '-U', 'postgres', '-E', 'UTF8', '--locale=C.UTF-8'], { stdio: 'ignore' });
  const conf = { listen_addresses: "''", unix_socket_directories: `'${dir}'`, port: 5432, fsync: 'off',
    synchronous_commit: 'off', full_page_writes: 'off', timezone: "'UTC'", ...settings };
  writeFileSync(path.join(data, 'postgresql.auto.conf'), Object.entries(conf).map(([k, v]) => `${k} = ${v}\n`).join(''));
  runPg('pg_ctl', ['-D', data, '-l', path.join(dir, 'log'), '-w', '-t', '60', 'start'], { stdio: 'ignore' });

  const base = ['-h', dir, '-p', '5432', '-U', 'postgres', '-X', '-q', '-v', 'ON_ERROR_STOP=1'];
  /** Runs `sql` (text) or `{ file }` in database `db`; resolves with stdout, rejects with stderr. */
  function psql(db, input, { args = [], env = {} } = {}) {
    const argv = [...base, '-d', db, ...args, ...(typeof input === 'object' ? ['-f', input.file] : ['-c', input])];
    return new Promise((resolve, reject) => {
      const child = spawn('psql', argv, { env: { ...process.env, PGOPTIONS: '-c client_min_messages=warning', ...env } });
      let out = '';
      let err = '';
      child.stdout.on('data', (d) => (out += d));
      child.stderr.on('data', (d) => (err += d));
      child.on('close', (code) => (code === 0 ? resolve(out) : reject(new Error(`psql exited ${code}: ${err || out}`))));
    });
  }

  function stop() {
    try {
      runPg('pg_ctl', ['-D', data, '-m', 'immediate', '-w', 'stop'], { stdio: 'ignore' });
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }

  return { dir, psql, stop };
}
