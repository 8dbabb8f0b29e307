// Lookup of the page's singletons by name. Start-up assigns every singleton to `window` under its
// own name; the shell reaches screens through this lookup so that a screen that is not part of the
// build is simply skipped.
import { Log } from './log.js';
import { mod } from './lookup.js';
import { errorText } from './errors.js';

export { mod };

/**
 * Calls `name.method(...args)` when both exist. A throw or a rejection is logged under `tag` and
 * swallowed: the caller's flow (a click, an event) goes on.
 */
export function run(name, method, ...args) {
  const m = mod(name);
  if (!m || typeof m[method] !== 'function') return undefined;
  const fail = (err) => Log.warn('shell', `${name}.${method}: ${errorText(err)}`);
  try {
    const r = m[method](...args);
    if (r && typeof r.then === 'function') r.then(null, fail);
    return r;
  } catch (err) {
    fail(err);
    return undefined;
  }
}
