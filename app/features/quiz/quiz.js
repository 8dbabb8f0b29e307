// The quiz runner (page s-quiz): every exam is taken here — assigned exams, personal practice, battle
// copies and a teacher's trial run. It checks whether an assigned exam may still be taken, loads the
// exam and its questions, runs the countdown, grades on the 0–10 scale, stores the result, sends it to
// the server and shows the review. An official result that could not be sent stays marked unsent and
// is sent again at the next start and when the connection returns. The running attempt is kept in the
// preferences store as it changes, so leaving the page, a reload or a restart resumes it where it was,
// its deadline still counting from the start. Without an attempt the page shows the student's personal
// practice exams.
import { DB } from '../../foundation/db.js';
import { Bus } from '../../foundation/bus.js';
import { Log } from '../../foundation/log.js';
import { errorText as errText } from '../../foundation/errors.js';
import { toast, confirmAsync, uid } from '../../foundation/ui.js';
import { gradeAttempt, isTimed, OWNER, KIND } from '../../foundation/records.js';
import { Nav } from '../../shell/nav.js';
import { mod, run } from '../../foundation/modules.js';
import { cloudOn, currentRole, currentUserId, localQuestions } from '../../cloud/student-link.js';
import { attemptView, reviewView, pickerView, clockText, URGENT_SECONDS } from './quiz-view.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { Prefs } from '../../foundation/prefs.js';

const PAGE = 's-quiz';

const TICK_MS = 1000;
/** Preferences key of the running attempt. */
export const KEPT_ATTEMPT_KEY = 'voxamel_quiz_attempt';

/** Whether a value read back from the store is an attempt that can be resumed. */
function isKeptAttempt(k) {
  return !!k && typeof k === 'object' && !!k.exam && typeof k.exam.id === 'string'
    && Array.isArray(k.questions) && k.questions.length > 0
    && k.questions.every((q) => q && typeof q.id === 'string' && Array.isArray(q.choices))
    && !!k.answers && typeof k.answers === 'object' && Number.isFinite(k.startedAt) && Number.isFinite(k.deadline);
}

/** The kind of result an attempt at this exam gives. */
export function kindOf(exam) {
  if (exam.owner === OWNER.BATTLE && exam.battleId) return KIND.BATTLE;
  if (exam.owner === OWNER.STUDENT) return KIND.PERSONAL;
  return KIND.OFFICIAL;
}

/** A submission the server refused (as opposed to one that did not reach it): `Cloud` marks it so. */
export const isServerRefusal = (err) => !!(err && err.rejected === true);

/** How often the outbox tries again while results wait. */
export const OUTBOX_RETRY_MS = 60_000;
/** Answers that mean "not sent yet": no answer at all, a server fault, an expired session, a timeout, throttling. */
const RETRY_STATUSES = new Set([401, 408, 429]);

/**
 * What a failed push means for the attempt: 'rejected' (the server's rules refused it), 'retry' (it
 * did not get through: keep it unsent) or 'refused' (any other answer, such as 400 or 403: it will
 * not get through by sending again).
 */
export function pushVerdict(err) {
  if (isServerRefusal(err)) return 'rejected';
  const status = Number(err && err.status) || 0;
  if (!status || status >= 500 || RETRY_STATUSES.has(status)) return 'retry';
  return 'refused';
}

/** What a battle result tells its room. */
const battleValues = (r) => ({ score: r.score, correct: r.correct, total: r.total, duration: r.duration });

/** Drops the outbox marks of a result. */
function clearMarks(r) {
  for (const k of ['unsent', 'unsentBy', 'since', 'tries', 'error']) delete r[k];
}

export const QuizModule = {
  /** The running attempt: { exam, questions, answers, startedAt, remaining, noTimer, deadline }, or null. */
  state: null,
  timerHandle: null,
  submitting: false,
  /** A teacher's trial run: nothing is stored, sent or announced. */
  preview: false,
  _returnRoute: 'teacher/exam-list',
  _wired: null,
  _online: false,
  _startSeq: 0,
  _pickerSeq: 0,
  _resending: null,
  _outboxTimer: null,

  init() {
    if (!this._online) {
      this._online = true;
      // Results kept while the connection was down go out as soon as it is back.
      window.addEventListener('online', () => { this.resendUnsent(); });
    }
    this._mount();
    // Drawn in the background: start-up does not wait for the store reads.
    if (!this.state) this.showPicker().catch((err) => Log.warn('quiz', 'showPicker: ' + errText(err)));
  },

  _page() {
    return document.getElementById(PAGE);
  },

  /** The page's one click listener. */
  _mount() {
    const page = this._page();
    if (!page || this._wired === page) return;
    this._wired = page;
    page.addEventListener('click', (e) => {
      const el = e.target.closest && e.target.closest('[data-action]');
      if (!el || !page.contains(el)) return;
      const { action, id } = el.dataset;
      if (action === 'pick') this.pick(el.dataset.qid, el.dataset.key);
      else if (action === 'jump') this._jump(el.dataset.i);
      else if (action === 'submit') this.confirmSubmit();
      else if (action === 'picker') this.showPicker();
      else if (action === 'start') this.start(id);
      else if (action === 'delete') this._deleteExam(id);
      else if (action === 'clean-all') this._deleteAll();
      else if (action === 'preview-back' || action === 'preview-exit') this.exitPreview();
    });
  },

  // ---- start ----

  /** Rule check, load, begin. Answers true when the attempt is running. */
  async start(examId) {
    // The attempt is seen wherever it was started from: its page comes into view first.
    if (!Nav.isShowing(PAGE)) Nav.showPage(PAGE);
    const seq = ++this._startSeq;
    const stale = () => seq !== this._startSeq;
    let exam = await DB.get('exams', examId).catch(() => undefined);

    // Personal and battle exams have no assignment; a trial run is not a student's attempt.
    const mayBeAssigned = !this.preview && !(exam && (exam.owner === OWNER.STUDENT || exam.owner === OWNER.BATTLE));
    if (mayBeAssigned) {
      const verdict = await this._ruleCheck(examId);
      if (stale()) return false;
      if (!verdict.ok) {
        toast('🚫 ' + verdict.reason, 'danger');
        this._stopTimer();
        this.state = null;
        await this.showPicker();
        return false;
      }
    }

    const cloud = cloudOn();
    if (!exam && cloud) {
      try {
        const got = await cloud.loadExam(examId);
        if (got && got.exam) exam = await cloud.cacheLoadedExam(got);
      } catch (err) {
        Log.warn('quiz', 'loadExam: ' + errText(err));
      }
    }
    if (stale()) return false;
    if (!exam) {
      toast('Không tìm thấy đề', 'danger');
      return false;
    }

    const ids = Array.isArray(exam.questionIds) ? exam.questionIds.filter(Boolean) : [];
    let found = await localQuestions(ids);
    const missing = ids.filter((id) => !found.has(id));
    if (missing.length && cloud) {
      try {
        await cloud.cacheQuestions(missing);
        found = await localQuestions(ids);
      } catch (err) {
        Log.warn('quiz', 'fetch questions: ' + errText(err));
      }
    }
    const questions = ids.map((id) => found.get(id)).filter((q) => q && Array.isArray(q.choices) && q.choices.length);
    if (stale()) return false;
    if (!questions.length) {
      toast('Đề này không có câu hỏi nào', 'danger');
      return false;
    }

    this._stopTimer();
    const startedAt = Date.now();
    const noTimer = !isTimed(exam);
    const seconds = noTimer ? 0 : Math.round(Number(exam.duration) * 60);
    this.state = { exam, questions, answers: {}, startedAt, remaining: seconds, noTimer, deadline: startedAt + seconds * 1000, position: 1 };
    this._keep();
    this._drawAttempt();
    if (!noTimer) this._startTimer(this.state);
    const pad = mod('Scratchpad');
    if (pad && typeof pad.mountForExam === 'function') {
      try {
        await pad.mountForExam(exam);
      } catch (err) {
        Log.warn('quiz', 'Scratchpad: ' + errText(err));
      }
    }
    return true;
  },

  /**
   * The attempt and deadline rules for an exam the student may have been assigned, as the server
   * answers them (one call). A failed call allows the attempt: the server judges again at submission.
   */
  async _ruleCheck(examId) {
    const cloud = cloudOn();
    if (!cloud || !currentUserId()) return { ok: true };
    try {
      const verdicts = await cloud.checkAttempts([examId]);
      const mine = (Array.isArray(verdicts) ? verdicts : []).find((v) => String(v.examId).toLowerCase() === String(examId).toLowerCase());
      return mine && mine.ok === false ? { ok: false, reason: mine.reason } : { ok: true };
    } catch (err) {
      Log.warn('quiz', 'checkAttempts: ' + errText(err));
      return { ok: true };
    }
  },

  // ---- keeping and resuming the running attempt ----

  /** Writes the running attempt to the store (a teacher's trial run is never kept). */
  _keep() {
    const st = this.state;
    if (!st || this.preview) return;
    const { exam, questions, answers, startedAt, noTimer, deadline, position } = st;
    Prefs.setJSON(KEPT_ATTEMPT_KEY, { user: currentUserId() || null, exam, questions, answers, startedAt, noTimer, deadline, position });
  },

  /** Removes the kept attempt when it is this one. */
  _forgetKept(st) {
    const kept = Prefs.getJSON(KEPT_ATTEMPT_KEY, null);
    if (!kept || (st && (kept.startedAt !== st.startedAt || kept.exam?.id !== st.exam.id))) return;
    Prefs.remove(KEPT_ATTEMPT_KEY);
  },

  /**
   * Resumes the attempt kept in the store: its answers, its place and its deadline, which kept counting
   * from the start; one whose time ran out meanwhile is submitted as at time-out. Another user's attempt
   * stays stored for them. `show` brings the quiz page into view (start-up). Answers true when resumed.
   */
  async resumeKept({ show = false } = {}) {
    if (this.state || this.preview) return !!this.state;
    const kept = Prefs.getJSON(KEPT_ATTEMPT_KEY, null);
    if (!isKeptAttempt(kept)) {
      if (kept) Prefs.remove(KEPT_ATTEMPT_KEY);
      return false;
    }
    if (kept.user && kept.user !== (currentUserId() || null)) return false;
    const noTimer = !!kept.noTimer;
    const st = {
      exam: kept.exam, questions: kept.questions, answers: { ...kept.answers }, startedAt: kept.startedAt, noTimer,
      deadline: kept.deadline, remaining: noTimer ? 0 : Math.max(0, Math.round((kept.deadline - Date.now()) / 1000)),
      position: Number(kept.position) || 1,
    };
    this._stopTimer();
    this.state = st;
    Log.info('quiz', 'Tiếp tục bài đang làm: ' + st.exam.title);
    if (show && !Nav.isShowing(PAGE)) Nav.go('student/quiz');
    this._drawAttempt();
    if (!noTimer && st.remaining <= 0) {
      await this.submit(true);
      return true;
    }
    if (!noTimer) this._startTimer(st);
    this._jump(st.position);
    const pad = mod('Scratchpad');
    if (pad && typeof pad.mountForExam === 'function') {
      try {
        await pad.mountForExam(st.exam);
      } catch (err) {
        Log.warn('quiz', 'Scratchpad: ' + errText(err));
      }
    }
    return true;
  },

  /**
   * The quiz page's route: the running attempt (or the kept one) where it was, else the picker. A
   * teacher's trial run left open ends here, as it always did.
   */
  async enterPage() {
    if (this.preview) {
      this._stopTimer();
      const examId = this.state?.exam?.id;
      this.state = null;
      this.preview = false;
      this._padCleanup(examId);
    }
    if (this.state) {
      this._drawAttempt();
      this._jump(this.state.position);
      return;
    }
    if (!(await this.resumeKept())) await this.showPicker();
  },

  // ---- the attempt ----

  _drawAttempt() {
    const page = this._page();
    if (!page || !this.state) return;
    this._mount();
    setHTML(page, attemptView(this.state, { preview: this.preview }));
  },

  /** Records (or changes) the answer to a question. */
  pick(qid, key) {
    const st = this.state;
    if (!st || this.submitting) return;
    const q = st.questions.find((x) => x.id === qid);
    if (!q || !q.choices.some((c) => c.key === key)) return;
    st.answers[qid] = key;
    st.position = st.questions.indexOf(q) + 1;
    this._keep();
    const page = this._page();
    if (!page) return;
    for (const btn of page.querySelectorAll('.quiz-choice')) {
      if (btn.dataset.qid === qid) btn.classList.toggle('is-picked', btn.dataset.key === key);
    }
    const i = st.questions.indexOf(q) + 1;
    page.querySelector(`.quiz-cell[data-i="${i}"]`)?.classList.add('is-done');
    const count = page.querySelector('[data-quiz="count"]');
    if (count) count.textContent = `Đã làm: ${st.questions.filter((x) => st.answers[x.id]).length}/${st.questions.length}`;
  },

  _jump(i) {
    const st = this.state;
    if (st && Number(i) >= 1 && Number(i) <= st.questions.length && st.position !== Number(i)) {
      st.position = Number(i);
      this._keep();
    }
    const el = document.getElementById('quiz-q-' + Number(i));
    if (el && typeof el.scrollIntoView === 'function') el.scrollIntoView({ behavior: 'smooth', block: 'start' });
  },

  // ---- countdown ----

  _startTimer(attempt) {
    this._stopTimer();
    this.timerHandle = setInterval(() => this._tick(attempt), TICK_MS);
  },

  _stopTimer() {
    if (this.timerHandle) clearInterval(this.timerHandle);
    this.timerHandle = null;
  },

  /**
   * One second of the countdown. The time left is read from the attempt's deadline, so late timer
   * callbacks (a busy page, a sleeping machine) never stretch the exam.
   */
  _tick(attempt) {
    if (!this.state || this.state !== attempt) return;
    attempt.remaining = Math.max(0, Math.round((attempt.deadline - Date.now()) / 1000));
    const clock = this._page()?.querySelector('[data-quiz="clock"]');
    if (clock) {
      clock.textContent = 'Còn lại: ' + clockText(attempt.remaining);
      clock.classList.toggle('is-urgent', attempt.remaining <= URGENT_SECONDS);
    }
    if (attempt.remaining <= 0) {
      this._stopTimer();
      this.submit(true);
    }
  },

  // ---- submission ----

  /** "Nộp bài": asks once when questions are left unanswered (a teacher's trial run does not ask). */
  async confirmSubmit() {
    const st = this.state;
    if (!st || this.submitting || this._asking) return null;
    const left = st.questions.filter((q) => !st.answers[q.id]).length;
    if (left && !this.preview) {
      this._asking = true;
      let yes;
      try {
        yes = await confirmAsync('Nộp bài', `Còn ${left} câu chưa làm. Vẫn nộp bài?`, { okText: 'Nộp bài', cancelText: 'Làm tiếp' });
      } finally {
        this._asking = false;
      }
      // The clock may have submitted it while the question was open.
      if (!yes || this.state !== st) return null;
    }
    return this.submit(false);
  },

  /** Grades and finishes the running attempt; answers the result (null when nothing was submitted). */
  async submit(timeout = false) {
    if (this.submitting) {
      Log.warn('quiz', 'submit() bị gọi trùng — bỏ qua');
      return null;
    }
    const st = this.state;
    if (!st) return null;
    this.submitting = true;
    try {
      this._stopTimer();
      const btn = this._page()?.querySelector('[data-action="submit"]');
      if (btn) {
        btn.disabled = true;
        btn.style.opacity = '0.5';
        btn.textContent = 'Đang nộp...';
      }
      const graded = gradeAttempt(st.questions, st.answers);
      // An attempt resumed after its deadline counts the time it had, not the time it lay waiting.
      const endedAt = timeout && !st.noTimer ? Math.min(Date.now(), st.deadline) : Date.now();
      const result = {
        id: uid(),
        examId: st.exam.id,
        examTitle: st.exam.title,
        score: graded.score,
        correct: graded.correct,
        total: graded.total,
        duration: Math.round((endedAt - st.startedAt) / 1000),
        timeout: !!timeout,
        detail: graded.detail,
        submittedAt: Date.now(),
        owner: currentRole() || 'student',
        kind: kindOf(st.exam),
      };
      if (result.kind === KIND.BATTLE) result.battleId = st.exam.battleId;
      const preview = this.preview;
      const outcome = preview ? { state: 'preview' } : await this._save(result, st.exam);
      this._forgetKept(st);
      if (this.state === st) this._drawReview(st, result, outcome, preview);
      if (timeout && !Nav.isShowing(PAGE)) toast('Hết giờ — đã nộp tự động: ' + st.exam.title, 'warn', 6000);
      return result;
    } finally {
      const pad = mod('Scratchpad');
      if (pad && typeof pad.cleanupForExam === 'function') {
        try {
          await pad.cleanupForExam(st.exam.id);
        } catch (err) {
          Log.warn('quiz', 'Scratchpad: ' + errText(err));
        }
      }
      this.submitting = false;
    }
  },

  /**
   * Stores the result, then sends it when the cloud is connected. Answers what became of it:
   * 'local', 'sent', 'unsent' (kept to be sent again), 'refused' (removed) or 'battle'.
   */
  async _save(result, exam) {
    let stored = true;
    try {
      await DB.put('results', result);
    } catch (err) {
      // Still sent below: the attempt then lives on the server at least.
      stored = false;
      Log.error('quiz', 'Lưu kết quả thất bại: ' + errText(err));
      toast('Lỗi: ' + errText(err), 'danger', 6000);
    }
    let outcome = { state: 'local' };
    const cloud = cloudOn();
    if (cloud && result.kind === KIND.BATTLE) {
      outcome = { state: 'battle' };
      // Not awaited: the room hears of it through its channel. A send that got no answer waits in the outbox.
      Promise.resolve()
        .then(() => cloud.submitBattleResult(exam.battleId, battleValues(result)))
        .catch((err) => {
          const msg = errText(err);
          Log.error('battle', 'Submit fail: ' + msg);
          if (pushVerdict(err) === 'retry') return this._markUnsent(result, msg);
          return undefined;
        });
    } else if (cloud) {
      const official = result.kind === KIND.OFFICIAL;
      try {
        await cloud.pushResult(result);
        outcome = { state: 'sent' };
      } catch (err) {
        const msg = errText(err);
        const verdict = pushVerdict(err);
        if (verdict === 'rejected') {
          await DB.del('results', result.id).catch(() => {});
          toast(official ? msg + ' — Bài làm KHÔNG được tính.' : msg, 'danger', 6000);
          outcome = { state: 'refused', message: msg };
        } else if (!official) {
          Log.warn('quiz', 'push personal result fail: ' + msg);
        } else if (verdict === 'retry') {
          Log.error('quiz', 'Push result fail: ' + msg);
          await this._markUnsent(result, msg);
          outcome = { state: 'unsent' };
        } else {
          // Sending again would be refused the same way: kept in the history as not counted.
          Log.error('quiz', 'Push result refused: ' + msg);
          result.refused = msg;
          await DB.put('results', result).catch(() => {});
          toast(msg + ' — Bài làm KHÔNG được tính.', 'danger', 6000);
          outcome = { state: 'refused', message: msg, kept: true };
        }
      }
    }
    if (stored && (outcome.state !== 'refused' || outcome.kept)) Bus.emit('results:added', { id: result.id, examTitle: result.examTitle, score: result.score, kind: result.kind });
    return outcome;
  },

  /**
   * Keeps an official result that did not reach the server, for this user to send again: since when,
   * how many tries and the last error travel with it.
   */
  async _markUnsent(result, error) {
    result.unsent = true;
    result.unsentBy = currentUserId();
    result.since = result.since || Date.now();
    result.tries = (Number(result.tries) || 0) + 1;
    result.error = error || null;
    try {
      await DB.put('results', result);
    } catch (err) {
      Log.error('quiz', 'Lưu kết quả thất bại: ' + errText(err));
    }
    this._armOutbox();
  },

  /** At start-up: sends what waits now, and again every minute while anything waits. */
  startOutbox() {
    return this.resendUnsent();
  },

  _armOutbox() {
    if (this._outboxTimer) return;
    this._outboxTimer = setTimeout(() => {
      this._outboxTimer = null;
      this.resendUnsent();
    }, OUTBOX_RETRY_MS);
  },

  /** The signed-in user's results marked unsent, oldest first. */
  async _waiting(me) {
    return (await DB.all('results'))
      .filter((r) => r.unsent === true && r.unsentBy === me)
      .sort((a, b) => (a.submittedAt || 0) - (b.submittedAt || 0));
  },

  /**
   * Sends again every official or battle result of the signed-in user that is marked unsent (a battle
   * result to its room, where late submissions still count), oldest first, one
   * run at a time. The server's rules decide as usual; a refusal keeps the attempt marked as not
   * counted, with the server's reason. Stops at the first send that does not get through (still
   * offline) and tries again a minute later. A run that sent any announces "results:added". Answers
   * the number sent.
   */
  resendUnsent() {
    if (this._resending) return this._resending;
    this._resending = this._resend()
      .catch((err) => {
        Log.warn('quiz', 'Gửi lại bài: ' + errText(err));
        return 0;
      })
      .finally(() => { this._resending = null; });
    return this._resending;
  },

  async _resend() {
    const cloud = cloudOn();
    const me = currentUserId();
    if (!cloud || !me) return 0;
    let sent = 0;
    let changed = false;
    let pending = false;
    for (const r of await this._waiting(me)) {
      try {
        if (r.kind === KIND.BATTLE && r.battleId) await cloud.submitBattleResult(r.battleId, battleValues(r));
        else await cloud.pushResult(r);
        clearMarks(r);
        await DB.put('results', r);
        sent++;
        changed = true;
        Log.ok('quiz', 'Đã gửi lại bài: ' + r.examTitle);
      } catch (err) {
        const msg = errText(err);
        if (pushVerdict(err) === 'retry') {
          r.tries = (Number(r.tries) || 0) + 1;
          r.error = msg;
          await DB.put('results', r);
          Log.warn('quiz', 'Gửi lại bài chưa được: ' + msg);
          pending = true;
          break;
        }
        clearMarks(r);
        r.refused = msg;
        await DB.put('results', r);
        changed = true;
        Log.warn('quiz', 'Bài gửi lại bị từ chối: ' + r.examTitle + ' — ' + msg);
        toast(`Bài "${r.examTitle}" KHÔNG được tính: ${msg}`, 'danger', 6000);
      }
    }
    if (sent) {
      toast(`✓ Đã gửi ${sent} bài làm lên máy chủ`, 'success');
      Bus.emit('results:added', {});
    } else if (changed) run('HistoryModule', 'render');
    if (pending) this._armOutbox();
    return sent;
  },

  // ---- review ----

  _drawReview(st, result, outcome, preview) {
    const page = this._page();
    if (page) {
      setHTML(page, reviewView({ result, questions: st.questions, outcome, preview }));
      if (Nav.isShowing(PAGE)) window.scrollTo(0, 0);
    }
    this.state = null;
  },

  // ---- the teacher's trial run ----

  /** Runs one of the teacher's exams without storing anything, then returns to `returnRoute`. */
  async tryOut(examId, returnRoute = 'teacher/exam-list') {
    this.preview = true;
    this._returnRoute = returnRoute;
    const ok = await this.start(examId);
    if (!ok) this.exitPreview();
    return ok;
  },

  exitPreview() {
    this.preview = false;
    this._stopTimer();
    const examId = this.state?.exam?.id;
    this.state = null;
    this._padCleanup(examId);
    Nav.go(this._returnRoute);
  },

  /** A dropped trial run takes its scratchpad with it. */
  _padCleanup(examId) {
    if (examId) run('Scratchpad', 'cleanupForExam', examId);
  },

  // ---- the picker of personal exams ----

  /** The student's personal practice exams; on a student's machine every other exam is removed. */
  async showPicker() {
    if (!this.state) this._stopTimer();
    const page = this._page();
    if (!page) return;
    this._mount();
    const seq = ++this._pickerSeq;
    let exams = await DB.all('exams');
    if (currentRole() === 'student') {
      const foreign = exams.filter((e) => e.owner !== OWNER.STUDENT);
      for (const e of foreign) await DB.del('exams', e.id);
      if (foreign.length) Log.info('quiz', 'Đã dọn ' + foreign.length + ' đề không phải của em khỏi máy');
    }
    exams = exams.filter((e) => e.owner === OWNER.STUDENT).sort((a, b) => (Number(b.createdAt) || 0) - (Number(a.createdAt) || 0));
    // An attempt that started meanwhile keeps its page.
    if (seq !== this._pickerSeq || this.state) return;
    setHTML(page, pickerView(exams));
  },

  async _deleteCloudCopy(id) {
    const cloud = cloudOn();
    if (!cloud) return true;
    try {
      await cloud.personalExamDelete(id);
      return true;
    } catch (err) {
      Log.warn('cloud', 'personalExamDelete: ' + errText(err));
      return false;
    }
  },

  async _deleteExam(id) {
    if (!(await confirmAsync('Xác nhận', 'Xoá bộ đề ôn tập này khỏi danh sách?\n(Lịch sử làm bài KHÔNG bị xoá)', { danger: true, okText: 'Xoá' }))) return;
    await DB.del('exams', id);
    await this._deleteCloudCopy(id);
    toast('Đã xoá', 'info');
    Bus.emit('exams:removed', { id });
    await this.showPicker();
  },

  async _deleteAll() {
    const mine = (await DB.all('exams')).filter((e) => e.owner === OWNER.STUDENT);
    const n = mine.length;
    if (!n) return;
    if (!(await confirmAsync('Xác nhận', `Xoá ${n} đề ôn tập tạm? (Lịch sử làm bài KHÔNG bị xoá)`, { danger: true, okText: 'Xoá' }))) return;
    for (const e of mine) {
      await DB.del('exams', e.id);
      await this._deleteCloudCopy(e.id);
    }
    toast(`✓ Đã dọn ${n} đề tạm`, 'success');
    Bus.emit('exams:removed', { count: n });
    await this.showPicker();
  },
};
