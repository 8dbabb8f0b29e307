-- =====================================================================================================
-- 03 · GIAO BÀI: giao đề, gia hạn cá nhân, xin làm lại, nhận xét, tài liệu đọc
-- =====================================================================================================

-- ---- Preamble: functions of this module are dropped (every overload) and created again below; the
-- cascade takes the policies that call them, which this module re-creates on every run. The exam
-- predicates and the attempt hook of the core module are hooks this module redefines: they are not
-- dropped here. Policies of older installations under names no longer used go too.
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
        'owns_exam', 'owns_assignment', 'can_extend_assignment', 'visible_assignment_exam',
        'has_approved_membership', 'owns_material', 'can_mark_material_read', 'count_my_attempts'
      ])
  loop
    execute format('drop function if exists public.%I(%s) cascade', r.proname, r.args);
  end loop;
  if pg_catalog.to_regclass('public.exam_assignments') is not null then
    drop policy if exists assignments_teacher_all on public.exam_assignments;
    drop policy if exists assignments_student_read on public.exam_assignments;
    drop policy if exists assignments_student_read_v2 on public.exam_assignments;
  end if;
end
$$;


-- =====================================================================================================
-- exam_assignments: one exam given to one class, or to one student of that class, with an optional
-- deadline and an attempt limit. Cancelled rows stay (students are told); at most one active
-- whole-class row per exam and class, and one active personal row per exam, class and student.
-- =====================================================================================================
create table if not exists public.exam_assignments (
  id uuid primary key default gen_random_uuid(),
  exam_id uuid constraint exam_assignments_exam_id_fkey references public.exams (id) on delete cascade,
  class_id uuid constraint exam_assignments_class_id_fkey references public.classes (id) on delete cascade,
  due_at timestamptz,
  created_at timestamptz default now()
);
alter table public.exam_assignments enable row level security;
alter table public.exam_assignments add column if not exists cancelled_at timestamptz default null;
alter table public.exam_assignments add column if not exists max_attempts int default 1;
alter table public.exam_assignments add column if not exists allow_retake boolean default false;
alter table public.exam_assignments add column if not exists assigned_student_id uuid
  constraint exam_assignments_assigned_student_id_fkey references public.profiles (id) on delete cascade;
create index if not exists idx_exam_assignments_exam on public.exam_assignments (exam_id);
create index if not exists idx_exam_assignments_class on public.exam_assignments (class_id, created_at desc);
create index if not exists idx_exam_assignments_cancelled on public.exam_assignments (cancelled_at);
create index if not exists idx_exam_assignments_student on public.exam_assignments (assigned_student_id)
  where assigned_student_id is not null;

-- An older installation may hold duplicate active assignments: the oldest of each group stays.
delete from public.exam_assignments a
where a.id in (
  select d.id from (
    select x.id, row_number() over (partition by x.exam_id, x.class_id order by x.created_at nulls last, x.id) as n
    from public.exam_assignments x
    where x.assigned_student_id is null and x.cancelled_at is null) d
  where d.n > 1);
delete from public.exam_assignments a
where a.id in (
  select d.id from (
    select x.id, row_number() over (partition by x.exam_id, x.class_id, x.assigned_student_id
                                    order by x.created_at nulls last, x.id) as n
    from public.exam_assignments x
    where x.assigned_student_id is not null and x.cancelled_at is null) d
  where d.n > 1);
create unique index if not exists uq_exam_assignment_class on public.exam_assignments (exam_id, class_id)
  where assigned_student_id is null and cancelled_at is null;
create unique index if not exists uq_exam_assignment_student
  on public.exam_assignments (exam_id, class_id, assigned_student_id)
  where assigned_student_id is not null and cancelled_at is null;

revoke all on public.exam_assignments from anon, authenticated;
grant select, insert, update, delete on public.exam_assignments to authenticated;
grant select on public.exam_assignments to anon;

-- The caller owns the exam.
create or replace function public.owns_exam(p_exam_id uuid)
returns boolean language sql stable security definer set search_path = ''
as $$
  select exists (select 1 from public.exams e where e.id = p_exam_id and e.owner_id = auth.uid())
$$;

drop policy if exists assignments_teacher_v2 on public.exam_assignments;
create policy assignments_teacher_v2 on public.exam_assignments
  for all to authenticated
  using (public.owns_exam(exam_id) and public.is_teacher_of_class(class_id))
  with check (public.owns_exam(exam_id) and public.is_teacher_of_class(class_id));
drop policy if exists assignments_student_read_v3 on public.exam_assignments;
create policy assignments_student_read_v3 on public.exam_assignments
  for select to authenticated
  using (public.is_member_of_class(class_id)
         and (assigned_student_id is null or assigned_student_id = (select auth.uid())));

select public._publish_whole_rows(array['exam_assignments']);


-- =====================================================================================================
-- exam_extensions: a personal deadline of one student in one assignment, replacing the assignment's.
-- =====================================================================================================
create table if not exists public.exam_extensions (
  id uuid primary key default gen_random_uuid(),
  assignment_id uuid not null
    constraint exam_extensions_assignment_id_fkey references public.exam_assignments (id) on delete cascade,
  student_id uuid not null constraint exam_extensions_student_id_fkey references public.profiles (id) on delete cascade,
  due_at timestamptz not null,
  reason text,
  granted_at timestamptz default now(),
  constraint exam_extensions_assignment_id_student_id_key unique (assignment_id, student_id)
);
alter table public.exam_extensions enable row level security;
create index if not exists idx_exam_extensions_assignment on public.exam_extensions (assignment_id);
create index if not exists idx_exam_extensions_student on public.exam_extensions (student_id);

revoke all on public.exam_extensions from anon, authenticated;
grant select, insert, update, delete on public.exam_extensions to authenticated;
grant select on public.exam_extensions to anon;

-- The caller owns the exam of the assignment.
create or replace function public.owns_assignment(p_assignment_id uuid)
returns boolean language sql stable security definer set search_path = ''
as $$
  select exists (
    select 1 from public.exam_assignments a
    join public.exams e on e.id = a.exam_id
    where a.id = p_assignment_id and e.owner_id = auth.uid())
$$;

-- The caller owns the assignment's exam and the student has a membership row (any status) in the
-- assignment's class: the only students an extension (and its reason) may be written for.
create or replace function public.can_extend_assignment(p_assignment_id uuid, p_student_id uuid)
returns boolean language sql stable security definer set search_path = ''
as $$
  select exists (
    select 1 from public.exam_assignments a
    join public.exams e on e.id = a.exam_id
    join public.class_members m on m.class_id = a.class_id and m.student_id = p_student_id
    where a.id = p_assignment_id and e.owner_id = auth.uid())
$$;

-- Reads and deletes stay with the exam's owner after the student left the class.
drop policy if exists ext_teacher_all on public.exam_extensions;
create policy ext_teacher_all on public.exam_extensions
  for all to authenticated
  using (public.owns_assignment(assignment_id))
  with check (public.can_extend_assignment(assignment_id, student_id));
drop policy if exists ext_student_read on public.exam_extensions;
create policy ext_student_read on public.exam_extensions
  for select to authenticated
  using (student_id = (select auth.uid()));

select public._publish_whole_rows(array['exam_extensions']);


-- =====================================================================================================
-- retake_requests: a student's request for one more attempt at an assignment. Pending once per
-- assignment and student; the exam's owner decides it once; each approval adds one attempt.
-- =====================================================================================================
create table if not exists public.retake_requests (
  id uuid primary key default gen_random_uuid(),
  assignment_id uuid not null
    constraint retake_requests_assignment_id_fkey references public.exam_assignments (id) on delete cascade,
  exam_id uuid not null constraint retake_requests_exam_id_fkey references public.exams (id) on delete cascade,
  student_id uuid not null constraint retake_requests_student_id_fkey references public.profiles (id) on delete cascade,
  reason text,
  status text not null default 'pending',
  requested_at timestamptz default now(),
  decided_at timestamptz
);
alter table public.retake_requests enable row level security;
alter table public.retake_requests add column if not exists decided_by uuid
  constraint retake_requests_decided_by_fkey references public.profiles (id) on delete set null;
alter table public.retake_requests add column if not exists teacher_note text;
alter table public.retake_requests drop constraint if exists retake_requests_status_check;
alter table public.retake_requests add constraint retake_requests_status_check
  check (status in ('pending', 'approved', 'rejected'));
create index if not exists idx_retake_requests_assignment on public.retake_requests (assignment_id);
create index if not exists idx_retake_requests_student on public.retake_requests (student_id);
create index if not exists idx_retake_requests_status on public.retake_requests (status);
create index if not exists idx_retake_requests_exam on public.retake_requests (exam_id);
create unique index if not exists uniq_retake_pending on public.retake_requests (assignment_id, student_id)
  where status = 'pending';

-- The teacher changes only the decision's columns (the policy below says which rows and values).
revoke all on public.retake_requests from anon, authenticated;
grant select, insert, delete on public.retake_requests to authenticated;
grant update (status, decided_at, decided_by, teacher_note) on public.retake_requests to authenticated;
grant select on public.retake_requests to anon;

-- The exam of an assignment the caller sees as a student (their class, whole-class or personal to
-- them, cancelled ones too); null for any other assignment.
create or replace function public.visible_assignment_exam(p_assignment_id uuid)
returns uuid language sql stable security definer set search_path = ''
as $$
  select a.exam_id
  from public.exam_assignments a
  join public.class_members m on m.class_id = a.class_id
  where a.id = p_assignment_id and m.student_id = auth.uid() and m.status in ('approved', 'pending')
    and (a.assigned_student_id is null or a.assigned_student_id = auth.uid())
$$;

drop policy if exists retake_student_insert on public.retake_requests;
create policy retake_student_insert on public.retake_requests
  for insert to authenticated
  with check (student_id = (select auth.uid())
              and status = 'pending' and decided_at is null and decided_by is null and teacher_note is null
              and exam_id = public.visible_assignment_exam(assignment_id));
drop policy if exists retake_student_select on public.retake_requests;
create policy retake_student_select on public.retake_requests
  for select to authenticated
  using (student_id = (select auth.uid()));
drop policy if exists retake_student_delete_pending on public.retake_requests;
create policy retake_student_delete_pending on public.retake_requests
  for delete to authenticated
  using (student_id = (select auth.uid()) and status = 'pending');
drop policy if exists retake_teacher_select on public.retake_requests;
create policy retake_teacher_select on public.retake_requests
  for select to authenticated
  using (public.owns_exam(exam_id));
drop policy if exists retake_teacher_update on public.retake_requests;
create policy retake_teacher_update on public.retake_requests
  for update to authenticated
  using (public.owns_exam(exam_id) and status = 'pending')
  with check (public.owns_exam(exam_id) and status in ('approved', 'rejected')
              and decided_by = (select auth.uid()));

select public._publish_whole_rows(array['retake_requests']);


-- =====================================================================================================
-- feedbacks: a teacher's written feedback to a student of theirs. Written only about one's own
-- students (and classes); read and deleted by the writer also after the student left.
-- =====================================================================================================
create table if not exists public.feedbacks (
  id uuid primary key default gen_random_uuid(),
  teacher_id uuid not null constraint feedbacks_teacher_id_fkey references public.profiles (id) on delete cascade,
  student_id uuid not null constraint feedbacks_student_id_fkey references public.profiles (id) on delete cascade,
  class_id uuid constraint feedbacks_class_id_fkey references public.classes (id) on delete cascade,
  content text not null,
  created_at timestamptz default now()
);
alter table public.feedbacks enable row level security;
create index if not exists idx_feedbacks_student on public.feedbacks (student_id, created_at desc);
create index if not exists idx_feedbacks_teacher on public.feedbacks (teacher_id, student_id, created_at desc);

revoke all on public.feedbacks from anon, authenticated;
grant select, insert, update, delete on public.feedbacks to authenticated;
grant select on public.feedbacks to anon;

drop policy if exists feedbacks_teacher_all on public.feedbacks;
create policy feedbacks_teacher_all on public.feedbacks
  for all to authenticated
  using (teacher_id = (select auth.uid()))
  with check (teacher_id = (select auth.uid()) and public.is_teacher_of_student(student_id)
              and (class_id is null or public.is_teacher_of_class(class_id)));
drop policy if exists feedbacks_student_read on public.feedbacks;
create policy feedbacks_student_read on public.feedbacks
  for select to authenticated
  using (student_id = (select auth.uid()));

select public._publish_whole_rows(array['feedbacks']);


-- =====================================================================================================
-- material_assignments: a reading handed out to a class (text extracted from a teacher's document).
-- =====================================================================================================
create table if not exists public.material_assignments (
  id uuid primary key default gen_random_uuid(),
  teacher_id uuid not null constraint material_assignments_teacher_id_fkey references public.profiles (id) on delete cascade,
  class_id uuid not null constraint material_assignments_class_id_fkey references public.classes (id) on delete cascade,
  title text not null,
  content text not null,
  source_filename text,
  note text,
  due_at timestamptz,
  read_duration_sec int not null default 60,
  created_at timestamptz default now()
);
alter table public.material_assignments enable row level security;
create index if not exists idx_material_assignments_class on public.material_assignments (class_id, created_at desc);
create index if not exists idx_material_assignments_teacher on public.material_assignments (teacher_id, created_at desc);

revoke all on public.material_assignments from anon, authenticated;
grant select, insert, update, delete on public.material_assignments to authenticated;
grant select on public.material_assignments to anon;

-- The caller is an approved member of the class (readings wait for the approval).
create or replace function public.has_approved_membership(p_class_id uuid)
returns boolean language sql stable security definer set search_path = ''
as $$
  select exists (
    select 1 from public.class_members m
    where m.class_id = p_class_id and m.student_id = auth.uid() and m.status = 'approved')
$$;

drop policy if exists materials_teacher_all on public.material_assignments;
create policy materials_teacher_all on public.material_assignments
  for all to authenticated
  using (teacher_id = (select auth.uid()) and public.is_teacher_of_class(class_id))
  with check (teacher_id = (select auth.uid()) and public.is_teacher_of_class(class_id));
drop policy if exists materials_student_read on public.material_assignments;
create policy materials_student_read on public.material_assignments
  for select to authenticated
  using (public.has_approved_membership(class_id));

select public._publish_whole_rows(array['material_assignments']);


-- =====================================================================================================
-- material_reads: who has read which reading; marking twice is one row.
-- =====================================================================================================
create table if not exists public.material_reads (
  assignment_id uuid not null
    constraint material_reads_assignment_id_fkey references public.material_assignments (id) on delete cascade,
  student_id uuid not null constraint material_reads_student_id_fkey references public.profiles (id) on delete cascade,
  read_at timestamptz default now(),
  constraint material_reads_pkey primary key (assignment_id, student_id)
);
alter table public.material_reads enable row level security;
create index if not exists idx_material_reads_student on public.material_reads (student_id);

revoke all on public.material_reads from anon, authenticated;
grant select, insert, update, delete on public.material_reads to authenticated;
grant select on public.material_reads to anon;

-- The caller handed the reading out.
create or replace function public.owns_material(p_material_id uuid)
returns boolean language sql stable security definer set search_path = ''
as $$
  select exists (select 1 from public.material_assignments ma where ma.id = p_material_id and ma.teacher_id = auth.uid())
$$;

-- The caller is an approved member of the reading's class.
create or replace function public.can_mark_material_read(p_material_id uuid)
returns boolean language sql stable security definer set search_path = ''
as $$
  select exists (
    select 1 from public.material_assignments ma
    join public.class_members m on m.class_id = ma.class_id
    where ma.id = p_material_id and m.student_id = auth.uid() and m.status = 'approved')
$$;

drop policy if exists material_reads_student_self on public.material_reads;
create policy material_reads_student_self on public.material_reads
  for all to authenticated
  using (student_id = (select auth.uid()))
  with check (student_id = (select auth.uid()) and public.can_mark_material_read(assignment_id));
drop policy if exists material_reads_teacher_view on public.material_reads;
create policy material_reads_teacher_view on public.material_reads
  for select to authenticated
  using (public.owns_material(assignment_id));

select public._publish_whole_rows(array['material_reads']);


-- =====================================================================================================
-- The core module's hooks, answered over these tables.
-- =====================================================================================================

-- An assignment is visible to a student of its class (approved or pending) when it is for the whole
-- class or for that student, cancelled ones included: the student reads the exam and its questions.
create or replace function public.student_can_see_exam(p_exam_id uuid)
returns boolean language sql stable security definer set search_path = ''
as $$
  select exists (
    select 1 from public.exam_assignments a
    join public.class_members m on m.class_id = a.class_id
    where a.exam_id = p_exam_id and m.student_id = auth.uid() and m.status in ('approved', 'pending')
      and (a.assigned_student_id is null or a.assigned_student_id = auth.uid()))
$$;

create or replace function public.student_can_see_question(p_question_id uuid)
returns boolean language sql stable security definer set search_path = ''
as $$
  select exists (
    select 1 from public.class_members m
    join public.exam_assignments a on a.class_id = m.class_id
    join public.exams e on e.id = a.exam_id
    where m.student_id = auth.uid() and m.status in ('approved', 'pending')
      and (a.assigned_student_id is null or a.assigned_student_id = auth.uid())
      and p_question_id = any (e.question_ids))
$$;

-- The attempt and deadline rules of one student at one exam, over every assignment of the exam the
-- student sees (cancelled ones too):
--   attempts used = every result of the student at the exam, erased ones included;
--   usable = not cancelled and the effective deadline (the student's extension, else the assignment's)
--            absent or not yet past;
--   the limit of a usable assignment = unlimited when retakes are free, else max_attempts (0 or null
--            read as 1) plus the student's approved requests for that assignment; the exam's limit is
--            the highest among its usable assignments.
-- No assignment: no rule (ok). None usable: all cancelled → "Giáo viên đã huỷ đề này.", otherwise
-- "Đề đã hết hạn.". Attempts used up: the count and the limit in the text.
create or replace function public._attempt_verdict(p_student uuid, p_exam uuid)
returns jsonb language plpgsql stable security definer set search_path = ''
as $$
declare
  v_visible int;
  v_active int;
  v_usable int;
  v_unlimited boolean;
  v_limit int;
  v_used int;
begin
  with visible as (
    select a.id, a.cancelled_at, a.max_attempts, coalesce(a.allow_retake, false) as allow_retake,
           coalesce(x.due_at, a.due_at) as effective_due
    from public.exam_assignments a
    left join public.exam_extensions x on x.assignment_id = a.id and x.student_id = p_student
    where a.exam_id = p_exam
      and (a.assigned_student_id is null or a.assigned_student_id = p_student)
      and exists (select 1 from public.class_members m
                  where m.class_id = a.class_id and m.student_id = p_student and m.status in ('approved', 'pending'))
  ),
  usable as (
    select v.*,
           greatest(coalesce(v.max_attempts, 1), 1)
           + (select count(*)::int from public.retake_requests r
              where r.assignment_id = v.id and r.student_id = p_student and r.status = 'approved') as attempt_limit
    from visible v
    where v.cancelled_at is null and (v.effective_due is null or v.effective_due > now())
  )
  select (select count(*)::int from visible),
         (select count(*)::int from visible v where v.cancelled_at is null),
         (select count(*)::int from usable),
         (select coalesce(bool_or(u.allow_retake), false) from usable u),
         (select max(u.attempt_limit) from usable u)
  into v_visible, v_active, v_usable, v_unlimited, v_limit;

  if v_visible = 0 then
    return jsonb_build_object('ok', true, 'reason', null, 'used', null, 'limit', null);
  end if;

  select count(*)::int into v_used from public.results r where r.student_id = p_student and r.exam_id = p_exam;

  if v_usable = 0 then
    return jsonb_build_object('ok', false,
      'reason', case when v_active = 0 then 'Giáo viên đã huỷ đề này.' else 'Đề đã hết hạn.' end,
      'used', v_used, 'limit', null);
  end if;
  if v_unlimited then
    return jsonb_build_object('ok', true, 'reason', null, 'used', v_used, 'limit', null);
  end if;
  if v_used >= v_limit then
    return jsonb_build_object('ok', false,
      'reason', format('Em đã làm đủ %s/%s lượt. Bấm "Xin làm lại" để gửi yêu cầu.', v_used, v_limit),
      'used', v_used, 'limit', v_limit);
  end if;
  return jsonb_build_object('ok', true, 'reason', null, 'used', v_used, 'limit', v_limit);
end
$$;


-- =====================================================================================================
-- Remote procedures
-- =====================================================================================================

-- The caller's attempts at each of these exams, one row per distinct exam: every result, those erased
-- from the history included (they count against the limits; the history never shows them).
create or replace function public.count_my_attempts(p_exam_ids uuid[])
returns table (exam_id uuid, used int)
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
    select e.id, (select count(*)::int from public.results r where r.student_id = v_uid and r.exam_id = e.id)
    from (select distinct u.id from unnest(p_exam_ids) as u(id) where u.id is not null) as e
    order by e.id;
end
$$;


-- =====================================================================================================
-- Function rights: signed-in users call the procedure and the predicates the policies ask.
-- =====================================================================================================
revoke execute on all functions in schema public from public, anon;
grant execute on function
  public.owns_exam(uuid),
  public.owns_assignment(uuid),
  public.can_extend_assignment(uuid, uuid),
  public.visible_assignment_exam(uuid),
  public.has_approved_membership(uuid),
  public.owns_material(uuid),
  public.can_mark_material_read(uuid),
  public.count_my_attempts(uuid[])
  to authenticated;

notify pgrst, 'reload schema';
