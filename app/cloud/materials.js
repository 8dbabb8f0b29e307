// Reading materials in the cloud: the teacher hands a text out to classes (one row per class) and
// follows who marked it read; a student lists the readings of their classes (the server shows only
// those of approved memberships) and marks or unmarks one. Ids are checked before they reach a query.
import { Cloud } from './cloud.js';
import { me } from './bank.js';
import { readByIds } from './by-ids.js';

const list = (rows) => (Array.isArray(rows) ? rows : []);
const eqId = (id) => Cloud.eq(Cloud.uuid(id));
const orNull = (v) => (v === undefined || v === null || v === '' ? null : v);

/** One reading per class; answers the created rows. */
export async function assignMaterial({ classIds, title, content, sourceFilename, note, dueAt, readDurationSec }) {
  const teacher = me();
  const due = orNull(dueAt);
  const secs = Number(readDurationSec);
  const body = (classIds || []).map((classId) => ({
    teacher_id: teacher,
    class_id: Cloud.uuid(classId),
    title,
    content,
    source_filename: orNull(sourceFilename),
    note: orNull(note),
    due_at: due === null ? null : new Date(due).toISOString(),
    read_duration_sec: Number.isFinite(secs) && secs > 0 ? Math.floor(secs) : 60,
  }));
  if (!body.length) return [];
  return list(await Cloud._rest('/material_assignments', { method: 'POST', body, headers: { prefer: 'return=representation' } }));
}

/** The teacher's readings, newest first, with their class and read marks. */
export async function listMaterialsForTeacher() {
  return list(await Cloud._rest(`/material_assignments?teacher_id=${Cloud.eq(me())}`
    + '&select=*,classes(id,name),material_reads(student_id)&order=created_at.desc'));
}

/** The student's readings, newest first, with class, teacher and the student's own read mark. */
export async function listMaterialsForStudent() {
  return list(await Cloud._rest('/material_assignments?select=*,classes(id,name,profiles!classes_teacher_id_fkey(full_name)),material_reads(read_at)'
    + `&material_reads.student_id=${Cloud.eq(me())}&order=created_at.desc`));
}

/** Marks the reading read; marking twice keeps one mark. */
export async function markMaterialRead(id) {
  await Cloud._rest('/material_reads', {
    method: 'POST',
    body: { assignment_id: Cloud.uuid(id), student_id: me() },
    headers: { prefer: 'return=minimal,resolution=merge-duplicates' },
  });
}

export async function unmarkMaterialRead(id) {
  await Cloud._rest(`/material_reads?assignment_id=${eqId(id)}&student_id=${Cloud.eq(me())}`, { method: 'DELETE' });
}

export async function deleteMaterialAssignment(id) {
  await Cloud._rest(`/material_assignments?id=${eqId(id)}`, { method: 'DELETE' });
}

/** Map classId → Set of the approved members' ids, for many classes in a few reads. */
export async function approvedMembersByClass(classIds) {
  const rows = await readByIds('class_members', classIds, 'class_id,student_id', { column: 'class_id', extra: '&status=eq.approved' });
  const out = new Map();
  for (const r of rows) {
    const key = String(r.class_id).toLowerCase();
    if (!out.has(key)) out.set(key, new Set());
    out.get(key).add(r.student_id);
  }
  return out;
}
