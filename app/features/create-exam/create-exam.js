// The exam builder (page t-create-exam): title, subject, number of questions, time limit and chapter
// chips; the questions are drawn at random from the bank (a uniform shuffle of the eligible ones) or
// written by the AI model on a topic. The exam is stored, pushed, optionally assigned, and previewed.
import { DB } from '../../foundation/db.js';
import { Bus } from '../../foundation/bus.js';
import { Log } from '../../foundation/log.js';
import { QuestionGen } from '../../ai/generate.js';
import { geminiKey } from '../../ai/keys.js';
import { html, raw, icon } from '../../foundation/html.js';
import { toast, promptAsync } from '../../foundation/ui.js';
import { makeQuestion, makeExam, examTitles } from '../../foundation/records.js';
import { Nav } from '../../shell/nav.js';
import { run } from '../../foundation/modules.js';
import { connectedCloud, syncQuestion, syncExam, loadStudents, studentLabel, assignNewExam } from '../../cloud/bank-cloud.js';
import { isShown, onShown, serialized } from '../../shell/page-watch.js';
import { errorText } from '../../foundation/errors.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { shuffle } from '../../foundation/shuffle.js';

const PAGE = 't-create-exam';
const TAG = 'exam';
export const COUNT_RANGE = Object.freeze({ min: 5, max: 80, initial: 20 });
export const MINUTES_RANGE = Object.freeze({ min: 10, max: 120, initial: 30 });
const PREVIEW_COUNT = 5;

const byCharCode = (a, b) => (a < b ? -1 : a > b ? 1 : 0);
const text = (v) => (typeof v === 'string' ? v.trim() : '');

export { shuffle };

/** `count` questions of the pool in shuffled order (all of them, shuffled, when the pool is that small). */
export function drawQuestions(pool, count, rand = Math.random) {
  return shuffle(pool, rand).slice(0, count);
}

/** The source questions whose chapter is active; the whole source when no chapter is active. */
export function poolOf(source, activeChapters) {
  if (!activeChapters || !activeChapters.length) return source;
  const on = new Set(activeChapters);
  return source.filter((q) => on.has(q.chapter));
}

/** [chapter, number of questions] for every distinct chapter, ascending by character code. */
export function chaptersOf(source) {
  const counts = new Map();
  for (const q of source) if (q.chapter) counts.set(q.chapter, (counts.get(q.chapter) || 0) + 1);
  return [...counts].sort((a, b) => byCharCode(a[0], b[0]));
}

/** The most frequent non-empty value; a tie goes to the value met first. */
export function mostFrequent(values) {
  const counts = new Map();
  for (const v of values) if (v !== undefined && v !== null && v !== '') counts.set(v, (counts.get(v) || 0) + 1);
  let best;
  let bestN = 0;
  // Map order is the order values were first met: a later value must beat, not equal, the best.
  for (const [v, n] of counts) {
    if (n > bestN) {
      best = v;
      bestN = n;
    }
  }
  return best;
}

/** Subject and grade of a new exam: the typed subject wins; otherwise both are found in the questions. */
export function subjectAndGrade(typedSubject, picked) {
  const subject = text(typedSubject) || mostFrequent(picked.map((q) => q.aiSubject)) || mostFrequent(picked.map((q) => q.subject)) || undefined;
  const grade = mostFrequent(picked.map((q) => q.aiGrade)) || mostFrequent(picked.map((q) => q.grade)) || undefined;
  return { subject, grade };
}

/** The indicator under the controls: { text, short } where short means too few questions. */
export function poolIndicator(poolSize, activeCount, count) {
  const short = poolSize < count;
  let t = 'Có ' + poolSize + ' câu khả dụng' + (activeCount ? ' trong ' + activeCount + ' chương' : '') + ' · cần ' + count;
  if (short) t += '. Bỏ bớt chương khác, hoặc giảm số câu, hoặc chuyển sang mode AI sinh mới';
  return { text: t, short };
}

/** The storable questions of a model answer (a list, or an object holding `questions`), at most `count`. */
export function aiRecords(answer, count, title, now = Date.now()) {
  const items = Array.isArray(answer) ? answer : answer && Array.isArray(answer.questions) ? answer.questions : [];
  const out = [];
  for (const item of items) {
    if (out.length >= count) break;
    if (!item || typeof item !== 'object') continue;
    // Only the question itself is taken from the model: it cannot set ids, owners or other fields.
    const rec = makeQuestion({ stem: item.stem ?? item.question, choices: item.choices, correct: item.correct ?? item.answer }, {
      chapter: text(item.chapter) || 'Ch.1',
      difficulty: text(item.difficulty) || 'Nhận biết',
      source: 'AI (đề: ' + title + ')',
      aiSubject: text(item.subject) || undefined,
      aiGrade: text(item.grade) || undefined,
      createdAt: now,
    });
    if (rec) out.push(rec);
  }
  return out;
}

export const CreateExamModule = {
  // the form as the teacher left it; redraws keep it
  title: null,
  subject: '',
  count: COUNT_RANGE.initial,
  duration: MINUTES_RANGE.initial,
  mode: 'random',
  target: 'all',
  _off: new Set(), // chapters whose chip was switched off
  _source: [],
  _subjects: [],
  _students: null,
  _student: '',
  _last: null, // { exam, picked } of the latest creation, for the preview
  _busy: false,
  _root: null,
  _drawnWhileShown: false,
  _registered: false,

  init() {
    this._mount();
    if (!this._registered) {
      this._registered = true;
      // Shown without a draw of its own (the exam list switches to it): draw it then.
      onShown(PAGE, () => setTimeout(() => {
        if (!this._drawnWhileShown) this.render();
      }, 0), () => {
        this._drawnWhileShown = false;
      });
    }
    // a hidden builder is drawn when it is shown: start-up reads no records for it
    return isShown(PAGE) ? this.render() : undefined;
  },

  /** Shows the builder (from the exam list or the bank) and draws it. */
  open() {
    Nav.go('teacher/create-exam');
    return this.render();
  },

  /** Reads the question source and draws the screen; while hidden it waits until it is shown. */
  render() {
    if (!this._mount() || !isShown(PAGE)) return Promise.resolve();
    this._drawnWhileShown = true;
    return this._reload();
  },

  _reload: serialized(() => CreateExamModule._load()),

  async _load() {
    let source = null;
    if (connectedCloud()) {
      try {
        const rows = await connectedCloud().myQuestions();
        if (Array.isArray(rows)) source = rows;
      } catch (err) {
        Log.warn(TAG, 'Cloud fetch fail: ' + errorText(err));
      }
      try {
        const subjects = await connectedCloud().listSubjects();
        this._subjects = (Array.isArray(subjects) ? subjects : []).map((s) => (s && typeof s === 'object' ? s.name : s)).filter((s) => typeof s === 'string' && s);
      } catch {
        this._subjects = [];
      }
    } else {
      this._subjects = [];
    }
    this._source = source || (await DB.all('questions'));
    this._draw();
  },

  // ---- markup ----

  _mount() {
    const root = document.getElementById(PAGE);
    if (!root) return null;
    if (this._root === root && root.querySelector('#ce-form')) return root;
    this._root = root;
    setHTML(root, html`
      <header class="page-head"><div>
        <p class="ce-crumb"><button type="button" class="ce-crumb-link" data-go="teacher/exam-list">Đề thi →</button> <b>Tạo đề mới</b></p>
        <h1>${icon('plusCircle', 22)} Tạo đề kiểm tra mới</h1>
      </div></header>
      <div class="ce-grid">
        <section class="card ce-form" id="ce-form"></section>
        <section class="card ce-preview" id="ce-preview" aria-live="polite"></section>
      </div>`);
    root.addEventListener('click', (e) => this._onClick(e));
    root.addEventListener('input', (e) => this._onInput(e));
    root.addEventListener('change', (e) => this._onChange(e));
    return root;
  },

  _draw() {
    const root = this._root;
    if (!root) return;
    if (this.title === null) this.title = examTitles.builder();
    const chapters = chaptersOf(this._source);
    const form = root.querySelector('#ce-form');
    const chips = chapters.length
      ? html`${chapters.map(([ch, n]) => html`<button type="button" class="ce-chip${this._off.has(ch) ? '' : ' active'}" data-action="chip" data-chapter="${ch}" aria-pressed="${this._off.has(ch) ? 'false' : 'true'}">${ch} (${n})</button>`)}`
      : html`<p class="ce-none">Chưa có câu hỏi trong ngân hàng — bạn cần thêm câu trước hoặc dùng chế độ AI sinh mới</p>`;
    setHTML(form, html`
      <label class="qb-field"><span>Tên đề</span><input class="input" id="ce-title" autocomplete="off" value="${this.title}"></label>
      <label class="qb-field"><span>Môn học (tuỳ chọn)</span><input class="input" id="ce-subject" list="ce-subjects" placeholder="Để trống hoặc gõ môn" autocomplete="off" value="${this.subject}"></label>
      <datalist id="ce-subjects">${this._subjects.map((s) => html`<option value="${s}"></option>`)}</datalist>
      <div class="ce-sliders">
        <label class="qb-field"><span>Số câu hỏi: <output id="ce-count-out">${this.count}</output></span>
          <input type="range" id="ce-count" min="${COUNT_RANGE.min}" max="${COUNT_RANGE.max}" step="1" value="${this.count}"></label>
        <label class="qb-field"><span>Thời gian (phút): <output id="ce-duration-out">${this.duration}</output></span>
          <input type="range" id="ce-duration" min="${MINUTES_RANGE.min}" max="${MINUTES_RANGE.max}" step="1" value="${this.duration}"></label>
      </div>
      <div class="qb-field"><span class="ce-label">Lọc theo chương
        ${chapters.length ? html`<span class="ce-chip-tools"><button type="button" class="ce-link" data-action="chips-all">Chọn tất cả</button> / <button type="button" class="ce-link" data-action="chips-none">Bỏ chọn</button></span>` : ''}</span>
        <div class="ce-chips">${chips}</div>
      </div>
      <fieldset class="ce-modes"><legend class="ce-label">Cách chọn câu</legend>
        <label class="ce-card${this.mode === 'random' ? ' active' : ''}"><input type="radio" name="ce-mode" value="random"${raw(this.mode === 'random' ? ' checked' : '')}>
          <b>${icon('refresh', 16)} Random từ ngân hàng</b><small>Lấy ngẫu nhiên từ ${this._source.length} câu đã có (không tốn AI)</small></label>
        <label class="ce-card${this.mode === 'ai' ? ' active' : ''}"><input type="radio" name="ce-mode" value="ai"${raw(this.mode === 'ai' ? ' checked' : '')}>
          <b>${icon('sparkles', 16)} AI sinh mới (Gemini)</b><small>Sinh câu hỏi mới theo chủ đề bạn nhập (cần Gemini key)</small></label>
      </fieldset>
      <fieldset class="ce-targets"><legend class="ce-label">Mã đề dùng cho ai?</legend>
        ${[
          ['all', 'Tất cả lớp tôi dạy', 'Tự giao cho mọi lớp (hạn +7 ngày). HS nào cũng vào được nếu thuộc lớp.'],
          ['one', 'Một HS cụ thể', 'Chỉ HS được chọn mới vào được bằng mã đề.'],
          ['none', 'Tắt — giao thủ công', 'Đề tạo nhưng không tự giao. Giao sau ở trang Giao bài tập.'],
        ].map(([v, label, sub]) => html`<label class="ce-target"><input type="radio" name="ce-target" value="${v}"${raw(this.target === v ? ' checked' : '')}>
          <span><b>${label}</b><small>${sub}</small></span></label>`)}
        <select class="input${this.target === 'one' ? '' : ' hidden'}" id="ce-student" aria-label="Học sinh">${this._studentOptions()}</select>
      </fieldset>
      <p class="ce-pool" id="ce-pool"></p>
      <button type="button" class="btn btn-primary ce-create" data-action="create"${raw(this._busy ? ' disabled' : '')}>${this._busy ? 'Đang xử lý...' : 'Tạo đề'}</button>`);
    this._drawPool();
    this._drawPreview();
  },

  _studentOptions() {
    if (this._students === null) return html`<option value="">Đang tải...</option>`;
    if (this._students === 'error') return html`<option value="">(lỗi tải HS)</option>`;
    if (!this._students.length) return html`<option value="">(chưa có HS nào trong lớp bạn)</option>`;
    return html`<option value="">— Chọn học sinh —</option>${this._students.map((s, i) => html`<option value="${i}"${raw(String(i) === this._student ? ' selected' : '')}>${studentLabel(s)}</option>`)}`;
  },

  _activeChapters() {
    return chaptersOf(this._source).map(([ch]) => ch).filter((ch) => !this._off.has(ch));
  },

  _drawPool() {
    const el = this._root?.querySelector('#ce-pool');
    if (!el) return;
    const active = this._activeChapters();
    const pool = poolOf(this._source, active);
    const ind = poolIndicator(pool.length, active.length, this.count);
    el.textContent = ind.text;
    el.classList.toggle('is-short', ind.short);
    el.classList.toggle('is-ok', !ind.short);
  },

  _drawPreview() {
    const el = this._root?.querySelector('#ce-preview');
    if (!el) return;
    const last = this._last;
    if (!last) {
      setHTML(el, html`<div class="ce-hint">${icon('eye', 28)}<p>Cấu hình bên trái, bấm <b>Tạo đề</b> để xem trước.</p></div>`);
      return;
    }
    const { picked } = last;
    setHTML(el, html`
      <div class="alert alert-success ce-done">${icon('checkCircle', 18)}<p>Đã tạo đề và lưu vào <button type="button" class="ce-link" data-go="teacher/exam-list">Danh sách đề</button>. Vào đó để Làm thử hoặc giao cho học sinh.</p></div>
      ${picked.slice(0, PREVIEW_COUNT).map((q, i) => html`<article class="ce-q">
        <p class="ce-q-meta">Câu ${i + 1} · ${q.difficulty || 'Nhận biết'} · ${q.chapter || 'Ch.1'}</p>
        <p class="ce-q-stem">${q.stem}</p>
        <ul class="ce-q-choices">${(q.choices || []).map((c) => html`<li class="${c.key === q.correct ? 'is-right' : ''}">${c.key === q.correct ? '✓ ' : ''}<b>${c.key}.</b> ${c.text}</li>`)}</ul>
      </article>`)}
      ${picked.length > PREVIEW_COUNT ? html`<p class="ce-more">... và ${picked.length - PREVIEW_COUNT} câu nữa</p>` : ''}`);
  },

  // ---- listeners ----

  _onClick(e) {
    const el = e.target.closest && e.target.closest('[data-action]');
    if (!el || !this._root.contains(el)) return;
    switch (el.dataset.action) {
      case 'chip': {
        const ch = el.dataset.chapter;
        if (this._off.has(ch)) this._off.delete(ch);
        else this._off.add(ch);
        const on = !this._off.has(ch);
        el.classList.toggle('active', on);
        el.setAttribute('aria-pressed', on ? 'true' : 'false');
        this._drawPool();
        break;
      }
      case 'chips-all':
        this._off.clear();
        this._draw();
        break;
      case 'chips-none':
        for (const [ch] of chaptersOf(this._source)) this._off.add(ch);
        this._draw();
        break;
      case 'create':
        this.create();
        break;
      default:
        break;
    }
  },

  _onInput(e) {
    const t = e.target;
    if (t.id === 'ce-title') this.title = t.value;
    else if (t.id === 'ce-subject') this.subject = t.value;
    else if (t.id === 'ce-count' || t.id === 'ce-duration') {
      const v = Number(t.value);
      if (t.id === 'ce-count') this.count = v;
      else this.duration = v;
      this._root.querySelector(`#${t.id}-out`).textContent = String(v);
      this._drawPool();
    }
  },

  async _onChange(e) {
    const t = e.target;
    if (t.name === 'ce-mode') {
      this.mode = t.value === 'ai' ? 'ai' : 'random';
      for (const card of this._root.querySelectorAll('.ce-card')) card.classList.toggle('active', card.contains(t));
    } else if (t.name === 'ce-target') {
      this.target = t.value;
      const select = this._root.querySelector('#ce-student');
      select.classList.toggle('hidden', t.value !== 'one');
      if (t.value === 'one' && this._students === null) {
        try {
          this._students = await loadStudents();
        } catch (err) {
          Log.warn(TAG, 'Tải danh sách HS lỗi: ' + errorText(err));
          this._students = 'error';
        }
        const now = this._root.querySelector('#ce-student');
        if (now) setHTML(now, this._studentOptions());
      }
    } else if (t.id === 'ce-student') {
      this._student = t.value;
    }
  },

  _chosenStudent() {
    if (!Array.isArray(this._students) || this._student === '') return null;
    return this._students[Number(this._student)] || null;
  },

  // ---- creating ----

  /** "Tạo đề": draws or generates the questions, stores and pushes the exam, assigns it, previews it. */
  async create() {
    if (this._busy) return null;
    const title = String(this.title ?? '').trim();
    if (!title) {
      toast('Phải nhập tên đề', 'danger');
      return null;
    }
    const count = this.count;
    const duration = this.duration;
    const active = this._activeChapters();
    const mode = this.mode;
    Log.info(TAG, 'Tạo đề', { title, mode, count, chapters: active.length ? active : 'all' });
    this._setBusy(true);
    try {
      let picked;
      if (mode === 'ai') {
        picked = await this._generate(title, count);
        if (!picked) return null;
      } else {
        const pool = poolOf(this._source, active);
        if (pool.length < count) {
          toast('Chỉ có ' + pool.length + ' câu phù hợp (cần ' + count + '). Bỏ bớt chương, giảm số câu, hoặc chuyển sang AI.', 'danger', 6000);
          return null;
        }
        picked = drawQuestions(pool, count);
        Log.info(TAG, 'Random chọn ' + picked.length + ' / ' + pool.length + ' câu khả dụng');
      }

      const { subject, grade } = subjectAndGrade(this.subject, picked);
      const exam = makeExam({ title, duration, questionIds: picked.map((q) => q.id), subject, grade });
      await DB.put('exams', exam);
      if (connectedCloud()) {
        await syncExam(exam, TAG);
        const student = this._chosenStudent();
        if (this.target === 'one' && !student) toast('⚠ Chọn HS trước khi tạo đề', 'warn');
        else await assignNewExam(exam, this.target, student, TAG);
      }

      toast(`✓ Đã tạo đề "${title}" với ${picked.length} câu`, 'success');
      this._last = { exam, picked };
      if (mode === 'ai') Bus.emit('questions:bulkAdded', { count: picked.length, source: 'AI' });
      Bus.emit('exams:added', { id: exam.id, title, count: picked.length, mode });
      this._drawPreview();
      run('ExamListModule', 'render');
      return exam;
    } catch (err) {
      Log.error(TAG, 'Tạo đề thất bại', { error: errorText(err) });
      toast('Lỗi: ' + errorText(err), 'danger', 6000);
      return null;
    } finally {
      this._setBusy(false);
    }
  },

  /** AI mode: new questions on a topic, stored (and pushed) before the exam; null when stopped. */
  async _generate(title, count) {
    if (!geminiKey()) {
      toast('Cần Gemini key để dùng chế độ AI', 'danger');
      return null;
    }
    const topic = await promptAsync('Nhập thông tin', 'Chủ đề/nội dung đề cần tạo?', { placeholder: this.subject });
    if (!topic || !topic.trim()) return null;
    toast('⏳ Gemini đang sinh ' + count + ' câu...', 'info', 6000);
    const answer = await QuestionGen.fromTopic(topic.trim(), count);
    const picked = aiRecords(answer, count, title);
    if (!picked.length) throw new Error('AI không trả về câu hỏi hợp lệ nào');
    for (const q of picked) {
      await DB.put('questions', q);
      await syncQuestion(q, TAG);
    }
    return picked;
  },

  _setBusy(on) {
    this._busy = on;
    const btn = this._root?.querySelector('[data-action="create"]');
    if (!btn) return;
    btn.disabled = on;
    btn.textContent = on ? 'Đang xử lý...' : 'Tạo đề';
  },
};
