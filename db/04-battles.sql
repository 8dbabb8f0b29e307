-- =====================================================================================================
-- 04 · THI ĐẤU: phòng đấu, người chơi, điểm danh và bảng xếp hạng của lớp
-- =====================================================================================================

-- ---- Preamble: functions of this module are dropped (every overload) and created again below; the
-- cascade takes the policies and triggers that call them, which this module re-creates on every run.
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
        'is_battle_host', 'is_battle_participant', 'battle_rooms_before_write', 'battle_participants_before_write',
        'join_battle_by_code', 'list_battles_for_student', 'list_battles_for_teacher', 'auto_end_expired_battles',
        'get_battle_attendance', 'get_class_leaderboard'
      ])
  loop
    execute format('drop function if exists public.%I(%s) cascade', r.proname, r.args);
  end loop;
end
$$;


-- =====================================================================================================
-- battle_rooms: one live battle a teacher hosts, with a copy of the exam taken at creation. The server
-- keeps the clock of the room: it stamps the start and the end, and a finished room stays finished.
-- =====================================================================================================
create table if not exists public.battle_rooms (
  id uuid primary key default gen_random_uuid(),
  code text not null constraint battle_rooms_code_key unique,
  host_id uuid not null constraint battle_rooms_host_id_fkey references public.profiles (id) on delete cascade,
  host_name text,
  exam_title text not null,
  exam_snapshot jsonb not null,
  total_questions int not null,
  duration_min int not null default 30,
  status text not null default 'waiting',
  started_at timestamptz,
  ended_at timestamptz,
  created_at timestamptz not null default now(),
  class_id uuid constraint battle_rooms_class_id_fkey references public.classes (id) on delete cascade,
  invited_user_ids uuid[]
);
alter table public.battle_rooms enable row level security;
alter table public.battle_rooms add column if not exists class_id uuid
  constraint battle_rooms_class_id_fkey references public.classes (id) on delete cascade;
alter table public.battle_rooms add column if not exists invited_user_ids uuid[];
alter table public.battle_rooms drop constraint if exists battle_rooms_status_check;
alter table public.battle_rooms add constraint battle_rooms_status_check
  check (status in ('waiting', 'in_progress', 'ended', 'cancelled'));
create index if not exists idx_battle_rooms_code on public.battle_rooms (code);
create index if not exists idx_battle_rooms_status on public.battle_rooms (status, created_at desc);
create index if not exists idx_battle_rooms_host on public.battle_rooms (host_id);
create index if not exists idx_battle_rooms_class on public.battle_rooms (class_id, status, created_at desc);
create index if not exists idx_battle_rooms_invited on public.battle_rooms using gin (invited_user_ids);

revoke all on public.battle_rooms from anon, authenticated;
grant select, insert, update, delete on public.battle_rooms to authenticated;
grant select on public.battle_rooms to anon;


-- =====================================================================================================
-- battle_participants: one row per player and room. Players join through join_battle_by_code; the host
-- may add only themselves. A player writes the start mark and the result on their own row; the trigger
-- below decides what such a write may change.
-- =====================================================================================================
create table if not exists public.battle_participants (
  battle_id uuid not null constraint battle_participants_battle_id_fkey references public.battle_rooms (id) on delete cascade,
  user_id uuid not null constraint battle_participants_user_id_fkey references public.profiles (id) on delete cascade,
  full_name text,
  joined_at timestamptz not null default now(),
  started_at timestamptz,
  submitted_at timestamptz,
  score numeric,
  correct_count int,
  total_questions int,
  time_taken_seconds int,
  constraint battle_participants_pkey primary key (battle_id, user_id)
);
alter table public.battle_participants enable row level security;
create index if not exists idx_battle_participants_user on public.battle_participants (user_id, joined_at desc);

revoke all on public.battle_participants from anon, authenticated;
grant select, insert, update, delete on public.battle_participants to authenticated;
grant select on public.battle_participants to anon;


-- =====================================================================================================
-- The room relations of the caller, asked by the policies of both tables (a policy never selects from
-- its own table): the caller hosts the room; the caller has a row in the room.
-- =====================================================================================================
create or replace function public.is_battle_host(p_battle_id uuid)
returns boolean language sql stable security definer set search_path = ''
as $$
  select exists (select 1 from public.battle_rooms r where r.id = p_battle_id and r.host_id = auth.uid())
$$;

create or replace function public.is_battle_participant(p_battle_id uuid)
returns boolean language sql stable security definer set search_path = ''
as $$
  select exists (
    select 1 from public.battle_participants bp where bp.battle_id = p_battle_id and bp.user_id = auth.uid())
$$;


-- =====================================================================================================
-- Policies (all re-created on every run: earlier modules' preambles drop the predicates with cascade).
-- =====================================================================================================
drop policy if exists "Battle rooms read" on public.battle_rooms;
create policy "Battle rooms read" on public.battle_rooms
  for select to authenticated
  using (host_id = (select auth.uid())
         or public.is_battle_participant(id)
         or (class_id is not null and public.has_approved_membership(class_id)));
drop policy if exists "Battle rooms host insert" on public.battle_rooms;
create policy "Battle rooms host insert" on public.battle_rooms
  for insert to authenticated
  with check (host_id = (select auth.uid()) and (class_id is null or public.is_teacher_of_class(class_id)));
drop policy if exists "Battle rooms host update" on public.battle_rooms;
create policy "Battle rooms host update" on public.battle_rooms
  for update to authenticated
  using (host_id = (select auth.uid()))
  with check (host_id = (select auth.uid()) and (class_id is null or public.is_teacher_of_class(class_id)));
drop policy if exists "Battle rooms host delete" on public.battle_rooms;
create policy "Battle rooms host delete" on public.battle_rooms
  for delete to authenticated
  using (host_id = (select auth.uid()));

drop policy if exists "Battle participants read" on public.battle_participants;
create policy "Battle participants read" on public.battle_participants
  for select to authenticated
  using (public.is_battle_host(battle_id) or public.is_battle_participant(battle_id));
drop policy if exists "Battle participants host joins" on public.battle_participants;
create policy "Battle participants host joins" on public.battle_participants
  for insert to authenticated
  with check (user_id = (select auth.uid()) and public.is_battle_host(battle_id));
drop policy if exists "Battle participants own update" on public.battle_participants;
create policy "Battle participants own update" on public.battle_participants
  for update to authenticated
  using (user_id = (select auth.uid()))
  with check (user_id = (select auth.uid()));


-- =====================================================================================================
-- Triggers. A room's start and end times are the server's: entering "in_progress" stamps started_at,
-- entering "ended" or "cancelled" stamps ended_at, and whatever times a client sends are ignored; a
-- finished room never changes its status again.
-- =====================================================================================================
create or replace function public.battle_rooms_before_write()
returns trigger
language plpgsql
security invoker
set search_path = ''
as $$
begin
  if tg_op = 'INSERT' then
    new.started_at := case when new.status = 'in_progress' then now() end;
    new.ended_at := case when new.status in ('ended', 'cancelled') then now() end;
    return new;
  end if;
  if old.status in ('ended', 'cancelled') and new.status is distinct from old.status then
    raise exception '%', case when old.status = 'ended' then 'Phòng đấu đã kết thúc' else 'Phòng đấu đã bị huỷ' end
      using errcode = '55000';
  end if;
  new.started_at := case when new.status = 'in_progress' and old.status is distinct from 'in_progress' then now()
                         else old.started_at end;
  new.ended_at := case when new.status in ('ended', 'cancelled') and old.status not in ('ended', 'cancelled') then now()
                       else old.ended_at end;
  return new;
end
$$;

drop trigger if exists battle_rooms_server_times on public.battle_rooms;
create trigger battle_rooms_server_times
  before insert or update on public.battle_rooms
  for each row execute function public.battle_rooms_before_write();

-- A player's row: who and when they joined never change; the start mark is set once, to the server's
-- time; the result counts only in the write that first sets submitted_at, graded here from the room's
-- question count, and never changes afterwards. A submission after the room has ended still counts.
create or replace function public.battle_participants_before_write()
returns trigger
language plpgsql
security definer
set search_path = ''
as $$
declare
  v_total int;
begin
  if tg_op = 'INSERT' then
    new.joined_at := now();
    new.started_at := null;
    new.submitted_at := null;
    new.score := null;
    new.correct_count := null;
    new.total_questions := null;
    new.time_taken_seconds := null;
    return new;
  end if;

  new.battle_id := old.battle_id;
  new.user_id := old.user_id;
  new.joined_at := old.joined_at;
  new.full_name := old.full_name;
  new.started_at := case when old.started_at is null and new.started_at is not null then now() else old.started_at end;

  if old.submitted_at is null and new.submitted_at is not null then
    select r.total_questions into v_total from public.battle_rooms r where r.id = old.battle_id;
    v_total := coalesce(v_total, 0);
    if new.correct_count is null or new.correct_count < 0 or new.correct_count > v_total then
      raise exception 'Số câu đúng không hợp lệ' using errcode = '22023';
    end if;
    new.submitted_at := now();
    new.total_questions := v_total;
    new.score := case when v_total > 0 then round(new.correct_count::numeric / v_total * 10, 2) else 0 end;
    new.time_taken_seconds := case when new.time_taken_seconds < 0 then 0 else new.time_taken_seconds end;
  else
    new.submitted_at := old.submitted_at;
    new.score := old.score;
    new.correct_count := old.correct_count;
    new.total_questions := old.total_questions;
    new.time_taken_seconds := old.time_taken_seconds;
  end if;
  return new;
end
$$;

drop trigger if exists battle_participants_guard on public.battle_participants;
create trigger battle_participants_guard
  before insert or update on public.battle_participants
  for each row execute function public.battle_participants_before_write();


-- ---- Realtime: host and players follow a room through the changes of both tables.
select public._publish_whole_rows(array['battle_rooms', 'battle_participants']);


-- =====================================================================================================
-- Remote procedures. Joining never raises for an expected refusal: {ok false, error}.
-- =====================================================================================================

-- A student joins a room by its code (trimmed, without case), while it is waiting or running. Joining
-- again changes nothing.
create or replace function public.join_battle_by_code(p_code text)
returns jsonb
language plpgsql
security definer
set search_path = ''
as $$
declare
  v_uid uuid := auth.uid();
  v_room public.battle_rooms%rowtype;
  v_name text;
begin
  if v_uid is null then
    return jsonb_build_object('ok', false, 'error', 'Chưa đăng nhập');
  end if;
  select * into v_room from public.battle_rooms r
  where upper(r.code) = upper(btrim(coalesce(p_code, '')));
  if not found then
    return jsonb_build_object('ok', false, 'error', 'Phòng đấu không tồn tại');
  end if;
  if v_room.status = 'ended' then
    return jsonb_build_object('ok', false, 'error', 'Phòng đấu đã kết thúc');
  elsif v_room.status = 'cancelled' then
    return jsonb_build_object('ok', false, 'error', 'Phòng đấu đã bị huỷ');
  end if;
  if coalesce(cardinality(v_room.invited_user_ids), 0) > 0 and not (v_uid = any (v_room.invited_user_ids)) then
    return jsonb_build_object('ok', false, 'error', 'Bạn không có trong danh sách được mời');
  end if;
  if v_room.class_id is not null and not exists (
       select 1 from public.class_members m
       where m.class_id = v_room.class_id and m.student_id = v_uid and m.status = 'approved') then
    return jsonb_build_object('ok', false, 'error', 'Bạn không thuộc lớp này');
  end if;

  select coalesce(nullif(btrim(p.full_name), ''), 'Học sinh') into v_name from public.profiles p where p.id = v_uid;
  insert into public.battle_participants (battle_id, user_id, full_name)
  values (v_room.id, v_uid, coalesce(v_name, 'Học sinh'))
  on conflict (battle_id, user_id) do nothing;
  return jsonb_build_object('ok', true, 'room_id', v_room.id, 'host_name', v_room.host_name,
    'exam_title', v_room.exam_title, 'status', v_room.status);
end
$$;

-- Open rooms of the caller's classes (approved membership) that invite the caller, newest first.
create or replace function public.list_battles_for_student()
returns table (id uuid, code text, exam_title text, host_name text, total_questions int, duration_min int,
               status text, class_id uuid, class_name text, created_at timestamptz, already_joined boolean)
language sql
stable
security definer
set search_path = ''
as $$
  select r.id, r.code, r.exam_title, r.host_name, r.total_questions, r.duration_min, r.status, r.class_id,
         c.name, r.created_at,
         exists (select 1 from public.battle_participants bp where bp.battle_id = r.id and bp.user_id = auth.uid())
  from public.battle_rooms r
  join public.classes c on c.id = r.class_id
  join public.class_members m on m.class_id = r.class_id and m.student_id = auth.uid() and m.status = 'approved'
  where r.status in ('waiting', 'in_progress')
    and (coalesce(cardinality(r.invited_user_ids), 0) = 0 or auth.uid() = any (r.invited_user_ids))
  order by r.created_at desc, r.id
  limit 20
$$;

-- The caller's rooms with their head counts, newest first.
create or replace function public.list_battles_for_teacher()
returns table (id uuid, code text, exam_title text, total_questions int, duration_min int, status text,
               class_id uuid, class_name text, participant_count int, finished_count int,
               created_at timestamptz, started_at timestamptz, ended_at timestamptz)
language sql
stable
security definer
set search_path = ''
as $$
  select r.id, r.code, r.exam_title, r.total_questions, r.duration_min, r.status, r.class_id, c.name,
         (select count(*)::int from public.battle_participants bp where bp.battle_id = r.id),
         (select count(*)::int from public.battle_participants bp where bp.battle_id = r.id and bp.submitted_at is not null),
         r.created_at, r.started_at, r.ended_at
  from public.battle_rooms r
  left join public.classes c on c.id = r.class_id
  where r.host_id = auth.uid()
  order by r.created_at desc, r.id
  limit 50
$$;

-- Ends every timed running room whose time is up, by the server's clock. One guarded update: callers
-- racing each other end each room once (the loser re-reads the row and no longer finds it running).
create or replace function public.auto_end_expired_battles()
returns int
language plpgsql
volatile
security definer
set search_path = ''
as $$
declare
  v_count int;
begin
  if auth.uid() is null then
    return 0;
  end if;
  update public.battle_rooms r set status = 'ended'
  where r.status = 'in_progress' and r.started_at is not null and r.duration_min > 0
    and r.started_at + make_interval(mins => r.duration_min) < now();
  get diagnostics v_count = row_count;
  return v_count;
end
$$;

-- Who of the room's target group submitted, joined without submitting or never came; the host only.
create or replace function public.get_battle_attendance(p_battle_id uuid)
returns table (user_id uuid, full_name text, status text, score numeric, joined_at timestamptz,
               submitted_at timestamptz)
language sql
stable
security definer
set search_path = ''
as $$
  with room as (
    select r.id, r.class_id, r.invited_user_ids from public.battle_rooms r
    where r.id = p_battle_id and r.host_id = auth.uid()
  ), target as (
    select distinct u.uid from room, unnest(room.invited_user_ids) as u (uid)
    where coalesce(cardinality(room.invited_user_ids), 0) > 0
    union
    select m.student_id from room join public.class_members m on m.class_id = room.class_id and m.status = 'approved'
    where coalesce(cardinality(room.invited_user_ids), 0) = 0
  ), listed as (
    select t.uid,
           coalesce(nullif(btrim(p.full_name), ''), '(không tên)') as name,
           case when bp.submitted_at is not null then 'submitted'
                when bp.user_id is not null then 'joined_no_submit'
                else 'absent' end as state,
           bp.score, bp.joined_at, bp.submitted_at
    from target t
    left join public.profiles p on p.id = t.uid
    left join public.battle_participants bp on bp.battle_id = p_battle_id and bp.user_id = t.uid
  )
  select l.uid, l.name, l.state, l.score, l.joined_at, l.submitted_at
  from listed l
  order by case l.state when 'submitted' then 0 when 'joined_no_submit' then 1 else 2 end,
           l.score desc nulls last, l.name, l.uid
$$;

-- The class's ranking over a window of days (null: 30; 0 or less: all time): every scored result of each
-- approved member, whatever the exam (personal practice and results the student erased included), plus
-- their submitted battle scores in this class's rooms. Only the class's teacher and its approved members
-- get rows; members without a score in the window are not listed.
create or replace function public.get_class_leaderboard(p_class_id uuid, p_days int default 30)
returns table (user_id uuid, full_name text, total_exams int, avg_score numeric, total_score numeric,
               last_activity timestamptz)
language sql
stable
security definer
set search_path = ''
as $$
  with allowed as (
    select 1 where public.is_teacher_of_class(p_class_id) or exists (
      select 1 from public.class_members m
      where m.class_id = p_class_id and m.student_id = auth.uid() and m.status = 'approved')
  ), since as (
    select case when greatest(coalesce(p_days, 30), 0) = 0 then '-infinity'::timestamptz
                else now() - make_interval(days => greatest(coalesce(p_days, 30), 0)) end as t
  ), members as (
    select m.student_id from allowed, public.class_members m
    where m.class_id = p_class_id and m.status = 'approved'
  ), scores as (
    select r.student_id as uid, r.score, r.submitted_at
    from public.results r join members on members.student_id = r.student_id, since
    where r.score is not null and r.submitted_at >= since.t
    union all
    select bp.user_id, bp.score, bp.submitted_at
    from public.battle_participants bp
    join public.battle_rooms br on br.id = bp.battle_id and br.class_id = p_class_id
    join members on members.student_id = bp.user_id, since
    where bp.submitted_at is not null and bp.score is not null and bp.submitted_at >= since.t
  )
  select s.uid, coalesce(nullif(btrim(p.full_name), ''), '(không tên)'), count(*)::int,
         round(avg(s.score), 2), sum(s.score), max(s.submitted_at)
  from scores s
  left join public.profiles p on p.id = s.uid
  group by s.uid, p.full_name
  order by round(avg(s.score), 2) desc, count(*) desc, coalesce(nullif(btrim(p.full_name), ''), '(không tên)'), s.uid
  limit 50
$$;


-- =====================================================================================================
-- Function rights: signed-in users call the procedures and the room predicates the policies ask; the
-- trigger functions are for nobody.
-- =====================================================================================================
revoke execute on all functions in schema public from public, anon;
grant execute on function
  public.is_battle_host(uuid),
  public.is_battle_participant(uuid),
  public.join_battle_by_code(text),
  public.list_battles_for_student(),
  public.list_battles_for_teacher(),
  public.auto_end_expired_battles(),
  public.get_battle_attendance(uuid),
  public.get_class_leaderboard(uuid, int)
  to authenticated;
revoke execute on function
  public.battle_rooms_before_write(),
  public.battle_participants_before_write()
  from authenticated;

notify pgrst, 'reload schema';
