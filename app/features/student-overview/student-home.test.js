import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { StudentHomeModule } from './student-home.js';
import { StudentProgressModule } from '../student-progress/student-progress.js';
import { DB } from '../../foundation/db.js';

const txt = (id, sel) => document.getElementById(id).querySelector(sel)?.textContent.replace(/\s+/g, ' ').trim();
const exam = { id: 'e0000000-0000-4000-8000-000000000001', title: 'Kiểm tra 15 phút', question_ids: ['a', 'b'], duration_min: 15 };

beforeEach(async () => {
  document.body.innerHTML = '<nav class="sidebar" id="student-sidebar"><button data-route="student/quiz"></button></nav><main><section class="page active" id="s-overview"></section><section class="page" id="s-progress"></section><section class="page" id="s-quiz"></section></main>';
  for (const s of DB.STORES) await DB.clear(s);
  globalThis.Auth = { role: 'student', user: { id: 'me' } };
});

test('overview: blocks apart, the open exam through one attempt check, the recent list; "Làm" starts it in the quiz', async () => {
  const checks = [];
  globalThis.Cloud = {
    enabled: () => true,
    async myResults() { return []; },
    async listAssignmentsForStudent() { return [{ id: 'as1', due_at: null, max_attempts: 2, classes: { name: '11A2' }, exams: exam }]; },
    async attemptVerdicts(ids) { checks.push(ids); return new Map([[exam.id, { ok: true, used: 1, limit: 2 }]]); },
  };
  const now = Date.now();
  await DB.put('results', { id: 'r1', examId: exam.id, examTitle: 'Kiểm tra 15 phút rất dài vượt quá hai mươi tám ký tự', kind: 'official', score: 8.5, submittedAt: now });
  await DB.put('results', { id: 'r2', examId: 'p', examTitle: 'Ôn', kind: 'battle', score: 3, submittedAt: now - 1000 });
  await StudentHomeModule.render();
  assert.deepEqual(checks, [[exam.id]]);
  const stats = [...document.querySelectorAll('[data-block="official"] .ov-stat')].map((el) => [el.querySelector('small').textContent, el.querySelector('b').textContent]);
  assert.deepEqual(stats, [['Bài đã làm', '1'], ['Điểm TB', '8.5'], ['Điểm cao nhất', '8.5'], ['Streak (ngày liên tiếp)', '1']]);
  assert.match(txt('s-overview', '[data-block="personal"]'), /Em chưa tự ôn tập lần nào/);
  assert.equal(txt('s-overview', '[data-block="open"] h2'), 'Đề chính thức còn làm được (1)');
  assert.match(txt('s-overview', '.ov-open-row'), /^Kiểm tra 15 phút ?2 câu · 15 phút · 11A2 Không giới hạn · 1\/2 lượt Làm$/);
  assert.deepEqual([...document.querySelectorAll('.ov-recent li')].map((li) => li.textContent.replace(/\s+/g, ' ').trim().split(' ')[0]), ['CHÍNH', 'ĐẤU']);
  assert.match(txt('s-overview', '.ov-recent .ov-title'), /…$/);
  const started = [];
  globalThis.QuizModule = { start: async (id) => started.push(id) };
  document.querySelector('[data-action="take"]').click();
  assert.deepEqual(started, [exam.id]);

  // a failed assignment read: the amber notice, not the join-a-class hint
  globalThis.Cloud.listAssignmentsForStudent = async () => { throw new Error('mạng'); };
  await StudentHomeModule.render();
  assert.match(txt('s-overview', '.ov-failed'), /^Chưa tải được danh sách đề chính thức/);
  assert.doesNotMatch(txt('s-overview', '[data-block="open"]'), /Tham gia lớp/);
  delete globalThis.QuizModule;
});

test('progress: empty, then the chart of the attempts with the comparison line', async () => {
  globalThis.Cloud = { enabled: () => false, async allMyResults() { return DB.all('results'); } };
  await StudentProgressModule.render();
  assert.equal(txt('s-progress', '.empty-state h2'), 'Chưa có dữ liệu');
  for (const [i, score] of [4, 6, 5].entries()) await DB.put('results', { id: 'r' + i, score, submittedAt: Date.now() - (3 - i) * 1000 });
  await StudentProgressModule.render();
  assert.equal(txt('s-progress', '.page-sub'), '3 lần làm bài · Bài gần nhất: 5 điểm — ＝ Bằng điểm trung bình');
  assert.equal(document.querySelectorAll('#s-progress .pg-bar rect').length, 3);
  assert.equal(document.querySelector('#s-progress svg').getAttribute('viewBox'), '0 0 720 250');
});
