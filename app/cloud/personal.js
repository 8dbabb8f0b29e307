// A student's personal study data in the cloud: documents (metadata only), their questions and the
// student's own exams (`personal_files`, `personal_questions`, `personal_exams`), and the pull of all
// three onto this device at start-up. Writes raise the server's message.
import { Cloud } from './cloud.js';
import { Session } from './session.js';
import { me } from './bank.js';
import { DB } from '../foundation/db.js';
import { Log } from '../foundation/log.js';
import { isUUID } from '../foundation/ui.js';
import { errorText } from '../foundation/errors.js';
import {
  personalFileRow, personalFileFromRow, personalQuestionRow, personalQuestionFromRow, personalExamRow, personalExamFromRow,
} from './mappers.js';

const MAX_QUESTIONS = 1000;
const RETURN_ROW = { prefer: 'return=representation' };

function checked(id) {
  if (!isUUID(id)) throw new Error('Mã định danh không hợp lệ: ' + String(id ?? ''));
  return id;
}
const first = (rows) => (Array.isArray(rows) ? rows[0] ?? null : rows ?? null);
const list = (rows) => (Array.isArray(rows) ? rows : []);
const byId = (table, id) => `/${table}?id=${Cloud.eq(Cloud.uuid(id))}`;

export async function personalFilesList() {
  if (!Cloud.enabled()) return [];
  return list(await Cloud._rest(`/personal_files?user_id=${Cloud.eq(me())}&select=*&order=uploaded_at.desc`));
}

export async function personalFileCreate(f) {
  if (!Cloud.enabled()) return null;
  checked(f && f.id);
  return first(await Cloud._rest('/personal_files', { method: 'POST', body: personalFileRow(f, me()), headers: RETURN_ROW }));
}

export async function personalFileDelete(id) {
  if (!Cloud.enabled() || !isUUID(id)) return;
  await Cloud._rest(byId('personal_files', id), { method: 'DELETE' });
}

export async function personalQuestionsList() {
  if (!Cloud.enabled()) return [];
  return list(await Cloud._rest(`/personal_questions?user_id=${Cloud.eq(me())}&select=*&order=created_at.desc&limit=${MAX_QUESTIONS}`));
}

export async function personalQuestionsCreateMany(qs) {
  if (!Cloud.enabled() || !qs || !qs.length) return [];
  const who = me();
  const rows = qs.map((q) => personalQuestionRow({ ...q, id: checked(q.id) }, who));
  return list(await Cloud._rest('/personal_questions', { method: 'POST', body: rows, headers: RETURN_ROW }));
}

/** Deletes a document's questions (the server only unlinks them when the document goes). */
export async function personalQuestionsDeleteByFile(fileId) {
  if (!Cloud.enabled() || !isUUID(fileId)) return;
  await Cloud._rest('/personal_questions?source_file_id=' + Cloud.eq(Cloud.uuid(fileId)), { method: 'DELETE' });
}

/** Deletes the questions no document owns any more; answers how many. */
export async function personalQuestionsDeleteOrphans() {
  if (!Cloud.enabled()) return 0;
  const rows = list(await Cloud._rest(`/personal_questions?user_id=${Cloud.eq(me())}&source_file_id=is.null&select=id`));
  const ids = rows.map((r) => r.id).filter(isUUID);
  if (!ids.length) return 0;
  await Cloud._rest('/personal_questions?id=' + Cloud.inIds(ids), { method: 'DELETE' });
  return ids.length;
}

export async function personalExamsList() {
  if (!Cloud.enabled()) return [];
  return list(await Cloud._rest(`/personal_exams?user_id=${Cloud.eq(me())}&select=*&order=created_at.desc`))
    .map((r) => ({ ...r, question_ids: Array.isArray(r.question_ids) ? r.question_ids : [] }));
}

export async function personalExamCreate(exam) {
  if (!Cloud.enabled()) return null;
  checked(exam && exam.id);
  return first(await Cloud._rest('/personal_exams', { method: 'POST', body: personalExamRow(exam, me()), headers: RETURN_ROW }));
}

export async function personalExamDelete(id) {
  if (!Cloud.enabled() || !isUUID(id)) return;
  await Cloud._rest(byId('personal_exams', id), { method: 'DELETE' });
}

/**
 * A student's personal data onto this device: each cloud row over the local record of the same id
 * (cloud values win, local-only fields such as a document's content survive). Nothing is deleted; a
 * record that fails is skipped. Answers the counts, or null when not a signed-in student.
 */
export async function syncPersonal() {
  if (!Cloud.enabled() || Session.role !== 'student') return null;
  try {
    const [files, questions, exams] = await Promise.all([personalFilesList(), personalQuestionsList(), personalExamsList()]);
    const store = async (storeName, rows, map) => {
      let n = 0;
      for (const row of rows) {
        try {
          const local = await DB.get(storeName, row.id);
          await DB.put(storeName, map(row, local));
          n++;
        } catch (err) {
          Log.warn('cloud', 'syncPersonal ' + storeName + ': ' + errorText(err), { id: row.id });
        }
      }
      return n;
    };
    const counts = {
      files: await store('files', files, personalFileFromRow),
      questions: await store('questions', questions, personalQuestionFromRow),
      exams: await store('exams', exams, personalExamFromRow),
    };
    Log.ok('cloud', `Sync personal: ${counts.files} files · ${counts.questions} câu · ${counts.exams} đề`);
    return counts;
  } catch (err) {
    Log.warn('cloud', 'syncPersonal: ' + errorText(err));
    return null;
  }
}
