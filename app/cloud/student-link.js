// The student screens' road to the signed-in session and the database: `Cloud` and `Auth` are reached
// by name, so every screen also runs on local data alone when they are missing or signed out. Also
// the attempt list every results screen reads and the reads of teacher questions by id.
import { DB } from '../foundation/db.js';
import { Log } from '../foundation/log.js';
import { isUUID } from '../foundation/ui.js';
import { normalizeChoices, OWNER } from '../foundation/records.js';
import { mod } from '../foundation/modules.js';
import { errorText } from '../foundation/errors.js';

/** The `Cloud` client when it is connected (configured and signed in), else null. */
export { connectedCloud as cloudOn } from './cloud-gate.js';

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
  if (cloud && typeof cloud.allMyResults === 'function') {
    try {
      const list = await cloud.allMyResults();
      if (Array.isArray(list)) return [...list].sort(byNewest);
    } catch (err) {
      Log.warn('cloud', 'sync results: ' + errorText(err));
    }
  }
  return (await DB.all('results')).sort(byNewest);
}

const ID_BATCH = 100; // ids per request, to keep the address short

/**
 * Rows of the cloud question table for these ids (`columns` as a select list). Ids that are not
 * UUIDs cannot be cloud rows and are not asked for. Throws when a read fails.
 */
export async function readCloudQuestions(cloud, ids, columns) {
  const wanted = [...new Set(ids)].filter(isUUID);
  const rows = [];
  for (let i = 0; i < wanted.length; i += ID_BATCH) {
    const part = wanted.slice(i, i + ID_BATCH);
    const list = 'in.(' + part.map((id) => id.toLowerCase()).join(',') + ')';
    const got = await cloud._rest(`/questions?id=${list}&select=${columns}`);
    if (Array.isArray(got)) rows.push(...got);
  }
  return rows;
}

/** The local record of a teacher question read from the cloud, cached on this machine. */
export function cachedQuestion(row, now = Date.now()) {
  const q = {
    id: row.id,
    stem: String(row.stem ?? ''),
    choices: normalizeChoices(row.choices) || [],
    correct: row.correct,
    chapter: row.chapter ?? '',
    difficulty: row.difficulty ?? null,
    createdAt: now,
    owner: OWNER.CLOUD,
  };
  if (row.source_quote) q.sourceQuote = row.source_quote;
  if (row.source_file) q.source = row.source_file;
  return q;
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
