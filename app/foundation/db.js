// The local record store: the object-store database "voxamel" (version 4) with the four study-record
// stores, each keyed by `id` and indexed by `owner` and by its time field (newest first reads). A cache
// and work area on this machine; the hosted database holds the shared data. One connection is kept for
// the life of the page.
/* global IDBKeyRange */
import { Log } from './log.js';
import { STORES } from './records.js';
import { Prefs } from './prefs.js';

const NAME = 'voxamel';
const VERSION = 4;
/**
 * The time field of each store's records, indexed under the same name: what a list reads newest first.
 * Only numeric values are in the order (a record without one is read by `all` and `each` only).
 */
export const TIME_FIELD = Object.freeze({ files: 'uploadedAt', questions: 'createdAt', exams: 'createdAt', results: 'submittedAt' });
/** Records per request of `each`: one request's decoding stays a short task on the page. */
const EACH_BATCH_ROWS = 1000;
/** Preference key: the id of the user whose records the store holds. */
const STORE_USER_KEY = 'voxamel_db_user';

function txDone(tx) {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
    tx.onabort = () => reject(tx.error || new Error('Giao dịch bị huỷ'));
  });
}

function reqDone(req) {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

export const DB = {
  NAME,
  VERSION,
  STORES,
  _db: null,
  _opening: null,

  /** The kept connection, opening (and upgrading) the database first when needed. */
  open() {
    if (this._db) return Promise.resolve(this._db);
    if (this._opening) return this._opening;
    this._opening = new Promise((resolve, reject) => {
      let req;
      try {
        req = indexedDB.open(NAME, VERSION);
      } catch (err) {
        reject(err);
        return;
      }
      req.onupgradeneeded = () => {
        const db = req.result;
        for (const name of STORES) {
          const store = db.objectStoreNames.contains(name)
            ? req.transaction.objectStore(name)
            : db.createObjectStore(name, { keyPath: 'id' });
          if (!store.indexNames.contains('owner')) store.createIndex('owner', 'owner', { unique: false });
          const time = TIME_FIELD[name];
          if (!store.indexNames.contains(time)) store.createIndex(time, time, { unique: false });
        }
      };
      req.onblocked = () => Log.warn('db', 'Upgrade bị chặn — đóng các tab Voxamel khác');
      req.onsuccess = () => {
        const db = req.result;
        // Another page asks for a newer version: step aside; the next operation reopens.
        db.onversionchange = () => {
          db.close();
          if (this._db === db) this._db = null;
        };
        this._db = db;
        resolve(db);
      };
      req.onerror = () => reject(req.error);
    });
    const opening = this._opening;
    opening.then(() => { this._opening = null; }, () => { this._opening = null; });
    return opening;
  },

  async _store(name, mode) {
    const db = await this.open();
    const tx = db.transaction(name, mode);
    return { tx, store: tx.objectStore(name) };
  },

  /** Insert or replace by id; resolves with the row once the transaction has committed. */
  async put(store, row) {
    const { tx, store: s } = await this._store(store, 'readwrite');
    s.put(row);
    await txDone(tx);
    return row;
  },

  /**
   * Insert or replace several rows in one transaction: all are written, or none when the store
   * refuses one (the error is thrown). Far quicker than one `put` per row for large imports.
   */
  async putMany(store, rows) {
    const { tx, store: s } = await this._store(store, 'readwrite');
    try {
      for (const row of rows) s.put(row);
    } catch (err) {
      tx.abort();
      throw err;
    }
    await txDone(tx);
    return rows.length;
  },

  /** The rows of these ids, in their order (undefined for an id the store does not hold), in one read. */
  async getMany(store, ids) {
    if (!ids.length) return [];
    const { store: s } = await this._store(store, 'readonly');
    return Promise.all(ids.map((id) => reqDone(s.get(id))));
  },

  async get(store, id) {
    const { store: s } = await this._store(store, 'readonly');
    return reqDone(s.get(id));
  },

  async all(store) {
    const { store: s } = await this._store(store, 'readonly');
    return reqDone(s.getAll());
  },

  /**
   * The `n` newest rows by the store's time field, newest first, for a list's first screen. Rows that
   * share the time of the last one are all included, so the caller's own sort of them (a tie-break) puts
   * the same rows first as its sort of the whole store would. Rows without a numeric time are left out.
   */
  async newest(store, n) {
    const { store: s } = await this._store(store, 'readonly');
    const field = TIME_FIELD[store];
    const index = s.index(field);
    const numbers = IDBKeyRange.bound(-Infinity, Infinity);
    if (typeof index.getAllRecords === 'function') {
      // One request where the browser reads an index backwards in one go.
      const records = await reqDone(index.getAllRecords({ query: numbers, count: n, direction: 'prev' }));
      const out = records.map((r) => r.value);
      if (out.length < n) return out;
      const edge = out[out.length - 1][field];
      const have = new Set(out.map((r) => r.id));
      for (const row of await reqDone(index.getAll(IDBKeyRange.only(edge)))) if (!have.has(row.id)) out.push(row);
      return out;
    }
    return new Promise((resolve, reject) => {
      const out = [];
      const req = index.openCursor(numbers, 'prev');
      req.onerror = () => reject(req.error);
      req.onsuccess = () => {
        const cursor = req.result;
        if (!cursor) return resolve(out);
        if (out.length >= n && cursor.key !== out[out.length - 1][field]) return resolve(out);
        out.push(cursor.value);
        cursor.continue();
        return undefined;
      };
    });
  },

  /**
   * Every row of the store in key order, handed to `onBatch(rows)` a batch at a time as the reads
   * arrive (one read-only transaction: the batches are one consistent view). Resolves with the number
   * of rows. Each batch is its own request, so the page paints and answers input between them.
   */
  async each(store, onBatch, { batch = EACH_BATCH_ROWS } = {}) {
    const { store: s } = await this._store(store, 'readonly');
    return new Promise((resolve, reject) => {
      let total = 0;
      const next = (after) => {
        const req = s.getAll(after === undefined ? null : IDBKeyRange.lowerBound(after, true), batch);
        req.onerror = () => reject(req.error);
        req.onsuccess = () => {
          const rows = req.result;
          total += rows.length;
          try {
            if (rows.length) onBatch(rows);
          } catch (err) {
            reject(err);
            return;
          }
          if (rows.length < batch) resolve(total);
          else next(rows[rows.length - 1].id);
        };
      };
      next(undefined);
    });
  },

  /** Rows whose owner equals `owner`; rows without an owner for null or undefined. */
  async allByOwner(store, owner) {
    if (owner === null || owner === undefined) {
      // Rows without an owner are not in the index: filter the whole store instead.
      return (await this.all(store)).filter((r) => r.owner === null || r.owner === undefined);
    }
    const { store: s } = await this._store(store, 'readonly');
    return reqDone(s.index('owner').getAll(owner));
  },

  async del(store, id) {
    const { tx, store: s } = await this._store(store, 'readwrite');
    s.delete(id);
    await txDone(tx);
  },

  /** How many rows the store holds; with `owner`, how many of them have that owner (from its index). */
  async count(store, owner) {
    const { store: s } = await this._store(store, 'readonly');
    return reqDone(owner === undefined ? s.count() : s.index('owner').count(owner));
  },

  async clear(store) {
    const { tx, store: s } = await this._store(store, 'readwrite');
    s.clear();
    await txDone(tx);
  },

  async reset() {
    for (const name of STORES) await this.clear(name);
    Log.ok('db', 'Đã reset toàn bộ local data');
  },

  /**
   * Removes cache rows that do not belong on this machine for the role, row by row, each in its own
   * transaction. A student keeps only personal exams (questions, documents and results stay for the
   * history); a teacher or admin keeps no student or battle rows and no results. Results waiting to be
   * sent (`unsent`) are never removed here: they go out when their own user signs in again.
   * With `userId`: the store remembers whose it is, and when a different user signs in, the previous
   * user's records are removed first (their cloud copies stay), except those waiting results.
   */
  async repair(role, userId = null) {
    const out = { exams: 0, questions: 0, files: 0 };
    const sweep = async (store, doomed) => {
      let n = 0;
      for (const row of await this.all(store)) {
        if (doomed(row)) {
          await this.del(store, row.id);
          n++;
        }
      }
      return n;
    };
    const waiting = (r) => r.unsent === true;
    if (userId) {
      const before = Prefs.get(STORE_USER_KEY);
      if (before && before !== userId) {
        out.previousUser = {};
        for (const store of STORES) out.previousUser[store] = await sweep(store, (r) => store !== 'results' || !waiting(r));
        Log.info('db', 'Người dùng khác đăng nhập: đã dọn dữ liệu của tài khoản trước trên máy này');
      }
      Prefs.set(STORE_USER_KEY, userId);
    }
    if (role === 'student') {
      out.exams = await sweep('exams', (r) => r.owner !== 'student');
    } else if (role === 'teacher' || role === 'admin') {
      const foreign = (r) => r.owner === 'student' || r.owner === 'battle';
      out.exams = await sweep('exams', foreign);
      out.questions = await sweep('questions', foreign);
      out.files = await sweep('files', (r) => r.owner === 'student');
      out.results = await sweep('results', (r) => !waiting(r));
    }
    return out;
  },

  /** { files: { count }, questions: { count }, exams: { count }, results: { count } } */
  async stats() {
    const out = {};
    for (const name of STORES) out[name] = { count: await this.count(name) };
    return out;
  },
};
