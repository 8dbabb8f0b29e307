-- Assignments: the row policies of the six tables for anonymous callers, the teacher, another teacher,
-- students of each membership status and an outsider (each hardened refusal beside its allowed twin);
-- the exam predicates reaching exams and questions; the attempt and deadline rules as one table asked
-- of the hook, of check_attempts and of submit_result; the attempt count; the clean-up of duplicate
-- active assignments when an older installation is upgraded.
-- Runs in one transaction that is rolled back.
begin;
set search_path = tap, public;
select no_plan();

\ir 00-helpers.sql

-- ---- people ------------------------------------------------------------------------------------------
-- T1 teaches K1 and K2, T2 teaches L. Students: A approved in K1 and K2, M approved in K1, P pending in
-- K1, K kicked from K1, X an outsider.
insert into auth.users (id, email, raw_user_meta_data) values
  ('00000000-0000-4000-8000-0000000000a1', 'lan@truong.vn', '{"role":"teacher","full_name":"Cô Lan"}'),
  ('00000000-0000-4000-8000-0000000000c1', 'minh@truong.vn', '{"role":"teacher","full_name":"Thầy Minh"}'),
  ('00000000-0000-4000-8000-0000000000b1', 'an@hs.vn', '{"role":"student","full_name":"Nguyễn An"}'),
  ('00000000-0000-4000-8000-0000000000b2', 'binh@hs.vn', '{"role":"student","full_name":"Trần Bình"}'),
  ('00000000-0000-4000-8000-0000000000b3', 'chi@hs.vn', '{"role":"student","full_name":"Lê Chi"}'),
  ('00000000-0000-4000-8000-0000000000b4', 'dung@hs.vn', '{"role":"student","full_name":"Phạm Dũng"}'),
  ('00000000-0000-4000-8000-0000000000b5', 'mai@hs.vn', '{"role":"student","full_name":"Đỗ Mai"}');
insert into public.classes (id, teacher_id, name) values
  ('10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000a1', 'K1'),
  ('10000000-0000-4000-8000-00000000000c', '00000000-0000-4000-8000-0000000000a1', 'K2'),
  ('10000000-0000-4000-8000-00000000000b', '00000000-0000-4000-8000-0000000000c1', 'L');
insert into public.class_members (class_id, student_id, status) values
  ('10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000b1', 'approved'),
  ('10000000-0000-4000-8000-00000000000c', '00000000-0000-4000-8000-0000000000b1', 'approved'),
  ('10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000b5', 'approved'),
  ('10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000b2', 'pending'),
  ('10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000b3', 'kicked');
insert into public.questions (id, owner_id, stem, choices, correct) values
  ('20000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000a1', '1 + 1 = ?', '["2","3","4","5"]', 'A'),
  ('20000000-0000-4000-8000-000000000002', '00000000-0000-4000-8000-0000000000c1', '2 + 2 = ?', '["4","3","5","6"]', 'A');
-- Exam 50 (T1) goes to K1 for the class and for M; exam 51 (T2) goes to L.
insert into public.exams (id, owner_id, title, question_ids) values
  ('30000000-0000-4000-8000-000000000050', '00000000-0000-4000-8000-0000000000a1', 'Kiểm tra 15 phút', '{20000000-0000-4000-8000-000000000001}'),
  ('30000000-0000-4000-8000-000000000051', '00000000-0000-4000-8000-0000000000c1', 'Đề thầy Minh', '{20000000-0000-4000-8000-000000000002}');
insert into public.exam_assignments (id, exam_id, class_id, assigned_student_id, due_at) values
  ('41000000-0000-4000-8000-000000000001', '30000000-0000-4000-8000-000000000050', '10000000-0000-4000-8000-00000000000a', null, now() + interval '1 day'),
  ('41000000-0000-4000-8000-000000000002', '30000000-0000-4000-8000-000000000050', '10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000b5', null),
  ('41000000-0000-4000-8000-000000000003', '30000000-0000-4000-8000-000000000051', '10000000-0000-4000-8000-00000000000b', null, null);
insert into public.exam_extensions (id, assignment_id, student_id, due_at, reason) values
  ('42000000-0000-4000-8000-000000000001', '41000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000b1', now() + interval '2 days', 'Ốm');
insert into public.retake_requests (id, assignment_id, exam_id, student_id, status, decided_at, decided_by, teacher_note) values
  ('43000000-0000-4000-8000-000000000001', '41000000-0000-4000-8000-000000000001', '30000000-0000-4000-8000-000000000050', '00000000-0000-4000-8000-0000000000b1', 'rejected', now(), '00000000-0000-4000-8000-0000000000a1', 'Không'),
  ('43000000-0000-4000-8000-000000000002', '41000000-0000-4000-8000-000000000001', '30000000-0000-4000-8000-000000000050', '00000000-0000-4000-8000-0000000000b2', 'pending', null, null, null);
-- The note to X was written while X was in the class.
insert into public.feedbacks (id, teacher_id, student_id, class_id, content) values
  ('44000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000a1', '00000000-0000-4000-8000-0000000000b1', '10000000-0000-4000-8000-00000000000a', 'Tốt'),
  ('44000000-0000-4000-8000-000000000002', '00000000-0000-4000-8000-0000000000a1', '00000000-0000-4000-8000-0000000000b4', null, 'Cố lên');
insert into public.material_assignments (id, teacher_id, class_id, title, content) values
  ('45000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000a1', '10000000-0000-4000-8000-00000000000a', 'Bài đọc', 'Nội dung');
insert into public.material_reads (assignment_id, student_id) values
  ('45000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000b1');

-- ---- schema ------------------------------------------------------------------------------------------
select is(
  (select string_agg(conname::text, ' ' order by conname::text) from pg_constraint where contype = 'f' and conrelid in
      ('public.exam_assignments'::regclass, 'public.retake_requests'::regclass, 'public.feedbacks'::regclass)
      and conname in ('exam_assignments_assigned_student_id_fkey', 'retake_requests_student_id_fkey', 'feedbacks_teacher_id_fkey')),
  'exam_assignments_assigned_student_id_fkey feedbacks_teacher_id_fkey retake_requests_student_id_fkey',
  'foreign keys keep the names the page''s embeds give');
select is(
  (select string_agg(c.relname::text, ' ' order by c.relname::text) from pg_class c
   where c.relname in ('uq_exam_assignment_class', 'uq_exam_assignment_student', 'uniq_retake_pending')
     and c.relkind = 'i' and (select indisunique from pg_index where indexrelid = c.oid)),
  'uniq_retake_pending uq_exam_assignment_class uq_exam_assignment_student', 'the named unique indexes exist');
select is(
  (select count(*) from pg_class c join pg_publication_tables p
     on p.pubname = 'supabase_realtime' and p.schemaname = 'public' and p.tablename = c.relname
   where c.relnamespace = 'public'::regnamespace and c.relreplident = 'f' and c.relname in
     ('exam_assignments', 'exam_extensions', 'retake_requests', 'feedbacks', 'material_assignments', 'material_reads')),
  6::bigint, 'the six tables are published with whole rows');
select throws_ok(
  $$insert into public.retake_requests (assignment_id, exam_id, student_id, status) values ('41000000-0000-4000-8000-000000000001', '30000000-0000-4000-8000-000000000050', '00000000-0000-4000-8000-0000000000b5', 'done')$$,
  '23514', null, 'a request status outside the three is refused');

-- ---- policies: callers × operations --------------------------------------------------------------------
create table tests.cases (label text, who uuid, stmt text, outcome text);
insert into tests.cases values
  -- exam_assignments
  ('assignments · anonymous reads none', null, $$select 1 from public.exam_assignments$$, '0'),
  ('assignments · teacher reads own, the personal one too', '00000000-0000-4000-8000-0000000000a1', $$select 1 from public.exam_assignments$$, '2'),
  ('assignments · other teacher reads only own', '00000000-0000-4000-8000-0000000000c1', $$select 1 from public.exam_assignments$$, '1'),
  ('assignments · approved student reads the class-wide one, not a classmate''s', '00000000-0000-4000-8000-0000000000b1', $$select 1 from public.exam_assignments$$, '1'),
  ('assignments · student reads own personal one', '00000000-0000-4000-8000-0000000000b5', $$select 1 from public.exam_assignments$$, '2'),
  ('assignments · pending student reads', '00000000-0000-4000-8000-0000000000b2', $$select 1 from public.exam_assignments$$, '1'),
  ('assignments · kicked student reads none', '00000000-0000-4000-8000-0000000000b3', $$select 1 from public.exam_assignments$$, '0'),
  ('assignments · outsider reads none', '00000000-0000-4000-8000-0000000000b4', $$select 1 from public.exam_assignments$$, '0'),
  ('assignments · teacher assigns own exam to own class', '00000000-0000-4000-8000-0000000000a1', $$insert into public.exam_assignments (exam_id, class_id) values ('30000000-0000-4000-8000-000000000050', '10000000-0000-4000-8000-00000000000c') returning 1$$, '1'),
  ('assignments · not own exam to another teacher''s class', '00000000-0000-4000-8000-0000000000a1', $$insert into public.exam_assignments (exam_id, class_id) values ('30000000-0000-4000-8000-000000000050', '10000000-0000-4000-8000-00000000000b') returning 1$$, '42501'),
  ('assignments · not another teacher''s exam to own class', '00000000-0000-4000-8000-0000000000c1', $$insert into public.exam_assignments (exam_id, class_id) values ('30000000-0000-4000-8000-000000000050', '10000000-0000-4000-8000-00000000000b') returning 1$$, '42501'),
  ('assignments · a student cannot assign', '00000000-0000-4000-8000-0000000000b1', $$insert into public.exam_assignments (exam_id, class_id) values ('30000000-0000-4000-8000-000000000050', '10000000-0000-4000-8000-00000000000a') returning 1$$, '42501'),
  ('assignments · anonymous cannot assign', null, $$insert into public.exam_assignments (exam_id, class_id) values ('30000000-0000-4000-8000-000000000050', '10000000-0000-4000-8000-00000000000a') returning 1$$, '42501'),
  ('assignments · a second active class-wide one is refused', '00000000-0000-4000-8000-0000000000a1', $$insert into public.exam_assignments (exam_id, class_id) values ('30000000-0000-4000-8000-000000000050', '10000000-0000-4000-8000-00000000000a') returning 1$$, '23505'),
  ('assignments · a second active personal one is refused', '00000000-0000-4000-8000-0000000000a1', $$insert into public.exam_assignments (exam_id, class_id, assigned_student_id) values ('30000000-0000-4000-8000-000000000050', '10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000b5') returning 1$$, '23505'),
  ('assignments · a personal one beside the class-wide one', '00000000-0000-4000-8000-0000000000a1', $$insert into public.exam_assignments (exam_id, class_id, assigned_student_id) values ('30000000-0000-4000-8000-000000000050', '10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000b1') returning 1$$, '1'),
  ('assignments · teacher cancels', '00000000-0000-4000-8000-0000000000a1', $$update public.exam_assignments set cancelled_at = now() where id = '41000000-0000-4000-8000-000000000001' returning 1$$, '1'),
  ('assignments · teacher cannot move it to another teacher''s class', '00000000-0000-4000-8000-0000000000a1', $$update public.exam_assignments set class_id = '10000000-0000-4000-8000-00000000000b' where id = '41000000-0000-4000-8000-000000000001' returning 1$$, '42501'),
  ('assignments · other teacher cannot cancel', '00000000-0000-4000-8000-0000000000c1', $$update public.exam_assignments set cancelled_at = now() where id = '41000000-0000-4000-8000-000000000001' returning 1$$, '0'),
  ('assignments · a student cannot change', '00000000-0000-4000-8000-0000000000b1', $$update public.exam_assignments set max_attempts = 9 returning 1$$, '0'),
  ('assignments · teacher deletes', '00000000-0000-4000-8000-0000000000a1', $$delete from public.exam_assignments where id = '41000000-0000-4000-8000-000000000001' returning 1$$, '1'),
  ('assignments · a student cannot delete', '00000000-0000-4000-8000-0000000000b1', $$delete from public.exam_assignments returning 1$$, '0'),
  -- exam_extensions
  ('extensions · anonymous reads none', null, $$select 1 from public.exam_extensions$$, '0'),
  ('extensions · teacher reads', '00000000-0000-4000-8000-0000000000a1', $$select 1 from public.exam_extensions$$, '1'),
  ('extensions · other teacher reads none', '00000000-0000-4000-8000-0000000000c1', $$select 1 from public.exam_extensions$$, '0'),
  ('extensions · student reads own', '00000000-0000-4000-8000-0000000000b1', $$select reason from public.exam_extensions$$, '1'),
  ('extensions · classmate reads none', '00000000-0000-4000-8000-0000000000b5', $$select 1 from public.exam_extensions$$, '0'),
  ('extensions · teacher extends a pending member', '00000000-0000-4000-8000-0000000000a1', $$insert into public.exam_extensions (assignment_id, student_id, due_at) values ('41000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000b2', now()) returning 1$$, '1'),
  ('extensions · teacher extends a kicked member (row kept)', '00000000-0000-4000-8000-0000000000a1', $$insert into public.exam_extensions (assignment_id, student_id, due_at) values ('41000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000b3', now()) returning 1$$, '1'),
  ('extensions · not for a student outside the class', '00000000-0000-4000-8000-0000000000a1', $$insert into public.exam_extensions (assignment_id, student_id, due_at) values ('41000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000b4', now()) returning 1$$, '42501'),
  ('extensions · not by another teacher', '00000000-0000-4000-8000-0000000000c1', $$insert into public.exam_extensions (assignment_id, student_id, due_at) values ('41000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000b2', now()) returning 1$$, '42501'),
  ('extensions · not by the student', '00000000-0000-4000-8000-0000000000b2', $$insert into public.exam_extensions (assignment_id, student_id, due_at) values ('41000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000b2', now()) returning 1$$, '42501'),
  ('extensions · teacher moves the deadline', '00000000-0000-4000-8000-0000000000a1', $$update public.exam_extensions set due_at = now(), reason = 'x' returning 1$$, '1'),
  ('extensions · not onto a student outside the class', '00000000-0000-4000-8000-0000000000a1', $$update public.exam_extensions set student_id = '00000000-0000-4000-8000-0000000000b4' returning 1$$, '42501'),
  ('extensions · the student cannot move own', '00000000-0000-4000-8000-0000000000b1', $$update public.exam_extensions set due_at = now() + interval '9 days' returning 1$$, '0'),
  ('extensions · teacher revokes', '00000000-0000-4000-8000-0000000000a1', $$delete from public.exam_extensions returning 1$$, '1'),
  ('extensions · the student cannot revoke', '00000000-0000-4000-8000-0000000000b1', $$delete from public.exam_extensions returning 1$$, '0'),
  -- retake_requests
  ('retakes · anonymous reads none', null, $$select 1 from public.retake_requests$$, '0'),
  ('retakes · teacher reads requests on own exams', '00000000-0000-4000-8000-0000000000a1', $$select 1 from public.retake_requests$$, '2'),
  ('retakes · other teacher reads none', '00000000-0000-4000-8000-0000000000c1', $$select 1 from public.retake_requests$$, '0'),
  ('retakes · student reads own', '00000000-0000-4000-8000-0000000000b1', $$select teacher_note from public.retake_requests$$, '1'),
  ('retakes · outsider reads none', '00000000-0000-4000-8000-0000000000b4', $$select 1 from public.retake_requests$$, '0'),
  ('retakes · student asks again after a rejection', '00000000-0000-4000-8000-0000000000b1', $$insert into public.retake_requests (assignment_id, exam_id, student_id, reason, status) values ('41000000-0000-4000-8000-000000000001', '30000000-0000-4000-8000-000000000050', '00000000-0000-4000-8000-0000000000b1', 'Mất mạng', 'pending') returning 1$$, '1'),
  ('retakes · status defaults to pending', '00000000-0000-4000-8000-0000000000b1', $$insert into public.retake_requests (assignment_id, exam_id, student_id) values ('41000000-0000-4000-8000-000000000001', '30000000-0000-4000-8000-000000000050', '00000000-0000-4000-8000-0000000000b1') returning 1$$, '1'),
  ('retakes · not approved by oneself', '00000000-0000-4000-8000-0000000000b1', $$insert into public.retake_requests (assignment_id, exam_id, student_id, status) values ('41000000-0000-4000-8000-000000000001', '30000000-0000-4000-8000-000000000050', '00000000-0000-4000-8000-0000000000b1', 'approved') returning 1$$, '42501'),
  ('retakes · not with a decision time', '00000000-0000-4000-8000-0000000000b1', $$insert into public.retake_requests (assignment_id, exam_id, student_id, decided_at) values ('41000000-0000-4000-8000-000000000001', '30000000-0000-4000-8000-000000000050', '00000000-0000-4000-8000-0000000000b1', now()) returning 1$$, '42501'),
  ('retakes · not with a decider', '00000000-0000-4000-8000-0000000000b1', $$insert into public.retake_requests (assignment_id, exam_id, student_id, decided_by) values ('41000000-0000-4000-8000-000000000001', '30000000-0000-4000-8000-000000000050', '00000000-0000-4000-8000-0000000000b1', '00000000-0000-4000-8000-0000000000a1') returning 1$$, '42501'),
  ('retakes · not with a teacher''s note', '00000000-0000-4000-8000-0000000000b1', $$insert into public.retake_requests (assignment_id, exam_id, student_id, teacher_note) values ('41000000-0000-4000-8000-000000000001', '30000000-0000-4000-8000-000000000050', '00000000-0000-4000-8000-0000000000b1', 'OK') returning 1$$, '42501'),
  ('retakes · not naming another exam than the assignment''s', '00000000-0000-4000-8000-0000000000b1', $$insert into public.retake_requests (assignment_id, exam_id, student_id) values ('41000000-0000-4000-8000-000000000001', '30000000-0000-4000-8000-000000000051', '00000000-0000-4000-8000-0000000000b1') returning 1$$, '42501'),
  ('retakes · not on a classmate''s personal assignment', '00000000-0000-4000-8000-0000000000b1', $$insert into public.retake_requests (assignment_id, exam_id, student_id) values ('41000000-0000-4000-8000-000000000002', '30000000-0000-4000-8000-000000000050', '00000000-0000-4000-8000-0000000000b1') returning 1$$, '42501'),
  ('retakes · own personal assignment', '00000000-0000-4000-8000-0000000000b5', $$insert into public.retake_requests (assignment_id, exam_id, student_id) values ('41000000-0000-4000-8000-000000000002', '30000000-0000-4000-8000-000000000050', '00000000-0000-4000-8000-0000000000b5') returning 1$$, '1'),
  ('retakes · not on another class''s assignment', '00000000-0000-4000-8000-0000000000b1', $$insert into public.retake_requests (assignment_id, exam_id, student_id) values ('41000000-0000-4000-8000-000000000003', '30000000-0000-4000-8000-000000000051', '00000000-0000-4000-8000-0000000000b1') returning 1$$, '42501'),
  ('retakes · not by a kicked student', '00000000-0000-4000-8000-0000000000b3', $$insert into public.retake_requests (assignment_id, exam_id, student_id) values ('41000000-0000-4000-8000-000000000001', '30000000-0000-4000-8000-000000000050', '00000000-0000-4000-8000-0000000000b3') returning 1$$, '42501'),
  ('retakes · not in a classmate''s name', '00000000-0000-4000-8000-0000000000b1', $$insert into public.retake_requests (assignment_id, exam_id, student_id) values ('41000000-0000-4000-8000-000000000001', '30000000-0000-4000-8000-000000000050', '00000000-0000-4000-8000-0000000000b5') returning 1$$, '42501'),
  ('retakes · one pending request at a time', '00000000-0000-4000-8000-0000000000b2', $$insert into public.retake_requests (assignment_id, exam_id, student_id) values ('41000000-0000-4000-8000-000000000001', '30000000-0000-4000-8000-000000000050', '00000000-0000-4000-8000-0000000000b2') returning 1$$, '23505'),
  ('retakes · student withdraws a pending request', '00000000-0000-4000-8000-0000000000b2', $$delete from public.retake_requests returning 1$$, '1'),
  ('retakes · a decided request stays', '00000000-0000-4000-8000-0000000000b1', $$delete from public.retake_requests returning 1$$, '0'),
  ('retakes · the teacher does not delete', '00000000-0000-4000-8000-0000000000a1', $$delete from public.retake_requests returning 1$$, '0'),
  ('retakes · teacher approves a pending request', '00000000-0000-4000-8000-0000000000a1', $$update public.retake_requests set status = 'approved', decided_at = now(), decided_by = '00000000-0000-4000-8000-0000000000a1', teacher_note = 'OK' where id = '43000000-0000-4000-8000-000000000002' returning 1$$, '1'),
  ('retakes · not in another teacher''s name', '00000000-0000-4000-8000-0000000000a1', $$update public.retake_requests set status = 'approved', decided_at = now(), decided_by = '00000000-0000-4000-8000-0000000000c1' where id = '43000000-0000-4000-8000-000000000002' returning 1$$, '42501'),
  ('retakes · only to approved or rejected', '00000000-0000-4000-8000-0000000000a1', $$update public.retake_requests set teacher_note = 'x', decided_by = '00000000-0000-4000-8000-0000000000a1' where id = '43000000-0000-4000-8000-000000000002' returning 1$$, '42501'),
  ('retakes · a decided request is not decided again', '00000000-0000-4000-8000-0000000000a1', $$update public.retake_requests set status = 'approved', decided_at = now(), decided_by = '00000000-0000-4000-8000-0000000000a1' where id = '43000000-0000-4000-8000-000000000001' returning 1$$, '0'),
  ('retakes · the teacher does not rewrite the reason', '00000000-0000-4000-8000-0000000000a1', $$update public.retake_requests set status = 'rejected', decided_by = '00000000-0000-4000-8000-0000000000a1', reason = 'x' where id = '43000000-0000-4000-8000-000000000002' returning 1$$, '42501'),
  ('retakes · the teacher does not move it to another student', '00000000-0000-4000-8000-0000000000a1', $$update public.retake_requests set status = 'rejected', decided_by = '00000000-0000-4000-8000-0000000000a1', student_id = '00000000-0000-4000-8000-0000000000b1' where id = '43000000-0000-4000-8000-000000000002' returning 1$$, '42501'),
  ('retakes · other teacher decides none', '00000000-0000-4000-8000-0000000000c1', $$update public.retake_requests set status = 'approved', decided_by = '00000000-0000-4000-8000-0000000000c1' returning 1$$, '0'),
  ('retakes · the student does not decide', '00000000-0000-4000-8000-0000000000b2', $$update public.retake_requests set status = 'approved', decided_by = '00000000-0000-4000-8000-0000000000b2' returning 1$$, '0'),
  -- feedbacks
  ('feedbacks · anonymous reads none', null, $$select 1 from public.feedbacks$$, '0'),
  ('feedbacks · writer reads, also about a student who left', '00000000-0000-4000-8000-0000000000a1', $$select 1 from public.feedbacks$$, '2'),
  ('feedbacks · other teacher reads none', '00000000-0000-4000-8000-0000000000c1', $$select 1 from public.feedbacks$$, '0'),
  ('feedbacks · student reads own', '00000000-0000-4000-8000-0000000000b1', $$select 1 from public.feedbacks$$, '1'),
  ('feedbacks · classmate reads none', '00000000-0000-4000-8000-0000000000b5', $$select 1 from public.feedbacks$$, '0'),
  ('feedbacks · teacher writes to a student of the class', '00000000-0000-4000-8000-0000000000a1', $$insert into public.feedbacks (teacher_id, student_id, class_id, content) values ('00000000-0000-4000-8000-0000000000a1', '00000000-0000-4000-8000-0000000000b1', '10000000-0000-4000-8000-00000000000a', 'Giỏi') returning 1$$, '1'),
  ('feedbacks · teacher writes without a class', '00000000-0000-4000-8000-0000000000a1', $$insert into public.feedbacks (teacher_id, student_id, content) values ('00000000-0000-4000-8000-0000000000a1', '00000000-0000-4000-8000-0000000000b2', 'Giỏi') returning 1$$, '1'),
  ('feedbacks · not to a student outside the classes', '00000000-0000-4000-8000-0000000000a1', $$insert into public.feedbacks (teacher_id, student_id, content) values ('00000000-0000-4000-8000-0000000000a1', '00000000-0000-4000-8000-0000000000b4', 'x') returning 1$$, '42501'),
  ('feedbacks · not under another teacher''s class', '00000000-0000-4000-8000-0000000000a1', $$insert into public.feedbacks (teacher_id, student_id, class_id, content) values ('00000000-0000-4000-8000-0000000000a1', '00000000-0000-4000-8000-0000000000b1', '10000000-0000-4000-8000-00000000000b', 'x') returning 1$$, '42501'),
  ('feedbacks · not by a teacher of other classes', '00000000-0000-4000-8000-0000000000c1', $$insert into public.feedbacks (teacher_id, student_id, content) values ('00000000-0000-4000-8000-0000000000c1', '00000000-0000-4000-8000-0000000000b1', 'x') returning 1$$, '42501'),
  ('feedbacks · not in another teacher''s name', '00000000-0000-4000-8000-0000000000c1', $$insert into public.feedbacks (teacher_id, student_id, content) values ('00000000-0000-4000-8000-0000000000a1', '00000000-0000-4000-8000-0000000000b1', 'x') returning 1$$, '42501'),
  ('feedbacks · not by a student', '00000000-0000-4000-8000-0000000000b1', $$insert into public.feedbacks (teacher_id, student_id, content) values ('00000000-0000-4000-8000-0000000000b1', '00000000-0000-4000-8000-0000000000b1', 'x') returning 1$$, '42501'),
  ('feedbacks · teacher edits a note to a student of theirs', '00000000-0000-4000-8000-0000000000a1', $$update public.feedbacks set content = 'Rất tốt' where id = '44000000-0000-4000-8000-000000000001' returning 1$$, '1'),
  ('feedbacks · not redirected to a student outside the classes', '00000000-0000-4000-8000-0000000000a1', $$update public.feedbacks set student_id = '00000000-0000-4000-8000-0000000000b4' where id = '44000000-0000-4000-8000-000000000001' returning 1$$, '42501'),
  ('feedbacks · writer deletes, also about a student who left', '00000000-0000-4000-8000-0000000000a1', $$delete from public.feedbacks returning 1$$, '2'),
  ('feedbacks · the student does not delete', '00000000-0000-4000-8000-0000000000b1', $$delete from public.feedbacks returning 1$$, '0'),
  -- material_assignments
  ('materials · anonymous reads none', null, $$select 1 from public.material_assignments$$, '0'),
  ('materials · teacher reads own', '00000000-0000-4000-8000-0000000000a1', $$select 1 from public.material_assignments$$, '1'),
  ('materials · other teacher reads none', '00000000-0000-4000-8000-0000000000c1', $$select 1 from public.material_assignments$$, '0'),
  ('materials · approved student reads', '00000000-0000-4000-8000-0000000000b1', $$select 1 from public.material_assignments$$, '1'),
  ('materials · pending student reads none yet', '00000000-0000-4000-8000-0000000000b2', $$select 1 from public.material_assignments$$, '0'),
  ('materials · kicked student reads none', '00000000-0000-4000-8000-0000000000b3', $$select 1 from public.material_assignments$$, '0'),
  ('materials · outsider reads none', '00000000-0000-4000-8000-0000000000b4', $$select 1 from public.material_assignments$$, '0'),
  ('materials · teacher hands out to own class', '00000000-0000-4000-8000-0000000000a1', $$insert into public.material_assignments (teacher_id, class_id, title, content) values ('00000000-0000-4000-8000-0000000000a1', '10000000-0000-4000-8000-00000000000c', 't', 'c') returning 1$$, '1'),
  ('materials · not to another teacher''s class', '00000000-0000-4000-8000-0000000000a1', $$insert into public.material_assignments (teacher_id, class_id, title, content) values ('00000000-0000-4000-8000-0000000000a1', '10000000-0000-4000-8000-00000000000b', 't', 'c') returning 1$$, '42501'),
  ('materials · not in another teacher''s name', '00000000-0000-4000-8000-0000000000c1', $$insert into public.material_assignments (teacher_id, class_id, title, content) values ('00000000-0000-4000-8000-0000000000a1', '10000000-0000-4000-8000-00000000000a', 't', 'c') returning 1$$, '42501'),
  ('materials · not by a student', '00000000-0000-4000-8000-0000000000b1', $$insert into public.material_assignments (teacher_id, class_id, title, content) values ('00000000-0000-4000-8000-0000000000b1', '10000000-0000-4000-8000-00000000000a', 't', 'c') returning 1$$, '42501'),
  ('materials · other teacher deletes none', '00000000-0000-4000-8000-0000000000c1', $$delete from public.material_assignments returning 1$$, '0'),
  ('materials · teacher deletes', '00000000-0000-4000-8000-0000000000a1', $$delete from public.material_assignments returning 1$$, '1'),
  -- material_reads
  ('reads · anonymous reads none', null, $$select 1 from public.material_reads$$, '0'),
  ('reads · student reads own marks', '00000000-0000-4000-8000-0000000000b1', $$select 1 from public.material_reads$$, '1'),
  ('reads · the reading''s teacher reads the marks', '00000000-0000-4000-8000-0000000000a1', $$select 1 from public.material_reads$$, '1'),
  ('reads · other teacher reads none', '00000000-0000-4000-8000-0000000000c1', $$select 1 from public.material_reads$$, '0'),
  ('reads · classmate reads none of another''s', '00000000-0000-4000-8000-0000000000b5', $$select 1 from public.material_reads$$, '0'),
  ('reads · approved member marks read', '00000000-0000-4000-8000-0000000000b5', $$insert into public.material_reads (assignment_id, student_id) values ('45000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000b5') returning 1$$, '1'),
  ('reads · marking twice keeps one mark', '00000000-0000-4000-8000-0000000000b1', $$insert into public.material_reads (assignment_id, student_id) values ('45000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000b1') on conflict (assignment_id, student_id) do update set read_at = excluded.read_at returning 1$$, '1'),
  ('reads · not by a pending member', '00000000-0000-4000-8000-0000000000b2', $$insert into public.material_reads (assignment_id, student_id) values ('45000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000b2') returning 1$$, '42501'),
  ('reads · not by a kicked member', '00000000-0000-4000-8000-0000000000b3', $$insert into public.material_reads (assignment_id, student_id) values ('45000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000b3') returning 1$$, '42501'),
  ('reads · not by an outsider', '00000000-0000-4000-8000-0000000000b4', $$insert into public.material_reads (assignment_id, student_id) values ('45000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000b4') returning 1$$, '42501'),
  ('reads · not in a classmate''s name', '00000000-0000-4000-8000-0000000000b1', $$insert into public.material_reads (assignment_id, student_id) values ('45000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000b5') returning 1$$, '42501'),
  ('reads · student removes own mark', '00000000-0000-4000-8000-0000000000b1', $$delete from public.material_reads returning 1$$, '1'),
  ('reads · the teacher removes none', '00000000-0000-4000-8000-0000000000a1', $$delete from public.material_reads returning 1$$, '0'),
  -- what the exam predicates open in the core tables
  ('exams · approved student reads the assigned exam', '00000000-0000-4000-8000-0000000000b1', $$select 1 from public.exams$$, '1'),
  ('exams · pending student reads it', '00000000-0000-4000-8000-0000000000b2', $$select 1 from public.exams$$, '1'),
  ('exams · kicked student does not', '00000000-0000-4000-8000-0000000000b3', $$select 1 from public.exams$$, '0'),
  ('exams · outsider does not', '00000000-0000-4000-8000-0000000000b4', $$select 1 from public.exams$$, '0'),
  ('questions · approved student reads the assigned exam''s question', '00000000-0000-4000-8000-0000000000b1', $$select 1 from public.questions$$, '1'),
  ('questions · a student through a personal assignment', '00000000-0000-4000-8000-0000000000b5', $$select 1 from public.questions$$, '1'),
  ('questions · kicked student does not', '00000000-0000-4000-8000-0000000000b3', $$select 1 from public.questions$$, '0'),
  ('questions · outsider does not', '00000000-0000-4000-8000-0000000000b4', $$select 1 from public.questions$$, '0'),
  -- function rights
  ('rights · anonymous cannot count attempts', null, $$select * from public.count_my_attempts('{}')$$, '42501'),
  ('rights · a student counts own attempts', '00000000-0000-4000-8000-0000000000b1', $$select * from public.count_my_attempts('{30000000-0000-4000-8000-000000000050}')$$, '1');
select is(tests.try(c.who, c.stmt), c.outcome, c.label) from tests.cases c order by c.label;
select is(tests.act(null, $$select public.owns_exam('30000000-0000-4000-8000-000000000050') as r$$) ->> 'error', '42501',
  'rights · anonymous asks no predicate');
select is(tests.act('00000000-0000-4000-8000-0000000000c1',
    $$select public.can_extend_assignment('41000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000b1') as r,
             public.visible_assignment_exam('41000000-0000-4000-8000-000000000002') as e$$),
  '[{"r":false,"e":null}]', 'the helpers tell another teacher nothing of a class they do not teach, nor a student of another''s assignment');

-- Cancelling frees the slot; restoring then meets the new active assignment and is refused; the same id
-- comes back with its extension and requests once the slot is free again.
select is(tests.act('00000000-0000-4000-8000-0000000000a1',
    $$update public.exam_assignments set cancelled_at = now() where id = '41000000-0000-4000-8000-000000000001' returning id$$),
  '[{"id":"41000000-0000-4000-8000-000000000001"}]', 'the teacher cancels an assignment');
select is(tests.try('00000000-0000-4000-8000-0000000000b1', $$select 1 from public.exam_assignments where cancelled_at is not null$$),
  '1', 'the student still reads the cancelled assignment');
select is(tests.act('00000000-0000-4000-8000-0000000000a1',
    $$insert into public.exam_assignments (id, exam_id, class_id) values ('41000000-0000-4000-8000-000000000009', '30000000-0000-4000-8000-000000000050', '10000000-0000-4000-8000-00000000000a') returning id$$),
  '[{"id":"41000000-0000-4000-8000-000000000009"}]', 'after cancelling, the same exam is assigned to the class again');
select is(tests.act('00000000-0000-4000-8000-0000000000a1',
    $$update public.exam_assignments set cancelled_at = null where id = '41000000-0000-4000-8000-000000000001' returning id$$) ->> 'error',
  '23505', 'restoring beside a new active assignment is refused');
select is(tests.act('00000000-0000-4000-8000-0000000000a1',
    $$delete from public.exam_assignments where id = '41000000-0000-4000-8000-000000000009' returning id$$) -> 0 ->> 'id',
  '41000000-0000-4000-8000-000000000009', 'the teacher deletes the new one');
select is(tests.act('00000000-0000-4000-8000-0000000000a1',
    $$update public.exam_assignments a set cancelled_at = null where id = '41000000-0000-4000-8000-000000000001'
      returning (select count(*) from public.exam_extensions x where x.assignment_id = a.id) as extensions,
                (select count(*) from public.retake_requests r where r.assignment_id = a.id) as requests$$),
  '[{"extensions":1,"requests":2}]', 'restored under the same id, with its extension and requests');

-- ---- the attempt and deadline rules ------------------------------------------------------------------
-- Each case has its own exam n (owned by T1, one question); student A unless named; K1 and K2 are
-- A's classes. Results: `used` of the student's (erased when `hidden`), `others` by a classmate.
create function tests.exam(n int) returns uuid language sql immutable as $$
  select format('30000000-0000-4000-8000-%s', lpad(n::text, 12, '0'))::uuid
$$;
create function tests.assign(n int, cls text, due interval default null, max_attempts int default 1,
                             allow_retake boolean default false, cancelled boolean default false, personal uuid default null)
returns uuid language sql as $$
  insert into public.exam_assignments (exam_id, class_id, due_at, max_attempts, allow_retake, cancelled_at, assigned_student_id)
  values (tests.exam(n),
          case cls when 'K1' then '10000000-0000-4000-8000-00000000000a'::uuid else '10000000-0000-4000-8000-00000000000c'::uuid end,
          now() + due, max_attempts, allow_retake, case when cancelled then now() end, personal)
  returning id
$$;
create function tests.results(n int, k int, who uuid default '00000000-0000-4000-8000-0000000000b1', hidden boolean default false)
returns void language sql as $$
  insert into public.results (exam_id, student_id, exam_title, score, correct_count, total_count, hidden_by_student)
  select tests.exam(n), who, 'x', 5, 1, 2, hidden from generate_series(1, k)
$$;
create function tests.request(a uuid, status text, who uuid default '00000000-0000-4000-8000-0000000000b1') returns void language sql as $$
  insert into public.retake_requests (assignment_id, exam_id, student_id, status)
  select a.id, a.exam_id, who, status from public.exam_assignments a where a.id = request.a
$$;
create function tests.extend(a uuid, due interval) returns void language sql as $$
  insert into public.exam_extensions (assignment_id, student_id, due_at) values (a, '00000000-0000-4000-8000-0000000000b1', now() + due)
$$;
-- submit_result's answer for one attempt (a right answer to the one question), its effect undone.
create function tests.submit(p_uid uuid, p_exam uuid, p_id uuid default null) returns text language plpgsql as $$
declare
  m text;
begin
  begin
    perform tests.login(p_uid);
    select s.message into m from public.submit_result(p_exam, 'x', 10, 1, 1, 60, false,
      '[{"qid":"20000000-0000-4000-8000-000000000001","picked":"A"}]', p_id) s;
    raise exception using errcode = 'VX000', message = coalesce(m, '(none)');
  exception
    when sqlstate 'VX000' then return sqlerrm;
  end;
end $$;

insert into public.exams (id, owner_id, title, question_ids)
select tests.exam(n), '00000000-0000-4000-8000-0000000000a1', format('Đề %s', n), '{20000000-0000-4000-8000-000000000001}'
from generate_series(1, 25) n;

select tests.assign(1, 'K1');
select tests.assign(2, 'K1'); insert into public.results (id, exam_id, student_id, score)
  values ('50000000-0000-4000-8000-000000000002', tests.exam(2), '00000000-0000-4000-8000-0000000000b1', 5);
select tests.assign(3, 'K1', cancelled => true);
select tests.assign(4, 'K1', due => '-1 hour');
select tests.assign(5, 'K1', cancelled => true); select tests.assign(5, 'K2', due => '-1 hour');
select tests.assign(6, 'K1', max_attempts => 5, cancelled => true); select tests.assign(6, 'K2', max_attempts => 2); select tests.results(6, 1);
select tests.extend(tests.assign(7, 'K1', due => '-1 hour'), '1 day');
select tests.extend(tests.assign(8, 'K1', due => '1 day'), '-1 hour');
select tests.assign(9, 'K1', max_attempts => 0); select tests.results(9, 1);
select tests.assign(10, 'K1', max_attempts => null);
select tests.request(a, 'approved'), tests.request(a, 'rejected'), tests.request(a, 'pending'), tests.results(11, 1)
  from tests.assign(11, 'K1') a;
select tests.request(a, 'approved'), tests.request(a, 'approved'), tests.results(12, 3) from tests.assign(12, 'K1') a;
select tests.assign(13, 'K1'); select tests.request(tests.assign(13, 'K2', cancelled => true), 'approved'); select tests.results(13, 1);
select tests.assign(14, 'K1'); select tests.assign(14, 'K2', max_attempts => 3); select tests.results(14, 2);
select tests.assign(15, 'K1'); select tests.assign(15, 'K2', max_attempts => 3); select tests.results(15, 3);
select tests.assign(16, 'K1'); select tests.assign(16, 'K2', max_attempts => 3, due => '-1 hour'); select tests.results(16, 1);
select tests.assign(17, 'K1', allow_retake => true); select tests.results(17, 5);
select tests.assign(18, 'K1', allow_retake => true, due => '-1 hour');
select tests.assign(19, 'K1'); select tests.assign(19, 'K1', max_attempts => 2, personal => '00000000-0000-4000-8000-0000000000b1'); select tests.results(19, 1);
select tests.assign(20, 'K1', personal => '00000000-0000-4000-8000-0000000000b5');
select tests.assign(21, 'K1');
select tests.assign(22, 'K1');
select tests.assign(23, 'K1'); select tests.results(23, 1, hidden => true);
select tests.assign(24, 'K1'); select tests.results(24, 1, who => '00000000-0000-4000-8000-0000000000b5');
select tests.assign(25, 'K1', max_attempts => 2); select tests.results(25, 1);

create table tests.rules (n int, label text, who uuid, verdict jsonb, submitted text);
insert into tests.rules (n, label, verdict) values
  (1, 'one attempt, none used', '{"ok":true,"reason":null,"used":0,"limit":1}'),
  (2, 'one attempt, used', '{"ok":false,"reason":"Em đã làm đủ 1/1 lượt. Bấm \"Xin làm lại\" để gửi yêu cầu.","used":1,"limit":1}'),
  (3, 'cancelled', '{"ok":false,"reason":"Giáo viên đã huỷ đề này.","used":0,"limit":null}'),
  (4, 'past the deadline', '{"ok":false,"reason":"Đề đã hết hạn.","used":0,"limit":null}'),
  (5, 'one cancelled, the other past the deadline', '{"ok":false,"reason":"Đề đã hết hạn.","used":0,"limit":null}'),
  (6, 'a cancelled one beside a usable one: the usable one''s limit', '{"ok":true,"reason":null,"used":1,"limit":2}'),
  (7, 'an extension past the class deadline', '{"ok":true,"reason":null,"used":0,"limit":1}'),
  (8, 'an extension before the class deadline', '{"ok":false,"reason":"Đề đã hết hạn.","used":0,"limit":null}'),
  (9, 'limit 0 counts as 1', '{"ok":false,"reason":"Em đã làm đủ 1/1 lượt. Bấm \"Xin làm lại\" để gửi yêu cầu.","used":1,"limit":1}'),
  (10, 'no limit stored counts as 1', '{"ok":true,"reason":null,"used":0,"limit":1}'),
  (11, 'one approval adds one (rejected and pending ones none)', '{"ok":true,"reason":null,"used":1,"limit":2}'),
  (12, 'two approvals, three attempts used', '{"ok":false,"reason":"Em đã làm đủ 3/3 lượt. Bấm \"Xin làm lại\" để gửi yêu cầu.","used":3,"limit":3}'),
  (13, 'an approval counts only on its own assignment', '{"ok":false,"reason":"Em đã làm đủ 1/1 lượt. Bấm \"Xin làm lại\" để gửi yêu cầu.","used":1,"limit":1}'),
  (14, 'two classes with 1 and 3: the higher limit', '{"ok":true,"reason":null,"used":2,"limit":3}'),
  (15, 'two classes with 1 and 3, counted over both', '{"ok":false,"reason":"Em đã làm đủ 3/3 lượt. Bấm \"Xin làm lại\" để gửi yêu cầu.","used":3,"limit":3}'),
  (16, 'two classes, the one with 3 past its deadline', '{"ok":false,"reason":"Em đã làm đủ 1/1 lượt. Bấm \"Xin làm lại\" để gửi yêu cầu.","used":1,"limit":1}'),
  (17, 'unlimited', '{"ok":true,"reason":null,"used":5,"limit":null}'),
  (18, 'unlimited past the deadline', '{"ok":false,"reason":"Đề đã hết hạn.","used":0,"limit":null}'),
  (19, 'a class-wide and a personal assignment: both count', '{"ok":true,"reason":null,"used":1,"limit":2}'),
  (20, 'a classmate''s personal assignment is no rule of mine', '{"ok":true,"reason":null,"used":null,"limit":null}'),
  (23, 'an erased attempt counts', '{"ok":false,"reason":"Em đã làm đủ 1/1 lượt. Bấm \"Xin làm lại\" để gửi yêu cầu.","used":1,"limit":1}'),
  (24, 'a classmate''s attempts do not count', '{"ok":true,"reason":null,"used":0,"limit":1}');
update tests.rules set who = '00000000-0000-4000-8000-0000000000b1';
insert into tests.rules (n, label, who, verdict) values
  (21, 'a pending member', '00000000-0000-4000-8000-0000000000b2', '{"ok":true,"reason":null,"used":0,"limit":1}'),
  (22, 'a kicked member: no rule, and no right', '00000000-0000-4000-8000-0000000000b3', '{"ok":true,"reason":null,"used":null,"limit":null}');
update tests.rules set submitted = case when n in (20, 22) then 'Em không có quyền làm đề này (không thuộc lớp em học và không phải đề cá nhân).'
                                        when (verdict ->> 'ok')::boolean then 'OK' else verdict ->> 'reason' end;

select is(public._attempt_verdict(r.who, tests.exam(r.n)), r.verdict, 'the rule · ' || r.label) from tests.rules r order by r.n;
select is(tests.act(r.who, format('select ok, reason, used, "limit" from public.check_attempts(array[%L]::uuid[])', tests.exam(r.n))) -> 0,
          r.verdict, 'check_attempts · ' || r.label) from tests.rules r order by r.n;
select is(tests.submit(r.who, tests.exam(r.n)), r.submitted, 'submit_result · ' || r.label) from tests.rules r order by r.n;

select is(tests.act('00000000-0000-4000-8000-0000000000b1', format(
    'select exam_id, ok, used, "limit" from public.check_attempts(array[%L, %L, %L]::uuid[])', tests.exam(17), tests.exam(2), tests.exam(1))),
  format('[{"exam_id":"%s","ok":true,"used":0,"limit":1},{"exam_id":"%s","ok":false,"used":1,"limit":1},{"exam_id":"%s","ok":true,"used":5,"limit":null}]',
         tests.exam(1), tests.exam(2), tests.exam(17))::jsonb,
  'check_attempts answers a list of exams in one call');
select is(tests.submit('00000000-0000-4000-8000-0000000000b1', tests.exam(2), '50000000-0000-4000-8000-000000000002'), 'Already exists',
  'a stored attempt sent again after the limit is answered as stored');
select is(tests.act('00000000-0000-4000-8000-0000000000b1', format($$select message from public.submit_result(%L, 'x', 10, 1, 1, 60, false,
    '[{"qid":"20000000-0000-4000-8000-000000000001","picked":"A"}]')$$, tests.exam(25))),
  '[{"message":"OK"}]', 'the second of two attempts is accepted');
select is(tests.act('00000000-0000-4000-8000-0000000000b1', format('select ok, reason, used, "limit" from public.check_attempts(array[%L]::uuid[])', tests.exam(25))) -> 0,
  '{"ok":false,"reason":"Em đã làm đủ 2/2 lượt. Bấm \"Xin làm lại\" để gửi yêu cầu.","used":2,"limit":2}'::jsonb,
  'and then the limit is reached');
select is(tests.submit('00000000-0000-4000-8000-0000000000b1', tests.exam(25)),
  'Em đã làm đủ 2/2 lượt. Bấm "Xin làm lại" để gửi yêu cầu.', 'a third attempt is refused at submission');

-- ---- the caller's attempt count ----------------------------------------------------------------------
select is(tests.act('00000000-0000-4000-8000-0000000000b1', format('select * from public.count_my_attempts(array[%L, %L, %L, null, %L]::uuid[])',
    tests.exam(23), tests.exam(2), tests.exam(23), tests.exam(1))),
  format('[{"exam_id":"%s","used":0},{"exam_id":"%s","used":1},{"exam_id":"%s","used":1}]', tests.exam(1), tests.exam(2), tests.exam(23))::jsonb,
  'count_my_attempts: one row per distinct exam, an erased attempt counted');
select is(tests.try('00000000-0000-4000-8000-0000000000b1', format('select 1 from public.results where exam_id = %L', tests.exam(23))),
  '0', 'while the erased attempt stays out of the student''s reading');
select is(tests.act('00000000-0000-0000-0000-000000000000', $$select * from public.count_my_attempts('{}')$$),
  '{"error":"28000","message":"Chưa đăng nhập"}', 'count_my_attempts without a signed-in user');

-- ---- upgrade: duplicate active assignments of an older installation ------------------------------------
-- Without the unique indexes, as before them: three active class-wide rows of exam 50 in K2 (created in
-- this order), a cancelled one beside them, and two active personal rows for A in K2. Running the module
-- again keeps the oldest active row of each group and every cancelled one, and brings the indexes back;
-- an older policy name goes.
drop index public.uq_exam_assignment_class;
drop index public.uq_exam_assignment_student;
create policy assignments_student_read_v2 on public.exam_assignments for select to authenticated using (true);
insert into public.exam_assignments (id, exam_id, class_id, assigned_student_id, created_at, cancelled_at) values
  ('46000000-0000-4000-8000-000000000001', '30000000-0000-4000-8000-000000000050', '10000000-0000-4000-8000-00000000000c', null, now() - interval '3 days', null),
  ('46000000-0000-4000-8000-000000000002', '30000000-0000-4000-8000-000000000050', '10000000-0000-4000-8000-00000000000c', null, now() - interval '4 days', null),
  ('46000000-0000-4000-8000-000000000003', '30000000-0000-4000-8000-000000000050', '10000000-0000-4000-8000-00000000000c', null, now() - interval '1 days', null),
  ('46000000-0000-4000-8000-000000000004', '30000000-0000-4000-8000-000000000050', '10000000-0000-4000-8000-00000000000c', null, now() - interval '9 days', now()),
  ('46000000-0000-4000-8000-000000000005', '30000000-0000-4000-8000-000000000050', '10000000-0000-4000-8000-00000000000c', '00000000-0000-4000-8000-0000000000b1', now() - interval '1 days', null),
  ('46000000-0000-4000-8000-000000000006', '30000000-0000-4000-8000-000000000050', '10000000-0000-4000-8000-00000000000c', '00000000-0000-4000-8000-0000000000b1', now() - interval '2 days', null);
\ir ../03-assignments.sql
select is(
  (select string_agg(right(id::text, 1), ' ' order by id) from public.exam_assignments where id::text like '46000000-%'),
  '2 4 6', 'the oldest active row of each group and the cancelled one are kept');
select is(
  (select count(*) from pg_indexes where schemaname = 'public' and indexname in ('uq_exam_assignment_class', 'uq_exam_assignment_student')),
  2::bigint, 'the unique indexes are back');
select is(
  (select string_agg(policyname::text, ' ' order by policyname::text) from pg_policies where schemaname = 'public' and tablename = 'exam_assignments'),
  'assignments_student_read_v3 assignments_teacher_v2', 'only the current policies remain on exam_assignments');

select * from finish();
rollback;
