// The figures of one student's results as pure functions: mean, highest and lowest, the trend, weak
// chapters, often-missed questions, the class comparison; the report's composed texts, its period
// labels, its stored content and its link. Scores are counted in whole hundredths (the results
// pages' rounding); numbers print without trailing zeros (9, 8.67, 6), differences with one decimal.
import { hundredths, meanHundredths, fmt1, fmt2, detailItems } from '../results/grading.js';
import { pageLink } from '../../foundation/invite-link.js';

export const RECENT_COUNT = 5;
export const STEM_CHARS = 120;
const TOP_COUNT = 3;
const WEAK_RATE = 40;
const MIN_ITEMS = 2;
const NEAR_H = 50; // half a point, in hundredths

/** Whole hundredths as a number without trailing zeros: 867 → "8.67", 900 → "9", 650 → "6.5". */
export const numText = (h) => String(Number(fmt2(h)));

const byTime = (a, b) => String(a.submitted_at || '').localeCompare(String(b.submitted_at || ''));

/** The trend sentence over scores in time order (hundredths). */
export function trendText(scoresH) {
  const n = scoresH.length;
  if (n < 4) return `Chưa đủ data để xét xu hướng (mới ${n} bài)`;
  const early = meanHundredths(scoresH.slice(0, Math.floor(n / 2)));
  const late = meanHundredths(scoresH.slice(Math.ceil(n / 2)));
  const d = late - early;
  if (d > NEAR_H) return `Đang tiến bộ ↗ (tăng ${fmt1(d)} điểm so với giai đoạn đầu)`;
  if (d < -NEAR_H) return `Đang sa sút ↘ (giảm ${fmt1(-d)} điểm)`;
  return `Ổn định ngang (~${numText(meanHundredths(scoresH))})`;
}

/** Weak chapters and often-missed questions over the results' details and the readable questions. */
export function chapterAndQuestionStats(results, questions) {
  const qmap = new Map((questions || []).filter((q) => q && q.id != null).map((q) => [String(q.id), q]));
  const chapters = new Map();
  const perQ = new Map();
  for (const r of results) {
    for (const { qid, ok } of detailItems(r)) {
      const q = qmap.get(qid);
      if (!q) continue;
      const name = typeof q.chapter === 'string' && q.chapter.trim() ? q.chapter.trim() : 'Khác';
      const c = chapters.get(name) || { chapter: name, total: 0, wrong: 0 };
      c.total += 1;
      if (!ok) c.wrong += 1;
      chapters.set(name, c);
      const s = perQ.get(qid) || { qid, tries: 0, wrong: 0, q: { id: q.id, stem: q.stem, chapter: q.chapter } };
      s.tries += 1;
      if (!ok) s.wrong += 1;
      perQ.set(qid, s);
    }
  }
  const weakChapters = [...chapters.values()]
    .map((c) => ({ ...c, wrongRate: Math.round((c.wrong / c.total) * 100) }))
    .filter((c) => c.wrongRate >= WEAK_RATE && c.total >= MIN_ITEMS)
    .sort((a, b) => b.wrongRate - a.wrongRate)
    .slice(0, TOP_COUNT);
  const topWrongQuestions = [...perQ.values()]
    .filter((s) => s.wrong >= MIN_ITEMS && s.wrong * 2 >= s.tries)
    .sort((a, b) => b.wrong - a.wrong)
    .slice(0, TOP_COUNT);
  return { weakChapters, topWrongQuestions };
}

/** The class mean (two-decimal text or "—") and the comparison phrase against the student's mean. */
export function classComparison(studentMeanH, classScores) {
  const h = meanHundredths((classScores || []).map(hundredths));
  if (h === null || studentMeanH === null) return { classAvg: '—', compareToClass: '' };
  const d = studentMeanH - h;
  const compareToClass = d > NEAR_H ? `cao hơn lớp ${fmt1(d)}đ` : d < -NEAR_H ? `thấp hơn lớp ${fmt1(-d)}đ` : 'tương đương lớp';
  return { classAvg: fmt2(h), compareToClass };
}

/**
 * The analysis of a student's results (the rows the teacher may read), with the readable questions
 * and the class's scores. No results: only `totalResults` 0.
 */
export function analyzeResults(results, questions = [], classScores = null) {
  const rows = [...(results || [])].filter(Boolean).sort(byTime);
  if (!rows.length) return { totalResults: 0 };
  const scores = rows.map((r) => hundredths(r.score));
  const avgH = meanHundredths(scores);
  const { weakChapters, topWrongQuestions } = chapterAndQuestionStats(rows, questions);
  const cmp = classScores ? classComparison(avgH, classScores) : { classAvg: '—', compareToClass: '' };
  return {
    totalResults: rows.length,
    avg: fmt2(avgH),
    max: fmt1(Math.max(...scores)),
    min: fmt1(Math.min(...scores)),
    trend: trendText(scores),
    weakChapters,
    topWrongQuestions,
    ...cmp,
    recentScores: rows.slice(-RECENT_COUNT).reverse().map((r) => `${numText(hundredths(r.score))} (${r.exam_title || ''})`),
  };
}

/** The report statistics of the builder: numbers for count, avg, best, worst; the five newest results. */
export function reportStats(analysis, results) {
  const rows = [...(results || [])].filter(Boolean).sort(byTime).reverse();
  const scores = rows.map((r) => Number(r.score)).filter(Number.isFinite);
  const a = analysis || { totalResults: 0 };
  return {
    count: a.totalResults || 0,
    avg: a.totalResults ? Number(a.avg) : 0,
    best: scores.length ? Math.max(...scores) : 0,
    worst: scores.length ? Math.min(...scores) : 0,
    trend: a.trend || '',
    classAvg: a.classAvg || '—',
    compareToClass: a.compareToClass || '',
    weakChapters: a.weakChapters || [],
    topWrongQuestions: a.topWrongQuestions || [],
    recent: rows.slice(0, RECENT_COUNT).map((r) => ({
      title: r.exam_title || '', score: Number(r.score) || 0, correct: Number(r.correct_count) || 0,
      total: Number(r.total_count) || 0, at: r.submitted_at || null,
    })),
  };
}

const level = (h) => (h >= 800 ? 'Giỏi' : h >= 650 ? 'Khá' : h >= 500 ? 'Trung bình' : 'Cần cố gắng');
const n2 = (x) => numText(hundredths(x));
const viDay = (t) => {
  const d = new Date(t);
  return Number.isNaN(d.getTime()) ? '' : `${String(d.getDate()).padStart(2, '0')}/${String(d.getMonth() + 1).padStart(2, '0')}/${d.getFullYear()}`;
};

/** The four texts composed from the statistics: { strong, weak, comment, next }. */
export function composeTexts(stats, studentName, notes = []) {
  const s = stats;
  const avg = hundredths(s.avg);
  const best = hundredths(s.best);
  const worst = hundredths(s.worst);
  const chapters = (s.weakChapters || []).map((c) => c.chapter).join(', ');
  const strong = [];
  if (avg >= 800) strong.push(`Điểm TB ${n2(s.avg)}/10 đạt loại Giỏi — duy trì rất tốt.`);
  else if (avg >= 650) strong.push(`Điểm TB ${n2(s.avg)}/10 đạt loại Khá, nền tảng vững.`);
  if (best >= 800) strong.push(`Có bài đạt ${n2(s.best)}/10 — cho thấy năng lực cao khi tập trung.`);
  if (String(s.trend).includes('tiến bộ')) strong.push(s.trend + '.');
  if (String(s.compareToClass).includes('cao hơn')) strong.push(s.compareToClass + '.');
  if (s.count >= 5) strong.push(`Tham gia đầy đủ ${s.count} bài kiểm tra.`);
  const weak = [];
  if (avg > 0 && avg < 500) weak.push(`Điểm TB ${n2(s.avg)}/10 chưa đạt yêu cầu, cần tăng cường luyện tập.`);
  else if (avg > 0 && avg < 650) weak.push(`Điểm TB ${n2(s.avg)}/10 ở mức Trung bình, còn nhiều dư địa cải thiện.`);
  if (worst > 0 && worst < 500) weak.push(`Có bài chỉ đạt ${n2(s.worst)}/10 — cần xem lại phần kiến thức đó.`);
  if (String(s.trend).includes('sa sút')) weak.push(s.trend + ' — phụ huynh quan tâm hỗ trợ kịp thời.');
  if (String(s.compareToClass).includes('thấp hơn')) weak.push('Điểm ' + s.compareToClass + ' — cần thêm hỗ trợ.');
  if (s.weakChapters && s.weakChapters.length) {
    weak.push('Các chương sai nhiều: ' + s.weakChapters.map((c) => `${c.chapter} (sai ${c.wrongRate}%)`).join(', ') + '.');
  }
  if (s.topWrongQuestions && s.topWrongQuestions.length) weak.push('Một số dạng câu hay sai cần ôn lại kỹ.');
  let comment;
  if (!s.count) {
    comment = `${studentName} chưa có bài làm nào trong kỳ này. Phụ huynh nhắc con tham gia đầy đủ các bài kiểm tra trên hệ thống để GV có thể đánh giá năng lực.`;
  } else {
    const lines = [`Qua ${s.count} bài kiểm tra, ${studentName} đạt mức ${level(avg)} với điểm TB ${n2(s.avg)}/10.`];
    if (s.classAvg && s.classAvg !== '—') lines.push(`So với lớp (TB ${s.classAvg}), em ${s.compareToClass || 'tương đương lớp'}.`);
    if (chapters) lines.push(`Cần phụ huynh nhắc em ôn thêm: ${chapters}.`);
    else if (avg >= 700) lines.push('Em đang duy trì tốt, mong phụ huynh tiếp tục động viên.');
    comment = lines.join('\n');
  }
  if (notes && notes.length) {
    comment += '\n\nNhận xét đã ghi gần đây:\n' + notes.map((n) => `• (${viDay(n.created_at)}) ${n.content ?? ''}`).join('\n');
  }
  const next = [];
  if (chapters) next.push(`Ưu tiên ôn lại: ${chapters}.`);
  next.push('PH dành 20-30 phút/ngày cùng em ôn bài qua hệ thống Voxamel.');
  return { strong: strong.join(' '), weak: weak.join(' '), comment, next: next.join(' ') };
}

const dm = (d) => `${String(d.getDate()).padStart(2, '0')}/${String(d.getMonth() + 1).padStart(2, '0')}`;

/** The period labels offered on a day: its week (Monday to Sunday, the Sunday's year), month, term. */
export function periodLabels(today = new Date()) {
  const d = new Date(today.getFullYear(), today.getMonth(), today.getDate());
  const back = (d.getDay() + 6) % 7; // days since Monday
  const monday = new Date(d.getFullYear(), d.getMonth(), d.getDate() - back);
  const sunday = new Date(monday.getFullYear(), monday.getMonth(), monday.getDate() + 6);
  const y = d.getFullYear();
  return [
    `Tuần ${dm(monday)} - ${dm(sunday)}/${sunday.getFullYear()}`,
    `Tháng ${d.getMonth() + 1}/${y}`,
    d.getMonth() < 6 ? `Học kỳ II ${y}` : `Học kỳ I ${y}`,
  ];
}

/** The stored content: exactly period, strong, weak, comment, next, stats (questions reduced). */
export function reportContent({ period, strong, weak, comment, next }, stats) {
  return {
    period: String(period ?? ''), strong: String(strong ?? ''), weak: String(weak ?? ''),
    comment: String(comment ?? ''), next: String(next ?? ''),
    stats: {
      ...stats,
      topWrongQuestions: (stats.topWrongQuestions || []).map((t) => ({
        stem: String((t.q && t.q.stem) ?? t.stem ?? '').slice(0, STEM_CHARS), wrong: Number(t.wrong) || 0, tries: Number(t.tries) || 0,
      })),
    },
  };
}

/** The report's link: the running page (or the hosted address off http(s)) with "?report=". */
export function reportLink(token, loc = globalThis.location) {
  return pageLink('report', token, loc);
}
