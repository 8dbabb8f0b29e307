-- =====================================================================================================
-- 02 · LỚP HỌC: lớp, thành viên và yêu cầu vào lớp, lời mời qua liên kết
-- =====================================================================================================

-- ---- Preamble: functions of this module are dropped (every overload) and created again below; the
-- cascade takes the policies that call them, which this module re-creates on every run. The class
-- predicates of the core module are hooks this module redefines: they are not dropped here.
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
        'has_membership_in_class', '_accept_teacher_invite',
        'request_join_class', 'review_class_member', 'count_pending_members', 'list_pending_members',
        'get_class_member_emails', 'kick_class_member', 'get_invite_by_token', 'accept_invite'
      ])
  loop
    execute format('drop function if exists public.%I(%s) cascade', r.proname, r.args);
  end loop;
end
$$;


-- =====================================================================================================
-- Hooks defined here: accepting a token that is no class invitation (redefined by the school module,
-- whose teacher invitations share the token format). Neutral: no such invitation.
-- =====================================================================================================
create or replace function public._accept_teacher_invite(p_token text)
returns jsonb language sql volatile security definer set search_path = ''
as $$ select jsonb_build_object('ok', false, 'error', 'Token mời không tồn tại') $$;


-- =====================================================================================================
-- classes: a teacher's class; students find it by its six-hex join code (matched without case).
-- =====================================================================================================
create table if not exists public.classes (
  id uuid primary key default uuid_generate_v4(),
  teacher_id uuid not null constraint classes_teacher_id_fkey references public.profiles (id) on delete cascade,
  name text not null,
  subject text,
  join_code text constraint classes_join_code_key unique default substr(md5(random()::text), 1, 6),
  created_at timestamptz default now(),
  requires_approval boolean not null default false
);
alter table public.classes enable row level security;
alter table public.classes add column if not exists requires_approval boolean not null default false;
-- Codes are matched without case, so they are unique without case too.
create unique index if not exists ux_classes_join_code_lower on public.classes (lower(join_code));
create index if not exists idx_classes_teacher on public.classes (teacher_id);

revoke all on public.classes from anon, authenticated;
grant select, insert, update, delete on public.classes to authenticated;
grant select on public.classes to anon;


-- =====================================================================================================
-- class_members: one row per student and class with its approval state. Rows are made only by
-- request_join_class and accept_invite; states change only through the procedures.
-- =====================================================================================================
create table if not exists public.class_members (
  class_id uuid not null constraint class_members_class_id_fkey references public.classes (id) on delete cascade,
  student_id uuid not null constraint class_members_student_id_fkey references public.profiles (id) on delete cascade,
  joined_at timestamptz default now(),
  status text not null default 'approved',
  requested_at timestamptz default now(),
  reviewed_at timestamptz,
  -- Set null when the reviewer's account goes: a membership never blocks an account deletion.
  reviewed_by uuid constraint class_members_reviewed_by_fkey references public.profiles (id) on delete set null,
  kick_reason text,
  constraint class_members_pkey primary key (class_id, student_id)
);
alter table public.class_members enable row level security;
alter table public.class_members add column if not exists status text not null default 'approved';
alter table public.class_members add column if not exists requested_at timestamptz default now();
alter table public.class_members add column if not exists reviewed_at timestamptz;
alter table public.class_members add column if not exists reviewed_by uuid
  constraint class_members_reviewed_by_fkey references public.profiles (id) on delete set null;
alter table public.class_members add column if not exists kick_reason text;
alter table public.class_members drop constraint if exists class_members_status_check;
alter table public.class_members add constraint class_members_status_check
  check (status in ('pending', 'approved', 'rejected', 'kicked'));
create index if not exists idx_class_members_status on public.class_members (class_id, status);
create index if not exists idx_class_members_student on public.class_members (student_id);

revoke all on public.class_members from anon, authenticated;
grant select, insert, update, delete on public.class_members to authenticated;
grant select on public.class_members to anon;


-- =====================================================================================================
-- class_invites: invitation links of a class, optionally bound to one e-mail address; single use.
-- =====================================================================================================
create table if not exists public.class_invites (
  id uuid primary key default uuid_generate_v4(),
  class_id uuid not null constraint class_invites_class_id_fkey references public.classes (id) on delete cascade,
  invited_by uuid not null constraint class_invites_invited_by_fkey references public.profiles (id) on delete cascade,
  email text,
  token text not null constraint class_invites_token_key unique,
  status text not null default 'pending',
  -- Set null when the student's account goes: a used invitation never blocks an account deletion.
  accepted_by uuid constraint class_invites_accepted_by_fkey references public.profiles (id) on delete set null,
  accepted_at timestamptz,
  expires_at timestamptz not null default now() + interval '30 days',
  created_at timestamptz not null default now()
);
alter table public.class_invites enable row level security;
create index if not exists idx_invites_token on public.class_invites (token);
create index if not exists idx_invites_class on public.class_invites (class_id);
create index if not exists idx_invites_email on public.class_invites (email);

revoke all on public.class_invites from anon, authenticated;
grant select, insert, update, delete on public.class_invites to authenticated;
grant select on public.class_invites to anon;


-- =====================================================================================================
-- The class relations of the caller: the core module's hooks, answered over these tables. A student's
-- membership counts while it is approved or pending; a teacher sees every student with a row of any
-- status in their classes.
-- =====================================================================================================
create or replace function public.is_teacher_of_class(p_class_id uuid)
returns boolean language sql stable security definer set search_path = ''
as $$
  select exists (select 1 from public.classes c where c.id = p_class_id and c.teacher_id = auth.uid())
$$;

create or replace function public.is_member_of_class(p_class_id uuid)
returns boolean language sql stable security definer set search_path = ''
as $$
  select exists (
    select 1 from public.class_members m
    where m.class_id = p_class_id and m.student_id = auth.uid() and m.status in ('approved', 'pending'))
$$;

create or replace function public.is_teacher_of_student(p_student_id uuid)
returns boolean language sql stable security definer set search_path = ''
as $$
  select exists (
    select 1 from public.class_members m
    join public.classes c on c.id = m.class_id
    where m.student_id = p_student_id and c.teacher_id = auth.uid())
$$;

create or replace function public.is_teacher_of_my_class(p_teacher_id uuid)
returns boolean language sql stable security definer set search_path = ''
as $$
  select exists (
    select 1 from public.class_members m
    join public.classes c on c.id = m.class_id
    where m.student_id = auth.uid() and m.status in ('approved', 'pending') and c.teacher_id = p_teacher_id)
$$;

create or replace function public.has_membership_with_teacher(p_teacher_id uuid)
returns boolean language sql stable security definer set search_path = ''
as $$
  select exists (
    select 1 from public.class_members m
    join public.classes c on c.id = m.class_id
    where m.student_id = auth.uid() and c.teacher_id = p_teacher_id)
$$;

create or replace function public._classes_taught(p_teacher uuid)
returns int language sql stable security definer set search_path = ''
as $$
  select count(*)::int from public.classes c where c.teacher_id = p_teacher
$$;

-- The caller has a membership row of any status in the class: a student reads the name of a class they
-- joined, asked to join or were removed from.
create or replace function public.has_membership_in_class(p_class_id uuid)
returns boolean language sql stable security definer set search_path = ''
as $$
  select exists (select 1 from public.class_members m where m.class_id = p_class_id and m.student_id = auth.uid())
$$;


-- =====================================================================================================
-- Policies (all re-created on every run: the core module's preamble drops the predicates with cascade).
-- =====================================================================================================
drop policy if exists classes_teacher_modify on public.classes;
create policy classes_teacher_modify on public.classes
  for all to authenticated
  using (teacher_id = (select auth.uid()))
  with check (teacher_id = (select auth.uid()));
drop policy if exists classes_member_select on public.classes;
create policy classes_member_select on public.classes
  for select to authenticated
  using (public.has_membership_in_class(id));

drop policy if exists class_members_select_v2 on public.class_members;
create policy class_members_select_v2 on public.class_members
  for select to authenticated
  using (student_id = (select auth.uid()) or public.is_teacher_of_class(class_id));
drop policy if exists class_members_delete_v2 on public.class_members;
create policy class_members_delete_v2 on public.class_members
  for delete to authenticated
  using (student_id = (select auth.uid()) or public.is_teacher_of_class(class_id));

drop policy if exists "Teachers see own invites" on public.class_invites;
create policy "Teachers see own invites" on public.class_invites
  for select to authenticated
  using (invited_by = (select auth.uid()));
drop policy if exists "Teachers create invites" on public.class_invites;
create policy "Teachers create invites" on public.class_invites
  for insert to authenticated
  with check (invited_by = (select auth.uid()) and public.is_teacher_of_class(class_id));
drop policy if exists "Teachers delete invites" on public.class_invites;
create policy "Teachers delete invites" on public.class_invites
  for delete to authenticated
  using (invited_by = (select auth.uid()));

-- Students hear of their status changes, teachers of new requests.
select public._publish_whole_rows(array['class_members']);


-- =====================================================================================================
-- Remote procedures. Those answering an object never raise for an expected refusal: {ok false, error}.
-- =====================================================================================================

-- A student asks to join a class by its code (trimmed, without case).
create or replace function public.request_join_class(p_join_code text)
returns jsonb
language plpgsql
security definer
set search_path = ''
as $$
declare
  v_uid uuid := auth.uid();
  v_class public.classes%rowtype;
  v_status text;
begin
  if v_uid is null then
    return jsonb_build_object('ok', false, 'error', 'Chưa đăng nhập');
  end if;
  select * into v_class from public.classes c
  where lower(c.join_code) = lower(btrim(coalesce(p_join_code, '')));
  if not found then
    return jsonb_build_object('ok', false, 'error', 'Mã lớp không tồn tại');
  end if;

  select m.status into v_status from public.class_members m where m.class_id = v_class.id and m.student_id = v_uid;
  if found then
    case v_status
      when 'approved' then
        return jsonb_build_object('ok', false, 'error', format('Bạn đã tham gia lớp "%s" rồi', v_class.name));
      when 'pending' then
        return jsonb_build_object('ok', true, 'status', 'pending', 'class_id', v_class.id,
          'message', format('Bạn đã gửi yêu cầu vào lớp "%s", đang chờ giáo viên duyệt', v_class.name));
      when 'rejected' then
        return jsonb_build_object('ok', false, 'error', format('Yêu cầu vào lớp "%s" đã bị từ chối', v_class.name));
      else
        return jsonb_build_object('ok', false, 'error', format(
          'Bạn đã bị mời ra khỏi lớp "%s". Xoá thông báo này trong danh sách lớp rồi nhập lại mã, hoặc liên hệ giáo viên.',
          v_class.name));
    end case;
  end if;

  v_status := case when v_class.requires_approval then 'pending' else 'approved' end;
  insert into public.class_members (class_id, student_id, status, requested_at)
  values (v_class.id, v_uid, v_status, now());
  return jsonb_build_object('ok', true, 'status', v_status, 'class_id', v_class.id, 'class_name', v_class.name,
    'message', case when v_status = 'pending'
                    then format('Đã gửi yêu cầu vào lớp "%s". Vui lòng chờ giáo viên duyệt.', v_class.name)
                    else format('Đã tham gia lớp "%s"', v_class.name) end);
end
$$;

-- The class's teacher approves ("approve") or rejects (anything else) a student's row, whatever its state.
create or replace function public.review_class_member(p_class_id uuid, p_student_id uuid, p_decision text)
returns jsonb
language plpgsql
security definer
set search_path = ''
as $$
declare
  v_uid uuid := auth.uid();
  v_teacher uuid;
  v_status text := case when p_decision = 'approve' then 'approved' else 'rejected' end;
begin
  if v_uid is null then
    return jsonb_build_object('ok', false, 'error', 'Chưa đăng nhập');
  end if;
  select c.teacher_id into v_teacher from public.classes c where c.id = p_class_id;
  if not found then
    return jsonb_build_object('ok', false, 'error', 'Lớp không tồn tại');
  end if;
  if v_teacher is distinct from v_uid then
    return jsonb_build_object('ok', false, 'error', 'Bạn không phải giáo viên của lớp này');
  end if;
  update public.class_members m
  set status = v_status, reviewed_at = now(), reviewed_by = v_uid
  where m.class_id = p_class_id and m.student_id = p_student_id;
  return jsonb_build_object('ok', true, 'status', v_status);
end
$$;

-- Pending requests in all classes the caller teaches (the teacher's badge).
create or replace function public.count_pending_members()
returns int
language sql
stable
security definer
set search_path = ''
as $$
  select count(*)::int
  from public.class_members m
  join public.classes c on c.id = m.class_id
  where c.teacher_id = auth.uid() and m.status = 'pending'
$$;

-- Pending requests of one class of the caller, oldest first; no rows for another teacher's class.
create or replace function public.list_pending_members(p_class_id uuid)
returns table (student_id uuid, full_name text, email text, requested_at timestamptz)
language sql
stable
security definer
set search_path = ''
as $$
  select m.student_id, p.full_name, u.email::text, m.requested_at
  from public.class_members m
  join public.classes c on c.id = m.class_id
  left join public.profiles p on p.id = m.student_id
  left join auth.users u on u.id = m.student_id
  where m.class_id = p_class_id and c.teacher_id = auth.uid() and m.status = 'pending'
  order by m.requested_at nulls last, m.student_id
$$;

-- E-mail addresses of the approved members of one class of the caller (the data export).
create or replace function public.get_class_member_emails(p_class_id uuid)
returns table (student_id uuid, email text, full_name text)
language plpgsql
stable
security definer
set search_path = ''
as $$
begin
  if not public.is_teacher_of_class(p_class_id) then
    raise exception 'Access denied: you are not the teacher of this class' using errcode = '42501';
  end if;
  return query
    select m.student_id, u.email::text, coalesce(nullif(btrim(p.full_name), ''), u.email::text)
    from public.class_members m
    left join public.profiles p on p.id = m.student_id
    left join auth.users u on u.id = m.student_id
    where m.class_id = p_class_id and m.status = 'approved'
    order by nullif(btrim(p.full_name), '') nulls last, u.email, m.student_id;
end
$$;

-- The class's teacher removes an approved member, with an optional reason the student sees.
create or replace function public.kick_class_member(p_class_id uuid, p_student_id uuid, p_reason text default null)
returns void
language plpgsql
security definer
set search_path = ''
as $$
begin
  if not public.is_teacher_of_class(p_class_id) then
    raise exception 'Bạn không phải giáo viên của lớp này' using errcode = '42501';
  end if;
  update public.class_members m
  set status = 'kicked', kick_reason = p_reason, reviewed_at = now(), reviewed_by = auth.uid()
  where m.class_id = p_class_id and m.student_id = p_student_id and m.status = 'approved';
  if not found then
    raise exception 'Không tìm thấy HS đang ở trong lớp' using errcode = 'P0002';
  end if;
end
$$;

-- Which class an open invitation leads to; callable before sign-in.
create or replace function public.get_invite_by_token(p_token text)
returns table (invite_id uuid, class_id uuid, class_name text, teacher_name text, email text, status text,
               expires_at timestamptz)
language sql
stable
security definer
set search_path = ''
as $$
  select i.id, i.class_id, c.name, p.full_name, i.email, i.status, i.expires_at
  from public.class_invites i
  join public.classes c on c.id = i.class_id
  left join public.profiles p on p.id = i.invited_by
  where i.token = p_token and i.status = 'pending' and i.expires_at > now()
  limit 1
$$;

-- Uses an invitation link: a class invitation makes the caller an approved member (also after a
-- rejection or a removal); any other token is asked of the teacher invitations.
create or replace function public.accept_invite(p_token text)
returns jsonb
language plpgsql
security definer
set search_path = ''
as $$
declare
  v_uid uuid := auth.uid();
  v_inv public.class_invites%rowtype;
  v_email text;
  v_confirmed timestamptz;
begin
  if v_uid is null then
    return jsonb_build_object('ok', false, 'error', 'Cần đăng nhập trước');
  end if;
  -- The row lock makes a single-use link single-use under concurrent accepts.
  select * into v_inv from public.class_invites i where i.token = p_token for update;
  if not found then
    return public._accept_teacher_invite(p_token);
  end if;

  if v_inv.status = 'accepted' then
    return jsonb_build_object('ok', false, 'error', 'Lời mời đã được dùng');
  elsif v_inv.status <> 'pending' then
    return jsonb_build_object('ok', false, 'error', 'Lời mời không khả dụng');
  end if;
  if v_inv.expires_at <= now() then
    return jsonb_build_object('ok', false, 'error', 'Lời mời đã hết hạn');
  end if;
  if v_inv.email is not null then
    select u.email::text, u.email_confirmed_at into v_email, v_confirmed from auth.users u where u.id = v_uid;
    if lower(btrim(v_inv.email)) is distinct from lower(btrim(v_email)) then
      return jsonb_build_object('ok', false, 'error',
        format('Email của bạn (%s) không khớp email được mời (%s)', coalesce(v_email, ''), v_inv.email));
    end if;
    if v_confirmed is null then
      return jsonb_build_object('ok', false, 'error',
        'Tài khoản của bạn chưa được xác minh — không dùng được lời mời cá nhân này');
    end if;
  end if;

  insert into public.class_members as m (class_id, student_id, status, requested_at)
  values (v_inv.class_id, v_uid, 'approved', now())
  on conflict (class_id, student_id) do update
    set status = 'approved', kick_reason = null, reviewed_at = now(), reviewed_by = v_inv.invited_by;
  update public.class_invites i set status = 'accepted', accepted_by = v_uid, accepted_at = now()
  where i.id = v_inv.id;
  return jsonb_build_object('ok', true, 'type', 'class', 'class_id', v_inv.class_id);
end
$$;


-- =====================================================================================================
-- Function rights: signed-in users call the procedures and the predicates the policies ask; anonymous
-- callers only look an invitation up; the teacher-invitation hook is asked only by accept_invite.
-- =====================================================================================================
revoke execute on all functions in schema public from public, anon;
grant execute on function
  public.has_membership_in_class(uuid),
  public.request_join_class(text),
  public.review_class_member(uuid, uuid, text),
  public.count_pending_members(),
  public.list_pending_members(uuid),
  public.get_class_member_emails(uuid),
  public.kick_class_member(uuid, uuid, text),
  public.get_invite_by_token(text),
  public.accept_invite(text)
  to authenticated;
grant execute on function public.get_invite_by_token(text) to anon;
revoke execute on function public._accept_teacher_invite(text) from authenticated;

notify pgrst, 'reload schema';
