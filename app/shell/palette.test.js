import { test, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { CommandPalette } from './palette.js';

const results = { route: 'teacher/results', name: 'Bảng điểm', kw: 'bang diem ket qua', desc: 'Điểm theo lớp.', group: 'Đánh giá học sinh' };
const board = { route: 'teacher/leaderboard', name: 'Bảng xếp hạng', kw: 'top', desc: 'Thứ hạng.', group: 'Đánh giá học sinh' };
const exams = { route: 'teacher/exam-list', name: 'Đề thi', kw: 'de thi', desc: 'Danh sách.', group: 'Nội dung dạy' };

afterEach(() => {
  delete globalThis.Auth;
  delete globalThis.Access;
  delete document.documentElement.dataset.workspace;
});

test('scoring: name prefix 100, anywhere 50, letters in order 10, exact name +200, accents and đ ignored', () => {
  const cases = [
    [results, 'bang diem', 300],
    [results, 'Bảng điểm', 300],
    [results, '  BẢNG ĐIỂM  ', 300],
    [results, 'bảng', 100],
    [results, 'BANG D', 100],
    [exams, 'đề', 100],
    [exams, 'de thi', 300],
    [exams, 'Đ', 100],
    [results, 'đ', 50], // "điểm" is not the start of the name, but it is in it
    [results, 'ket qua', 50],
    [results, 'results', 50],
    [results, 'danh gia', 50],
    [results, 'bgd', 10],
    [results, 'bdq', 10],
    [results, 'xyz', 0],
    [results, 'qb', 0], // right letters, wrong order
  ];
  for (const [entry, query, want] of cases) assert.equal(CommandPalette.score(entry, query), want, `${entry.name} / "${query}"`);
});

test('search: best first, catalogue order among equal scores, non-matches dropped, at most 30', () => {
  const names = (list) => list.map((e) => e.name);
  assert.deepEqual(names(CommandPalette.search([board, results, exams], 'bang')), ['Bảng xếp hạng', 'Bảng điểm']);
  assert.deepEqual(names(CommandPalette.search([results, board, exams], 'bang')), ['Bảng điểm', 'Bảng xếp hạng']);
  // exact name (300) over prefix (100) over letters in order (10)
  assert.deepEqual(names(CommandPalette.search([exams, board, results], 'bang diem')), ['Bảng điểm']);
  // letters in order (10) for both: catalogue order, and the entry without a "b" is dropped
  assert.deepEqual(names(CommandPalette.search([board, exams, results], 'bd')), ['Bảng xếp hạng', 'Bảng điểm']);
  assert.deepEqual(names(CommandPalette.search([board, results, exams], '')), ['Bảng xếp hạng', 'Bảng điểm', 'Đề thi']);
  const many = Array.from({ length: 45 }, (_, i) => ({ ...board, name: 'Trang ' + i, route: 'x/' + i }));
  assert.equal(CommandPalette.search(many, 'trang').length, 30);
  assert.equal(CommandPalette.search(many, 'trang')[0].name, 'Trang 0');
});

test('the real catalogue: Vietnamese typed without accents finds the page', () => {
  document.documentElement.dataset.workspace = 'teacher';
  const top = (q) => CommandPalette.search(CommandPalette.entries(), q)[0]?.route;
  assert.equal(top('bang diem'), 'teacher/results');
  assert.equal(top('phong dau'), 'teacher/battle');
  assert.equal(top('ngan hang'), 'teacher/question-bank');
  assert.equal(top('tai lieu'), 'teacher/upload');
  const bgd = CommandPalette.search(CommandPalette.entries(), 'bgd');
  assert.ok(bgd.length > 0);
  assert.ok(bgd.every((e) => CommandPalette.score(e, 'bgd') === 10));

  globalThis.Auth = { role: 'student' };
  assert.equal(top('phong dau'), 'student/group');
  assert.equal(top('diem yeu'), 'student/weakness');
});

test('the palette lists the viewer\'s pages: developers alone get the developer group, every teacher the school group', () => {
  const routes = () => CommandPalette.entries().map((e) => e.route);
  assert.ok(routes().every((r) => r.startsWith('student/')), 'nobody signed in, no workspace shown: student pages');
  globalThis.Auth = { role: 'teacher' };
  globalThis.Access = { isDev: () => false, isAdmin: () => false };
  assert.ok(routes().includes('teacher/manage-seats'));
  assert.ok(!routes().includes('teacher/admin-settings'));
  globalThis.Access.isDev = () => true;
  assert.ok(routes().includes('teacher/admin-settings'));
  assert.equal(CommandPalette.entries().find((e) => e.route === 'teacher/results').group, 'Đánh giá học sinh');
  globalThis.Auth = { role: 'admin' };
  assert.deepEqual(routes(), []);
});
