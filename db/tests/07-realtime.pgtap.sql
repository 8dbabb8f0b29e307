-- Change publication: the tables of installed modules are published with whole rows; a table of the
-- list that appears later is added when the module runs again, and a re-run adds nothing twice.
-- Runs in one transaction that is rolled back.
begin;
set search_path = tap, public;
select no_plan();

create function pg_temp.published() returns text language sql as $$
  select string_agg(format('%s:%s', c.relname, c.relreplident), ' ' order by c.relname::text)
  from pg_publication_tables p
  join pg_class c on c.relname = p.tablename
  join pg_namespace n on n.oid = c.relnamespace and n.nspname = p.schemaname
  where p.pubname = 'supabase_realtime' and p.schemaname = 'public'
$$;

select is(pg_temp.published(), 'class_members:f results:f', 'the installed tables of the list are published with whole rows');

-- A table of the list created by hand (as by a module not yet installed), and one not on the list.
create table public.feedbacks (id uuid primary key);
create table public.not_listed (id uuid primary key);
\ir ../07-realtime.sql
\ir ../07-realtime.sql
select is(pg_temp.published(), 'class_members:f feedbacks:f results:f', 'a listed table is added once, an unlisted one never');

select * from finish();
rollback;
