// Shared pieces of the request-client unit tests: a project, a fetch stand-in that records every call,
// session records, and the quiet console those tests run with.
import { Auth } from '../../app/cloud/auth.js';
import { SBConfig } from '../../app/cloud/cloud.js';

export const URL_ = 'https://demo.supabase.co';
export const KEY = 'sb_publishable_testKey000000000000000000000000';

const saved = { fetch: globalThis.fetch, log: console.log, warn: console.warn, error: console.error };

/** A fetch stand-in: `respond(call, n)` answers { status, body } for each request; calls are recorded. */
export function fakeFetch(respond) {
  const calls = [];
  globalThis.fetch = async (url, init = {}) => {
    const call = { url, method: init.method, headers: init.headers, body: init.body };
    calls.push(call);
    const { status = 200, body = '' } = await respond(call, calls.length);
    const text = typeof body === 'string' ? body : JSON.stringify(body);
    return { ok: status >= 200 && status < 300, status, text: async () => text };
  };
  return calls;
}

export const session = (n, extra = {}) =>
  ({ access_token: 'access-' + n, refresh_token: 'refresh-' + n, expires_at: 9e9, token_type: 'bearer', user: { id: 'u' + n }, ...extra });
export const isRefresh = (c) => c.url.endsWith('/auth/v1/token?grant_type=refresh_token');

/** Before each test: empty stores, no user, no refresh under way, the demo project, a quiet console. */
export function resetClient() {
  localStorage.clear();
  sessionStorage.clear();
  document.body.innerHTML = '';
  console.log = console.warn = console.error = () => {};
  Auth.user = null;
  Auth._refreshing = null;
  Auth._reauthForced = false;
  SBConfig.set(URL_, KEY);
}

/** After each test: the real fetch and console back, no refresh timer left. */
export function restoreClient() {
  globalThis.fetch = saved.fetch;
  console.log = saved.log;
  console.warn = saved.warn;
  console.error = saved.error;
  Auth.stopAutoRefresh();
}
