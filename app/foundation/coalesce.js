// Coalescers: calls that arrive together share one run. `coalesced` folds the calls of one moment
// into one draw; `serialized` keeps one run in flight and one trailing; `notifyCoalescer` turns a
// stream of change notifications (a battle room, the notification lists) into few refreshes that
// always end on the latest state, and drops whatever answers after it is closed.

/** Quiet spell after which a notification refreshes at once; later ones fold into one trailing run. */
export const NOTIFY_WINDOW_MS = 250;

/**
 * A `render()` for a screen object: calls made in one go share one run of `draw` (called with the
 * screen as `this`) in the next microtask, and get its promise.
 */
export function coalesced(draw) {
  let pending = null;
  return function render() {
    if (!pending) {
      pending = Promise.resolve().then(() => {
        pending = null;
        return draw.call(this);
      });
    }
    return pending;
  };
}

/**
 * Wraps an async draw so that calls made while one is waiting to start share it, and a call made
 * while one runs starts one more run after it: the screen always ends up drawn from the latest data,
 * without two loads racing.
 */
export function serialized(fn) {
  let running = null;
  let queued = null;
  return function run() {
    if (queued) return queued;
    const start = () => {
      queued = null;
      running = Promise.resolve().then(fn).finally(() => {
        running = null;
      });
      return running;
    };
    queued = (running ? running.catch(() => {}) : Promise.resolve()).then(start);
    return queued;
  };
}

/**
 * Refreshes driven by notifications. `load()` reads the state; `apply(state)` shows it, `fail(err)`
 * reports a failed read. `notify()`: the first notification after a quiet spell of `windowMs` loads
 * at once, later ones within the window fold into one trailing load at the window's end; never two
 * loads in flight, and the last load always starts after the last notification. `refresh()` loads
 * now (still one in flight) and answers when the state is shown. `close()` cancels what is pending
 * and drops any answer still on its way. `stats` counts notifications and loads.
 */
export function notifyCoalescer({ load, apply, fail = () => {}, windowMs = NOTIFY_WINDOW_MS }) {
  let closed = false;
  let timer = null;
  let lastStart = -Infinity;
  const stats = { notifications: 0, refreshes: 0 };
  const once = serialized(async () => {
    if (closed) return;
    stats.refreshes++;
    let state;
    try {
      state = await load();
    } catch (err) {
      if (!closed) fail(err);
      return;
    }
    if (!closed) apply(state);
  });
  const fire = () => {
    lastStart = Date.now();
    return once();
  };
  return {
    stats,
    notify() {
      if (closed) return;
      stats.notifications++;
      if (timer) return;
      const wait = lastStart + windowMs - Date.now();
      if (wait <= 0) {
        fire();
        return;
      }
      timer = setTimeout(() => {
        timer = null;
        if (!closed) fire();
      }, wait);
    },
    refresh() {
      if (closed) return Promise.resolve();
      if (timer) {
        clearTimeout(timer);
        timer = null;
      }
      return fire();
    },
    close() {
      closed = true;
      if (timer) clearTimeout(timer);
      timer = null;
    },
    get closed() {
      return closed;
    },
  };
}
