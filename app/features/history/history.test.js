import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { eventually } from '../../../tests/unit/eventually.mjs';
import { HistoryModule, attemptType, visibleAttempts, summaryOf } from './history.js';
import { QuizModule } from '../quiz/quiz.js';
import { DB } from '../../foundation/db.js';
import { Bus } from '../../foundation/bus.js';

const DAY = 86_400_000;
const NOW = Date.now();
const tick = (ms = 0) => new Promise((r) => setTimeout(r, ms));
const page = () => document.getElementById('s-history');
const shown = [];
new MutationObserver((records) => {
  for (const r of records) for (const n of r.addedNodes) if (n.classList && n.classList.contains('toast')) shown.push(n.querySelector('.toast-msg').textContent);
}).observe(document.body, { childList: true, subtree: true });
const events = [];
for (const e of ['results:removed', 'exams:added']) Bus.on(e, (d) => events.push([e, d]));
const confirmDialog = async () => {
  const body = await eventually(() => document.querySelector('.dlg-backdrop .dlg-body').textContent);
  document.querySelector('.dlg-backdrop [data-dlg="ok"]').click();
  await tick(30);
  return body;
};

const result = (id, title, daysAgo, score, fields = {}) => ({
  id, examId: 'e-' + id, examTitle: title, score, correct: Math.round(score), total: 10, duration: 75, timeout: false,
  detail: [], submittedAt: NOW - daysAgo * DAY, owner: 'student', kind: 'personal', ...fields,
});

beforeEach(async () => {
  document.body.innerHTML = '<nav class="sidebar" id="student-sidebar"><button data-route="student/quiz"></button></nav><main><section class="page" id="s-history"></section><section class="page" id="s-quiz"></section></main>';
  for (const s of DB.STORES) await DB.clear(s);
  delete globalThis.Cloud;
  delete globalThis.Auth;
  Object.assign(HistoryModule, { timeFilter: 'all', typeFilter: 'all', sortBy: 'date_desc' });
  HistoryModule._selected.clear();
  shown.length = 0;
  events.length = 0;
});

test('the attempt type: by the recorded kind; by the title only for a record without one', () => {
  const cases = [
    ['Ôn câu sai (3 câu)', 'review'], ['Làm lại: Ôn câu sai (3 câu)', 'review'], ['Luyện tập từ bai1.docx', 'personal'],
    ['Ôn tập từ Flashcard (12 câu)', 'personal'], ['Battle lớp 10A', 'battle'], ['Thi đấu nhanh', 'battle'],
    ['Kiểm tra 15 phút', 'exam'], ['Làm lại: Luyện tập từ bai1.docx', 'exam'], ['', 'exam'],
  ];
  for (const [title, type] of cases) assert.equal(attemptType({ examTitle: title }), type, title);
  const byKind = [
    [{ kind: 'personal', examTitle: 'Làm lại: Kiểm tra 15 phút' }, 'personal'],
    [{ kind: 'personal', examTitle: 'Làm lại: Ôn câu sai (3 câu)' }, 'review'],
    [{ kind: 'official', examTitle: 'Ôn câu sai chương 2' }, 'exam'],
    [{ kind: 'battle', examTitle: 'Kiểm tra nhanh' }, 'battle'],
  ];
  for (const [r, type] of byKind) assert.equal(attemptType(r), type, r.examTitle);
});

test('filters and order change the list; the summary counts every attempt', () => {
  const list = [
    result('a', 'Kiểm tra 1', 1, 8, { kind: 'official' }), result('b', 'Ôn câu sai (2 câu)', 10, 4), result('c', 'Thi đấu', 40, 6.25, { kind: 'battle' }),
    result('d', 'Kiểm tra 2', 3, 9.5, { kind: 'official' }),
  ];
  const ids = (opts) => visibleAttempts([...list], opts, NOW).map((r) => r.id);
  assert.deepEqual(ids({}), ['a', 'd', 'b', 'c']);
  assert.deepEqual(ids({ timeFilter: '7d' }), ['a', 'd']);
  assert.deepEqual(ids({ timeFilter: '30d', sortBy: 'date_asc' }), ['b', 'd', 'a']);
  assert.deepEqual(ids({ typeFilter: 'exam', sortBy: 'score_asc' }), ['a', 'd']);
  assert.deepEqual(ids({ sortBy: 'score_desc' }), ['d', 'a', 'c', 'b']);
  assert.deepEqual(ids({ typeFilter: 'battle' }), ['c']);
  assert.deepEqual(summaryOf(list), { count: 4, avg: '6.9', best: '9.5', worst: '4.0', avgValue: 6.9375 });
  assert.deepEqual(summaryOf([]), { count: 0, avg: '—', best: '—', worst: '—', avgValue: null });
});

test('the list shows every attempt with its badges; the type filter leaves the summary alone', async () => {
  await DB.put('results', result('r1', 'Kiểm tra <script>', 0, 8.5, { kind: 'official', examId: null, timeout: true }));
  await DB.put('results', result('r2', 'Thi đấu vui', 2, 4, { kind: 'battle' }));
  await DB.put('results', result('r3', 'Kiểm tra chương 2', 5, 6, { kind: 'official', unsent: true }));
  await DB.put('results', result('r4', 'Kiểm tra chương 3', 6, 6, { kind: 'official', refused: 'Đề đã hết hạn.' }));
  await HistoryModule.render();
  assert.equal(page().querySelector('.page-sub').textContent, '4 lần làm bài');
  const rows = () => [...page().querySelectorAll('.hist-row')].map((tr) => tr.children[1].textContent.replace(/\s+/g, ' ').trim());
  assert.deepEqual(rows(), [
    'Đề chính Kiểm tra <script> đề đã gỡ Hết giờ', 'Thi đấu Thi đấu vui', 'Đề chính Kiểm tra chương 2 Chưa gửi', 'Đề chính Kiểm tra chương 3 Không được tính',
  ]);
  assert.equal(page().querySelector('.hist-row .badge.tone-grey').title, 'Giáo viên đã gỡ đề này — điểm của em vẫn được giữ');
  assert.equal(page().querySelector('.hist-row:last-child .badge.tone-red').title, 'Đề đã hết hạn.');
  assert.deepEqual([...page().querySelector('.hist-row').children].slice(3, 6).map((td) => td.textContent), ['8.50', '9/10', '1:15']);
  const select = page().querySelector('[data-field="typeFilter"]');
  select.value = 'battle';
  select.dispatchEvent(new Event('change', { bubbles: true }));
  await eventually(() => assert.deepEqual(rows(), ['Thi đấu Thi đấu vui']));
  assert.equal(page().querySelector('.page-sub').textContent, '4 lần làm bài · đang hiển thị 1 sau khi lọc');
  assert.equal(page().querySelector('.stat-value').textContent, '4');
  const again = page().querySelector('[data-field="typeFilter"]');
  again.value = 'review';
  again.dispatchEvent(new Event('change', { bubbles: true }));
  await eventually(() => assert.equal(page().querySelector('.study-empty')?.textContent, 'Không có bài làm nào khớp bộ lọc hiện tại.'));
  await DB.clear('results');
  await HistoryModule.render();
  assert.equal(page().querySelector('.empty-state h2').textContent, 'Chưa có lịch sử làm bài.');
  assert.equal(page().querySelector('.empty-state [data-go]').dataset.go, 'student/home');
});

test('deleting one or the ticked attempts, here and in the cloud; cloud failures are counted', async () => {
  for (const id of ['r1', 'r2', 'r3']) await DB.put('results', result(id, 'Kiểm tra ' + id, 1, 5));
  const asked = [];
  globalThis.Auth = { user: { id: 'u' }, role: 'student' };
  globalThis.Cloud = {
    enabled: () => true,
    async allMyResults() { return DB.all('results'); },
    async deleteResult(id) { asked.push(id); if (id === 'r3') throw new Error('offline'); },
  };
  await HistoryModule.render();
  page().querySelector('[data-action="delete-selected"]').click();
  await tick();
  assert.deepEqual(shown, ['Chưa chọn lượt nào']);
  page().querySelector('[data-action="delete"][data-id="r1"]').click();
  assert.equal(await confirmDialog(), 'Xoá lượt làm bài này?');
  assert.deepEqual(events, [['results:removed', { id: 'r1' }]]);
  assert.equal(shown.at(-1), 'Đã xoá');
  await HistoryModule.render();
  for (const box of page().querySelectorAll('[data-action="tick"]')) box.click();
  assert.equal(page().querySelector('[data-hist="selected"]').textContent, '2 đã chọn');
  page().querySelector('[data-action="delete-selected"]').click();
  assert.equal(await confirmDialog(), 'Xoá 2 lượt làm bài đã chọn?');
  for (let i = 0; i < 200 && !shown.includes('Đã xoá 2 lượt'); i++) await tick(10); // a busy machine takes longer
  assert.deepEqual(asked.sort(), ['r1', 'r2', 'r3']);
  assert.deepEqual(await DB.all('results'), []);
  assert.deepEqual(shown.slice(-2), ['Đã xoá 2 lượt', '⚠ 1 lượt chưa xoá được trên máy chủ — có thể hiện lại khi đồng bộ']);
  assert.deepEqual(events.at(-1), ['results:removed', { count: 2 }]);
});

test('the review shows each question with its verdict, a placeholder for a lost one, and offers the retake', async () => {
  const ids = ['7d1c2e3f-0000-4000-8000-000000000001', '7d1c2e3f-0000-4000-8000-000000000002', 'gone'];
  await DB.put('questions', {
    id: ids[0], stem: 'Một', choices: ['A', 'B', 'C', 'D'].map((key) => ({ key, text: key.toLowerCase() })), correct: 'A', chapter: 'C1', difficulty: 'Vận dụng',
  });
  const reads = [];
  globalThis.Cloud = {
    enabled: () => true,
    async readQuestions(asked) { reads.push(asked); return [{ id: ids[1], stem: 'Hai', choices: { A: '1', B: '2', C: '3', D: '4' }, correct: 'D', chapter: 'C2', difficulty: null }]; },
  };
  const r = result('r1', 'Kiểm tra', 0, 3.33, {
    correct: 1, total: 3, detail: [{ qid: ids[0], picked: 'A', correct: 'A', ok: true }, { qid: ids[1], picked: 'B', correct: 'D', ok: false }, { qid: 'gone', picked: null, correct: 'C', ok: false }],
  });
  const { el, close } = await HistoryModule.openReview(r);
  assert.deepEqual(reads, [[ids[1], 'gone']]); // the client skips what cannot be a cloud id
  const cards = [...el.querySelectorAll('.review-q')];
  assert.deepEqual(cards.map((c) => c.querySelector('.quiz-q-meta').textContent.replace(/\s+/g, ' ').trim()),
    ['Câu 1 · C1 · Vận dụng ĐÚNG', 'Câu 2 · C2 SAI', 'Câu 3: (Không tải được nội dung câu hỏi)']);
  assert.equal(cards[1].querySelector('.is-correct').textContent.trim(), 'D. 4 ✓');
  assert.equal(cards[1].querySelector('.is-wrong').textContent.trim(), 'B. 2 ← chọn');
  assert.equal(el.querySelector('.panel-score b').textContent, '3.33');
  assert.equal(await DB.get('questions', ids[1]), undefined); // read for the review only
  close();
  assert.equal(document.querySelector('.study-panel'), null);
});

test('a retake is a new practice exam with the same questions, started at once', async () => {
  const ids = [];
  for (let i = 0; i < 7; i++) {
    const id = 'q' + i;
    ids.push(id);
    await DB.put('questions', { id, stem: 'Câu ' + i, choices: ['A', 'B', 'C', 'D'].map((key) => ({ key, text: key })), correct: 'A' });
  }
  const r = result('r1', 'Làm lại: Kiểm tra', 0, 5, { detail: ids.map((qid) => ({ qid, picked: 'B', correct: 'A', ok: false })) });
  const exam = await HistoryModule._redo(r);
  assert.deepEqual([exam.title, exam.duration, exam.owner, exam.questionIds], ['Làm lại: Làm lại: Kiểm tra', 10, 'student', ids]);
  assert.deepEqual(await DB.get('exams', exam.id), exam);
  assert.deepEqual(events, [['exams:added', { id: exam.id }]]);
  assert.equal(shown.at(-1), '✓ Bắt đầu làm lại 7 câu');
  assert.equal(QuizModule.state.exam.id, exam.id);
  assert.ok(document.getElementById('s-quiz').classList.contains('active'));
  assert.ok(document.querySelector('[data-route="student/quiz"]').classList.contains('active'));
  QuizModule.state = null;
  QuizModule._stopTimer();

  assert.equal(await HistoryModule._redo(result('r2', 'Rỗng', 0, 0)), null);
  assert.equal(shown.at(-1), 'Bài này không có câu hỏi để làm lại');
});
