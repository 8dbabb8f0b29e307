// The realtime tests' fixture: rooms with members, and published events visible to a room's members.
export const FIXTURE = `
create table if not exists rt_members (room text not null, user_id uuid not null, primary key (room, user_id));
alter table rt_members enable row level security;
drop policy if exists rt_members_own on rt_members;
create policy rt_members_own on rt_members for select to authenticated using (user_id = auth.uid());
create table if not exists rt_events (
  id bigint generated always as identity primary key,
  room text not null,
  title text,
  score numeric(5,2),
  tags uuid[],
  body jsonb,
  due date,
  done boolean not null default false,
  happened_at timestamptz not null default now()
);
alter table rt_events enable row level security;
drop policy if exists rt_events_room on rt_events;
create policy rt_events_room on rt_events for select to authenticated
  using (exists (select 1 from rt_members m where m.room = rt_events.room and m.user_id = auth.uid()));
alter table rt_events replica identity full;
do $$ begin
  if not exists (select from pg_publication_tables where pubname = 'supabase_realtime' and tablename = 'rt_events') then
    alter publication supabase_realtime add table rt_events;
  end if;
end $$;
notify pgrst, 'reload schema';
`;

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function until(what, check, ms = 10000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (check()) return;
    await sleep(20);
  }
  throw new Error(`timed out waiting for ${what}`);
}
