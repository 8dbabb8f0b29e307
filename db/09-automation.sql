-- =====================================================================================================
-- 09 · TỰ ĐỘNG HOÁ: chuỗi tự động (cấu hình, tài liệu luân phiên, các lần chạy)
-- =====================================================================================================
-- Everything of an automation pipeline runs in the teacher's open client: this module only keeps its
-- three tables. References to classes, readings, exams and questions are plain id lists without
-- foreign keys (deleting those never reaches a pipeline; the client skips what no longer exists); only
-- the ownership chain teacher → pipeline → files and runs cascades. No functions, not published.


-- =====================================================================================================
-- auto_pipelines: one row per pipeline.
-- =====================================================================================================
create table if not exists public.auto_pipelines (
  id uuid primary key default uuid_generate_v4(),
  teacher_id uuid not null constraint auto_pipelines_teacher_id_fkey references public.profiles (id) on delete cascade,
  name text not null,
  class_ids uuid[] not null default '{}',
  schedule_times text[] not null default array['08:00', '20:00'],
  schedule_timezone text not null default 'Asia/Ho_Chi_Minh',
  question_count int not null default 10
    constraint auto_pipelines_question_count_check check (question_count between 1 and 50),
  read_duration_sec int not null default 1800,
  read_deadline_hours numeric not null default 4,
  exam_duration_min int not null default 30,
  exam_deadline_hours numeric not null default 24,
  enabled boolean not null default true,
  cursor_idx int not null default 0,
  consecutive_failures int not null default 0,
  last_run_at timestamptz,
  next_run_at timestamptz,
  created_at timestamptz default now()
);
alter table public.auto_pipelines enable row level security;
create index if not exists idx_auto_pipelines_teacher on public.auto_pipelines (teacher_id, enabled, next_run_at);

revoke all on public.auto_pipelines from anon, authenticated;
grant select, insert, update, delete on public.auto_pipelines to authenticated;
grant select on public.auto_pipelines to anon;

drop policy if exists auto_pipelines_owner_all on public.auto_pipelines;
create policy auto_pipelines_owner_all on public.auto_pipelines
  for all to authenticated
  using (teacher_id = (select auth.uid()))
  with check (teacher_id = (select auth.uid()));


-- =====================================================================================================
-- auto_pipeline_files: the documents of a pipeline in rotation order. Older installations stored the
-- text here (content not null); new rows name the teacher's local document record instead.
-- =====================================================================================================
create table if not exists public.auto_pipeline_files (
  id uuid primary key default uuid_generate_v4(),
  pipeline_id uuid not null
    constraint auto_pipeline_files_pipeline_id_fkey references public.auto_pipelines (id) on delete cascade,
  source_filename text not null,
  content text not null,
  order_idx int not null default 0,
  created_at timestamptz default now()
);
alter table public.auto_pipeline_files enable row level security;
alter table public.auto_pipeline_files alter column content drop not null;
alter table public.auto_pipeline_files add column if not exists file_local_id text;
create index if not exists idx_auto_pipeline_files_pipeline on public.auto_pipeline_files (pipeline_id, order_idx);

revoke all on public.auto_pipeline_files from anon, authenticated;
grant select, insert, update, delete on public.auto_pipeline_files to authenticated;
grant select on public.auto_pipeline_files to anon;

drop policy if exists auto_pipeline_files_owner_all on public.auto_pipeline_files;
create policy auto_pipeline_files_owner_all on public.auto_pipeline_files
  for all to authenticated
  using (exists (select 1 from public.auto_pipelines p where p.id = pipeline_id and p.teacher_id = (select auth.uid())))
  with check (exists (select 1 from public.auto_pipelines p where p.id = pipeline_id and p.teacher_id = (select auth.uid())));


-- =====================================================================================================
-- auto_pipeline_runs: one row per firing; at most one per pipeline and schedule slot, which keeps
-- firing idempotent across the teacher's clients. pending_exam → completed | failed.
-- =====================================================================================================
create table if not exists public.auto_pipeline_runs (
  id uuid primary key default uuid_generate_v4(),
  pipeline_id uuid not null
    constraint auto_pipeline_runs_pipeline_id_fkey references public.auto_pipelines (id) on delete cascade,
  scheduled_at timestamptz not null,
  fired_at timestamptz default now(),
  file_id uuid constraint auto_pipeline_runs_file_id_fkey references public.auto_pipeline_files (id) on delete set null,
  source_filename text,
  material_ids uuid[] default '{}',
  exam_id uuid,
  question_ids uuid[] default '{}',
  status text not null default 'pending_exam'
    constraint auto_pipeline_runs_status_check check (status in ('pending_exam', 'completed', 'failed')),
  exam_scheduled_at timestamptz,
  error_log text
);
alter table public.auto_pipeline_runs enable row level security;
create unique index if not exists ux_auto_pipeline_runs_slot on public.auto_pipeline_runs (pipeline_id, scheduled_at);
create index if not exists idx_auto_pipeline_runs_pending_exam on public.auto_pipeline_runs (status, exam_scheduled_at)
  where status = 'pending_exam';

revoke all on public.auto_pipeline_runs from anon, authenticated;
grant select, insert, update, delete on public.auto_pipeline_runs to authenticated;
grant select on public.auto_pipeline_runs to anon;

drop policy if exists auto_pipeline_runs_owner_all on public.auto_pipeline_runs;
create policy auto_pipeline_runs_owner_all on public.auto_pipeline_runs
  for all to authenticated
  using (exists (select 1 from public.auto_pipelines p where p.id = pipeline_id and p.teacher_id = (select auth.uid())))
  with check (exists (select 1 from public.auto_pipelines p where p.id = pipeline_id and p.teacher_id = (select auth.uid())));

notify pgrst, 'reload schema';
