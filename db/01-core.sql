-- =====================================================================================================
-- VOXAMEL — SETUP ALL-IN-ONE (Gộp toàn bộ migrations)
--
-- Cách dùng:
--   1. Tạo một project mới trên Supabase (New project), chọn vùng gần Việt Nam.
--   2. Mở SQL Editor → New query.
--   3. Dán TOÀN BỘ script này vào rồi bấm Run.
--   4. Đợi 30–60 giây cho tới khi thấy "Success".
--   5. Vào Project Settings → API, copy Project URL và anon public key.
--   6. Mở Voxamel → Cài đặt chung → Dùng Supabase riêng, dán URL + key rồi bấm "Lưu & Chuyển sang".
--
-- Script chạy lại bao nhiêu lần cũng được: bảng chỉ tạo khi chưa có, cột chỉ thêm khi thiếu, policy và
-- function được tạo lại, nên chạy đè lên một bản cài cũ là nâng cấp tại chỗ.
-- =====================================================================================================


-- =====================================================================================================
-- 01 · NỀN TẢNG: hồ sơ người dùng, môn học và danh mục, ngân hàng câu hỏi, đề thi, kết quả nộp bài,
--      dữ liệu tự học của học sinh
-- =====================================================================================================

-- ---- Preamble: functions of this module are dropped (every overload) and created again below, so a
-- changed result type cannot stop a re-run (42P13). Policies and triggers that call them go with them
-- (cascade); every module re-creates its own policies and triggers on each run.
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
        'handle_new_user', 'current_profile_role', 'results_before_delete',
        'is_teacher_of_class', 'is_member_of_class', 'is_teacher_of_student', 'is_teacher_of_my_class',
        'has_membership_with_teacher', 'student_can_see_exam', 'student_can_see_question',
        'submit_result', 'set_initial_role', 'delete_my_account'
      ])
  loop
    execute format('drop function if exists public.%I(%s) cascade', r.proname, r.args);
  end loop;
end
$$;

create extension if not exists "uuid-ossp";

-- ---- profiles: one row per user, made by the sign-up trigger ----------------------------------------
create table if not exists public.profiles (
  id uuid primary key constraint profiles_id_fkey references auth.users (id) on delete cascade,
  role text not null default 'student' constraint profiles_role_check check (role in ('teacher', 'student', 'admin')),
  full_name text,
  school text,
  grade int,
  subject text,
  created_at timestamptz default now(),
  presence_visible boolean default true,
  last_seen_at timestamptz
);
alter table public.profiles enable row level security;
alter table public.profiles add column if not exists school text;
alter table public.profiles add column if not exists grade int;
alter table public.profiles add column if not exists subject text;
alter table public.profiles add column if not exists created_at timestamptz default now();
alter table public.profiles add column if not exists presence_visible boolean default true;
alter table public.profiles add column if not exists last_seen_at timestamptz;
create index if not exists idx_profiles_presence_visible on public.profiles (presence_visible) where presence_visible;
create index if not exists idx_profiles_last_seen on public.profiles (last_seen_at desc) where last_seen_at is not null;

-- ---- subjects: a teacher's own list of subject names -------------------------------------------------
create table if not exists public.subjects (
  id uuid primary key default gen_random_uuid(),
  owner_id uuid not null constraint subjects_owner_id_fkey references public.profiles (id) on delete cascade,
  name text not null,
  created_at timestamptz default now(),
  constraint subjects_owner_id_name_key unique (owner_id, name)
);
alter table public.subjects enable row level security;

-- ---- catalog_terms: a teacher's taxonomy (grade, chapter, difficulty, style, topic) -----------------
create table if not exists public.catalog_terms (
  id uuid primary key default gen_random_uuid(),
  owner_id uuid not null constraint catalog_terms_owner_id_fkey references public.profiles (id) on delete cascade,
  kind text not null,
  name text not null,
  parent_subject text,
  sort_order int default 0,
  created_at timestamptz default now()
);
alter table public.catalog_terms enable row level security;
-- Whatever check an older installation had on `kind` gives way to the five kinds of today.
do $$
declare
  c record;
begin
  for c in
    select con.conname from pg_catalog.pg_constraint con
    where con.conrelid = 'public.catalog_terms'::regclass and con.contype = 'c'
      and pg_catalog.pg_get_constraintdef(con.oid) ilike '%kind%'
  loop
    execute format('alter table public.catalog_terms drop constraint %I', c.conname);
  end loop;
end
$$;
alter table public.catalog_terms add constraint catalog_terms_kind_check
  check (kind in ('grade', 'chapter', 'difficulty', 'style', 'topic'));
-- A null parent_subject cannot take part in one unique constraint, hence two partial indexes.
create unique index if not exists ux_catalog_terms_scoped
  on public.catalog_terms (owner_id, kind, parent_subject, name) where parent_subject is not null;
create unique index if not exists ux_catalog_terms_global
  on public.catalog_terms (owner_id, kind, name) where parent_subject is null;
create index if not exists idx_catalog_terms_owner_kind on public.catalog_terms (owner_id, kind, parent_subject);

-- ---- questions: the teacher question bank -------------------------------------------------------------
create table if not exists public.questions (
  id uuid primary key default gen_random_uuid(),
  owner_id uuid not null constraint questions_owner_id_fkey references public.profiles (id) on delete cascade,
  subject text,
  chapter text,
  difficulty text,
  stem text not null,
  choices jsonb not null,
  correct text not null constraint questions_correct_check check (correct in ('A', 'B', 'C', 'D')),
  source_quote text,
  source_file text,
  created_at timestamptz default now()
);
alter table public.questions enable row level security;
alter table public.questions add column if not exists subject text;
alter table public.questions add column if not exists source_quote text;
alter table public.questions add column if not exists source_file text;
-- Difficulty is free text: drop any older check on it.
do $$
declare
  c record;
begin
  for c in
    select con.conname from pg_catalog.pg_constraint con
    where con.conrelid = 'public.questions'::regclass and con.contype = 'c'
      and pg_catalog.pg_get_constraintdef(con.oid) ilike '%difficulty%'
  loop
    execute format('alter table public.questions drop constraint %I', c.conname);
  end loop;
end
$$;
create index if not exists idx_questions_owner on public.questions (owner_id, created_at desc);

-- ---- exams: a teacher's exam, an ordered list of question ids -----------------------------------------
create table if not exists public.exams (
  id uuid primary key default gen_random_uuid(),
  owner_id uuid not null constraint exams_owner_id_fkey references public.profiles (id) on delete cascade,
  title text not null,
  subject text,
  duration_min int default 45,
  question_ids uuid[] not null,
  created_at timestamptz default now()
);
alter table public.exams enable row level security;
alter table public.exams add column if not exists subject text;
create index if not exists idx_exams_owner on public.exams (owner_id, created_at desc);

-- ---- results: one submitted attempt; written only by submit_result, never updated -------------------
-- A result outlives its exam (exam_id becomes null, exam_title still names it). `hidden_by_student`
-- marks an official result the student erased from their own history: the teacher's gradebook and the
-- attempt count still see it.
create table if not exists public.results (
  id uuid primary key default gen_random_uuid(),
  exam_id uuid,
  personal_exam_id uuid,
  student_id uuid not null constraint results_student_id_fkey references public.profiles (id) on delete cascade,
  exam_title text,
  score numeric(5, 2) constraint results_score_check check (score >= 0 and score <= 10),
  correct_count int,
  total_count int,
  duration_sec int,
  timeout boolean default false,
  answers jsonb,
  detail jsonb,
  submitted_at timestamptz default now(),
  hidden_by_student boolean not null default false
);
alter table public.results enable row level security;
alter table public.results add column if not exists personal_exam_id uuid;
alter table public.results add column if not exists timeout boolean default false;
alter table public.results add column if not exists answers jsonb;
alter table public.results add column if not exists detail jsonb;
alter table public.results add column if not exists hidden_by_student boolean not null default false;
-- The page embeds exams through this constraint by name; deleting an exam keeps its results.
do $$
begin
  if not exists (
    select 1 from pg_catalog.pg_constraint
    where conrelid = 'public.results'::regclass and conname = 'results_exam_id_fkey' and confdeltype = 'n'
  ) then
    alter table public.results drop constraint if exists results_exam_id_fkey;
    alter table public.results add constraint results_exam_id_fkey
      foreign key (exam_id) references public.exams (id) on delete set null;
  end if;
end
$$;
create index if not exists idx_results_student on public.results (student_id, submitted_at desc);
create index if not exists idx_results_exam on public.results (exam_id);
create index if not exists idx_results_personal_exam on public.results (personal_exam_id);

-- ---- personal study data of a student (document content stays on the device) -----------------------
create table if not exists public.personal_files (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null constraint personal_files_user_id_fkey references public.profiles (id) on delete cascade,
  name text not null,
  size int,
  type text,
  uploaded_at timestamptz default now()
);
alter table public.personal_files enable row level security;
create index if not exists idx_pf_user on public.personal_files (user_id);

create table if not exists public.personal_questions (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null constraint personal_questions_user_id_fkey references public.profiles (id) on delete cascade,
  source_file_id uuid constraint personal_questions_source_file_id_fkey references public.personal_files (id) on delete set null,
  stem text not null,
  choices jsonb not null,
  correct text not null,
  chapter text,
  difficulty text,
  source_quote text,
  created_at timestamptz default now()
);
alter table public.personal_questions enable row level security;
create index if not exists idx_pq_user on public.personal_questions (user_id);
create index if not exists idx_pq_file on public.personal_questions (source_file_id);

create table if not exists public.personal_exams (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null constraint personal_exams_user_id_fkey references public.profiles (id) on delete cascade,
  title text not null,
  duration_min int default 10,
  question_ids uuid[] not null default '{}',
  created_at timestamptz default now()
);
alter table public.personal_exams enable row level security;
create index if not exists idx_pe_user on public.personal_exams (user_id);


-- =====================================================================================================
-- Sign-up: every new user row gets its profile. The admin role is never granted here.
-- =====================================================================================================
create or replace function public.handle_new_user()
returns trigger
language plpgsql
security definer
set search_path = ''
as $$
declare
  v_role text := lower(coalesce(new.raw_user_meta_data ->> 'role', 'student'));
  v_name text := nullif(btrim(coalesce(new.raw_user_meta_data ->> 'full_name', '')), '');
begin
  if v_role = 'admin' then
    v_role := 'teacher';
  elsif v_role not in ('student', 'teacher') then
    v_role := 'student';
  end if;
  if v_name is null then
    v_name := split_part(coalesce(new.email, ''), '@', 1);
  end if;
  insert into public.profiles (id, full_name, role)
  values (new.id, v_name, v_role)
  on conflict (id) do nothing;
  return new;
end
$$;

drop trigger if exists on_auth_user_created on auth.users;
create trigger on_auth_user_created
  after insert on auth.users
  for each row execute function public.handle_new_user();


-- =====================================================================================================
-- Predicates about the caller, used by row policies instead of joins (no policy recursion). The class
-- and assignment tables belong to later modules: until they exist every answer is false.
-- =====================================================================================================

-- The caller's stored role (a policy on profiles cannot read profiles itself).
create or replace function public.current_profile_role()
returns text
language sql
stable
security definer
set search_path = ''
as $$
  select p.role from public.profiles p where p.id = auth.uid()
$$;

create or replace function public.is_teacher_of_class(p_class_id uuid)
returns boolean
language plpgsql
stable
security definer
set search_path = ''
as $$
begin
  if auth.uid() is null or to_regclass('public.classes') is null then
    return false;
  end if;
  return exists (select 1 from public.classes c where c.id = p_class_id and c.teacher_id = auth.uid());
end
$$;

create or replace function public.is_member_of_class(p_class_id uuid)
returns boolean
language plpgsql
stable
security definer
set search_path = ''
as $$
begin
  if auth.uid() is null or to_regclass('public.class_members') is null then
    return false;
  end if;
  return exists (
    select 1 from public.class_members cm
    where cm.class_id = p_class_id and cm.student_id = auth.uid() and cm.status in ('approved', 'pending')
  );
end
$$;

-- Any membership status: a teacher still sees a student they rejected or removed.
create or replace function public.is_teacher_of_student(p_student_id uuid)
returns boolean
language plpgsql
stable
security definer
set search_path = ''
as $$
begin
  if auth.uid() is null or to_regclass('public.class_members') is null or to_regclass('public.classes') is null then
    return false;
  end if;
  return exists (
    select 1 from public.class_members cm
    join public.classes c on c.id = cm.class_id
    where cm.student_id = p_student_id and c.teacher_id = auth.uid()
  );
end
$$;

create or replace function public.is_teacher_of_my_class(p_teacher_id uuid)
returns boolean
language plpgsql
stable
security definer
set search_path = ''
as $$
begin
  if auth.uid() is null or to_regclass('public.class_members') is null or to_regclass('public.classes') is null then
    return false;
  end if;
  return exists (
    select 1 from public.class_members cm
    join public.classes c on c.id = cm.class_id
    where cm.student_id = auth.uid() and cm.status in ('approved', 'pending') and c.teacher_id = p_teacher_id
  );
end
$$;

-- The caller has a membership row of any status in a class of that teacher (reading the teacher's
-- subject and catalog names).
create or replace function public.has_membership_with_teacher(p_teacher_id uuid)
returns boolean
language plpgsql
stable
security definer
set search_path = ''
as $$
begin
  if auth.uid() is null or to_regclass('public.class_members') is null or to_regclass('public.classes') is null then
    return false;
  end if;
  return exists (
    select 1 from public.class_members cm
    join public.classes c on c.id = cm.class_id
    where cm.student_id = auth.uid() and c.teacher_id = p_teacher_id
  );
end
$$;

-- An assignment is visible to a student of its class (approved or pending) when it is for the whole
-- class or for that student; a cancelled one stays visible.
create or replace function public.student_can_see_exam(p_exam_id uuid)
returns boolean
language plpgsql
stable
security definer
set search_path = ''
as $$
begin
  if auth.uid() is null or to_regclass('public.exam_assignments') is null or to_regclass('public.class_members') is null then
    return false;
  end if;
  return exists (
    select 1 from public.exam_assignments ea
    join public.class_members cm on cm.class_id = ea.class_id
    where ea.exam_id = p_exam_id
      and cm.student_id = auth.uid() and cm.status in ('approved', 'pending')
      and (ea.assigned_student_id is null or ea.assigned_student_id = auth.uid())
  );
end
$$;

create or replace function public.student_can_see_question(p_question_id uuid)
returns boolean
language plpgsql
stable
security definer
set search_path = ''
as $$
begin
  if auth.uid() is null or to_regclass('public.exam_assignments') is null or to_regclass('public.class_members') is null then
    return false;
  end if;
  return exists (
    select 1 from public.class_members cm
    join public.exam_assignments ea on ea.class_id = cm.class_id
    join public.exams e on e.id = ea.exam_id
    where cm.student_id = auth.uid() and cm.status in ('approved', 'pending')
      and (ea.assigned_student_id is null or ea.assigned_student_id = auth.uid())
      and p_question_id = any (e.question_ids)
  );
end
$$;


-- =====================================================================================================
-- Row policies (everything not allowed here is refused)
-- =====================================================================================================

-- profiles
drop policy if exists profiles_select_own on public.profiles;
drop policy if exists profiles_update_own on public.profiles;
drop policy if exists profiles_teacher_view_students on public.profiles;
drop policy if exists profiles_teacher_view_students_v2 on public.profiles;
drop policy if exists profiles_combined_select on public.profiles;
create policy profiles_combined_select on public.profiles
  for select to authenticated
  using (id = (select auth.uid()) or public.is_teacher_of_student(id) or public.is_teacher_of_my_class(id));
drop policy if exists profiles_insert_own on public.profiles;
create policy profiles_insert_own on public.profiles
  for insert to authenticated
  with check (id = (select auth.uid()) and role in ('student', 'teacher'));
drop policy if exists profiles_update_own_safe on public.profiles;
create policy profiles_update_own_safe on public.profiles
  for update to authenticated
  using (id = (select auth.uid()))
  with check (id = (select auth.uid()) and role = (select public.current_profile_role()));
drop policy if exists profiles_admin_update on public.profiles;
create policy profiles_admin_update on public.profiles
  for update to authenticated
  using ((select public.current_profile_role()) = 'admin')
  with check ((select public.current_profile_role()) = 'admin');

-- subjects
drop policy if exists subjects_owner_all on public.subjects;
create policy subjects_owner_all on public.subjects
  for all to authenticated
  using (owner_id = (select auth.uid()))
  with check (owner_id = (select auth.uid()));
drop policy if exists subjects_student_read on public.subjects;
create policy subjects_student_read on public.subjects
  for select to authenticated
  using (public.has_membership_with_teacher(owner_id));

-- catalog_terms
drop policy if exists catalog_terms_owner_all on public.catalog_terms;
create policy catalog_terms_owner_all on public.catalog_terms
  for all to authenticated
  using (owner_id = (select auth.uid()))
  with check (owner_id = (select auth.uid()));
drop policy if exists catalog_terms_student_read on public.catalog_terms;
create policy catalog_terms_student_read on public.catalog_terms
  for select to authenticated
  using (public.has_membership_with_teacher(owner_id));

-- questions
drop policy if exists questions_owner_all on public.questions;
drop policy if exists questions_assigned_select on public.questions;
drop policy if exists questions_student_assigned on public.questions;
drop policy if exists questions_owner_v2 on public.questions;
create policy questions_owner_v2 on public.questions
  for all to authenticated
  using (owner_id = (select auth.uid()))
  with check (owner_id = (select auth.uid()));
drop policy if exists questions_assigned_select_v2 on public.questions;
create policy questions_assigned_select_v2 on public.questions
  for select to authenticated
  using (owner_id = (select auth.uid()) or public.student_can_see_question(id));

-- exams
drop policy if exists exams_owner_all on public.exams;
drop policy if exists exams_assigned_select on public.exams;
drop policy if exists exams_owner_v2 on public.exams;
create policy exams_owner_v2 on public.exams
  for all to authenticated
  using (owner_id = (select auth.uid()))
  with check (owner_id = (select auth.uid()));
drop policy if exists exams_assigned_select_v2 on public.exams;
create policy exams_assigned_select_v2 on public.exams
  for select to authenticated
  using (owner_id = (select auth.uid()) or public.student_can_see_exam(id));

-- results: the student reads and erases their own; a teacher reads results of the exams they created;
-- inserts go through submit_result only.
drop policy if exists results_student_own on public.results;
drop policy if exists results_student_insert on public.results;
drop policy if exists results_teacher_class on public.results;
drop policy if exists results_teacher_select_v2 on public.results;
drop policy if exists results_student_all_v2 on public.results;
drop policy if exists results_student_select on public.results;
create policy results_student_select on public.results
  for select to authenticated
  using (student_id = (select auth.uid()) and not hidden_by_student);
drop policy if exists results_student_delete on public.results;
create policy results_student_delete on public.results
  for delete to authenticated
  using (student_id = (select auth.uid()));
drop policy if exists results_student_insert_blocked on public.results;
create policy results_student_insert_blocked on public.results
  for insert to authenticated
  with check (false);
drop policy if exists results_student_update_blocked on public.results;
create policy results_student_update_blocked on public.results
  for update to authenticated
  using (false)
  with check (false);
drop policy if exists results_teacher_own_exams on public.results;
create policy results_teacher_own_exams on public.results
  for select to authenticated
  using (exam_id in (select e.id from public.exams e where e.owner_id = (select auth.uid())));

-- personal study data
drop policy if exists pf_owner_all on public.personal_files;
create policy pf_owner_all on public.personal_files
  for all to authenticated
  using (user_id = (select auth.uid()))
  with check (user_id = (select auth.uid()));
drop policy if exists pq_owner_all on public.personal_questions;
create policy pq_owner_all on public.personal_questions
  for all to authenticated
  using (user_id = (select auth.uid()))
  with check (user_id = (select auth.uid()));
drop policy if exists pe_owner_all on public.personal_exams;
create policy pe_owner_all on public.personal_exams
  for all to authenticated
  using (user_id = (select auth.uid()))
  with check (user_id = (select auth.uid()));


-- =====================================================================================================
-- Erasing an official result from one's own history hides it instead: the teacher's gradebook and the
-- attempt count keep it. Personal results go for real, and so does everything when the student's
-- account itself is deleted (the profile is already gone when its cascade reaches here).
-- =====================================================================================================
create or replace function public.results_before_delete()
returns trigger
language plpgsql
security definer
set search_path = ''
as $$
begin
  if old.personal_exam_id is null
     and old.student_id = auth.uid()
     and exists (select 1 from public.profiles p where p.id = old.student_id) then
    update public.results r set hidden_by_student = true where r.id = old.id and not r.hidden_by_student;
    return null;
  end if;
  return old;
end
$$;

drop trigger if exists results_hide_official_on_delete on public.results;
create trigger results_hide_official_on_delete
  before delete on public.results
  for each row execute function public.results_before_delete();


-- =====================================================================================================
-- Remote procedures
-- =====================================================================================================

-- Submits one attempt. Refusals are returned rows (null, false, message), never raised errors. The
-- server decides the score of an official exam itself from the stored answer keys.
create or replace function public.submit_result(
  p_exam_id uuid,
  p_exam_title text,
  p_score numeric,
  p_correct_count int,
  p_total_count int,
  p_duration_sec int,
  p_timeout boolean,
  p_detail jsonb,
  p_result_id uuid default null
)
returns table (result_id uuid, ok boolean, message text)
language plpgsql
security definer
set search_path = ''
as $$
#variable_conflict use_column
declare
  v_uid uuid := auth.uid();
  v_exam public.exams%rowtype;
  v_official boolean := false;
  v_correct int := p_correct_count;
  v_total int := p_total_count;
  v_detail jsonb := p_detail;
  v_score numeric;
  v_attempts int;
  v_walked int := 0;
  v_cancelled int := 0;
  v_usable int := 0;
  v_best int;                -- best attempt limit among usable assignments; null = unlimited
  v_best_set boolean := false;
  v_limit int;
  v_due timestamptz;
  v_id uuid;
  a record;
begin
  if v_uid is null then
    return query select null::uuid, false, 'Chưa đăng nhập'::text;
    return;
  end if;

  -- A repeated submission is answered as stored, whatever the limits now say.
  if p_result_id is not null
     and exists (select 1 from public.results r where r.id = p_result_id and r.student_id = v_uid) then
    return query select p_result_id, true, 'Already exists'::text;
    return;
  end if;

  if p_total_count is null or p_total_count <= 0 then
    return query select null::uuid, false, 'Số câu không hợp lệ'::text;
    return;
  end if;
  if p_correct_count is null or p_correct_count < 0 or p_correct_count > p_total_count then
    return query select null::uuid, false, 'Số câu đúng không hợp lệ'::text;
    return;
  end if;
  if p_score is null or p_score < 0 or p_score > 10 then
    return query select null::uuid, false, 'Điểm không hợp lệ'::text;
    return;
  end if;

  select * into v_exam from public.exams e where e.id = p_exam_id;
  if found then
    v_official := true;
  elsif not exists (select 1 from public.personal_exams pe where pe.id = p_exam_id and pe.user_id = v_uid) then
    return query select null::uuid, false, 'Đề không tồn tại'::text;
    return;
  end if;

  if v_official then
    select count(*) into v_attempts from public.results r where r.student_id = v_uid and r.exam_id = p_exam_id;

    -- The assignments of this exam visible to the caller, newest first (tables of the assignments module).
    if to_regclass('public.exam_assignments') is not null and to_regclass('public.class_members') is not null
       and to_regclass('public.exam_extensions') is not null and to_regclass('public.retake_requests') is not null then
      for a in
        select ea.id, ea.due_at, ea.cancelled_at, ea.max_attempts, ea.allow_retake
        from public.exam_assignments ea
        where ea.exam_id = p_exam_id
          and (ea.assigned_student_id is null or ea.assigned_student_id = v_uid)
          and exists (
            select 1 from public.class_members cm
            where cm.class_id = ea.class_id and cm.student_id = v_uid and cm.status in ('approved', 'pending')
          )
        order by ea.created_at desc
      loop
        v_walked := v_walked + 1;
        if a.cancelled_at is not null then
          v_cancelled := v_cancelled + 1;
          continue;
        end if;
        select x.due_at into v_due from public.exam_extensions x where x.assignment_id = a.id and x.student_id = v_uid;
        if not found then
          v_due := a.due_at;
        end if;
        if v_due is not null and v_due < now() then
          continue;
        end if;
        v_usable := v_usable + 1;
        if coalesce(a.allow_retake, false) then
          v_limit := null;
        else
          v_limit := greatest(coalesce(a.max_attempts, 0), 1)
            + (select count(*)::int from public.retake_requests rr
               where rr.assignment_id = a.id and rr.student_id = v_uid and rr.status = 'approved');
        end if;
        -- Highest limit wins, unlimited above all; on a tie the newer (walked earlier) stays.
        if not v_best_set then
          v_best := v_limit;
          v_best_set := true;
        elsif v_best is not null and (v_limit is null or v_limit > v_best) then
          v_best := v_limit;
        end if;
      end loop;
    end if;

    if v_walked > 0 then
      if v_cancelled = v_walked then
        return query select null::uuid, false, 'Giáo viên đã huỷ đề này.'::text;
        return;
      end if;
      if v_usable = 0 then
        return query select null::uuid, false, 'Đề đã hết hạn.'::text;
        return;
      end if;
      if v_best is not null and v_attempts >= v_best then
        return query select null::uuid, false,
          format('Em đã làm đủ %s/%s lượt. Bấm "Xin làm lại" để gửi yêu cầu.', v_attempts, v_best);
        return;
      end if;
    elsif v_exam.owner_id is distinct from v_uid then
      return query select null::uuid, false,
        'Em không có quyền làm đề này (không thuộc lớp em học và không phải đề cá nhân).'::text;
      return;
    end if;

    -- Grade against the stored answer keys: the exam's questions that still exist, each answered by
    -- the first detail entry that names it. Every entry's `ok` (and `correct`) is rewritten.
    with qs as (
      select distinct q.id, q.correct
      from unnest(v_exam.question_ids) as u(qid)
      join public.questions q on q.id = u.qid
    ),
    entries as (
      select t.e, t.i, lower(t.e ->> 'qid') as qid,
             row_number() over (partition by lower(t.e ->> 'qid') order by t.i) as nth
      from jsonb_array_elements(case when jsonb_typeof(p_detail) = 'array' then p_detail else '[]'::jsonb end)
           with ordinality as t(e, i)
      where jsonb_typeof(t.e) = 'object'
    ),
    graded as (
      select en.e, en.i, qs.correct as key,
             coalesce(en.nth = 1 and qs.id is not null and (en.e ->> 'picked') = qs.correct, false) as right_answer
      from entries en
      left join qs on qs.id::text = en.qid
    )
    select
      (select count(*)::int from qs),
      (select count(*)::int from graded g where g.right_answer),
      (select jsonb_agg(
                case when g.key is null then g.e || jsonb_build_object('ok', false)
                     else g.e || jsonb_build_object('ok', g.right_answer, 'correct', g.key) end
                order by g.i)
       from graded g)
    into v_total, v_correct, v_detail;

    if v_total = 0 then
      return query select null::uuid, false, 'Số câu không hợp lệ'::text;
      return;
    end if;
    if v_detail is null and p_detail is not null then
      v_detail := '[]'::jsonb;
    end if;
  end if;

  -- The sent score stands when it is within 0.01 of the recomputed one.
  v_score := round(v_correct::numeric / v_total * 10, 2);
  if abs(p_score - v_score) <= 0.01 then
    v_score := p_score;
  end if;

  v_id := coalesce(p_result_id, gen_random_uuid());
  begin
    insert into public.results (id, exam_id, personal_exam_id, student_id, exam_title, score, correct_count,
                                total_count, duration_sec, timeout, detail)
    values (v_id,
            case when v_official then p_exam_id end,
            case when v_official then null else p_exam_id end,
            v_uid, p_exam_title, v_score, v_correct, v_total, p_duration_sec, coalesce(p_timeout, false), v_detail);
  exception when unique_violation then
    -- Two submissions of the same id racing: fine when the stored row is the caller's own.
    if exists (select 1 from public.results r where r.id = v_id and r.student_id = v_uid) then
      return query select v_id, true, 'Already exists (race)'::text;
    else
      return query select null::uuid, false, 'Mã bài làm đã được dùng — không lưu được bài này.'::text;
    end if;
    return;
  end;

  return query select v_id, true, case when v_official then 'OK' else 'OK (personal)' end;
end
$$;

-- The first role of a user who signed in with an external provider; changeable during 10 minutes.
create or replace function public.set_initial_role(p_role text)
returns text
language plpgsql
security definer
set search_path = ''
as $$
declare
  v_profile public.profiles%rowtype;
  v_role text := lower(btrim(coalesce(p_role, '')));
begin
  select * into v_profile from public.profiles p where p.id = auth.uid();
  if not found then
    raise exception 'Profile chưa tồn tại';
  end if;
  if v_role not in ('student', 'teacher') then
    raise exception 'Role không hợp lệ (chỉ student / teacher)';
  end if;
  if v_profile.created_at is null or now() - v_profile.created_at > interval '10 minutes' then
    raise exception 'Đã quá 10 phút sau khi tạo tài khoản — không thể đổi role';
  end if;
  update public.profiles p set role = v_role where p.id = v_profile.id;
  return v_role;
end
$$;

-- Deletes the caller's account and, through the cascades, everything they own. A teacher must first
-- hand over or delete their classes.
create or replace function public.delete_my_account()
returns void
language plpgsql
security definer
set search_path = ''
as $$
declare
  v_uid uuid := auth.uid();
  v_classes int := 0;
begin
  if v_uid is null then
    raise exception 'Chưa đăng nhập' using errcode = '28000';
  end if;
  if to_regclass('public.classes') is not null then
    select count(*) into v_classes from public.classes c where c.teacher_id = v_uid;
  end if;
  if v_classes > 0 then
    raise exception 'Bạn còn % lớp đang quản lý. Vui lòng xoá hoặc chuyển giao tất cả lớp trước khi xoá tài khoản.', v_classes
      using errcode = 'P0001';
  end if;
  delete from auth.users u where u.id = v_uid;
end
$$;


-- =====================================================================================================
-- Rights. Signed-in users reach the tables through the policies above; anonymous callers may read
-- (and see no rows). Profiles: the caller may write only the columns of their own choice; school
-- role, administrator and creation time change only through procedures.
-- =====================================================================================================
grant usage on schema public to anon, authenticated;

grant select, insert, update, delete on
  public.profiles, public.subjects, public.catalog_terms, public.questions, public.exams, public.results,
  public.personal_files, public.personal_questions, public.personal_exams
  to authenticated;
grant select on
  public.profiles, public.subjects, public.catalog_terms, public.questions, public.exams, public.results,
  public.personal_files, public.personal_questions, public.personal_exams
  to anon;
revoke insert, update, delete, truncate, references, trigger on
  public.profiles, public.subjects, public.catalog_terms, public.questions, public.exams, public.results,
  public.personal_files, public.personal_questions, public.personal_exams
  from anon;
revoke truncate, references, trigger on
  public.profiles, public.subjects, public.catalog_terms, public.questions, public.exams, public.results,
  public.personal_files, public.personal_questions, public.personal_exams
  from authenticated;

revoke insert, update on public.profiles from authenticated;
grant insert (id, role, full_name, school, grade, subject, presence_visible) on public.profiles to authenticated;
grant update (role, full_name, school, grade, subject, presence_visible, last_seen_at) on public.profiles to authenticated;

revoke execute on all functions in schema public from public, anon;
grant execute on function
  public.current_profile_role(),
  public.is_teacher_of_class(uuid),
  public.is_member_of_class(uuid),
  public.is_teacher_of_student(uuid),
  public.is_teacher_of_my_class(uuid),
  public.has_membership_with_teacher(uuid),
  public.student_can_see_exam(uuid),
  public.student_can_see_question(uuid),
  public.submit_result(uuid, text, numeric, int, int, int, boolean, jsonb, uuid),
  public.set_initial_role(text),
  public.delete_my_account()
  to authenticated;
revoke execute on function public.handle_new_user(), public.results_before_delete() from authenticated;


-- =====================================================================================================
-- Change publication: submitted results reach the teacher's notification channel with whole rows.
-- =====================================================================================================
alter table public.results replica identity full;
do $$
begin
  if exists (select 1 from pg_catalog.pg_publication where pubname = 'supabase_realtime')
     and not exists (
       select 1 from pg_catalog.pg_publication_tables
       where pubname = 'supabase_realtime' and schemaname = 'public' and tablename = 'results'
     ) then
    alter publication supabase_realtime add table public.results;
  end if;
end
$$;

notify pgrst, 'reload schema';
