// The dashboard's figures as data: the source of results (the class's from the database, else this
// machine's), the mean, the questions answered wrongly most often, the recent activities, the last
// seven scores as bars and the subtitle. Pure: the screen reads, these count.
import { fmtSize } from '../../foundation/ui.js';
import { viDate } from '../../foundation/records.js';
import { questionTries } from '../results/grading.js';

export const TOP_QUESTIONS = 5;
export const RECENT_BARS = 7;
export const CLOUD_ACTIVITIES = 4;
export const LOCAL_ACTIVITIES = 3;
export const EXAM_ACTIVITIES = 2;
export const FILE_ACTIVITIES = 2;
export const SHOWN_ACTIVITIES = 6;
export const STEM_CUT = 50;
const MIN_BAR_PCT = 5;

const num = (x) => Number(x) || 0;
const byNewest = (key) => (a, b) => num(b[key]) - num(a[key]);

/** The results the page counts: the database's when there is one, else the local ones. */
export function pickSource(cloudResults, localResults) {
  const cloud = Array.isArray(cloudResults) && cloudResults.length > 0;
  return { cloud, results: cloud ? cloudResults : localResults || [] };
}

/** The mean score with one decimal, or "—". */
export function meanText(results) {
  if (!results.length) return '—';
  return (results.reduce((s, r) => s + num(r.score), 0) / results.length).toFixed(1);
}

/** "good" (green) from 8, "mid" (amber) from 5, "bad" (red) below, "muted" (grey) for "—". */
export function meanTone(text) {
  if (text === '—') return 'muted';
  const s = Number(text);
  return s >= 8 ? 'good' : s >= 5 ? 'mid' : 'bad';
}

/** A wrong rate's tone: red above one half, amber above 0.3, green otherwise. */
export const wrongTone = (rate) => (rate > 0.5 ? 'bad' : rate > 0.3 ? 'mid' : 'good');

/**
 * The most often wrong questions over the results' details: each question looked up among the
 * database's, else the local ones (unknown ones dropped), a wrong rate above 0, highest first, 5.
 */
export function topWrongQuestions(results, cloudQuestions = [], localQuestions = []) {
  const cloud = new Map(cloudQuestions.map((q) => [String(q.id), q]));
  const local = new Map(localQuestions.map((q) => [String(q.id), q]));
  const out = [];
  for (const s of questionTries(results).values()) {
    const q = cloud.get(s.qid) || local.get(s.qid);
    if (!q || !s.tries || !s.wrong) continue;
    out.push({ q, tries: s.tries, wrong: s.wrong, rate: s.wrong / s.tries });
  }
  return out.sort((a, b) => b.rate - a.rate).slice(0, TOP_QUESTIONS);
}

/** The ids of the questions answered wrongly at least once: the ones the ranking looks up. */
export function wrongQuestionIds(results) {
  return [...questionTries(results).values()].filter((s) => s.tries && s.wrong).map((s) => s.qid);
}

/** The stem cut to 50 characters plus "…". */
export const cutStem = (stem) => {
  const t = String(stem ?? '');
  return t.length > STEM_CUT ? t.slice(0, STEM_CUT) + '…' : t;
};

/** The last seven attempts by submission time, oldest first. */
export function recentScores(results) {
  return [...results].sort((a, b) => num(a.submittedAt) - num(b.submittedAt)).slice(-RECENT_BARS);
}

/** One bar per recent attempt: label, height in percent (score × 10, at least 5), tone and tooltip. */
export function scoreBars(recent, fmtTime) {
  return recent.map((r, i) => {
    const score = num(r.score);
    const d = Math.max(0, Math.round(num(r.duration)));
    return {
      label: 'L' + (i + 1),
      score,
      height: Math.max(MIN_BAR_PCT, Math.min(100, score * 10)),
      tone: score >= 8 ? 'good' : score >= 5 ? 'mid' : 'bad',
      tip: [r.examTitle || '', `Điểm: ${score}/10`, `Đúng: ${num(r.correct)}/${num(r.total)}`, fmtTime(r.submittedAt),
        `Thời gian: ${Math.floor(d / 60)}:${String(d % 60).padStart(2, '0')}`].join('\n'),
    };
  });
}

const minutes = (r) => Math.floor(num(r.duration) / 60);

/**
 * The recent activities, newest first, at most 6: the class's 4 newest submissions (or the 3 newest
 * local ones), the 2 newest local exams and the 2 newest local documents. Items { t, icon, text, sub }.
 */
export function activities({ cloud, results, exams = [], files = [] }) {
  const out = [];
  const newest = [...results].sort(byNewest('submittedAt'));
  if (cloud) {
    for (const r of newest.slice(0, CLOUD_ACTIVITIES)) {
      out.push({ t: num(r.submittedAt), icon: 'checkCircle', text: `${r.studentName || 'HS'} nộp bài: ${r.examTitle || ''}`, sub: `Điểm ${num(r.score)} · ${minutes(r)} phút` });
    }
  } else {
    for (const r of newest.slice(0, LOCAL_ACTIVITIES)) {
      out.push({ t: num(r.submittedAt), icon: 'checkCircle', text: `Nộp bài: ${r.examTitle || ''}`, sub: `Điểm ${num(r.score)} · ${minutes(r)} phút` });
    }
  }
  for (const e of [...exams].sort(byNewest('createdAt')).slice(0, EXAM_ACTIVITIES)) {
    out.push({ t: num(e.createdAt), icon: 'fileText', text: `Đã tạo đề: ${e.title || ''}`, sub: `${(e.questionIds || []).length} câu · ${num(e.duration)} phút` });
  }
  for (const f of [...files].sort(byNewest('uploadedAt')).slice(0, FILE_ACTIVITIES)) {
    out.push({ t: num(f.uploadedAt), icon: 'upload', text: `Upload: ${f.name || ''}`, sub: `${fmtSize(num(f.size))} · ${num(f.questionsCount)} câu` });
  }
  return out.sort(byNewest('t')).slice(0, SHOWN_ACTIVITIES);
}

/** "{school or Voxamel} · {subject or Tất cả môn} · {today}": the settings first, else the profile. */
export function subtitle(cfg, profile, now = Date.now()) {
  const pick = (k) => String((cfg && cfg[k]) || (profile && profile[k]) || '').trim();
  return `${pick('school') || 'Voxamel'} · ${pick('subject') || 'Tất cả môn'} · ${viDate(now)}`;
}

/** The four figures: documents, questions (their number), attempts, mean. */
export function figures({ files, questionCount, exams, source }) {
  const mean = meanText(source.results);
  return [
    { key: 'files', label: 'Tài liệu nguồn', value: String(files.length), sub: 'PDF, DOCX, ảnh...' },
    { key: 'questions', label: 'Câu hỏi trong ngân hàng', value: String(questionCount), sub: `${exams.length} đề đã tạo` },
    { key: 'attempts', label: 'Lượt làm bài', value: String(source.results.length), sub: source.cloud ? 'Cả lớp · cloud' : 'Cá nhân · local' },
    { key: 'mean', label: 'Điểm TB', value: mean, sub: mean === '—' ? 'Chưa có dữ liệu' : 'Tất cả lượt làm', tone: meanTone(mean) },
  ];
}
