// Helpers of the service tests: SQL as the owner, the fixture schema, users, clients and raw calls.
import { execFileSync } from 'node:child_process';
import http from 'node:http';
import { createHmac, randomUUID } from 'node:crypto';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createClient } from '@supabase/supabase-js';

const HERE = path.dirname(fileURLToPath(import.meta.url));

/** Runs SQL as the owner role and returns psql's unaligned output. */
export function sql(stack, text) {
  return execFileSync('psql', [stack.dbUrl, '-X', '-q', '-A', '-t', '-v', 'ON_ERROR_STOP=1', '-f', '-'], {
    input: text,
    encoding: 'utf8',
    env: { ...process.env, PGOPTIONS: '-c client_min_messages=warning' },
  }).trim();
}

/** Raw REST/auth call: {status, headers, body (parsed JSON or text or null)}. */
export async function call(stack, pathAndQuery, { method = 'GET', token, key, body, headers = {} } = {}) {
  const h = { apikey: key ?? stack.publishableKey, 'content-type': 'application/json', ...headers };
  if (token) h.authorization = `Bearer ${token}`;
  const res = await fetch(stack.url + pathAndQuery, {
    method,
    headers: h,
    body: body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body),
    redirect: 'manual',
  });
  const text = await res.text();
  let parsed = null;
  if (text) {
    try {
      parsed = JSON.parse(text);
    } catch {
      parsed = text;
    }
  }
  return { status: res.status, headers: res.headers, body: parsed };
}

/** Requests that all travel over one kept-alive connection: `(method, path, body) → {status, body}`. */
export function oneConnection(stack, token) {
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  const send = (method, target, body) => new Promise((resolve, reject) => {
    const headers = { apikey: stack.publishableKey, authorization: `Bearer ${token}`, 'content-type': 'application/json' };
    const req = http.request(stack.url + target, { method, agent, headers }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve({ status: res.statusCode, body: text ? JSON.parse(text) : null }));
    });
    req.on('error', reject);
    req.end(body === undefined ? undefined : JSON.stringify(body));
  });
  send.close = () => agent.destroy();
  return send;
}

/** Waits until the service's schema cache has the table (or procedure) of the fixture. */
// The reload runs the catalog query once the NOTIFY settles; on a busy two-core machine that has taken
// more than five seconds, so the wait is generous: it ends as soon as the probe answers.
export async function waitForSchema(stack, probe = '/rest/v1/ct_settings?select=key&limit=1', waitMs = 60_000) {
  const until = Date.now() + waitMs;
  while (Date.now() < until) {
    const r = await call(stack, probe);
    if (r.status < 300) return;
    await new Promise((ok) => setTimeout(ok, 50));
  }
  throw new Error('the schema cache did not pick up the fixture');
}

export async function applyFixture(stack) {
  // One transaction: a schema reload running meanwhile (a service that just restarted loads its
  // cache) sees the old fixture or the new one, never the functions dropped and not yet made again.
  sql(stack, `begin;\n${readFileSync(path.join(HERE, 'fixture.sql'), 'utf8')}\ncommit;\n`);
  await waitForSchema(stack);
}

export function removeFixtureTrigger(stack) {
  sql(stack, 'drop trigger if exists ct_on_user_created on auth.users;');
}

// Node 20 has no WebSocket without a flag; these tests never open a channel.
class NoSocket {
  constructor() {
    throw new Error('realtime channels are not used by these tests');
  }
}

export function client(stack, key = stack.publishableKey) {
  return createClient(stack.url, key, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
    realtime: { transport: globalThis.WebSocket ?? NoSocket },
  });
}

/** A confirmed e-mail/password user made with the service key; `meta` becomes user_metadata. */
export async function createUser(stack, meta = {}, { password = 'mat-khau-123', confirmed = true } = {}) {
  const email = `ct-${randomUUID().slice(0, 8)}@example.vn`;
  const r = await call(stack, '/auth/v1/admin/users', {
    method: 'POST',
    key: stack.serviceKey,
    token: stack.serviceKey,
    body: { email, password, email_confirm: confirmed, user_metadata: meta },
  });
  if (r.status !== 200) throw new Error(`createUser: ${r.status} ${JSON.stringify(r.body)}`);
  return { id: r.body.id, email, password, user: r.body };
}

/** A supabase-js client signed in as a new user. */
export async function signedIn(stack, meta = {}) {
  const u = await createUser(stack, meta);
  const c = client(stack);
  const { data, error } = await c.auth.signInWithPassword({ email: u.email, password: u.password });
  if (error) throw error;
  return { ...u, client: c, session: data.session, token: data.session.access_token };
}

export function signJwt(secret, claims, header = { alg: 'HS256', typ: 'JWT' }) {
  const b = (x) => Buffer.from(JSON.stringify(x)).toString('base64url');
  const input = `${b(header)}.${b(claims)}`;
  return `${input}.${createHmac('sha256', secret).update(input).digest('base64url')}`;
}

export function decodeJwt(token) {
  return JSON.parse(Buffer.from(token.split('.')[1], 'base64url').toString('utf8'));
}
