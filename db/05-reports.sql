-- =====================================================================================================
-- 05 · BÁO CÁO PHỤ HUYNH: báo cáo học sinh gửi phụ huynh qua liên kết, bảo vệ kết quả
-- =====================================================================================================

-- ---- Preamble: functions of this module are dropped (every overload) and created again below, so a
-- changed result type cannot stop a re-run (42P13); the cascade takes what calls them, re-created below.
do $$
declare
  r record;
begin
  for r in
    select p.proname, pg_catalog.pg_get_function_identity_arguments(p.oid) as args
    from pg_catalog.pg_proc p
    join pg_catalog.pg_namespace n on n.oid = p.pronamespace
    where n.nspname = 'public'
      and p.proname = any (array['create_student_report', 'get_student_report_by_token', '_report_person_name'])
  loop
    execute format('drop function if exists public.%I(%s) cascade', r.proname, r.args);
  end loop;
end
$$;


-- =====================================================================================================
-- student_reports: one report on one student, stored once under a random token that a parent's link
-- carries. Rows are made only by create_student_report and go with their class or accounts.
-- =====================================================================================================
create table if not exists public.student_reports (
  id uuid primary key default uuid_generate_v4(),
  student_id uuid not null constraint student_reports_student_id_fkey references public.profiles (id) on delete cascade,
  class_id uuid not null constraint student_reports_class_id_fkey references public.classes (id) on delete cascade,
  teacher_id uuid not null constraint student_reports_teacher_id_fkey references public.profiles (id) on delete cascade,
  token text not null constraint student_reports_token_key unique,
  period_label text,
  content jsonb not null,
  view_count int not null default 0,
  expires_at timestamptz not null default now() + interval '30 days',
  created_at timestamptz not null default now()
);
alter table public.student_reports enable row level security;
alter table public.student_reports drop constraint if exists student_reports_token_format;
alter table public.student_reports add constraint student_reports_token_format
  check (token ~ '^[0-9a-f]{32}$') not valid;
create index if not exists student_reports_student_idx on public.student_reports (student_id, created_at desc);
create index if not exists student_reports_token_idx on public.student_reports (token);

revoke all on public.student_reports from anon, authenticated;
grant select, insert, update, delete on public.student_reports to authenticated;
grant select on public.student_reports to anon;

-- Read by the teacher who made it and the student it is about; no write policy: nobody inserts,
-- changes or deletes a row directly.
drop policy if exists sr_teacher_select on public.student_reports;
create policy sr_teacher_select on public.student_reports
  for select to authenticated
  using (teacher_id = (select auth.uid()));

drop policy if exists sr_student_select on public.student_reports;
create policy sr_student_select on public.student_reports
  for select to authenticated
  using (student_id = (select auth.uid()));

-- The student hears of a new report.
select public._publish_whole_rows(array['student_reports']);


-- =====================================================================================================
-- Remote procedures.
-- =====================================================================================================

-- The name a report shows for a person: the profile's full name, else the e-mail's part before the
-- at sign (a parent's page never shows an address).
create or replace function public._report_person_name(p_user uuid)
returns text language sql stable security definer set search_path = ''
as $$
  select coalesce(
    nullif(btrim((select p.full_name from public.profiles p where p.id = p_user)), ''),
    nullif(split_part((select u.email::text from auth.users u where u.id = p_user), '@', 1), ''),
    '')
$$;

-- The class's teacher stores a report on an approved student of the class; the server makes the token.
create or replace function public.create_student_report(p_student_id uuid, p_class_id uuid, p_period_label text,
                                                        p_content jsonb)
returns table (id uuid, token text)
language plpgsql
volatile
security definer
set search_path = ''
as $$
begin
  if auth.uid() is null or not public.is_teacher_of_class(p_class_id) then
    raise exception 'Bạn không phải giáo viên của lớp này' using errcode = '42501';
  end if;
  if not exists (
    select 1 from public.class_members m
    where m.class_id = p_class_id and m.student_id = p_student_id and m.status = 'approved'
  ) then
    raise exception 'Học sinh không thuộc lớp này' using errcode = 'P0001';
  end if;
  if p_content is null or pg_catalog.jsonb_typeof(p_content) <> 'object' then
    raise exception 'Nội dung báo cáo không hợp lệ' using errcode = '22023';
  end if;
  return query
    insert into public.student_reports as r (student_id, class_id, teacher_id, token, period_label, content)
    values (p_student_id, p_class_id, auth.uid(), replace(pg_catalog.gen_random_uuid()::text, '-', ''),
            p_period_label, p_content)
    returning r.id, r.token;
end
$$;

-- A parent's link: the report with that exact token while it has not expired, counted once per read.
-- Volatile, since it writes the count. Unknown, expired or malformed tokens answer the same error.
create or replace function public.get_student_report_by_token(p_token text)
returns table (id uuid, student_name text, class_name text, teacher_name text, period_label text, content jsonb,
               created_at timestamptz, expires_at timestamptz)
language plpgsql
volatile
security definer
set search_path = ''
as $$
declare
  v public.student_reports%rowtype;
begin
  if p_token is null or p_token !~ '^[0-9a-f]{32}$' then
    raise exception 'Báo cáo không tồn tại hoặc đã hết hạn' using errcode = 'P0002';
  end if;
  update public.student_reports r set view_count = r.view_count + 1
  where r.token = p_token and r.expires_at > now()
  returning r.* into v;
  if not found then
    raise exception 'Báo cáo không tồn tại hoặc đã hết hạn' using errcode = 'P0002';
  end if;
  return query
    select v.id, public._report_person_name(v.student_id), c.name, public._report_person_name(v.teacher_id),
           v.period_label, v.content, v.created_at, v.expires_at
    from (select 1) one
    left join public.classes c on c.id = v.class_id;
end
$$;


-- =====================================================================================================
-- Function rights: signed-in users create and read reports; anonymous callers only read one by token;
-- the name helper is asked only by the procedures.
-- =====================================================================================================
revoke execute on all functions in schema public from public, anon;
grant execute on function
  public.create_student_report(uuid, uuid, text, jsonb),
  public.get_student_report_by_token(text)
  to authenticated;
grant execute on function public.get_student_report_by_token(text) to anon;
revoke execute on function public._report_person_name(uuid) from authenticated;

notify pgrst, 'reload schema';
