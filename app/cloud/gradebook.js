// Reads behind the teacher's result pages: memberships of the teacher's classes, the results of
// those students on the teacher's own exams, the questions named in their details, and the school's
// results for a school administrator. Long id lists go out in requests of at most 100 ids; answers
// are merged and re-sorted before any cap, so a cap keeps the newest rows of the whole set.
import { Cloud } from './cloud.js';
import { readByIds, IDS_PER_REQUEST } from './by-ids.js';

export const RESULTS_CAP = 500;
const MEMBER_COLUMNS = 'student_id,class_id,status,joined_at,profiles!class_members_student_id_fkey(full_name)';

/** Membership rows of the classes (any status unless `approvedOnly`): [{ studentId, classId, status, name }]. */
export async function classMemberships(classIds, { approvedOnly = false } = {}) {
  if (!Cloud.enabled()) return [];
  const extra = (approvedOnly ? '&status=eq.approved' : '') + '&order=joined_at.asc';
  const rows = await readByIds('class_members', classIds, MEMBER_COLUMNS, { column: 'class_id', extra });
  return rows.map((r) => ({
    studentId: r.student_id,
    classId: r.class_id,
    status: r.status,
    name: (r.profiles && r.profiles.full_name) || '',
  }));
}

const newestFirst = (a, b) => String(b.submitted_at || '').localeCompare(String(a.submitted_at || ''));

/**
 * Results of these students on these exams, newest first, at most `limit`: one request per block of
 * 100 students × 100 exams, each already capped and ordered by the server, merged and capped here.
 */
export async function resultsOf(studentIds, examIds, { columns = '*', limit = RESULTS_CAP } = {}) {
  if (!Cloud.enabled()) return [];
  const exams = [...new Set((examIds || []).filter(Boolean))];
  const all = [];
  for (let i = 0; i < exams.length; i += IDS_PER_REQUEST) {
    const part = exams.slice(i, i + IDS_PER_REQUEST);
    const extra = `&exam_id=${Cloud.inIds(part)}&order=submitted_at.desc&limit=${limit}`;
    all.push(...(await readByIds('results', studentIds, columns, { column: 'student_id', extra })));
  }
  const seen = new Set();
  return all
    .filter((r) => !r.id || (!seen.has(r.id) && seen.add(r.id)))
    .sort(newestFirst)
    .slice(0, limit);
}

/** Questions by id with the given columns; unreadable ones are simply absent. */
export function questionsByIds(ids, columns = 'id,stem,chapter,difficulty,correct,choices') {
  if (!Cloud.enabled()) return Promise.resolve([]);
  return readByIds('questions', ids, columns);
}

/** The school's results for its administrator: { ok, results, summary } or { ok: false, error }. */
export async function getSchoolResults() {
  if (!Cloud.enabled()) return { ok: false, error: 'Cần đăng nhập Supabase.' };
  const answer = await Cloud.rpc('get_school_results', { p_from: null, p_to: null, p_limit: 1000 }, { headers: { prefer: 'return=representation' } });
  const out = Array.isArray(answer) ? answer[0] : answer;
  if (!out || out.ok === false) return { ok: false, error: (out && out.error) || 'Không tải được' };
  return { ok: true, results: Array.isArray(out.results) ? out.results : [], summary: out.summary || {} };
}
