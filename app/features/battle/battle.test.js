import { test } from 'node:test';
import assert from 'node:assert/strict';
import { battleQuestion, battleExam, BATTLE_TITLE_MARK } from './battle.js';
import { examQuestionsInOrder } from '../battle-host/battle-host.js';
import { attemptType } from '../history/history.js';

const choices = [{ key: 'A', text: '1' }, { key: 'B', text: '2' }, { key: 'C', text: '3' }, { key: 'D', text: '4' }];

test('a snapshot question never relabels a cached question of another owner', () => {
  const q = { id: 'q1', stem: 'Mới', choices, correct: 'B' };
  const cases = [
    [undefined, { owner: 'battle', chapter: 'Battle', difficulty: 'Thi đấu' }],
    [{ id: 'q1', stem: 'Cũ', choices, correct: 'A', owner: 'battle', chapter: 'Battle', difficulty: 'Thi đấu', createdAt: 5 }, { owner: 'battle', chapter: 'Battle', difficulty: 'Thi đấu' }],
    [{ id: 'q1', stem: 'Cũ', choices, correct: 'A', owner: 'cloud', chapter: 'Chương 2', difficulty: 'Vận dụng' }, { owner: 'cloud', chapter: 'Chương 2', difficulty: 'Vận dụng' }],
    [{ id: 'q1', stem: 'Cũ', choices, correct: 'A', chapter: 'Chương 1', difficulty: 'Nhận biết' }, { owner: undefined, chapter: 'Chương 1', difficulty: 'Nhận biết' }],
  ];
  for (const [existing, kept] of cases) {
    const rec = battleQuestion(q, existing, 1);
    assert.deepEqual({ owner: rec.owner, chapter: rec.chapter, difficulty: rec.difficulty }, kept, JSON.stringify(existing));
    assert.deepEqual([rec.stem, rec.correct, rec.choices], ['Mới', 'B', choices]);
  }
});

test('the room as a local exam: trophy title typed "Thi đấu", the room id, its minutes, the snapshot order', () => {
  const room = { id: 'b0b0b0b0-0000-4000-8000-000000000001', exam_title: 'Ôn chương 3', duration_min: 15 };
  const exam = battleExam(room, [{ id: 'q2' }, { id: 'q1' }]);
  assert.equal(exam.title, BATTLE_TITLE_MARK + 'Ôn chương 3');
  assert.deepEqual([exam.id, exam.battleId, exam.owner, exam.duration, exam.questionIds], [room.id, room.id, 'battle', 15, ['q2', 'q1']]);
  assert.equal(attemptType(exam.title), 'battle');
  assert.equal(battleExam({ ...room, duration_min: null }, []).duration, 0);
});

test('the room snapshot keeps the exam order and skips a question that cannot be found', () => {
  const exam = { questionIds: ['c', 'a', 'gone', 'b'] };
  const found = [{ id: 'a' }, { id: 'b' }, { id: 'c' }];
  assert.deepEqual(examQuestionsInOrder(exam, found).map((q) => q.id), ['c', 'a', 'b']);
  assert.deepEqual(examQuestionsInOrder({}, found), []);
});
