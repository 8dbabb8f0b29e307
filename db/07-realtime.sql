-- =====================================================================================================
-- 07 · REALTIME: danh sách bảng phát thay đổi qua kênh realtime
-- =====================================================================================================

-- Every module publishes its own tables when it creates them; this list is the final net. A table is
-- touched only when it exists, and added only when it is not yet published, so the step runs again
-- safely and a table of a module not installed is simply skipped. Published tables send whole rows
-- with every change (replica identity full).
do $$
declare
  t text;
begin
  if not exists (select 1 from pg_catalog.pg_publication where pubname = 'supabase_realtime') then
    return;
  end if;
  foreach t in array array[
    'battle_rooms', 'battle_participants', 'feedbacks', 'class_members', 'results', 'exam_assignments',
    'exam_extensions', 'student_reports', 'retake_requests', 'broadcasts', 'material_assignments',
    'material_reads', 'teacher_invites'
  ] loop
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
