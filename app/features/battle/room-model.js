// One open battle room, without the page: it reads the room (the expiry check, then the room, its
// players and, for the host, the attendance, in parallel), folds the room channel's notifications into
// few reads and hands each state it read to the view. Closing it drops every answer still on its way,
// so a late read never draws a closed dialog or sends a player who left into the quiz. The pure
// functions below turn a state into what each side shows.
import { notifyCoalescer, NOTIFY_WINDOW_MS } from '../../foundation/coalesce.js';

export const ROOM_STATUS = Object.freeze({ WAITING: 'waiting', RUNNING: 'in_progress', ENDED: 'ended', CANCELLED: 'cancelled' });

/** Status labels of the room lists. */
export const STATUS_LABEL = Object.freeze({ waiting: 'Đang chờ', in_progress: 'Đang đấu', ended: 'Kết thúc', cancelled: 'Huỷ' });

/** Medals of the first three places. */
export const MEDALS = ['🥇', '🥈', '🥉'];

const isFinal = (room) => !!room && room.status !== ROOM_STATUS.WAITING && room.status !== ROOM_STATUS.RUNNING;
const scoreOf = (row) => {
  const n = Number(row && row.score);
  return row && row.score != null && Number.isFinite(n) ? n : 0;
};

/** Rows by score, highest first; no score counts as 0; equal scores keep their order. */
export function rankByScore(rows) {
  return (Array.isArray(rows) ? rows : [])
    .map((row, i) => ({ row, i }))
    .sort((a, b) => scoreOf(b.row) - scoreOf(a.row) || a.i - b.i)
    .map((x) => x.row);
}

/** "7.5": a score to one decimal. */
export const oneDecimal = (score) => scoreOf({ score }).toFixed(1);

/** How far this device's clock may be behind the server's before a room's expiry check comes late. */
export const CLOCK_SLACK_MS = 120_000;

/**
 * Whether the expiry check can find anything: only a timed running room whose time is up, or nearly
 * by this device's clock, can run out (a room not read yet: yes).
 */
export function mayExpire(room, now = Date.now()) {
  if (!room) return true;
  if (room.status !== ROOM_STATUS.RUNNING || !(Number(room.duration_min) > 0)) return false;
  const started = Date.parse(room.started_at);
  return !Number.isFinite(started) || started + Number(room.duration_min) * 60_000 - CLOCK_SLACK_MS <= now;
}

/**
 * Opens the model of room `roomId`. `cloud` gives `autoEndExpiredBattles`, `getBattleRoom`,
 * `listBattleParticipants` and, with `host`, `getBattleAttendance` (a failed attendance read counts as
 * empty). `onState({room, participants, attendance})` gets every state read (room null: the room is
 * gone), `onError(err)` a failed read. Answers { notify, refresh, close, stats, state }.
 */
export function openRoomModel({ roomId, cloud, host = false, onState, onError = () => {}, windowMs = NOTIFY_WINDOW_MS }) {
  let last = null;
  const load = async () => {
    if (mayExpire(last && last.room)) await cloud.autoEndExpiredBattles();
    const [room, participants, attendance] = await Promise.all([
      cloud.getBattleRoom(roomId),
      cloud.listBattleParticipants(roomId),
      host ? Promise.resolve().then(() => cloud.getBattleAttendance(roomId)).catch(() => []) : null,
    ]);
    return { room: room || null, participants: Array.isArray(participants) ? participants : [], attendance: Array.isArray(attendance) ? attendance : [] };
  };
  const feed = notifyCoalescer({
    load,
    apply: (state) => {
      last = state;
      onState(state);
    },
    fail: onError,
    windowMs,
  });
  return {
    notify: feed.notify,
    refresh: feed.refresh,
    close: feed.close,
    stats: feed.stats,
    get closed() {
      return feed.closed;
    },
    get state() {
      return last;
    },
  };
}

/**
 * What the host's dialog shows: the attendance split into those who submitted (ranked by score,
 * equal scores in attendance order), those who joined without submitting and the absent; the head
 * counts of the players and of the invited group.
 */
export function hostView({ room, participants = [], attendance = [] }) {
  if (!room) return { missing: true };
  const submitted = attendance.filter((a) => a.status === 'submitted');
  const joined = attendance.filter((a) => a.status === 'joined_no_submit');
  const absent = attendance.filter((a) => a.status === 'absent');
  return {
    missing: false,
    room,
    final: isFinal(room),
    players: participants.length,
    finished: participants.filter((p) => p.submitted_at).length,
    invited: attendance.length,
    submitted: rankByScore(submitted),
    joined,
    absent,
  };
}

/**
 * What a player's dialog shows: 'missing'; 'start' (a running room the player joined and has neither
 * started nor submitted: straight into the quiz); 'waiting'; 'running'; or 'result' for an ended or
 * cancelled room, with everyone ranked by score.
 */
export function playerView({ room, participants = [] }, userId) {
  if (!room) return { mode: 'missing' };
  const me = participants.find((p) => p.user_id === userId) || null;
  const base = { room, me, participants, finished: participants.filter((p) => p.submitted_at).length };
  if (room.status === ROOM_STATUS.RUNNING && me && !me.submitted_at && !me.started_at) return { ...base, mode: 'start' };
  if (room.status === ROOM_STATUS.WAITING) return { ...base, mode: 'waiting' };
  if (room.status === ROOM_STATUS.RUNNING) return { ...base, mode: 'running' };
  return { ...base, mode: 'result', ranking: rankByScore(participants) };
}

/** The quiz's copy of a room's questions, in the snapshot's order; broken entries are left out. */
export function snapshotQuestions(room) {
  const snap = room && room.exam_snapshot;
  const list = snap && Array.isArray(snap.questions) ? snap.questions : [];
  return list.filter((q) => q && typeof q.id === 'string' && q.id && Array.isArray(q.choices) && q.choices.length);
}

/** Minutes of a room: 0 when untimed. */
export const roomMinutes = (room) => Math.max(0, Math.round(Number(room && room.duration_min) || 0));
