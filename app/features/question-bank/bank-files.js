// Questions in and out of the bank as files: a question file (.docx, .pdf, .pptx, .txt) read by the
// rule-based parser with a preview to pick from, a JSON file (the bank's own export, the shared
// question file, or a bare list) taken in without duplicating what the bank already holds, and the
// export of every local question record.
import { DB } from '../../foundation/db.js';
import { Bus } from '../../foundation/bus.js';
import { Log } from '../../foundation/log.js';
import { html } from '../../foundation/html.js';
import { toast, uiConfirm, fmtSize } from '../../foundation/ui.js';
import { makeQuestion, stampBatch } from '../../foundation/records.js';
import { systemInt } from '../../foundation/system-setting.js';
import { mod } from '../../foundation/modules.js';
import { syncQuestion } from '../../cloud/bank-cloud.js';
import { openPanel } from './bank-dialog.js';
import { errorText } from '../../foundation/errors.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { parseJSONFile } from '../../foundation/json-text.js';
import { documentProblem } from '../../ai/signature.js';

const TAG = 'qbank';
const MIB = 1024 * 1024;
export const QUESTION_FILE_ACCEPT = '.docx,.pdf,.pptx,.txt';

/** The refusal text for a file over the size setting, or '' when it may be read. */
export function sizeProblem(size, maxMb = systemInt('max_file_size_mb', 10)) {
  if (!Number.isFinite(maxMb) || Number(size) <= maxMb * MIB) return '';
  return '❌ File quá lớn (' + fmtSize(size) + '). Giới hạn ' + maxMb + ' MB mỗi file.';
}

/** The question items of a JSON file: a bare list, or an object with a `questions` list; else null. */
export function itemsOfJSON(data) {
  if (Array.isArray(data)) return data;
  if (data && typeof data === 'object' && Array.isArray(data.questions)) return data.questions;
  return null;
}

/** What makes two questions the same question: stem, choice texts and key, spacing and case aside. */
export function sameQuestionKey(q) {
  const norm = (s) => String(s ?? '').normalize('NFC').replace(/\s+/g, ' ').trim().toLowerCase();
  const choices = Array.isArray(q.choices) ? q.choices.map((c) => norm(c && c.text)).join('\u0001') : '';
  return norm(q.stem) + '\u0002' + choices + '\u0002' + String(q.correct || '').toUpperCase();
}

/**
 * A bank record from one JSON item (an exported record or a shared-file item), or null when it is not
 * a storable question. The owner is dropped: what a teacher imports is the teacher's own.
 */
export function recordOfItem(item) {
  if (!item || typeof item !== 'object') return null;
  const input = { ...item };
  if (input.source_quote !== undefined && input.sourceQuote === undefined) input.sourceQuote = input.source_quote;
  if (input.explanation !== undefined && input.aiExplanation === undefined) input.aiExplanation = input.explanation;
  if (input.subject !== undefined && input.aiSubject === undefined) input.aiSubject = input.subject;
  for (const k of ['sourceQuote', 'aiExplanation', 'aiSubject', 'difficulty', 'source']) {
    if (input[k] !== undefined && input[k] !== null && typeof input[k] !== 'string') delete input[k];
  }
  return makeQuestion(input, { owner: undefined });
}

/**
 * Splits the items of a JSON file against the bank: { fresh, duplicates, invalid }. An item is a
 * duplicate when its id or its content is already in the bank, or its content came earlier in the file.
 */
export function planJSONImport(items, existing) {
  const ids = new Set();
  const keys = new Set();
  for (const q of existing) {
    if (!q) continue;
    ids.add(q.id);
    keys.add(sameQuestionKey(q));
  }
  const fresh = [];
  const unstamped = [];
  let duplicates = 0;
  let invalid = 0;
  for (const item of items) {
    const rec = recordOfItem(item);
    if (!rec) {
      invalid++;
      continue;
    }
    const key = sameQuestionKey(rec);
    if (ids.has(rec.id) || keys.has(key)) {
      duplicates++;
      continue;
    }
    ids.add(rec.id);
    keys.add(key);
    fresh.push(rec);
    if (!Number.isFinite(item.createdAt)) unstamped.push(rec);
  }
  // Items without a time of their own keep the file's order in the newest-first listing.
  if (unstamped.length) stampBatch(unstamped);
  return { fresh, duplicates, invalid };
}

function pickFile(accept) {
  return new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = accept;
    input.className = 'hidden';
    input.id = 'qb-file-input';
    input.addEventListener('change', () => {
      const file = input.files && input.files[0];
      input.remove();
      resolve(file || null);
    }, { once: true });
    input.addEventListener('cancel', () => {
      input.remove();
      resolve(null);
    }, { once: true });
    document.getElementById('qb-file-input')?.remove();
    document.body.appendChild(input);
    input.click();
  });
}

function download(name, text, type) {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.className = 'hidden';
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10_000);
}

export const BankFiles = {
  _preview: null,

  // ---- question files through the parser ----

  /** The file picker of "Import từ file (Word/PDF)"; nothing happens when no file is chosen. */
  async pickQuestionFile() {
    const file = await pickFile(QUESTION_FILE_ACCEPT);
    if (file) await this.importQuestionFile(file);
  },

  /** Reads a question file without AI and shows the preview to pick from. */
  async importQuestionFile(file) {
    const tooBig = sizeProblem(file.size);
    if (tooBig) {
      toast(tooBig, 'danger', 6000);
      Log.warn(TAG, 'Import bị từ chối: file quá lớn', { name: file.name, size: file.size });
      return null;
    }
    toast('⏳ Đang đọc file...', 'info');
    let parsed;
    try {
      const data = await file.arrayBuffer();
      const problem = await documentProblem(file.name, data);
      if (problem) {
        Log.warn(TAG, 'Import bị từ chối: nội dung không khớp định dạng', { name: file.name, size: file.size });
        toast(problem, 'danger', 7000);
        return null;
      }
      const parser = mod('QuizParser');
      if (!parser || typeof parser.parseFromFile !== 'function') throw new Error('Bộ đọc câu hỏi chưa có trong bản này');
      parsed = await parser.parseFromFile({ name: file.name, data, size: file.size });
    } catch (err) {
      Log.warn(TAG, 'Import parse fail: ' + errorText(err), { name: file.name });
      toast('❌ Lỗi đọc file: ' + errorText(err), 'danger', 6000);
      return null;
    }
    const questions = (parsed && parsed.questions) || [];
    const skipped = Number(parsed && parsed.skipped) || 0;
    if (!questions.length) {
      toast('Không tìm thấy câu hỏi nào. File phải có format: "Câu 1: ... A. ... B. ... Đáp án: A"' + (skipped ? ' (đã loại ' + skipped + ' câu thiếu đáp án)' : ''), 'warn', 7000);
      return null;
    }
    Log.info(TAG, 'Parse ' + file.name + ': ' + questions.length + ' câu', { skipped, answerKey: !!parsed.hasAnswerKey });
    return this._showPreview(file.name, questions, skipped, !!parsed.hasAnswerKey);
  },

  _showPreview(fileName, questions, skipped, answerKey) {
    this._preview?.close();
    const n = questions.length;
    // Picks in the order they were (last) made; everything starts picked, in file order.
    const order = questions.map((_, i) => i);
    const cards = questions.map((q, i) => html`<article class="qi-card is-picked" data-i="${i}">
        <label class="qi-pick"><input type="checkbox" data-i="${i}" checked aria-label="${'Chọn câu ' + (q.num || i + 1)}">
          <b>Câu ${q.num || i + 1}</b><span class="badge qb-tone-green">Đáp án ${q.correct}</span></label>
        <p class="qi-stem">${q.stem}</p>
        <ul class="qi-choices">${(q.choices || []).map((c) => html`<li class="${c.key === q.correct ? 'is-right' : ''}"><b>${c.key}.</b> ${c.text}</li>`)}</ul>
      </article>`);
    const body = html`
      <p class="qi-summary">Trích được <b>${n}</b> câu hỏi${skipped ? html` · bỏ qua <b>${skipped}</b> câu thiếu đáp án` : ''}${answerKey ? ' · đã match bảng đáp án cuối file' : ''}</p>
      <div class="qi-tools">
        <button type="button" class="btn btn-ghost" data-qi="all">Chọn tất cả</button>
        <button type="button" class="btn btn-ghost" data-qi="none">Bỏ chọn</button>
        <span class="qi-count" aria-live="polite"><b>${n}</b>/${n} câu được chọn</span>
      </div>
      <div class="qi-cards">${cards}</div>`;
    const foot = html`<p class="qi-note">Câu hỏi được copy NGUYÊN VĂN từ file — không có AI, không bịa.</p>
      <button type="button" class="btn btn-ghost" data-panel="close">Huỷ</button>
      <button type="button" class="btn btn-primary" data-qi="save">Lưu câu đã chọn</button>`;
    const panel = openPanel({ title: `Import từ "${fileName}"`, body, foot, className: 'qi-panel', onClose: () => { if (this._preview === panel) this._preview = null; } });
    this._preview = panel;
    const el = panel.el;
    const picked = new Set(order);
    const sync = () => {
      for (const box of el.querySelectorAll('.qi-card input[type="checkbox"]')) {
        const on = picked.has(Number(box.dataset.i));
        box.checked = on;
        box.closest('.qi-card').classList.toggle('is-picked', on);
      }
      setHTML(el.querySelector('.qi-count'), html`<b>${picked.size}</b>/${n} câu được chọn`);
    };
    const setPicked = (i, on) => {
      const at = order.indexOf(i);
      if (at >= 0) order.splice(at, 1);
      picked.delete(i);
      if (on) {
        order.push(i);
        picked.add(i);
      }
    };
    el.addEventListener('change', (e) => {
      const box = e.target.closest('.qi-card input[type="checkbox"]');
      if (!box) return;
      setPicked(Number(box.dataset.i), box.checked);
      sync();
    });
    el.addEventListener('click', async (e) => {
      const btn = e.target.closest('[data-qi]');
      if (!btn) return;
      const what = btn.dataset.qi;
      if (what === 'all') {
        questions.forEach((_, i) => { if (!picked.has(i)) setPicked(i, true); });
        sync();
      } else if (what === 'none') {
        for (const i of [...order]) setPicked(i, false);
        sync();
      } else if (what === 'save') {
        if (!order.length) {
          toast('Chưa chọn câu nào', 'danger');
          return;
        }
        btn.disabled = true;
        try {
          await this._saveParsed(fileName, order.map((i) => questions[i]));
          panel.close();
        } catch (err) {
          btn.disabled = false;
          Log.error(TAG, 'Import lưu thất bại: ' + errorText(err));
          toast('Lỗi: ' + errorText(err), 'danger');
        }
      }
    });
    return panel;
  },

  /** Stores the picked questions in pick order, each stamped with the time of its own write. */
  async _saveParsed(fileName, picked) {
    const saved = [];
    for (const q of picked) {
      const rec = makeQuestion({ stem: q.stem, choices: q.choices, correct: q.correct }, {
        chapter: 'Import: ' + fileName,
        difficulty: 'Nhận biết',
        source: 'Import từ file: ' + fileName,
        createdAt: Date.now(),
      });
      if (!rec) continue;
      await DB.put('questions', rec);
      saved.push(rec);
      await syncQuestion(rec, TAG);
    }
    toast('✓ Đã import ' + saved.length + ' câu vào ngân hàng', 'success');
    Bus.emit('questions:bulkAdded', { count: saved.length, source: 'Import: ' + fileName });
    return saved;
  },

  // ---- JSON files ----

  async pickJSON() {
    const file = await pickFile('.json,application/json');
    if (file) await this.importJSON(file);
  },

  /** Takes in a JSON question file; questions already in the bank (same id or same content) are skipped. */
  async importJSON(file) {
    const tooBig = sizeProblem(file.size);
    if (tooBig) {
      toast(tooBig, 'danger', 6000);
      return null;
    }
    let data;
    try {
      data = parseJSONFile(await file.text());
    } catch (err) {
      Log.warn(TAG, 'Import JSON: ' + errorText(err), { name: file.name, cause: String(err?.cause?.message || '') });
      toast('❌ ' + errorText(err), 'danger', 6000);
      return null;
    }
    const items = itemsOfJSON(data);
    if (!items || !items.length) {
      toast('File không chứa câu hỏi', 'warn');
      return null;
    }
    const existing = [...(await DB.all('questions')), ...(mod('QuestionBankModule')?.questions?.() || [])];
    const { fresh, duplicates, invalid } = planJSONImport(items, existing);
    const notes = (duplicates ? ' · bỏ qua ' + duplicates + ' câu đã có' : '') + (invalid ? ' · ' + invalid + ' câu không hợp lệ' : '');
    if (!fresh.length) {
      toast('Không có câu mới để import' + notes, 'warn', 6000);
      return { saved: 0, duplicates, invalid };
    }
    const yes = await uiConfirm(html`Nhập <b>${fresh.length}</b> câu hỏi từ "${file.name}" vào ngân hàng?${duplicates ? html`<br>Bỏ qua ${duplicates} câu đã có trong ngân hàng.` : ''}`, { title: 'Import JSON', okText: 'Import' });
    if (!yes) return null;
    for (const rec of fresh) {
      await DB.put('questions', rec);
      await syncQuestion(rec, TAG);
    }
    toast('✓ Đã import ' + fresh.length + ' câu vào ngân hàng' + notes, 'success', 5000);
    Log.ok(TAG, 'Import JSON ' + file.name + ': ' + fresh.length + ' câu mới', { duplicates, invalid });
    Bus.emit('questions:bulkAdded', { count: fresh.length, source: 'Import: ' + file.name });
    return { saved: fresh.length, duplicates, invalid };
  },

  /** "Export JSON": every local question record, all owners, indented by 2 spaces. */
  async exportJSON() {
    const all = await DB.all('questions');
    download('cau-hoi-' + Date.now() + '.json', JSON.stringify(all, null, 2), 'application/json');
    toast('Đã export', 'success');
    return all.length;
  },
};

