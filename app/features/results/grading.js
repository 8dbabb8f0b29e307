// The arithmetic of the teacher's result pages (gradebook, item analysis, class report), kept apart
// from the screens so the figures can be checked on their own. Scores are 0–10 with two decimals;
// every figure is computed in whole hundredths and rounded half up, so 5.00 and 6.67 average 5.84
// (floating point would give 5.83). A figure built on a shown two-decimal value uses it as shown, and
// so do the "≥ 5" pass mark and the colours.
import { csvText } from '../../foundation/csv.js';

export const POLICIES = Object.freeze({ latest: 'Mới nhất', highest: 'Cao nhất', average: 'Trung bình', first: 'Lần đầu' });

/** The label of a grade policy; an unknown value is shown as itself. */
export function policyLabel(policy) {
  return POLICIES[policy] || String(policy ?? '');
}

/** A score in whole hundredths (6.67 → 667); anything unreadable counts 0. */
export function hundredths(score) {
  const n = Number(score);
  return Number.isFinite(n) ? Math.round(n * 100) : 0;
}

/** The mean of whole hundredths, rounded half up to a whole hundredth; null for an empty list. */
export function meanHundredths(list) {
  if (!list.length) return null;
  const sum = list.reduce((s, h) => s + h, 0);
  const n = list.length;
  // Half up on the exact quotient sum / n (sums of scores are never negative).
  return Math.floor((2 * sum + n) / (2 * n));
}

/** Whole hundredths written with two decimals ("5.84"). */
export function fmt2(h) {
  const sign = h < 0 ? '-' : '';
  const a = Math.abs(h);
  return `${sign}${Math.floor(a / 100)}.${String(a % 100).padStart(2, '0')}`;
}

/** Whole hundredths written with one decimal, half up (6.65 → "6.7"). */
export function fmt1(h) {
  const tenths = Math.floor((Math.abs(h) + 5) / 10);
  return `${h < 0 ? '-' : ''}${Math.floor(tenths / 10)}.${tenths % 10}`;
}

/** The mean of a list of scores as a shown two-decimal number (null when empty). */
export function meanScore(scores) {
  const h = meanHundredths(scores.map(hundredths));
  return h === null ? null : h / 100;
}

/** Tone of a grade in the table and ranking: green from 8, amber from 5, red below. */
export function gradeTone(score) {
  const h = hundredths(score);
  return h >= 800 ? 'green' : h >= 500 ? 'amber' : 'red';
}

/** Tone of a mean figure ("Điểm TB"): green from 7, amber from 5, red below. */
export function meanTone(score) {
  const h = hundredths(score);
  return h >= 700 ? 'green' : h >= 500 ? 'amber' : 'red';
}

const time = (r) => {
  const t = Date.parse(r && r.submitted_at);
  return Number.isFinite(t) ? t : 0;
};

/**
 * The results grouped per student and exam, each group with its attempts (oldest first) and the
 * attempt that gives the grade under `policy`: "highest" the best score (the earliest of equals),
 * "first" the oldest, "average" the newest with the mean score (marked `averaged`), anything else the
 * newest. Groups come newest picked attempt first.
 */
export function groupByStudentExam(results, policy) {
  const groups = new Map();
  for (const r of results || []) {
    if (!r) continue;
    const key = `${r.student_id}|${r.exam_id}`;
    if (!groups.has(key)) groups.set(key, { key, studentId: r.student_id, examId: r.exam_id, attempts: [] });
    groups.get(key).attempts.push(r);
  }
  const out = [];
  for (const g of groups.values()) {
    g.attempts.sort((a, b) => time(a) - time(b));
    const newest = g.attempts[g.attempts.length - 1];
    if (policy === 'highest') {
      g.picked = g.attempts.reduce((best, r) => (hundredths(r.score) > hundredths(best.score) ? r : best));
    } else if (policy === 'first') {
      g.picked = g.attempts[0];
    } else if (policy === 'average') {
      const h = meanHundredths(g.attempts.map((r) => hundredths(r.score)));
      g.picked = { ...newest, score: h / 100, averaged: true };
    } else {
      g.picked = newest;
    }
    out.push(g);
  }
  return out.sort((a, b) => time(b.picked) - time(a.picked));
}

/** The gradebook's summary figures over the groups and the number of results read. */
export function gradebookSummary(groups, attempts) {
  const picked = groups.map((g) => hundredths(g.picked.score));
  const mean = meanHundredths(picked);
  const passed = picked.filter((h) => h >= 500).length;
  return {
    groups: groups.length,
    attempts,
    retaken: groups.filter((g) => g.attempts.length > 1).length,
    mean: mean === null ? null : fmt2(mean),
    meanTone: mean === null ? 'red' : meanTone(mean / 100),
    high: picked.length ? fmt1(Math.max(...picked)) : '—',
    low: picked.length ? fmt1(Math.min(...picked)) : '—',
    passed,
    passPercent: groups.length ? Math.round((passed * 100) / groups.length) : 0,
  };
}

/** Newest minus first score of a group, as shown ("+0.00", "-2.00") with its tone. */
export function progressOf(group) {
  const first = group.attempts[0];
  const newest = group.attempts[group.attempts.length - 1];
  const d = hundredths(newest.score) - hundredths(first.score);
  return { text: (d >= 0 ? '+' : '') + fmt2(d), tone: d > 0 ? 'green' : d < 0 ? 'red' : 'grey' };
}

/** Vietnamese name order: "Ánh" beside "Anh", both before "Bình". */
export const byName = new Intl.Collator('vi', { sensitivity: 'base' }).compare;

/** Minutes and two-digit seconds of a duration in seconds ("3:07"). */
export function minSec(sec) {
  const s = Math.max(0, Math.round(Number(sec) || 0));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

const viDateTime = (r) => {
  const t = time(r);
  return t ? new Date(t).toLocaleString('vi-VN') : '';
};

/**
 * The gradebook's CSV text: "compact" one line per group under the policy, "full" one line per attempt.
 * `nameOf(studentId)` and `classOf(studentId)` give the names shown in the table.
 */
export function gradebookCsv(groups, mode, policy, { nameOf, classOf }) {
  const q = { quote: 'always' };
  if (mode === 'compact') {
    const lines = [['Học sinh', 'Lớp', 'Đề', 'Số lượt', 'Lần cuối', 'Điểm', 'Đúng', 'Tổng', 'Thời gian (giây)', 'Chính sách']];
    for (const g of groups) {
      const p = g.picked;
      lines.push([nameOf(g.studentId), classOf(g.studentId), p.exam_title || '', g.attempts.length, viDateTime(p),
        fmt2(hundredths(p.score)), p.correct_count ?? '', p.total_count ?? '', p.duration_sec ?? '', policyLabel(policy)]);
    }
    return csvText(lines, q);
  }
  const lines = [['Học sinh', 'Lớp', 'Đề', 'Lượt thứ', 'Thời điểm', 'Điểm', 'Đúng', 'Tổng', 'Thời gian (giây)']];
  for (const g of groups) {
    g.attempts.forEach((r, i) => {
      lines.push([nameOf(g.studentId), classOf(g.studentId), r.exam_title || '', i + 1, viDateTime(r),
        fmt2(hundredths(r.score)), r.correct_count ?? '', r.total_count ?? '', r.duration_sec ?? '']);
    });
  }
  return csvText(lines, q);
}

/** The items of a result's `detail` that name a question: [{ qid, ok }]. */
export function detailItems(result) {
  let d = result && result.detail;
  if (typeof d === 'string') {
    try { d = JSON.parse(d); } catch { d = null; }
  }
  return Array.isArray(d) ? d.filter((it) => it && typeof it === 'object' && it.qid != null && it.qid !== '').map((it) => ({ qid: String(it.qid), ok: it.ok === true })) : [];
}

/** Per question id: how often it was answered and how often wrongly, over the results' details. */
export function questionTries(results) {
  const map = new Map();
  for (const r of results || []) {
    for (const { qid, ok } of detailItems(r)) {
      const s = map.get(qid) || { qid, tries: 0, wrong: 0 };
      s.tries += 1;
      if (!ok) s.wrong += 1;
      map.set(qid, s);
    }
  }
  return map;
}

const chapterName = (c) => (typeof c === 'string' && c.trim() ? c.trim() : 'Khác');

/**
 * Item analysis: the readable questions with their tries, wrong count and rate (highest rate first),
 * and the chapters summed over them (an empty chapter is "Khác").
 */
export function itemAnalysis(tries, questions) {
  const rows = [];
  for (const q of questions || []) {
    const s = q && tries.get(String(q.id));
    if (!s) continue;
    rows.push({ ...q, tries: s.tries, wrong: s.wrong, rate: s.wrong / s.tries });
  }
  rows.sort((a, b) => b.rate - a.rate || b.tries - a.tries);
  const chapters = new Map();
  for (const r of rows) {
    const name = chapterName(r.chapter);
    const c = chapters.get(name) || { chapter: name, total: 0, wrong: 0 };
    c.total += r.tries;
    c.wrong += r.wrong;
    chapters.set(name, c);
  }
  const chapterRows = [...chapters.values()].map((c) => ({ ...c, rate: c.total ? c.wrong / c.total : 0 }));
  chapterRows.sort((a, b) => b.rate - a.rate || b.total - a.total);
  return { questions: rows, chapters: chapterRows };
}

/** Tone of a wrong rate: above 0.5 red, above 0.3 amber, else green; its whole percentage. */
export function rateBadge(rate) {
  return { tone: rate > 0.5 ? 'red' : rate > 0.3 ? 'amber' : 'green', percent: Math.round(rate * 100) };
}

/**
 * The class report: per student the mean of every score (two decimals) and the count; the ranked
 * students (mean high to low, equal means by name), the class mean (mean of the shown means), who
 * passed (mean ≥ 5), who has no result, and the weak chapters (≥ 30 % wrong over at least 3 items).
 * `members`: [{ studentId, name }]; `chapterOf`: Map question id → chapter.
 */
export function classReport(members, results, chapterOf = new Map()) {
  const scores = new Map();
  for (const r of results || []) {
    if (!scores.has(r.student_id)) scores.set(r.student_id, []);
    scores.get(r.student_id).push(hundredths(r.score));
  }
  const ranked = [];
  const notDone = [];
  for (const m of members) {
    const list = scores.get(m.studentId);
    if (list && list.length) ranked.push({ ...m, count: list.length, meanH: meanHundredths(list) });
    else notDone.push(m);
  }
  ranked.sort((a, b) => b.meanH - a.meanH || byName(a.name || '', b.name || ''));
  ranked.forEach((r, i) => {
    r.rank = i + 1;
    r.mean = fmt2(r.meanH);
  });
  const classMeanH = meanHundredths(ranked.map((r) => r.meanH));
  const passed = ranked.filter((r) => r.meanH >= 500).length;

  const chapters = new Map();
  for (const r of results || []) {
    for (const { qid, ok } of detailItems(r)) {
      const name = chapterName(chapterOf.get(qid));
      const c = chapters.get(name) || { chapter: name, total: 0, wrong: 0 };
      c.total += 1;
      if (!ok) c.wrong += 1;
      chapters.set(name, c);
    }
  }
  const weak = [...chapters.values()]
    .filter((c) => c.total >= 3 && c.wrong * 10 >= c.total * 3)
    .map((c) => ({ ...c, rate: c.wrong / c.total }))
    .sort((a, b) => b.rate - a.rate || b.total - a.total);

  return {
    members: members.length,
    ranked,
    notDone,
    classMean: classMeanH === null ? '—' : fmt2(classMeanH),
    classMeanH,
    passed,
    passPercent: ranked.length ? Math.round((passed * 100) / ranked.length) : 0,
    weak,
  };
}

/** The class report's CSV text. */
export function classReportCsv(report) {
  const lines = ['Hạng,Họ tên,Số bài,Điểm TB,Trạng thái'];
  const quoted = (name) => csvText([[name]], { quote: 'always' }).slice(1);
  for (const r of report.ranked) lines.push(`${r.rank},${quoted(r.name || '')},${r.count},${r.mean},${r.meanH >= 500 ? 'Đạt' : 'Chưa đạt'}`);
  for (const m of report.notDone) lines.push(`—,${quoted(m.name || '')},0,—,Chưa làm bài`);
  return `\uFEFF${lines.join('\n')}`;
}

/** A name a file can carry: characters no file name may hold (/ \\ : * ? " < > | and controls) become "_". */
export function fileSafe(text) {
  return String(text ?? '').replace(/[\\/:*?"<>|\u0000-\u001f]/g, '_');
}
