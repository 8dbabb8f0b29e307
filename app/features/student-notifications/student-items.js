// The student's notification items as data, one builder per kind of database row: announcements,
// assignments, cancelled assignments, extensions, feedback notes, class decisions, open battle rooms,
// battle results and missed battles. Items { t, type, icon, title, sub, link?, examId?, broadcast? }.
import { fmtDate } from '../../foundation/ui.js';

export const SUB_CUT = 100;
const TOP_PLAYERS = 3;

const ms = (t) => {
  const n = typeof t === 'number' ? t : Date.parse(t || '');
  return Number.isFinite(n) ? n : 0;
};
const num = (x) => Number(x) || 0;
const quoted = (s) => `"${s ?? ''}"`;

/** An announcement; urgent ones carry "KHẨN: " and a warning mark. */
export function broadcastItem(b) {
  const urgent = b.priority === 'urgent';
  const content = String(b.content ?? '');
  return {
    t: ms(b.created_at), type: 'broadcast', icon: urgent ? '⚠️' : 'megaphone', title: (urgent ? 'KHẨN: ' : '') + (b.title || ''),
    sub: `Từ ${b.from_name || ''} · ` + content.slice(0, SUB_CUT) + (content.length > SUB_CUT ? '...' : ''), broadcast: b,
  };
}

/** A current assignment (Cloud.listAssignmentsForStudent row). */
export function assignmentItem(a) {
  const exam = a.exams || {};
  const n = Array.isArray(exam.question_ids) ? exam.question_ids.length : 0;
  return {
    t: ms(a.created_at), type: 'assignment', icon: 'fileText', title: `Bài mới: ${exam.title || ''}`,
    sub: `Lớp ${(a.classes && a.classes.name) || ''} · ${n} câu · ${num(exam.duration_min)} phút` + (a.due_at ? ` · Hạn ${fmtDate(a.due_at)}` : ''),
    link: 'student/home', examId: exam.id || null,
  };
}

export function cancelledItem(a) {
  return {
    t: ms(a.cancelled_at), type: 'cancelled', icon: 'xCircle', title: `Bài đã bị huỷ: ${(a.exams && a.exams.title) || ''}`,
    sub: `Giáo viên đã huỷ bài này khỏi lớp ${(a.classes && a.classes.name) || ''}`,
  };
}

export function extensionItem(e) {
  const title = e.exam_assignments && e.exam_assignments.exams && e.exam_assignments.exams.title;
  return {
    t: ms(e.granted_at), type: 'extension', icon: 'clock', title: `Được gia hạn: ${title || 'bài tập'}`,
    sub: `Hạn mới đến ${fmtDate(e.due_at)}` + (e.reason ? ` · Lý do: ${e.reason}` : ''),
  };
}

export function feedbackItem(f) {
  const content = String(f.content ?? '');
  return {
    t: ms(f.created_at), type: 'feedback', icon: 'message', title: `Nhận xét từ ${(f.profiles && f.profiles.full_name) || 'giáo viên'}`,
    sub: content.length > SUB_CUT ? content.slice(0, SUB_CUT) + '…' : content,
  };
}

/** A reviewed membership: approved, rejected or kicked (others give no item). */
export function decisionItem(m) {
  const teacher = (m.profiles && m.profiles.full_name) || 'Giáo viên';
  const klass = (m.classes && m.classes.name) || 'lớp';
  const t = ms(m.reviewed_at);
  if (m.status === 'approved') {
    return { t, type: 'class_status', icon: 'checkCircle', title: `Được duyệt vào lớp ${quoted(klass)}`, sub: `${teacher} đã duyệt yêu cầu của bạn — vào trang Lớp & Bài giao để bắt đầu.`, link: 'student/home' };
  }
  if (m.status === 'rejected') {
    return { t, type: 'class_status', icon: 'xCircle', title: `Yêu cầu vào lớp ${quoted(klass)} bị từ chối`, sub: `${teacher} không chấp nhận yêu cầu của bạn. Liên hệ giáo viên nếu có thắc mắc.` };
  }
  if (m.status === 'kicked') {
    return {
      t, type: 'class_status', icon: 'alert', title: `Bạn đã bị mời ra khỏi lớp ${quoted(klass)}`,
      sub: `${teacher} đã đưa bạn khỏi lớp` + (m.kick_reason ? `. Lý do: ${m.kick_reason}` : '. Liên hệ giáo viên nếu có thắc mắc.'),
    };
  }
  return null;
}

/** An open room the student has not joined (list_battles_for_student row). */
export function battleOpenItem(r) {
  const duration = num(r.duration_min) > 0 ? `${num(r.duration_min)} phút` : 'tự do';
  return {
    t: ms(r.created_at), type: 'battle_open', icon: 'trophy', title: `Phòng đấu mới: ${quoted(r.exam_title)}`,
    sub: `Giáo viên ${r.host_name || ''} mở phòng cho lớp ${r.class_name || ''} · ${num(r.total_questions)} câu · ${duration} · Mã ${r.code || ''} — Vào ngay!`,
    link: 'student/group',
  };
}

/**
 * The student's place in an ended room among its submitted players (by score; equal scores share a
 * place), with the first three.
 */
export function battleResultItem(mine, players) {
  const room = mine.battle_rooms || {};
  const ranked = [...players].sort((a, b) => num(b.score) - num(a.score));
  const score = num(mine.score);
  const rank = 1 + ranked.filter((p) => num(p.score) > score).length;
  const done = Math.max(ranked.length, rank);
  const top = ranked.slice(0, TOP_PLAYERS).map((p) => `${p.full_name || 'HS'} (${num(p.score)}đ)`).join(' · ');
  return {
    t: ms(mine.submitted_at), type: 'battle_result', icon: 'award', title: `Kết quả ${quoted(room.exam_title)}: Bạn xếp hạng ${rank}/${done}`,
    sub: `${score} điểm (${num(mine.correct_count)}/${num(mine.total_questions)}) · Top 3: ${top}`,
  };
}

export function missedBattleItem(r) {
  return {
    t: ms(r.ended_at), type: 'battle_missed', icon: 'flag', title: `Bạn đã vắng phòng đấu ${quoted(r.exam_title)}`,
    sub: `Giáo viên ${r.host_name || ''} mở phòng cho lớp ${(r.classes && r.classes.name) || ''} đã kết thúc. Liên hệ giáo viên nếu cần thi bù.`,
  };
}
