// The in-page event bus: synchronous delivery in registration order. A listener that throws is
// logged and the others still run. After a data event, the data watchers run (the status strip).
import { Log } from './log.js';
import { errorText } from './errors.js';

const DATA_EVENTS = ['files:', 'questions:', 'exams:', 'results:', 'keys:'];

export const Bus = {
  _listeners: new Map(),
  _dataWatchers: [],

  /** Adds a watcher called after every data event (files, questions, exams, results, keys). */
  onDataChange(watcher) {
    if (typeof watcher === 'function') this._dataWatchers.push(watcher);
  },

  /** Adds a listener for the event; listeners are never removed. */
  on(event, listener) {
    if (typeof listener !== 'function') return;
    if (!this._listeners.has(event)) this._listeners.set(event, []);
    this._listeners.get(event).push(listener);
  },

  emit(event, data) {
    Log.info('bus', '→ ' + event, data);
    for (const listener of [...(this._listeners.get(event) || [])]) {
      const fail = (err) => Log.error('bus', 'Listener lỗi cho ' + event + ': ' + errorText(err));
      try {
        const r = listener(data);
        if (r && typeof r.then === 'function') r.then(null, fail);
      } catch (err) {
        fail(err);
      }
    }
    if (DATA_EVENTS.some((p) => String(event).includes(p))) for (const watcher of this._dataWatchers) watcher(event);
  },
};
