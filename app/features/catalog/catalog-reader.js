// `Catalog`: the one road to the teacher's catalog for every screen (the AI maker's drop-downs, the
// catalog screen). Lists are kept 15 s per kind (and subject, for chapters and styles); every write
// drops the lists of its kind, and a subject rename also those of chapters and styles, which the
// database moves along with the subject. Without a signed-in connection the lists are empty and
// writes are refused.
import { connectedCloud } from '../../cloud/cloud-gate.js';

export const CACHE_MS = 15_000;
const MEMO = 'catalog:';
const NEED_SIGN_IN = 'Cần đăng nhập tài khoản giáo viên (Supabase) để lưu danh mục.';
const EMPTY_NAME = 'Tên không được để trống.';

/** Kinds, broad to narrow. */
export const KINDS = Object.freeze(['grade', 'topic', 'subject', 'chapter', 'difficulty', 'style']);
const SCOPED = new Set(['chapter', 'style']);

/** A name as stored: trimmed, in composed Unicode form. */
export const cleanName = (name) => String(name ?? '').normalize('NFC').trim();

const memoKey = (kind, parent) => MEMO + kind + (parent ? '|' + parent : '');

function termEntry(row) {
  return { id: row.id, name: row.name, parentSubject: row.parent_subject ?? null, sortOrder: Number(row.sort_order) || 0 };
}

function writer() {
  const cloud = connectedCloud();
  if (!cloud) throw new Error(NEED_SIGN_IN);
  return cloud;
}

function checkedKind(kind) {
  if (!KINDS.includes(kind)) throw new Error('Loại danh mục không hợp lệ: ' + String(kind ?? ''));
  return kind;
}

export const Catalog = {
  KINDS,

  isScoped(kind) {
    return SCOPED.has(kind);
  },

  /** Entries of a kind ({ id, name } and for terms parentSubject, sortOrder); [] without a connection. */
  async list(kind, parent) {
    checkedKind(kind);
    const cloud = connectedCloud();
    if (!cloud) return [];
    const scope = kind === 'subject' ? '' : cleanName(parent);
    return cloud.memo(memoKey(kind, scope), async () => {
      if (kind === 'subject') return (await cloud.listSubjects()).map((r) => ({ id: r.id, name: r.name }));
      return (await cloud.listTerms(kind, scope || undefined)).map(termEntry);
    }, CACHE_MS);
  },

  grades() { return this.list('grade'); },
  topics() { return this.list('topic'); },
  difficulties() { return this.list('difficulty'); },
  subjects() { return this.list('subject'); },
  chapters(subject) { return subject ? this.list('chapter', subject) : Promise.resolve([]); },
  styles(subject) { return subject ? this.list('style', subject) : Promise.resolve([]); },

  /** Drops the cached lists of a kind (all kinds without one). */
  invalidate(kind) {
    const cloud = connectedCloud() || globalThis.Cloud;
    if (!cloud || typeof cloud.memoInvalidate !== 'function') return;
    // Keys are "catalog:" + kind (+ "|" + subject); no kind's name begins another's.
    cloud.memoInvalidate(kind ? memoKey(kind) : MEMO);
  },

  async add(kind, name, { parentSubject = null, sortOrder = 0 } = {}) {
    checkedKind(kind);
    const cloud = writer();
    const clean = cleanName(name);
    if (!clean) throw new Error(EMPTY_NAME);
    try {
      if (kind === 'subject') return await cloud.createSubject(clean);
      return await cloud.createTerm(kind, clean, { parentSubject: SCOPED.has(kind) ? cleanName(parentSubject) || null : null, sortOrder });
    } finally {
      this.invalidate(kind);
    }
  },

  async rename(kind, id, name) {
    checkedKind(kind);
    const cloud = writer();
    const clean = cleanName(name);
    if (!clean) throw new Error(EMPTY_NAME);
    try {
      if (kind === 'subject') await cloud.renameSubject(id, clean);
      else await cloud.renameTerm(id, clean);
    } finally {
      this.invalidate(kind);
      // The database moves the subject's chapters and styles with it.
      if (kind === 'subject') {
        this.invalidate('chapter');
        this.invalidate('style');
      }
    }
  },

  async remove(kind, id) {
    checkedKind(kind);
    const cloud = writer();
    try {
      if (kind === 'subject') await cloud.deleteSubject(id);
      else await cloud.deleteTerm(id);
    } finally {
      this.invalidate(kind);
    }
  },

  async reorder(kind, id, sortOrder) {
    checkedKind(kind);
    const cloud = writer();
    try {
      await cloud.updateTermOrder(id, sortOrder);
    } finally {
      this.invalidate(kind);
    }
  },
};
