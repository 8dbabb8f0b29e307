// Rows of one table for a list of ids, read in requests of at most 100 ids each so that the address
// stays short. Ids that are not UUIDs cannot be rows and are never asked for.
import { Cloud } from './cloud.js';
import { isUUID } from '../foundation/ui.js';

export const IDS_PER_REQUEST = 100;

/**
 * Every row of `table` whose `column` (default "id") is in `ids`, with the select list `columns`
 * ("*" by default) and any further query text (`extra`, e.g. "&order=name.asc"). Throws when a read fails.
 */
export async function readByIds(table, ids, columns = '*', { column = 'id', extra = '' } = {}) {
  const wanted = [...new Set([...(ids || [])].filter(isUUID).map((id) => id.toLowerCase()))];
  const rows = [];
  for (let i = 0; i < wanted.length; i += IDS_PER_REQUEST) {
    const part = wanted.slice(i, i + IDS_PER_REQUEST);
    const got = await Cloud._rest(`/${table}?${column}=${Cloud.inIds(part)}&select=${columns}${extra}`);
    if (Array.isArray(got)) rows.push(...got);
  }
  return rows;
}
