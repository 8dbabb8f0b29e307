-- =====================================================================================================
-- 08 · QUẢN TRỊ HỆ THỐNG: cài đặt hệ thống, khoá DEV bằng PIN, giám sát triển khai
-- =====================================================================================================

-- ---- Preamble: functions of this module are dropped (every overload, older signatures included) and
-- created again below; the cascade takes what calls them, which this module re-creates.
do $$
declare
  r record;
begin
  for r in
    select p.proname, pg_catalog.pg_get_function_identity_arguments(p.oid) as args
    from pg_catalog.pg_proc p
    join pg_catalog.pg_namespace n on n.oid = p.pronamespace
    where n.nspname = 'public'
      and p.proname = any (array[
        '_dev_email_list', '_is_system_admin', '_dev_pin_matches', '_dev_pin_failed', '_dev_refuse_blocked',
        '_dev_gate', '_dev_require_unlock', '_dev_size_alerts',
        'set_app_setting', 'delete_app_setting', 'set_dev_pin', 'verify_dev_pin', 'has_dev_pin', 'dev_lock',
        'dev_monitoring_stats', 'dev_table_sizes', 'dev_recent_setting_changes', 'dev_signups_by_day',
        'dev_activity_by_hour', 'dev_top_teachers', 'dev_recent_events', 'dev_alerts'
      ])
  loop
    execute format('drop function if exists public.%I(%s) cascade', r.proname, r.args);
  end loop;
end
$$;

-- PIN hashes (crypt, gen_salt, digest) come from pgcrypto in schema `extensions`, as on the hosted service.
create schema if not exists extensions;
create extension if not exists pgcrypto with schema extensions;


-- =====================================================================================================
-- profiles: the "admin" role reads every profile (its update policy in the core module needs the rows).
-- =====================================================================================================
drop policy if exists profiles_admin_select on public.profiles;
create policy profiles_admin_select on public.profiles
  for select to authenticated
  using ((select public.current_profile_role()) = 'admin');


-- =====================================================================================================
-- app_settings: system settings as text, read by everyone (the page reads them at start-up), written
-- only through set_app_setting and delete_app_setting.
-- =====================================================================================================
create table if not exists public.app_settings (
  key text primary key,
  value text not null,
  updated_at timestamptz default now(),
  updated_by uuid constraint app_settings_updated_by_fkey references public.profiles (id) on delete set null
);
alter table public.app_settings enable row level security;

revoke all on public.app_settings from anon, authenticated;
grant select, insert, update, delete on public.app_settings to authenticated;
grant select on public.app_settings to anon;

drop policy if exists app_settings_read_all on public.app_settings;
create policy app_settings_read_all on public.app_settings
  for select to anon, authenticated
  using (true);

-- The settings with the name of their last author, read with the caller's rights.
create or replace view public.app_settings_with_user with (security_invoker = true) as
  select s.key, s.value, s.updated_at, s.updated_by, p.full_name as updated_by_name
  from public.app_settings s
  left join public.profiles p on p.id = s.updated_by;
revoke all on public.app_settings_with_user from anon, authenticated;
grant select on public.app_settings_with_user to authenticated;


-- =====================================================================================================
-- app_secrets: server-only values, never read by a client (row security on, no policy, no rights).
-- Keys: "dev_emails" (the developer e-mail list, split at commas or blanks; written by the operator),
-- "dev_pin_salt" (the salt of PIN hashes of older installations), "dev_pin_hash:" + user id.
-- =====================================================================================================
create table if not exists public.app_secrets (
  key text primary key,
  value text not null
);
alter table public.app_secrets enable row level security;
revoke all on public.app_secrets from anon, authenticated;


-- =====================================================================================================
-- dev_pin_guard: per developer, the failed PIN attempts in a row, the block they caused and the open
-- unlock that the setting writes and the monitoring require. Private like app_secrets.
-- =====================================================================================================
create table if not exists public.dev_pin_guard (
  user_id uuid primary key constraint dev_pin_guard_user_id_fkey references public.profiles (id) on delete cascade,
  failures int not null default 0,
  blocked_until timestamptz,
  unlocked_until timestamptz
);
alter table public.dev_pin_guard enable row level security;
revoke all on public.dev_pin_guard from anon, authenticated;


-- =====================================================================================================
-- Developers, PIN and unlock (helpers; none is granted to clients except _is_system_admin).
-- =====================================================================================================

-- The developer e-mail list of the deployment, read at each call: lower-cased, blanks dropped.
create or replace function public._dev_email_list()
returns text[] language sql stable security definer set search_path = ''
as $$
  select coalesce(array_agg(distinct lower(e.addr)), '{}')
  from public.app_secrets s
  cross join lateral regexp_split_to_table(s.value, '[,[:space:]]+') as e(addr)
  where s.key = 'dev_emails' and e.addr <> ''
$$;

-- The caller is a system administrator: profile role "admin", or a confirmed sign-in address on the list.
create or replace function public._is_system_admin()
returns boolean language sql stable security definer set search_path = ''
as $$
  select auth.uid() is not null and (
    exists (select 1 from public.profiles p where p.id = auth.uid() and p.role = 'admin')
    or exists (select 1 from auth.users u
               where u.id = auth.uid() and u.email_confirmed_at is not null
                 and lower(btrim(u.email)) = any (public._dev_email_list())))
$$;

-- Whether the PIN matches the user's stored hash. A hash of an older installation (SHA-256 of
-- "id|PIN|salt" in hexadecimal) verifies once and is replaced by a bcrypt hash.
create or replace function public._dev_pin_matches(p_uid uuid, p_pin text)
returns boolean language plpgsql volatile security definer set search_path = ''
as $$
declare
  v_key text := 'dev_pin_hash:' || p_uid::text;
  v_hash text;
  v_salt text;
begin
  select s.value into v_hash from public.app_secrets s where s.key = v_key;
  if v_hash is null or p_pin is null then
    return false;
  end if;
  if v_hash ~ '^[0-9a-f]{64}$' then
    select s.value into v_salt from public.app_secrets s where s.key = 'dev_pin_salt';
    if v_salt is null
       or encode(extensions.digest(p_uid::text || '|' || p_pin || '|' || v_salt, 'sha256'), 'hex') <> v_hash then
      return false;
    end if;
    update public.app_secrets s set value = extensions.crypt(p_pin, extensions.gen_salt('bf', 8)) where s.key = v_key;
    return true;
  end if;
  return v_hash like '$2%' and extensions.crypt(p_pin, v_hash) = v_hash;
end
$$;

-- A wrong PIN by either road: five in a row block both roads for 15 minutes and end an open unlock.
create or replace function public._dev_pin_failed(p_uid uuid)
returns void language plpgsql volatile security definer set search_path = ''
as $$
begin
  insert into public.dev_pin_guard as g (user_id, failures) values (p_uid, 1)
  on conflict (user_id) do update set failures = g.failures + 1;
  update public.dev_pin_guard g
  set failures = 0, blocked_until = now() + interval '15 minutes', unlocked_until = null
  where g.user_id = p_uid and g.failures >= 5;
end
$$;

create or replace function public._dev_refuse_blocked(p_uid uuid)
returns void language plpgsql stable security definer set search_path = ''
as $$
begin
  if exists (select 1 from public.dev_pin_guard g where g.user_id = p_uid and g.blocked_until > now()) then
    raise exception 'Sai PIN quá 5 lần — thử lại sau 15 phút.' using errcode = 'P0001';
  end if;
end
$$;

-- The caller's unlock is open: renewed for 30 minutes and true; else false.
create or replace function public._dev_require_unlock()
returns boolean language plpgsql volatile security definer set search_path = ''
as $$
begin
  update public.dev_pin_guard g set unlocked_until = now() + interval '30 minutes'
  where g.user_id = auth.uid() and g.unlocked_until > now();
  return found;
end
$$;

-- The monitoring's gate: null when the caller may look (the unlock is renewed), else the refusal text.
create or replace function public._dev_gate()
returns text language plpgsql volatile security definer set search_path = ''
as $$
begin
  if not public._is_system_admin() then
    return 'Chỉ DEV admin truy cập được';
  end if;
  if not public._dev_require_unlock() then
    return 'DEV mode đang khoá — nhập PIN để mở khoá';
  end if;
  return null;
end
$$;

-- The database size alerts for a size in bytes, against the free tier's 500 MB (500 · 1024² bytes).
create or replace function public._dev_size_alerts(p_size_bytes bigint)
returns jsonb language sql immutable security definer set search_path = ''
as $$
  select case
    when pct > 80 then jsonb_build_array(jsonb_build_object('level', 'critical', 'title', 'Database sắp đầy',
      'detail', 'Đang dùng ' || pct::text || '% free tier (500MB). Cân nhắc upgrade Pro hoặc dọn data.',
      'action', 'admin-monitoring'))
    when pct > 60 then jsonb_build_array(jsonb_build_object('level', 'warning', 'title', 'Database 60% capacity',
      'detail', 'Đang dùng ' || pct::text || '% free tier. Theo dõi tăng trưởng.',
      'action', 'admin-monitoring'))
    else '[]'::jsonb end
  from (select round(coalesce(p_size_bytes, 0)::numeric * 100 / (500::numeric * 1024 * 1024), 1) as pct) as x
$$;


-- =====================================================================================================
-- Remote procedures: settings and the PIN. Writes refuse by raising; the PIN's verdicts are answers.
-- =====================================================================================================

create or replace function public.set_app_setting(p_key text, p_value text)
returns void
language plpgsql
volatile
security definer
set search_path = ''
as $$
begin
  if auth.uid() is null then
    raise exception 'Chưa đăng nhập' using errcode = '28000';
  end if;
  if not public._is_system_admin() then
    raise exception 'Chỉ system admin / DEV mới được sửa app_settings' using errcode = '42501';
  end if;
  if not public._dev_require_unlock() then
    raise exception 'DEV mode đang khoá — nhập PIN để mở khoá' using errcode = '42501';
  end if;
  if p_key is null or btrim(p_key) = '' then
    raise exception 'Key rỗng' using errcode = '22023';
  end if;
  if p_value is null then
    raise exception 'Value null không hợp lệ' using errcode = '22023';
  end if;
  if (p_key like 'max\_%' or p_key like 'ai\_%') and p_value <> '' then
    if p_value !~ '^[0-9]+$' then
      raise exception 'Key %: phải là số nguyên không âm (hoặc rỗng = unlimited)', p_key using errcode = '22023';
    end if;
    -- As a number of any length: a huge digit string is "too large", never an overflow.
    if p_value::numeric > 1000000 then
      raise exception 'Key %: giá trị quá lớn (>1.000.000)', p_key using errcode = '22023';
    end if;
  elsif p_key like 'feature\_%' and p_value not in ('true', 'false') then
    raise exception 'Key %: phải là true/false', p_key using errcode = '22023';
  end if;
  insert into public.app_settings as s (key, value, updated_at, updated_by)
  values (p_key, p_value, now(), auth.uid())
  on conflict (key) do update set value = excluded.value, updated_at = excluded.updated_at, updated_by = excluded.updated_by;
end
$$;

create or replace function public.delete_app_setting(p_key text)
returns void
language plpgsql
volatile
security definer
set search_path = ''
as $$
begin
  if auth.uid() is null then
    raise exception 'Chưa đăng nhập' using errcode = '28000';
  end if;
  if not public._is_system_admin() then
    raise exception 'Chỉ system admin / DEV được xoá' using errcode = '42501';
  end if;
  if not public._dev_require_unlock() then
    raise exception 'DEV mode đang khoá — nhập PIN để mở khoá' using errcode = '42501';
  end if;
  delete from public.app_settings s where s.key = p_key;
end
$$;

-- Sets the caller's PIN; replacing one needs the current PIN (false when it is wrong). Success opens
-- the unlock.
create or replace function public.set_dev_pin(p_pin text, p_old_pin text default null)
returns boolean
language plpgsql
volatile
security definer
set search_path = ''
as $$
declare
  v_uid uuid := auth.uid();
begin
  if v_uid is null then
    raise exception 'Chưa đăng nhập' using errcode = '28000';
  end if;
  if not public._is_system_admin() then
    raise exception 'Chỉ DEV admin được set PIN' using errcode = '42501';
  end if;
  if p_pin is null or length(p_pin) < 6 or length(p_pin) > 50 then
    raise exception 'PIN phải dài 6-50 ký tự' using errcode = '22023';
  end if;
  perform public._dev_refuse_blocked(v_uid);
  if exists (select 1 from public.app_secrets s where s.key = 'dev_pin_hash:' || v_uid::text)
     and not public._dev_pin_matches(v_uid, p_old_pin) then
    if p_old_pin is not null then
      perform public._dev_pin_failed(v_uid);
    end if;
    return false;
  end if;
  insert into public.app_secrets as s (key, value)
  values ('dev_pin_hash:' || v_uid::text, extensions.crypt(p_pin, extensions.gen_salt('bf', 8)))
  on conflict (key) do update set value = excluded.value;
  insert into public.dev_pin_guard as g (user_id, failures, blocked_until, unlocked_until)
  values (v_uid, 0, null, now() + interval '30 minutes')
  on conflict (user_id) do update set failures = 0, blocked_until = null, unlocked_until = excluded.unlocked_until;
  return true;
end
$$;

-- Checks the caller's PIN; true opens the unlock for 30 minutes. A wrong PIN answers false (and counts).
create or replace function public.verify_dev_pin(p_pin text)
returns boolean
language plpgsql
volatile
security definer
set search_path = ''
as $$
declare
  v_uid uuid := auth.uid();
begin
  if v_uid is null or not public._is_system_admin()
     or not exists (select 1 from public.app_secrets s where s.key = 'dev_pin_hash:' || v_uid::text) then
    return false;
  end if;
  perform public._dev_refuse_blocked(v_uid);
  if not public._dev_pin_matches(v_uid, p_pin) then
    perform public._dev_pin_failed(v_uid);
    return false;
  end if;
  insert into public.dev_pin_guard as g (user_id, failures, unlocked_until)
  values (v_uid, 0, now() + interval '30 minutes')
  on conflict (user_id) do update set failures = 0, unlocked_until = excluded.unlocked_until;
  return true;
end
$$;

create or replace function public.has_dev_pin()
returns boolean language sql stable security definer set search_path = ''
as $$
  select exists (select 1 from public.app_secrets s where s.key = 'dev_pin_hash:' || auth.uid()::text)
$$;

-- Ends the caller's unlock.
create or replace function public.dev_lock()
returns void language plpgsql volatile security definer set search_path = ''
as $$
begin
  update public.dev_pin_guard g set unlocked_until = null where g.user_id = auth.uid();
end
$$;


-- =====================================================================================================
-- Remote procedures: monitoring (read-only; each renews the unlock). Refusals are answers: an object
-- with ok false, or no rows. Arguments: null takes the default; others are clamped (days 1–366, hours
-- 1–168, limits 1–200).
-- =====================================================================================================

create or replace function public.dev_monitoring_stats()
returns jsonb
language plpgsql
volatile
security definer
set search_path = ''
as $$
declare
  v_refusal text := public._dev_gate();
  v_assignments bigint := 0;
  v_new_assignments bigint := 0;
  v_size bigint := pg_catalog.pg_database_size(pg_catalog.current_database());
begin
  if v_refusal is not null then
    return jsonb_build_object('ok', false, 'error', v_refusal);
  end if;
  -- Assignments belong to a module that may be absent.
  if pg_catalog.to_regclass('public.exam_assignments') is not null then
    execute 'select count(*) filter (where a.cancelled_at is null),
                    count(*) filter (where a.cancelled_at is null and a.created_at > now() - interval ''24 hours'')
             from public.exam_assignments a'
      into v_assignments, v_new_assignments;
  end if;
  return jsonb_build_object(
    'ok', true,
    'now', now(),
    'users', (select jsonb_build_object(
        'total', count(*),
        'teachers', count(*) filter (where p.role = 'teacher'),
        'students', count(*) filter (where p.role = 'student'),
        'admins', count(*) filter (where p.role = 'admin'),
        'new_24h', count(*) filter (where p.created_at > now() - interval '24 hours'),
        'new_7d', count(*) filter (where p.created_at > now() - interval '7 days'),
        'new_30d', count(*) filter (where p.created_at > now() - interval '30 days'))
      from public.profiles p),
    'content', jsonb_build_object(
        'classes', (select count(*) from public.classes),
        'class_members', (select count(*) from public.class_members m where m.status = 'approved'),
        'exams', (select count(*) from public.exams),
        'questions', (select count(*) from public.questions),
        'assignments', v_assignments,
        'results', (select count(*) from public.results)),
    'activity_24h', jsonb_build_object(
        'submissions', (select count(*) from public.results r where r.submitted_at > now() - interval '24 hours'),
        'new_assignments', v_new_assignments),
    'db', jsonb_build_object('size_bytes', v_size, 'size_pretty', pg_catalog.pg_size_pretty(v_size)));
end
$$;

-- The 10 largest tables of the public schema (table, indexes and toast), with estimated live rows.
create or replace function public.dev_table_sizes()
returns table (table_name text, size_bytes bigint, size_pretty text, row_count bigint)
language plpgsql
volatile
security definer
set search_path = ''
as $$
begin
  if public._dev_gate() is not null then
    return;
  end if;
  return query
    select c.relname::text, pg_catalog.pg_total_relation_size(c.oid),
           pg_catalog.pg_size_pretty(pg_catalog.pg_total_relation_size(c.oid)),
           greatest(coalesce(s.n_live_tup, 0), c.reltuples::bigint, 0)
    from pg_catalog.pg_class c
    join pg_catalog.pg_namespace n on n.oid = c.relnamespace
    left join pg_catalog.pg_stat_user_tables s on s.relid = c.oid
    where n.nspname = 'public' and c.relkind in ('r', 'p')
    order by pg_catalog.pg_total_relation_size(c.oid) desc, c.relname
    limit 10;
end
$$;

create or replace function public.dev_recent_setting_changes()
returns table (key text, value text, updated_at timestamptz, updated_by_name text)
language plpgsql
volatile
security definer
set search_path = ''
as $$
begin
  if public._dev_gate() is not null then
    return;
  end if;
  return query
    select s.key, s.value, s.updated_at, p.full_name
    from public.app_settings s
    left join public.profiles p on p.id = s.updated_by
    order by s.updated_at desc nulls last, s.key
    limit 50;
end
$$;

-- One row per calendar day (server time zone), oldest first, today last; days without sign-ups count 0.
create or replace function public.dev_signups_by_day(p_days int default 30)
returns table (day date, signups int, teachers int, students int)
language plpgsql
volatile
security definer
set search_path = ''
as $$
declare
  v_days int := least(greatest(coalesce(p_days, 30), 1), 366);
begin
  if public._dev_gate() is not null then
    return;
  end if;
  return query
    select d.day::date,
           count(p.id)::int,
           (count(p.id) filter (where p.role = 'teacher'))::int,
           (count(p.id) filter (where p.role = 'student'))::int
    from generate_series(current_date - (v_days - 1), current_date, interval '1 day') as d(day)
    left join public.profiles p on p.created_at >= d.day and p.created_at < d.day + interval '1 day'
    group by d.day
    order by d.day;
end
$$;

-- One row per clock hour, oldest first, the current hour last.
create or replace function public.dev_activity_by_hour(p_hours int default 24)
returns table (hour timestamptz, submissions int, signups int)
language plpgsql
volatile
security definer
set search_path = ''
as $$
declare
  v_hours int := least(greatest(coalesce(p_hours, 24), 1), 168);
  v_now timestamptz := date_trunc('hour', now());
begin
  if public._dev_gate() is not null then
    return;
  end if;
  return query
    select h.hour,
           (select count(*)::int from public.results r
            where r.submitted_at >= h.hour and r.submitted_at < h.hour + interval '1 hour'),
           (select count(*)::int from public.profiles p
            where p.created_at >= h.hour and p.created_at < h.hour + interval '1 hour')
    from generate_series(v_now - (v_hours - 1) * interval '1 hour', v_now, interval '1 hour') as h(hour)
    order by h.hour;
end
$$;

create or replace function public.dev_top_teachers(p_limit int default 10)
returns table (teacher_id uuid, name text, email text, classes int, students int, exams int, results int)
language plpgsql
volatile
security definer
set search_path = ''
as $$
declare
  v_limit int := least(greatest(coalesce(p_limit, 10), 1), 200);
begin
  if public._dev_gate() is not null then
    return;
  end if;
  return query
    select p.id, p.full_name, u.email::text,
           (select count(*)::int from public.classes c where c.teacher_id = p.id) as n_classes,
           (select count(distinct m.student_id)::int from public.class_members m
            join public.classes c on c.id = m.class_id
            where c.teacher_id = p.id and m.status = 'approved') as n_students,
           (select count(*)::int from public.exams e where e.owner_id = p.id),
           (select count(*)::int from public.results r join public.exams e on e.id = r.exam_id where e.owner_id = p.id)
    from public.profiles p
    left join auth.users u on u.id = p.id
    where p.role = 'teacher'
    order by n_students desc, n_classes desc, p.full_name nulls last, p.id
    limit v_limit;
end
$$;

-- Sign-ups, submissions and assignments of the last 7 days, newest first.
create or replace function public.dev_recent_events(p_limit int default 50)
returns table (event_type text, event_at timestamptz, actor_name text, detail text)
language plpgsql
volatile
security definer
set search_path = ''
as $$
declare
  v_limit int := least(greatest(coalesce(p_limit, 50), 1), 200);
  v_sql text := $q$
    select 'signup'::text, p.created_at, coalesce(nullif(btrim(p.full_name), ''), u.email::text),
           'Tạo tài khoản ' || p.role
    from public.profiles p left join auth.users u on u.id = p.id
    where p.created_at > now() - interval '7 days'
    union all
    select 'submission', r.submitted_at, p.full_name, 'Nộp bài, điểm: ' || coalesce(r.score::text, '?')
    from public.results r left join public.profiles p on p.id = r.student_id
    where r.submitted_at > now() - interval '7 days'
  $q$;
begin
  if public._dev_gate() is not null then
    return;
  end if;
  -- Assignments belong to a module that may be absent.
  if pg_catalog.to_regclass('public.exam_assignments') is not null then
    v_sql := v_sql || $q$
    union all
    select 'assignment', a.created_at, p.full_name, 'Giao đề'
    from public.exam_assignments a
    left join public.exams e on e.id = a.exam_id
    left join public.profiles p on p.id = e.owner_id
    where a.cancelled_at is null and a.created_at > now() - interval '7 days'
    $q$;
  end if;
  return query execute format('select * from (%s) as ev(event_type, event_at, actor_name, detail)
                               order by ev.event_at desc nulls last limit %s', v_sql, v_limit);
end
$$;

create or replace function public.dev_alerts()
returns jsonb
language plpgsql
volatile
security definer
set search_path = ''
as $$
declare
  v_alerts jsonb;
begin
  if not public._is_system_admin() then
    return jsonb_build_object('ok', false);
  end if;
  if not public._dev_require_unlock() then
    return jsonb_build_object('ok', false, 'error', 'DEV mode đang khoá — nhập PIN để mở khoá');
  end if;
  v_alerts := public._dev_size_alerts(pg_catalog.pg_database_size(pg_catalog.current_database()));
  if not exists (select 1 from public.profiles p where p.created_at > now() - interval '24 hours') then
    v_alerts := v_alerts || jsonb_build_array(jsonb_build_object('level', 'info', 'title', 'Không có user mới 24h',
      'detail', 'App có thể bị traffic giảm hoặc OAuth lỗi. Test login thử.', 'action', null));
  end if;
  return jsonb_build_object('ok', true, 'alerts', v_alerts, 'checked_at', now());
end
$$;


-- =====================================================================================================
-- Function rights: signed-in users call the procedures (each checks the caller); the helpers are
-- nobody's to call.
-- =====================================================================================================
revoke execute on all functions in schema public from public, anon;
grant execute on function
  public._is_system_admin(),
  public.set_app_setting(text, text),
  public.delete_app_setting(text),
  public.set_dev_pin(text, text),
  public.verify_dev_pin(text),
  public.has_dev_pin(),
  public.dev_lock(),
  public.dev_monitoring_stats(),
  public.dev_table_sizes(),
  public.dev_recent_setting_changes(),
  public.dev_signups_by_day(int),
  public.dev_activity_by_hour(int),
  public.dev_top_teachers(int),
  public.dev_recent_events(int),
  public.dev_alerts()
  to authenticated;
revoke execute on function
  public._dev_email_list(),
  public._dev_pin_matches(uuid, text),
  public._dev_pin_failed(uuid),
  public._dev_refuse_blocked(uuid),
  public._dev_require_unlock(),
  public._dev_gate(),
  public._dev_size_alerts(bigint)
  from authenticated;

notify pgrst, 'reload schema';
