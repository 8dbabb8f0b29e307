-- Shared by every module's pgTAP file (`\ir 00-helpers.sql` inside its transaction): schema `tests`
-- and the three ways of playing a caller the way the REST layer does — role `anon` or
-- `authenticated` and the request claims with the user id.
create schema tests;

-- Act as a caller: null = anonymous (project key only), else a signed-in user; the nil UUID plays a
-- token of the signed-in role that names no user.
create function tests.login(p_uid uuid) returns void language plpgsql as $$
begin
  perform set_config('request.jwt.claims',
    case when p_uid is null then '{"role":"anon"}'
         when p_uid = '00000000-0000-0000-0000-000000000000' then '{"role":"authenticated"}'
         else json_build_object('sub', p_uid, 'role', 'authenticated')::text end, true);
  perform set_config('role', case when p_uid is null then 'anon' else 'authenticated' end, true);
end $$;

-- Runs a statement as a caller and undoes it: answers the number of rows it returned, or the SQLSTATE
-- it failed with.
create function tests.try(p_uid uuid, p_sql text) returns text language plpgsql as $$
declare
  n bigint;
begin
  begin
    perform tests.login(p_uid);
    execute format('with t as (%s) select count(*) from t', p_sql) into n;
    raise exception using errcode = 'VX000', message = n::text;
  exception
    when sqlstate 'VX000' then return sqlerrm;
    when others then return sqlstate;
  end;
end $$;

-- Runs a statement as a caller and keeps its effect: answers its rows as JSON, or {error, message}.
create function tests.act(p_uid uuid, p_sql text) returns jsonb language plpgsql as $$
declare
  r jsonb;
begin
  perform tests.login(p_uid);
  begin
    execute format('with t as (%s) select coalesce(jsonb_agg(to_jsonb(t)), ''[]''::jsonb) from t', p_sql) into r;
  exception when others then
    r := jsonb_build_object('error', sqlstate, 'message', sqlerrm);
  end;
  perform set_config('role', 'none', true);
  perform set_config('request.jwt.claims', '', true);
  return r;
end $$;
