// The database project this page talks to: its address and publishable key, kept in the preferences
// store, with the build's default project for a profile that never chose one.
import { BUILD } from '../foundation/build-config.js';
import { Prefs } from '../foundation/prefs.js';

/** Project address and publishable key, kept in the preferences store. */
export const SBConfig = {
  get url() {
    return Prefs.get('sb_url', '') || '';
  },
  get key() {
    return Prefs.get('sb_key', '') || '';
  },

  /** Stores the address without one trailing slash, and the key. */
  set(url, key) {
    Prefs.set('sb_url', String(url ?? '').trim().replace(/\/$/, ''));
    Prefs.set('sb_key', String(key ?? '').trim());
  },

  isConfigured() {
    return !!(this.url && this.key);
  },

  clear() {
    Prefs.remove('sb_url');
    Prefs.remove('sb_key');
    Prefs.remove('sb_session');
  },

  /** At page start: a profile that never chose a project gets the build's default one. */
  applyDefaults() {
    if (Prefs.get('sb_url') === null && BUILD.defaultSbUrl) this.set(BUILD.defaultSbUrl, BUILD.defaultSbKey);
  },
};

/** A request body: text as it is, any other value as JSON, nothing for none. */
export function bodyText(body) {
  if (body === undefined || body === null || typeof body === 'string') return body ?? undefined;
  return JSON.stringify(body);
}
