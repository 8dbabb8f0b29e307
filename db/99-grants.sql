-- =====================================================================================================
-- 99 · QUYỀN: lưới cuối cùng cho quyền gọi hàm
-- =====================================================================================================

-- Each module sets the rights of its own functions; this net, run last, makes sure that no function
-- of the public schema is left callable by everyone or by anonymous callers (the service grants new
-- functions to them by default), except the three token lookups that are the feature for anonymous
-- callers, wherever their modules are installed.
revoke execute on all functions in schema public from public, anon;
do $$
declare
  r record;
begin
  for r in
    select p.oid::regprocedure as fn
    from pg_catalog.pg_proc p
    join pg_catalog.pg_namespace n on n.oid = p.pronamespace
    where n.nspname = 'public'
      and p.proname in ('get_invite_by_token', 'get_teacher_invite_by_token', 'get_student_report_by_token')
  loop
    execute format('grant execute on function %s to anon', r.fn);
  end loop;
end
$$;

notify pgrst, 'reload schema';
