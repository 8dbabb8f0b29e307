// Live battles in the cloud: the host's rooms (creation with a copy of the exam and a fresh code, start,
// end, cancel, attendance), the players' side (open rooms, joining by code, the start mark, the
// result, their history), the expiry of timed rooms and the class leaderboard. Ids are checked before
// they reach a query. The server keeps the room's times and grades the result from the correct count:
// the times and score sent here are what the page believes, not what is stored.
import { Cloud } from './cloud.js';
import { me } from './bank.js';
import { Log } from '../foundation/log.js';
import { randomCode } from '../foundation/invite-link.js';

/** Room codes: upper-case letters and digits without 0, O, I and 1. */
export const ROOM_CODE_ALPHABET = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
export const ROOM_CODE_LENGTH = 6;
const HOST_FALLBACK = 'Giáo viên';
const JOIN_FAILED = 'Không vào được phòng';
const RETURN_ROW = { prefer: 'return=representation' };
const MINIMAL = { prefer: 'return=minimal' };

const list = (rows) => (Array.isArray(rows) ? rows : []);
const first = (rows) => (Array.isArray(rows) ? rows[0] ?? null : rows ?? null);
const eqId = (id) => Cloud.eq(Cloud.uuid(id));
const nowIso = () => new Date().toISOString();
const count = (value) => {
  const n = Math.round(Number(value));
  return Number.isFinite(n) && n >= 0 ? n : 0;
};

/** A fresh six-symbol room code. */
export function newRoomCode() {
  return randomCode(ROOM_CODE_LENGTH, ROOM_CODE_ALPHABET);
}

/** A typed code as the server matches it: trimmed and upper-case. */
export function normalizeRoomCode(code) {
  return String(code ?? '').trim().toUpperCase();
}

/** The copy of the exam a room keeps: its questions (id, stem, choices, correct) and minutes. */
export function battleSnapshot(questions, durationMin) {
  return {
    questions: list(questions).map((q) => ({ id: q.id, stem: q.stem ?? '', choices: list(q.choices), correct: q.correct ?? null })),
    duration: count(durationMin),
  };
}

// ---- the host ----

async function myName() {
  const row = first(await Cloud._rest(`/profiles?id=${Cloud.eq(me())}&select=full_name`));
  return (row && String(row.full_name ?? '').trim()) || HOST_FALLBACK;
}

/**
 * Opens a room for the exam's questions: a new code, the host's name (given, else the profile's, else
 * "Giáo viên"), the class (or none) and the invited students (none: the whole class). The host also
 * joins it as a player unless `autoJoinAsHost` is false. Answers the room row.
 */
export async function createBattleRoom({ examTitle, questions, durationMin, classId, invitedUserIds, autoJoinAsHost = true, hostName } = {}) {
  const hostId = me();
  const snapshot = battleSnapshot(questions, durationMin);
  const invited = [...new Set(list(invitedUserIds).map((id) => Cloud.uuid(id)))];
  const name = String(hostName ?? '').trim() || (await myName());
  const body = {
    code: newRoomCode(),
    host_id: hostId,
    host_name: name,
    exam_title: String(examTitle ?? '').trim(),
    exam_snapshot: snapshot,
    total_questions: snapshot.questions.length,
    duration_min: snapshot.duration,
    class_id: classId ? Cloud.uuid(classId) : null,
    invited_user_ids: invited.length ? invited : null,
    status: 'waiting',
  };
  const room = first(await Cloud._rest('/battle_rooms', { method: 'POST', body, headers: RETURN_ROW }));
  if (room && autoJoinAsHost) {
    await Cloud._rest('/battle_participants', {
      method: 'POST', body: { battle_id: room.id, user_id: hostId, full_name: name }, headers: MINIMAL,
    });
  }
  return room;
}

/** The host's rooms with head counts, newest first (at most 50). */
export async function listBattlesForTeacher() {
  return list(await Cloud.rpc('list_battles_for_teacher', {}));
}

/** The room row, or null. */
export async function getBattleRoom(roomId) {
  return first(await Cloud._rest(`/battle_rooms?id=${eqId(roomId)}&select=*`));
}

/** The room's players by joining time. */
export async function listBattleParticipants(roomId) {
  return list(await Cloud._rest(`/battle_participants?battle_id=${eqId(roomId)}&select=*&order=joined_at.asc`));
}

/** The target group's attendance (host only): user_id, full_name, status, score, joined_at, submitted_at. */
export async function getBattleAttendance(roomId) {
  return list(await Cloud.rpc('get_battle_attendance', { p_battle_id: Cloud.uuid(roomId) }));
}

function setRoomStatus(roomId, status, stamp) {
  return Cloud._rest(`/battle_rooms?id=${eqId(roomId)}`, {
    method: 'PATCH', body: { status, [stamp]: nowIso() }, headers: MINIMAL,
  });
}

/** Starts the room (the server stamps the start). */
export function startBattle(roomId) {
  return setRoomStatus(roomId, 'in_progress', 'started_at');
}

/** Ends the room (the server stamps the end). */
export function endBattle(roomId) {
  return setRoomStatus(roomId, 'ended', 'ended_at');
}

/** Cancels a waiting room. */
export function cancelBattle(roomId) {
  return setRoomStatus(roomId, 'cancelled', 'ended_at');
}

/** Ends the timed rooms whose time is up; answers how many, 0 on any error (logged). */
export async function autoEndExpiredBattles() {
  try {
    return count(await Cloud.rpc('auto_end_expired_battles', {}));
  } catch (err) {
    Log.warn('battle', 'auto-end fail: ' + err.message);
    return 0;
  }
}

// ---- the players ----

/** Open rooms of the student's classes that invite them, newest first (at most 20). */
export async function listBattlesForStudent() {
  return list(await Cloud.rpc('list_battles_for_student', {}));
}

/** Joins by code; a refusal raises its text. Answers room_id, host_name, exam_title, status. */
export async function joinBattleByCode(code) {
  const answer = first(await Cloud.rpc('join_battle_by_code', { p_code: normalizeRoomCode(code) }));
  if (!answer || answer.ok === false) throw new Error((answer && answer.error) || JOIN_FAILED);
  return answer;
}

/** The start mark on the caller's own row (the server keeps the first one, at its own time). */
export function markBattleStarted(roomId) {
  return Cloud._rest(`/battle_participants?battle_id=${eqId(roomId)}&user_id=${Cloud.eq(me())}`, {
    method: 'PATCH', body: { started_at: nowIso() }, headers: MINIMAL,
  });
}

/**
 * The quiz's result on the caller's own row: `{score, correctCount, totalQuestions, timeTakenSeconds}`
 * (or the quiz's own names `{score, correct, total, duration}`). The server keeps only the first
 * submission and grades it from the correct count; a late one still counts.
 */
export function submitBattleResult(roomId, result = {}) {
  const body = {
    submitted_at: nowIso(),
    score: Number(result.score ?? 0),
    correct_count: count(result.correctCount ?? result.correct),
    total_questions: count(result.totalQuestions ?? result.total),
    time_taken_seconds: count(result.timeTakenSeconds ?? result.duration),
  };
  return Cloud._rest(`/battle_participants?battle_id=${eqId(roomId)}&user_id=${Cloud.eq(me())}`, {
    method: 'PATCH', body, headers: MINIMAL,
  });
}

/** The caller's last 10 rooms, newest joining first, each with its room. */
export async function myBattleHistory() {
  const select = 'joined_at,score,correct_count,total_questions,submitted_at,battle_rooms(id,code,exam_title,host_name,status,created_at)';
  return list(await Cloud._rest(`/battle_participants?user_id=${Cloud.eq(me())}&select=${select}&order=joined_at.desc&limit=10`));
}

// ---- the class leaderboard ----

/** The class's ranking over the last `days` days (0: all time; the server reads null as 30). */
export async function getClassLeaderboard(classId, days = 30) {
  const n = Number(days);
  return list(await Cloud.rpc('get_class_leaderboard', {
    p_class_id: Cloud.uuid(classId), p_days: Number.isFinite(n) ? Math.trunc(n) : null,
  }));
}
