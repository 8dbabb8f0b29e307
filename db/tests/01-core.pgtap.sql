-- Core schema: row policies of every table for anonymous callers, the owner and another user; the
-- sign-up trigger; submit_result; check_attempts; set_initial_role; delete_my_account; hiding erased
-- official results; the hooks that later modules redefine.
-- Runs in one transaction that is rolled back. Callers are played by switching to the service's roles
-- with the request claims the REST layer would set.
begin;
set search_path = tap, public;
select no_plan();

\ir 00-helpers.sql

-- ---- people ------------------------------------------------------------------------------------------
-- T teacher, S student, O another teacher, A admin, N a user whose profile is missing,
-- D a student and E a teacher who delete their accounts.
insert into auth.users (id, email, raw_user_meta_data) values
  ('00000000-0000-4000-8000-0000000000a1', 'lan@truong.vn', '{"role":"teacher","full_name":"Cô Lan"}'),
  ('00000000-0000-4000-8000-0000000000b1', 'an@hs.vn', '{"role":"student","full_name":"Nguyễn An"}'),
  ('00000000-0000-4000-8000-0000000000c1', 'minh@truong.vn', '{"role":"teacher"}'),
  ('00000000-0000-4000-8000-0000000000d1', 'admin@truong.vn', '{"role":"admin"}'),
  ('00000000-0000-4000-8000-0000000000e1', 'moi@hs.vn', '{}'),
  ('00000000-0000-4000-8000-0000000000b2', 'xoa@hs.vn', '{"role":"student"}'),
  ('00000000-0000-4000-8000-0000000000a2', 'nghi@truong.vn', '{"role":"teacher","full_name":"Thầy Nghĩa"}');
update public.profiles set role = 'admin' where id = '00000000-0000-4000-8000-0000000000d1';
delete from public.profiles where id = '00000000-0000-4000-8000-0000000000e1';

-- ---- sign-up trigger -------------------------------------------------------------------------------------
insert into auth.users (id, email, raw_user_meta_data) values
  ('00000000-0000-4000-8000-00000000f001', 'hieu.truong@x.vn', '{"role":"admin"}'),
  ('00000000-0000-4000-8000-00000000f002', 'p@x.vn', '{"role":"principal","full_name":"Bà Hoa"}'),
  ('00000000-0000-4000-8000-00000000f003', 'gv.ha@x.vn', '{"role":"Teacher"}'),
  ('00000000-0000-4000-8000-00000000f004', 'tu.nguyen@x.vn', null);
select results_eq(
  $$select id::text, role, full_name from public.profiles where id::text like '%f00_' order by id$$,
  $$values ('00000000-0000-4000-8000-00000000f001', 'teacher', 'hieu.truong'),
           ('00000000-0000-4000-8000-00000000f002', 'student', 'Bà Hoa'),
           ('00000000-0000-4000-8000-00000000f003', 'teacher', 'gv.ha'),
           ('00000000-0000-4000-8000-00000000f004', 'student', 'tu.nguyen')$$,
  'sign-up: admin becomes teacher, an unknown role student, the role case-blind, the name from metadata or e-mail');

-- ---- study data --------------------------------------------------------------------------------------
insert into public.subjects (id, owner_id, name) values
  ('10000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000a1', 'Toán');
insert into public.catalog_terms (id, owner_id, kind, name, parent_subject) values
  ('10000000-0000-4000-8000-000000000002', '00000000-0000-4000-8000-0000000000a1', 'chapter', 'Chương 1', 'Toán');
insert into public.questions (id, owner_id, stem, choices, correct) values
  ('20000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000a1', 'Câu 1', '[]', 'A'),
  ('20000000-0000-4000-8000-000000000002', '00000000-0000-4000-8000-0000000000a1', 'Câu 2', '[]', 'B'),
  ('20000000-0000-4000-8000-000000000003', '00000000-0000-4000-8000-0000000000a1', 'Câu 3', '[]', 'C'),
  ('20000000-0000-4000-8000-000000000004', '00000000-0000-4000-8000-0000000000a1', 'Câu 4', '[]', 'D'),
  ('20000000-0000-4000-8000-000000000005', '00000000-0000-4000-8000-0000000000c1', 'Câu của thầy Minh', '[]', 'A'),
  ('20000000-0000-4000-8000-000000000006', '00000000-0000-4000-8000-0000000000a2', 'Câu của thầy Nghĩa', '[]', 'A');
-- T's exam lists a fifth question that no longer exists.
insert into public.exams (id, owner_id, title, question_ids) values
  ('30000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000a1', 'Kiểm tra 15 phút',
   '{20000000-0000-4000-8000-000000000001,20000000-0000-4000-8000-000000000002,20000000-0000-4000-8000-000000000003,20000000-0000-4000-8000-000000000004,20000000-0000-4000-8000-000000000099}'),
  ('30000000-0000-4000-8000-000000000002', '00000000-0000-4000-8000-0000000000c1', 'Đề thầy Minh',
   '{20000000-0000-4000-8000-000000000005}'),
  ('30000000-0000-4000-8000-000000000003', '00000000-0000-4000-8000-0000000000a2', 'Đề thầy Nghĩa',
   '{20000000-0000-4000-8000-000000000006}');
insert into public.personal_files (id, user_id, name) values
  ('40000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000b1', 'vo-ghi.docx');
insert into public.personal_questions (id, user_id, source_file_id, stem, choices, correct) values
  ('40000000-0000-4000-8000-000000000002', '00000000-0000-4000-8000-0000000000b1', '40000000-0000-4000-8000-000000000001', 'Tự hỏi', '[]', 'A');
insert into public.personal_exams (id, user_id, title, question_ids) values
  ('40000000-0000-4000-8000-000000000003', '00000000-0000-4000-8000-0000000000b1', 'Ôn tập', '{40000000-0000-4000-8000-000000000002}');
insert into public.results (id, exam_id, personal_exam_id, student_id, exam_title, score, correct_count, total_count) values
  ('50000000-0000-4000-8000-000000000001', '30000000-0000-4000-8000-000000000001', null, '00000000-0000-4000-8000-0000000000b1', 'Kiểm tra 15 phút', 5, 2, 4),
  ('50000000-0000-4000-8000-000000000002', null, '40000000-0000-4000-8000-000000000003', '00000000-0000-4000-8000-0000000000b1', 'Ôn tập', 10, 1, 1);

-- ---- every table: row-level security on, every policy names its roles --------------------------------
select is_empty(
  $$select c.relname from pg_class c join pg_namespace n on n.oid = c.relnamespace
    where n.nspname = 'public' and c.relkind = 'r' and not c.relrowsecurity$$,
  'row-level security is on for every table');
select is_empty(
  $$select tablename || '.' || policyname from pg_policies where schemaname = 'public' and 'public' = any (roles)$$,
  'no policy applies to every role');

select results_eq(
  $$select c.relreplident::text, exists (select 1 from pg_publication_tables p
                                        where p.pubname = 'supabase_realtime' and p.schemaname = 'public' and p.tablename = 'results')
    from pg_class c where c.oid = 'public.results'::regclass$$,
  $$values ('f', true)$$, 'results are published to realtime with whole rows');

-- ---- policies of the tables owned through one column: owner, another user, anonymous ---------------
create table tests.owned (tbl text, owner_col text, row_id uuid, owner uuid, sample jsonb);
insert into tests.owned values
  ('subjects', 'owner_id', '10000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000a1', '{"name":"Lý"}'),
  ('catalog_terms', 'owner_id', '10000000-0000-4000-8000-000000000002', '00000000-0000-4000-8000-0000000000a1', '{"kind":"topic","name":"Hàm số"}'),
  ('questions', 'owner_id', '20000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000a1', '{"stem":"Mới","choices":[],"correct":"B"}'),
  ('exams', 'owner_id', '30000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000a1', '{"title":"Đề mới","question_ids":[]}'),
  ('personal_files', 'user_id', '40000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000b1', '{"name":"mới.pdf"}'),
  ('personal_questions', 'user_id', '40000000-0000-4000-8000-000000000002', '00000000-0000-4000-8000-0000000000b1', '{"stem":"Mới","choices":[],"correct":"C"}'),
  ('personal_exams', 'user_id', '40000000-0000-4000-8000-000000000003', '00000000-0000-4000-8000-0000000000b1', '{"title":"Mới","question_ids":[]}');

create table tests.expect (who text, op text, outcome text);
insert into tests.expect values
  ('owner', 'read', '1'), ('owner', 'insert own', '1'), ('owner', 'update', '1'), ('owner', 'give away', '42501'), ('owner', 'delete', '1'),
  ('other', 'read', '0'), ('other', 'insert as owner', '42501'), ('other', 'update', '0'), ('other', 'delete', '0'),
  ('anon', 'read', '0'), ('anon', 'insert as owner', '42501'), ('anon', 'update', '42501'), ('anon', 'delete', '42501');

select is(
  tests.try(case x.who when 'owner' then o.owner when 'other' then
              case when o.owner = '00000000-0000-4000-8000-0000000000b1' then '00000000-0000-4000-8000-0000000000c1'::uuid
                   else '00000000-0000-4000-8000-0000000000b1'::uuid end end,
    case x.op
      when 'read' then format('select 1 from public.%I where id = %L', o.tbl, o.row_id)
      when 'insert own' then format('insert into public.%I select * from jsonb_populate_record(null::public.%I, %L) returning 1',
        o.tbl, o.tbl, o.sample || jsonb_build_object('id', gen_random_uuid(), o.owner_col, o.owner))
      when 'insert as owner' then format('insert into public.%I select * from jsonb_populate_record(null::public.%I, %L) returning 1',
        o.tbl, o.tbl, o.sample || jsonb_build_object('id', gen_random_uuid(), o.owner_col, o.owner))
      when 'update' then format('update public.%I set %I = %I where id = %L returning 1', o.tbl, o.owner_col, o.owner_col, o.row_id)
      when 'give away' then format('update public.%I set %I = %L where id = %L returning 1', o.tbl, o.owner_col,
        '00000000-0000-4000-8000-0000000000c1', o.row_id)
      when 'delete' then format('delete from public.%I where id = %L returning 1', o.tbl, o.row_id)
    end),
  x.outcome,
  format('%s · %s · %s', o.tbl, x.who, x.op))
from tests.owned o cross join tests.expect x
order by o.tbl, x.who, x.op;

-- ---- a subject rename moves its chapters and styles ---------------------------------------------------
-- T renames "Hoá học" to "Hóa học": its chapter and style move, its topic does not; the chapter
-- "Hữu cơ" already stands under the new name (left from a deleted subject), so T's copy stays put.
-- O has a subject of the same name whose chapter must not move.
insert into public.subjects (id, owner_id, name) values
  ('11000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000a1', 'Hoá học'),
  ('11000000-0000-4000-8000-000000000002', '00000000-0000-4000-8000-0000000000c1', 'Hoá học');
insert into public.catalog_terms (id, owner_id, kind, name, parent_subject) values
  ('11000000-0000-4000-8000-000000000011', '00000000-0000-4000-8000-0000000000a1', 'chapter', 'Vô cơ', 'Hoá học'),
  ('11000000-0000-4000-8000-000000000012', '00000000-0000-4000-8000-0000000000a1', 'style', 'Lý thuyết', 'Hoá học'),
  ('11000000-0000-4000-8000-000000000013', '00000000-0000-4000-8000-0000000000a1', 'chapter', 'Hữu cơ', 'Hoá học'),
  ('11000000-0000-4000-8000-000000000014', '00000000-0000-4000-8000-0000000000a1', 'chapter', 'Hữu cơ', 'Hóa học'),
  ('11000000-0000-4000-8000-000000000015', '00000000-0000-4000-8000-0000000000c1', 'chapter', 'Vô cơ', 'Hoá học');
select is(
  tests.act('00000000-0000-4000-8000-0000000000a1',
    $$update public.subjects set name = 'Hóa học' where id = '11000000-0000-4000-8000-000000000001' returning name$$),
  '[{"name":"Hóa học"}]'::jsonb, 'catalog · the owner renames a subject that has a clashing chapter: the rename succeeds');
select results_eq(
  $$select id::text, parent_subject from public.catalog_terms where id::text like '11000000-%' order by id$$,
  $$values ('11000000-0000-4000-8000-000000000011', 'Hóa học'), ('11000000-0000-4000-8000-000000000012', 'Hóa học'),
           ('11000000-0000-4000-8000-000000000013', 'Hoá học'), ('11000000-0000-4000-8000-000000000014', 'Hóa học'),
           ('11000000-0000-4000-8000-000000000015', 'Hoá học')$$,
  'catalog · chapter and style move with the rename; a clash stays put; another teacher''s same-named subject keeps its terms');
select is(
  tests.act('00000000-0000-4000-8000-0000000000c1',
    $$update public.subjects set name = 'Hoá' where id = '11000000-0000-4000-8000-000000000001' returning 1$$),
  '[]'::jsonb, 'catalog · another teacher cannot rename the subject, so nothing moves');
select is(
  (select count(*)::int from pg_catalog.pg_trigger where tgrelid = 'public.subjects'::regclass and tgname = 'subjects_rename_moves_terms'),
  1, 'catalog · the rename trigger exists once after the script ran twice');
select is(
  (select p.prosecdef from pg_catalog.pg_proc p where p.oid = 'public.subjects_after_rename()'::regprocedure),
  false, 'catalog · the rename trigger runs with the caller''s rights');

-- ---- profiles and results: their own rules -----------------------------------------------------------
create table tests.cases (label text, who uuid, stmt text, outcome text);
insert into tests.cases values
  ('profiles · own row is read', '00000000-0000-4000-8000-0000000000b1', $$select 1 from public.profiles where id = '00000000-0000-4000-8000-0000000000b1'$$, '1'),
  ('profiles · a stranger''s row is not read', '00000000-0000-4000-8000-0000000000b1', $$select 1 from public.profiles where id = '00000000-0000-4000-8000-0000000000a1'$$, '0'),
  ('profiles · anonymous reads no row', null, $$select 1 from public.profiles$$, '0'),
  ('profiles · own name is changed', '00000000-0000-4000-8000-0000000000b1', $$update public.profiles set full_name = 'An', grade = 11, presence_visible = false, last_seen_at = null where id = '00000000-0000-4000-8000-0000000000b1' returning 1$$, '1'),
  ('profiles · a stranger''s name is not changed', '00000000-0000-4000-8000-0000000000b1', $$update public.profiles set full_name = 'X' where id = '00000000-0000-4000-8000-0000000000a1' returning 1$$, '0'),
  ('profiles · anonymous cannot change', null, $$update public.profiles set full_name = 'X' returning 1$$, '42501'),
  ('profiles · own role is not changed', '00000000-0000-4000-8000-0000000000b1', $$update public.profiles set role = 'teacher' where id = '00000000-0000-4000-8000-0000000000b1' returning 1$$, '42501'),
  ('profiles · own creation time is not changed', '00000000-0000-4000-8000-0000000000b1', $$update public.profiles set created_at = now() where id = '00000000-0000-4000-8000-0000000000b1' returning 1$$, '42501'),
  ('profiles · an admin changes a role', '00000000-0000-4000-8000-0000000000d1', $$update public.profiles set role = 'teacher' where id = '00000000-0000-4000-8000-0000000000d1' returning 1$$, '1'),
  ('profiles · own missing profile is created', '00000000-0000-4000-8000-0000000000e1', $$insert into public.profiles (id, role, full_name) values ('00000000-0000-4000-8000-0000000000e1', 'teacher', 'Mới') returning 1$$, '1'),
  ('profiles · not as admin', '00000000-0000-4000-8000-0000000000e1', $$insert into public.profiles (id, role) values ('00000000-0000-4000-8000-0000000000e1', 'admin') returning 1$$, '42501'),
  ('profiles · not with a creation time', '00000000-0000-4000-8000-0000000000e1', $$insert into public.profiles (id, role, created_at) values ('00000000-0000-4000-8000-0000000000e1', 'student', now()) returning 1$$, '42501'),
  ('profiles · not for someone else', '00000000-0000-4000-8000-0000000000b1', $$insert into public.profiles (id, role) values ('00000000-0000-4000-8000-0000000000e1', 'student') returning 1$$, '42501'),
  ('profiles · not by anonymous', null, $$insert into public.profiles (id, role) values ('00000000-0000-4000-8000-0000000000e1', 'student') returning 1$$, '42501'),
  ('profiles · own row is not deleted', '00000000-0000-4000-8000-0000000000b1', $$delete from public.profiles where id = '00000000-0000-4000-8000-0000000000b1' returning 1$$, '0'),
  ('results · the student reads an official result', '00000000-0000-4000-8000-0000000000b1', $$select 1 from public.results where id = '50000000-0000-4000-8000-000000000001'$$, '1'),
  ('results · the student reads a personal result', '00000000-0000-4000-8000-0000000000b1', $$select 1 from public.results where id = '50000000-0000-4000-8000-000000000002'$$, '1'),
  ('results · the exam''s teacher reads the result', '00000000-0000-4000-8000-0000000000a1', $$select 1 from public.results where id = '50000000-0000-4000-8000-000000000001'$$, '1'),
  ('results · the teacher does not read a personal result', '00000000-0000-4000-8000-0000000000a1', $$select 1 from public.results where id = '50000000-0000-4000-8000-000000000002'$$, '0'),
  ('results · another teacher reads nothing', '00000000-0000-4000-8000-0000000000c1', $$select 1 from public.results$$, '0'),
  ('results · anonymous reads nothing', null, $$select 1 from public.results$$, '0'),
  ('results · no direct insert', '00000000-0000-4000-8000-0000000000b1', $$insert into public.results (student_id, exam_id, score) values ('00000000-0000-4000-8000-0000000000b1', '30000000-0000-4000-8000-000000000001', 10) returning 1$$, '42501'),
  ('results · no update by the student', '00000000-0000-4000-8000-0000000000b1', $$update public.results set score = 10 returning 1$$, '0'),
  ('results · no update by the teacher', '00000000-0000-4000-8000-0000000000a1', $$update public.results set score = 10 returning 1$$, '0'),
  ('results · anonymous cannot update', null, $$update public.results set score = 10 returning 1$$, '42501'),
  ('results · the student deletes a personal result', '00000000-0000-4000-8000-0000000000b1', $$delete from public.results where id = '50000000-0000-4000-8000-000000000002' returning 1$$, '1'),
  ('results · the teacher deletes nothing', '00000000-0000-4000-8000-0000000000a1', $$delete from public.results returning 1$$, '0'),
  ('results · another user deletes nothing', '00000000-0000-4000-8000-0000000000c1', $$delete from public.results returning 1$$, '0'),
  ('rights · anonymous cannot submit', null, $$select * from public.submit_result('30000000-0000-4000-8000-000000000001', 'x', 10, 1, 1, 1, false, '[]')$$, '42501'),
  ('rights · anonymous cannot set a role', null, $$select public.set_initial_role('teacher')$$, '42501'),
  ('rights · anonymous cannot delete an account', null, $$select public.delete_my_account()$$, '42501'),
  ('rights · anonymous cannot check attempts', null, $$select * from public.check_attempts('{}')$$, '42501'),
  ('rights · the attempt hook is not for callers', '00000000-0000-4000-8000-0000000000b1', $$select * from public._attempt_verdict('00000000-0000-4000-8000-0000000000c1', '30000000-0000-4000-8000-000000000002')$$, '42501'),
  ('rights · the class count hook is not for callers', '00000000-0000-4000-8000-0000000000b1', $$select * from public._classes_taught('00000000-0000-4000-8000-0000000000a1')$$, '42501');
select is(tests.try(c.who, c.stmt), c.outcome, c.label) from tests.cases c order by c.label;

-- Columns that later modules add to profiles (school role, school administrator, ...) are not the
-- caller's to write: only the columns granted here are.
alter table public.profiles add column if not exists school_role text default 'individual';
select is(tests.try('00000000-0000-4000-8000-0000000000b1',
    $$update public.profiles set school_role = 'admin' where id = '00000000-0000-4000-8000-0000000000b1' returning 1$$),
  '42501', 'profiles · a column added later is not writable by its owner');
select is(tests.try('00000000-0000-4000-8000-0000000000e1',
    $$insert into public.profiles (id, role, school_role) values ('00000000-0000-4000-8000-0000000000e1', 'student', 'admin') returning 1$$),
  '42501', 'profiles · a column added later cannot be set on insert');

-- ---- submit_result -----------------------------------------------------------------------------------
create table tests.submits (label text, who uuid, args text, message text);
insert into tests.submits values
  ('no questions', '00000000-0000-4000-8000-0000000000b1', $$'30000000-0000-4000-8000-000000000001', 'x', 0, 0, 0, 60, false, '[]'$$, 'Số câu không hợp lệ'),
  ('more right than asked', '00000000-0000-4000-8000-0000000000b1', $$'30000000-0000-4000-8000-000000000001', 'x', 10, 5, 4, 60, false, '[]'$$, 'Số câu đúng không hợp lệ'),
  ('negative right answers', '00000000-0000-4000-8000-0000000000b1', $$'30000000-0000-4000-8000-000000000001', 'x', 0, -1, 4, 60, false, '[]'$$, 'Số câu đúng không hợp lệ'),
  ('score above 10', '00000000-0000-4000-8000-0000000000b1', $$'30000000-0000-4000-8000-000000000001', 'x', 10.5, 4, 4, 60, false, '[]'$$, 'Điểm không hợp lệ'),
  ('score missing', '00000000-0000-4000-8000-0000000000b1', $$'30000000-0000-4000-8000-000000000001', 'x', null, 4, 4, 60, false, '[]'$$, 'Điểm không hợp lệ'),
  ('unknown exam', '00000000-0000-4000-8000-0000000000b1', $$'30000000-0000-4000-8000-0000000000ff', 'x', 10, 1, 1, 60, false, '[]'$$, 'Đề không tồn tại'),
  ('someone else''s personal exam', '00000000-0000-4000-8000-0000000000c1', $$'40000000-0000-4000-8000-000000000003', 'x', 10, 1, 1, 60, false, '[]'$$, 'Đề không tồn tại'),
  ('exam neither assigned nor own', '00000000-0000-4000-8000-0000000000b1', $$'30000000-0000-4000-8000-000000000002', 'x', 10, 1, 1, 60, false, '[]'$$,
   'Em không có quyền làm đề này (không thuộc lớp em học và không phải đề cá nhân).'),
  ('a result id of another student', '00000000-0000-4000-8000-0000000000c1', $$'30000000-0000-4000-8000-000000000002', 'x', 10, 1, 1, 60, false, '[]', '50000000-0000-4000-8000-000000000001'$$,
   'Mã bài làm đã được dùng — không lưu được bài này.');
select is(tests.act(s.who, format('select * from public.submit_result(%s)', s.args)),
          jsonb_build_array(jsonb_build_object('result_id', null, 'ok', false, 'message', s.message)),
          'submit_result refuses: ' || s.label)
from tests.submits s order by s.label;
select is((select score from public.results where id = '50000000-0000-4000-8000-000000000001'), 5.00,
  'submit_result leaves another student''s result with the same id untouched');
select is(tests.act(null, $$select * from public.submit_result('30000000-0000-4000-8000-000000000001', 'x', 1, 1, 1, 1, false, '[]')$$) ->> 'error',
  '42501', 'submit_result is not open to anonymous callers');
select is(
  tests.act('00000000-0000-0000-0000-000000000000', $$select * from public.submit_result('30000000-0000-4000-8000-000000000001', 'x', 1, 1, 1, 1, false, '[]')$$) -> 0 ->> 'message',
  'Chưa đăng nhập', 'submit_result without a signed-in user');

-- The teacher takes their own exam and forges the outcome: all four "right", flags and keys bent to
-- match. The server grades against the stored keys and ignores the missing fifth question.
select is(
  tests.act('00000000-0000-4000-8000-0000000000a1', $$select * from public.submit_result(
    '30000000-0000-4000-8000-000000000001', 'Kiểm tra 15 phút', 10, 5, 5, 300, null,
    '[{"qid":"20000000-0000-4000-8000-000000000001","picked":"A","correct":"A","ok":true},
      {"qid":"20000000-0000-4000-8000-000000000002","picked":"B","correct":"B","ok":true},
      {"qid":"20000000-0000-4000-8000-000000000003","picked":"A","correct":"A","ok":true},
      {"qid":"20000000-0000-4000-8000-000000000004","picked":null,"correct":null,"ok":true},
      {"qid":"20000000-0000-4000-8000-000000000003","picked":"C","correct":"C","ok":true},
      {"qid":"20000000-0000-4000-8000-000000000099","picked":"A","correct":"A","ok":true}]',
    '60000000-0000-4000-8000-000000000001')$$),
  '[{"result_id":"60000000-0000-4000-8000-000000000001","ok":true,"message":"OK"}]'::jsonb,
  'submit_result accepts the owner''s own exam');
select results_eq(
  $$select exam_id::text, personal_exam_id, score, correct_count, total_count, timeout,
           (select jsonb_agg(jsonb_build_array(d ->> 'correct', (d ->> 'ok')::boolean)) from jsonb_array_elements(detail) d)
    from public.results where id = '60000000-0000-4000-8000-000000000001'$$,
  $$values ('30000000-0000-4000-8000-000000000001', null::uuid, 5.00::numeric(5,2), 2, 4, false,
            '[["A",true],["B",true],["C",false],["D",false],["C",false],["A",false]]'::jsonb)$$,
  'submit_result stores its own count, score and per-question flags, not the forged ones');
select is(
  tests.act('00000000-0000-4000-8000-0000000000a1', $$select * from public.submit_result(
    '30000000-0000-4000-8000-000000000001', 'x', 0, 0, 1, 1, false, '[]', '60000000-0000-4000-8000-000000000001')$$),
  '[{"result_id":"60000000-0000-4000-8000-000000000001","ok":true,"message":"Already exists"}]'::jsonb,
  'submit_result answers a repeated id as stored');

-- Personal exams: the client's counts stand; a score more than 0.01 off is replaced, a close one kept.
create table tests.personal (label text, rid text, score numeric, expect numeric);
insert into tests.personal values
  ('7.5 sent for 7 of 10 is stored as 7.00', '60000000-0000-4000-8000-000000000002', 7.5, 7.00),
  ('7.009 sent for 7 of 10 is kept as sent', '60000000-0000-4000-8000-000000000003', 7.009, 7.01);
select is(
  tests.act('00000000-0000-4000-8000-0000000000b1', format($$select * from public.submit_result(
    '40000000-0000-4000-8000-000000000003', 'Ôn tập', %s, 7, 10, 90, true, '[{"qid":"x","ok":true}]', %L)$$, p.score, p.rid)) -> 0 ->> 'message',
  'OK (personal)', 'submit_result on a personal exam: ' || p.label)
from tests.personal p order by p.label;
select results_eq(
  $$select id::text, exam_id, personal_exam_id::text, score, correct_count, total_count, timeout, detail
    from public.results where id::text like '60000000-0000-4000-8000-00000000000_' and personal_exam_id is not null order by id$$,
  $$values ('60000000-0000-4000-8000-000000000002', null::uuid, '40000000-0000-4000-8000-000000000003', 7.00::numeric(5,2), 7, 10, true, '[{"qid":"x","ok":true}]'::jsonb),
           ('60000000-0000-4000-8000-000000000003', null::uuid, '40000000-0000-4000-8000-000000000003', 7.01::numeric(5,2), 7, 10, true, '[{"qid":"x","ok":true}]'::jsonb)$$,
  'submit_result stores personal results under personal_exam_id with the decided score');
-- A personal exam naming another teacher's question: that entry keeps no answer key and counts as
-- wrong; the student's own question and an id that names nothing stay as sent.
select is(
  tests.act('00000000-0000-4000-8000-0000000000b1', $$select * from public.submit_result(
    '40000000-0000-4000-8000-000000000003', 'Ôn tập', 5, 1, 2, 60, false,
    '[{"qid":"20000000-0000-4000-8000-000000000005","picked":"A","correct":"A","ok":true},
      {"qid":"40000000-0000-4000-8000-000000000002","picked":"A","correct":"A","ok":true},
      {"qid":"x","picked":"B","ok":true}]',
    '60000000-0000-4000-8000-000000000004')$$) -> 0 ->> 'message',
  'OK (personal)', 'submit_result accepts a personal exam that names a foreign question');
select results_eq(
  $$select detail from public.results where id = '60000000-0000-4000-8000-000000000004'$$,
  $$values ('[{"qid":"20000000-0000-4000-8000-000000000005","picked":"A","ok":false},
              {"qid":"40000000-0000-4000-8000-000000000002","picked":"A","correct":"A","ok":true},
              {"qid":"x","picked":"B","ok":true}]'::jsonb)$$,
  'a foreign question''s answer key never reaches a personal result');

-- ---- set_initial_role --------------------------------------------------------------------------------
select is(tests.act('00000000-0000-4000-8000-0000000000b1', $$select public.set_initial_role('Teacher') as r$$),
  '[{"r":"teacher"}]', 'set_initial_role stores the role lower-cased');
select is(tests.act('00000000-0000-4000-8000-0000000000b1', $$select public.set_initial_role('student') as r$$),
  '[{"r":"student"}]', 'set_initial_role may be repeated within the window');
update public.profiles set created_at = now() - interval '9 minutes 50 seconds' where id = '00000000-0000-4000-8000-0000000000b1';
select is(tests.act('00000000-0000-4000-8000-0000000000b1', $$select public.set_initial_role('teacher') as r$$),
  '[{"r":"teacher"}]', 'set_initial_role works at 9 minutes 50 seconds');
update public.profiles set created_at = now() - interval '10 minutes 10 seconds' where id = '00000000-0000-4000-8000-0000000000b1';
select is(tests.act('00000000-0000-4000-8000-0000000000b1', $$select public.set_initial_role('student') as r$$),
  '{"error":"P0001","message":"Đã quá 10 phút sau khi tạo tài khoản — không thể đổi role"}', 'set_initial_role refuses after 10 minutes');
select is((select role from public.profiles where id = '00000000-0000-4000-8000-0000000000b1'), 'teacher',
  'a refused set_initial_role keeps the role');
select is(tests.act('00000000-0000-4000-8000-0000000000c1', $$select public.set_initial_role('admin') as r$$),
  '{"error":"P0001","message":"Role không hợp lệ (chỉ student / teacher)"}', 'set_initial_role refuses admin');
select is(tests.act('00000000-0000-4000-8000-0000000000e1', $$select public.set_initial_role('student') as r$$),
  '{"error":"P0001","message":"Profile chưa tồn tại"}', 'set_initial_role without a profile');
update public.profiles set role = 'student' where id = '00000000-0000-4000-8000-0000000000b1';

-- ---- erasing results from one's history ---------------------------------------------------------------
select is(tests.act('00000000-0000-4000-8000-0000000000b1',
    $$delete from public.results where id in ('50000000-0000-4000-8000-000000000001', '50000000-0000-4000-8000-000000000002') returning id$$),
  '[{"id":"50000000-0000-4000-8000-000000000002"}]', 'the student erases both results; only the personal one is deleted');
select is(tests.try('00000000-0000-4000-8000-0000000000b1', $$select 1 from public.results where id = '50000000-0000-4000-8000-000000000001'$$),
  '0', 'the erased official result is gone from the student''s history');
select is(tests.try('00000000-0000-4000-8000-0000000000a1', $$select 1 from public.results where id = '50000000-0000-4000-8000-000000000001'$$),
  '1', 'the teacher still sees the erased official result');
select results_eq(
  $$select hidden_by_student, (select count(*) from public.results where id = '50000000-0000-4000-8000-000000000002') from public.results where id = '50000000-0000-4000-8000-000000000001'$$,
  $$values (true, 0::bigint)$$, 'the official row is kept, marked hidden; the personal row is gone');
select is(tests.act('00000000-0000-4000-8000-0000000000b1', $$select * from public.submit_result(
    '30000000-0000-4000-8000-000000000001', 'x', 0, 0, 1, 1, false, '[]', '50000000-0000-4000-8000-000000000001')$$) -> 0 ->> 'message',
  'Already exists', 'a hidden result still answers a repeated submission');

-- ---- delete_my_account ----------------------------------------------------------------------------------
-- D (a student with personal data and results, one of them hidden) and E (a teacher whose exam holds
-- S's result) delete their accounts.
insert into public.personal_files (id, user_id, name) values ('70000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000b2', 'a.docx');
insert into public.personal_questions (id, user_id, source_file_id, stem, choices, correct) values
  ('70000000-0000-4000-8000-000000000002', '00000000-0000-4000-8000-0000000000b2', '70000000-0000-4000-8000-000000000001', 'q', '[]', 'A');
insert into public.personal_exams (id, user_id, title) values ('70000000-0000-4000-8000-000000000003', '00000000-0000-4000-8000-0000000000b2', 'p');
insert into public.results (id, exam_id, student_id, exam_title, score, hidden_by_student) values
  ('70000000-0000-4000-8000-000000000004', '30000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000b2', 'Kiểm tra 15 phút', 9, true),
  ('70000000-0000-4000-8000-000000000005', '30000000-0000-4000-8000-000000000003', '00000000-0000-4000-8000-0000000000b1', 'Đề thầy Nghĩa', 8, false);
select is(tests.act('00000000-0000-4000-8000-0000000000b2', $$select public.delete_my_account()::text as r$$), '[{"r":""}]',
  'delete_my_account succeeds for a student');
select is(
  (select count(*) from auth.users where id = '00000000-0000-4000-8000-0000000000b2')
  + (select count(*) from public.profiles where id = '00000000-0000-4000-8000-0000000000b2')
  + (select count(*) from public.personal_files where user_id = '00000000-0000-4000-8000-0000000000b2')
  + (select count(*) from public.personal_questions where user_id = '00000000-0000-4000-8000-0000000000b2')
  + (select count(*) from public.personal_exams where user_id = '00000000-0000-4000-8000-0000000000b2')
  + (select count(*) from public.results where student_id = '00000000-0000-4000-8000-0000000000b2'),
  0::bigint, 'delete_my_account removes the user, the profile, personal data and every result, hidden ones too');
select is(tests.act('00000000-0000-4000-8000-0000000000a2', $$select public.delete_my_account()::text as r$$), '[{"r":""}]',
  'delete_my_account succeeds for a teacher without classes');
select results_eq(
  $$select (select count(*) from public.exams where owner_id = '00000000-0000-4000-8000-0000000000a2'),
           (select count(*) from public.questions where owner_id = '00000000-0000-4000-8000-0000000000a2'),
           exam_id, exam_title
    from public.results where id = '70000000-0000-4000-8000-000000000005'$$,
  $$values (0::bigint, 0::bigint, null::uuid, 'Đề thầy Nghĩa')$$,
  'a deleted teacher''s exams go; a student''s result on them stays, titled, without exam');
select is(tests.act('00000000-0000-0000-0000-000000000000', $$select public.delete_my_account()::text as r$$),
  '{"error":"28000","message":"Chưa đăng nhập"}', 'delete_my_account without a signed-in user');

-- ---- hooks: the rules a later module owns reach the policies, the start check and submit_result ------
-- T: teacher, owner of exam 1 (one result of their own on it); S: student; exam 2 belongs to O.
select is(
  tests.act('00000000-0000-4000-8000-0000000000b1', $$select * from public.check_attempts(array[
    '30000000-0000-4000-8000-000000000002', '30000000-0000-4000-8000-000000000001', '30000000-0000-4000-8000-000000000002', null]::uuid[])$$),
  '[{"exam_id":"30000000-0000-4000-8000-000000000001","ok":true,"reason":null,"used":null,"limit":null},
    {"exam_id":"30000000-0000-4000-8000-000000000002","ok":true,"reason":null,"used":null,"limit":null}]'::jsonb,
  'check_attempts without a rule: every exam may be started, each answered once');
select is(tests.act('00000000-0000-0000-0000-000000000000', $$select * from public.check_attempts('{}')$$),
  '{"error":"28000","message":"Chưa đăng nhập"}', 'check_attempts without a signed-in user');

-- The assignments module's part, played from a table: exam 1 may be taken once by T; exam 2 is
-- assigned to S with two attempts and is past its deadline.
create table tests.rules (student_id uuid, exam_id uuid, max_attempts int, expired boolean);
insert into tests.rules values
  ('00000000-0000-4000-8000-0000000000a1', '30000000-0000-4000-8000-000000000001', 1, false),
  ('00000000-0000-4000-8000-0000000000b1', '30000000-0000-4000-8000-000000000002', 2, true);
create or replace function public.student_can_see_exam(p_exam_id uuid)
returns boolean language sql stable security definer set search_path = ''
as $$ select exists (select 1 from tests.rules r where r.student_id = auth.uid() and r.exam_id = p_exam_id) $$;
create or replace function public._attempt_verdict(p_student uuid, p_exam uuid)
returns jsonb language sql stable security definer set search_path = ''
as $$
  select coalesce(
    (select case
       when r.expired then jsonb_build_object('ok', false, 'reason', 'Đề đã hết hạn.', 'used', n.used, 'limit', r.max_attempts)
       when n.used >= r.max_attempts then jsonb_build_object('ok', false, 'used', n.used, 'limit', r.max_attempts,
         'reason', format('Em đã làm đủ %s/%s lượt. Bấm "Xin làm lại" để gửi yêu cầu.', n.used, r.max_attempts))
       else jsonb_build_object('ok', true, 'used', n.used, 'limit', r.max_attempts) end
     from tests.rules r
     cross join lateral (select count(*)::int as used from public.results x
                         where x.student_id = p_student and x.exam_id = p_exam) as n
     where r.student_id = p_student and r.exam_id = p_exam),
    jsonb_build_object('ok', true))
$$;

select is(
  tests.act('00000000-0000-4000-8000-0000000000a1', $$select * from public.check_attempts('{30000000-0000-4000-8000-000000000001}')$$),
  jsonb_build_array(jsonb_build_object('exam_id', '30000000-0000-4000-8000-000000000001', 'ok', false,
    'reason', 'Em đã làm đủ 1/1 lượt. Bấm "Xin làm lại" để gửi yêu cầu.', 'used', 1, 'limit', 1)),
  'a redefined attempt hook: the start check refuses with its text');
select is(
  tests.act('00000000-0000-4000-8000-0000000000a1', $$select * from public.submit_result(
    '30000000-0000-4000-8000-000000000001', 'x', 10, 1, 1, 60, false, '[]')$$),
  jsonb_build_array(jsonb_build_object('result_id', null, 'ok', false,
    'message', 'Em đã làm đủ 1/1 lượt. Bấm "Xin làm lại" để gửi yêu cầu.')),
  'a redefined attempt hook: submit_result refuses with the same text');
select is(tests.try('00000000-0000-4000-8000-0000000000b1', $$select 1 from public.exams where id = '30000000-0000-4000-8000-000000000002'$$),
  '1', 'a redefined visibility hook: the student reads the exam assigned to them');
select is(
  tests.act('00000000-0000-4000-8000-0000000000b1', $$select ok, reason from public.check_attempts('{30000000-0000-4000-8000-000000000002}')$$),
  '[{"ok":false,"reason":"Đề đã hết hạn."}]'::jsonb,
  'a redefined attempt hook: an expired assignment cannot be started');
select is(
  tests.act('00000000-0000-4000-8000-0000000000b1', $$select message from public.submit_result(
    '30000000-0000-4000-8000-000000000002', 'x', 10, 1, 1, 60, false, '[]')$$),
  '[{"message":"Đề đã hết hạn."}]'::jsonb,
  'a redefined attempt hook: an expired assignment cannot be submitted, though its exam is visible now');
update tests.rules set expired = false where student_id = '00000000-0000-4000-8000-0000000000b1';
select is(
  tests.act('00000000-0000-4000-8000-0000000000b1', $$select * from public.submit_result(
    '30000000-0000-4000-8000-000000000002', 'Đề thầy Minh', 10, 1, 1, 60, false,
    '[{"qid":"20000000-0000-4000-8000-000000000005","picked":"A"}]', '60000000-0000-4000-8000-000000000009')$$),
  '[{"result_id":"60000000-0000-4000-8000-000000000009","ok":true,"message":"OK"}]'::jsonb,
  'a redefined hook admits a student to another teacher''s exam');
select is(
  tests.act('00000000-0000-4000-8000-0000000000b1', $$select ok, reason, used, "limit" from public.check_attempts('{30000000-0000-4000-8000-000000000002}')$$),
  '[{"ok":true,"reason":null,"used":1,"limit":2}]'::jsonb,
  'the start check counts the stored attempt');
select is(tests.try('00000000-0000-4000-8000-0000000000b1',
    $$select * from public._attempt_verdict('00000000-0000-4000-8000-0000000000b1', '30000000-0000-4000-8000-000000000002')$$),
  '42501', 'a redefined hook keeps the rights of its definition');

create or replace function public._classes_taught(p_teacher uuid)
returns int language sql stable security definer set search_path = ''
as $$ select case when p_teacher = '00000000-0000-4000-8000-0000000000a1' then 2 else 0 end $$;
select is(tests.act('00000000-0000-4000-8000-0000000000a1', $$select public.delete_my_account()::text as r$$),
  '{"error":"P0001","message":"Bạn còn 2 lớp đang quản lý. Vui lòng xoá hoặc chuyển giao tất cả lớp trước khi xoá tài khoản."}',
  'a redefined class count: a teacher with classes cannot delete the account');

select * from finish();
rollback;
