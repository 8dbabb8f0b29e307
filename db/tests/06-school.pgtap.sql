-- The school: who may write the school columns of a profile, invitations, usage sessions, broadcasts
-- and read marks directly (nobody but the stored value and the owner's rows); teacher invitations
-- (drawn by the server, duplicates, single use, e-mail and confirmed address, never demoting);
-- seats, presence, usage beats (the 5-minute gap), streaks and Vietnamese dates, the activity range,
-- the 12-hour inactivity re-report, the school gradebook; broadcast recipients per scope and read marks.
-- Runs in one transaction, rolled back.
begin;
set search_path = tap, public;
select no_plan();

\ir 00-helpers.sql

-- ---- people ------------------------------------------------------------------------------------------
-- AD school administrator (class L), S1 member teacher (class K), S2 member teacher who never used the
-- app, T a teacher to invite, U an unconfirmed teacher, DEV a developer (role admin), O administrator of
-- another school, Q administrator demoted later; students A approved in K, P pending in K, X kicked
-- from K, B approved in L; N a new user without a profile.
insert into auth.users (id, email, email_confirmed_at, raw_user_meta_data) values
  ('00000000-0000-4000-8000-0000000000a1', 'ad@truong.vn', now(), '{"role":"teacher","full_name":"Cô Hiệu"}'),
  ('00000000-0000-4000-8000-0000000000a2', 's1@truong.vn', now(), '{"role":"teacher","full_name":"Thầy Một"}'),
  ('00000000-0000-4000-8000-0000000000a3', 's2@truong.vn', now(), '{"role":"teacher","full_name":"Cô Hai"}'),
  ('00000000-0000-4000-8000-0000000000a4', 't@truong.vn', now(), '{"role":"teacher","full_name":"Thầy Tư"}'),
  ('00000000-0000-4000-8000-0000000000a5', 'u@truong.vn', null, '{"role":"teacher","full_name":"Chưa Xác"}'),
  ('00000000-0000-4000-8000-0000000000a6', 'dev@truong.vn', now(), '{"role":"teacher","full_name":"Dev"}'),
  ('00000000-0000-4000-8000-0000000000a7', 'o@khac.vn', now(), '{"role":"teacher","full_name":"Trường Khác"}'),
  ('00000000-0000-4000-8000-0000000000a8', 'q@khac.vn', now(), '{"role":"teacher","full_name":"Cũ"}'),
  ('00000000-0000-4000-8000-0000000000b1', 'a@hs.vn', now(), '{"role":"student","full_name":"An"}'),
  ('00000000-0000-4000-8000-0000000000b2', 'p@hs.vn', now(), '{"role":"student","full_name":"Phúc"}'),
  ('00000000-0000-4000-8000-0000000000b3', 'x@hs.vn', now(), '{"role":"student","full_name":"Xuân"}'),
  ('00000000-0000-4000-8000-0000000000b4', 'b@hs.vn', now(), '{"role":"student","full_name":"Bình"}'),
  ('00000000-0000-4000-8000-0000000000c1', 'n@hs.vn', now(), '{"role":"student"}');
delete from public.profiles where id = '00000000-0000-4000-8000-0000000000c1';
-- The owner's SQL makes school administrators and seats.
update public.profiles set school_role = 'admin' where id in
  ('00000000-0000-4000-8000-0000000000a1', '00000000-0000-4000-8000-0000000000a7', '00000000-0000-4000-8000-0000000000a8');
insert into public.teacher_invites (admin_id, invited_email, invited_user_id, status, token, accepted_at) values
  ('00000000-0000-4000-8000-0000000000a1', 's1@truong.vn', '00000000-0000-4000-8000-0000000000a2', 'accepted',
   'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1', now() - interval '2 days'),
  ('00000000-0000-4000-8000-0000000000a1', 's2@truong.vn', '00000000-0000-4000-8000-0000000000a3', 'accepted',
   'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa2', now() - interval '1 day');
update public.profiles set school_role = 'seat', school_admin_id = '00000000-0000-4000-8000-0000000000a1'
  where id in ('00000000-0000-4000-8000-0000000000a2', '00000000-0000-4000-8000-0000000000a3');
update public.profiles set role = 'admin' where id = '00000000-0000-4000-8000-0000000000a6';

insert into public.classes (id, teacher_id, name, join_code) values
  ('10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000a2', 'Lớp K', 'aaa111'),
  ('10000000-0000-4000-8000-00000000000b', '00000000-0000-4000-8000-0000000000a1', 'Lớp L', 'bbb222');
insert into public.class_members (class_id, student_id, status) values
  ('10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000b1', 'approved'),
  ('10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000b2', 'pending'),
  ('10000000-0000-4000-8000-00000000000a', '00000000-0000-4000-8000-0000000000b3', 'kicked'),
  ('10000000-0000-4000-8000-00000000000b', '00000000-0000-4000-8000-0000000000b4', 'approved');

create temp table ids (k text primary key, uid uuid);
insert into ids values
  ('anon', null), ('AD', '00000000-0000-4000-8000-0000000000a1'), ('S1', '00000000-0000-4000-8000-0000000000a2'),
  ('S2', '00000000-0000-4000-8000-0000000000a3'), ('T', '00000000-0000-4000-8000-0000000000a4'),
  ('U', '00000000-0000-4000-8000-0000000000a5'), ('DEV', '00000000-0000-4000-8000-0000000000a6'),
  ('O', '00000000-0000-4000-8000-0000000000a7'), ('Q', '00000000-0000-4000-8000-0000000000a8'),
  ('A', '00000000-0000-4000-8000-0000000000b1'), ('P', '00000000-0000-4000-8000-0000000000b2'),
  ('X', '00000000-0000-4000-8000-0000000000b3'), ('B', '00000000-0000-4000-8000-0000000000b4'),
  ('N', '00000000-0000-4000-8000-0000000000c1');
grant select on ids to anon, authenticated;
create function pg_temp.u(p_k text) returns uuid language sql as $$ select uid from ids where k = p_k $$;
create function pg_temp.j(p_k text, p_sql text) returns jsonb language sql as $$ select tests.act(pg_temp.u(p_k), p_sql) -> 0 $$;

-- ---- schema ------------------------------------------------------------------------------------------
select is(
  (select string_agg(c.relname || ':' || c.relreplident::text, ' ' order by c.relname) from pg_class c
   join pg_publication_tables p on p.pubname = 'supabase_realtime' and p.schemaname = 'public' and p.tablename = c.relname
   where c.relnamespace = 'public'::regnamespace and c.relname in ('broadcasts', 'teacher_invites')),
  'broadcasts:f teacher_invites:f', 'broadcasts and invitations are published with whole rows');
select is(
  (select string_agg(format('%s:%s:%s', r.rolname,
           has_function_privilege(r.rolname, 'public.get_teacher_invite_by_token(text)', 'execute'),
           has_function_privilege(r.rolname, 'public.create_teacher_invite(text)', 'execute')), ' ' order by r.rolname)
   from pg_roles r where r.rolname in ('anon', 'authenticated')),
  'anon:t:f authenticated:t:t', 'anonymous callers only look a teacher invitation up');
select is(has_function_privilege('authenticated', 'public._accept_teacher_invite(text)', 'execute'), false,
  'the invitation hook is asked only by accept_invite');

-- ---- direct writes -----------------------------------------------------------------------------------
insert into public.broadcasts (id, from_user_id, from_role, to_scope, title, content) values
  ('20000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000a7', 'admin', 'all_school', 'Khác', 'Trường khác');

select is(tests.try(pg_temp.u(who), sql), want, format('%s: %s', who, label))
from (values
  ('S1', $$update public.profiles set school_role = 'admin' where id = auth.uid() returning 1$$, '42501',
   'a member teacher cannot make themself administrator'),
  ('S1', $$update public.profiles set school_admin_id = null where id = auth.uid() returning 1$$, '42501',
   'nor leave the school'),
  ('S1', $$update public.profiles set last_inactive_notify_at = now() where id = auth.uid() returning 1$$, '42501',
   'nor stamp the inactivity report'),
  ('T', $$update public.profiles set school_role = 'seat', school_admin_id = '00000000-0000-4000-8000-0000000000a1' where id = auth.uid() returning 1$$,
   '42501', 'nobody joins a school by writing their profile'),
  ('S1', $$update public.profiles set school_role = 'seat', school_admin_id = '00000000-0000-4000-8000-0000000000a1', full_name = 'Thầy 1' where id = auth.uid() returning 1$$,
   '1', 'the stored values pass with the rest of the row'),
  ('N', $$insert into public.profiles (id, role, school_role) values (auth.uid(), 'student', 'admin') returning 1$$, '42501',
   'a new profile cannot start as administrator'),
  ('N', $$insert into public.profiles (id, role, school_role) values (auth.uid(), 'student', 'individual') returning 1$$, '1',
   'the defaults pass'),
  ('AD', $$insert into public.teacher_invites (admin_id, invited_email, token) values (auth.uid(), 'z@z.vn', 'bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb') returning 1$$,
   '42501', 'an administrator cannot insert an invitation with a token of their choice'),
  ('AD', $$update public.teacher_invites set status = 'pending' returning 1$$, '42501', 'nor change one'),
  ('AD', 'select * from public.teacher_invites', '2', 'the administrator reads their invitations'),
  ('O', 'select * from public.teacher_invites', '0', 'another administrator reads none'),
  ('AD', 'delete from public.teacher_invites returning 1', '2', 'the administrator deletes their own'),
  ('O', 'delete from public.teacher_invites returning 1', '0', 'nobody else deletes them'),
  ('O', $$insert into public.broadcasts (from_user_id, from_role, to_scope, title, content) values (auth.uid(), 'admin', 'all_school', 'x', 'xxxxx') returning 1$$,
   '42501', 'a sender cannot insert a broadcast directly'),
  ('O', $$update public.broadcasts set title = 'y' returning 1$$, '42501', 'nor change one'),
  ('O', 'delete from public.broadcasts returning 1', '1', 'the sender deletes their own'),
  ('S1', 'delete from public.broadcasts returning 1', '0', 'nobody else does'),
  ('S1', $$insert into public.usage_sessions (user_id) values (auth.uid()) returning 1$$, '42501', 'usage is not written directly'),
  ('S1', $$insert into public.broadcast_reads (broadcast_id, user_id) values ('20000000-0000-4000-8000-000000000001', auth.uid()) returning 1$$,
   '42501', 'no read mark on a broadcast not received'),
  ('anon', 'select * from public.usage_sessions', '0', 'anonymous callers read no usage')
) as c(who, sql, want, label);
delete from public.broadcasts;

-- ---- teacher invitations -----------------------------------------------------------------------------
create temp table tok (k text primary key, token text);
grant select on tok to anon, authenticated;
insert into tok select 'T', pg_temp.j('AD', $$select public.create_teacher_invite('  T@Truong.VN ') as r$$) -> 'r' ->> 'token';
select ok((select token ~ '^[0-9a-f]{32}$' from tok where k = 'T'), 'the server draws a 32-character token');
select results_eq(
  $$select invited_email, status from public.teacher_invites where token = (select token from tok where k = 'T')$$,
  $$values ('t@truong.vn', 'pending')$$, 'the address is trimmed and lower-cased; the invitation is pending');

select is(tests.act(pg_temp.u(who), format('select public.create_teacher_invite(%L)', email)) ->> 'error', want, format('%s: %s', who, label))
from (values
  ('T', 'z@z.vn', '42501', 'a teacher who is no administrator cannot invite'),
  ('AD', 't@truong.vn', '23505', 'a second pending invitation of the same address is refused'),
  ('AD', 'S1@truong.vn', '23505', 'a member teacher needs no invitation'),
  ('AD', 'ad@truong.vn', '23514', 'the administrator''s own address is refused'),
  ('AD', 'not an address', '22023', 'an address that does not look like one is refused')
) as c(who, email, want, label);

insert into tok select 'U', pg_temp.j('AD', $$select public.create_teacher_invite('u@truong.vn') as r$$) -> 'r' ->> 'token';
insert into tok select 'DEV', pg_temp.j('AD', $$select public.create_teacher_invite('dev@truong.vn') as r$$) -> 'r' ->> 'token';
insert into tok select 'O', pg_temp.j('AD', $$select public.create_teacher_invite('o@khac.vn') as r$$) -> 'r' ->> 'token';
insert into tok select 'Q', pg_temp.j('Q', $$select public.create_teacher_invite('b@hs.vn') as r$$) -> 'r' ->> 'token';
update public.profiles set school_role = 'individual' where id = pg_temp.u('Q');

select is(tests.act(null, format('select admin_name, school_name, invited_email, status from public.get_teacher_invite_by_token(%L)', token)),
  '[{"status": "pending", "admin_name": "Cô Hiệu", "school_name": null, "invited_email": "t@truong.vn"}]',
  'an anonymous caller finds a pending invitation by its token')
from tok where k = 'T';

select is(pg_temp.j(who, format('select public.accept_invite(%L) as r', (select token from tok where k = tk))) -> 'r' ->> 'error', want,
          format('%s: %s', who, label))
from (values
  ('A', 'T', 'Email của bạn (a@hs.vn) không khớp email được mời (t@truong.vn)', 'another address is refused'),
  ('U', 'U', 'Tài khoản của bạn chưa được xác minh — không dùng được lời mời cá nhân này', 'an unconfirmed address is refused'),
  ('O', 'O', 'Tài khoản của bạn đã thuộc một trường — không nhận thêm lời mời', 'an administrator is never demoted'),
  ('B', 'Q', 'Tài khoản admin không hợp lệ', 'an inviter who is no longer administrator'),
  ('T', 'T', null, 'the invited teacher accepts'),
  ('T', 'T', 'Lời mời này đã được chấp nhận trước đó', 'an invitation is used once'),
  ('DEV', 'DEV', null, 'a developer accepts')
) as c(who, tk, want, label);
select is(pg_temp.j('T', $$select public.accept_invite('zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz') as r$$) -> 'r' ->> 'error',
  'Token mời không tồn tại', 'an unknown token');
select results_eq(
  $$select k, p.role, p.school_role, p.school_admin_id from ids join public.profiles p on p.id = ids.uid
    where k in ('T', 'DEV', 'O', 'B') order by k$$,
  $$values ('B', 'student', 'individual', null::uuid), ('DEV', 'admin', 'seat', '00000000-0000-4000-8000-0000000000a1'::uuid),
           ('O', 'teacher', 'admin', null), ('T', 'teacher', 'seat', '00000000-0000-4000-8000-0000000000a1'::uuid)$$,
  'the accepted become member teachers (a developer keeps role admin); refusals change nothing');
select is((select count(*)::int from public.teacher_invites where status = 'pending'), 3,
  'refused invitations stay open (U, O, Q and none of T)');

select is(tests.act(pg_temp.u('AD'), 'select user_id from public.list_my_seats() order by full_name'),
  '[{"user_id": "00000000-0000-4000-8000-0000000000a3"}, {"user_id": "00000000-0000-4000-8000-0000000000a6"}, {"user_id": "00000000-0000-4000-8000-0000000000a2"}, {"user_id": "00000000-0000-4000-8000-0000000000a4"}]',
  'the administrator lists the four member teachers');
select is(pg_temp.j(who, format('select public.revoke_seat(%L, ''Chuyển trường'') as r', pg_temp.u(whom))) -> 'r', want::jsonb,
          format('%s revokes %s: %s', who, whom, label))
from (values
  ('O', 'S1', '{"ok": false, "error": "GV này không thuộc trường của bạn"}', 'not of their school'),
  ('AD', 'N', '{"ok": false, "error": "Không tìm thấy GV"}', 'no such profile'),
  ('AD', 'DEV', '{"ok": true}', 'removed')
) as c(who, whom, want, label);
select results_eq(
  $$select p.school_role, p.school_admin_id, i.status, i.revoked_reason from public.profiles p
    join public.teacher_invites i on i.invited_user_id = p.id where p.id = '00000000-0000-4000-8000-0000000000a6'$$,
  $$values ('individual', null::uuid, 'revoked', 'Chuyển trường')$$, 'a removed teacher is individual again, the invitation revoked');
select is(tests.act(pg_temp.u('AD'), 'select count(*) as n from public.list_my_seats()'), '[{"n": 3}]',
  'a removed teacher leaves the list');
select is(pg_temp.j('S1', 'select public.get_my_school_info() as r') -> 'r' ->> 'admin_email', 'ad@truong.vn',
  'a member teacher reads their school');
select is(pg_temp.j('DEV', 'select public.get_my_school_info() as r') -> 'r', 'null', 'a removed one has none');

-- ---- presence ----------------------------------------------------------------------------------------
update public.profiles set presence_visible = false, last_seen_at = null where id = pg_temp.u('S2');
select is(pg_temp.j('S2', 'select public.heartbeat_presence() as r') -> 'r', 'null', 'a hidden teacher stays unseen');
select isnt(pg_temp.j('S1', 'select public.heartbeat_presence() as r') -> 'r', 'null', 'a visible one is seen now');
select is(tests.act(pg_temp.u('AD'), format('select user_id from public.get_seat_presence(array[%L, %L, %L, %L]::uuid[]) order by user_id',
            pg_temp.u('AD'), pg_temp.u('S1'), pg_temp.u('A'), pg_temp.u('O'))),
  '[{"user_id": "00000000-0000-4000-8000-0000000000a1"}, {"user_id": "00000000-0000-4000-8000-0000000000a2"}]',
  'presence of the caller and own member teachers only');

-- ---- usage -------------------------------------------------------------------------------------------
select results_eq(
  $$select public._vn_date(t) from (values ('2026-03-09 16:59:59+00'::timestamptz), ('2026-03-09 17:00:00+00'),
      ('2026-03-09 23:59:59+00'), ('2026-03-10 00:00:00+00')) as v(t)$$,
  $$values ('2026-03-09'::date), ('2026-03-10'), ('2026-03-10'), ('2026-03-10')$$,
  'days are Vietnamese: midnight is 17:00 UTC, and 07:00 in Vietnam stays on the same day');
select is(pg_temp.j('S1', 'select public.usage_heartbeat() as r') -> 'r' ->> 'action', 'create', 'a first beat starts a session');
update public.usage_sessions set started_at = now() - interval '10 minutes', last_heartbeat = now() - interval '4 minutes 59 seconds'
  where user_id = pg_temp.u('S1');
select is(pg_temp.j('S1', 'select public.usage_heartbeat() as r') -> 'r' ->> 'action', 'update', 'a beat 4:59 later extends it');
select is((select duration_sec from public.usage_sessions where user_id = pg_temp.u('S1')), 600, 'the duration is computed in whole seconds');
update public.usage_sessions set last_heartbeat = now() - interval '5 minutes' where user_id = pg_temp.u('S1');
select is(pg_temp.j('S1', 'select public.usage_heartbeat() as r') -> 'r' ->> 'action', 'create', 'a beat 5:00 later starts a new one');
select is(pg_temp.j('anon', 'select public.usage_heartbeat() as r'), null, 'anonymous callers cannot beat');

-- Streaks: T used the app today and the two days before, and four days ago; B the two days before only.
insert into public.usage_sessions (user_id, started_at, last_heartbeat, created_date)
select pg_temp.u(k), now() - interval '1 hour', now() - interval '30 minutes', public._vn_date(now()) - d
from (values ('T', 0), ('T', 1), ('T', 2), ('T', 4), ('B', 1), ('B', 2)) as v(k, d);
select is((pg_temp.j('T', 'select public.get_my_activity() as r') -> 'r') - 'last_seen',
  '{"week_sec": null, "month_sec": null, "today_sec": 1800, "streak_days": 3, "today_sessions": 1}'::jsonb
    || jsonb_build_object(
      'week_sec', 1800 * (select count(*) from generate_series(0, 4) d where d in (0, 1, 2, 4)
                           and public._vn_date(now()) - d >= date_trunc('week', public._vn_date(now())::timestamp)::date),
      'month_sec', 1800 * (select count(*) from generate_series(0, 4) d where d in (0, 1, 2, 4)
                           and public._vn_date(now()) - d >= date_trunc('month', public._vn_date(now())::timestamp)::date)),
  'today, week, month and a streak of three days');
select is(pg_temp.j('B', 'select public.get_my_activity() as r') -> 'r' -> 'streak_days', '0', 'no use today: no streak');
select is(pg_temp.j('anon', 'select public.get_my_activity() as r') -> 'r', null, 'nothing without a caller');

-- ---- the activity range and inactivity ---------------------------------------------------------------
select is(pg_temp.j(who, format('select public.get_school_activity_range(%s, %s, 3) as r', f, t)) -> 'r' ->> 'error', want,
          format('%s: %s', who, label))
from (values
  ('S1', 'current_date', 'current_date', 'Chỉ admin trường mới truy cập được', 'only administrators'),
  ('AD', 'null', 'current_date', 'Chọn đủ 2 ngày', 'both dates are needed'),
  ('AD', 'current_date', 'current_date - 1', 'Ngày bắt đầu phải trước ngày kết thúc', 'the start must not be after the end')
) as c(who, f, t, want, label);
create temp table rng as
select pg_temp.j('AD', format('select public.get_school_activity_range(%L, %L, null) as r',
  public._vn_date(now()) - 13, public._vn_date(now()))) -> 'r' as r;
grant select on rng to authenticated;
select is((select jsonb_build_object('ok', r -> 'ok', 'days', r -> 'days', 'daily', jsonb_array_length(r -> 'daily'),
             'threshold', r -> 'inactive_threshold_days', 'people', jsonb_array_length(r -> 'seats')) from rng),
  '{"ok": true, "days": 14, "daily": 14, "threshold": 3, "people": 4}', 'fourteen days, the administrator and three member teachers');
select is((select jsonb_agg(jsonb_build_array(e ->> 'full_name', e -> 'is_admin', e -> 'is_inactive', e -> 'today_sec'))
           from rng, jsonb_array_elements(r -> 'seats') e),
  '[["Cô Hiệu", true, false, 0], ["Cô Hai", false, true, 0], ["Thầy Một", false, false, 300], ["Thầy Tư", false, false, 1800]]',
  'the administrator first (never inactive), then by name; one who never used the app is inactive');
select is((select r -> 'total_range_sec' from rng), '7500', 'the range total of the school');

select is(pg_temp.j('AD', 'select public.count_inactive_seats(3) as r') -> 'r', '1', 'one inactive member teacher');
select is(pg_temp.j('AD', 'select public.get_new_inactive_seats(3) as r') -> 'r' -> 0 ->> 'email', 's2@truong.vn', 'reported once');
select is(pg_temp.j('AD', format('select public.mark_inactive_notified(array[%L]::uuid[]) as r', pg_temp.u('S2'))) -> 'r',
  '{"ok": true, "count": 1}', 'marked as reported');
select is(pg_temp.j('AD', 'select public.get_new_inactive_seats(3) as r') -> 'r', '[]', 'not again within 12 hours');
update public.profiles set last_inactive_notify_at = now() - interval '11 hours 59 minutes' where id = pg_temp.u('S2');
select is(pg_temp.j('AD', 'select public.get_new_inactive_seats(3) as r') -> 'r', '[]', 'still not after 11:59');
update public.profiles set last_inactive_notify_at = now() - interval '12 hours 1 minute' where id = pg_temp.u('S2');
select is(jsonb_array_length(pg_temp.j('AD', 'select public.get_new_inactive_seats(3) as r') -> 'r'), 1, 'again after 12 hours');
select is(pg_temp.j('O', format('select public.mark_inactive_notified(array[%L]::uuid[]) as r', pg_temp.u('S2'))) -> 'r' ->> 'ok', 'true', 'a stranger''s mark answers');
select ok((select last_inactive_notify_at < now() - interval '12 hours' from public.profiles where id = pg_temp.u('S2')),
  'but changes nothing');

-- ---- the school gradebook ----------------------------------------------------------------------------
insert into public.exams (id, owner_id, title, question_ids) values
  ('30000000-0000-4000-8000-000000000001', pg_temp.u('S1'), 'Đề K', '{}'),
  ('30000000-0000-4000-8000-000000000002', pg_temp.u('O'), 'Đề khác', '{}');
insert into public.results (exam_id, student_id, exam_title, score, correct_count, total_count, submitted_at) values
  ('30000000-0000-4000-8000-000000000001', pg_temp.u('A'), 'Đề K', 8, 8, 10, now()),
  ('30000000-0000-4000-8000-000000000002', pg_temp.u('A'), 'Đề khác', 5, 5, 10, now());
select is(pg_temp.j('AD', 'select public.get_school_results() as r') -> 'r' #- '{results,0,submitted_at}' #- '{results,0,id}',
  format('{"ok": true, "results": [{"score": 8.00, "timeout": false, "exam_id": "30000000-0000-4000-8000-000000000001", "class_id": "10000000-0000-4000-8000-00000000000a", "class_name": "Lớp K", "exam_title": "Đề K", "student_id": "%s", "teacher_id": "%s", "total_count": 10, "duration_sec": null, "student_name": "An", "teacher_name": "Thầy Một", "correct_count": 8}], "summary": {"class_count": 2, "student_count": 2, "teacher_count": 4, "total_results": 1}}',
    pg_temp.u('A'), pg_temp.u('S1'))::jsonb,
  'the school''s results at its teachers'' own exams');
select is(pg_temp.j('AD', format('select public.get_school_results(%L, %L) as r', public._vn_date(now()) + 1, public._vn_date(now()) + 2)) -> 'r' -> 'results',
  '[]', 'date bounds');
select is(pg_temp.j('S1', 'select public.get_school_results() as r') -> 'r' ->> 'ok', 'false', 'only administrators');
select is(tests.try(pg_temp.u('AD'), 'select * from public.results'), '1', 'the administrator reads the results of member teachers'' exams');

-- ---- broadcasts --------------------------------------------------------------------------------------
select is(pg_temp.j(who, format('select public.send_broadcast(%s) as r', args)) -> 'r' ->> 'error', want, format('%s: %s', who, label))
from (values
  ('anon', $$'all_school', 'Tiêu đề', 'Nội dung'$$, null, 'anonymous callers are refused (no right)'),
  ('A', $$'all_my_students', 'Tiêu đề', 'Nội dung'$$, 'Chỉ GV/Admin gửi được broadcast', 'a student cannot send'),
  ('S1', $$'everyone', 'Tiêu đề', 'Nội dung'$$, 'Chọn người nhận', 'an unknown scope'),
  ('S1', $$'all_my_students', 'Tiêu đề', 'Nội dung', 'loud'$$, 'Độ ưu tiên không hợp lệ', 'an unknown priority'),
  ('S1', $$'all_my_students', '   ', 'Nội dung'$$, 'Nhập tiêu đề', 'a blank title'),
  ('S1', $$'all_my_students', repeat('x', 121), 'Nội dung'$$, 'Tiêu đề tối đa 120 ký tự', 'a title over 120'),
  ('S1', $$'all_my_students', 'Tiêu đề', '  abcd  '$$, 'Nội dung ít nhất 5 ký tự', 'content under 5'),
  ('S1', $$'all_my_students', 'Tiêu đề', repeat('x', 2001)$$, 'Nội dung tối đa 2000 ký tự', 'content over 2000'),
  ('S1', $$'specific', 'Tiêu đề', 'Nội dung'$$, 'Scope specific cần to_user_id', 'specific without a user'),
  ('S1', $$'specific', 'Tiêu đề', 'Nội dung', 'normal', '00000000-0000-4000-8000-0000000000b4'$$,
   'Người nhận không thuộc lớp hoặc trường của bạn', 'a student of another teacher'),
  ('S1', $$'all_class', 'Tiêu đề', 'Nội dung'$$, 'Scope all_class cần to_class_id', 'all_class without a class'),
  ('S1', $$'all_class', 'Tiêu đề', 'Nội dung', 'normal', null, '10000000-0000-4000-8000-00000000000b'$$,
   'Bạn không dạy lớp này', 'a class of another teacher'),
  ('S1', $$'all_school', 'Tiêu đề', 'Nội dung'$$, 'Chỉ admin trường mới gửi được cho cả trường', 'all_school from a member teacher')
) as c(who, args, want, label);
select is((select count(*)::int from public.broadcasts), 0, 'no refusal stored a broadcast');

select is(pg_temp.j(who, format('select public.send_broadcast(%s) as r', args)) -> 'r' -> 'recipient_count', want::jsonb, format('%s: %s', who, label))
from (values
  ('AD', $$'all_school', 'Họp', 'Họp hội đồng lúc 8 giờ', 'urgent'$$, '3', 'all_school reaches the three member teachers'),
  ('S1', $$'all_my_students', 'Ôn tập', 'Ôn chương 1', null$$, '1', 'all_my_students: approved students only'),
  ('S1', $$'all_class', 'Lớp K', 'Nộp bài trước thứ Sáu', 'normal', null, '10000000-0000-4000-8000-00000000000a'$$, '1', 'all_class: approved members'),
  ('S1', $$'specific', 'Riêng', 'Em An gặp thầy', 'normal', '00000000-0000-4000-8000-0000000000b1'$$, '1', 'specific: one'),
  ('AD', $$'specific', 'Riêng GV', 'Thầy Tư gặp tôi', 'normal', '00000000-0000-4000-8000-0000000000a4'$$, '1', 'an administrator to a member teacher')
) as c(who, args, want, label);
select results_eq($$select from_role, priority from public.broadcasts where title in ('Họp', 'Ôn tập') order by title$$,
  $$values ('admin', 'urgent'), ('teacher', 'normal')$$, 'the sender''s role and the priority (empty is normal)');

select is(tests.act(pg_temp.u(who), 'select title from public.get_my_broadcasts() order by title'), want::jsonb, format('%s receives %s', who, label))
from (values
  ('S1', '[{"title": "Họp"}]', 'the all-school one'),
  ('T', '[{"title": "Họp"}, {"title": "Riêng GV"}]', 'the all-school and the specific one'),
  ('DEV', '[]', 'nothing after removal from the school'),
  ('A', '[{"title": "Lớp K"}, {"title": "Riêng"}, {"title": "Ôn tập"}]', 'three as an approved student'),
  ('P', '[]', 'nothing while pending'),
  ('X', '[]', 'nothing after a kick'),
  ('B', '[]', 'nothing from another teacher')
) as c(who, want, label);
select is(tests.act(null, 'select * from public.get_my_broadcasts()') ->> 'error', '42501', 'anonymous callers may not ask');
select is(tests.try(pg_temp.u(who), 'select * from public.broadcasts'), want, format('%s reads %s broadcasts directly', who, want))
from (values ('A', '3'), ('P', '0'), ('S1', '4'), ('AD', '2'), ('B', '0')) as c(who, want);

select is(pg_temp.j('P', format('select public.mark_broadcast_read(%L) as r', (select id from public.broadcasts where title = 'Ôn tập'))) -> 'r' ->> 'ok',
  'false', 'no read mark on a broadcast not received');
select is(pg_temp.j('A', format('select public.mark_broadcast_read(%L) as r', (select id from public.broadcasts where title = 'Ôn tập'))) -> 'r' ->> 'ok',
  'true', 'a recipient marks one read');
select is(pg_temp.j('A', format('select public.mark_broadcast_read(%L) as r', (select id from public.broadcasts where title = 'Ôn tập'))) -> 'r' ->> 'ok',
  'true', 'again (the latest time stays)');
select is(tests.act(pg_temp.u('A'), 'select title from public.get_my_broadcasts(50, true) order by title'),
  '[{"title": "Lớp K"}, {"title": "Riêng"}]', 'unread only');
select is(pg_temp.j('A', 'select public.mark_all_broadcasts_read() as r') -> 'r', '{"ok": true, "marked": 2}', 'marks the rest');
select is(pg_temp.j('X', 'select public.mark_all_broadcasts_read() as r') -> 'r', '{"ok": true, "marked": 0}', 'a kicked student marks nothing');
select is((select count(*)::int from public.broadcast_reads), 3, 'three read marks, all of A');

select * from finish();
rollback;
