-- Classes: the row policies of classes, class_members and class_invites for anonymous callers, the
-- class's teacher, another teacher, a student of each membership status and an outsider; the class
-- predicates reaching the core tables; every procedure's answers and raised texts; single-use and
-- e-mail-bound invitations; case-blind join codes; what a class deletion takes with it.
-- Runs in one transaction that is rolled back.
begin;
set search_path = tap, public;
select no_plan();

\ir 00-helpers.sql

-- ---- people ------------------------------------------------------------------------------------------
-- T teacher of class K (approval needed), O another teacher (class L, open); students: A approved,
-- P pending, R rejected, K kicked, X an outsider, U unconfirmed e-mail, V invited by e-mail.
insert into auth.users (id, email, email_confirmed_at, raw_user_meta_data) values
  ('00000000-0000-4000-8000-0000000000a1', 'lan@truong.vn', now(), '{"role":"teacher","full_name":"Cô Lan"}'),
  ('00000000-0000-4000-8000-0000000000c1', 'minh@truong.vn', now(), '{"role":"teacher","full_name":"Thầy Minh"}'),
  ('00000000-0000-4000-8000-0000000000b1', 'an@hs.vn', now(), '{"role":"student","full_name":"Nguyễn An"}'),
  ('00000000-0000-4000-8000-0000000000b2', 'binh@hs.vn', now(), '{"role":"student","full_name":"Trần Bình"}'),
  ('00000000-0000-4000-8000-0000000000b3', 'chi@hs.vn', now(), '{"role":"student","full_name":"Lê Chi"}'),
  ('00000000-0000-4000-8000-0000000000b4', 'dung@hs.vn', now(), '{"role":"student","full_name":"Phạm Dũng"}'),
  ('00000000-0000-4000-8000-0000000000b5', 'em@hs.vn', now(), '{"role":"student","full_name":"Võ Em"}'),
  ('00000000-0000-4000-8000-0000000000b6', 'giang@hs.vn', null, '{"role":"student","full_name":"Giang"}'),
  ('00000000-0000-4000-8000-0000000000b7', 'Hoa.Le@HS.vn', now(), '{"role":"student"}');
update public.profiles set full_name = null where id = '00000000-0000-4000-8000-0000000000b7';

insert into public.classes (id, teacher_id, name, subject, join_code, requires_approval) values
  ('10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000a1', 'Lớp 10A1', 'Toán', 'AbC123', true),
  ('10000000-0000-4000-8000-00000000000b', '00000000-0000-4000-8000-0000000000c1', 'Lớp 11B', 'Lý', 'd00d00', false);
insert into public.class_members (class_id, student_id, status, requested_at, kick_reason) values
  ('10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000b1', 'approved', now() - interval '3 days', null),
  ('10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000b2', 'pending', now() - interval '2 days', null),
  ('10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000b3', 'rejected', now() - interval '2 days', null),
  ('10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000b4', 'kicked', now() - interval '2 days', 'Nói chuyện riêng');
insert into public.class_invites (id, class_id, invited_by, email, token, status, expires_at) values
  ('20000000-0000-4000-8000-000000000001', '10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000a1', null, 'tok-open', 'pending', now() + interval '30 days'),
  ('20000000-0000-4000-8000-000000000002', '10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000a1', 'hoa.le@hs.vn', 'tok-hoa', 'pending', now() + interval '30 days'),
  ('20000000-0000-4000-8000-000000000003', '10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000a1', 'giang@hs.vn', 'tok-giang', 'pending', now() + interval '30 days'),
  ('20000000-0000-4000-8000-000000000004', '10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000a1', null, 'tok-old', 'pending', now()),
  ('20000000-0000-4000-8000-000000000005', '10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000a1', null, 'tok-off', 'revoked', now() + interval '30 days'),
  ('20000000-0000-4000-8000-000000000006', '10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000a1', null, 'tok-again', 'pending', now() + interval '30 days');
insert into public.subjects (owner_id, name) values ('00000000-0000-4000-8000-0000000000a1', 'Toán');

-- ---- schema ------------------------------------------------------------------------------------------
select is(
  (select string_agg(conname::text, ' ' order by conname::text) from pg_constraint where contype = 'f' and conrelid in
      ('public.classes'::regclass, 'public.class_members'::regclass)),
  'class_members_class_id_fkey class_members_reviewed_by_fkey class_members_student_id_fkey classes_teacher_id_fkey',
  'foreign keys keep the names the page''s embeds give');
select results_eq(
  $$select c.relreplident::text, exists (select 1 from pg_publication_tables p where p.pubname = 'supabase_realtime'
                                         and p.schemaname = 'public' and p.tablename = 'class_members')
    from pg_class c where c.oid = 'public.class_members'::regclass$$,
  $$values ('f', true)$$, 'class_members is published with whole rows');
select throws_ok(
  $$insert into public.classes (teacher_id, name, join_code) values ('00000000-0000-4000-8000-0000000000c1', 'Trùng', 'abc123')$$,
  '23505', null, 'a join code differing only in case is refused');
select throws_ok(
  $$insert into public.class_members (class_id, student_id, status) values ('10000000-0000-4000-8000-00000000000b', '00000000-0000-4000-8000-0000000000b1', 'left')$$,
  '23514', null, 'a membership status outside the four is refused');
insert into public.classes (teacher_id, name) values ('00000000-0000-4000-8000-0000000000c1', 'Mã tự sinh');
select matches((select join_code from public.classes where name = 'Mã tự sinh'),
  '^[0-9a-f]{6}$', 'a new class gets six lower-case hexadecimal characters');
delete from public.classes where name = 'Mã tự sinh';

-- ---- policies: callers × operations --------------------------------------------------------------------
create table tests.cases (label text, who uuid, stmt text, outcome text);
insert into tests.cases values
  -- classes
  ('classes · teacher reads own class', '00000000-0000-4000-8000-0000000000a1', $$select 1 from public.classes where id = '10000000-0000-4000-8000-00000000000a'$$, '1'),
  ('classes · other teacher reads only own', '00000000-0000-4000-8000-0000000000c1', $$select 1 from public.classes$$, '1'),
  ('classes · approved student reads', '00000000-0000-4000-8000-0000000000b1', $$select 1 from public.classes$$, '1'),
  ('classes · pending student reads', '00000000-0000-4000-8000-0000000000b2', $$select 1 from public.classes$$, '1'),
  ('classes · rejected student reads', '00000000-0000-4000-8000-0000000000b3', $$select 1 from public.classes$$, '1'),
  ('classes · kicked student reads', '00000000-0000-4000-8000-0000000000b4', $$select 1 from public.classes$$, '1'),
  ('classes · outsider reads nothing', '00000000-0000-4000-8000-0000000000b5', $$select 1 from public.classes$$, '0'),
  ('classes · anonymous reads nothing', null, $$select 1 from public.classes$$, '0'),
  ('classes · teacher creates own', '00000000-0000-4000-8000-0000000000a1', $$insert into public.classes (teacher_id, name) values ('00000000-0000-4000-8000-0000000000a1', 'Mới') returning 1$$, '1'),
  ('classes · not for another teacher', '00000000-0000-4000-8000-0000000000a1', $$insert into public.classes (teacher_id, name) values ('00000000-0000-4000-8000-0000000000c1', 'Mới') returning 1$$, '42501'),
  ('classes · anonymous cannot create', null, $$insert into public.classes (teacher_id, name) values ('00000000-0000-4000-8000-0000000000a1', 'Mới') returning 1$$, '42501'),
  ('classes · teacher renames', '00000000-0000-4000-8000-0000000000a1', $$update public.classes set name = 'Đổi' where id = '10000000-0000-4000-8000-00000000000a' returning 1$$, '1'),
  ('classes · teacher cannot give away', '00000000-0000-4000-8000-0000000000a1', $$update public.classes set teacher_id = '00000000-0000-4000-8000-0000000000c1' where id = '10000000-0000-4000-8000-00000000000a' returning 1$$, '42501'),
  ('classes · member cannot rename', '00000000-0000-4000-8000-0000000000b1', $$update public.classes set name = 'Đổi' returning 1$$, '0'),
  ('classes · other teacher cannot delete', '00000000-0000-4000-8000-0000000000c1', $$delete from public.classes where id = '10000000-0000-4000-8000-00000000000a' returning 1$$, '0'),
  ('classes · member cannot delete', '00000000-0000-4000-8000-0000000000b1', $$delete from public.classes returning 1$$, '0'),
  ('classes · teacher deletes', '00000000-0000-4000-8000-0000000000a1', $$delete from public.classes where id = '10000000-0000-4000-8000-00000000000a' returning 1$$, '1'),
  -- class_members
  ('class_members · teacher reads all rows', '00000000-0000-4000-8000-0000000000a1', $$select 1 from public.class_members$$, '4'),
  ('class_members · other teacher reads none', '00000000-0000-4000-8000-0000000000c1', $$select 1 from public.class_members$$, '0'),
  ('class_members · approved student reads own only', '00000000-0000-4000-8000-0000000000b1', $$select 1 from public.class_members$$, '1'),
  ('class_members · kicked student reads own row', '00000000-0000-4000-8000-0000000000b4', $$select kick_reason from public.class_members$$, '1'),
  ('class_members · outsider reads none', '00000000-0000-4000-8000-0000000000b5', $$select 1 from public.class_members$$, '0'),
  ('class_members · anonymous reads none', null, $$select 1 from public.class_members$$, '0'),
  ('class_members · no direct insert by a student', '00000000-0000-4000-8000-0000000000b5', $$insert into public.class_members (class_id, student_id) values ('10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000b5') returning 1$$, '42501'),
  ('class_members · no direct insert by the teacher', '00000000-0000-4000-8000-0000000000a1', $$insert into public.class_members (class_id, student_id) values ('10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000b5') returning 1$$, '42501'),
  ('class_members · no direct update by the student', '00000000-0000-4000-8000-0000000000b2', $$update public.class_members set status = 'approved' returning 1$$, '0'),
  ('class_members · no direct update by the teacher', '00000000-0000-4000-8000-0000000000a1', $$update public.class_members set status = 'approved' returning 1$$, '0'),
  ('class_members · anonymous cannot update', null, $$update public.class_members set status = 'approved' returning 1$$, '42501'),
  ('class_members · student leaves', '00000000-0000-4000-8000-0000000000b1', $$delete from public.class_members returning 1$$, '1'),
  ('class_members · kicked student clears the notice', '00000000-0000-4000-8000-0000000000b4', $$delete from public.class_members returning 1$$, '1'),
  ('class_members · teacher removes any row', '00000000-0000-4000-8000-0000000000a1', $$delete from public.class_members returning 1$$, '4'),
  ('class_members · other teacher removes none', '00000000-0000-4000-8000-0000000000c1', $$delete from public.class_members returning 1$$, '0'),
  ('class_members · outsider removes none', '00000000-0000-4000-8000-0000000000b5', $$delete from public.class_members returning 1$$, '0'),
  -- class_invites
  ('class_invites · creator reads', '00000000-0000-4000-8000-0000000000a1', $$select 1 from public.class_invites$$, '6'),
  ('class_invites · other teacher reads none', '00000000-0000-4000-8000-0000000000c1', $$select 1 from public.class_invites$$, '0'),
  ('class_invites · member reads none', '00000000-0000-4000-8000-0000000000b1', $$select 1 from public.class_invites$$, '0'),
  ('class_invites · anonymous reads none', null, $$select 1 from public.class_invites$$, '0'),
  ('class_invites · teacher invites to own class', '00000000-0000-4000-8000-0000000000a1', $$insert into public.class_invites (class_id, invited_by, token) values ('10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000a1', 'moi') returning 1$$, '1'),
  ('class_invites · not to another teacher''s class', '00000000-0000-4000-8000-0000000000a1', $$insert into public.class_invites (class_id, invited_by, token) values ('10000000-0000-4000-8000-00000000000b', '00000000-0000-4000-8000-0000000000a1', 'moi') returning 1$$, '42501'),
  ('class_invites · not in another''s name', '00000000-0000-4000-8000-0000000000c1', $$insert into public.class_invites (class_id, invited_by, token) values ('10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000a1', 'moi') returning 1$$, '42501'),
  ('class_invites · not by a member', '00000000-0000-4000-8000-0000000000b1', $$insert into public.class_invites (class_id, invited_by, token) values ('10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000b1', 'moi') returning 1$$, '42501'),
  ('class_invites · no update', '00000000-0000-4000-8000-0000000000a1', $$update public.class_invites set status = 'accepted' returning 1$$, '0'),
  ('class_invites · creator deletes', '00000000-0000-4000-8000-0000000000a1', $$delete from public.class_invites returning 1$$, '6'),
  ('class_invites · other teacher deletes none', '00000000-0000-4000-8000-0000000000c1', $$delete from public.class_invites returning 1$$, '0'),
  -- what the class predicates open in the core tables
  ('profiles · teacher reads a kicked student', '00000000-0000-4000-8000-0000000000a1', $$select 1 from public.profiles where id = '00000000-0000-4000-8000-0000000000b4'$$, '1'),
  ('profiles · teacher reads no outsider', '00000000-0000-4000-8000-0000000000a1', $$select 1 from public.profiles where id = '00000000-0000-4000-8000-0000000000b5'$$, '0'),
  ('profiles · other teacher reads no student of the class', '00000000-0000-4000-8000-0000000000c1', $$select 1 from public.profiles where id = '00000000-0000-4000-8000-0000000000b1'$$, '0'),
  ('profiles · approved student reads the teacher', '00000000-0000-4000-8000-0000000000b1', $$select 1 from public.profiles where id = '00000000-0000-4000-8000-0000000000a1'$$, '1'),
  ('profiles · pending student reads the teacher', '00000000-0000-4000-8000-0000000000b2', $$select 1 from public.profiles where id = '00000000-0000-4000-8000-0000000000a1'$$, '1'),
  ('profiles · rejected student does not', '00000000-0000-4000-8000-0000000000b3', $$select 1 from public.profiles where id = '00000000-0000-4000-8000-0000000000a1'$$, '0'),
  ('profiles · kicked student does not', '00000000-0000-4000-8000-0000000000b4', $$select 1 from public.profiles where id = '00000000-0000-4000-8000-0000000000a1'$$, '0'),
  ('profiles · a student does not read a classmate', '00000000-0000-4000-8000-0000000000b1', $$select 1 from public.profiles where id = '00000000-0000-4000-8000-0000000000b2'$$, '0'),
  ('subjects · a member of any status reads the teacher''s', '00000000-0000-4000-8000-0000000000b4', $$select 1 from public.subjects$$, '1'),
  ('subjects · an outsider reads none', '00000000-0000-4000-8000-0000000000b5', $$select 1 from public.subjects$$, '0'),
  -- function rights
  ('rights · anonymous looks an invitation up', null, $$select * from public.get_invite_by_token('tok-open')$$, '1'),
  ('rights · anonymous cannot join', null, $$select public.request_join_class('abc123')$$, '42501'),
  ('rights · anonymous cannot accept', null, $$select public.accept_invite('tok-open')$$, '42501'),
  ('rights · anonymous cannot count', null, $$select * from public.count_pending_members()$$, '42501'),
  ('rights · the teacher-invitation hook is not for callers', '00000000-0000-4000-8000-0000000000b1', $$select public._accept_teacher_invite('x')$$, '42501'),
  ('rights · the class count hook is not for callers', '00000000-0000-4000-8000-0000000000a1', $$select * from public._classes_taught('00000000-0000-4000-8000-0000000000a1')$$, '42501');
select is(tests.try(c.who, c.stmt), c.outcome, c.label) from tests.cases c order by c.label;
select is(tests.act(null, $$select public.is_member_of_class('10000000-0000-4000-8000-00000000000a') as r$$) ->> 'error', '42501',
  'rights · anonymous asks no predicate');

-- ---- procedures: every answer, in order (each call keeps its effect) ------------------------------------
-- One call's answer: the scalar of a one-column, one-row answer; else the rows; else {error, message}.
create function tests.call(p_uid uuid, p_sql text) returns jsonb language sql as $$
  select case when jsonb_typeof(r) <> 'array' then r
              when jsonb_array_length(r) = 1 and (r -> 0) ? 'r' then r -> 0 -> 'r'
              else r end
  from tests.act(p_uid, p_sql) as r
$$;
create table tests.calls (n serial, label text, who uuid, stmt text, expect jsonb);
insert into tests.calls (label, who, stmt, expect) values
  ('join · no signed-in user', '00000000-0000-0000-0000-000000000000', $$select public.request_join_class('abc123') as r$$,
   '{"ok":false,"error":"Chưa đăng nhập"}'),
  ('join · unknown code', '00000000-0000-4000-8000-0000000000b5', $$select public.request_join_class('abc124') as r$$,
   '{"ok":false,"error":"Mã lớp không tồn tại"}'),
  ('join · no code', '00000000-0000-4000-8000-0000000000b5', $$select public.request_join_class(null) as r$$,
   '{"ok":false,"error":"Mã lớp không tồn tại"}'),
  ('join · upper case, blanks around: a request', '00000000-0000-4000-8000-0000000000b5', $$select public.request_join_class('  ABC123 ') as r$$,
   '{"ok":true,"status":"pending","class_id":"10000000-0000-4000-8000-00000000000a","class_name":"Lớp 10A1","message":"Đã gửi yêu cầu vào lớp \"Lớp 10A1\". Vui lòng chờ giáo viên duyệt."}'),
  ('join · again while pending', '00000000-0000-4000-8000-0000000000b5', $$select public.request_join_class('abc123') as r$$,
   '{"ok":true,"status":"pending","class_id":"10000000-0000-4000-8000-00000000000a","message":"Bạn đã gửi yêu cầu vào lớp \"Lớp 10A1\", đang chờ giáo viên duyệt"}'),
  ('join · an open class at once', '00000000-0000-4000-8000-0000000000b5', $$select public.request_join_class('D00D00') as r$$,
   '{"ok":true,"status":"approved","class_id":"10000000-0000-4000-8000-00000000000b","class_name":"Lớp 11B","message":"Đã tham gia lớp \"Lớp 11B\""}'),
  ('join · already a member', '00000000-0000-4000-8000-0000000000b1', $$select public.request_join_class('abc123') as r$$,
   '{"ok":false,"error":"Bạn đã tham gia lớp \"Lớp 10A1\" rồi"}'),
  ('join · rejected', '00000000-0000-4000-8000-0000000000b3', $$select public.request_join_class('abc123') as r$$,
   '{"ok":false,"error":"Yêu cầu vào lớp \"Lớp 10A1\" đã bị từ chối"}'),
  ('join · kicked', '00000000-0000-4000-8000-0000000000b4', $$select public.request_join_class('abc123') as r$$,
   '{"ok":false,"error":"Bạn đã bị mời ra khỏi lớp \"Lớp 10A1\". Xoá thông báo này trong danh sách lớp rồi nhập lại mã, hoặc liên hệ giáo viên."}'),
  ('pending · counted for the teacher', '00000000-0000-4000-8000-0000000000a1', $$select public.count_pending_members() as r$$, '2'),
  ('pending · none for another teacher', '00000000-0000-4000-8000-0000000000c1', $$select public.count_pending_members() as r$$, '0'),
  ('pending · listed oldest first', '00000000-0000-4000-8000-0000000000a1', $$select student_id, full_name, email from public.list_pending_members('10000000-0000-4000-8000-00000000000a')$$,
   '[{"student_id":"00000000-0000-4000-8000-0000000000b2","full_name":"Trần Bình","email":"binh@hs.vn"},
     {"student_id":"00000000-0000-4000-8000-0000000000b5","full_name":"Võ Em","email":"em@hs.vn"}]'),
  ('pending · another teacher''s class lists nothing', '00000000-0000-4000-8000-0000000000c1', $$select * from public.list_pending_members('10000000-0000-4000-8000-00000000000a')$$, '[]'),
  ('review · no signed-in user', '00000000-0000-0000-0000-000000000000', $$select public.review_class_member('10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000b5', 'approve') as r$$,
   '{"ok":false,"error":"Chưa đăng nhập"}'),
  ('review · missing class', '00000000-0000-4000-8000-0000000000a1', $$select public.review_class_member('10000000-0000-4000-8000-0000000000ff', '00000000-0000-4000-8000-0000000000b5', 'approve') as r$$,
   '{"ok":false,"error":"Lớp không tồn tại"}'),
  ('review · not the teacher', '00000000-0000-4000-8000-0000000000c1', $$select public.review_class_member('10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000b5', 'approve') as r$$,
   '{"ok":false,"error":"Bạn không phải giáo viên của lớp này"}'),
  ('review · approve', '00000000-0000-4000-8000-0000000000a1', $$select public.review_class_member('10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000b5', 'approve') as r$$,
   '{"ok":true,"status":"approved"}'),
  ('review · any other decision rejects', '00000000-0000-4000-8000-0000000000a1', $$select public.review_class_member('10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000b2', 'Approve') as r$$,
   '{"ok":true,"status":"rejected"}'),
  ('review · no row: ok all the same', '00000000-0000-4000-8000-0000000000a1', $$select public.review_class_member('10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000b6', 'approve') as r$$,
   '{"ok":true,"status":"approved"}'),
  ('e-mails · not the teacher', '00000000-0000-4000-8000-0000000000c1', $$select * from public.get_class_member_emails('10000000-0000-4000-8000-00000000000a')$$,
   '{"error":"42501","message":"Access denied: you are not the teacher of this class"}'),
  ('kick · not the teacher', '00000000-0000-4000-8000-0000000000c1', $$select public.kick_class_member('10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000b1')::text as r$$,
   '{"error":"42501","message":"Bạn không phải giáo viên của lớp này"}'),
  ('kick · a rejected student is not in the class', '00000000-0000-4000-8000-0000000000a1', $$select public.kick_class_member('10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000b2', 'x')::text as r$$,
   '{"error":"P0002","message":"Không tìm thấy HS đang ở trong lớp"}'),
  ('kick · an approved member, with a reason', '00000000-0000-4000-8000-0000000000a1', $$select public.kick_class_member('10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000b5', 'Vắng nhiều')::text as r$$,
   '""'),
  ('e-mails · approved members only, by name', '00000000-0000-4000-8000-0000000000a1', $$select * from public.get_class_member_emails('10000000-0000-4000-8000-00000000000a')$$,
   '[{"student_id":"00000000-0000-4000-8000-0000000000b1","email":"an@hs.vn","full_name":"Nguyễn An"}]'),
  ('lookup · an open invitation', null, $$select invite_id, class_name, teacher_name, email, status from public.get_invite_by_token('tok-hoa')$$,
   '[{"invite_id":"20000000-0000-4000-8000-000000000002","class_name":"Lớp 10A1","teacher_name":"Cô Lan","email":"hoa.le@hs.vn","status":"pending"}]'),
  ('lookup · an expired invitation', null, $$select * from public.get_invite_by_token('tok-old')$$, '[]'),
  ('lookup · a revoked invitation', null, $$select * from public.get_invite_by_token('tok-off')$$, '[]'),
  ('accept · no signed-in user', '00000000-0000-0000-0000-000000000000', $$select public.accept_invite('tok-open') as r$$,
   '{"ok":false,"error":"Cần đăng nhập trước"}'),
  ('accept · unknown token', '00000000-0000-4000-8000-0000000000b5', $$select public.accept_invite('tok-none') as r$$,
   '{"ok":false,"error":"Token mời không tồn tại"}'),
  ('accept · expired', '00000000-0000-4000-8000-0000000000b5', $$select public.accept_invite('tok-old') as r$$,
   '{"ok":false,"error":"Lời mời đã hết hạn"}'),
  ('accept · not pending', '00000000-0000-4000-8000-0000000000b5', $$select public.accept_invite('tok-off') as r$$,
   '{"ok":false,"error":"Lời mời không khả dụng"}'),
  ('accept · personal, another address', '00000000-0000-4000-8000-0000000000b5', $$select public.accept_invite('tok-hoa') as r$$,
   '{"ok":false,"error":"Email của bạn (em@hs.vn) không khớp email được mời (hoa.le@hs.vn)"}'),
  ('accept · personal, address not confirmed', '00000000-0000-4000-8000-0000000000b6', $$select public.accept_invite('tok-giang') as r$$,
   '{"ok":false,"error":"Tài khoản của bạn chưa được xác minh — không dùng được lời mời cá nhân này"}'),
  ('accept · personal, the address in another case', '00000000-0000-4000-8000-0000000000b7', $$select public.accept_invite('tok-hoa') as r$$,
   '{"ok":true,"type":"class","class_id":"10000000-0000-4000-8000-00000000000a"}'),
  ('accept · used once already', '00000000-0000-4000-8000-0000000000b7', $$select public.accept_invite('tok-hoa') as r$$,
   '{"ok":false,"error":"Lời mời đã được dùng"}'),
  ('accept · brings a kicked student back', '00000000-0000-4000-8000-0000000000b5', $$select public.accept_invite('tok-open') as r$$,
   '{"ok":true,"type":"class","class_id":"10000000-0000-4000-8000-00000000000a"}'),
  ('accept · lets a rejected student in', '00000000-0000-4000-8000-0000000000b3', $$select public.accept_invite('tok-again') as r$$,
   '{"ok":true,"type":"class","class_id":"10000000-0000-4000-8000-00000000000a"}'),
  ('e-mails · unnamed last, under their address', '00000000-0000-4000-8000-0000000000a1', $$select full_name from public.get_class_member_emails('10000000-0000-4000-8000-00000000000a')$$,
   '[{"full_name":"Lê Chi"},{"full_name":"Nguyễn An"},{"full_name":"Võ Em"},{"full_name":"Hoa.Le@HS.vn"}]');
select is(tests.call(c.who, c.stmt), c.expect, format('%s. %s', lpad(c.n::text, 2, '0'), c.label))
from tests.calls c order by c.n;

select results_eq(
  $$select student_id::text, status, kick_reason, reviewed_by::text, reviewed_at is not null
    from public.class_members where class_id = '10000000-0000-4000-8000-00000000000a' order by student_id$$,
  $$values ('00000000-0000-4000-8000-0000000000b1', 'approved', null, null, false),
           ('00000000-0000-4000-8000-0000000000b2', 'rejected', null, '00000000-0000-4000-8000-0000000000a1', true),
           ('00000000-0000-4000-8000-0000000000b3', 'approved', null, '00000000-0000-4000-8000-0000000000a1', true),
           ('00000000-0000-4000-8000-0000000000b4', 'kicked', 'Nói chuyện riêng', null, false),
           ('00000000-0000-4000-8000-0000000000b5', 'approved', null, '00000000-0000-4000-8000-0000000000a1', true),
           ('00000000-0000-4000-8000-0000000000b7', 'approved', null, null, false)$$,
  'memberships after the calls: a review leaves no new row; re-admission clears the reason and names the inviter');
select results_eq(
  $$select token, status, accepted_by::text, accepted_at is not null from public.class_invites order by token$$,
  $$values ('tok-again', 'accepted', '00000000-0000-4000-8000-0000000000b3', true),
           ('tok-giang', 'pending', null, false),
           ('tok-hoa', 'accepted', '00000000-0000-4000-8000-0000000000b7', true),
           ('tok-off', 'revoked', null, false),
           ('tok-old', 'pending', null, false),
           ('tok-open', 'accepted', '00000000-0000-4000-8000-0000000000b5', true)$$,
  'invitations after the calls: refused ones stay open, used ones name their user');

-- A kicked student who clears the notice may ask again by code.
select is(tests.try('00000000-0000-4000-8000-0000000000b4', $$delete from public.class_members returning 1$$), '1', 'the kicked student clears the notice');
delete from public.class_members where student_id = '00000000-0000-4000-8000-0000000000b4';
select is(tests.call('00000000-0000-4000-8000-0000000000b4', $$select public.request_join_class('abc123') ->> 'status' as r$$), '"pending"',
  'after clearing the notice the student asks again');

-- ---- deletions -----------------------------------------------------------------------------------------
select is(tests.act('00000000-0000-4000-8000-0000000000a1', $$select public.delete_my_account()::text as r$$),
  '{"error":"P0001","message":"Bạn còn 1 lớp đang quản lý. Vui lòng xoá hoặc chuyển giao tất cả lớp trước khi xoá tài khoản."}',
  'a teacher with a class cannot delete the account');
select is(tests.act('00000000-0000-4000-8000-0000000000b7', $$select public.delete_my_account()::text as r$$), '[{"r":""}]',
  'a student who used an invitation deletes the account');
select is(tests.act('00000000-0000-4000-8000-0000000000a1', $$delete from public.classes where id = '10000000-0000-4000-8000-00000000000a' returning 1 as r$$),
  '[{"r":1}]', 'the teacher deletes the class');
select results_eq(
  $$select (select count(*) from public.class_members where class_id = '10000000-0000-4000-8000-00000000000a'),
           (select count(*) from public.class_invites where class_id = '10000000-0000-4000-8000-00000000000a'),
           (select count(*) from public.class_members where class_id = '10000000-0000-4000-8000-00000000000b')$$,
  $$values (0::bigint, 0::bigint, 1::bigint)$$, 'a class deletion takes its memberships and invitations, no one else''s');
select is(tests.act('00000000-0000-4000-8000-0000000000a1', $$select public.delete_my_account()::text as r$$), '[{"r":""}]',
  'without classes the teacher may delete the account');

select * from finish();
rollback;
