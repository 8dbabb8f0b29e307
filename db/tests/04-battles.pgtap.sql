-- Battles: the row policies of battle_rooms and battle_participants for anonymous callers, the host,
-- another teacher, approved, pending and outside students and a player of another room; the server-kept
-- room times and final states; the guarded player row (identity, start mark, result graded once, late
-- submissions); joining and its refusals; the room lists; attendance; the expiry of timed rooms; the
-- class leaderboard's window, members and order; what a class deletion takes with it.
-- Runs in one transaction that is rolled back.
begin;
set search_path = tap, public;
select no_plan();

\ir 00-helpers.sql

-- ---- people ------------------------------------------------------------------------------------------
-- T hosts class K, O teaches class L; K: A, B, D approved, N approved without a name, P pending;
-- X an outsider; Q an approved member of L who plays in O's room.
insert into auth.users (id, email, email_confirmed_at, raw_user_meta_data) values
  ('00000000-0000-4000-8000-0000000000a1', 'lan@truong.vn', now(), '{"role":"teacher","full_name":"Cô Lan"}'),
  ('00000000-0000-4000-8000-0000000000c1', 'minh@truong.vn', now(), '{"role":"teacher","full_name":"Thầy Minh"}'),
  ('00000000-0000-4000-8000-0000000000b1', 'an@hs.vn', now(), '{"role":"student","full_name":"Nguyễn An"}'),
  ('00000000-0000-4000-8000-0000000000b2', 'binh@hs.vn', now(), '{"role":"student","full_name":"Trần Bình"}'),
  ('00000000-0000-4000-8000-0000000000b3', 'noname@hs.vn', now(), '{"role":"student"}'),
  ('00000000-0000-4000-8000-0000000000b4', 'phuc@hs.vn', now(), '{"role":"student","full_name":"Lý Phúc"}'),
  ('00000000-0000-4000-8000-0000000000b5', 'em@hs.vn', now(), '{"role":"student","full_name":"Võ Em"}'),
  ('00000000-0000-4000-8000-0000000000b6', 'quan@hs.vn', now(), '{"role":"student","full_name":"Hồ Quân"}'),
  ('00000000-0000-4000-8000-0000000000b7', 'dung@hs.vn', now(), '{"role":"student","full_name":"Đào Dung"}');
update public.profiles set full_name = null where id = '00000000-0000-4000-8000-0000000000b3';

insert into public.classes (id, teacher_id, name, join_code) values
  ('10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000a1', 'Lớp 10A1', 'aaa111'),
  ('10000000-0000-4000-8000-00000000000b', '00000000-0000-4000-8000-0000000000c1', 'Lớp 11B', 'bbb222');
insert into public.class_members (class_id, student_id, status) values
  ('10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000b1', 'approved'),
  ('10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000b2', 'approved'),
  ('10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000b3', 'approved'),
  ('10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000b7', 'approved'),
  ('10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000b4', 'pending'),
  ('10000000-0000-4000-8000-00000000000b', '00000000-0000-4000-8000-0000000000b6', 'approved');

-- Rooms (four questions, 15 minutes unless said): R1 K waiting; R2 L running (Q plays); R3 K waiting,
-- inviting A and X; R4 K ended; R5 K cancelled; R6 without class, untimed; R9 L ended (A played there).
insert into public.battle_rooms (id, code, host_id, host_name, exam_title, exam_snapshot, total_questions, duration_min,
                                 status, class_id, invited_user_ids, created_at) values
  ('30000000-0000-4000-8000-000000000001', 'ABC234', '00000000-0000-4000-8000-0000000000a1', 'Cô Lan', 'Hàm số', '{"questions":[],"duration":15}', 4, 15,
   'waiting', '10000000-0000-4000-8000-00000000000a', null, now() - interval '6 minutes'),
  ('30000000-0000-4000-8000-000000000002', 'XYZ789', '00000000-0000-4000-8000-0000000000c1', 'Thầy Minh', 'Điện học', '{"questions":[],"duration":15}', 4, 15,
   'in_progress', '10000000-0000-4000-8000-00000000000b', null, now() - interval '5 minutes'),
  ('30000000-0000-4000-8000-000000000003', 'INV234', '00000000-0000-4000-8000-0000000000a1', 'Cô Lan', 'Mời riêng', '{"questions":[],"duration":15}', 4, 15,
   'waiting', '10000000-0000-4000-8000-00000000000a', array['00000000-0000-4000-8000-0000000000b1', '00000000-0000-4000-8000-0000000000b5']::uuid[], now() - interval '4 minutes'),
  ('30000000-0000-4000-8000-000000000004', 'END234', '00000000-0000-4000-8000-0000000000a1', 'Cô Lan', 'Đã xong', '{"questions":[],"duration":15}', 4, 15,
   'ended', '10000000-0000-4000-8000-00000000000a', '{}', now() - interval '3 minutes'),
  ('30000000-0000-4000-8000-000000000005', 'CAN234', '00000000-0000-4000-8000-0000000000a1', 'Cô Lan', 'Đã huỷ', '{"questions":[],"duration":15}', 4, 15,
   'cancelled', '10000000-0000-4000-8000-00000000000a', null, now() - interval '2 minutes'),
  ('30000000-0000-4000-8000-000000000006', 'FRE234', '00000000-0000-4000-8000-0000000000a1', 'Cô Lan', 'Tự do', '{"questions":[],"duration":0}', 4, 0,
   'waiting', null, null, now() - interval '1 minute'),
  ('30000000-0000-4000-8000-000000000009', 'OLD999', '00000000-0000-4000-8000-0000000000c1', 'Thầy Minh', 'Lớp khác', '{"questions":[],"duration":15}', 4, 15,
   'in_progress', '10000000-0000-4000-8000-00000000000b', null, now() - interval '1 day');
insert into public.battle_participants (battle_id, user_id, full_name) values
  ('30000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000b1', 'Nguyễn An'),
  ('30000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000b2', 'Trần Bình'),
  ('30000000-0000-4000-8000-000000000002', '00000000-0000-4000-8000-0000000000b6', 'Hồ Quân'),
  ('30000000-0000-4000-8000-000000000009', '00000000-0000-4000-8000-0000000000b1', 'Nguyễn An');
update public.battle_participants set submitted_at = now(), correct_count = 4
where battle_id = '30000000-0000-4000-8000-000000000009';
update public.battle_rooms set status = 'ended' where id = '30000000-0000-4000-8000-000000000009';

-- ---- schema ------------------------------------------------------------------------------------------
select results_eq(
  $$select c.relreplident::text, exists (select 1 from pg_publication_tables p where p.pubname = 'supabase_realtime'
                                         and p.schemaname = 'public' and p.tablename = c.relname)
    from pg_class c where c.oid in ('public.battle_rooms'::regclass, 'public.battle_participants'::regclass)$$,
  $$values ('f', true), ('f', true)$$, 'both tables are published with whole rows');
select throws_ok(
  $$insert into public.battle_rooms (code, host_id, exam_title, exam_snapshot, total_questions, status)
    values ('QQQ234', '00000000-0000-4000-8000-0000000000a1', 'x', '{}', 1, 'paused')$$,
  '23514', null, 'a room status outside the four is refused');
select throws_ok(
  $$insert into public.battle_rooms (code, host_id, exam_title, exam_snapshot, total_questions)
    values ('ABC234', '00000000-0000-4000-8000-0000000000c1', 'x', '{}', 1)$$,
  '23505', null, 'a room code in use is refused');
select results_eq(
  $$select code, started_at is not null, ended_at is not null from public.battle_rooms order by code$$,
  $$values ('ABC234', false, false), ('CAN234', false, true), ('END234', false, true), ('FRE234', false, false),
           ('INV234', false, false), ('OLD999', true, true), ('XYZ789', true, false)$$,
  'rooms stamp their start and end as they are written');

-- ---- policies: callers × operations --------------------------------------------------------------------
create table tests.cases (label text, who uuid, stmt text, outcome text);
insert into tests.cases values
  -- battle_rooms
  ('rooms · host reads own', '00000000-0000-4000-8000-0000000000a1', $$select 1 from public.battle_rooms$$, '5'),
  ('rooms · other teacher reads own only', '00000000-0000-4000-8000-0000000000c1', $$select 1 from public.battle_rooms$$, '2'),
  ('rooms · approved member reads the class''s and the one played', '00000000-0000-4000-8000-0000000000b1', $$select 1 from public.battle_rooms$$, '5'),
  ('rooms · approved member, invited or not', '00000000-0000-4000-8000-0000000000b2', $$select 1 from public.battle_rooms$$, '4'),
  ('rooms · pending member reads none', '00000000-0000-4000-8000-0000000000b4', $$select 1 from public.battle_rooms$$, '0'),
  ('rooms · an invited outsider reads none', '00000000-0000-4000-8000-0000000000b5', $$select 1 from public.battle_rooms$$, '0'),
  ('rooms · player of another room reads its class''s', '00000000-0000-4000-8000-0000000000b6', $$select 1 from public.battle_rooms$$, '2'),
  ('rooms · anonymous reads none', null, $$select 1 from public.battle_rooms$$, '0'),
  ('rooms · host opens one for own class', '00000000-0000-4000-8000-0000000000a1', $$insert into public.battle_rooms (code, host_id, exam_title, exam_snapshot, total_questions, class_id) values ('NEW234', '00000000-0000-4000-8000-0000000000a1', 'x', '{}', 1, '10000000-0000-4000-8000-00000000000a') returning 1$$, '1'),
  ('rooms · host opens one without class', '00000000-0000-4000-8000-0000000000a1', $$insert into public.battle_rooms (code, host_id, exam_title, exam_snapshot, total_questions) values ('NEW234', '00000000-0000-4000-8000-0000000000a1', 'x', '{}', 1) returning 1$$, '1'),
  ('rooms · not for another teacher''s class', '00000000-0000-4000-8000-0000000000a1', $$insert into public.battle_rooms (code, host_id, exam_title, exam_snapshot, total_questions, class_id) values ('NEW234', '00000000-0000-4000-8000-0000000000a1', 'x', '{}', 1, '10000000-0000-4000-8000-00000000000b') returning 1$$, '42501'),
  ('rooms · not in another''s name', '00000000-0000-4000-8000-0000000000a1', $$insert into public.battle_rooms (code, host_id, exam_title, exam_snapshot, total_questions) values ('NEW234', '00000000-0000-4000-8000-0000000000c1', 'x', '{}', 1) returning 1$$, '42501'),
  ('rooms · not for a class the student sits in', '00000000-0000-4000-8000-0000000000b1', $$insert into public.battle_rooms (code, host_id, exam_title, exam_snapshot, total_questions, class_id) values ('NEW234', '00000000-0000-4000-8000-0000000000b1', 'x', '{}', 1, '10000000-0000-4000-8000-00000000000a') returning 1$$, '42501'),
  ('rooms · anonymous cannot open', null, $$insert into public.battle_rooms (code, host_id, exam_title, exam_snapshot, total_questions) values ('NEW234', '00000000-0000-4000-8000-0000000000a1', 'x', '{}', 1) returning 1$$, '42501'),
  ('rooms · host renames', '00000000-0000-4000-8000-0000000000a1', $$update public.battle_rooms set exam_title = 'Đổi' where id = '30000000-0000-4000-8000-000000000001' returning 1$$, '1'),
  ('rooms · host cannot move it to another teacher''s class', '00000000-0000-4000-8000-0000000000a1', $$update public.battle_rooms set class_id = '10000000-0000-4000-8000-00000000000b' where id = '30000000-0000-4000-8000-000000000001' returning 1$$, '42501'),
  ('rooms · host cannot give it away', '00000000-0000-4000-8000-0000000000a1', $$update public.battle_rooms set host_id = '00000000-0000-4000-8000-0000000000c1' where id = '30000000-0000-4000-8000-000000000001' returning 1$$, '42501'),
  ('rooms · other teacher cannot update', '00000000-0000-4000-8000-0000000000c1', $$update public.battle_rooms set exam_title = 'Đổi' where id = '30000000-0000-4000-8000-000000000001' returning 1$$, '0'),
  ('rooms · player cannot update', '00000000-0000-4000-8000-0000000000b1', $$update public.battle_rooms set status = 'ended' returning 1$$, '0'),
  ('rooms · other teacher cannot delete', '00000000-0000-4000-8000-0000000000c1', $$delete from public.battle_rooms where id = '30000000-0000-4000-8000-000000000001' returning 1$$, '0'),
  ('rooms · player cannot delete', '00000000-0000-4000-8000-0000000000b1', $$delete from public.battle_rooms returning 1$$, '0'),
  ('rooms · host deletes', '00000000-0000-4000-8000-0000000000a1', $$delete from public.battle_rooms where id = '30000000-0000-4000-8000-000000000001' returning 1$$, '1'),
  -- battle_participants
  ('players · host reads the room''s rows', '00000000-0000-4000-8000-0000000000a1', $$select 1 from public.battle_participants$$, '2'),
  ('players · a player reads the rows of the rooms played', '00000000-0000-4000-8000-0000000000b1', $$select 1 from public.battle_participants$$, '3'),
  ('players · other teacher reads own rooms'' rows', '00000000-0000-4000-8000-0000000000c1', $$select 1 from public.battle_participants$$, '2'),
  ('players · player of another room reads only it', '00000000-0000-4000-8000-0000000000b6', $$select 1 from public.battle_participants$$, '1'),
  ('players · a class member who did not join reads none', '00000000-0000-4000-8000-0000000000b7', $$select 1 from public.battle_participants$$, '0'),
  ('players · outsider reads none', '00000000-0000-4000-8000-0000000000b5', $$select 1 from public.battle_participants$$, '0'),
  ('players · anonymous reads none', null, $$select 1 from public.battle_participants$$, '0'),
  ('players · host joins own room', '00000000-0000-4000-8000-0000000000a1', $$insert into public.battle_participants (battle_id, user_id, full_name) values ('30000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000a1', 'Cô Lan') returning 1$$, '1'),
  ('players · host cannot add a student', '00000000-0000-4000-8000-0000000000a1', $$insert into public.battle_participants (battle_id, user_id) values ('30000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000b7') returning 1$$, '42501'),
  ('players · a student joins only through the code', '00000000-0000-4000-8000-0000000000b7', $$insert into public.battle_participants (battle_id, user_id) values ('30000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000b7') returning 1$$, '42501'),
  ('players · a teacher cannot join another''s room directly', '00000000-0000-4000-8000-0000000000c1', $$insert into public.battle_participants (battle_id, user_id) values ('30000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000c1') returning 1$$, '42501'),
  ('players · a player updates own rows', '00000000-0000-4000-8000-0000000000b1', $$update public.battle_participants set started_at = now() returning 1$$, '2'),
  ('players · a player cannot update another''s', '00000000-0000-4000-8000-0000000000b1', $$update public.battle_participants set started_at = now() where user_id <> '00000000-0000-4000-8000-0000000000b1' returning 1$$, '0'),
  ('players · host cannot update a player''s row', '00000000-0000-4000-8000-0000000000a1', $$update public.battle_participants set correct_count = 4 returning 1$$, '0'),
  ('players · anonymous cannot update', null, $$update public.battle_participants set correct_count = 4 returning 1$$, '42501'),
  ('players · a player cannot delete', '00000000-0000-4000-8000-0000000000b1', $$delete from public.battle_participants returning 1$$, '0'),
  ('players · host cannot delete', '00000000-0000-4000-8000-0000000000a1', $$delete from public.battle_participants returning 1$$, '0'),
  -- function rights
  ('rights · anonymous cannot join', null, $$select public.join_battle_by_code('ABC234')$$, '42501'),
  ('rights · anonymous cannot end rooms', null, $$select public.auto_end_expired_battles()$$, '42501'),
  ('rights · anonymous reads no leaderboard', null, $$select * from public.get_class_leaderboard('10000000-0000-4000-8000-00000000000a')$$, '42501'),
  ('rights · anonymous reads no attendance', null, $$select * from public.get_battle_attendance('30000000-0000-4000-8000-000000000001')$$, '42501');
select is(tests.try(c.who, c.stmt), c.outcome, c.label) from tests.cases c order by c.label;
select is(tests.act(null, $$select public.is_battle_participant('30000000-0000-4000-8000-000000000001') as r$$) ->> 'error', '42501',
  'rights · anonymous asks no room predicate');

-- ---- calls in order (each keeps its effect) --------------------------------------------------------------
-- One call's answer: the scalar of a one-column, one-row answer; else the rows; else {error, message}.
create function tests.call(p_uid uuid, p_sql text) returns jsonb language sql as $$
  select case when jsonb_typeof(r) <> 'array' then r
              when jsonb_array_length(r) = 1 and (r -> 0) ? 'r' then r -> 0 -> 'r'
              else r end
  from tests.act(p_uid, p_sql) as r
$$;
create table tests.calls (n serial, label text, who uuid, stmt text, expect jsonb);
insert into tests.calls (label, who, stmt, expect) values
  -- joining
  ('join · no signed-in user', '00000000-0000-0000-0000-000000000000', $$select public.join_battle_by_code('ABC234') as r$$,
   '{"ok":false,"error":"Chưa đăng nhập"}'),
  ('join · unknown code', '00000000-0000-4000-8000-0000000000b7', $$select public.join_battle_by_code('ZZZ999') as r$$,
   '{"ok":false,"error":"Phòng đấu không tồn tại"}'),
  ('join · no code', '00000000-0000-4000-8000-0000000000b7', $$select public.join_battle_by_code(null) as r$$,
   '{"ok":false,"error":"Phòng đấu không tồn tại"}'),
  ('join · an ended room', '00000000-0000-4000-8000-0000000000b7', $$select public.join_battle_by_code('end234') as r$$,
   '{"ok":false,"error":"Phòng đấu đã kết thúc"}'),
  ('join · a cancelled room', '00000000-0000-4000-8000-0000000000b7', $$select public.join_battle_by_code('CAN234') as r$$,
   '{"ok":false,"error":"Phòng đấu đã bị huỷ"}'),
  ('join · a member not on the invitation list', '00000000-0000-4000-8000-0000000000b2', $$select public.join_battle_by_code('INV234') as r$$,
   '{"ok":false,"error":"Bạn không có trong danh sách được mời"}'),
  ('join · invited but not in the class', '00000000-0000-4000-8000-0000000000b5', $$select public.join_battle_by_code('INV234') as r$$,
   '{"ok":false,"error":"Bạn không thuộc lớp này"}'),
  ('join · a pending member, even with the code', '00000000-0000-4000-8000-0000000000b4', $$select public.join_battle_by_code('ABC234') as r$$,
   '{"ok":false,"error":"Bạn không thuộc lớp này"}'),
  ('join · lower case with blanks', '00000000-0000-4000-8000-0000000000b7', $$select public.join_battle_by_code('  abc234 ') as r$$,
   '{"ok":true,"room_id":"30000000-0000-4000-8000-000000000001","host_name":"Cô Lan","exam_title":"Hàm số","status":"waiting"}'),
  ('join · again changes nothing', '00000000-0000-4000-8000-0000000000b7', $$select public.join_battle_by_code('ABC234') as r$$,
   '{"ok":true,"room_id":"30000000-0000-4000-8000-000000000001","host_name":"Cô Lan","exam_title":"Hàm số","status":"waiting"}'),
  ('join · a running room', '00000000-0000-4000-8000-0000000000b6', $$select public.join_battle_by_code('xyz789') ->> 'status' as r$$,
   '"in_progress"'),
  ('join · a room without class, a student without a name', '00000000-0000-4000-8000-0000000000b3', $$select public.join_battle_by_code('FRE234') ->> 'ok' as r$$,
   '"true"'),
  ('join · the rows made', '00000000-0000-4000-8000-0000000000a1', $$select user_id, full_name, joined_at = now() as fresh from public.battle_participants where user_id in ('00000000-0000-4000-8000-0000000000b7', '00000000-0000-4000-8000-0000000000b3') order by user_id$$,
   '[{"user_id":"00000000-0000-4000-8000-0000000000b3","full_name":"Học sinh","fresh":true},{"user_id":"00000000-0000-4000-8000-0000000000b7","full_name":"Đào Dung","fresh":true}]'),
  -- the students' list
  ('list · a member sees the open rooms inviting them, newest first', '00000000-0000-4000-8000-0000000000b1', $$select code, class_name, already_joined from public.list_battles_for_student()$$,
   '[{"code":"INV234","class_name":"Lớp 10A1","already_joined":false},{"code":"ABC234","class_name":"Lớp 10A1","already_joined":true}]'),
  ('list · a member not invited sees the others', '00000000-0000-4000-8000-0000000000b2', $$select code from public.list_battles_for_student()$$,
   '[{"code":"ABC234"}]'),
  ('list · a pending member sees none', '00000000-0000-4000-8000-0000000000b4', $$select code from public.list_battles_for_student()$$, '[]'),
  ('list · an invited outsider sees none', '00000000-0000-4000-8000-0000000000b5', $$select code from public.list_battles_for_student()$$, '[]'),
  ('list · a member of the other class sees its running room', '00000000-0000-4000-8000-0000000000b6', $$select code, status from public.list_battles_for_student()$$,
   '[{"code":"XYZ789","status":"in_progress"}]'),
  -- the player's row: identity, start mark, result
  ('player · identity columns keep their values', '00000000-0000-4000-8000-0000000000b1',
   $$update public.battle_participants set battle_id = '30000000-0000-4000-8000-000000000006', user_id = '00000000-0000-4000-8000-0000000000b5', joined_at = '2000-01-01', full_name = 'Kẻ giả' where battle_id = '30000000-0000-4000-8000-000000000001' returning battle_id, user_id, full_name, joined_at = now() as joined_kept$$,
   '[{"battle_id":"30000000-0000-4000-8000-000000000001","user_id":"00000000-0000-4000-8000-0000000000b1","full_name":"Nguyễn An","joined_kept":true}]'),
  ('player · result fields without submitting are ignored', '00000000-0000-4000-8000-0000000000b1',
   $$update public.battle_participants set score = 10, correct_count = 4, total_questions = 4, time_taken_seconds = 1 where battle_id = '30000000-0000-4000-8000-000000000001' returning score, correct_count, total_questions, time_taken_seconds, submitted_at$$,
   '[{"score":null,"correct_count":null,"total_questions":null,"time_taken_seconds":null,"submitted_at":null}]'),
  ('player · a back-dated start mark takes the server time', '00000000-0000-4000-8000-0000000000b1',
   $$update public.battle_participants set started_at = '2000-01-01' where battle_id = '30000000-0000-4000-8000-000000000001' returning started_at = now() as r$$, 'true'),
  ('player · the start mark is set once', '00000000-0000-4000-8000-0000000000b1',
   $$update public.battle_participants set started_at = '2099-01-01' where battle_id = '30000000-0000-4000-8000-000000000001' returning started_at = now() as r$$, 'true'),
  ('player · a forged score, total and time are graded from the count', '00000000-0000-4000-8000-0000000000b1',
   $$update public.battle_participants set submitted_at = '2000-01-01', score = 10, correct_count = 2, total_questions = 2, time_taken_seconds = 95 where battle_id = '30000000-0000-4000-8000-000000000001' returning score, correct_count, total_questions, time_taken_seconds, submitted_at = now() as server_time$$,
   '[{"score":5.00,"correct_count":2,"total_questions":4,"time_taken_seconds":95,"server_time":true}]'),
  ('player · a second submission changes nothing', '00000000-0000-4000-8000-0000000000b1',
   $$update public.battle_participants set submitted_at = now(), score = 10, correct_count = 4, time_taken_seconds = 5 where battle_id = '30000000-0000-4000-8000-000000000001' returning score, correct_count, time_taken_seconds$$,
   '[{"score":5.00,"correct_count":2,"time_taken_seconds":95}]'),
  ('player · clearing the submission changes nothing', '00000000-0000-4000-8000-0000000000b1',
   $$update public.battle_participants set submitted_at = null, score = null where battle_id = '30000000-0000-4000-8000-000000000001' returning score, submitted_at is not null as submitted$$,
   '[{"score":5.00,"submitted":true}]'),
  ('player · more correct answers than questions', '00000000-0000-4000-8000-0000000000b2',
   $$update public.battle_participants set submitted_at = now(), correct_count = 5 returning 1$$,
   '{"error":"22023","message":"Số câu đúng không hợp lệ"}'),
  ('player · a negative count', '00000000-0000-4000-8000-0000000000b2',
   $$update public.battle_participants set submitted_at = now(), correct_count = -1 returning 1$$,
   '{"error":"22023","message":"Số câu đúng không hợp lệ"}'),
  ('player · a score without a count', '00000000-0000-4000-8000-0000000000b2',
   $$update public.battle_participants set submitted_at = now(), score = 10 returning 1$$,
   '{"error":"22023","message":"Số câu đúng không hợp lệ"}'),
  ('host · ends the room; the end time is the server''s', '00000000-0000-4000-8000-0000000000a1',
   $$update public.battle_rooms set status = 'ended', started_at = '2000-01-01', ended_at = '2000-01-01' where id = '30000000-0000-4000-8000-000000000001' returning status, started_at, ended_at = now() as server_time$$,
   '[{"status":"ended","started_at":null,"server_time":true}]'),
  ('player · a late submission counts', '00000000-0000-4000-8000-0000000000b2',
   $$update public.battle_participants set submitted_at = now(), correct_count = 3 returning score, total_questions$$,
   '[{"score":7.50,"total_questions":4}]'),
  ('host · own row starts empty', '00000000-0000-4000-8000-0000000000a1',
   $$insert into public.battle_participants (battle_id, user_id, full_name, joined_at, started_at, submitted_at, score, correct_count, total_questions, time_taken_seconds) values ('30000000-0000-4000-8000-000000000006', '00000000-0000-4000-8000-0000000000a1', 'Cô Lan', '2000-01-01', now(), now(), 10, 4, 4, 1) returning full_name, joined_at = now() as server_time, started_at, submitted_at, score, correct_count, total_questions, time_taken_seconds$$,
   '[{"full_name":"Cô Lan","server_time":true,"started_at":null,"submitted_at":null,"score":null,"correct_count":null,"total_questions":null,"time_taken_seconds":null}]'),
  -- room times and final states
  ('room · opened with forged times', '00000000-0000-4000-8000-0000000000a1',
   $$insert into public.battle_rooms (code, host_id, exam_title, exam_snapshot, total_questions, started_at, ended_at) values ('NEW234', '00000000-0000-4000-8000-0000000000a1', 'x', '{}', 1, '2000-01-01', '2000-01-01') returning status, started_at, ended_at$$,
   '[{"status":"waiting","started_at":null,"ended_at":null}]'),
  ('room · a back-dated start takes the server time', '00000000-0000-4000-8000-0000000000a1',
   $$update public.battle_rooms set status = 'in_progress', started_at = now() - interval '1 hour' where id = '30000000-0000-4000-8000-000000000003' returning started_at = now() as r$$, 'true'),
  ('room · back-dating a running room changes nothing', '00000000-0000-4000-8000-0000000000a1',
   $$update public.battle_rooms set started_at = now() - interval '1 hour' where id = '30000000-0000-4000-8000-000000000003' returning started_at = now() as r$$, 'true'),
  ('room · so nothing has expired', '00000000-0000-4000-8000-0000000000b5', $$select public.auto_end_expired_battles() as r$$, '0'),
  ('room · an ended room stays ended', '00000000-0000-4000-8000-0000000000a1',
   $$update public.battle_rooms set status = 'waiting' where id = '30000000-0000-4000-8000-000000000004' returning 1$$,
   '{"error":"55000","message":"Phòng đấu đã kết thúc"}'),
  ('room · a cancelled room stays cancelled', '00000000-0000-4000-8000-0000000000a1',
   $$update public.battle_rooms set status = 'in_progress' where id = '30000000-0000-4000-8000-000000000005' returning 1$$,
   '{"error":"55000","message":"Phòng đấu đã bị huỷ"}'),
  ('room · ending it again keeps its end time', '00000000-0000-4000-8000-0000000000a1',
   $$update public.battle_rooms set status = 'ended', ended_at = '2000-01-01' where id = '30000000-0000-4000-8000-000000000004' returning ended_at = now() as r$$, 'true');
select is(tests.call(c.who, c.stmt), c.expect, format('%s. %s', lpad(c.n::text, 2, '0'), c.label))
from tests.calls c order by c.n;

-- ---- expiry by the server's clock ---------------------------------------------------------------------
-- Start times only the server could have written: R3 (15 minutes) started 15 min 1 s ago, R6 (untimed)
-- a day ago, a new 15-minute room 14 min 59 s ago.
alter table public.battle_rooms disable trigger battle_rooms_server_times;
update public.battle_rooms set started_at = now() - interval '15 minutes 1 second' where id = '30000000-0000-4000-8000-000000000003';
update public.battle_rooms set status = 'in_progress', started_at = now() - interval '1 day' where id = '30000000-0000-4000-8000-000000000006';
insert into public.battle_rooms (id, code, host_id, exam_title, exam_snapshot, total_questions, duration_min, status, started_at)
values ('30000000-0000-4000-8000-000000000007', 'ALM234', '00000000-0000-4000-8000-0000000000a1', 'Sắp hết giờ', '{}', 4, 15,
        'in_progress', now() - interval '14 minutes 59 seconds');
alter table public.battle_rooms enable trigger battle_rooms_server_times;
select is(tests.call('00000000-0000-4000-8000-0000000000b5', $$select public.auto_end_expired_battles() as r$$), '1',
  'expiry · any signed-in user ends the one room whose time is up');
select results_eq(
  $$select code, status, ended_at = now() from public.battle_rooms where code in ('INV234', 'FRE234', 'ALM234') order by code$$,
  $$values ('ALM234', 'in_progress', null::boolean), ('FRE234', 'in_progress', null), ('INV234', 'ended', true)$$,
  'expiry · an untimed room and one a second short of its time keep running');
select is(tests.call('00000000-0000-4000-8000-0000000000b1', $$select public.auto_end_expired_battles() as r$$), '0',
  'expiry · calling again changes nothing');

-- ---- the teacher's list and attendance ------------------------------------------------------------------
select is(tests.call('00000000-0000-4000-8000-0000000000a1',
  $$select code, status, class_name, participant_count, finished_count from public.list_battles_for_teacher() where code not in ('ALM234', 'NEW234')$$),
  '[{"code":"FRE234","status":"in_progress","class_name":null,"participant_count":2,"finished_count":0},
    {"code":"CAN234","status":"cancelled","class_name":"Lớp 10A1","participant_count":0,"finished_count":0},
    {"code":"END234","status":"ended","class_name":"Lớp 10A1","participant_count":0,"finished_count":0},
    {"code":"INV234","status":"ended","class_name":"Lớp 10A1","participant_count":0,"finished_count":0},
    {"code":"ABC234","status":"ended","class_name":"Lớp 10A1","participant_count":3,"finished_count":2}]',
  'teacher list · own rooms, newest first, with head counts');
select is(tests.call('00000000-0000-4000-8000-0000000000c1', $$select code from public.list_battles_for_teacher()$$),
  '[{"code":"XYZ789"},{"code":"OLD999"}]', 'teacher list · another teacher sees only theirs');
select is(tests.call('00000000-0000-4000-8000-0000000000a1',
  $$select user_id, full_name, status, score from public.get_battle_attendance('30000000-0000-4000-8000-000000000001')$$),
  '[{"user_id":"00000000-0000-4000-8000-0000000000b2","full_name":"Trần Bình","status":"submitted","score":7.50},
    {"user_id":"00000000-0000-4000-8000-0000000000b1","full_name":"Nguyễn An","status":"submitted","score":5.00},
    {"user_id":"00000000-0000-4000-8000-0000000000b7","full_name":"Đào Dung","status":"joined_no_submit","score":null},
    {"user_id":"00000000-0000-4000-8000-0000000000b3","full_name":"(không tên)","status":"absent","score":null}]',
  'attendance · the approved members: submitted by score, joined, absent; the pending member is not listed');
select is(tests.call('00000000-0000-4000-8000-0000000000a1',
  $$select full_name, status from public.get_battle_attendance('30000000-0000-4000-8000-000000000003')$$),
  '[{"full_name":"Nguyễn An","status":"absent"},{"full_name":"Võ Em","status":"absent"}]',
  'attendance · an invitation list is the target group, whatever the class');
select is(tests.call('00000000-0000-4000-8000-0000000000a1',
  $$select full_name from public.get_battle_attendance('30000000-0000-4000-8000-000000000006')$$), '[]',
  'attendance · a room without class has no target group');
select is(tests.try(c.who, format('select * from public.get_battle_attendance(%L)', c.room)), '0', c.label)
from (values
  ('00000000-0000-4000-8000-0000000000c1'::uuid, '30000000-0000-4000-8000-000000000001', 'attendance · another teacher gets nothing'),
  ('00000000-0000-4000-8000-0000000000b1'::uuid, '30000000-0000-4000-8000-000000000001', 'attendance · a player gets nothing'),
  ('00000000-0000-4000-8000-0000000000a1'::uuid, '30000000-0000-4000-8000-0000000000ff', 'attendance · an unknown room gets nothing')
) as c (who, room, label);

-- ---- class leaderboard -------------------------------------------------------------------------------------
-- Scores in K besides the battle (A 5.0 and B 7.5 now; A's 10 in L's room must not count): A 8 a day ago
-- (another teacher's exam), 6 ten days ago (erased by A), 2 forty days ago (personal practice); B 7.5
-- three days ago; D 5 two days ago and one result without score; N 5 twenty days ago; P (pending) 9.
insert into public.exams (id, owner_id, title, question_ids) values
  ('40000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000c1', 'Đề của thầy Minh', '{}');
insert into public.results (exam_id, personal_exam_id, student_id, score, submitted_at, hidden_by_student) values
  ('40000000-0000-4000-8000-000000000001', null, '00000000-0000-4000-8000-0000000000b1', 8, now() - interval '1 day', false),
  (null, null, '00000000-0000-4000-8000-0000000000b1', 6, now() - interval '10 days', true),
  (null, '50000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000b1', 2, now() - interval '40 days', false),
  (null, null, '00000000-0000-4000-8000-0000000000b2', 7.5, now() - interval '3 days', false),
  (null, null, '00000000-0000-4000-8000-0000000000b7', 5, now() - interval '2 days', false),
  (null, null, '00000000-0000-4000-8000-0000000000b7', null, now() - interval '2 days', false),
  (null, null, '00000000-0000-4000-8000-0000000000b3', 5, now() - interval '20 days', false),
  (null, null, '00000000-0000-4000-8000-0000000000b4', 9, now() - interval '1 day', false);
create table tests.boards (label text, days text, expect jsonb);
insert into tests.boards values
  ('leaderboard · default window of 30 days; ties by name', 'default',
   '[{"full_name":"Trần Bình","total_exams":2,"avg_score":7.50,"total_score":15.00},
     {"full_name":"Nguyễn An","total_exams":3,"avg_score":6.33,"total_score":19.00},
     {"full_name":"(không tên)","total_exams":1,"avg_score":5.00,"total_score":5},
     {"full_name":"Đào Dung","total_exams":1,"avg_score":5.00,"total_score":5}]'),
  ('leaderboard · null is 30 days', 'null',
   '[{"full_name":"Trần Bình","total_exams":2,"avg_score":7.50,"total_score":15.00},
     {"full_name":"Nguyễn An","total_exams":3,"avg_score":6.33,"total_score":19.00},
     {"full_name":"(không tên)","total_exams":1,"avg_score":5.00,"total_score":5},
     {"full_name":"Đào Dung","total_exams":1,"avg_score":5.00,"total_score":5}]'),
  ('leaderboard · 7 days leaves out who scored nothing since', '7',
   '[{"full_name":"Trần Bình","total_exams":2,"avg_score":7.50,"total_score":15.00},
     {"full_name":"Nguyễn An","total_exams":2,"avg_score":6.50,"total_score":13.00},
     {"full_name":"Đào Dung","total_exams":1,"avg_score":5.00,"total_score":5}]'),
  ('leaderboard · 0 is all time', '0',
   '[{"full_name":"Trần Bình","total_exams":2,"avg_score":7.50,"total_score":15.00},
     {"full_name":"Nguyễn An","total_exams":4,"avg_score":5.25,"total_score":21.00},
     {"full_name":"(không tên)","total_exams":1,"avg_score":5.00,"total_score":5},
     {"full_name":"Đào Dung","total_exams":1,"avg_score":5.00,"total_score":5}]'),
  ('leaderboard · a negative window is all time', '-3',
   '[{"full_name":"Trần Bình","total_exams":2,"avg_score":7.50,"total_score":15.00},
     {"full_name":"Nguyễn An","total_exams":4,"avg_score":5.25,"total_score":21.00},
     {"full_name":"(không tên)","total_exams":1,"avg_score":5.00,"total_score":5},
     {"full_name":"Đào Dung","total_exams":1,"avg_score":5.00,"total_score":5}]');
select is(tests.call('00000000-0000-4000-8000-0000000000a1', format(
  'select full_name, total_exams, avg_score, total_score from public.get_class_leaderboard(%L%s)',
  '10000000-0000-4000-8000-00000000000a', case when b.days = 'default' then '' else ', ' || b.days end)), b.expect, b.label)
from tests.boards b;
select is(tests.call('00000000-0000-4000-8000-0000000000b1',
  $$select user_id, last_activity = now() as latest from public.get_class_leaderboard('10000000-0000-4000-8000-00000000000a') where full_name = 'Nguyễn An'$$),
  '[{"user_id":"00000000-0000-4000-8000-0000000000b1","latest":true}]', 'leaderboard · a member reads it; the latest score is the battle''s');
select is(tests.try(c.who, $$select * from public.get_class_leaderboard('10000000-0000-4000-8000-00000000000a', 0)$$), '0', c.label)
from (values
  ('00000000-0000-4000-8000-0000000000b4'::uuid, 'leaderboard · a pending member gets nothing'),
  ('00000000-0000-4000-8000-0000000000b5'::uuid, 'leaderboard · an outsider gets nothing'),
  ('00000000-0000-4000-8000-0000000000b6'::uuid, 'leaderboard · a member of another class gets nothing'),
  ('00000000-0000-4000-8000-0000000000c1'::uuid, 'leaderboard · another teacher gets nothing')
) as c (who, label);
select is(tests.call('00000000-0000-4000-8000-0000000000c1',
  $$select full_name, total_exams, avg_score from public.get_class_leaderboard('10000000-0000-4000-8000-00000000000b', 0)$$),
  '[]', 'leaderboard · members without a score in the window are not listed');

-- ---- deletions -------------------------------------------------------------------------------------------
select is(tests.act('00000000-0000-4000-8000-0000000000a1', $$delete from public.classes where id = '10000000-0000-4000-8000-00000000000a' returning 1 as r$$),
  '[{"r":1}]', 'the teacher deletes the class');
select results_eq(
  $$select (select count(*) from public.battle_rooms where class_id is null and host_id = '00000000-0000-4000-8000-0000000000a1'),
           (select count(*) from public.battle_rooms where host_id = '00000000-0000-4000-8000-0000000000a1'),
           (select count(*) from public.battle_participants where battle_id = '30000000-0000-4000-8000-000000000001'),
           (select count(*) from public.battle_participants where battle_id = '30000000-0000-4000-8000-000000000009')$$,
  $$values (3::bigint, 3::bigint, 0::bigint, 1::bigint)$$, 'a class deletion takes its rooms and their players, no other room');

select * from finish();
rollback;
