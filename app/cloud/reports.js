// Parent reports and the teacher's feedback notes in the cloud: creating a report (the server makes
// the token), reading one by its token as an anonymous caller (the project key as apikey and bearer,
// never the stored session or its refresh), and the teacher's notes about a student.
import { Cloud, SBConfig } from './cloud.js';
import { me } from './bank.js';
import { BUILD } from '../foundation/build-config.js';

export const NOT_FOUND_TEXT = 'Báo cáo không tồn tại hoặc đã hết hạn';
const NOTES_LIMIT = 50;

/** Stores a report on a student of the class; answers { id, token }. */
export async function createStudentReport({ studentId, classId, periodLabel, content }) {
  const rows = await Cloud.rpc('create_student_report', {
    p_student_id: Cloud.uuid(studentId), p_class_id: Cloud.uuid(classId), p_period_label: periodLabel ?? null, p_content: content,
  });
  const row = Array.isArray(rows) ? rows[0] : rows;
  return row && typeof row === 'object' ? { id: row.id, token: row.token } : { id: null, token: null };
}

/**
 * The report of a token, read anonymously from the stored project (else the build's default one).
 * Throws an Error with the server's message (or the status) on refusal, and NOT_FOUND_TEXT for none.
 */
export async function getStudentReportByToken(token) {
  const url = (SBConfig.url || BUILD.defaultSbUrl || '').replace(/\/$/, '');
  const key = SBConfig.key || BUILD.defaultSbKey || '';
  const res = await fetch(url + '/rest/v1/rpc/get_student_report_by_token', {
    method: 'POST',
    headers: { apikey: key, authorization: 'Bearer ' + key, 'content-type': 'application/json' },
    body: JSON.stringify({ p_token: String(token ?? '') }),
  });
  const text = await res.text();
  let body = null;
  try {
    body = text ? JSON.parse(text) : null;
  } catch {
    body = null;
  }
  if (!res.ok) throw new Error((body && typeof body.message === 'string' && body.message) || String(res.status));
  const row = Array.isArray(body) ? body[0] : null;
  if (!row || typeof row !== 'object') throw new Error(NOT_FOUND_TEXT);
  return row;
}

/** The teacher's own notes about a student, newest first. */
export async function listFeedbacks(studentId) {
  const rows = await Cloud._rest(`/feedbacks?teacher_id=${Cloud.eq(me())}&student_id=${Cloud.eq(Cloud.uuid(studentId))}`
    + `&select=id,student_id,class_id,content,created_at&order=created_at.desc&limit=${NOTES_LIMIT}`);
  return Array.isArray(rows) ? rows : [];
}

/** The class of the student's earliest membership row (any class, any status), or null. */
export async function firstMembershipClass(studentId) {
  const rows = await Cloud._rest(`/class_members?student_id=${Cloud.eq(Cloud.uuid(studentId))}&select=class_id&order=joined_at.asc&limit=1`);
  return (Array.isArray(rows) && rows[0] && rows[0].class_id) || null;
}
