// The weakness coach's figures, computed from the student's attempts alone. Every distinct question
// content (its stem, trimmed and lower-cased) counts once, judged by the latest time it was answered:
// a question answered wrong and later right is no longer a weakness. Battle attempts never count.

const DAY = 86_400_000;
export const LEVEL_ORDER = Object.freeze(['Nhận biết', 'Thông hiểu', 'Vận dụng', 'Vận dụng cao', 'Khác']);

/** The content key of a question, or null for a question that cannot be found. */
export function contentKey(q) {
  const k = q && typeof q.stem === 'string' ? q.stem.trim().toLowerCase() : '';
  return k || null;
}

/** An attempt at one of the teacher's exams: assigned to the student now, or submitted as official. */
export function isOfficialAttempt(a, officialExamIds) {
  return a.kind !== 'battle' && ((a.examId && officialExamIds.has(a.examId)) || a.kind === 'official');
}

const roundHalfUp = (x) => Math.floor(x + 0.5);

/** Minutes the flashcard review of n cards is expected to take. */
export const flashcardMinutes = (n) => Math.max(5, roundHalfUp(n * 0.7));

/** Label and detail of the overall level from an average score (null: no attempt). */
export function levelOf(avg) {
  if (avg === null || avg === undefined) return { label: 'Chưa có', detail: 'Chưa có lần làm bài nào', tone: 'muted' };
  const a = avg.toFixed(1);
  if (avg >= 8) return { label: 'Giỏi', detail: `Điểm TB ${a}/10 — giữ phong độ!`, tone: 'good' };
  if (avg >= 6.5) return { label: 'Khá', detail: `Điểm TB ${a}/10 — gần đạt giỏi rồi!`, tone: 'good' };
  if (avg >= 5) return { label: 'Trung bình', detail: `Điểm TB ${a}/10 — hãy cố gắng hơn`, tone: 'mid' };
  return { label: 'Yếu', detail: `Điểm TB ${a}/10 — cần ôn tập nhiều hơn`, tone: 'bad' };
}

/** This week's wrong rate against last week's. */
export function trendOf(week) {
  const rate = (b) => (b.total ? b.wrong / b.total : null);
  const now = rate(week.current);
  const before = rate(week.last);
  if (now === null) return { tone: 'muted', text: 'Chưa có bài làm trong tuần này.' };
  if (before === null) return { tone: 'muted', text: `Chưa đủ dữ liệu tuần trước để so sánh. Tuần này: ${Math.round(now * 100)}% sai` };
  const d = Math.round((now - before) * 100);
  if (d < -3) return { tone: 'good', text: `Giảm ${Math.abs(d)}% câu sai so với tuần trước — Tiến bộ rõ rệt!` };
  if (d > 3) return { tone: 'bad', text: `Tăng ${d}% câu sai so với tuần trước — Cần chú ý` };
  return { tone: 'muted', text: '＝ Tỉ lệ câu sai ổn định so với tuần trước' };
}

/** The judgement of a chapter or level row by its wrong rate. */
export function judge(rate) {
  if (rate > 0.5) return { tone: 'bad', text: 'Yếu — cần ôn nhiều' };
  if (rate > 0.3) return { tone: 'mid', text: 'Cần ôn thêm' };
  return { tone: 'good', text: 'Tốt' };
}

function bump(map, name, wrong) {
  const row = map.get(name) || { name, total: 0, wrong: 0 };
  row.total++;
  if (wrong) row.wrong++;
  map.set(name, row);
}

const withRate = (rows) => rows.map((r) => ({ ...r, rate: r.total ? r.wrong / r.total : 0 }));

/**
 * Everything the coach shows for the tab (`all`, `official`, `personal`).
 * attempts: result records (any order); questions: Map id → question record;
 * officialExamIds: the exam ids of the student's current assignments.
 */
export function analyse({ attempts, questions, officialExamIds = new Set(), tab = 'all', now = Date.now() }) {
  const list = attempts
    .filter((a) => a && a.kind !== 'battle')
    .sort((a, b) => (Number(b.submittedAt) || 0) - (Number(a.submittedAt) || 0));
  const keyOf = (qid) => contentKey(questions.get(qid));

  // The latest outcome of every content, over all attempts whatever the tab, and its wrong count.
  const latest = new Map();
  const wrongTotal = new Map();
  for (const a of list) {
    for (const d of a.detail || []) {
      const k = keyOf(d.qid);
      if (!k) continue;
      if (!latest.has(k)) latest.set(k, { ok: !!d.ok, picked: d.picked ?? null, qid: d.qid });
      if (!d.ok) wrongTotal.set(k, (wrongTotal.get(k) || 0) + 1);
    }
  }
  const keysIn = (set) => {
    const keys = new Set();
    for (const a of set) for (const d of a.detail || []) {
      const k = keyOf(d.qid);
      if (k) keys.add(k);
    }
    return keys;
  };
  const wrongIn = (set) => [...keysIn(set)].filter((k) => !latest.get(k).ok).length;

  const official = list.filter((a) => isOfficialAttempt(a, officialExamIds));
  const personal = list.filter((a) => !isOfficialAttempt(a, officialExamIds));
  const badges = { all: wrongIn(list), official: wrongIn(official), personal: wrongIn(personal) };
  const scope = tab === 'official' ? official : tab === 'personal' ? personal : list;

  // Answers of this week and the week before, every entry counted.
  const week = { current: { total: 0, wrong: 0 }, last: { total: 0, wrong: 0 } };
  for (const a of scope) {
    const age = now - (Number(a.submittedAt) || 0);
    const bucket = age <= 7 * DAY ? week.current : age <= 14 * DAY ? week.last : null;
    if (!bucket) continue;
    for (const d of a.detail || []) {
      if (!keyOf(d.qid)) continue;
      bucket.total++;
      if (!d.ok) bucket.wrong++;
    }
  }

  const chapters = new Map();
  const levels = new Map();
  const wrongSet = [];
  const wrongInfo = new Map();
  for (const k of keysIn(scope)) {
    const out = latest.get(k);
    const q = questions.get(out.qid);
    if (!q) continue;
    bump(chapters, q.chapter || 'Khác', !out.ok);
    bump(levels, q.difficulty || 'Khác', !out.ok);
    if (!out.ok) {
      wrongSet.push(out.qid);
      wrongInfo.set(out.qid, { count: Math.max(1, wrongTotal.get(k) || 0), picked: out.picked });
    }
  }
  const chapterRows = withRate([...chapters.values()]).sort((a, b) => b.rate - a.rate);
  const rank = (name) => {
    const i = LEVEL_ORDER.indexOf(name);
    return i < 0 ? -1 : i;
  };
  const levelRows = withRate([...levels.values()]).sort((a, b) => rank(a.name) - rank(b.name));
  const top = wrongSet
    .filter((id) => questions.has(id))
    .map((id) => ({ id, ...wrongInfo.get(id) }))
    .sort((a, b) => b.count - a.count)
    .slice(0, 3);
  const avg = scope.length ? scope.reduce((s, a) => s + (Number(a.score) || 0), 0) / scope.length : null;

  return {
    badges, scopeCount: scope.length, week, chapterRows, levelRows, wrongSet, wrongInfo, top,
    remaining: wrongSet.length, level: levelOf(avg), trend: trendOf(week),
  };
}
