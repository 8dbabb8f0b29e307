// The teacher's catalog in the cloud: subjects (`subjects`) and the terms of each kind
// (`catalog_terms`). A duplicate name is refused by the server; its message reaches the caller.
import { Cloud } from './cloud.js';
import { me } from './bank.js';
import { isUUID } from '../foundation/ui.js';

const RETURN_ROW = { prefer: 'return=representation' };
const MINIMAL = { prefer: 'return=minimal' };
const first = (rows) => (Array.isArray(rows) ? rows[0] ?? null : rows ?? null);
const list = (rows) => (Array.isArray(rows) ? rows : []);

function byId(table, id) {
  if (!isUUID(id)) throw new Error('Mã định danh không hợp lệ: ' + String(id ?? ''));
  return `/${table}?id=${Cloud.eq(Cloud.uuid(id))}`;
}

export async function listSubjects() {
  if (!Cloud.enabled()) return [];
  return list(await Cloud._rest(`/subjects?owner_id=${Cloud.eq(me())}&select=*&order=name.asc`));
}

export async function createSubject(name) {
  if (!Cloud.enabled()) return null;
  return first(await Cloud._rest('/subjects', { method: 'POST', body: { owner_id: me(), name: String(name ?? '').trim() }, headers: RETURN_ROW }));
}

export async function renameSubject(id, name) {
  if (!Cloud.enabled()) return;
  await Cloud._rest(byId('subjects', id), { method: 'PATCH', body: { name: String(name ?? '').trim() }, headers: MINIMAL });
}

export async function deleteSubject(id) {
  if (!Cloud.enabled() || !isUUID(id)) return;
  await Cloud._rest(byId('subjects', id), { method: 'DELETE' });
}

/** Terms of one kind (and of one subject when given), by sort order then name. */
export async function listTerms(kind, parentSubject) {
  if (!Cloud.enabled()) return [];
  let q = `/catalog_terms?owner_id=${Cloud.eq(me())}&kind=${Cloud.eq(kind)}`;
  if (parentSubject) q += `&parent_subject=${Cloud.eq(parentSubject)}`;
  return list(await Cloud._rest(q + '&select=*&order=sort_order.asc,name.asc'));
}

export async function createTerm(kind, name, { parentSubject = null, sortOrder = 0 } = {}) {
  if (!Cloud.enabled()) return null;
  const body = { owner_id: me(), kind, name: String(name ?? '').trim(), parent_subject: parentSubject || null, sort_order: Number(sortOrder) || 0 };
  return first(await Cloud._rest('/catalog_terms', { method: 'POST', body, headers: RETURN_ROW }));
}

export async function renameTerm(id, name) {
  if (!Cloud.enabled()) return;
  await Cloud._rest(byId('catalog_terms', id), { method: 'PATCH', body: { name: String(name ?? '').trim() }, headers: MINIMAL });
}

export async function updateTermOrder(id, sortOrder) {
  if (!Cloud.enabled()) return;
  await Cloud._rest(byId('catalog_terms', id), { method: 'PATCH', body: { sort_order: Number(sortOrder) || 0 }, headers: MINIMAL });
}

export async function deleteTerm(id) {
  if (!Cloud.enabled() || !isUUID(id)) return;
  await Cloud._rest(byId('catalog_terms', id), { method: 'DELETE' });
}
