-- =====================================================================================================
-- 01 · NỀN TẢNG: hồ sơ người dùng, môn học và danh mục, ngân hàng câu hỏi, đề thi, kết quả nộp bài,
--      dữ liệu tự học của học sinh
-- =====================================================================================================

-- ---- Preamble: functions of this module are dropped (every overload) and created again below, so a
-- changed result type cannot stop a re-run (42P13). Policies and triggers that call them go with them
-- (cascade); every module re-creates its own policies and triggers on each run. Policies of older
-- installations whose names are no longer used are dropped too.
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
        'is_teacher_of_class', 'is_member_of_class', 'is_teacher_of_student', 'is_teacher_of_my_class',
        'has_membership_with_teacher', 'student_can_see_exam', 'student_can_see_question',
        '_attempt_verdict', '_classes_taught',
        'handle_new_user', 'current_profile_role', 'results_before_delete', 'subjects_after_rename',
        'submit_result', 'check_attempts', 'set_initial_role', 'delete_my_account', '_publish_whole_rows'
      ])
  loop
    execute format('drop function if exists public.%I(%s) cascade', r.proname, r.args);
  end loop;

  for r in
    select pol.tablename, pol.policyname
    from pg_catalog.pg_policies pol
    where pol.schemaname = 'public'
      and (pol.tablename, pol.policyname) in (
        ('profiles', 'profiles_select_own'), ('profiles', 'profiles_update_own'),
        ('profiles', 'profiles_teacher_view_students'), ('profiles', 'profiles_teacher_view_students_v2'),
        ('questions', 'questions_assigned_select'), ('questions', 'questions_student_assigned'),
        ('questions', 'questions_owner_v2'), ('questions', 'questions_assigned_select_v2'),
        ('exams', 'exams_assigned_select'), ('exams', 'exams_owner_v2'), ('exams', 'exams_assigned_select_v2'),
        ('results', 'results_student_own'), ('results', 'results_student_insert'),
        ('results', 'results_teacher_class'), ('results', 'results_teacher_select_v2'),
        ('results', 'results_student_all_v2')
      )
  loop
    execute format('drop policy %I on public.%I', r.policyname, r.tablename);
  end loop;
end
$$;

create extension if not exists "uuid-ossp";

grant usage on schema public to anon, authenticated;


-- =====================================================================================================
-- Hooks: rules that a later module owns, asked by the policies and procedures of this one. Each is
-- defined here with its neutral answer, so that this module stands alone; the module that owns the
-- rule redefines it (create or replace, same signature and attributes) and never drops it. See
-- db/README.md, "Hooks".
-- =====================================================================================================

-- Class relations of the caller (redefined by the classes module). Neutral: no class, so false.
create or replace function public.is_teacher_of_class(p_class_id uuid)
returns boolean language sql stable security definer set search_path = ''
as $$ select false $$;

create or replace function public.is_member_of_class(p_class_id uuid)
returns boolean language sql stable security definer set search_path = ''
as $$ select false $$;

create or replace function public.is_teacher_of_student(p_student_id uuid)
returns boolean language sql stable security definer set search_path = ''
as $$ select false $$;

create or replace function public.is_teacher_of_my_class(p_teacher_id uuid)
returns boolean language sql stable security definer set search_path = ''
as $$ select false $$;

create or replace function public.has_membership_with_teacher(p_teacher_id uuid)
returns boolean language sql stable security definer set search_path = ''
as $$ select false $$;

-- How many classes this user teaches; an account with classes cannot be deleted (redefined by the
-- classes module). Neutral: 0.
create or replace function public._classes_taught(p_teacher uuid)
returns int language sql stable security definer set search_path = ''
as $$ select 0 $$;

-- Assignments visible to the caller (redefined by the assignments module). Neutral: nothing is
-- assigned, so false.
create or replace function public.student_can_see_exam(p_exam_id uuid)
returns boolean language sql stable security definer set search_path = ''
as $$ select false $$;

create or replace function public.student_can_see_question(p_question_id uuid)
returns boolean language sql stable security definer set search_path = ''
as $$ select false $$;

-- The attempt and deadline rules of one student at one official exam (redefined by the assignments
-- module): {ok, reason, used, limit}, where `reason` is the refusal text shown to the student when
-- `ok` is false, `used` the attempts counted and `limit` the attempts allowed (null: unlimited). An
-- exam with no rule for the student answers ok. Both submit_result and check_attempts (the quiz's
-- start check) ask this one function. Neutral: no rule.
create or replace function public._attempt_verdict(p_student uuid, p_exam uuid)
returns jsonb language sql stable security definer set search_path = ''
as $$ select jsonb_build_object('ok', true, 'reason', null, 'used', null, 'limit', null) $$;


-- =====================================================================================================
-- _publish_whole_rows(tables): the realtime step every module runs for the tables whose changes the page
-- listens to. Each table that exists sends whole rows with every change (replica identity full) and is
-- added to the publication when absent; nothing happens without the publication. Called by the setup
-- script only (no caller's rights).
-- =====================================================================================================
create or replace function public._publish_whole_rows(p_tables text[])
returns void language plpgsql set search_path = ''
as $$
declare
  t text;
begin
  if not exists (select 1 from pg_catalog.pg_publication where pubname = 'supabase_realtime') then
    return;
  end if;
  foreach t in array p_tables loop
    if pg_catalog.to_regclass(format('public.%I', t)) is null then
      continue;
    end if;
    execute format('alter table public.%I replica identity full', t);
    if not exists (
      select 1 from pg_catalog.pg_publication_tables
      where pubname = 'supabase_realtime' and schemaname = 'public' and tablename = t
    ) then
      execute format('alter publication supabase_realtime add table public.%I', t);
    end if;
  end loop;
end
$$;


-- =====================================================================================================
-- profiles: one row per user, made by the sign-up trigger. The caller writes only the columns of their
-- own choice; role, school role, administrator and creation time change only through procedures.
-- =====================================================================================================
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

revoke all on public.profiles from anon, authenticated;
grant select, delete on public.profiles to authenticated;
grant insert (id, role, full_name, school, grade, subject, presence_visible) on public.profiles to authenticated;
grant update (role, full_name, school, grade, subject, presence_visible, last_seen_at) on public.profiles to authenticated;
grant select on public.profiles to anon;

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

-- Sign-up: every new user row gets its profile. The admin role is never granted here.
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
-- subjects: a teacher's own list of subject names; students of the teacher's classes read them.
-- =====================================================================================================
create table if not exists public.subjects (
  id uuid primary key default gen_random_uuid(),
  owner_id uuid not null constraint subjects_owner_id_fkey references public.profiles (id) on delete cascade,
  name text not null,
  created_at timestamptz default now(),
  constraint subjects_owner_id_name_key unique (owner_id, name)
);
alter table public.subjects enable row level security;

revoke all on public.subjects from anon, authenticated;
grant select, insert, update, delete on public.subjects to authenticated;
grant select on public.subjects to anon;

drop policy if exists subjects_owner_all on public.subjects;
create policy subjects_owner_all on public.subjects
  for all to authenticated
  using (owner_id = (select auth.uid()))
  with check (owner_id = (select auth.uid()));
drop policy if exists subjects_student_read on public.subjects;
create policy subjects_student_read on public.subjects
  for select to authenticated
  using (public.has_membership_with_teacher(owner_id));


-- =====================================================================================================
-- catalog_terms: a teacher's taxonomy (grade, chapter, difficulty, style, topic); students of the
-- teacher's classes read it.
-- =====================================================================================================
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

revoke all on public.catalog_terms from anon, authenticated;
grant select, insert, update, delete on public.catalog_terms to authenticated;
grant select on public.catalog_terms to anon;

drop policy if exists catalog_terms_owner_all on public.catalog_terms;
create policy catalog_terms_owner_all on public.catalog_terms
  for all to authenticated
  using (owner_id = (select auth.uid()))
  with check (owner_id = (select auth.uid()));
drop policy if exists catalog_terms_student_read on public.catalog_terms;
create policy catalog_terms_student_read on public.catalog_terms
  for select to authenticated
  using (public.has_membership_with_teacher(owner_id));


-- =====================================================================================================
-- A subject's chapters and question styles follow its rename: they name their subject by text
-- (`parent_subject`), so whoever renames the row (any client's PATCH) moves them in the same statement.
-- Invoker rights: the caller's row policies apply, and only the subject owner's terms are touched. A
-- term whose name already exists under the new name stays where it is (nothing fails, nothing is lost).
-- =====================================================================================================
create or replace function public.subjects_after_rename()
returns trigger
language plpgsql
security invoker
set search_path = ''
as $$
begin
  update public.catalog_terms t
     set parent_subject = new.name
   where t.owner_id = new.owner_id
     and t.kind in ('chapter', 'style')
     and t.parent_subject = old.name
     and not exists (
       select 1 from public.catalog_terms c
        where c.owner_id = t.owner_id and c.kind = t.kind and c.parent_subject = new.name and c.name = t.name);
  return null;
end
$$;

drop trigger if exists subjects_rename_moves_terms on public.subjects;
create trigger subjects_rename_moves_terms
  after update of name on public.subjects
  for each row when (old.name is distinct from new.name)
  execute function public.subjects_after_rename();


-- =====================================================================================================
-- questions: the teacher question bank; a student reads the questions of exams assigned to them.
-- =====================================================================================================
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

revoke all on public.questions from anon, authenticated;
grant select, insert, update, delete on public.questions to authenticated;
grant select on public.questions to anon;

drop policy if exists questions_owner_all on public.questions;
create policy questions_owner_all on public.questions
  for all to authenticated
  using (owner_id = (select auth.uid()))
  with check (owner_id = (select auth.uid()));
drop policy if exists questions_student_read on public.questions;
create policy questions_student_read on public.questions
  for select to authenticated
  using (owner_id = (select auth.uid()) or public.student_can_see_question(id));


-- =====================================================================================================
-- exams: a teacher's exam, an ordered list of question ids; a student reads the exams assigned to them.
-- =====================================================================================================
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

revoke all on public.exams from anon, authenticated;
grant select, insert, update, delete on public.exams to authenticated;
grant select on public.exams to anon;

drop policy if exists exams_owner_all on public.exams;
create policy exams_owner_all on public.exams
  for all to authenticated
  using (owner_id = (select auth.uid()))
  with check (owner_id = (select auth.uid()));
drop policy if exists exams_student_read on public.exams;
create policy exams_student_read on public.exams
  for select to authenticated
  using (owner_id = (select auth.uid()) or public.student_can_see_exam(id));


-- =====================================================================================================
-- results: one submitted attempt; written only by submit_result, never updated. A result outlives its
-- exam (exam_id becomes null, exam_title still names it). `hidden_by_student` marks an official result
-- the student erased from their own history: the teacher's gradebook and the attempt count still see
-- it. Submitted results reach the teacher's notification channel with whole rows.
-- =====================================================================================================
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

revoke all on public.results from anon, authenticated;
grant select, insert, update, delete on public.results to authenticated;
grant select on public.results to anon;

-- The student reads and erases their own; a teacher reads results of the exams they created; inserts
-- go through submit_result only.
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

-- Erasing an official result from one's own history hides it instead: the teacher's gradebook and the
-- attempt count keep it. Personal results go for real, and so does everything when the student's
-- account itself is deleted (the profile is already gone when its cascade reaches here).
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

select public._publish_whole_rows(array['results']);


-- =====================================================================================================
-- personal_files, personal_questions, personal_exams: a student's own study data (document content
-- stays on the device); only the student reaches it.
-- =====================================================================================================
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

revoke all on public.personal_files from anon, authenticated;
grant select, insert, update, delete on public.personal_files to authenticated;
grant select on public.personal_files to anon;

drop policy if exists pf_owner_all on public.personal_files;
create policy pf_owner_all on public.personal_files
  for all to authenticated
  using (user_id = (select auth.uid()))
  with check (user_id = (select auth.uid()));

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

revoke all on public.personal_questions from anon, authenticated;
grant select, insert, update, delete on public.personal_questions to authenticated;
grant select on public.personal_questions to anon;

drop policy if exists pq_owner_all on public.personal_questions;
create policy pq_owner_all on public.personal_questions
  for all to authenticated
  using (user_id = (select auth.uid()))
  with check (user_id = (select auth.uid()));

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

revoke all on public.personal_exams from anon, authenticated;
grant select, insert, update, delete on public.personal_exams to authenticated;
grant select on public.personal_exams to anon;

drop policy if exists pe_owner_all on public.personal_exams;
create policy pe_owner_all on public.personal_exams
  for all to authenticated
  using (user_id = (select auth.uid()))
  with check (user_id = (select auth.uid()));


-- =====================================================================================================
-- Remote procedures
-- =====================================================================================================

-- Submits one attempt. Refusals are returned rows (null, false, message), never raised errors. The
-- server decides the score of an official exam itself from the stored answer keys. Who may take an
-- official exam and how often is asked of the hooks student_can_see_exam and _attempt_verdict.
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
  v_verdict jsonb;
  v_id uuid;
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
    -- Only the exam's owner and the students it is assigned to may take it; then the attempt rules.
    if v_exam.owner_id is distinct from v_uid and not public.student_can_see_exam(p_exam_id) then
      return query select null::uuid, false,
        'Em không có quyền làm đề này (không thuộc lớp em học và không phải đề cá nhân).'::text;
      return;
    end if;
    v_verdict := public._attempt_verdict(v_uid, p_exam_id);
    if not coalesce((v_verdict ->> 'ok')::boolean, true) then
      return query select null::uuid, false, v_verdict ->> 'reason';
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
  else
    -- A personal exam keeps the client's counts, but its detail never carries an answer key the
    -- caller may not read: an entry naming a question outside the caller's own and readable ones
    -- (another teacher's, a stranger's personal question) is kept like a missing one, without its
    -- key and marked wrong.
    with entries as (
      select t.e, t.i,
             case when (t.e ->> 'qid') ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
                  then (t.e ->> 'qid')::uuid end as qid
      from jsonb_array_elements(case when jsonb_typeof(p_detail) = 'array' then p_detail else '[]'::jsonb end)
           with ordinality as t(e, i)
    ),
    judged as (
      select en.e, en.i,
             jsonb_typeof(en.e) = 'object' and en.qid is not null
             and not exists (select 1 from public.personal_questions pq where pq.id = en.qid and pq.user_id = v_uid)
             and not exists (select 1 from public.questions q
                             where q.id = en.qid and (q.owner_id = v_uid or public.student_can_see_question(q.id)))
             and (exists (select 1 from public.questions q where q.id = en.qid)
                  or exists (select 1 from public.personal_questions pq where pq.id = en.qid)) as foreign_key
      from entries en
    )
    select jsonb_agg(case when j.foreign_key then (j.e - 'correct') || jsonb_build_object('ok', false) else j.e end
                     order by j.i)
    into v_detail
    from judged j;
    if jsonb_typeof(p_detail) is distinct from 'array' then
      v_detail := p_detail;
    elsif v_detail is null then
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

-- The attempt rules' verdict for the caller at each of these exams, one row per distinct exam: what
-- the quiz asks before it starts an attempt. It asks the same hook as submit_result, which judges
-- again at submission.
create or replace function public.check_attempts(p_exam_ids uuid[])
returns table (exam_id uuid, ok boolean, reason text, used int, "limit" int)
language plpgsql
stable
security definer
set search_path = ''
as $$
declare
  v_uid uuid := auth.uid();
begin
  if v_uid is null then
    raise exception 'Chưa đăng nhập' using errcode = '28000';
  end if;
  return query
    select e.id, coalesce((v.verdict ->> 'ok')::boolean, true), v.verdict ->> 'reason',
           (v.verdict ->> 'used')::int, (v.verdict ->> 'limit')::int
    from (select distinct u.id from unnest(p_exam_ids) as u(id) where u.id is not null) as e
    cross join lateral (select public._attempt_verdict(v_uid, e.id) as verdict) as v
    order by e.id;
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
  v_classes int;
begin
  if v_uid is null then
    raise exception 'Chưa đăng nhập' using errcode = '28000';
  end if;
  v_classes := coalesce(public._classes_taught(v_uid), 0);
  if v_classes > 0 then
    raise exception 'Bạn còn % lớp đang quản lý. Vui lòng xoá hoặc chuyển giao tất cả lớp trước khi xoá tài khoản.', v_classes
      using errcode = 'P0001';
  end if;
  delete from auth.users u where u.id = v_uid;
end
$$;


-- =====================================================================================================
-- Function rights: signed-in users call the procedures and the predicates the policies ask; the
-- hooks asked only by procedures and the trigger functions are nobody's to call.
-- =====================================================================================================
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
  public.check_attempts(uuid[]),
  public.set_initial_role(text),
  public.delete_my_account()
  to authenticated;
revoke execute on function
  public._publish_whole_rows(text[]),
  public._attempt_verdict(uuid, uuid),
  public._classes_taught(uuid),
  public.handle_new_user(),
  public.results_before_delete(),
  public.subjects_after_rename()
  from authenticated;

notify pgrst, 'reload schema';
