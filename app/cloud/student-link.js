// The student screens' road to the signed-in session and the database: `Cloud` and `Auth` are reached
// by name, so every screen also runs on local data alone when they are missing or signed out. Also
// the attempt list every results screen reads.
import { DB } from '../foundation/db.js';
import { Log } from '../foundation/log.js';
import { mod } from '../foundation/modules.js';
import { errorText } from '../foundation/errors.js';

/** The `Cloud` client when it is connected (configured and signed in), else null. */
export { connectedCloud as cloudOn } from './cloud-gate.js';
/** The local record of a teacher question read from the cloud, cached on this machine. */
export { cachedQuestion } from './mappers.js';

/** The signed-in user's role, or null. */
export function currentRole() {
  return mod('Auth')?.role || null;
}

/** The signed-in user's id, or null. */
export function currentUserId() {
  return mod('Auth')?.user?.id || null;
}


/** Newest first by submission time. */
export const byNewest = (a, b) => (Number(b.submittedAt) || 0) - (Number(a.submittedAt) || 0);

/**
 * Every attempt of the student, newest first: with the cloud connected it re-fetches the cloud
 * results into the local store first (`Cloud.allMyResults`); a failure falls back to the local store.
 */
export async function loadAttempts() {
  const cloud = mod('Cloud');
  if (cloud) {
    try {
      const list = await cloud.allMyResults();
      if (Array.isArray(list)) return [...list].sort(byNewest);
    } catch (err) {
      Log.warn('cloud', 'sync results: ' + errorText(err));
    }
  }
  return (await DB.all('results')).sort(byNewest);
}

/** Local question records by id (a Map), for the given ids. */
export async function localQuestions(ids) {
  const out = new Map();
  for (const id of new Set(ids)) {
    if (!id) continue;
    const q = await DB.get('questions', id);
    if (q) out.set(id, q);
  }
  return out;
}
