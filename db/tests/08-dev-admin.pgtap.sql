-- System administration: who counts as a developer (the e-mail list of the deployment, confirmed
-- addresses only, or the "admin" role); the settings table and its writes; the developer PIN with its
-- server-side unlock, renewal, block and hash upgrade; the monitoring procedures and alert rules; what
-- anonymous callers and non-developers get.
-- Runs in one transaction that is rolled back.
begin;
set search_path = tap, public;
select no_plan();

\ir 00-helpers.sql

-- ---- people ------------------------------------------------------------------------------------------
-- D developer by e-mail (a teacher), U the same list but an unconfirmed address, A role "admin",
-- T a teacher, S a student. Fixed creation times: two days ago (D, U, A), yesterday at midnight (T),
-- 5 days ago (S): none within the last 24 hours.
insert into auth.users (id, email, email_confirmed_at, raw_user_meta_data) values
  ('00000000-0000-4000-8000-0000000000d1', 'dev@voxamel.vn', now(), '{"role":"teacher","full_name":"Chị Dev"}'),
  ('00000000-0000-4000-8000-0000000000d2', 'dev2@voxamel.vn', null, '{"role":"teacher","full_name":"Chưa xác minh"}'),
  ('00000000-0000-4000-8000-0000000000d3', 'admin@truong.vn', now(), '{"role":"teacher","full_name":"Quản trị"}'),
  ('00000000-0000-4000-8000-0000000000a1', 'lan@truong.vn', now(), '{"role":"teacher","full_name":"Cô Lan"}'),
  ('00000000-0000-4000-8000-0000000000b1', 'an@hs.vn', now(), '{"role":"student","full_name":"Nguyễn An"}');
update public.profiles set role = 'admin' where id = '00000000-0000-4000-8000-0000000000d3';
update public.profiles set created_at = case id
    when '00000000-0000-4000-8000-0000000000a1' then date_trunc('day', now()) - interval '1 day'
    when '00000000-0000-4000-8000-0000000000b1' then date_trunc('day', now()) - interval '5 days' + interval '20 hours'
    else date_trunc('day', now()) - interval '2 days' + interval '8 hours' end;
insert into public.app_secrets (key, value) values ('dev_emails', ' Dev@Voxamel.vn,dev2@voxamel.vn   khac@x.vn ,');
insert into public.classes (id, teacher_id, name) values
  ('10000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000a1', 'Lớp 12');
insert into public.class_members (class_id, student_id, status) values
  ('10000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000b1', 'approved');
insert into public.exams (id, owner_id, title, question_ids) values
  ('30000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000a1', 'Đề 1', '{}');
insert into public.results (exam_id, student_id, exam_title, score, submitted_at) values
  ('30000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000b1', 'Đề 1', 8.5, now() - interval '1 hour'),
  ('30000000-0000-4000-8000-000000000001', '00000000-0000-4000-8000-0000000000b1', 'Đề 1', null, now() - interval '3 hours');

-- One call's answer: the scalar of a one-column, one-row answer; else the rows; else {error, message}.
create function tests.call(p_uid uuid, p_sql text) returns jsonb language sql as $$
  select case when jsonb_typeof(r) <> 'array' then r
              when jsonb_array_length(r) = 1 and (r -> 0) ? 'r' then r -> 0 -> 'r'
              else r end
  from tests.act(p_uid, p_sql) as r
$$;

-- ---- who is a developer ----------------------------------------------------------------------------------
create table tests.admins (label text, who uuid, expect jsonb);
insert into tests.admins values
  ('a listed, confirmed address (listed in another case)', '00000000-0000-4000-8000-0000000000d1', 'true'),
  ('a listed address not yet confirmed', '00000000-0000-4000-8000-0000000000d2', 'false'),
  ('the admin role', '00000000-0000-4000-8000-0000000000d3', 'true'),
  ('a teacher', '00000000-0000-4000-8000-0000000000a1', 'false'),
  ('a student', '00000000-0000-4000-8000-0000000000b1', 'false'),
  ('a token naming no user', '00000000-0000-0000-0000-000000000000', 'false'),
  ('anonymous', null, '{"error":"42501","message":"permission denied for function _is_system_admin"}');
select is(tests.call(a.who, 'select public._is_system_admin() as r'), a.expect, '_is_system_admin · ' || a.label)
from tests.admins a order by a.label;

-- ---- anonymous callers reach no procedure of this module; nobody reaches the helpers ---------------------
create table tests.fns (stmt text, who uuid);
insert into tests.fns values
  ('select * from public.set_app_setting(''feature_battle'', ''false'')', null),
  ('select * from public.delete_app_setting(''feature_battle'')', null),
  ('select * from public.set_dev_pin(''123456'')', null),
  ('select * from public.verify_dev_pin(''123456'')', null),
  ('select * from public.has_dev_pin()', null),
  ('select * from public.dev_lock()', null),
  ('select * from public.dev_monitoring_stats()', null),
  ('select * from public.dev_table_sizes()', null),
  ('select * from public.dev_recent_setting_changes()', null),
  ('select * from public.dev_signups_by_day()', null),
  ('select * from public.dev_activity_by_hour()', null),
  ('select * from public.dev_top_teachers()', null),
  ('select * from public.dev_recent_events()', null),
  ('select * from public.dev_alerts()', null),
  ('select * from public._dev_email_list()', '00000000-0000-4000-8000-0000000000d1'),
  ('select * from public._dev_pin_matches(''00000000-0000-4000-8000-0000000000d1'', ''x'')', '00000000-0000-4000-8000-0000000000d1'),
  ('select * from public._dev_pin_failed(''00000000-0000-4000-8000-0000000000a1'')', '00000000-0000-4000-8000-0000000000d1'),
  ('select * from public._dev_require_unlock()', '00000000-0000-4000-8000-0000000000d1'),
  ('select * from public._dev_gate()', '00000000-0000-4000-8000-0000000000d1'),
  ('select * from public._dev_size_alerts(1)', '00000000-0000-4000-8000-0000000000d1');
select is(tests.act(f.who, f.stmt) ->> 'error', '42501', format('%s may not: %s', coalesce(f.who::text, 'anonymous'), f.stmt))
from tests.fns f order by f.stmt;

select is(
  (select string_agg(p.proname::text, ' ' order by p.proname::text) from pg_proc p join pg_namespace n on n.oid = p.pronamespace
   where n.nspname = 'public' and has_function_privilege('anon', p.oid, 'execute')),
  'get_invite_by_token get_student_report_by_token get_teacher_invite_by_token', 'of the whole script, anonymous callers execute only the token lookups');

-- ---- the tables ------------------------------------------------------------------------------------------
insert into public.app_settings (key, value, updated_at) values ('support_email', 'hotro@x.vn', null);
create table tests.cases (label text, who uuid, stmt text, outcome text);
insert into tests.cases values
  ('app_settings · anonymous reads', null, $$select 1 from public.app_settings$$, '1'),
  ('app_settings · a student reads', '00000000-0000-4000-8000-0000000000b1', $$select 1 from public.app_settings$$, '1'),
  ('app_settings · no direct insert, not even by a developer', '00000000-0000-4000-8000-0000000000d1', $$insert into public.app_settings (key, value) values ('feature_battle', 'false') returning 1$$, '42501'),
  ('app_settings · no direct update', '00000000-0000-4000-8000-0000000000d3', $$update public.app_settings set value = 'x' returning 1$$, '0'),
  ('app_settings · no direct delete', '00000000-0000-4000-8000-0000000000d3', $$delete from public.app_settings returning 1$$, '0'),
  ('app_settings · anonymous cannot write', null, $$insert into public.app_settings (key, value) values ('feature_battle', 'false') returning 1$$, '42501'),
  ('app_settings_with_user · a signed-in user reads', '00000000-0000-4000-8000-0000000000b1', $$select 1 from public.app_settings_with_user$$, '1'),
  ('app_settings_with_user · not anonymous', null, $$select 1 from public.app_settings_with_user$$, '42501'),
  ('app_secrets · a developer reads nothing', '00000000-0000-4000-8000-0000000000d1', $$select 1 from public.app_secrets$$, '42501'),
  ('app_secrets · anonymous reads nothing', null, $$select 1 from public.app_secrets$$, '42501'),
  ('dev_pin_guard · a developer reads nothing', '00000000-0000-4000-8000-0000000000d1', $$select 1 from public.dev_pin_guard$$, '42501'),
  ('profiles · the admin role reads every profile', '00000000-0000-4000-8000-0000000000d3', $$select 1 from public.profiles$$, '5'),
  ('profiles · a developer by e-mail reads only own', '00000000-0000-4000-8000-0000000000d1', $$select 1 from public.profiles$$, '1'),
  ('profiles · the admin role changes a role', '00000000-0000-4000-8000-0000000000d3', $$update public.profiles set role = 'student' where id = '00000000-0000-4000-8000-0000000000a1' returning 1$$, '1'),
  ('profiles · a developer by e-mail changes no role', '00000000-0000-4000-8000-0000000000d1', $$update public.profiles set role = 'student' where id = '00000000-0000-4000-8000-0000000000a1' returning 1$$, '0');
select is(tests.try(c.who, c.stmt), c.outcome, c.label) from tests.cases c order by c.label;

-- ---- the lock: refusals before any PIN, then the first PIN ------------------------------------------------
create table tests.calls (n serial, label text, who uuid, stmt text, expect jsonb);
insert into tests.calls (label, who, stmt, expect) values
  ('setting · no signed-in user', '00000000-0000-0000-0000-000000000000', $$select public.set_app_setting('feature_battle', 'false')::text as r$$,
   '{"error":"28000","message":"Chưa đăng nhập"}'),
  ('setting · not a developer', '00000000-0000-4000-8000-0000000000a1', $$select public.set_app_setting('feature_battle', 'false')::text as r$$,
   '{"error":"42501","message":"Chỉ system admin / DEV mới được sửa app_settings"}'),
  ('setting · an unconfirmed listed address', '00000000-0000-4000-8000-0000000000d2', $$select public.set_app_setting('feature_battle', 'false')::text as r$$,
   '{"error":"42501","message":"Chỉ system admin / DEV mới được sửa app_settings"}'),
  ('reset · not a developer', '00000000-0000-4000-8000-0000000000a1', $$select public.delete_app_setting('support_email')::text as r$$,
   '{"error":"42501","message":"Chỉ system admin / DEV được xoá"}'),
  ('setting · a developer, locked', '00000000-0000-4000-8000-0000000000d1', $$select public.set_app_setting('feature_battle', 'false')::text as r$$,
   '{"error":"42501","message":"DEV mode đang khoá — nhập PIN để mở khoá"}'),
  ('reset · a developer, locked', '00000000-0000-4000-8000-0000000000d1', $$select public.delete_app_setting('support_email')::text as r$$,
   '{"error":"42501","message":"DEV mode đang khoá — nhập PIN để mở khoá"}'),
  ('stats · not a developer', '00000000-0000-4000-8000-0000000000a1', $$select public.dev_monitoring_stats() as r$$,
   '{"ok":false,"error":"Chỉ DEV admin truy cập được"}'),
  ('stats · a developer, locked', '00000000-0000-4000-8000-0000000000d1', $$select public.dev_monitoring_stats() as r$$,
   '{"ok":false,"error":"DEV mode đang khoá — nhập PIN để mở khoá"}'),
  ('alerts · not a developer', '00000000-0000-4000-8000-0000000000a1', $$select public.dev_alerts() as r$$, '{"ok":false}'),
  ('alerts · a developer, locked', '00000000-0000-4000-8000-0000000000d1', $$select public.dev_alerts() as r$$,
   '{"ok":false,"error":"DEV mode đang khoá — nhập PIN để mở khoá"}'),
  ('series · a developer, locked: no rows', '00000000-0000-4000-8000-0000000000d1', $$select * from public.dev_signups_by_day(7)$$, '[]'),
  ('events · not a developer: no rows', '00000000-0000-4000-8000-0000000000a1', $$select * from public.dev_recent_events()$$, '[]'),
  ('PIN · none yet', '00000000-0000-4000-8000-0000000000d1', $$select public.has_dev_pin() as r$$, 'false'),
  ('PIN · verify without one', '00000000-0000-4000-8000-0000000000d1', $$select public.verify_dev_pin('123456') as r$$, 'false'),
  ('PIN · a teacher sets none', '00000000-0000-4000-8000-0000000000a1', $$select public.set_dev_pin('123456') as r$$,
   '{"error":"42501","message":"Chỉ DEV admin được set PIN"}'),
  ('PIN · a teacher verifies false', '00000000-0000-4000-8000-0000000000a1', $$select public.verify_dev_pin('123456') as r$$, 'false'),
  ('PIN · no signed-in user', '00000000-0000-0000-0000-000000000000', $$select public.set_dev_pin('123456') as r$$,
   '{"error":"28000","message":"Chưa đăng nhập"}'),
  ('PIN · 5 characters', '00000000-0000-4000-8000-0000000000d1', $$select public.set_dev_pin('12345') as r$$,
   '{"error":"22023","message":"PIN phải dài 6-50 ký tự"}'),
  ('PIN · 51 characters', '00000000-0000-4000-8000-0000000000d1', $$select public.set_dev_pin(repeat('1', 51)) as r$$,
   '{"error":"22023","message":"PIN phải dài 6-50 ký tự"}'),
  ('PIN · the first, 6 characters, unlocks', '00000000-0000-4000-8000-0000000000d1', $$select public.set_dev_pin('123456') as r$$, 'true'),
  ('PIN · now set', '00000000-0000-4000-8000-0000000000d1', $$select public.has_dev_pin() as r$$, 'true');
select is(tests.call(c.who, c.stmt), c.expect, format('%s. %s', lpad(c.n::text, 2, '0'), c.label))
from tests.calls c order by c.n;
select results_eq(
  $$select value like '$2%', unlocked_until = now() + interval '30 minutes'
    from public.app_secrets s join public.dev_pin_guard g on s.key = 'dev_pin_hash:' || g.user_id
    where g.user_id = '00000000-0000-4000-8000-0000000000d1'$$,
  $$values (true, true)$$, 'the PIN is kept as a bcrypt hash; the unlock lasts 30 minutes');

-- ---- set_app_setting: key, value → stored value or the exact refusal (a developer, unlocked) -----------
create table tests.settings (n serial, key text, value text, expect text);
insert into tests.settings (key, value, expect) values
  ('max_students_per_class', '', 'stored '),
  ('max_students_per_class', '-1', '22023 Key max_students_per_class: phải là số nguyên không âm (hoặc rỗng = unlimited)'),
  ('max_students_per_class', 'abc', '22023 Key max_students_per_class: phải là số nguyên không âm (hoặc rỗng = unlimited)'),
  ('max_students_per_class', ' 40', '22023 Key max_students_per_class: phải là số nguyên không âm (hoặc rỗng = unlimited)'),
  ('max_students_per_class', '1000001', '22023 Key max_students_per_class: giá trị quá lớn (>1.000.000)'),
  ('max_file_size_mb', '99999999999999999999999999999999999999999', '22023 Key max_file_size_mb: giá trị quá lớn (>1.000.000)'),
  ('max_file_size_mb', '1000000', 'stored 1000000'),
  ('max_file_size_mb', '007', 'stored 007'),
  ('ai_daily_call_limit', '2.5', '22023 Key ai_daily_call_limit: phải là số nguyên không âm (hoặc rỗng = unlimited)'),
  ('ai_daily_call_limit', '50', 'stored 50'),
  ('feature_battle', 'yes', '22023 Key feature_battle: phải là true/false'),
  ('feature_battle', 'TRUE', '22023 Key feature_battle: phải là true/false'),
  ('feature_battle', 'false', 'stored false'),
  ('', 'x', '22023 Key rỗng'),
  ('   ', 'x', '22023 Key rỗng'),
  (null, 'x', '22023 Key rỗng'),
  ('support_email', null, '22023 Value null không hợp lệ'),
  ('support_email', 'lienhe@voxamel.vn', 'stored lienhe@voxamel.vn'),
  ('announcement', '  any text, kept as given ', 'stored   any text, kept as given ');
-- Saves as the developer and answers what is stored afterwards, or the refusal.
create function tests.save(p_key text, p_value text) returns text language plpgsql as $$
declare
  a jsonb := tests.act('00000000-0000-4000-8000-0000000000d1', format('select public.set_app_setting(%L, %L)::text as r', p_key, p_value));
begin
  if a ? 'error' then
    return (a ->> 'error') || ' ' || (a ->> 'message');
  end if;
  return 'stored ' || (select s.value from public.app_settings s where s.key = p_key);
end $$;
select is(tests.save(s.key, s.value), s.expect,
  format('set_app_setting %s · %s = %s', lpad(s.n::text, 2, '0'), coalesce(s.key, 'null'), coalesce(s.value, 'null')))
from tests.settings s order by s.n;
select results_eq(
  $$select key, value, updated_by_name, updated_at = now() from public.app_settings_with_user where key = 'feature_battle'$$,
  $$values ('feature_battle', 'false', 'Chị Dev', true)$$, 'a saved setting names its author and time');
select is(tests.call('00000000-0000-4000-8000-0000000000d1', $$select public.delete_app_setting('announcement')::text as r$$), '""',
  'a developer resets a setting');
select is((select count(*) from public.app_settings where key = 'announcement'), 0::bigint, 'the reset removes the row');

-- ---- the unlock: renewal, expiry, lock -------------------------------------------------------------------
update public.dev_pin_guard set unlocked_until = now() + interval '1 minute' where user_id = '00000000-0000-4000-8000-0000000000d1';
select is(jsonb_array_length(tests.call('00000000-0000-4000-8000-0000000000d1', $$select * from public.dev_table_sizes()$$)), 10,
  'the monitoring answers while unlocked');
select is((select unlocked_until from public.dev_pin_guard where user_id = '00000000-0000-4000-8000-0000000000d1'),
  now() + interval '30 minutes', 'a monitoring call renews the unlock to 30 minutes');
update public.dev_pin_guard set unlocked_until = now() - interval '1 second' where user_id = '00000000-0000-4000-8000-0000000000d1';
select is(tests.call('00000000-0000-4000-8000-0000000000d1', $$select public.set_app_setting('feature_battle', 'true')::text as r$$),
  '{"error":"42501","message":"DEV mode đang khoá — nhập PIN để mở khoá"}', 'an expired unlock refuses a write');
select is(tests.call('00000000-0000-4000-8000-0000000000d1', $$select * from public.dev_top_teachers()$$), '[]',
  'an expired unlock answers no monitoring rows');
select is(tests.call('00000000-0000-4000-8000-0000000000d1', $$select public.verify_dev_pin('123456') as r$$), 'true',
  'the right PIN unlocks again');
select is(tests.call('00000000-0000-4000-8000-0000000000d1', $$select public.dev_lock()::text as r$$), '""', 'dev_lock');
select is(tests.call('00000000-0000-4000-8000-0000000000d1', $$select public.delete_app_setting('feature_battle')::text as r$$),
  '{"error":"42501","message":"DEV mode đang khoá — nhập PIN để mở khoá"}', 'after dev_lock the writes are refused');

-- ---- five wrong PINs in a row, by either road, block both for 15 minutes ------------------------------------
create table tests.block (n serial, label text, stmt text, expect jsonb);
insert into tests.block (label, stmt, expect) values
  ('wrong PIN 1 (verify)', $$select public.verify_dev_pin('000000') as r$$, 'false'),
  ('the right PIN clears the count', $$select public.verify_dev_pin('123456') as r$$, 'true'),
  ('wrong PIN 1 (verify)', $$select public.verify_dev_pin('000001') as r$$, 'false'),
  ('wrong PIN 2 (verify)', $$select public.verify_dev_pin('000002') as r$$, 'false'),
  ('replacing without the old PIN: false, not counted', $$select public.set_dev_pin('654321') as r$$, 'false'),
  ('wrong PIN 3 (replacement)', $$select public.set_dev_pin('654321', '000003') as r$$, 'false'),
  ('wrong PIN 4 (verify)', $$select public.verify_dev_pin('000004') as r$$, 'false'),
  ('wrong PIN 5 (replacement)', $$select public.set_dev_pin('654321', '000005') as r$$, 'false'),
  ('blocked: the right PIN is refused', $$select public.verify_dev_pin('123456') as r$$,
   '{"error":"P0001","message":"Sai PIN quá 5 lần — thử lại sau 15 phút."}'),
  ('blocked: the replacement too', $$select public.set_dev_pin('654321', '123456') as r$$,
   '{"error":"P0001","message":"Sai PIN quá 5 lần — thử lại sau 15 phút."}'),
  ('blocked: the block also ended the unlock', $$select public.set_app_setting('feature_battle', 'true')::text as r$$,
   '{"error":"42501","message":"DEV mode đang khoá — nhập PIN để mở khoá"}');
-- The unlock was open before the failures: the block must close it.
update public.dev_pin_guard set unlocked_until = now() + interval '10 minutes' where user_id = '00000000-0000-4000-8000-0000000000d1';
select is(tests.call('00000000-0000-4000-8000-0000000000d1', b.stmt), b.expect, format('block %s. %s', lpad(b.n::text, 2, '0'), b.label))
from tests.block b order by b.n;
select results_eq(
  $$select failures, blocked_until = now() + interval '15 minutes', unlocked_until from public.dev_pin_guard
    where user_id = '00000000-0000-4000-8000-0000000000d1'$$,
  $$values (0, true, null::timestamptz)$$, 'the block lasts 15 minutes and starts a fresh count');
update public.dev_pin_guard set blocked_until = now() - interval '1 second' where user_id = '00000000-0000-4000-8000-0000000000d1';
select is(tests.call('00000000-0000-4000-8000-0000000000d1', $$select public.set_dev_pin('654321', '123456') as r$$), 'true',
  'after the block a replacement with the old PIN succeeds');
select is(tests.call('00000000-0000-4000-8000-0000000000d1', $$select public.verify_dev_pin('123456') as r$$), 'false',
  'the old PIN no longer verifies');
select is(tests.call('00000000-0000-4000-8000-0000000000d1', $$select public.verify_dev_pin('654321') as r$$), 'true',
  'the new PIN verifies');

-- ---- a hash of an older installation verifies once, then is bcrypt ----------------------------------------
insert into public.app_secrets (key, value) values
  ('dev_pin_salt', 'vx_salt_2024_abc'),
  ('dev_pin_hash:00000000-0000-4000-8000-0000000000d3',
   encode(extensions.digest('00000000-0000-4000-8000-0000000000d3|111111|vx_salt_2024_abc', 'sha256'), 'hex'));
select is(tests.call('00000000-0000-4000-8000-0000000000d3', $$select public.verify_dev_pin('111112') as r$$), 'false',
  'an old hash: a wrong PIN is false');
select is((select value ~ '^[0-9a-f]{64}$' from public.app_secrets where key = 'dev_pin_hash:00000000-0000-4000-8000-0000000000d3'), true,
  'an old hash: kept after a wrong PIN');
select is(tests.call('00000000-0000-4000-8000-0000000000d3', $$select public.verify_dev_pin('111111') as r$$), 'true',
  'an old hash: the right PIN verifies');
select is((select value like '$2%' from public.app_secrets where key = 'dev_pin_hash:00000000-0000-4000-8000-0000000000d3'), true,
  'an old hash: replaced by bcrypt');
select is(tests.call('00000000-0000-4000-8000-0000000000d3', $$select public.verify_dev_pin('111111') as r$$), 'true',
  'an old hash: the PIN still verifies against the new hash');

-- ---- monitoring (D unlocked) ------------------------------------------------------------------------------
select is(
  tests.call('00000000-0000-4000-8000-0000000000d1', $$select public.dev_monitoring_stats() - 'now' - 'db' as r$$),
  '{"ok":true,
    "users":{"total":5,"teachers":3,"students":1,"admins":1,"new_24h":0,"new_7d":5,"new_30d":5},
    "content":{"classes":1,"class_members":1,"exams":1,"questions":0,"assignments":0,"results":2},
    "activity_24h":{"submissions":2,"new_assignments":0}}',
  'dev_monitoring_stats counts users, content and the last day');
select ok((tests.call('00000000-0000-4000-8000-0000000000d1', $$select public.dev_monitoring_stats() -> 'db' as r$$) ->> 'size_bytes')::bigint > 0,
  'dev_monitoring_stats gives the database size');
select is(
  tests.call('00000000-0000-4000-8000-0000000000d1', $$select * from public.dev_signups_by_day(7)$$),
  (select jsonb_agg(jsonb_build_object('day', d::date, 'signups', n, 'teachers', t, 'students', s) order by d)
   from (select current_date - k as d,
                case k when 1 then 1 when 2 then 3 when 5 then 1 else 0 end as n,
                case k when 1 then 1 when 2 then 2 else 0 end as t,
                case k when 5 then 1 else 0 end as s
         from generate_series(0, 6) as k) x),
  'dev_signups_by_day(7): seven days, oldest first, empty days 0');
create table tests.series (fn text, arg text, rows int, first_ text, last_ text);
insert into tests.series values
  ('dev_signups_by_day', 'null', 30, (current_date - 29)::text, current_date::text),
  ('dev_signups_by_day', '0', 1, current_date::text, current_date::text),
  ('dev_signups_by_day', '-5', 1, current_date::text, current_date::text),
  ('dev_signups_by_day', '1000', 366, (current_date - 365)::text, current_date::text),
  ('dev_activity_by_hour', 'null', 24, (date_trunc('hour', now()) - interval '23 hours')::text, date_trunc('hour', now())::text),
  ('dev_activity_by_hour', '0', 1, date_trunc('hour', now())::text, date_trunc('hour', now())::text),
  ('dev_activity_by_hour', '500', 168, (date_trunc('hour', now()) - interval '167 hours')::text, date_trunc('hour', now())::text);
select is(
  (select format('%s %s %s', count(*), min(coalesce(r ->> 'day', (r ->> 'hour')::timestamptz::text)),
                 max(coalesce(r ->> 'day', (r ->> 'hour')::timestamptz::text)))
   from jsonb_array_elements(tests.call('00000000-0000-4000-8000-0000000000d1', format('select * from public.%I(%s)', s.fn, s.arg))) r),
  format('%s %s %s', s.rows, s.first_, s.last_), format('%s(%s): %s rows, in order', s.fn, s.arg, s.rows))
from tests.series s order by s.fn, s.arg;
select is(
  (select jsonb_agg(r -> 'submissions') from jsonb_array_elements(
     tests.call('00000000-0000-4000-8000-0000000000d1', $$select * from public.dev_activity_by_hour(4)$$)) r),
  (select jsonb_agg(to_jsonb((select count(*)::int from public.results r
                              where r.submitted_at >= h and r.submitted_at < h + interval '1 hour')) order by h)
   from generate_series(date_trunc('hour', now()) - interval '3 hours', date_trunc('hour', now()), interval '1 hour') h),
  'dev_activity_by_hour puts each submission in its hour');
select is(
  (select sum((r ->> 'submissions')::int) from jsonb_array_elements(
     tests.call('00000000-0000-4000-8000-0000000000d1', $$select * from public.dev_activity_by_hour(4)$$)) r),
  2::bigint, 'dev_activity_by_hour(4) holds both submissions of the last three hours');
select is(
  tests.call('00000000-0000-4000-8000-0000000000d1', $$select * from public.dev_top_teachers(1)$$),
  '[{"teacher_id":"00000000-0000-4000-8000-0000000000a1","name":"Cô Lan","email":"lan@truong.vn","classes":1,"students":1,"exams":1,"results":2}]',
  'dev_top_teachers: the teacher with students first');
select is(jsonb_array_length(tests.call('00000000-0000-4000-8000-0000000000d1', $$select * from public.dev_top_teachers(0)$$)), 1,
  'dev_top_teachers(0) is clamped to 1');
select is(
  tests.call('00000000-0000-4000-8000-0000000000d1', $$select event_type, actor_name, detail from public.dev_recent_events(3)$$),
  '[{"event_type":"submission","actor_name":"Nguyễn An","detail":"Nộp bài, điểm: 8.50"},
    {"event_type":"submission","actor_name":"Nguyễn An","detail":"Nộp bài, điểm: ?"},
    {"event_type":"signup","actor_name":"Cô Lan","detail":"Tạo tài khoản teacher"}]',
  'dev_recent_events: newest first, at most the limit');
select is(
  (select count(*) filter (where (r ->> 'row_count')::bigint < 0) from jsonb_array_elements(
     tests.call('00000000-0000-4000-8000-0000000000d1', $$select * from public.dev_table_sizes()$$)) r),
  0::bigint, 'dev_table_sizes never counts below zero');
update public.app_settings set updated_at = now() - interval '1 hour' where key <> 'max_file_size_mb';
select is(
  tests.call('00000000-0000-4000-8000-0000000000d1', $$select key, updated_by_name from public.dev_recent_setting_changes()$$) -> 0,
  '{"key":"max_file_size_mb","updated_by_name":"Chị Dev"}',
  'dev_recent_setting_changes: newest first with the author');
select is(
  tests.call('00000000-0000-4000-8000-0000000000d1', $$select public.dev_alerts() - 'checked_at' as r$$),
  '{"ok":true,"alerts":[{"level":"info","title":"Không có user mới 24h","detail":"App có thể bị traffic giảm hoặc OAuth lỗi. Test login thử.","action":null}]}',
  'dev_alerts: no sign-up in 24 hours, a small database');

create table tests.sizes (pct numeric, expect jsonb);
insert into tests.sizes values
  (55, '[]'),
  (60, '[]'),
  (61, '[{"level":"warning","title":"Database 60% capacity","detail":"Đang dùng 61.0% free tier. Theo dõi tăng trưởng.","action":"admin-monitoring"}]'),
  (80, '[{"level":"warning","title":"Database 60% capacity","detail":"Đang dùng 80.0% free tier. Theo dõi tăng trưởng.","action":"admin-monitoring"}]'),
  (81, '[{"level":"critical","title":"Database sắp đầy","detail":"Đang dùng 81.0% free tier (500MB). Cân nhắc upgrade Pro hoặc dọn data.","action":"admin-monitoring"}]');
select is(public._dev_size_alerts((s.pct * 500 * 1024 * 1024 / 100)::bigint), s.expect, format('size alerts at %s %% of 500 MB', s.pct))
from tests.sizes s order by s.pct;

-- ---- the developer list is read at each call ----------------------------------------------------------------
update auth.users set email_confirmed_at = now() where id = '00000000-0000-4000-8000-0000000000d2';
select is(tests.call('00000000-0000-4000-8000-0000000000d2', 'select public._is_system_admin() as r'), 'true',
  'a listed address counts once confirmed');
update public.app_secrets set value = 'khac@x.vn' where key = 'dev_emails';
select is(tests.call('00000000-0000-4000-8000-0000000000d1', 'select public._is_system_admin() as r'), 'false',
  'an address taken off the list counts no more');
select is(tests.call('00000000-0000-4000-8000-0000000000d1', $$select public.verify_dev_pin('654321') as r$$), 'false',
  'nor does its PIN verify');

select * from finish();
rollback;
