// The files of the data export, as pure functions of the rows read: the class report (CSV), the full
// backup and the shared question file (JSON), and the plans of a restore and of a question import
// (which items are sent, which are skipped for a bad shape).
import { csvText } from '../../foundation/csv.js';
import { recordOfItem, itemsOfJSON } from '../question-bank/bank-files.js';
import { uid } from '../../foundation/ui.js';

/** The class name for a file name: every character outside A–Z, a–z, 0–9, "_" and "-" becomes "_". */
export function safeClassName(name) {
  const text = String(name ?? '').normalize('NFC');
  if (!text) return 'lop';
  return Array.from(text, (c) => (/^[A-Za-z0-9_-]$/.test(c) ? c : '_')).join('');
}

/** "2026-12-14" in local time. */
export function dateStamp(d = new Date()) {
  const two = (n) => String(n).padStart(2, '0');
  return d.getFullYear() + '-' + two(d.getMonth() + 1) + '-' + two(d.getDate());
}

const fixed2 = (n) => (Number.isFinite(Number(n)) ? Number(n).toFixed(2) : '');
const viTime = (t) => {
  const d = new Date(t);
  return Number.isNaN(d.getTime()) ? '' : d.toLocaleString('vi-VN');
};

/**
 * The class report's text. members: [{ student_id, profiles: { full_name, school, grade } }] in class
 * order; emails: Map student id → e-mail; results: rows newest first.
 */
export function reportCSV({ className, members, emails, results, now = new Date() }) {
  const byStudent = new Map(members.map((m) => [m.student_id, []]));
  for (const r of results) if (byStudent.has(r.student_id)) byStudent.get(r.student_id).push(r);
  const total = [...byStudent.values()].reduce((n, list) => n + list.length, 0);
  const stats = members.map((m) => {
    const scores = byStudent.get(m.student_id).map((r) => Number(r.score) || 0);
    const avg = scores.length ? scores.reduce((a, b) => a + b, 0) / scores.length : 0;
    return { m, n: scores.length, avg, max: scores.length ? Math.max(...scores) : null, min: scores.length ? Math.min(...scores) : null };
  });
  const ranked = stats.map((s, i) => ({ ...s, i })).sort((a, b) => b.avg - a.avg || a.i - b.i);
  const nameOf = (m) => (m.profiles && m.profiles.full_name) || '';
  const lines = [
    ['BÁO CÁO LỚP: ' + (className || '')],
    ['Xuất ngày: ' + now.toLocaleString('vi-VN')],
    ['Tổng HS: ' + members.length + '    Tổng bài làm: ' + total],
    [],
    ['STT', 'Họ tên', 'Email', 'Trường', 'Lớp', 'Số bài làm', 'Điểm TB', 'Điểm cao nhất', 'Điểm thấp nhất'],
    ...ranked.map((s, k) => [
      k + 1, nameOf(s.m), emails.get(s.m.student_id) || '', (s.m.profiles && s.m.profiles.school) || '',
      s.m.profiles && s.m.profiles.grade != null ? String(s.m.profiles.grade) : '',
      s.n, s.n ? fixed2(s.avg) : '', s.n ? fixed2(s.max) : '', s.n ? fixed2(s.min) : '',
    ]),
    [],
    ['── CHI TIẾT TỪNG BÀI ──'],
    ['Họ tên', 'Đề', 'Điểm', 'Đúng/Tổng', 'Thời gian nộp'],
  ];
  for (const m of members) {
    for (const r of byStudent.get(m.student_id)) {
      lines.push([nameOf(m), r.exam_title || '', fixed2(r.score), (r.correct_count ?? 0) + '/' + (r.total_count ?? 0), viTime(r.submitted_at)]);
    }
  }
  return { text: csvText(lines, { eol: '\r\n' }), students: members.length, results: total };
}

/** The full backup document. */
export function backupDoc({ user, profile, classes, members, assignments, questions, exams, results, now = new Date() }) {
  return {
    version: 1,
    exportedAt: now.toISOString(),
    exportedBy: { id: user.id, email: user.email || null, name: (profile && profile.full_name) || null },
    profile: profile || null,
    classes,
    members: members.map((m) => {
      const { profiles, ...row } = m;
      return { ...row, full_name: profiles?.full_name ?? null, school: profiles?.school ?? null, grade: profiles?.grade ?? null };
    }),
    assignments,
    questions,
    exams,
    results,
    stats: {
      classes: classes.length, questions: questions.length, exams: exams.length,
      students: new Set(members.map((m) => m.student_id)).size, results: results.length,
    },
  };
}

/** The shared question file of question rows: no ids, owners, times or student data. */
export function questionFile(rows, now = new Date()) {
  const questions = rows.map((r) => {
    const item = {};
    for (const [k, v] of [['stem', r.stem], ['choices', r.choices], ['correct', r.correct], ['chapter', r.chapter],
      ['difficulty', r.difficulty], ['subject', r.subject], ['source_quote', r.source_quote]]) {
      if (v !== null && v !== undefined && v !== '') item[k] = v;
    }
    return item;
  });
  return { type: 'voxamel-questions', version: 1, exportedAt: now.toISOString(), count: questions.length, questions };
}

/** One question of a file as a new record (fresh id, explanation dropped), or null when its shape is bad. */
export function importedQuestion(item) {
  const rec = recordOfItem(item);
  if (!rec) return null;
  const { aiExplanation: _dropped, ...rest } = rec;
  return { ...rest, id: uid() };
}

const listOf = (v) => (Array.isArray(v) ? v : []);

/**
 * A backup's restore plan, or { error } for a file that is no backup: questions and classes to send
 * and the number skipped for a bad shape (a class without a name; a question without a stem, four
 * choices keyed A–D or a right key among them). Missing lists count as empty.
 */
export function restorePlan(data) {
  if (!data || typeof data !== 'object' || Array.isArray(data) || data.version === undefined || !('classes' in data)) {
    return { error: 'File backup không đúng định dạng Voxamel' };
  }
  let skipped = 0;
  const questions = [];
  for (const item of listOf(data.questions)) {
    const rec = importedQuestion(item);
    if (rec) questions.push({ rec, subject: typeof item.subject === 'string' ? item.subject : item.aiSubject });
    else skipped++;
  }
  const classes = [];
  for (const c of listOf(data.classes)) {
    if (c && typeof c === 'object' && typeof c.name === 'string' && c.name.trim()) classes.push(c);
    else skipped++;
  }
  return { questions, classes, skipped };
}

/** A question file's import plan, or { error }: the items to send and how many were skipped. */
export function importPlan(data) {
  const items = itemsOfJSON(data);
  if (!items || !items.length) return { error: 'File không chứa câu hỏi' };
  const questions = [];
  let skipped = 0;
  for (const item of items) {
    const rec = importedQuestion(item);
    if (rec) questions.push({ rec, subject: item && typeof item.subject === 'string' ? item.subject : null });
    else skipped++;
  }
  return { total: items.length, questions, skipped };
}

/** " Bỏ qua k mục sai định dạng." when k > 0. */
export const skippedText = (k) => (k > 0 ? ' Bỏ qua ' + k + ' mục sai định dạng.' : '');
