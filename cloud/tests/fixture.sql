-- Service test fixture: a small class-room schema with row policies, in tables and procedures named
-- ct_* so that it never meets the real setup script. Applied (again) by each service test file.
drop trigger if exists ct_on_user_created on auth.users;
drop view if exists ct_settings_view;
drop table if exists ct_reads, ct_assignments, ct_members, ct_classes, ct_results, ct_settings, ct_profiles cascade;
drop type if exists ct_report_row cascade;
drop function if exists ct_new_user, ct_is_teacher, ct_is_member, ct_teaches_student, ct_learns_from, ct_sum,
  ct_count_ids, ct_report, ct_my_classes, ct_join, ct_fail, ct_deny, ct_nothing, ct_whoami, ct_bump,
  ct_settings_json, ct_hijack, ct_check_setting, ct_no_duplicate_title cascade;

create table ct_profiles (
  id uuid primary key references auth.users (id) on delete cascade,
  full_name text not null,
  role text not null default 'student',
  created_at timestamptz not null default now()
);
alter table ct_profiles enable row level security;

create table ct_classes (
  id uuid primary key default gen_random_uuid(),
  teacher_id uuid not null references ct_profiles (id) on delete cascade,
  name text not null,
  join_code text not null unique,
  created_at timestamptz not null default now()
);
alter table ct_classes enable row level security;

create table ct_members (
  class_id uuid not null references ct_classes (id) on delete cascade,
  student_id uuid not null references ct_profiles (id) on delete cascade,
  reviewed_by uuid references ct_profiles (id),
  status text not null default 'approved',
  joined_at timestamptz not null default now(),
  primary key (class_id, student_id)
);
alter table ct_members enable row level security;

create table ct_assignments (
  id uuid primary key default uuid_generate_v4(),  -- unqualified: `extensions` is on the search path
  class_id uuid references ct_classes (id) on delete cascade,
  title text not null check (char_length(title) > 0),
  question_ids uuid[] not null default '{}',
  score numeric(5, 2),
  meta jsonb,
  due_at timestamptz,
  cancelled_at timestamptz,
  created_at timestamptz not null default now()
);
create unique index ct_assignments_one_per_class on ct_assignments (class_id, title) where cancelled_at is null;
alter table ct_assignments enable row level security;

create table ct_reads (
  assignment_id uuid not null references ct_assignments (id) on delete cascade,
  student_id uuid not null references ct_profiles (id) on delete cascade,
  read_at timestamptz not null default now(),
  primary key (assignment_id, student_id)
);
alter table ct_reads enable row level security;

create table ct_results (
  id uuid primary key default gen_random_uuid(),
  student_id uuid not null,
  score numeric
);
alter table ct_results enable row level security;

create table ct_settings (
  key text primary key,
  value text,
  updated_at timestamptz default now()
);
alter table ct_settings enable row level security;
create view ct_settings_view with (security_invoker = true) as select key, value, upper(key) as label from ct_settings;

-- Predicates used by the policies (security definer, so policies do not recurse into each other).
create function ct_is_teacher(p_class uuid) returns boolean language sql stable security definer set search_path = public as
  $$ select exists (select 1 from ct_classes where id = p_class and teacher_id = auth.uid()) $$;
create function ct_is_member(p_class uuid) returns boolean language sql stable security definer set search_path = public as
  $$ select exists (select 1 from ct_members where class_id = p_class and student_id = auth.uid()) $$;
create function ct_teaches_student(p_student uuid) returns boolean language sql stable security definer set search_path = public as
  $$ select exists (select 1 from ct_members m join ct_classes c on c.id = m.class_id where m.student_id = p_student and c.teacher_id = auth.uid()) $$;
create function ct_learns_from(p_teacher uuid) returns boolean language sql stable security definer set search_path = public as
  $$ select exists (select 1 from ct_classes c join ct_members m on m.class_id = c.id where c.teacher_id = p_teacher and m.student_id = auth.uid()) $$;

create policy ct_profiles_read on ct_profiles for select to authenticated
  using (id = auth.uid() or ct_teaches_student(id) or ct_learns_from(id));
create policy ct_classes_read on ct_classes for select to authenticated using (teacher_id = auth.uid() or ct_is_member(id));
create policy ct_classes_insert on ct_classes for insert to authenticated with check (teacher_id = auth.uid());
create policy ct_classes_change on ct_classes for update to authenticated using (teacher_id = auth.uid());
create policy ct_classes_delete on ct_classes for delete to authenticated using (teacher_id = auth.uid());
create policy ct_members_read on ct_members for select to authenticated using (student_id = auth.uid() or ct_is_teacher(class_id));
create policy ct_members_leave on ct_members for delete to authenticated using (student_id = auth.uid() or ct_is_teacher(class_id));
create policy ct_assignments_read on ct_assignments for select to authenticated using (ct_is_teacher(class_id) or ct_is_member(class_id));
create policy ct_assignments_write on ct_assignments for all to authenticated using (ct_is_teacher(class_id)) with check (ct_is_teacher(class_id));
create policy ct_reads_own on ct_reads for all to authenticated using (student_id = auth.uid()) with check (student_id = auth.uid());
create policy ct_reads_teacher on ct_reads for select to authenticated
  using (exists (select 1 from ct_assignments a where a.id = assignment_id and ct_is_teacher(a.class_id)));
create policy ct_results_read on ct_results for select to authenticated using (student_id = auth.uid());
create policy ct_settings_read on ct_settings for select to anon, authenticated using (true);

-- Procedures of every return shape.
create function ct_sum(p_a int, p_b int default 10) returns int language sql immutable as $$ select p_a + p_b $$;
create function ct_count_ids(p_ids uuid[]) returns int language sql immutable as $$ select coalesce(cardinality(p_ids), 0) $$;
create type ct_report_row as (student uuid, token text, day date, total numeric, content jsonb);
create function ct_report(p_student uuid, p_content jsonb, p_day date, p_total numeric default 0) returns ct_report_row
  language sql as $$ select p_student, md5(p_student::text), p_day, p_total, p_content $$;
create function ct_my_classes() returns table (id uuid, name text, as_role text)
  language sql stable security definer set search_path = public as $$
    select c.id, c.name, 'teacher' from ct_classes c where c.teacher_id = auth.uid()
    union all
    select c.id, c.name, 'student' from ct_classes c join ct_members m on m.class_id = c.id where m.student_id = auth.uid()
    order by 2 $$;
create function ct_join(p_code text) returns json language plpgsql security definer set search_path = public as $$
declare
  v_class ct_classes;
begin
  if auth.uid() is null then
    return json_build_object('ok', false, 'error', 'Bạn cần đăng nhập');
  end if;
  select * into v_class from ct_classes where upper(join_code) = upper(p_code);
  if not found then
    return json_build_object('ok', false, 'error', 'Không tìm thấy lớp');
  end if;
  insert into ct_members (class_id, student_id) values (v_class.id, auth.uid()) on conflict do nothing;
  return json_build_object('ok', true, 'class_id', v_class.id, 'class_name', v_class.name);
end $$;
create function ct_fail(p_msg text) returns void language plpgsql as $$ begin raise exception '%', p_msg; end $$;
create function ct_deny() returns void language plpgsql as $$
  begin raise exception 'Bạn không có quyền làm việc này' using errcode = '28000'; end $$;
create function ct_nothing() returns void language sql as $$ select $$;
create function ct_whoami() returns json language sql stable security definer set search_path = public as
  $$ select json_build_object('uid', auth.uid(), 'role', auth.role(), 'email', auth.email(), 'db_user', current_user) $$;
create function ct_bump(p_key text) returns int language sql security definer set search_path = public as
  $$ update ct_settings set value = (coalesce(value, '0')::int + 1)::text where key = p_key returning value::int $$;
create function ct_check_setting(p_value text) returns void language plpgsql as $$
  begin raise exception 'Giá trị không hợp lệ: %', p_value using errcode = '22023'; end $$;
revoke execute on function ct_deny() from public, anon;

-- A trigger that refuses with its own text and a unique-violation class (as invitation triggers do).
create function ct_no_duplicate_title() returns trigger language plpgsql as $$
begin
  if exists (select 1 from public.ct_classes where teacher_id = new.teacher_id and name = new.name) then
    raise exception 'Lớp này đã có rồi' using errcode = 'unique_violation';
  end if;
  return new;
end $$;
create trigger ct_classes_unique_name before insert on ct_classes for each row execute function ct_no_duplicate_title();

-- Sign-ups marked for these tests get a profile, as the real setup script's trigger does.
create function ct_new_user() returns trigger language plpgsql security definer set search_path = '' as $$
begin
  if to_regclass('public.ct_profiles') is not null and new.raw_user_meta_data ? 'ct_role' then
    insert into public.ct_profiles (id, full_name, role)
    values (new.id, coalesce(new.raw_user_meta_data ->> 'full_name', new.email), new.raw_user_meta_data ->> 'ct_role');
  end if;
  return new;
end $$;
create trigger ct_on_user_created after insert on auth.users for each row execute function ct_new_user();

insert into ct_settings (key, value) values ('maintenance', 'off'), ('counter', '0');
notify pgrst, 'reload schema';
