// The page's single road to the database project: every REST
// request (`Cloud._rest`) with one token refresh and repeat on an expired session, the 30-second memo
// of lists that teacher screens read often, and the one instance of the service's client library
// (external sign-in redirect and realtime channels). The cloud operations of each feature are added
// to `Cloud` by the modules that own them.
import { Log } from '../foundation/log.js';
import { isUUID } from '../foundation/ui.js';
import { SBConfig, bodyText } from './project.js';
import { Session } from './session.js';
import { errorText } from '../foundation/errors.js';
import { blockText } from '../foundation/packed-text.js';

export { SBConfig, bodyText };

const MEMO_TTL_MS = 30_000;
const CONFIG_POLL_MS = 200;
// The page carries the client library as the text of this element (app/build.mjs); outside a built
// page (unit tests) the package is imported instead.
const LIBRARY_ELEMENT = 'voxamel-sb-lib';
const LIBRARY_PACKAGE = '@supabase/supabase-js';

/** `createClient` of the client library, running the page's copy of it the first time. */
async function clientFactory() {
  if (!globalThis.VoxamelSupabase) {
    const carried = globalThis.document && document.getElementById(LIBRARY_ELEMENT);
    if (carried) {
      const run = document.createElement('script');
      run.textContent = blockText(carried);
      document.head.appendChild(run);
      run.remove();
      carried.remove();
    } else {
      const spec = LIBRARY_PACKAGE;
      return (await import(spec)).createClient;
    }
  }
  if (!globalThis.VoxamelSupabase) throw new Error('Không chạy được thư viện Supabase');
  return globalThis.VoxamelSupabase.createClient;
}

/** The server's message of a failed response: message → error → hint → raw text → "HTTP <status>". */
function restMessage(parsed, text, status) {
  if (parsed && typeof parsed === 'object') {
    for (const k of ['message', 'error', 'hint']) {
      if (typeof parsed[k] === 'string' && parsed[k]) return parsed[k];
    }
  }
  return text || 'HTTP ' + status;
}

export const Cloud = {
  /** The client library instance, once created (`loadClientLibrary`). */
  client: null,
  _clientStart: null,
  _memo: new Map(),

  /** True when someone is signed in to a configured project; cloud operations do nothing otherwise. */
  enabled() {
    return !!Session.user && SBConfig.isConfigured();
  },

  /**
   * One REST request to SBConfig.url + "/rest/v1" + path. options: method (GET), body (text, or a
   * value sent as JSON), headers (override the defaults). Answers the parsed JSON body, the raw text
   * when it is not JSON, or null when empty; throws an Error carrying the server's message.
   */
  async _rest(path, options = {}, repeat = false) {
    const session = Session._session();
    const bearer = (session && session.access_token) || SBConfig.key;
    const headers = {
      apikey: SBConfig.key,
      authorization: 'Bearer ' + bearer,
      'content-type': 'application/json',
      ...(options.headers || {}),
    };
    const res = await fetch(SBConfig.url + '/rest/v1' + path, {
      method: options.method || 'GET',
      headers,
      body: bodyText(options.body),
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
    if (res.ok) return parsed;

    const message = restMessage(parsed, text, res.status);
    if (!repeat && (res.status === 401 || /jwt expired/i.test(message))) {
      const now = Session._session();
      if (now && now.refresh_token) {
        // A refresh that finished while this request was on its way already gave a new token.
        const renewed = session && session.access_token && now.access_token && now.access_token !== session.access_token;
        let fresh = renewed;
        if (!renewed) {
          try {
            await Session._ensureFreshToken();
            fresh = true;
          } catch {
            fresh = false;
          }
        }
        if (fresh) return this._rest(path, options, true);
      }
    }
    const err = new Error(message);
    err.status = res.status;
    if (parsed && typeof parsed === 'object') {
      err.code = parsed.code;
      err.details = parsed.details;
      err.hint = parsed.hint;
    }
    throw err;
  },

  /** A remote procedure: POST /rpc/<name> with the named arguments ({} when none). */
  rpc(name, args = {}, options = {}) {
    return this._rest('/rpc/' + encodeURIComponent(name), { ...options, method: 'POST', body: args ?? {} });
  },

  /**
   * The server's attempt and deadline rules for the signed-in student, in one call: per exam
   * `{ examId, ok, reason, used, limit }` (`reason` the refusal text when not ok; `limit` null when
   * unlimited or no rule applies). Ids that are not UUIDs cannot be cloud exams and are not asked.
   */
  async checkAttempts(examIds) {
    const ids = [...new Set([...examIds].filter(isUUID).map((id) => id.toLowerCase()))];
    if (!ids.length) return [];
    const rows = await this.rpc('check_attempts', { p_exam_ids: ids });
    return (Array.isArray(rows) ? rows : []).map((r) => ({
      examId: r.exam_id, ok: r.ok !== false, reason: r.reason ?? null, used: r.used ?? null, limit: r.limit ?? null,
    }));
  },

  // ---- values placed in a query ----

  /** Any value, URL-encoded for a query. */
  enc(value) {
    return encodeURIComponent(String(value ?? ''));
  },

  /** An id that must be a UUID; anything else never reaches a query. */
  uuid(value) {
    if (!isUUID(value)) throw new Error('Mã định danh không hợp lệ');
    return value.toLowerCase();
  },

  /** "eq." and the encoded value. */
  eq(value) {
    return 'eq.' + this.enc(value);
  },

  /** "in.(...)" of UUIDs (each checked). */
  inIds(ids) {
    return 'in.(' + [...ids].map((id) => this.uuid(id)).join(',') + ')';
  },

  /** "in.(...)" of texts, each quoted for the list and encoded. */
  inList(values) {
    return 'in.(' + [...values].map((v) => this.enc('"' + String(v).replace(/["\\]/g, '\\$&') + '"')).join(',') + ')';
  },

  // ---- memo of lists read often (30 s) ----

  /** The value stored under key when younger than ttl, else undefined. */
  memoGet(key, ttl = MEMO_TTL_MS) {
    const hit = this._memo.get(key);
    if (!hit || Date.now() - hit.t >= ttl) return undefined;
    return hit.v;
  },

  memoSet(key, value) {
    this._memo.set(key, { t: Date.now(), v: value });
    return value;
  },

  /** The memoised value, or `load()` stored under the key (a failed load stores nothing). */
  async memo(key, load, ttl = MEMO_TTL_MS) {
    const hit = this.memoGet(key, ttl);
    if (hit !== undefined) return hit;
    return this.memoSet(key, await load());
  },

  /** Drops every entry whose key starts with the prefix (all for an empty prefix). */
  memoInvalidate(prefix = '') {
    for (const key of [...this._memo.keys()]) if (key.startsWith(prefix)) this._memo.delete(key);
  },

  // ---- the client library instance ----

  /**
   * Creates the instance once the project address and key are set (checked every 200 ms). The page's
   * set-up only prepares it; the library runs when start-up has finished
   * (`loadClientLibrary({ now: true })`) or earlier when something asks for the instance (`whenClient`),
   * so start-up does not pay for it. It keeps no session and refreshes nothing: sessions belong to Session.
   * Realtime gets the user's token.
   */
  loadClientLibrary({ now = false } = {}) {
    if (!this._clientStart) {
      let begin;
      this._clientStart = new Promise((resolve) => {
        let started = false;
        const attempt = async () => {
          if (!SBConfig.isConfigured()) {
            setTimeout(attempt, CONFIG_POLL_MS);
            return;
          }
          try {
            const createClient = await clientFactory();
            this.client = createClient(SBConfig.url, SBConfig.key, {
              auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false, flowType: 'implicit' },
              realtime: {
                params: { eventsPerSecond: 10 },
                accessToken: async () => Session._session()?.access_token || SBConfig.key,
              },
            });
            Log.ok('cloud', 'Supabase SDK init OK');
            const token = Session._session()?.access_token;
            if (token) this._tokenChanged(token);
          } catch (err) {
            Log.error('cloud', 'Supabase SDK init fail: ' + errorText(err));
          }
          resolve(this.client);
        };
        begin = () => {
          if (started) return;
          started = true;
          attempt();
        };
      });
      this._beginClient = begin;
    }
    if (now) this._beginClient();
    return this._clientStart;
  },

  /** The instance, waiting up to `ms` for it; null when it is not there by then. */
  async whenClient(ms = 5000) {
    if (this.client) return this.client;
    const start = this.loadClientLibrary({ now: true });
    return Promise.race([start, new Promise((r) => setTimeout(() => r(this.client), ms))]);
  },

  /**
   * Gives the realtime connection the user's access token (or the project key when `token` is empty).
   * Sign-in calls it as soon as a session exists (after the sign-in redirect and when a stored session
   * is restored) and before any channel opens: the library sends a channel's join before its own token
   * callback has answered, so without this call first joins would carry only the project key and the
   * service would treat them as anonymous. Before the instance exists this does nothing: the instance
   * takes the stored session's token when it is created. Each refresh calls it again; joined channels
   * then receive the new token in an `access_token` message (the callback given at creation also answers
   * it on heartbeats).
   */
  _tokenChanged(token) {
    if (!this.client || !this.client.realtime) return;
    const fail = (err) => Log.warn('realtime', 'setAuth fail: ' + errorText(err));
    try {
      Promise.resolve(this.client.realtime.setAuth(token || SBConfig.key)).catch(fail);
    } catch (err) {
      fail(err);
    }
  },
};

// A refreshed token reaches the realtime connection too.
Session.onTokenChange((token) => Cloud._tokenChanged(token));
