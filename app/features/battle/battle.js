// The student's battle page (page s-group): the open rooms of the student's classes, joining by code,
// the rooms joined before, and the room dialog, which follows the room live through its channel and
// takes the student into the quiz by itself when the teacher starts. The room's questions go into the
// local store as a battle exam (owner 'battle', the room's id), which start-up and the quiz picker
// remove again; the quiz sends the result to the room.
import { Log } from '../../foundation/log.js';
import { html } from '../../foundation/html.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { toast } from '../../foundation/ui.js';
import { openOverlay } from '../../foundation/overlay.js';
import { DB } from '../../foundation/db.js';
import { makeExam, OWNER } from '../../foundation/records.js';
import { mod } from '../../foundation/modules.js';
import { errorText } from '../../foundation/errors.js';
import { openRoomModel, playerView, snapshotQuestions, roomMinutes } from './room-model.js';
import { needsLoginView, pageView, roomBodyView } from './player-view.js';
import { onAction } from '../../foundation/actions.js';

const PAGE = 's-group';
const CODE_LENGTH = 6;
/** The trophy mark before a battle exam's title: the history types such attempts as "Thi đấu". */
export const BATTLE_TITLE_MARK = '🏆 Thi đấu · ';
const BATTLE_CHAPTER = 'Battle';
const BATTLE_DIFFICULTY = 'Thi đấu';

const cloud = () => mod('Cloud');
const realtime = () => mod('Realtime');
const userId = () => mod('Auth')?.user?.id || null;
const signedIn = () => {
  const c = cloud();
  return !!c && c.enabled() && !!userId();
};

/**
 * The local record of a snapshot question. A question of another owner already stored under the same
 * id (a teacher's own, a cached copy) keeps its owner, chapter and difficulty; only its stem, choices
 * and key come from the room.
 */
export function battleQuestion(q, existing, now = Date.now()) {
  const fromRoom = { id: q.id, stem: String(q.stem ?? ''), choices: q.choices, correct: q.correct };
  if (existing && existing.owner !== OWNER.BATTLE) return { ...existing, ...fromRoom };
  return { ...fromRoom, chapter: BATTLE_CHAPTER, difficulty: BATTLE_DIFFICULTY, owner: OWNER.BATTLE, createdAt: existing?.createdAt ?? now };
}

/** The room as a local exam the quiz can run. */
export function battleExam(room, questions) {
  return makeExam({
    id: room.id, title: BATTLE_TITLE_MARK + room.exam_title, duration: roomMinutes(room),
    questionIds: questions.map((q) => q.id), owner: OWNER.BATTLE, battleId: room.id,
  });
}

export const BattleModule = {
  /** The room whose dialog is open: { id, dialog, model, view }, or null. */
  currentRoom: null,
  _wired: null,
  _starting: false,

  init() {},

  _page() {
    return document.getElementById(PAGE);
  },

  async render() {
    const page = this._page();
    if (!page) return;
    if (!signedIn()) {
      setHTML(page, needsLoginView());
      return;
    }
    this._mount(page);
    const [open, history] = await Promise.all([this._loadActiveBattles(), this._loadHistory()]);
    const code = page.querySelector('[data-field="code"]')?.value || '';
    setHTML(page, pageView(open, history));
    if (code) page.querySelector('[data-field="code"]').value = code;
  },

  /** The open rooms ({ rooms } or { error }), after ending the expired ones. */
  async _loadActiveBattles() {
    const c = cloud();
    await c.autoEndExpiredBattles();
    try {
      return { rooms: await c.listBattlesForStudent() };
    } catch (err) {
      Log.warn('battle', 'load rooms: ' + errorText(err));
      return { error: errorText(err) };
    }
  },

  /** The rooms joined before ({ rows } or { error }). */
  async _loadHistory() {
    try {
      return { rows: await cloud().myBattleHistory() };
    } catch (err) {
      Log.warn('battle', 'load history: ' + errorText(err));
      return { error: errorText(err) };
    }
  },

  _mount(page) {
    if (this._wired === page) return;
    this._wired = page;
    onAction(page, (el) => {
      const { action } = el.dataset;
      if (action === 'enter') this._enterRoom(el.dataset.id);
      else if (action === 'join') this._joinRoom(el.dataset.code);
      else if (action === 'join-code') this._joinRoom();
    });
    page.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' && e.target.dataset && e.target.dataset.field === 'code') {
        e.preventDefault();
        this._joinRoom();
      }
    });
    page.addEventListener('input', (e) => {
      if (e.target.dataset && e.target.dataset.field === 'code') e.target.value = e.target.value.toUpperCase();
    });
  },

  /** Joins by code (the field's when none is given), then opens the room. */
  async _joinRoom(given) {
    const field = this._page()?.querySelector('[data-field="code"]');
    const code = String(given ?? field?.value ?? '').trim().toUpperCase();
    if (code.length !== CODE_LENGTH) {
      toast('Mã phòng phải 6 ký tự', 'warn');
      return null;
    }
    try {
      const joined = await cloud().joinBattleByCode(code);
      toast(`✓ Đã vào phòng "${joined.exam_title}"`, 'success');
      if (field) field.value = '';
      await this._enterRoom(joined.room_id);
      return joined;
    } catch (err) {
      toast('Lỗi: ' + errorText(err), 'danger', 6000);
      return null;
    }
  },

  /** Opens the room's dialog: one read, then the room's channel drives it. */
  async _enterRoom(roomId) {
    this._closeRoom({ redraw: false });
    const dialog = openOverlay({
      className: 'dlg-backdrop bt-backdrop',
      markup: html`<div class="dlg study-panel bt-room" role="dialog" aria-modal="true" data-room-dialog="${roomId}"><p class="muted">Đang tải phòng...</p></div>`,
      onClose: () => {
        if (this.currentRoom && this.currentRoom.dialog === dialog) this._closeRoom();
      },
    });
    const box = dialog.el.querySelector('.bt-room');
    const room = { id: roomId, dialog, view: null };
    const me = userId();
    room.model = openRoomModel({
      roomId, cloud: cloud(),
      onState: (state) => {
        const view = playerView(state, me);
        room.view = view;
        if (view.mode === 'start') {
          this._startTakingBattle(view.room);
          return;
        }
        setHTML(box, roomBodyView(view, me));
      },
      onError: (err) => setHTML(box, html`<p class="score-bad">Lỗi: ${errorText(err)}</p><div class="dlg-actions"><button type="button" class="btn btn-ghost" data-action="close">Đóng</button></div>`),
    });
    this.currentRoom = room;
    box.addEventListener('click', async (e) => {
      const btn = e.target.closest && e.target.closest('[data-action]');
      if (!btn) return;
      if (btn.dataset.action === 'close') this._closeRoom();
      else if (btn.dataset.action === 'copy' && room.view?.room) {
        try {
          await navigator.clipboard.writeText(room.view.room.code);
        } catch {
          // Some web views refuse the clipboard: the code is on screen anyway.
        }
        toast('✓ Đã copy mã phòng', 'success');
      }
    });
    await room.model.refresh();
    if (this.currentRoom !== room) return room;
    await realtime()?.subscribe(roomId, () => room.model.notify(), () => room.model.notify());
    return room;
  },

  /** Reads the open room again now. */
  _refreshRoom() {
    return this.currentRoom ? this.currentRoom.model.refresh() : Promise.resolve();
  },

  /**
   * Into the quiz: the start mark, the room's questions and exam into the local store, the dialog
   * closed, then the quiz started for the room's id (its page comes into view by itself).
   */
  async _startTakingBattle(room) {
    if (this._starting) return false;
    this._starting = true;
    try {
      this._closeRoom({ redraw: false });
      const c = cloud();
      try {
        await c.markBattleStarted(room.id);
      } catch (err) {
        Log.warn('battle', 'start mark: ' + errorText(err));
      }
      const questions = snapshotQuestions(room);
      for (const q of questions) {
        const existing = await DB.get('questions', q.id).catch(() => undefined);
        await DB.put('questions', battleQuestion(q, existing));
      }
      await DB.put('exams', battleExam(room, questions));
      const quiz = mod('QuizModule');
      return quiz ? await quiz.start(room.id) : false;
    } catch (err) {
      Log.error('battle', 'start: ' + errorText(err));
      toast('Lỗi: ' + errorText(err), 'danger', 6000);
      return false;
    } finally {
      this._starting = false;
    }
  },

  /** Closes the room dialog: its channel, its pending reads, the dialog. Leaving keeps the player's row. */
  _closeRoom({ redraw = true } = {}) {
    const room = this.currentRoom;
    if (!room) return;
    this.currentRoom = null;
    room.model.close();
    realtime()?.unsubscribe(room.id);
    room.dialog.close();
    if (redraw) this.render();
  },
};
