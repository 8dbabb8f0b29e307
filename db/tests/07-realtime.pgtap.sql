-- Change publication: every installed table of the list is published with whole rows; a table of the
-- list that appears later is added when the module runs again, and a re-run adds nothing twice.
-- Runs in one transaction that is rolled back.
begin;
set search_path = tap, public;
select no_plan();

create table pg_temp.listed (name text);
insert into pg_temp.listed values ('battle_rooms'), ('battle_participants'), ('feedbacks'), ('class_members'),
  ('results'), ('exam_assignments'), ('exam_extensions'), ('student_reports'), ('retake_requests'), ('broadcasts'),
  ('material_assignments'), ('material_reads'), ('teacher_invites');

-- The installed tables of the list that are not published with whole rows, and published tables off the list.
create function pg_temp.misfits() returns text language sql as $$
  select coalesce(string_agg(x.name, ' ' order by x.name), '') from (
    select l.name from pg_temp.listed l
    join pg_class c on c.oid = to_regclass('public.' || l.name)
    where c.relreplident <> 'f' or not exists (select 1 from pg_publication_tables p
      where p.pubname = 'supabase_realtime' and p.schemaname = 'public' and p.tablename = l.name)
    union all
    select p.tablename::text from pg_publication_tables p
    where p.pubname = 'supabase_realtime' and p.schemaname = 'public'
      and p.tablename::text not in (select name from pg_temp.listed)) x
$$;

select ok((select count(*) from pg_temp.listed where to_regclass('public.' || name) is not null) >= 2,
  'the installed modules have tables of the list');
select is(pg_temp.misfits(), '', 'every installed table of the list is published with whole rows, no other table');

-- Tables created by hand, as by a module not yet installed: one of the list, one not.
drop table if exists public.feedbacks cascade;
create table public.feedbacks (id uuid primary key);
create table public.not_listed (id uuid primary key);
\ir ../07-realtime.sql
\ir ../07-realtime.sql
select is(pg_temp.misfits(), '', 'a table of the list that appears later is added on the next run; an unlisted one never');
select is((select count(*) from pg_publication_tables where pubname = 'supabase_realtime' and tablename = 'feedbacks'), 1::bigint,
  'the later table is published once');

select * from finish();
rollback;
