import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fmtDate } from '../../foundation/ui.js';
import {
  broadcastItem, assignmentItem, cancelledItem, extensionItem, feedbackItem, decisionItem, battleOpenItem, battleResultItem, missedBattleItem,
} from './student-items.js';

const AT = '2026-12-10T03:00:00Z';

test('one item per kind of row, with its texts', () => {
  const rows = [
    [broadcastItem({ title: 'Nghỉ học', content: 'x'.repeat(101), priority: 'urgent', from_name: 'Cô Hoa', created_at: AT }),
      'KHẨN: Nghỉ học', 'Từ Cô Hoa · ' + 'x'.repeat(100) + '...'],
    [broadcastItem({ title: 'Họp', content: 'Thứ hai', priority: 'normal', from_name: 'Thầy Nam', created_at: AT }), 'Họp', 'Từ Thầy Nam · Thứ hai'],
    [assignmentItem({ created_at: AT, due_at: AT, classes: { name: '10A1' }, exams: { id: 'e', title: 'Đề 1', duration_min: 15, question_ids: ['a', 'b'] } }),
      'Bài mới: Đề 1', `Lớp 10A1 · 2 câu · 15 phút · Hạn ${fmtDate(AT)}`],
    [assignmentItem({ created_at: AT, classes: { name: '10A1' }, exams: { title: 'Đề 2', duration_min: 0 } }), 'Bài mới: Đề 2', 'Lớp 10A1 · 0 câu · 0 phút'],
    [cancelledItem({ cancelled_at: AT, classes: { name: '10A1' }, exams: { title: 'Đề 1' } }), 'Bài đã bị huỷ: Đề 1', 'Giáo viên đã huỷ bài này khỏi lớp 10A1'],
    [extensionItem({ granted_at: AT, due_at: AT, reason: 'Ốm', exam_assignments: { exams: { title: 'Đề 1' } } }), 'Được gia hạn: Đề 1', `Hạn mới đến ${fmtDate(AT)} · Lý do: Ốm`],
    [extensionItem({ granted_at: AT, due_at: AT, exam_assignments: null }), 'Được gia hạn: bài tập', `Hạn mới đến ${fmtDate(AT)}`],
    [feedbackItem({ created_at: AT, content: 'y'.repeat(120), profiles: null }), 'Nhận xét từ giáo viên', 'y'.repeat(100) + '…'],
    [decisionItem({ status: 'approved', reviewed_at: AT, classes: { name: '10A1' }, profiles: { full_name: 'Cô Hoa' } }),
      'Được duyệt vào lớp "10A1"', 'Cô Hoa đã duyệt yêu cầu của bạn — vào trang Lớp & Bài giao để bắt đầu.'],
    [decisionItem({ status: 'rejected', reviewed_at: AT, classes: null, profiles: null }),
      'Yêu cầu vào lớp "lớp" bị từ chối', 'Giáo viên không chấp nhận yêu cầu của bạn. Liên hệ giáo viên nếu có thắc mắc.'],
    [decisionItem({ status: 'kicked', reviewed_at: AT, kick_reason: 'Chuyển trường', classes: { name: '10A1' }, profiles: { full_name: 'Cô Hoa' } }),
      'Bạn đã bị mời ra khỏi lớp "10A1"', 'Cô Hoa đã đưa bạn khỏi lớp. Lý do: Chuyển trường'],
    [decisionItem({ status: 'kicked', reviewed_at: AT, classes: { name: '10A1' } }),
      'Bạn đã bị mời ra khỏi lớp "10A1"', 'Giáo viên đã đưa bạn khỏi lớp. Liên hệ giáo viên nếu có thắc mắc.'],
    [battleOpenItem({ created_at: AT, exam_title: 'Đua top', host_name: 'Hoa', class_name: '10A1', total_questions: 10, duration_min: 0, code: 'ABC234' }),
      'Phòng đấu mới: "Đua top"', 'Giáo viên Hoa mở phòng cho lớp 10A1 · 10 câu · tự do · Mã ABC234 — Vào ngay!'],
    [missedBattleItem({ ended_at: AT, exam_title: 'Đua top', host_name: 'Hoa', classes: { name: '10A1' } }),
      'Bạn đã vắng phòng đấu "Đua top"', 'Giáo viên Hoa mở phòng cho lớp 10A1 đã kết thúc. Liên hệ giáo viên nếu cần thi bù.'],
  ];
  for (const [item, title, sub] of rows) {
    assert.deepEqual([item.title, item.sub], [title, sub]);
    assert.equal(item.t, Date.parse(AT), title);
  }
  assert.equal(decisionItem({ status: 'pending' }), null);
  assert.equal(battleOpenItem({ duration_min: 20 }).sub.includes('· 20 phút ·'), true);
});

test('battle result: place among the submitted players by score (equal scores share it), the first three', () => {
  const players = [
    { user_id: 'a', full_name: 'An', score: 9 }, { user_id: 'me', full_name: 'Tôi', score: 7 }, { user_id: 'b', full_name: 'Bình', score: 7 },
    { user_id: 'c', full_name: 'Chi', score: 10 },
  ];
  const mine = { submitted_at: AT, score: 7, correct_count: 7, total_questions: 10, battle_rooms: { exam_title: 'Đua top' } };
  const item = battleResultItem(mine, players);
  assert.equal(item.title, 'Kết quả "Đua top": Bạn xếp hạng 3/4');
  assert.equal(item.sub, '7 điểm (7/10) · Top 3: Chi (10đ) · An (9đ) · Tôi (7đ)');
});
