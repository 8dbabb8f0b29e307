// The preferences store (kept per user of the web view) and the per-tab store (kept while the window
// lives). Reads never throw: a store that is unavailable or full behaves as empty, writes report
// success as true or false.

function makeStore(storage) {
  return {
    get(key, fallback = null) {
      try {
        const v = storage().getItem(key);
        return v === null ? fallback : v;
      } catch {
        return fallback;
      }
    },
    set(key, value) {
      try {
        storage().setItem(key, String(value));
        return true;
      } catch {
        return false;
      }
    },
    remove(key) {
      try {
        storage().removeItem(key);
      } catch {
        /* unavailable store: nothing to remove */
      }
    },
    /** Parsed JSON, or `fallback` when absent or unparsable. */
    getJSON(key, fallback = null) {
      const text = this.get(key);
      if (text === null) return fallback;
      try {
        const v = JSON.parse(text);
        return v === null || v === undefined ? fallback : v;
      } catch {
        return fallback;
      }
    },
    setJSON(key, value) {
      return this.set(key, JSON.stringify(value));
    },
  };
}

export const Prefs = makeStore(() => globalThis.localStorage);
export const TabPrefs = makeStore(() => globalThis.sessionStorage);
