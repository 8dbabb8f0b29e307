// The local JSON backup: every study record of this machine (documents without their bytes) and the
// local teacher profile, and the reading of such a file back. A backup is outside input: its lists
// may be missing and its records damaged, so each record is checked before it is stored and the
// ones with a bad shape are counted, never written.
import { DB } from '../../foundation/db.js';
import { Prefs } from '../../foundation/prefs.js';
import { questionProblem } from '../../foundation/records.js';
import { parseJSONFile } from '../../foundation/json-text.js';
import { saveTextFile } from '../../foundation/save-file.js';

export const BINARY_OMITTED = '[binary-omitted]';
/** The record stores, in the store's order; documents are written apart (without their bytes). */
const STORES_IN_ORDER = DB.STORES.filter((s) => s !== 'files');
const RESTORE_BATCH = 200;
export const PROFILE_KEY = 'voxamel_cfg';

const isObject = (v) => !!v && typeof v === 'object' && !Array.isArray(v);
const isId = (v) => typeof v === 'string' && v.trim() !== '' && v.length <= 200;
const isCount = (v) => Number.isInteger(v) && v >= 0;
const optional = (v, check) => v === undefined || v === null || check(v);

/** Why an exam record cannot be stored, or ''. */
export function examProblem(e) {
  if (!isObject(e)) return 'không phải đề';
  if (!isId(e.id)) return 'thiếu id';
  if (typeof e.title !== 'string') return 'thiếu tên đề';
  if (!Array.isArray(e.questionIds) || !e.questionIds.every(isId)) return 'danh sách câu hỏi sai';
  if (!optional(e.duration, (d) => Number.isFinite(d) && d >= 0)) return 'thời gian sai';
  return '';
}

/** Why a result record cannot be stored, or ''. */
export function resultProblem(r) {
  if (!isObject(r)) return 'không phải kết quả';
  if (!isId(r.id)) return 'thiếu id';
  if (!Number.isFinite(r.score) || r.score < 0 || r.score > 10) return 'điểm sai';
  if (!isCount(r.correct) || !isCount(r.total) || r.correct > r.total) return 'số câu sai';
  if (!optional(r.detail, (d) => Array.isArray(d) && d.every((x) => isObject(x) && isId(x.qid)))) return 'chi tiết sai';
  if (!optional(r.submittedAt, Number.isFinite)) return 'thời điểm nộp sai';
  return '';
}

/** Why a question record cannot be stored, or ''. */
export function storedQuestionProblem(q) {
  if (!isObject(q)) return 'không phải câu hỏi';
  if (!isId(q.id)) return 'thiếu id';
  return questionProblem(q);
}

const CHECKS = { questions: storedQuestionProblem, exams: examProblem, results: resultProblem };
const PROFILE_FIELDS = ['name', 'school', 'subject'];
const PROFILE_MAX = 200;

/**
 * The teacher profile of a backup's `cfg` (name, school, subject, each a trimmed text of at most 200
 * characters), or null when it holds none of them.
 */
export function profileOf(cfg) {
  if (!isObject(cfg)) return null;
  const out = {};
  for (const f of PROFILE_FIELDS) out[f] = typeof cfg[f] === 'string' ? cfg[f].trim().slice(0, PROFILE_MAX) : '';
  return PROFILE_FIELDS.some((f) => out[f]) ? out : null;
}

export const Backup = {
  /** The backup object of everything stored on this machine. */
  async build(now = Date.now()) {
    const files = (await DB.all('files')).map((f) => ({ ...f, data: BINARY_OMITTED }));
    return {
      files,
      questions: await DB.all('questions'),
      exams: await DB.all('exams'),
      results: await DB.all('results'),
      cfg: Prefs.getJSON(PROFILE_KEY, {}),
      exportedAt: now,
    };
  },

  fileName(now) {
    return 'voxamel-backup-' + now + '.json';
  },

  /** Writes the backup file; answers its name. */
  async exportFile(now = Date.now()) {
    const name = this.fileName(now);
    saveTextFile(name, JSON.stringify(await this.build(now), null, 2));
    return name;
  },

  /**
   * Reads a backup text: the storable questions, exams and results, how many records of each list
   * were skipped, and the teacher profile (or null). Missing lists count as empty. Throws on text that
   * is not a JSON object.
   */
  parse(textValue) {
    const doc = parseJSONFile(textValue);
    if (!isObject(doc)) throw new Error('Nội dung không phải một bản sao lưu Voxamel');
    const out = { questions: [], exams: [], results: [], skipped: { questions: 0, exams: 0, results: 0 }, profile: profileOf(doc.cfg) };
    for (const store of STORES_IN_ORDER) {
      const list = doc[store];
      if (list === undefined || list === null) continue;
      if (!Array.isArray(list)) {
        out.skipped[store] += 1;
        continue;
      }
      for (const rec of list) {
        if (CHECKS[store](rec) === '') out[store].push(rec);
        else out.skipped[store] += 1;
      }
    }
    out.skippedTotal = out.skipped.questions + out.skipped.exams + out.skipped.results;
    return out;
  },

  /**
   * Stores the parsed records unchanged, questions then exams then results, a batch per transaction.
   * A record the store refuses stops the import: its batch is not written, earlier batches stay.
   * `onProgress(done, total)` follows along. Answers the counts written and the error, if any.
   */
  async restore(parsed, onProgress) {
    const written = { questions: 0, exams: 0, results: 0 };
    const total = STORES_IN_ORDER.reduce((n, s) => n + parsed[s].length, 0);
    let done = 0;
    for (const store of STORES_IN_ORDER) {
      const list = parsed[store];
      for (let at = 0; at < list.length; at += RESTORE_BATCH) {
        const batch = list.slice(at, at + RESTORE_BATCH);
        try {
          await DB.putMany(store, batch);
        } catch (error) {
          return { written, error };
        }
        written[store] += batch.length;
        done += batch.length;
        if (onProgress) onProgress(done, total);
      }
    }
    return { written, error: null };
  },
};
