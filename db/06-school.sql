-- =====================================================================================================
-- 06 · TRƯỜNG HỌC: admin trường và giáo viên thành viên, lời mời giáo viên, trực tuyến và thời gian sử
--      dụng, bảng điểm toàn trường, thông báo (broadcast)
-- =====================================================================================================

-- ---- Preamble: functions of this module are dropped (every overload) and created again below; the
-- cascade takes the policies and triggers that call them, which this module re-creates on every run.
-- `_accept_teacher_invite` is the classes module's hook: redefined below, never dropped here. Policies
-- of older installations under names no longer used (they let clients write directly) go too.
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
        '_vn_date', '_guard_school_columns', '_is_my_seat', '_is_school_admin', '_school_admin_reads_exam',
        '_is_broadcast_recipient', '_receives_broadcast', 'check_teacher_invite_duplicate',
        'create_teacher_invite', 'get_teacher_invite_by_token', 'revoke_seat', 'list_my_seats',
        'get_my_school_info', 'heartbeat_presence', 'get_seat_presence', 'usage_heartbeat', 'get_my_activity',
        'get_school_activity_range', 'count_inactive_seats', 'get_new_inactive_seats', 'mark_inactive_notified',
        'get_school_results', 'send_broadcast', 'get_my_broadcasts', 'mark_broadcast_read',
        'mark_all_broadcasts_read'
      ])
  loop
    execute format('drop function if exists public.%I(%s) cascade', r.proname, r.args);
  end loop;

  for r in
    select pol.tablename, pol.policyname
    from pg_catalog.pg_policies pol
    where pol.schemaname = 'public'
      and (pol.tablename, pol.policyname) in (
        ('teacher_invites', 'invites_admin_all'), ('usage_sessions', 'sessions_owner_all'),
        ('broadcasts', 'broadcasts_sender_all')
      )
  loop
    execute format('drop policy %I on public.%I', r.policyname, r.tablename);
  end loop;
end
$$;

-- The calendar date in Vietnam (UTC+07:00, no daylight saving) of a moment: usage days, "today",
-- weeks, months and the school gradebook's date bounds are all Vietnamese dates.
create or replace function public._vn_date(p_at timestamptz)
returns date language sql immutable set search_path = ''
as $$ select (p_at at time zone 'Asia/Ho_Chi_Minh')::date $$;


-- =====================================================================================================
-- profiles (school columns): the school role, the school's administrator of a member teacher, and when
-- the administrator was last told that this teacher is inactive. Granted column by column like the
-- rest of the row, so a client may send the whole row back; the trigger below refuses any value but
-- the stored one (inserts: the defaults). Only security-definer procedures (and the owner's SQL, which
-- makes school administrators) change them.
-- =====================================================================================================
alter table public.profiles add column if not exists school_role text default 'individual';
alter table public.profiles add column if not exists school_admin_id uuid
  constraint profiles_school_admin_id_fkey references public.profiles (id) on delete set null;
alter table public.profiles add column if not exists last_inactive_notify_at timestamptz;
alter table public.profiles drop constraint if exists profiles_school_role_check;
alter table public.profiles add constraint profiles_school_role_check
  check (school_role in ('individual', 'admin', 'seat'));
create index if not exists idx_profiles_school_admin on public.profiles (school_admin_id) where school_admin_id is not null;

grant insert (school_role, school_admin_id, last_inactive_notify_at) on public.profiles to authenticated;
grant update (school_role, school_admin_id, last_inactive_notify_at) on public.profiles to authenticated;

-- Runs as the writer (no security definer): a client's statement runs as `authenticated`, a
-- procedure's as its owner.
create or replace function public._guard_school_columns()
returns trigger
language plpgsql
set search_path = ''
as $$
begin
  if current_user not in ('authenticated', 'anon') then
    return new;
  end if;
  if tg_op = 'INSERT' then
    if new.school_role is distinct from 'individual' or new.school_admin_id is not null
       or new.last_inactive_notify_at is not null then
      raise exception 'Không được tự đổi vai trò trường học' using errcode = '42501';
    end if;
  elsif new.school_role is distinct from old.school_role or new.school_admin_id is distinct from old.school_admin_id
        or new.last_inactive_notify_at is distinct from old.last_inactive_notify_at then
    raise exception 'Không được tự đổi vai trò trường học' using errcode = '42501';
  end if;
  return new;
end
$$;

drop trigger if exists trg_profiles_guard_school on public.profiles;
create trigger trg_profiles_guard_school
  before insert or update on public.profiles
  for each row execute function public._guard_school_columns();

-- Predicates about the caller.
-- The caller is a school administrator.
create or replace function public._is_school_admin()
returns boolean language sql stable security definer set search_path = ''
as $$ select exists (select 1 from public.profiles p where p.id = auth.uid() and p.school_role = 'admin') $$;

-- The profile is a member teacher of the caller's school.
create or replace function public._is_my_seat(p_user_id uuid)
returns boolean language sql stable security definer set search_path = ''
as $$
  select auth.uid() is not null and exists (
    select 1 from public.profiles p
    where p.id = p_user_id and p.school_role = 'seat' and p.school_admin_id = auth.uid())
$$;


-- =====================================================================================================
-- teacher_invites: a school administrator's invitation of a teacher by e-mail, single use. Made only by
-- create_teacher_invite (the server draws the token), used only by accept_invite; the administrator
-- reads and deletes their own.
-- =====================================================================================================
create table if not exists public.teacher_invites (
  id uuid primary key default gen_random_uuid(),
  admin_id uuid not null constraint teacher_invites_admin_id_fkey references public.profiles (id) on delete cascade,
  invited_email text not null,
  invited_user_id uuid constraint teacher_invites_invited_user_id_fkey references public.profiles (id) on delete set null,
  status text not null default 'pending' constraint teacher_invites_status_check
    check (status in ('pending', 'accepted', 'revoked')),
  token text not null constraint teacher_invites_token_key unique,
  invited_at timestamptz default now(),
  accepted_at timestamptz,
  revoked_at timestamptz,
  revoked_reason text
);
alter table public.teacher_invites enable row level security;
create unique index if not exists uniq_invite_pending on public.teacher_invites (admin_id, lower(invited_email))
  where status = 'pending';
create index if not exists idx_invites_admin on public.teacher_invites (admin_id);
create index if not exists idx_invites_status on public.teacher_invites (status);

revoke all on public.teacher_invites from anon, authenticated;
grant select, delete on public.teacher_invites to authenticated;
grant select on public.teacher_invites to anon;

drop policy if exists invites_admin_select on public.teacher_invites;
create policy invites_admin_select on public.teacher_invites
  for select to authenticated
  using (admin_id = (select auth.uid()));
drop policy if exists invites_admin_delete on public.teacher_invites;
create policy invites_admin_delete on public.teacher_invites
  for delete to authenticated
  using (admin_id = (select auth.uid()));

-- Before every insert: no invitation of a teacher who already belongs to the school, nor of the
-- administrator's own address. Reads sign-in addresses, hence a definer.
create or replace function public.check_teacher_invite_duplicate()
returns trigger
language plpgsql
security definer
set search_path = ''
as $$
declare
  v_admin_email text;
begin
  if exists (
    select 1 from public.profiles p join auth.users u on u.id = p.id
    where p.school_admin_id = new.admin_id and p.school_role = 'seat'
      and lower(btrim(u.email::text)) = lower(btrim(new.invited_email))
  ) then
    raise exception 'GV % đã thuộc trường của bạn — không cần mời lại', new.invited_email using errcode = '23505';
  end if;
  select u.email::text into v_admin_email from auth.users u where u.id = new.admin_id;
  if lower(btrim(v_admin_email)) = lower(btrim(new.invited_email)) then
    raise exception 'Không thể mời chính email của bạn (% là admin)', new.invited_email using errcode = '23514';
  end if;
  return new;
end
$$;

drop trigger if exists trg_check_teacher_invite_duplicate on public.teacher_invites;
create trigger trg_check_teacher_invite_duplicate
  before insert on public.teacher_invites
  for each row execute function public.check_teacher_invite_duplicate();

select public._publish_whole_rows(array['teacher_invites']);


-- =====================================================================================================
-- usage_sessions: one stretch of continuous use. Written only by usage_heartbeat; read by the user and
-- by the administrator of the user's school.
-- =====================================================================================================
create table if not exists public.usage_sessions (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null constraint usage_sessions_user_id_fkey references public.profiles (id) on delete cascade,
  started_at timestamptz not null default now(),
  last_heartbeat timestamptz not null default now(),
  duration_sec int generated always as (trunc(extract(epoch from (last_heartbeat - started_at)))::int) stored,
  user_agent text,
  created_date date not null default ((now() at time zone 'Asia/Ho_Chi_Minh')::date)
);
alter table public.usage_sessions enable row level security;
alter table public.usage_sessions alter column created_date set default ((now() at time zone 'Asia/Ho_Chi_Minh')::date);
create index if not exists idx_usage_sessions_user_date on public.usage_sessions (user_id, created_date desc);
create index if not exists idx_usage_sessions_user_beat on public.usage_sessions (user_id, last_heartbeat desc);

revoke all on public.usage_sessions from anon, authenticated;
grant select on public.usage_sessions to authenticated, anon;

drop policy if exists sessions_owner_read on public.usage_sessions;
create policy sessions_owner_read on public.usage_sessions
  for select to authenticated
  using (user_id = (select auth.uid()));
drop policy if exists sessions_admin_read on public.usage_sessions;
create policy sessions_admin_read on public.usage_sessions
  for select to authenticated
  using (public._is_my_seat(user_id));


-- =====================================================================================================
-- broadcasts: announcements. Sent only through send_broadcast; the sender reads and deletes their own,
-- each recipient reads the ones addressed to them (which also lets the realtime service deliver them).
-- =====================================================================================================
create table if not exists public.broadcasts (
  id uuid primary key default gen_random_uuid(),
  from_user_id uuid not null constraint broadcasts_from_user_id_fkey references public.profiles (id) on delete cascade,
  from_role text not null constraint broadcasts_from_role_check check (from_role in ('admin', 'teacher')),
  to_scope text not null constraint broadcasts_to_scope_check
    check (to_scope in ('specific', 'all_school', 'all_my_students', 'all_class')),
  to_user_id uuid constraint broadcasts_to_user_id_fkey references public.profiles (id) on delete cascade,
  to_class_id uuid constraint broadcasts_to_class_id_fkey references public.classes (id) on delete cascade,
  title text not null,
  content text not null,
  priority text default 'normal' constraint broadcasts_priority_check check (priority in ('normal', 'urgent')),
  created_at timestamptz default now()
);
alter table public.broadcasts enable row level security;
create index if not exists idx_broadcasts_from on public.broadcasts (from_user_id);
create index if not exists idx_broadcasts_to_user on public.broadcasts (to_user_id) where to_user_id is not null;
create index if not exists idx_broadcasts_to_class on public.broadcasts (to_class_id) where to_class_id is not null;
create index if not exists idx_broadcasts_created on public.broadcasts (created_at desc);

revoke all on public.broadcasts from anon, authenticated;
grant select, delete on public.broadcasts to authenticated;
grant select on public.broadcasts to anon;

-- The recipient rule, about the caller: the one home of who receives a broadcast (read policy,
-- get_my_broadcasts, both read marks).
create or replace function public._is_broadcast_recipient(p_from uuid, p_scope text, p_to_user uuid, p_to_class uuid)
returns boolean
language sql
stable
security definer
set search_path = ''
as $$
  select auth.uid() is not null and case p_scope
    when 'specific' then p_to_user = auth.uid()
    when 'all_school' then exists (
      select 1 from public.profiles me
      where me.id = auth.uid() and me.school_role = 'seat' and me.school_admin_id = p_from)
    when 'all_my_students' then exists (
      select 1 from public.class_members m join public.classes c on c.id = m.class_id
      where c.teacher_id = p_from and m.student_id = auth.uid() and m.status = 'approved')
    when 'all_class' then exists (
      select 1 from public.class_members m
      where m.class_id = p_to_class and m.student_id = auth.uid() and m.status = 'approved')
    else false
  end
$$;

-- The same rule for a broadcast given by id (the read marks' policy).
create or replace function public._receives_broadcast(p_broadcast_id uuid)
returns boolean language sql stable security definer set search_path = ''
as $$
  select exists (
    select 1 from public.broadcasts b
    where b.id = p_broadcast_id and public._is_broadcast_recipient(b.from_user_id, b.to_scope, b.to_user_id, b.to_class_id))
$$;

drop policy if exists broadcasts_sender_select on public.broadcasts;
create policy broadcasts_sender_select on public.broadcasts
  for select to authenticated
  using (from_user_id = (select auth.uid()));
drop policy if exists broadcasts_sender_delete on public.broadcasts;
create policy broadcasts_sender_delete on public.broadcasts
  for delete to authenticated
  using (from_user_id = (select auth.uid()));
drop policy if exists broadcasts_recipient_select on public.broadcasts;
create policy broadcasts_recipient_select on public.broadcasts
  for select to authenticated
  using (public._is_broadcast_recipient(from_user_id, to_scope, to_user_id, to_class_id));

select public._publish_whole_rows(array['broadcasts']);


-- =====================================================================================================
-- broadcast_reads: a user's read marks, only on broadcasts the user received.
-- =====================================================================================================
create table if not exists public.broadcast_reads (
  broadcast_id uuid not null constraint broadcast_reads_broadcast_id_fkey references public.broadcasts (id) on delete cascade,
  user_id uuid not null constraint broadcast_reads_user_id_fkey references public.profiles (id) on delete cascade,
  read_at timestamptz default now(),
  constraint broadcast_reads_pkey primary key (broadcast_id, user_id)
);
alter table public.broadcast_reads enable row level security;

revoke all on public.broadcast_reads from anon, authenticated;
grant select, insert, update, delete on public.broadcast_reads to authenticated;
grant select on public.broadcast_reads to anon;

drop policy if exists broadcast_reads_owner_all on public.broadcast_reads;
create policy broadcast_reads_owner_all on public.broadcast_reads
  for all to authenticated
  using (user_id = (select auth.uid()))
  with check (user_id = (select auth.uid()) and public._receives_broadcast(broadcast_id));


-- =====================================================================================================
-- results (school read): a school administrator reads the results of exams owned by their member
-- teachers.
-- =====================================================================================================
create or replace function public._school_admin_reads_exam(p_exam_id uuid)
returns boolean language sql stable security definer set search_path = ''
as $$
  select p_exam_id is not null and exists (
    select 1 from public.exams e join public.profiles p on p.id = e.owner_id
    where e.id = p_exam_id and p.school_role = 'seat' and p.school_admin_id = auth.uid())
$$;

drop policy if exists results_admin_school_read on public.results;
create policy results_admin_school_read on public.results
  for select to authenticated
  using (public._school_admin_reads_exam(exam_id));


-- =====================================================================================================
-- Hook redefined here (defined by the classes module): accepting a teacher invitation.
-- =====================================================================================================
-- Makes the caller a member teacher of the inviting administrator's school. Locks the invitation, so a
-- token is used once under concurrent accepts; every refusal leaves the invitation open. Never
-- demotes: a school administrator or a member teacher of a school is refused, a developer keeps role
-- "admin".
create or replace function public._accept_teacher_invite(p_token text)
returns jsonb
language plpgsql
volatile
security definer
set search_path = ''
as $$
declare
  v_uid uuid := auth.uid();
  v_inv public.teacher_invites%rowtype;
  v_admin public.profiles%rowtype;
  v_me public.profiles%rowtype;
  v_email text;
  v_confirmed timestamptz;
begin
  if v_uid is null then
    return jsonb_build_object('ok', false, 'error', 'Cần đăng nhập trước');
  end if;
  select * into v_inv from public.teacher_invites i where i.token = p_token for update;
  if not found then
    return jsonb_build_object('ok', false, 'error', 'Token mời không tồn tại');
  end if;
  if v_inv.status = 'accepted' then
    return jsonb_build_object('ok', false, 'error', 'Lời mời này đã được chấp nhận trước đó');
  elsif v_inv.status = 'revoked' then
    return jsonb_build_object('ok', false, 'error', 'Lời mời này đã bị thu hồi');
  elsif v_inv.status <> 'pending' then
    return jsonb_build_object('ok', false, 'error', 'Lời mời không khả dụng');
  end if;
  select u.email::text, u.email_confirmed_at into v_email, v_confirmed from auth.users u where u.id = v_uid;
  if lower(btrim(coalesce(v_email, ''))) <> lower(btrim(v_inv.invited_email)) then
    return jsonb_build_object('ok', false, 'error',
      format('Email của bạn (%s) không khớp email được mời (%s)', coalesce(v_email, ''), v_inv.invited_email));
  end if;
  select * into v_admin from public.profiles p where p.id = v_inv.admin_id;
  if not found or v_admin.school_role is distinct from 'admin' then
    return jsonb_build_object('ok', false, 'error', 'Tài khoản admin không hợp lệ');
  end if;
  if v_confirmed is null then
    return jsonb_build_object('ok', false, 'error',
      'Tài khoản của bạn chưa được xác minh — không dùng được lời mời cá nhân này');
  end if;
  select * into v_me from public.profiles p where p.id = v_uid for update;
  if not found then
    return jsonb_build_object('ok', false, 'error', 'Không tìm thấy hồ sơ của bạn');
  end if;
  if v_me.school_role in ('admin', 'seat') then
    return jsonb_build_object('ok', false, 'error', 'Tài khoản của bạn đã thuộc một trường — không nhận thêm lời mời');
  end if;

  update public.profiles p
  set role = case when p.role = 'admin' then 'admin' else 'teacher' end,
      school_role = 'seat', school_admin_id = v_inv.admin_id, last_inactive_notify_at = null
  where p.id = v_uid;
  update public.teacher_invites i set status = 'accepted', accepted_at = now(), invited_user_id = v_uid
  where i.id = v_inv.id;
  return jsonb_build_object('ok', true, 'type', 'seat', 'admin_name', v_admin.full_name);
end
$$;


-- =====================================================================================================
-- Procedures: school organisation
-- =====================================================================================================
-- A school administrator invites a teacher by e-mail: the address trimmed and lower-cased, the token
-- drawn by the server (32 lower-case hexadecimal characters from the strong random source). The
-- trigger and `uniq_invite_pending` refuse duplicates and the administrator's own address.
create or replace function public.create_teacher_invite(p_email text)
returns jsonb
language plpgsql
volatile
security definer
set search_path = ''
as $$
declare
  v_email text := lower(btrim(coalesce(p_email, '')));
  v_row public.teacher_invites%rowtype;
begin
  if auth.uid() is null then
    raise exception 'Cần đăng nhập' using errcode = '28000';
  end if;
  if not public._is_school_admin() then
    raise exception 'Chỉ admin trường mới mời được giáo viên' using errcode = '42501';
  end if;
  if v_email !~ '^[^\s@]+@[^\s@]+\.[^\s@]+$' then
    raise exception 'Email không hợp lệ' using errcode = '22023';
  end if;
  insert into public.teacher_invites as i (admin_id, invited_email, token, status)
  values (auth.uid(), v_email, replace(pg_catalog.gen_random_uuid()::text, '-', ''), 'pending')
  returning * into v_row;
  return jsonb_build_object('ok', true, 'id', v_row.id, 'invited_email', v_row.invited_email, 'token', v_row.token,
                            'status', v_row.status, 'invited_at', v_row.invited_at);
end
$$;

-- A pending invitation by its token, for the sign-in screen; callable before sign-in.
create or replace function public.get_teacher_invite_by_token(p_token text)
returns table (invite_id uuid, admin_id uuid, admin_name text, school_name text, invited_email text, status text,
               invited_at timestamptz)
language sql
stable
security definer
set search_path = ''
as $$
  select i.id, i.admin_id, p.full_name, p.school, i.invited_email, i.status, i.invited_at
  from public.teacher_invites i
  left join public.profiles p on p.id = i.admin_id
  where i.token = p_token and i.status = 'pending'
  limit 1
$$;

-- Removes a member teacher from the caller's school; the teacher keeps account, role, classes, data.
create or replace function public.revoke_seat(p_user_id uuid, p_reason text default null)
returns jsonb
language plpgsql
volatile
security definer
set search_path = ''
as $$
declare
  v_admin uuid;
begin
  if auth.uid() is null then
    return jsonb_build_object('ok', false, 'error', 'Cần đăng nhập');
  end if;
  select p.school_admin_id into v_admin from public.profiles p where p.id = p_user_id for update;
  if not found then
    return jsonb_build_object('ok', false, 'error', 'Không tìm thấy GV');
  end if;
  if v_admin is distinct from auth.uid() then
    return jsonb_build_object('ok', false, 'error', 'GV này không thuộc trường của bạn');
  end if;
  update public.profiles p set school_role = 'individual', school_admin_id = null, last_inactive_notify_at = null
  where p.id = p_user_id;
  update public.teacher_invites i
  set status = 'revoked', revoked_at = now(), revoked_reason = nullif(btrim(coalesce(p_reason, '')), '')
  where i.admin_id = auth.uid() and i.invited_user_id = p_user_id and i.status = 'accepted';
  return jsonb_build_object('ok', true);
end
$$;

-- The caller's member teachers by their accepted invitations, newest acceptance first.
create or replace function public.list_my_seats()
returns table (user_id uuid, full_name text, email text, invited_at timestamptz, accepted_at timestamptz)
language sql
stable
security definer
set search_path = ''
as $$
  select distinct on (i.invited_user_id) i.invited_user_id, p.full_name, u.email::text, i.invited_at, i.accepted_at
  from public.teacher_invites i
  join public.profiles p on p.id = i.invited_user_id
  left join auth.users u on u.id = p.id
  where i.admin_id = auth.uid() and i.status = 'accepted'
    and p.school_role = 'seat' and p.school_admin_id = auth.uid()
  order by i.invited_user_id, i.accepted_at desc
$$;

-- A member teacher's school: its administrator's name, address, school and grade.
create or replace function public.get_my_school_info()
returns jsonb
language sql
stable
security definer
set search_path = ''
as $$
  select jsonb_build_object('admin_id', a.id, 'admin_name', a.full_name, 'admin_email', u.email::text,
                            'admin_school', a.school, 'admin_grade', a.grade)
  from public.profiles me
  join public.profiles a on a.id = me.school_admin_id
  left join auth.users u on u.id = a.id
  where me.id = auth.uid() and me.school_role = 'seat'
$$;


-- =====================================================================================================
-- Procedures: presence and usage
-- =====================================================================================================
-- Marks the caller online now; a caller who hides their presence keeps an empty last_seen_at.
create or replace function public.heartbeat_presence()
returns timestamptz
language plpgsql
volatile
security definer
set search_path = ''
as $$
declare
  v_at timestamptz;
begin
  if auth.uid() is null then
    return null;
  end if;
  update public.profiles p set last_seen_at = now()
  where p.id = auth.uid() and p.presence_visible is not false
  returning p.last_seen_at into v_at;
  return v_at;
end
$$;

-- Presence of the given people that the caller may see: the caller and own member teachers.
create or replace function public.get_seat_presence(p_user_ids uuid[])
returns table (user_id uuid, last_seen_at timestamptz, presence_visible boolean)
language sql
stable
security definer
set search_path = ''
as $$
  select p.id, p.last_seen_at, p.presence_visible
  from public.profiles p
  where p.id = any (coalesce(p_user_ids, '{}'::uuid[]))
    and (p.id = auth.uid() or (p.school_role = 'seat' and p.school_admin_id = auth.uid()))
$$;

-- One usage beat: a session whose last beat is under 5 minutes old is extended, else a new one starts.
-- The caller's profile row is locked first, so concurrent first beats of one user make one session.
create or replace function public.usage_heartbeat()
returns jsonb
language plpgsql
volatile
security definer
set search_path = ''
as $$
declare
  v_uid uuid := auth.uid();
  v_id uuid;
begin
  if v_uid is null then
    return jsonb_build_object('ok', false, 'error', 'not logged in');
  end if;
  perform 1 from public.profiles p where p.id = v_uid for update;
  if not found then
    return jsonb_build_object('ok', false, 'error', 'not logged in');
  end if;
  select s.id into v_id from public.usage_sessions s
  where s.user_id = v_uid and s.last_heartbeat > now() - interval '5 minutes'
  order by s.last_heartbeat desc
  limit 1;
  if v_id is not null then
    update public.usage_sessions s set last_heartbeat = greatest(s.last_heartbeat, now()) where s.id = v_id;
    return jsonb_build_object('ok', true, 'action', 'update', 'session_id', v_id);
  end if;
  insert into public.usage_sessions (user_id) values (v_uid) returning id into v_id;
  return jsonb_build_object('ok', true, 'action', 'create', 'session_id', v_id);
end
$$;

-- The caller's usage: today, this week (from Monday), this month, the last beat and the streak of
-- consecutive days ending today (0 without use today; at most 366), all in Vietnamese dates.
create or replace function public.get_my_activity()
returns jsonb
language plpgsql
stable
security definer
set search_path = ''
as $$
declare
  v_uid uuid := auth.uid();
  v_today date := public._vn_date(now());
  v_streak int := 0;
  v_day date;
  v_out jsonb;
begin
  if v_uid is null then
    return null;
  end if;
  select jsonb_build_object(
           'today_sec', coalesce(sum(s.duration_sec) filter (where s.created_date = v_today), 0),
           'today_sessions', count(*) filter (where s.created_date = v_today),
           'week_sec', coalesce(sum(s.duration_sec) filter (
             where s.created_date >= date_trunc('week', v_today::timestamp)::date and s.created_date <= v_today), 0),
           'month_sec', coalesce(sum(s.duration_sec) filter (
             where s.created_date >= date_trunc('month', v_today::timestamp)::date and s.created_date <= v_today), 0),
           'last_seen', max(s.last_heartbeat))
    into v_out
  from public.usage_sessions s where s.user_id = v_uid;
  for v_day in
    select distinct s.created_date from public.usage_sessions s
    where s.user_id = v_uid and s.created_date <= v_today and s.created_date > v_today - 366
    order by s.created_date desc
  loop
    exit when v_day <> v_today - v_streak;
    v_streak := v_streak + 1;
  end loop;
  return v_out || jsonb_build_object('streak_days', v_streak);
end
$$;

-- The school's usage over a date range, for its administrator.
create or replace function public.get_school_activity_range(p_from date, p_to date, p_inactive_days int default 3)
returns jsonb
language plpgsql
stable
security definer
set search_path = ''
as $$
declare
  v_uid uuid := auth.uid();
  v_days int := least(greatest(coalesce(p_inactive_days, 3), 1), 366);
  v_threshold timestamptz := now() - make_interval(days => least(greatest(coalesce(p_inactive_days, 3), 1), 366));
  v_today date := public._vn_date(now());
  v_people uuid[];
  v_seats jsonb;
  v_daily jsonb;
  v_total bigint;
  v_active int;
begin
  if v_uid is null then
    return null;
  end if;
  if not public._is_school_admin() then
    return jsonb_build_object('ok', false, 'error', 'Chỉ admin trường mới truy cập được');
  end if;
  if p_from is null or p_to is null then
    return jsonb_build_object('ok', false, 'error', 'Chọn đủ 2 ngày');
  end if;
  if p_from > p_to then
    return jsonb_build_object('ok', false, 'error', 'Ngày bắt đầu phải trước ngày kết thúc');
  end if;

  select array_agg(p.id) into v_people from public.profiles p
  where p.id = v_uid or (p.school_role = 'seat' and p.school_admin_id = v_uid);

  select coalesce(jsonb_agg(to_jsonb(x) order by x.is_admin desc, x.sort_name, x.user_id), '[]'::jsonb)
    into v_seats
  from (
    select sp.user_id, coalesce(nullif(btrim(p.full_name), ''), '(chưa điền)') as full_name, u.email::text as email,
           sp.is_admin,
           coalesce(st.range_sec, 0) as range_sec, coalesce(st.session_count, 0) as session_count,
           coalesce(st.today_sec, 0) as today_sec, st.last_seen,
           (not sp.is_admin and coalesce(st.last_seen, '-infinity'::timestamptz) < v_threshold) as is_inactive,
           lower(coalesce(p.full_name, '')) as sort_name
    from (select q.id as user_id, q.id = v_uid as is_admin from unnest(v_people) as q(id)) sp
    join public.profiles p on p.id = sp.user_id
    left join auth.users u on u.id = sp.user_id
    left join lateral (
      select sum(s.duration_sec) filter (where s.created_date between p_from and p_to) as range_sec,
             count(*) filter (where s.created_date between p_from and p_to) as session_count,
             sum(s.duration_sec) filter (where s.created_date = v_today) as today_sec,
             max(s.last_heartbeat) as last_seen
      from public.usage_sessions s where s.user_id = sp.user_id
    ) st on true
  ) x;

  select coalesce(jsonb_agg(jsonb_build_object('date', d.day, 'total_sec', coalesce(t.total, 0)) order by d.day), '[]'::jsonb)
    into v_daily
  from generate_series(p_from::timestamp, p_to::timestamp, interval '1 day') as g(ts)
  cross join lateral (select g.ts::date as day) d
  left join (
    select s.created_date, sum(s.duration_sec) as total
    from public.usage_sessions s
    where s.user_id = any (v_people) and s.created_date between p_from and p_to
    group by s.created_date
  ) t on t.created_date = d.day;

  select coalesce(sum(s.duration_sec), 0), count(distinct s.user_id) into v_total, v_active
  from public.usage_sessions s
  where s.user_id = any (v_people) and s.created_date between p_from and p_to;

  return jsonb_build_object(
    'ok', true, 'seats', v_seats, 'daily', v_daily, 'total_range_sec', v_total, 'active_in_range', v_active,
    'inactive_seats', coalesce((
      select jsonb_agg(jsonb_build_object('user_id', e ->> 'user_id', 'full_name', e ->> 'full_name',
                                          'email', e ->> 'email', 'last_seen', e -> 'last_seen')
                       order by e ->> 'sort_name', e ->> 'user_id')
      from jsonb_array_elements(v_seats) e where (e ->> 'is_inactive')::boolean), '[]'::jsonb),
    'from', p_from, 'to', p_to, 'days', p_to - p_from + 1, 'inactive_threshold_days', v_days);
end
$$;

-- The caller's member teachers without a usage beat for p_days days (never used: inactive).
create or replace function public.count_inactive_seats(p_days int default 3)
returns int
language sql
stable
security definer
set search_path = ''
as $$
  select count(*)::int from public.profiles p
  where p.school_role = 'seat' and p.school_admin_id = auth.uid() and auth.uid() is not null
    and coalesce((select max(s.last_heartbeat) from public.usage_sessions s where s.user_id = p.id), '-infinity'::timestamptz)
        < now() - make_interval(days => least(greatest(coalesce(p_days, 3), 1), 366))
$$;

-- The inactive member teachers not reported in the last 12 hours.
create or replace function public.get_new_inactive_seats(p_days int default 3)
returns jsonb
language sql
stable
security definer
set search_path = ''
as $$
  select coalesce(jsonb_agg(jsonb_build_object('user_id', x.id, 'full_name', x.full_name, 'email', x.email,
                                               'last_seen', x.last_seen) order by lower(coalesce(x.full_name, '')), x.id), '[]'::jsonb)
  from (
    select p.id, p.full_name, u.email::text as email,
           (select max(s.last_heartbeat) from public.usage_sessions s where s.user_id = p.id) as last_seen
    from public.profiles p left join auth.users u on u.id = p.id
    where p.school_role = 'seat' and p.school_admin_id = auth.uid() and auth.uid() is not null
      and (p.last_inactive_notify_at is null or p.last_inactive_notify_at < now() - interval '12 hours')
  ) x
  where coalesce(x.last_seen, '-infinity'::timestamptz) < now() - make_interval(days => least(greatest(coalesce(p_days, 3), 1), 366))
$$;

-- Notes that the administrator was told about these member teachers now.
create or replace function public.mark_inactive_notified(p_user_ids uuid[])
returns jsonb
language plpgsql
volatile
security definer
set search_path = ''
as $$
begin
  if auth.uid() is null then
    return jsonb_build_object('ok', false, 'error', 'Cần đăng nhập');
  end if;
  update public.profiles p set last_inactive_notify_at = now()
  where p.id = any (coalesce(p_user_ids, '{}'::uuid[])) and p.school_role = 'seat' and p.school_admin_id = auth.uid();
  return jsonb_build_object('ok', true, 'count', coalesce(cardinality(p_user_ids), 0));
end
$$;


-- =====================================================================================================
-- Procedures: the school gradebook
-- =====================================================================================================
-- Results of students in the classes of the school's teachers (administrator and member teachers) at
-- those teachers' own exams, within optional Vietnamese date bounds, newest first.
create or replace function public.get_school_results(p_from date default null, p_to date default null, p_limit int default 1000)
returns jsonb
language plpgsql
stable
security definer
set search_path = ''
as $$
declare
  v_uid uuid := auth.uid();
  v_teachers uuid[];
  v_results jsonb;
begin
  if v_uid is null then
    return null;
  end if;
  if not public._is_school_admin() then
    return jsonb_build_object('ok', false, 'error', 'Chỉ admin trường mới xem được bảng điểm toàn trường');
  end if;
  select array_agg(p.id) into v_teachers from public.profiles p
  where p.id = v_uid or (p.school_role = 'seat' and p.school_admin_id = v_uid);

  select coalesce(jsonb_agg(to_jsonb(x) order by x.submitted_at desc, x.id, x.class_id), '[]'::jsonb) into v_results
  from (
    select r.id, r.student_id, sp.full_name as student_name, c.id as class_id, c.name as class_name,
           c.teacher_id, tp.full_name as teacher_name, r.exam_id, coalesce(e.title, r.exam_title) as exam_title,
           r.score, r.correct_count, r.total_count, r.duration_sec, r.timeout, r.submitted_at
    from public.classes c
    join public.class_members m on m.class_id = c.id
    join public.exams e on e.owner_id = c.teacher_id
    join public.results r on r.exam_id = e.id and r.student_id = m.student_id
    left join public.profiles sp on sp.id = r.student_id
    left join public.profiles tp on tp.id = c.teacher_id
    where c.teacher_id = any (v_teachers)
      and (p_from is null or r.submitted_at >= (p_from::timestamp at time zone 'Asia/Ho_Chi_Minh'))
      and (p_to is null or r.submitted_at < ((p_to + 1)::timestamp at time zone 'Asia/Ho_Chi_Minh'))
    order by r.submitted_at desc, r.id, c.id
    limit greatest(coalesce(p_limit, 1000), 0)
  ) x;

  return jsonb_build_object('ok', true, 'results', v_results, 'summary', jsonb_build_object(
    'total_results', jsonb_array_length(v_results),
    'teacher_count', cardinality(v_teachers),
    'student_count', (select count(distinct m.student_id) from public.class_members m join public.classes c on c.id = m.class_id
                      where c.teacher_id = any (v_teachers) and m.status = 'approved'),
    'class_count', (select count(*) from public.classes c where c.teacher_id = any (v_teachers))));
end
$$;


-- =====================================================================================================
-- Procedures: broadcasts
-- =====================================================================================================
-- Sends an announcement; the scope, the recipient and the texts are checked here.
create or replace function public.send_broadcast(p_to_scope text, p_title text, p_content text,
                                                 p_priority text default 'normal', p_to_user_id uuid default null,
                                                 p_to_class_id uuid default null)
returns jsonb
language plpgsql
volatile
security definer
set search_path = ''
as $$
declare
  v_uid uuid := auth.uid();
  v_me public.profiles%rowtype;
  v_title text := btrim(coalesce(p_title, ''));
  v_content text := btrim(coalesce(p_content, ''));
  v_priority text := coalesce(nullif(btrim(coalesce(p_priority, '')), ''), 'normal');
  v_count int;
  v_id uuid;
begin
  if v_uid is null then
    return jsonb_build_object('ok', false, 'error', 'Cần đăng nhập');
  end if;
  select * into v_me from public.profiles p where p.id = v_uid;
  if not found or v_me.role not in ('teacher', 'admin') then
    return jsonb_build_object('ok', false, 'error', 'Chỉ GV/Admin gửi được broadcast');
  end if;
  if p_to_scope is null or p_to_scope not in ('specific', 'all_school', 'all_my_students', 'all_class') then
    return jsonb_build_object('ok', false, 'error', 'Chọn người nhận');
  end if;
  if v_priority not in ('normal', 'urgent') then
    return jsonb_build_object('ok', false, 'error', 'Độ ưu tiên không hợp lệ');
  end if;
  if v_title = '' then
    return jsonb_build_object('ok', false, 'error', 'Nhập tiêu đề');
  end if;
  if char_length(v_title) > 120 then
    return jsonb_build_object('ok', false, 'error', 'Tiêu đề tối đa 120 ký tự');
  end if;
  if char_length(v_content) < 5 then
    return jsonb_build_object('ok', false, 'error', 'Nội dung ít nhất 5 ký tự');
  end if;
  if char_length(v_content) > 2000 then
    return jsonb_build_object('ok', false, 'error', 'Nội dung tối đa 2000 ký tự');
  end if;

  if p_to_scope = 'specific' then
    if p_to_user_id is null then
      return jsonb_build_object('ok', false, 'error', 'Scope specific cần to_user_id');
    end if;
    if not (public._is_my_seat(p_to_user_id) or exists (
      select 1 from public.class_members m join public.classes c on c.id = m.class_id
      where c.teacher_id = v_uid and m.student_id = p_to_user_id and m.status = 'approved')) then
      return jsonb_build_object('ok', false, 'error', 'Người nhận không thuộc lớp hoặc trường của bạn');
    end if;
    v_count := 1;
  elsif p_to_scope = 'all_school' then
    if v_me.school_role is distinct from 'admin' then
      return jsonb_build_object('ok', false, 'error', 'Chỉ admin trường mới gửi được cho cả trường');
    end if;
    select count(*) into v_count from public.profiles p where p.school_role = 'seat' and p.school_admin_id = v_uid;
  elsif p_to_scope = 'all_class' then
    if p_to_class_id is null then
      return jsonb_build_object('ok', false, 'error', 'Scope all_class cần to_class_id');
    end if;
    if not exists (select 1 from public.classes c where c.id = p_to_class_id and c.teacher_id = v_uid) then
      return jsonb_build_object('ok', false, 'error', 'Bạn không dạy lớp này');
    end if;
    select count(*) into v_count from public.class_members m where m.class_id = p_to_class_id and m.status = 'approved';
  else
    select count(distinct m.student_id) into v_count
    from public.class_members m join public.classes c on c.id = m.class_id
    where c.teacher_id = v_uid and m.status = 'approved';
  end if;

  insert into public.broadcasts (from_user_id, from_role, to_scope, to_user_id, to_class_id, title, content, priority)
  values (v_uid, case when v_me.school_role = 'admin' then 'admin' else 'teacher' end, p_to_scope,
          case when p_to_scope = 'specific' then p_to_user_id end,
          case when p_to_scope = 'all_class' then p_to_class_id end,
          v_title, v_content, v_priority)
  returning id into v_id;
  return jsonb_build_object('ok', true, 'broadcast_id', v_id, 'recipient_count', v_count);
end
$$;

-- The broadcasts the caller received, newest first, with the caller's read mark.
create or replace function public.get_my_broadcasts(p_limit int default 50, p_unread_only boolean default false)
returns table (id uuid, from_user_id uuid, from_name text, from_role text, to_scope text, title text, content text,
               priority text, created_at timestamptz, read_at timestamptz)
language sql
stable
security definer
set search_path = ''
as $$
  select b.id, b.from_user_id, coalesce(nullif(btrim(p.full_name), ''), u.email::text), b.from_role, b.to_scope,
         b.title, b.content, b.priority, b.created_at, rd.read_at
  from public.broadcasts b
  left join public.profiles p on p.id = b.from_user_id
  left join auth.users u on u.id = b.from_user_id
  left join public.broadcast_reads rd on rd.broadcast_id = b.id and rd.user_id = auth.uid()
  where auth.uid() is not null
    and public._is_broadcast_recipient(b.from_user_id, b.to_scope, b.to_user_id, b.to_class_id)
    and (not coalesce(p_unread_only, false) or rd.read_at is null)
  order by b.created_at desc, b.id
  limit least(greatest(coalesce(p_limit, 50), 0), 500)
$$;

-- Marks one received broadcast read now (again: the latest time stays).
create or replace function public.mark_broadcast_read(p_broadcast_id uuid)
returns jsonb
language plpgsql
volatile
security definer
set search_path = ''
as $$
begin
  if auth.uid() is null then
    return jsonb_build_object('ok', false, 'error', 'Cần đăng nhập');
  end if;
  if not public._receives_broadcast(p_broadcast_id) then
    return jsonb_build_object('ok', false, 'error', 'Không tìm thấy thông báo');
  end if;
  insert into public.broadcast_reads as r (broadcast_id, user_id, read_at) values (p_broadcast_id, auth.uid(), now())
  on conflict (broadcast_id, user_id) do update set read_at = now();
  return jsonb_build_object('ok', true);
end
$$;

-- Marks every received broadcast without a mark read now.
create or replace function public.mark_all_broadcasts_read()
returns jsonb
language plpgsql
volatile
security definer
set search_path = ''
as $$
declare
  v_n int;
begin
  if auth.uid() is null then
    return jsonb_build_object('ok', false, 'error', 'Cần đăng nhập');
  end if;
  insert into public.broadcast_reads (broadcast_id, user_id, read_at)
  select b.id, auth.uid(), now() from public.broadcasts b
  where public._is_broadcast_recipient(b.from_user_id, b.to_scope, b.to_user_id, b.to_class_id)
    and not exists (select 1 from public.broadcast_reads r where r.broadcast_id = b.id and r.user_id = auth.uid())
  on conflict do nothing;
  get diagnostics v_n = row_count;
  return jsonb_build_object('ok', true, 'marked', v_n);
end
$$;


-- =====================================================================================================
-- Function rights: signed-in users call the procedures and the predicates the policies ask; anonymous
-- callers only look a teacher invitation up; the trigger functions and the date helper are nobody's.
-- =====================================================================================================
revoke execute on all functions in schema public from public, anon;
grant execute on function
  public._is_school_admin(),
  public._is_my_seat(uuid),
  public._is_broadcast_recipient(uuid, text, uuid, uuid),
  public._receives_broadcast(uuid),
  public._school_admin_reads_exam(uuid),
  public.create_teacher_invite(text),
  public.get_teacher_invite_by_token(text),
  public.revoke_seat(uuid, text),
  public.list_my_seats(),
  public.get_my_school_info(),
  public.heartbeat_presence(),
  public.get_seat_presence(uuid[]),
  public.usage_heartbeat(),
  public.get_my_activity(),
  public.get_school_activity_range(date, date, int),
  public.count_inactive_seats(int),
  public.get_new_inactive_seats(int),
  public.mark_inactive_notified(uuid[]),
  public.get_school_results(date, date, int),
  public.send_broadcast(text, text, text, text, uuid, uuid),
  public.get_my_broadcasts(int, boolean),
  public.mark_broadcast_read(uuid),
  public.mark_all_broadcasts_read()
  to authenticated;
grant execute on function public.get_teacher_invite_by_token(text) to anon;
revoke execute on function public._guard_school_columns(), public.check_teacher_invite_duplicate(), public._vn_date(timestamptz)
  from authenticated;

notify pgrst, 'reload schema';
