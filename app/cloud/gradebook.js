// Reads behind the teacher's result pages: memberships of the teacher's classes, the results of
// those students on the teacher's own exams, the questions named in their details, and the school's
// results for a school administrator. Long id lists go out in requests of at most 100 ids; answers
// are merged and re-sorted before any cap, so a cap keeps the newest rows of the whole set.
import { Cloud } from './cloud.js';
import { readByIds, IDS_PER_REQUEST } from './by-ids.js';

export const RESULTS_CAP = 500;
/** What the gradebook shows of a result (its `detail` is only read by the analysis and the report). */
export const RESULT_COLUMNS = 'id,student_id,exam_id,exam_title,score,correct_count,total_count,duration_sec,timeout,submitted_at';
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
 * Results of these students on these exams, newest first, at most `limit`. Requests go per block of
 * 100 students (× 100 exams), each already ordered and capped by the server, and are merged and capped
 * here. `examIds` being the teacher's whole own-exam list (`ownExams`), the server's row policy already
 * gives a teacher only results on own exams: the list is then applied here instead of in every
 * address, which keeps a long list of exams from multiplying the requests.
 */
export async function resultsOf(studentIds, examIds, { columns = RESULT_COLUMNS, limit = RESULTS_CAP, ownExams = false } = {}) {
  if (!Cloud.enabled()) return [];
  const exams = [...new Set((examIds || []).filter(Boolean))];
  if (!exams.length) return [];
  const order = `&order=submitted_at.desc&limit=${limit}`;
  const cols = columns.includes('exam_id') || columns === '*' ? columns : `${columns},exam_id`;
  const all = [];
  if (ownExams) {
    const own = new Set(exams.map((id) => String(id).toLowerCase()));
    const rows = await readByIds('results', studentIds, cols, { column: 'student_id', extra: order });
    all.push(...rows.filter((r) => own.has(String(r.exam_id).toLowerCase())));
  } else {
    for (let i = 0; i < exams.length; i += IDS_PER_REQUEST) {
      const part = exams.slice(i, i + IDS_PER_REQUEST);
      all.push(...(await readByIds('results', studentIds, cols, { column: 'student_id', extra: `&exam_id=${Cloud.inIds(part)}${order}` })));
    }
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
