-- Automation: the three tables for anonymous callers, the owner and another teacher (reads, writes,
-- moving a child row into another's pipeline); the one-run-per-slot index; the question count check;
-- the cascades of the ownership chain; the in-place upgrade of the files table of older installations.
-- Runs in one transaction that is rolled back.
begin;
set search_path = tap, public;
select no_plan();

\ir 00-helpers.sql

-- ---- people ------------------------------------------------------------------------------------------
-- T1 owns pipeline P1 (one file, one run), T2 owns P2; S is a student.
insert into auth.users (id, email, raw_user_meta_data) values
  ('00000000-0000-4000-8000-0000000000a1', 'lan@truong.vn', '{"role":"teacher","full_name":"Cô Lan"}'),
  ('00000000-0000-4000-8000-0000000000c1', 'minh@truong.vn', '{"role":"teacher","full_name":"Thầy Minh"}'),
  ('00000000-0000-4000-8000-0000000000b1', 'an@hs.vn', '{"role":"student","full_name":"Nguyễn An"}');
insert into public.auto_pipelines (id, teacher_id, name) values
  ('90000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000a1', 'Sáng tối'),
  ('90000000-0000-4000-8000-000000000002', '00000000-0000-4000-8000-0000000000c1', 'Thầy Minh');
insert into public.auto_pipeline_files (id, pipeline_id, source_filename, content, order_idx) values
  ('91000000-0000-4000-8000-000000000001', '90000000-0000-4000-8000-000000000001', 'bai1.docx', '', 0),
  ('91000000-0000-4000-8000-000000000002', '90000000-0000-4000-8000-000000000002', 'minh.docx', '', 0);
insert into public.auto_pipeline_runs (id, pipeline_id, scheduled_at, file_id) values
  ('92000000-0000-4000-8000-000000000001', '90000000-0000-4000-8000-000000000001', '2026-03-02 01:00+00', '91000000-0000-4000-8000-000000000001'),
  ('92000000-0000-4000-8000-000000000002', '90000000-0000-4000-8000-000000000002', '2026-03-02 01:00+00', '91000000-0000-4000-8000-000000000002');

-- ---- schema ------------------------------------------------------------------------------------------
select is(
  (select row(class_ids, schedule_times, schedule_timezone, question_count, read_duration_sec, read_deadline_hours,
              exam_duration_min, exam_deadline_hours, enabled, cursor_idx, consecutive_failures)::text
   from public.auto_pipelines where id = '90000000-0000-4000-8000-000000000001'),
  '({},"{08:00,20:00}",Asia/Ho_Chi_Minh,10,1800,4,30,24,t,0,0)', 'a pipeline takes the defaults');
select is(
  (select row(status, material_ids, question_ids, fired_at is not null)::text
   from public.auto_pipeline_runs where id = '92000000-0000-4000-8000-000000000001'),
  '(pending_exam,{},{},t)', 'a run starts pending its exam');
select is(
  (select count(*) from pg_indexes where schemaname = 'public' and indexname in
     ('idx_auto_pipelines_teacher', 'idx_auto_pipeline_files_pipeline', 'ux_auto_pipeline_runs_slot', 'idx_auto_pipeline_runs_pending_exam')),
  4::bigint, 'the four indexes exist');
select is(
  (select count(*) from pg_publication_tables where pubname = 'supabase_realtime' and schemaname = 'public'
     and tablename in ('auto_pipelines', 'auto_pipeline_files', 'auto_pipeline_runs')),
  0::bigint, 'the automation tables are not published');
select throws_ok(
  $$insert into public.auto_pipeline_runs (pipeline_id, scheduled_at) values ('90000000-0000-4000-8000-000000000001', '2026-03-02 01:00+00')$$,
  '23505', 'duplicate key value violates unique constraint "ux_auto_pipeline_runs_slot"', 'a second run of a slot names the slot index');
select throws_ok(
  $$insert into public.auto_pipeline_runs (pipeline_id, scheduled_at, status) values ('90000000-0000-4000-8000-000000000001', '2026-03-03 01:00+00', 'done')$$,
  '23514', null, 'a run status outside the three is refused');

create table tests.counts (n int);
insert into tests.counts values (0), (1), (50), (51);
select is(
  tests.try('00000000-0000-4000-8000-0000000000a1', format(
    $$insert into public.auto_pipelines (teacher_id, name, question_count) values ('00000000-0000-4000-8000-0000000000a1', 'x', %s) returning 1$$, c.n)),
  case when c.n between 1 and 50 then '1' else '23514' end,
  format('question_count %s', c.n)) from tests.counts c order by c.n;

-- ---- policies: callers × operations --------------------------------------------------------------------
create table tests.cases (label text, who uuid, stmt text, outcome text);
insert into tests.cases values
  -- auto_pipelines
  ('pipelines · anonymous reads none', null, $$select 1 from public.auto_pipelines$$, '0'),
  ('pipelines · anonymous cannot create', null, $$insert into public.auto_pipelines (teacher_id, name) values ('00000000-0000-4000-8000-0000000000a1', 'x') returning 1$$, '42501'),
  ('pipelines · owner reads only own', '00000000-0000-4000-8000-0000000000a1', $$select 1 from public.auto_pipelines$$, '1'),
  ('pipelines · owner creates own', '00000000-0000-4000-8000-0000000000a1', $$insert into public.auto_pipelines (teacher_id, name) values ('00000000-0000-4000-8000-0000000000a1', 'x') returning 1$$, '1'),
  ('pipelines · not in another teacher''s name', '00000000-0000-4000-8000-0000000000a1', $$insert into public.auto_pipelines (teacher_id, name) values ('00000000-0000-4000-8000-0000000000c1', 'x') returning 1$$, '42501'),
  ('pipelines · owner cannot give it away', '00000000-0000-4000-8000-0000000000a1', $$update public.auto_pipelines set teacher_id = '00000000-0000-4000-8000-0000000000c1' returning 1$$, '42501'),
  ('pipelines · other teacher changes none', '00000000-0000-4000-8000-0000000000c1', $$update public.auto_pipelines set enabled = false where id = '90000000-0000-4000-8000-000000000001' returning 1$$, '0'),
  ('pipelines · other teacher deletes none', '00000000-0000-4000-8000-0000000000c1', $$delete from public.auto_pipelines where id = '90000000-0000-4000-8000-000000000001' returning 1$$, '0'),
  ('pipelines · a student reads none', '00000000-0000-4000-8000-0000000000b1', $$select 1 from public.auto_pipelines$$, '0'),
  -- auto_pipeline_files
  ('files · anonymous reads none', null, $$select 1 from public.auto_pipeline_files$$, '0'),
  ('files · owner reads only own', '00000000-0000-4000-8000-0000000000a1', $$select 1 from public.auto_pipeline_files$$, '1'),
  ('files · owner adds to own pipeline', '00000000-0000-4000-8000-0000000000a1', $$insert into public.auto_pipeline_files (pipeline_id, source_filename, content, file_local_id) values ('90000000-0000-4000-8000-000000000001', 'b.docx', '', 'doc-1') returning 1$$, '1'),
  ('files · not into another''s pipeline', '00000000-0000-4000-8000-0000000000a1', $$insert into public.auto_pipeline_files (pipeline_id, source_filename, content) values ('90000000-0000-4000-8000-000000000002', 'b.docx', '') returning 1$$, '42501'),
  ('files · not moved into another''s pipeline', '00000000-0000-4000-8000-0000000000a1', $$update public.auto_pipeline_files set pipeline_id = '90000000-0000-4000-8000-000000000002' returning 1$$, '42501'),
  ('files · other teacher changes none', '00000000-0000-4000-8000-0000000000c1', $$update public.auto_pipeline_files set source_filename = 'x' where pipeline_id = '90000000-0000-4000-8000-000000000001' returning 1$$, '0'),
  ('files · other teacher deletes none', '00000000-0000-4000-8000-0000000000c1', $$delete from public.auto_pipeline_files where pipeline_id = '90000000-0000-4000-8000-000000000001' returning 1$$, '0'),
  -- auto_pipeline_runs
  ('runs · anonymous reads none', null, $$select 1 from public.auto_pipeline_runs$$, '0'),
  ('runs · owner reads only own', '00000000-0000-4000-8000-0000000000a1', $$select 1 from public.auto_pipeline_runs$$, '1'),
  ('runs · owner fires a new slot', '00000000-0000-4000-8000-0000000000a1', $$insert into public.auto_pipeline_runs (pipeline_id, scheduled_at) values ('90000000-0000-4000-8000-000000000001', '2026-03-02 13:00+00') returning 1$$, '1'),
  ('runs · not into another''s pipeline', '00000000-0000-4000-8000-0000000000a1', $$insert into public.auto_pipeline_runs (pipeline_id, scheduled_at) values ('90000000-0000-4000-8000-000000000002', '2026-03-02 13:00+00') returning 1$$, '42501'),
  ('runs · not moved into another''s pipeline', '00000000-0000-4000-8000-0000000000a1', $$update public.auto_pipeline_runs set pipeline_id = '90000000-0000-4000-8000-000000000002', scheduled_at = '2026-04-01 01:00+00' returning 1$$, '42501'),
  ('runs · owner claims a pending run', '00000000-0000-4000-8000-0000000000a1', $$update public.auto_pipeline_runs set exam_scheduled_at = now() where status = 'pending_exam' returning 1$$, '1'),
  ('runs · other teacher claims none', '00000000-0000-4000-8000-0000000000c1', $$update public.auto_pipeline_runs set status = 'failed' where pipeline_id = '90000000-0000-4000-8000-000000000001' returning 1$$, '0'),
  ('runs · other teacher deletes none', '00000000-0000-4000-8000-0000000000c1', $$delete from public.auto_pipeline_runs where pipeline_id = '90000000-0000-4000-8000-000000000001' returning 1$$, '0');
select is(tests.try(c.who, c.stmt), c.outcome, c.label) from tests.cases c order by c.label;

-- ---- cascades ------------------------------------------------------------------------------------------
select is(tests.act('00000000-0000-4000-8000-0000000000a1',
    $$delete from public.auto_pipeline_files where id = '91000000-0000-4000-8000-000000000001' returning 1$$),
  '[{"?column?": 1}]'::jsonb, 'the owner deletes a document row');
select is(
  (select row(file_id is null, status)::text from public.auto_pipeline_runs where id = '92000000-0000-4000-8000-000000000001'),
  '(t,pending_exam)', 'its run stays, with file_id set to null');
delete from public.auto_pipelines where id = '90000000-0000-4000-8000-000000000002';
select is(
  (select count(*) from public.auto_pipeline_files where pipeline_id = '90000000-0000-4000-8000-000000000002')
  + (select count(*) from public.auto_pipeline_runs where pipeline_id = '90000000-0000-4000-8000-000000000002'),
  0::bigint, 'deleting a pipeline deletes its files and runs');
delete from auth.users where id = '00000000-0000-4000-8000-0000000000a1';
select is((select count(*) from public.auto_pipelines where teacher_id = '00000000-0000-4000-8000-0000000000a1'),
  0::bigint, 'deleting the teacher deletes the pipelines');

-- ---- upgrade of an older installation ----------------------------------------------------------------
-- The files table of the older shape (text not null, no local record id), holding a row.
insert into public.auto_pipelines (id, teacher_id, name) values
  ('90000000-0000-4000-8000-000000000003', '00000000-0000-4000-8000-0000000000c1', 'Cũ');
insert into public.auto_pipeline_files (id, pipeline_id, source_filename, content) values
  ('91000000-0000-4000-8000-000000000003', '90000000-0000-4000-8000-000000000003', 'cu.docx', 'Văn bản cũ');
alter table public.auto_pipeline_files drop column file_local_id;
alter table public.auto_pipeline_files alter column content set not null;
\ir ../09-automation.sql
select is(
  (select string_agg(column_name || ':' || is_nullable, ' ' order by column_name) from information_schema.columns
   where table_schema = 'public' and table_name = 'auto_pipeline_files' and column_name in ('content', 'file_local_id')),
  'content:YES file_local_id:YES', 'the upgrade makes content nullable and adds file_local_id');
select is((select content from public.auto_pipeline_files where id = '91000000-0000-4000-8000-000000000003'),
  'Văn bản cũ', 'the stored text of an older row is kept');
select is(
  (select string_agg(policyname::text, ' ' order by policyname::text) from pg_policies where schemaname = 'public'
     and tablename like 'auto_pipeline%'),
  'auto_pipeline_files_owner_all auto_pipeline_runs_owner_all auto_pipelines_owner_all', 'one policy a table after a re-run');
select is(
  (select count(*) from pg_policies where schemaname = 'public' and tablename like 'auto_pipeline%'
     and qual is not null and with_check is not null and roles = '{authenticated}' and cmd = 'ALL'),
  3::bigint, 'each policy filters reads and checks writes, for signed-in callers');

select * from finish();
rollback;
