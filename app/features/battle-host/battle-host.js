// The teacher's battle page (page t-battle): opens a room for a class from one of the teacher's exams
// (the whole class or chosen students), lists the rooms, and runs one room dialog at a time that
// follows the room live through its channel (start, cancel, end), shows the ranking afterwards and
// opens a make-up room for the absent students with the same questions.
import { Log } from '../../foundation/log.js';
import { html } from '../../foundation/html.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { toast, confirmAsync } from '../../foundation/ui.js';
import { openOverlay } from '../../foundation/overlay.js';
import { DB } from '../../foundation/db.js';
import { isTeacherOwn } from '../../foundation/records.js';
import { mod } from '../../foundation/modules.js';
import { errorText } from '../../foundation/errors.js';
import { openRoomModel, hostView, snapshotQuestions, roomMinutes } from '../battle/room-model.js';
import { needsLoginView, pageView, createDialogView, pickerView, examTimeLine, roomBodyView } from './host-view.js';
import { onAction } from '../../foundation/actions.js';

const PAGE = 't-battle';
const TEACHERS = ['teacher', 'admin'];
/** Pause between closing a room and opening its make-up room. */
export const MAKEUP_OPEN_DELAY_MS = 300;

const cloud = () => mod('Cloud');
const realtime = () => mod('Realtime');
const signedTeacher = () => {
  const c = cloud();
  return !!c && c.enabled() && TEACHERS.includes(mod('Auth')?.role);
};
const fail = (err) => {
  Log.error('battle', errorText(err));
  toast('Lỗi: ' + errorText(err), 'danger', 6000);
};

/** The exam's questions in its order; questions that cannot be found are left out. */
export function examQuestionsInOrder(exam, questions) {
  const byId = new Map((questions || []).map((q) => [q.id, q]));
  return (exam && Array.isArray(exam.questionIds) ? exam.questionIds : []).map((id) => byId.get(id)).filter(Boolean);
}

export const TeacherBattleModule = {
  /** The room whose dialog is open, or null. */
  activeRoomId: null,
  _wired: null,
  _room: null,

  init() {},

  _page() {
    return document.getElementById(PAGE);
  },

  async render() {
    const page = this._page();
    if (!page) return;
    if (!signedTeacher()) {
      setHTML(page, needsLoginView());
      return;
    }
    this._mount(page);
    const c = cloud();
    await c.autoEndExpiredBattles();
    const [classes, rooms] = await Promise.all([
      c.listClassesForTeacher().catch((err) => { Log.warn('battle', 'load classes: ' + errorText(err)); return []; }),
      c.listBattlesForTeacher().catch((err) => { Log.warn('battle', 'load rooms: ' + errorText(err)); return []; }),
    ]);
    this._classes = classes;
    setHTML(page, pageView(classes, rooms));
  },

  _mount(page) {
    if (this._wired === page) return;
    this._wired = page;
    onAction(page, (el) => {
      if (el.dataset.action === 'new-room') this._showCreateModal(this._classes || []);
      else if (el.dataset.action === 'manage') this._openRoomModal(el.dataset.id);
    });
  },

  // ---- a new room ----

  /** The teacher's exams with questions: from the database, else the local ones of the teacher's own. */
  async _exams() {
    let exams;
    try {
      exams = await cloud().myExams();
    } catch (err) {
      Log.warn('battle', 'load exams: ' + errorText(err));
      exams = (await DB.all('exams')).filter(isTeacherOwn);
    }
    return exams.filter((e) => Array.isArray(e.questionIds) && e.questionIds.length > 0);
  },

  async _questions() {
    try {
      return await cloud().myQuestions();
    } catch (err) {
      Log.warn('battle', 'load questions: ' + errorText(err));
      return DB.all('questions');
    }
  },

  async _showCreateModal(classes) {
    const exams = await this._exams();
    if (!exams.length) {
      toast('Bạn chưa có đề thi nào. Vào "✏️ Tạo đề mới" để tạo đề trước, hoặc "🗂️ Ngân hàng câu hỏi" để thêm câu.', 'warn', 6000);
      return null;
    }
    const dialog = openOverlay({ className: 'dlg-backdrop dlg-modal', markup: createDialogView(classes, exams), focus: 'select', focusDelay: null });
    const el = dialog.el;
    const field = (name) => el.querySelector(`[data-field="${name}"]`);
    const picker = el.querySelector('[data-area="picker"]');
    const mode = () => el.querySelector('input[name="bt-mode"]:checked')?.value || 'all';
    const boxes = () => [...picker.querySelectorAll('input[data-student]')];
    const count = () => {
      const out = picker.querySelector('[data-area="pick-count"]');
      if (out) out.textContent = `${boxes().filter((b) => b.checked).length}/${boxes().length} được chọn`;
    };
    let loadSeq = 0;
    const loadMembers = async () => {
      const seq = ++loadSeq;
      picker.hidden = false;
      setHTML(picker, html`<p class="muted">Đang tải HS...</p>`);
      let view;
      try {
        view = pickerView(await cloud().classMembers(field('class').value));
      } catch (err) {
        view = html`<p class="score-bad">Lỗi: ${errorText(err)}</p>`;
      }
      if (seq === loadSeq) setHTML(picker, view);
    };
    el.addEventListener('change', (e) => {
      if (e.target.name === 'bt-mode' || e.target === field('class')) {
        if (mode() === 'pick') loadMembers();
        else {
          loadSeq++;
          picker.hidden = true;
        }
      } else if (e.target === field('exam')) {
        el.querySelector('[data-area="time"]').textContent = examTimeLine(exams.find((x) => x.id === field('exam').value));
      } else if (e.target.dataset.student) count();
    });
    let busy = false;
    el.addEventListener('click', async (e) => {
      const btn = e.target.closest && e.target.closest('[data-action]');
      if (!btn) return;
      const action = btn.dataset.action;
      if (action === 'cancel') dialog.close();
      else if (action === 'pick-all' || action === 'pick-none') {
        for (const b of boxes()) b.checked = action === 'pick-all';
        count();
      } else if (action === 'open' && !busy) {
        busy = true;
        btn.disabled = true;
        try {
          const done = await this._create({ classId: field('class').value, exam: exams.find((x) => x.id === field('exam').value), mode: mode(), picked: boxes().filter((b) => b.checked).map((b) => b.dataset.student) });
          if (done) {
            dialog.close();
            this._openRoomModal(done.id);
            this.render();
          }
        } finally {
          busy = false;
          btn.disabled = false;
        }
      }
    });
    return dialog;
  },

  /** Creates the room from the dialog's choices; answers the room, or null after saying why not. */
  async _create({ classId, exam, mode, picked }) {
    if (!exam) return null;
    const questions = examQuestionsInOrder(exam, await this._questions());
    if (!questions.length) {
      toast('Đề không có câu hỏi nào. Kiểm tra lại đề.', 'warn');
      return null;
    }
    if (mode === 'pick' && !picked.length) {
      toast('Vui lòng chọn ít nhất 1 học sinh', 'warn');
      return null;
    }
    try {
      const room = await cloud().createBattleRoom({
        examTitle: exam.title, questions, durationMin: Number(exam.duration) || 0, classId,
        invitedUserIds: mode === 'pick' ? picked : null, autoJoinAsHost: false,
      });
      toast(mode === 'pick' ? `Đã mở phòng cho ${picked.length} HS được chọn` : 'Đã mở phòng cho cả lớp', 'success');
      return room;
    } catch (err) {
      fail(err);
      return null;
    }
  },

  // ---- the room dialog ----

  /** Opens the room's dialog (replacing an open one): one read, then the room's channel drives it. */
  async _openRoomModal(roomId) {
    this._closeRoom({ redraw: false });
    const c = cloud();
    this.activeRoomId = roomId;
    const dialog = openOverlay({
      className: 'dlg-backdrop bt-backdrop',
      markup: html`<div class="dlg study-panel bt-room" role="dialog" aria-modal="true" data-room-dialog="${roomId}"><p class="muted">Đang tải...</p></div>`,
      onClose: () => {
        if (this._room && this._room.dialog === dialog) this._closeRoom();
      },
    });
    const box = dialog.el.querySelector('.bt-room');
    const room = { id: roomId, dialog, view: null };
    room.model = openRoomModel({
      roomId, cloud: c, host: true,
      onState: (state) => {
        room.view = hostView(state);
        setHTML(box, roomBodyView(room.view));
      },
      onError: (err) => setHTML(box, html`<p class="score-bad">Lỗi: ${errorText(err)}</p><div class="dlg-actions"><button type="button" class="btn btn-ghost" data-action="close">← Đóng</button></div>`),
    });
    this._room = room;
    box.addEventListener('click', (e) => {
      const btn = e.target.closest && e.target.closest('[data-action]');
      if (btn) this._roomAction(room, btn.dataset.action, btn);
    });
    await room.model.refresh();
    if (this._room !== room) return room;
    await realtime()?.subscribe(roomId, () => room.model.notify(), () => room.model.notify());
    return room;
  },

  /** Reads the open room again now. */
  _refreshRoom() {
    return this._room ? this._room.model.refresh() : Promise.resolve();
  },

  async _roomAction(room, action, btn) {
    const v = room.view;
    const c = cloud();
    if (action === 'close') {
      this._closeRoom();
    } else if (action === 'copy' && v && v.room) {
      try {
        await navigator.clipboard.writeText(v.room.code);
      } catch {
        // Some web views refuse the clipboard: the code is on screen anyway.
      }
      toast('✓ Đã copy mã phòng', 'success');
    } else if (action === 'start' && v && v.room) {
      if (!(await confirmAsync('Bắt đầu đấu?', `Bắt đầu đấu? Tất cả ${v.players} HS sẽ vào quiz cùng lúc.`))) return;
      btn.disabled = true;
      try {
        await c.startBattle(room.id);
        toast('🚀 Đã bắt đầu!', 'success');
        await room.model.refresh();
      } catch (err) {
        btn.disabled = false;
        fail(err);
      }
    } else if (action === 'cancel-room') {
      if (!(await confirmAsync('Huỷ phòng', 'Huỷ phòng đấu này?', { danger: true }))) return;
      try {
        await c.cancelBattle(room.id);
        toast('Đã huỷ phòng', 'info');
        this._closeRoom();
      } catch (err) {
        fail(err);
      }
    } else if (action === 'end') {
      if (!(await confirmAsync('Kết thúc phòng', 'Kết thúc phòng? HS đang làm sẽ không kịp nộp.', { danger: true }))) return;
      try {
        await c.endBattle(room.id);
        toast('🏁 Đã kết thúc', 'success');
        await room.model.refresh();
      } catch (err) {
        fail(err);
      }
    } else if (action === 'makeup' && v && v.room) {
      await this._makeUp(v);
    }
  },

  /** A new room with the same questions, time and class, inviting only the absent students. */
  async _makeUp(v) {
    const n = v.absent.length;
    if (!n) return null;
    if (!(await confirmAsync('Tạo phòng thi bù', `Tạo phòng đấu mới (thi bù) chỉ cho ${n} HS vắng, dùng lại đề "${v.room.exam_title}"?`))) return null;
    try {
      const room = await cloud().createBattleRoom({
        examTitle: v.room.exam_title + ' (Thi bù)', questions: snapshotQuestions(v.room), durationMin: roomMinutes(v.room),
        classId: v.room.class_id, invitedUserIds: v.absent.map((a) => a.user_id), autoJoinAsHost: false,
      });
      toast(`✓ Đã tạo phòng thi bù cho ${n} HS — mã: ${room.code}`, 'success', 6000);
      this._closeRoom();
      await new Promise((r) => setTimeout(r, MAKEUP_OPEN_DELAY_MS));
      await this._openRoomModal(room.id);
      return room;
    } catch (err) {
      fail(err);
      return null;
    }
  },

  /** Closes the room dialog: its channel, its pending reads, the dialog; then the page again. */
  _closeRoom({ redraw = true } = {}) {
    const room = this._room;
    if (!room) return;
    this._room = null;
    this.activeRoomId = null;
    room.model.close();
    realtime()?.unsubscribe(room.id);
    room.dialog.close();
    if (redraw) this.render();
  },
};
