// The setup script against a throwaway PostgreSQL: it applies to an empty database, again over itself
// and over an older installation, and every module's pgTAP suite (db/tests/NN-name.pgtap.sql: policies,
// triggers, procedures, hooks) passes. Each TAP line is reported as one test under its suite.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { ROOT } from '../../scripts/config.mjs';
import { setupScript } from '../../app/build.mjs';
import { startPostgres } from './pg.mjs';

const HERE = path.join(ROOT, 'db', 'tests');
// What the database service provides before the setup script: the same script voxamel-cloud applies.
const PLATFORM = path.join(ROOT, 'cloud', 'sql', 'platform.sql');
const SUITES = readdirSync(HERE).filter((f) => /^\d\d-[\w-]+\.pgtap\.sql$/.test(f)).sort();

// Policies of an older installation under names the script no longer uses; each would open its table
// to every signed-in user if a re-run left it in place.
const LEGACY_POLICIES = [
  ['questions', 'questions_owner_v2'], ['questions', 'questions_assigned_select_v2'],
  ['exams', 'exams_owner_v2'], ['exams', 'exams_assigned_select_v2'],
  ['results', 'results_teacher_select_v2'], ['results', 'results_student_all_v2'],
  ['profiles', 'profiles_teacher_view_students_v2'],
  ['exam_assignments', 'assignments_teacher_all'], ['exam_assignments', 'assignments_student_read'],
  ['exam_assignments', 'assignments_student_read_v2'],
];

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

test('the setup script on PostgreSQL', async (t) => {
  const pg = await startPostgres({ settings: { wal_level: 'logical' } });
  t.after(() => pg.stop());
  await pg.psql('postgres', 'create database voxamel');
  await pg.psql('voxamel', { file: PLATFORM });
  const script = path.join(pg.dir, 'voxamel-supabase-setup.sql');
  writeFileSync(script, setupScript());

  await t.test('the setup script applies to an empty database, again over itself and over older policy names', async () => {
    await pg.psql('voxamel', { file: script });
    await pg.psql('voxamel', LEGACY_POLICIES.map(([tbl, name]) =>
      `create policy ${name} on public.${tbl} for all to authenticated using (true) with check (true);`).join('\n'));
    await pg.psql('voxamel', { file: script });
    const left = await pg.psql('voxamel', `select policyname from pg_policies where schemaname = 'public'
      and policyname in (${LEGACY_POLICIES.map(([, name]) => `'${name}'`).join(', ')})`, { args: ['-A', '-t'] });
    assert.equal(left.trim(), '', 'older policy names are dropped');
  });

  await pg.psql('voxamel', 'create schema tap; create extension pgtap schema tap');
  assert.ok(SUITES.length > 0, 'pgTAP suites found');
  for (const suite of SUITES) {
    const out = await pg.psql('voxamel', { file: path.join(HERE, suite) }, { args: ['-A', '-t'] });
    await t.test(suite.replace(/\.pgtap\.sql$/, ''), async (s) => {
      for (const row of parseTap(out)) {
        await s.test(row.name, () => {
          if (!row.ok) assert.fail(row.diag.join('\n') || 'failed');
        });
      }
    });
  }
});
