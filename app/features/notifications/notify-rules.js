// The notification lists as data: items built from database rows, the teacher's local items (older
// stored forms mended), merging, unread counts, the list's head line and the badge text.

export const MAX_LOCAL = 50;
export const MAX_VISIBLE = 50;
const BADGE_CAP = 99;
/** A leading pictograph (with its variation selector) and the blanks after it. */
const LEADING_ICON = /^(\p{Extended_Pictographic}\uFE0F?)\s*/u;

const num = (x) => Number(x) || 0;
export const newestFirst = (a, b) => num(b.t) - num(a.t);

/** The badge's text: "" at 0 (hidden), "99+" above 99. */
export function badgeText(n) {
  const c = Math.max(0, Math.trunc(num(n)));
  return c === 0 ? '' : c > BADGE_CAP ? BADGE_CAP + '+' : String(c);
}

/** Items newer than the read time. */
export function unreadCount(items, readT) {
  const r = num(readT);
  return items.filter((it) => num(it.t) > r).length;
}

/**
 * The stored local items made usable: objects only, a leading icon mark of older versions moved into
 * `icon`, at most 50. Answers { items, changed } (changed: the stored list should be written again).
 */
export function mendLocal(stored) {
  let changed = !Array.isArray(stored);
  const items = [];
  for (const it of Array.isArray(stored) ? stored : []) {
    if (!it || typeof it !== 'object') {
      changed = true;
      continue;
    }
    const m = typeof it.text === 'string' ? it.text.match(LEADING_ICON) : null;
    if (m) {
      items.push({ ...it, icon: it.icon || m[1], text: it.text.slice(m[0].length) });
      changed = true;
    } else items.push(it);
  }
  if (items.length > MAX_LOCAL) changed = true;
  return { items: items.slice(0, MAX_LOCAL), changed };
}

/** A local item at the top of the list, the list trimmed to 50. */
export function pushLocal(items, { text, sub, icon }, now = Date.now()) {
  return [{ t: now, type: 'local', icon: icon || 'bell', text: String(text ?? ''), sub: String(sub ?? '') }, ...items].slice(0, MAX_LOCAL);
}

/** The teacher's items from the recent submissions and joins (Cloud.recentResultsForTeacher / recentJoinsForTeacher). */
export function teacherCloudItems(results, joins) {
  return [
    ...results.map((r) => ({
      t: r.t, type: 'result', icon: 'checkCircle', text: `${r.studentName || 'HS'} nộp bài: ${r.examTitle}`,
      sub: `${r.className} · Điểm ${r.score} (${r.correct}/${r.total})`,
    })),
    ...joins.map((j) => ({ t: j.t, type: 'join', icon: 'userPlus', text: `${j.studentName || 'Học sinh'} tham gia lớp`, sub: `Lớp ${j.className}` })),
  ];
}

/** The line under the title: "{all} sự kiện · {unread} chưa đọc" and the cut note. */
export function headLine(all, unread, noun = 'sự kiện') {
  return `${all} ${noun} · ${unread} chưa đọc` + (all > MAX_VISIBLE ? ` · hiển thị ${MAX_VISIBLE} mới nhất` : '');
}
