// The setup script against a throwaway PostgreSQL: it applies to an empty database and again over
// itself, and the pgTAP suite core.pgtap.sql (policies, trigger, procedures) passes. Each TAP line is
// reported as one test.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { ROOT } from '../../scripts/config.mjs';
import { setupScript } from '../../app/build.mjs';
import { startPostgres } from './pg.mjs';

const HERE = path.join(ROOT, 'db', 'tests');
// What the database service provides before the setup script: the same script voxamel-cloud applies.
const PLATFORM = path.join(ROOT, 'cloud', 'sql', 'platform.sql');

/** TAP text → [{ ok, n, name, diag }]; fails on a missing or short plan. */
export function parseTap(text) {
  const rows = [];
  let plan = null;
  for (const line of text.split('\n')) {
    const m = /^(not ok|ok) (\d+)(?: - (.*))?$/.exec(line);
    if (m) rows.push({ ok: m[1] === 'ok', n: Number(m[2]), name: m[3] || `#${m[2]}`, diag: [] });
    else if (/^1\.\.\d+$/.test(line)) plan = Number(line.slice(3));
    else if (line.startsWith('#') && rows.length) rows[rows.length - 1].diag.push(line);
  }
  if (plan === null || plan !== rows.length) throw new Error(`TAP plan ${plan} but ${rows.length} results:\n${text.slice(-2000)}`);
  return rows;
}

test('core schema on PostgreSQL', async (t) => {
  const pg = await startPostgres({ settings: { wal_level: 'logical' } });
  t.after(() => pg.stop());
  await pg.psql('postgres', 'create database voxamel');
  await pg.psql('voxamel', { file: PLATFORM });
  const script = path.join(pg.dir, 'voxamel-supabase-setup.sql');
  writeFileSync(script, setupScript());

  await t.test('the setup script applies to an empty database and again over itself', async () => {
    await pg.psql('voxamel', { file: script });
    await pg.psql('voxamel', { file: script });
  });

  await pg.psql('voxamel', 'create schema tap; create extension pgtap schema tap');
  const out = await pg.psql('voxamel', { file: path.join(HERE, 'core.pgtap.sql') }, { args: ['-A', '-t'] });
  for (const row of parseTap(out)) {
    await t.test(row.name, () => {
      if (!row.ok) assert.fail(row.diag.join('\n') || 'failed');
    });
  }
});
