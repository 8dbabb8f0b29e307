// Usage beats under concurrency: eight first beats of one user, each in its own connection and
// transaction at the same moment, make one usage session (the caller's profile row is locked first).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { ROOT } from '../../scripts/config.mjs';
import { setupScript } from '../../app/build.mjs';
import { startPostgres } from './pg.mjs';

const USER = '00000000-0000-4000-8000-00000000be01';

test('eight concurrent first usage beats make one session', async (t) => {
  const pg = await startPostgres();
  t.after(() => pg.stop());
  await pg.psql('postgres', 'create database voxamel');
  await pg.psql('voxamel', { file: path.join(ROOT, 'cloud', 'sql', 'platform.sql') });
  const script = path.join(pg.dir, 'voxamel-supabase-setup.sql');
  writeFileSync(script, setupScript());
  await pg.psql('voxamel', { file: script });
  await pg.psql('voxamel', `insert into auth.users (id, email, email_confirmed_at, raw_user_meta_data)
    values ('${USER}', 'beat@truong.vn', now(), '{"role":"teacher"}')`);

  // Each beat waits a moment inside its transaction after the call, so that the eight overlap.
  const beat = `begin;
    select set_config('request.jwt.claims', '{"sub":"${USER}","role":"authenticated"}', true);
    set local role authenticated;
    select public.usage_heartbeat() ->> 'action';
    select pg_sleep(0.2);
    commit;`;
  const answers = await Promise.all(Array.from({ length: 8 }, () => pg.psql('voxamel', beat, { args: ['-A', '-t'] })));
  const actions = answers.map((out) => out.split('\n').map((l) => l.trim()).find((l) => l === 'create' || l === 'update'));
  assert.deepEqual(actions.filter((a) => a === 'create').length, 1, 'one beat creates, the others extend: ' + actions.join(','));
  const n = await pg.psql('voxamel', `select count(*) from public.usage_sessions where user_id = '${USER}'`, { args: ['-A', '-t'] });
  assert.equal(n.trim(), '1');
});
