// A student's own documents (page s-upload, "Upload tài liệu của tôi"): upload .docx, .txt and .md
// files up to 1 MB, practise from a document's numbered questions through the practice dialog, or
// have the AI write questions when it has none. A document's questions are stored once (practising
// again reuses them), the practice exam is a personal exam, and documents (metadata only), questions
// and exams are mirrored to the student's personal tables so every device sees them.
import { DB } from '../../foundation/db.js';
import { Bus } from '../../foundation/bus.js';
import { Log } from '../../foundation/log.js';
import { html, icon } from '../../foundation/html.js';
import { errorText } from '../../foundation/errors.js';
import { toast, confirmAsync, uiPrompt, fmtSize, uid } from '../../foundation/ui.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { coalesced } from '../../foundation/coalesce.js';
import { openPanel } from '../../foundation/panel.js';
import { makeFile, normalizeChoices, examTitles, selfStudyDuration, CHOICE_KEYS, OWNER } from '../../foundation/records.js';
import { cloudOn } from '../../cloud/student-link.js';
import { QuizParser } from '../../ai/parser.js';
import { Gemini } from '../../ai/gemini.js';
import { QuestionGen } from '../../ai/generate.js';
import { geminiErrorText } from '../../ai/gemini-errors.js';
import { documentProblem } from '../../ai/signature.js';
import { startPractice } from '../quiz/practice.js';
import { UPLOAD_EXTS, UPLOAD_MAX_BYTES } from '../upload/upload.js';
import { contentKey, doneFlags, firstOpenSegment, defaultCount, decide, summary, DEFAULT_MINUTES } from './practice-plan.js';
import { dialogBody } from './practice-dialog.js';
import { onAction } from '../../foundation/actions.js';

const PAGE = 's-upload';
const PICKER_ACCEPT = '.docx,.txt,.md';
const AI_DEFAULT_COUNT = 10;
const DEFAULT_CHAPTER = 'Ôn cá nhân';
const DEFAULT_LEVEL = 'Nhận biết';
const FORMAT_SAMPLE = '"Câu 1: ... A. ... B. ... Đáp án: A"';

const extOf = (name) => {
  const s = String(name || '');
  const dot = s.lastIndexOf('.');
  return dot >= 0 ? s.slice(dot + 1).toLowerCase() : '';
};
const byNewest = (a, b) => (Number(b.uploadedAt) || 0) - (Number(a.uploadedAt) || 0);
const isMine = (rec) => rec && rec.owner === OWNER.STUDENT;

/** The warning toast after deletions some of which the cloud did not take. */
function cloudFailures(n) {
  if (n > 0) toast(`${n} thao tác xoá trên cloud chưa thành công — dữ liệu có thể hiện lại khi đồng bộ`, 'warn', 6000);
}

export const StudentUploadModule = {
  _picked: new Set(),
  _wired: null,
  _seq: 0,
  _dialog: null,

  _page() {
    return document.getElementById(PAGE);
  },

  async _state() {
    const [files, questions] = await Promise.all([DB.all('files'), DB.all('questions')]);
    const docs = files.filter(isMine).sort(byNewest);
    const ids = new Set(docs.map((f) => f.id));
    const orphans = questions.filter((q) => isMine(q) && (!q.sourceFileId || !ids.has(q.sourceFileId)));
    return { docs, orphans };
  },

  /** Draws the screen; calls made in one go draw once, and a stale draw never overwrites a newer one. */
  render: coalesced(function draw() {
    return this._draw();
  }),

  async _draw() {
    const page = this._page();
    if (!page) return;
    this._mount(page);
    const seq = ++this._seq;
    const { docs, orphans } = await this._state();
    if (seq !== this._seq) return;
    for (const id of [...this._picked]) if (!docs.some((d) => d.id === id)) this._picked.delete(id);
    setHTML(page, this._view(docs, orphans.length));
  },

  _view(docs, orphanCount) {
    const n = this._picked.size;
    return html`<header class="page-head"><div><h1>Upload tài liệu của tôi</h1>
      <p class="page-sub">Tài liệu riêng của em: làm bài luyện tập từ câu hỏi có sẵn trong file, hoặc nhờ AI tạo câu hỏi.</p></div></header>
    <div class="up-drop su-drop" data-action="pick" role="button" tabindex="0">
      <span class="up-drop-icon">${icon('upload', 28)}</span>
      <b class="up-drop-title">Kéo thả hoặc click để chọn file</b>
      <span class="up-drop-hint">Chỉ hỗ trợ DOCX, TXT, MD · tối đa 1 MB / file · có thể chọn nhiều file cùng lúc</span>
      <input type="file" data-role="input" class="hidden" multiple accept="${PICKER_ACCEPT}" tabindex="-1">
    </div>
    ${orphanCount > 0 && html`<div class="alert alert-warn su-orphans"><p>Có ${orphanCount} câu hỏi cá nhân còn sót (tài liệu nguồn đã xoá). Flashcard vẫn hiện chúng. Bấm dọn để về sạch.</p>
      <button type="button" class="btn btn-ghost" data-action="orphans">Dọn ${orphanCount} câu</button></div>`}
    <section class="card su-list"><h2 class="card-title">Tài liệu của tôi (${docs.length})</h2>
    ${docs.length
    ? html`<table class="study-table su-table"><thead><tr><th></th><th>File</th><th>Kích thước</th><th>Trạng thái</th><th>Câu hỏi đã tạo</th><th></th></tr></thead>
      <tbody>${docs.map((f) => html`<tr data-id="${f.id}">
        <td><input type="checkbox" data-role="pick" data-id="${f.id}"${this._picked.has(f.id) ? html` checked` : ''} aria-label="Chọn"></td>
        <td class="su-name">${f.name}</td><td>${fmtSize(f.size)}</td>
        <td>${f.data ? 'Đã lưu' : html`<span title="File này upload ở máy khác. Hãy upload lại trên máy này để dùng.">Chỉ có metadata</span>`}</td>
        <td>${Number(f.questionsCount) || 0} câu</td>
        <td class="su-actions">${f.data
    ? html`<button type="button" class="btn btn-primary" data-action="practice" data-id="${f.id}">Làm bài từ file này</button>`
    : html`<span class="muted">Upload lại để dùng</span>`}
          <button type="button" class="icon-btn" data-action="delete" data-id="${f.id}" aria-label="Xoá">×</button></td></tr>`)}</tbody></table>
      <div class="su-bulk"><button type="button" class="btn btn-ghost" data-action="delete-picked">Xoá đã chọn</button> <span data-role="picked-count">${n} đã chọn</span></div>`
    : html`<p class="muted">Chưa có tài liệu. Kéo thả file vào vùng trên.</p>`}
    <p class="muted su-hint">Nên dùng tài liệu có sẵn câu hỏi và đáp án (dạng "Câu 1: … A. … B. … Đáp án: A") để luyện ngay không cần AI.</p></section>`;
  },

  _mount(page) {
    if (this._wired === page) return;
    this._wired = page;
    onAction(page, (el) => {
      const { action, id } = el.dataset;
      if (action === 'pick') page.querySelector('[data-role="input"]')?.click();
      else if (action === 'practice') this.practice(id, el);
      else if (action === 'delete') this._deleteOne(id);
      else if (action === 'delete-picked') this._deletePicked();
      else if (action === 'orphans') this._cleanOrphans();
    });
    page.addEventListener('change', (e) => {
      const t = e.target;
      if (t.dataset.role === 'input') {
        const files = [...(t.files || [])];
        t.value = '';
        if (files.length) this.handle(files);
      } else if (t.dataset.role === 'pick') {
        if (t.checked) this._picked.add(t.dataset.id);
        else this._picked.delete(t.dataset.id);
        const count = page.querySelector('[data-role="picked-count"]');
        if (count) count.textContent = this._picked.size + ' đã chọn';
      }
    });
    page.addEventListener('dragover', (e) => {
      if (e.target.closest && e.target.closest('.su-drop')) e.preventDefault();
    });
    page.addEventListener('drop', (e) => {
      if (!(e.target.closest && e.target.closest('.su-drop'))) return;
      e.preventDefault();
      const files = e.dataTransfer && e.dataTransfer.files;
      if (files && files.length) this.handle(files);
    });
  },

  // ---- upload ----

  /** Stores picked or dropped files one by one; refused ones are reported and the rest go on. */
  async handle(files) {
    for (const file of [...(files || [])]) {
      const name = String(file.name || '');
      if (!UPLOAD_EXTS.includes(extOf(name))) {
        toast(`✗ "${name}": chỉ hỗ trợ DOCX, TXT, MD. Convert sang Word trước khi upload.`, 'danger');
        continue;
      }
      if (file.size > UPLOAD_MAX_BYTES) {
        toast(`✗ "${name}" (${Math.round(file.size / 1024)} KB) vượt 1 MB. Hãy chia nhỏ file.`, 'danger');
        continue;
      }
      try {
        const data = await file.arrayBuffer();
        const problem = await documentProblem(name, data);
        if (problem) {
          toast(problem, 'danger', 7000);
          continue;
        }
        const rec = makeFile({ name, size: file.size, type: file.type, data, owner: OWNER.STUDENT });
        await DB.put('files', rec);
        const cloud = cloudOn();
        if (cloud) {
          try {
            await cloud.personalFileCreate(rec);
          } catch (err) {
            Log.warn('cloud', 'personalFileCreate: ' + errorText(err));
          }
        }
        toast('✓ Đã upload: ' + name, 'success');
        Bus.emit('files:added', { id: rec.id, name: rec.name });
      } catch (err) {
        Log.error('upload', `Lưu "${name}" thất bại: ${errorText(err)}`);
        toast(`✗ "${name}": ${errorText(err)}`, 'danger');
      }
    }
    await this.render();
  },

  // ---- practice ----

  /** "Làm bài từ file này": the dialog for a document with questions, else the AI path. */
  async practice(fileId, button) {
    const file = await DB.get('files', fileId);
    if (!file || !file.data) {
      toast('File này chỉ có thông tin, không có nội dung trên máy này — hãy upload lại file để dùng.', 'warn');
      return null;
    }
    const btn = button || this._page()?.querySelector(`[data-action="practice"][data-id="${fileId}"]`);
    const label = btn ? btn.textContent : '';
    const busy = (text) => {
      if (btn) {
        btn.textContent = text;
        btn.disabled = true;
      }
    };
    const restore = () => {
      if (btn) {
        btn.textContent = label;
        btn.disabled = false;
      }
    };
    busy('Đang đọc file...');
    let parsed = [];
    try {
      parsed = (await QuizParser.parseFromFile(file)).questions || [];
    } catch (err) {
      Log.warn('upload', 'parse: ' + errorText(err));
    }
    if (parsed.length) {
      Log.info('upload', `Trích được ${parsed.length} câu từ ${file.name}`);
      restore();
      return this._openDialog(file, parsed);
    }
    if (!Gemini.getKey()) {
      restore();
      toast(`File chưa có câu hỏi đúng format. Hãy upload file có dạng: ${FORMAT_SAMPLE} — hoặc nhờ giáo viên tạo câu hỏi từ file này.`, 'warn', 8000);
      return null;
    }
    const answer = await uiPrompt(`File không có câu hỏi format chuẩn.\nTạo bao nhiêu câu mới bằng AI từ "${file.name}"?\n(Khuyến nghị 5-15 câu)`, String(AI_DEFAULT_COUNT));
    const n = /^\s*\d+\s*$/.test(String(answer ?? '')) ? Number(answer) : 0;
    if (!(n >= 1)) {
      restore();
      return null;
    }
    busy('AI đang tạo...');
    try {
      toast(`⏳ Gemini đang tạo ${n} câu hỏi...`, 'info');
      const out = (await QuestionGen.fromFile(file, n)) || {};
      const kept = (Array.isArray(out.questions) ? out.questions : []).filter((q) => q && CHOICE_KEYS.includes(q.correct) && normalizeChoices(q.choices));
      if (!kept.length) throw new Error('Không trích được câu hỏi nào từ file. ' + (out.warning || ''));
      const ids = await this._persistQuestions(file, kept);
      restore();
      return await startPractice({
        ids, title: examTitles.selfStudy(file.name), tag: 'self-study', duration: selfStudyDuration(kept.length), toastText: `✓ Đã tạo ${kept.length} câu — bắt đầu làm bài!`,
      });
    } catch (err) {
      Log.error('upload', 'Tạo bài luyện tập thất bại', { error: errorText(err) });
      toast('Lỗi: ' + geminiErrorText(errorText(err)), 'danger', 7000);
      restore();
      return null;
    }
  },

  /** Which parsed questions this student already answered (by the stored twins of this document). */
  async _done(file, parsed) {
    const stored = (await DB.all('questions')).filter((q) => isMine(q) && q.sourceFileId === file.id);
    const byKey = new Map(stored.map((q) => [contentKey(q), q.id]));
    const answered = new Set();
    for (const r of await DB.all('results')) for (const d of r.detail || []) if (d && d.qid) answered.add(d.qid);
    return doneFlags(parsed, byKey, answered);
  },

  async _openDialog(file, parsed) {
    const done = await this._done(file, parsed);
    const open = firstOpenSegment(done);
    const d = {
      file, parsed, done,
      choice: { tab: 'range', from: String(open.a), to: String(open.b), count: String(defaultCount(parsed.length)), minutes: String(DEFAULT_MINUTES), skipDone: done.some(Boolean), shuffle: false },
    };
    this._dialog = d;
    const redraw = () => setHTML(panel.el.querySelector('.dlg'), dialogBody(d));
    const panel = openPanel(dialogBody(d), {
      className: 'su-practice',
      onAction: (action, el, close) => {
        if (action === 'tab') d.choice.tab = el.dataset.tab;
        else if (action === 'segment') Object.assign(d.choice, { from: el.dataset.a, to: el.dataset.b });
        else if (action === 'count') d.choice.count = el.dataset.n;
        else if (action === 'minutes') d.choice.minutes = el.dataset.n;
        else if (action === 'go') return this._start(d, close);
        else return undefined;
        return redraw();
      },
    });
    const onField = (e) => {
      const field = e.target.dataset && e.target.dataset.field;
      if (!field) return;
      d.choice[field] = e.target.type === 'checkbox' ? e.target.checked : e.target.value;
      if (e.target.type === 'checkbox') return redraw();
      const s = summary(d.choice, d.done);
      const line = panel.el.querySelector('[data-role="summary"]');
      if (line) line.textContent = s.count ? s.text : 'Không còn câu nào để làm — chọn đoạn khác hoặc bỏ tick "Bỏ qua câu đã làm".';
      return undefined;
    };
    panel.el.addEventListener('input', onField);
    panel.el.addEventListener('change', onField);
    d.panel = panel;
    return panel;
  },

  /** "Bắt đầu làm bài": the checked choice becomes a personal exam, started at once. */
  async _start(d, close) {
    const plan = decide(d.choice, d.done);
    if (plan.error) {
      toast(plan.error, 'danger');
      return null;
    }
    close();
    this._dialog = null;
    try {
      const ids = await this._persistQuestions(d.file, d.parsed);
      const picked = plan.positions.map((p) => ids[p - 1]).filter(Boolean);
      return await startPractice({
        ids: picked, title: examTitles.selfStudy(d.file.name, plan.note), tag: 'self-study', duration: plan.minutes,
        toastText: `✓ Bắt đầu làm bài ${picked.length} câu`,
      });
    } catch (err) {
      toast('Lỗi tạo bài: ' + errorText(err), 'danger');
      return null;
    }
  },

  /**
   * Stores a document's questions without duplicates (by content) and answers their ids in order; a
   * question that is not a valid four-choice question gets no id (null in its place).
   */
  async _persistQuestions(file, questions) {
    const stored = (await DB.all('questions')).filter((q) => isMine(q) && q.sourceFileId === file.id);
    const known = new Map(stored.map((q) => [contentKey(q), q.id]));
    const fresh = [];
    const ids = [];
    const now = Date.now();
    for (const item of Array.isArray(questions) ? questions : []) {
      const choices = item && normalizeChoices(item.choices);
      const stem = String(item?.stem ?? '').trim();
      if (!choices || !stem || !CHOICE_KEYS.includes(item.correct)) {
        ids.push(null);
        continue;
      }
      const key = contentKey({ stem, choices });
      if (known.has(key)) {
        ids.push(known.get(key));
        continue;
      }
      const q = {
        id: uid(), stem, choices, correct: item.correct,
        chapter: String(item.chapter || '').trim() || DEFAULT_CHAPTER,
        difficulty: String(item.difficulty || '').trim() || DEFAULT_LEVEL,
        sourceQuote: item.sourceQuote || item.source_quote || null,
        source: 'Cá nhân: ' + file.name, sourceFileId: file.id, owner: OWNER.STUDENT, createdAt: now,
      };
      await DB.put('questions', q);
      known.set(key, q.id);
      fresh.push(q);
      ids.push(q.id);
    }
    const cloud = cloudOn();
    if (cloud && fresh.length) {
      try {
        await cloud.personalQuestionsCreateMany(fresh);
      } catch (err) {
        Log.warn('cloud', 'personalQuestionsCreateMany: ' + errorText(err));
      }
    }
    const doc = (await DB.get('files', file.id)) || file;
    doc.questionsCount = known.size;
    await DB.put('files', doc);
    Bus.emit('files:updated', { id: file.id });
    if (fresh.length) Bus.emit('questions:bulkAdded', { count: fresh.length, source: file.name });
    return ids;
  },

  // ---- deleting ----

  /** Personal exams that list one of these question ids. */
  async _examsUsing(qids) {
    return (await DB.all('exams')).filter((e) => isMine(e) && (e.questionIds || []).some((id) => qids.has(id)));
  },

  /**
   * Deletes a document, its questions and the personal exams that use them, here and in the cloud
   * (questions, document, exams, in that order). Answers { questions, cloudFailures }.
   */
  async _deleteFile(fileId) {
    const questions = (await DB.all('questions')).filter((q) => isMine(q) && q.sourceFileId === fileId);
    const qids = new Set(questions.map((q) => q.id));
    const exams = await this._examsUsing(qids);
    await DB.del('files', fileId);
    for (const q of questions) await DB.del('questions', q.id);
    for (const e of exams) await DB.del('exams', e.id);
    let failures = 0;
    const cloud = cloudOn();
    if (cloud) {
      const steps = [() => cloud.personalQuestionsDeleteByFile(fileId), () => cloud.personalFileDelete(fileId), ...exams.map((e) => () => cloud.personalExamDelete(e.id))];
      for (const step of steps) {
        try {
          await step();
        } catch (err) {
          failures++;
          Log.warn('cloud', 'cascade delete: ' + errorText(err));
        }
      }
    }
    return { questions: questions.length, cloudFailures: failures };
  },

  async _deleteOne(id) {
    if (!(await confirmAsync('Xác nhận', 'Xoá tài liệu này?\n(Xoá luôn các câu hỏi & đề ôn sinh ra từ file này)', { danger: true, okText: 'Xoá' }))) return;
    const r = await this._deleteFile(id);
    this._picked.delete(id);
    toast('Đã xoá tài liệu' + (r.questions ? ` + ${r.questions} câu hỏi` : ''), 'info');
    cloudFailures(r.cloudFailures);
    Bus.emit('files:removed', { id });
    Bus.emit('questions:bulkRemoved', { count: r.questions });
    await this.render();
  },

  async _deletePicked() {
    const ids = [...this._picked];
    if (!ids.length) {
      toast('Chưa chọn file nào', 'warn');
      return;
    }
    if (!(await confirmAsync('Xác nhận', `Xoá ${ids.length} tài liệu?\n(Xoá luôn câu hỏi & đề ôn sinh ra từ chúng)`, { danger: true, okText: 'Xoá' }))) return;
    let q = 0;
    let failures = 0;
    for (const id of ids) {
      const r = await this._deleteFile(id);
      q += r.questions;
      failures += r.cloudFailures;
      this._picked.delete(id);
    }
    toast(`Đã xoá ${ids.length} tài liệu` + (q ? ` + ${q} câu hỏi` : ''), 'info');
    cloudFailures(failures);
    Bus.emit('files:removed', { count: ids.length });
    Bus.emit('questions:bulkRemoved', { count: q });
    await this.render();
  },

  async _cleanOrphans() {
    const { orphans } = await this._state();
    const n = orphans.length;
    if (!n) {
      toast('Không có câu mồ côi', 'info');
      return;
    }
    if (!(await confirmAsync('Xác nhận', `Xoá ${n} câu hỏi cá nhân KHÔNG còn tài liệu nguồn?\n(Dọn sạch để test lại từ đầu — lịch sử làm bài KHÔNG bị xoá)`, { danger: true, okText: 'Xoá' }))) return;
    const qids = new Set(orphans.map((q) => q.id));
    const exams = await this._examsUsing(qids);
    for (const q of orphans) await DB.del('questions', q.id);
    for (const e of exams) await DB.del('exams', e.id);
    let failures = 0;
    const cloud = cloudOn();
    if (cloud) {
      for (const step of [() => cloud.personalQuestionsDeleteOrphans(), ...exams.map((e) => () => cloud.personalExamDelete(e.id))]) {
        try {
          await step();
        } catch (err) {
          failures++;
          Log.warn('cloud', 'orphan delete: ' + errorText(err));
        }
      }
    }
    toast(`✓ Đã dọn ${n} câu mồ côi`, 'success');
    cloudFailures(failures);
    Bus.emit('questions:bulkRemoved', { count: n });
    await this.render();
  },
};
