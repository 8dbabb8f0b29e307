// Services for tests, each on a free loopback port and stopped by the caller:
// - `startSite()` serves the built page with its hosting headers (for tests that need no database);
// - `startStack()` gives a PostgreSQL + voxamel-cloud stack (the one shared by this test run when
//   scripts/test-e2e.sh started it, else a private one).
import http from 'node:http';
import net from 'node:net';
import { readFileSync, existsSync } from 'node:fs';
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

/** The built page at `/` (and `/index.html`), with the headers of `_headers`. */
export async function startSite() {
  const headers = parseHeadersFile(readFileSync(path.join(PAGE_DIR, '_headers'), 'utf8'));
  const server = http.createServer((req, res) => {
    const p = new URL(req.url, 'http://x').pathname;
    if (p !== '/' && p !== '/index.html') {
      res.writeHead(404).end();
      return;
    }
    for (const [k, v] of headers) res.setHeader(k, v);
    res.setHeader('Content-Type', 'text/html; charset=utf-8');
    res.end(readFileSync(path.join(PAGE_DIR, 'index.html')));
  });
  const port = await freePort();
  await new Promise((r) => server.listen(port, '127.0.0.1', r));
  return { url: `http://127.0.0.1:${port}/`, stop: () => new Promise((r) => server.close(r)) };
}

export function cloudBuilt() {
  return existsSync(path.join(ROOT, 'build', 'voxamel-cloud'));
}
