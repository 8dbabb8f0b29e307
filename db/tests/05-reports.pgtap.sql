-- Parent reports: the table's rights for anonymous callers, the teacher who made a report, another
-- teacher, the student, a classmate; who may create a report (pending, kicked, another's class, bad
-- content); reading by token (exact token only, expiry, malformed tokens, the count, the eight columns,
-- names without addresses); what a class deletion takes with it. Runs in one transaction, rolled back.
begin;
set search_path = tap, public;
select no_plan();

\ir 00-helpers.sql

-- ---- people ------------------------------------------------------------------------------------------
-- T teacher of class K, O teacher of class L; A approved in K (no full name), P pending, X kicked,
-- C a classmate of A (approved), B approved only in L.
insert into auth.users (id, email, email_confirmed_at, raw_user_meta_data) values
  ('00000000-0000-4000-8000-0000000000a1', 'lan@truong.vn', now(), '{"role":"teacher","full_name":"Cô Lan"}'),
  ('00000000-0000-4000-8000-0000000000c1', 'minh@truong.vn', now(), '{"role":"teacher","full_name":"Thầy Minh"}'),
  ('00000000-0000-4000-8000-0000000000b1', 'an.nguyen@hs.vn', now(), '{"role":"student"}'),
  ('00000000-0000-4000-8000-0000000000b2', 'binh@hs.vn', now(), '{"role":"student","full_name":"Trần Bình"}'),
  ('00000000-0000-4000-8000-0000000000b3', 'chi@hs.vn', now(), '{"role":"student","full_name":"Lê Chi"}'),
  ('00000000-0000-4000-8000-0000000000b4', 'dung@hs.vn', now(), '{"role":"student","full_name":"Phạm Dũng"}'),
  ('00000000-0000-4000-8000-0000000000b5', 'em@hs.vn', now(), '{"role":"student","full_name":"Võ Em"}');
update public.profiles set full_name = '   ' where id = '00000000-0000-4000-8000-0000000000b1';

insert into public.classes (id, teacher_id, name, join_code) values
  ('10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000a1', 'Lớp 10A1', 'aaa111'),
  ('10000000-0000-4000-8000-00000000000b', '00000000-0000-4000-8000-0000000000c1', 'Lớp 11B', 'bbb222');
insert into public.class_members (class_id, student_id, status) values
  ('10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000b1', 'approved'),
  ('10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000b2', 'pending'),
  ('10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000b3', 'kicked'),
  ('10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000b4', 'approved'),
  ('10000000-0000-4000-8000-00000000000b', '00000000-0000-4000-8000-0000000000b5', 'approved');

create temp table ids (k text primary key, uid uuid);
insert into ids values
  ('anon', null), ('T', '00000000-0000-4000-8000-0000000000a1'), ('O', '00000000-0000-4000-8000-0000000000c1'),
  ('A', '00000000-0000-4000-8000-0000000000b1'), ('P', '00000000-0000-4000-8000-0000000000b2'),
  ('X', '00000000-0000-4000-8000-0000000000b3'), ('C', '00000000-0000-4000-8000-0000000000b4'),
  ('B', '00000000-0000-4000-8000-0000000000b5');
grant select on ids to anon, authenticated;
create function pg_temp.u(p_k text) returns uuid language sql as $$ select uid from ids where k = p_k $$;

-- ---- schema ------------------------------------------------------------------------------------------
select results_eq(
  $$select c.relreplident::text, exists (select 1 from pg_publication_tables p where p.pubname = 'supabase_realtime'
                                         and p.schemaname = 'public' and p.tablename = 'student_reports')
    from pg_class c where c.oid = 'public.student_reports'::regclass$$,
  $$values ('f', true)$$, 'student_reports is published with whole rows');
select is(
  (select string_agg(indexname::text, ' ' order by indexname::text) from pg_indexes
   where schemaname = 'public' and tablename = 'student_reports' and indexname like 'student_reports_%_idx'),
  'student_reports_student_idx student_reports_token_idx', 'both indexes exist');
select is(
  (select string_agg(policyname || ':' || cmd || ':' || array_to_string(roles, ','), ' ' order by policyname)
   from pg_policies where schemaname = 'public' and tablename = 'student_reports'),
  'sr_student_select:SELECT:authenticated sr_teacher_select:SELECT:authenticated', 'two read policies and no write policy');
select is(
  (select provolatile::text from pg_proc where oid = 'public.get_student_report_by_token(text)'::regprocedure),
  'v', 'the token lookup is volatile (it counts)');
select is(
  (select string_agg(format('%s:%s:%s:%s', r.rolname,
           has_function_privilege(r.rolname, 'public.get_student_report_by_token(text)', 'execute'),
           has_function_privilege(r.rolname, 'public.create_student_report(uuid, uuid, text, jsonb)', 'execute'),
           has_function_privilege(r.rolname, 'public._report_person_name(uuid)', 'execute')), ' ' order by r.rolname)
   from pg_roles r where r.rolname in ('anon', 'authenticated')),
  'anon:t:f:f authenticated:t:t:f',
  'anonymous callers only read by token; the name helper is nobody''s');

-- ---- creating ----------------------------------------------------------------------------------------
create temp table made (k text primary key, token text);
grant select, insert on made to anon, authenticated;

select is(tests.act(pg_temp.u(who), format(
    $$select * from public.create_student_report(%L, '10000000-0000-4000-8000-00000000000a', 'Tuần này', %s)$$,
    pg_temp.u(stu), content)) ->> 'message', msg, label)
from (values
  ('O', 'A', '''{"a":1}''', 'Bạn không phải giáo viên của lớp này', 'another teacher cannot report on the class'),
  ('A', 'A', '''{"a":1}''', 'Bạn không phải giáo viên của lớp này', 'a student cannot report'),
  ('anon', 'A', '''{"a":1}''', 'permission denied for function create_student_report', 'an anonymous caller cannot report'),
  ('T', 'P', '''{"a":1}''', 'Học sinh không thuộc lớp này', 'not for a pending student'),
  ('T', 'X', '''{"a":1}''', 'Học sinh không thuộc lớp này', 'not for a kicked student'),
  ('T', 'B', '''{"a":1}''', 'Học sinh không thuộc lớp này', 'not for a student of another class'),
  ('T', 'A', 'null', 'Nội dung báo cáo không hợp lệ', 'content must not be null'),
  ('T', 'A', '''[1,2]''', 'Nội dung báo cáo không hợp lệ', 'content must be an object'),
  ('T', 'A', '''"x"''', 'Nội dung báo cáo không hợp lệ', 'content must not be a string')
) as c(who, stu, content, msg, label);
select is((select count(*)::int from public.student_reports), 0, 'no refused call stored a report');

insert into made
select 'A', (tests.act(pg_temp.u('T'), $$select * from public.create_student_report(
  '00000000-0000-4000-8000-0000000000b1', '10000000-0000-4000-8000-00000000000a', 'Tháng 12/2026',
  '{"summary":{"avg":"8.5"}}')$$) -> 0 ->> 'token');
insert into made
select 'C', (tests.act(pg_temp.u('T'), $$select * from public.create_student_report(
  '00000000-0000-4000-8000-0000000000b4', '10000000-0000-4000-8000-00000000000a', 'HK1', '{}')$$) -> 0 ->> 'token');
select ok((select token ~ '^[0-9a-f]{32}$' from made where k = 'A'), 'the server makes a 32-hex token');
select ok((select count(distinct token) = 2 from made), 'each report gets its own token');
select results_eq(
  $$select teacher_id, view_count, expires_at - created_at from public.student_reports order by student_id$$,
  $$values ('00000000-0000-4000-8000-0000000000a1'::uuid, 0, interval '30 days'),
           ('00000000-0000-4000-8000-0000000000a1'::uuid, 0, interval '30 days')$$,
  'the caller is the teacher; nothing counted yet; 30 days to live');

-- ---- reading the table -------------------------------------------------------------------------------
select is(tests.try(pg_temp.u(who), sql), want, format('%s: %s', who, label))
from (values
  ('anon', 'select * from public.student_reports', '0', 'anonymous callers read no row'),
  ('T', 'select * from public.student_reports', '2', 'the teacher reads the reports they made'),
  ('O', 'select * from public.student_reports', '0', 'another teacher reads none'),
  ('A', 'select * from public.student_reports', '1', 'the student reads their own'),
  ('C', $$select * from public.student_reports where student_id = '00000000-0000-4000-8000-0000000000b1'$$, '0',
   'a classmate reads none of another''s'),
  ('P', 'select * from public.student_reports', '0', 'a pending student reads none'),
  ('T', $$insert into public.student_reports (student_id, class_id, teacher_id, token, content) values
      ('00000000-0000-4000-8000-0000000000b1', '10000000-0000-4000-8000-00000000000a',
       '00000000-0000-4000-8000-0000000000a1', 'ffffffffffffffffffffffffffffffff', '{}') returning 1$$, '42501',
   'even the teacher cannot insert directly'),
  ('T', 'update public.student_reports set view_count = 0, expires_at = now() + interval ''1 year'' returning 1', '0',
   'nobody changes a report directly'),
  ('A', 'delete from public.student_reports returning 1', '0', 'nobody deletes a report directly'),
  ('anon', 'update public.student_reports set view_count = 9 returning 1', '42501', 'anonymous callers write nothing')
) as c(who, sql, want, label);

-- ---- reading by token --------------------------------------------------------------------------------
select is(
  (select tests.act(null, format('select * from public.get_student_report_by_token(%L)', token)) from made where k = 'A'),
  (select jsonb_build_array(jsonb_build_object(
     'id', r.id, 'student_name', 'an.nguyen', 'class_name', 'Lớp 10A1', 'teacher_name', 'Cô Lan',
     'period_label', 'Tháng 12/2026', 'content', '{"summary":{"avg":"8.5"}}'::jsonb,
     'created_at', r.created_at, 'expires_at', r.expires_at))
   from public.student_reports r join made m on m.token = r.token where m.k = 'A'),
  'an anonymous reader gets the eight columns; a blank name shows the part of the e-mail before the at sign');
select is(
  (select tests.act(pg_temp.u('O'), format('select student_name from public.get_student_report_by_token(%L)', token))
   from made where k = 'A'),
  '[{"student_name": "an.nguyen"}]', 'a signed-in stranger with the link reads it too');
select is((select view_count from public.student_reports r join made m on m.token = r.token where m.k = 'A'), 2,
  'each successful read counts once');

select is(tests.act(null, format('select * from public.get_student_report_by_token(%s)', arg)) ->> 'message',
          'Báo cáo không tồn tại hoặc đã hết hạn', label)
from (values
  ('''00000000000000000000000000000000''', 'an unknown token'),
  ('null', 'no token'),
  ($$''$$, 'an empty token'),
  ($$'%'$$, 'a wildcard'),
  ($$'_%'$$, 'another wildcard'),
  ((select quote_literal(upper(token)) from made where k = 'A'), 'the token in upper case'),
  ((select quote_literal(token || ' ') from made where k = 'A'), 'the token with a space'),
  ((select quote_literal(left(token, 31)) from made where k = 'A'), 'a prefix of the token')
) as c(arg, label);
select is((select view_count from public.student_reports r join made m on m.token = r.token where m.k = 'A'), 2,
  'failed reads count nothing');

-- Expiry: one second left still opens; at or after the moment it is gone and counts nothing.
update public.student_reports r set expires_at = now() + interval '1 second' from made m where m.token = r.token and m.k = 'C';
select is(
  (select jsonb_array_length(tests.act(null, format('select * from public.get_student_report_by_token(%L)', token)))
   from made where k = 'C'), 1, 'a report about to expire still opens');
update public.student_reports r set expires_at = now() - interval '1 second' from made m where m.token = r.token and m.k = 'C';
select is(
  (select tests.act(null, format('select * from public.get_student_report_by_token(%L)', token)) ->> 'message'
   from made where k = 'C'), 'Báo cáo không tồn tại hoặc đã hết hạn', 'an expired report answers the same error');
select is((select view_count from public.student_reports r join made m on m.token = r.token where m.k = 'C'), 1,
  'the expired read counted nothing');

-- ---- deletions ---------------------------------------------------------------------------------------
delete from public.classes where id = '10000000-0000-4000-8000-00000000000a';
select is((select count(*)::int from public.student_reports), 0, 'reports go with their class');

select * from finish();
rollback;
