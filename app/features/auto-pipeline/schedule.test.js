import { test } from 'node:test';
import assert from 'node:assert/strict';
import { nextRunISO, minGapHours, cycleCheck, matchPreset, examPrompt, normalizeTime, PRESETS } from './schedule.js';

const vn = (text) => Date.parse(text + '+07:00');
const twice = { schedule_times: ['20:00', '08:00'], schedule_timezone: 'Asia/Ho_Chi_Minh' };

test('nextRunISO in Vietnam time, whatever the machine zone', () => {
  const cases = [
    ['19:59 → 20:00 today', twice, vn('2026-03-02T19:59:30'), '2026-03-02T13:00:00.000Z'],
    ['20:00 exactly → 08:00 tomorrow', twice, vn('2026-03-02T20:00:00'), '2026-03-03T01:00:00.000Z'],
    ['06:30 in Vietnam is the previous day in UTC', twice, vn('2026-03-03T06:30:00'), '2026-03-03T01:00:00.000Z'],
    ['the last day of the month rolls into the next', { schedule_times: ['07:00'] }, vn('2026-03-31T23:00:00'), '2026-04-01T00:00:00.000Z'],
    ['invalid times → now + 12 h', { schedule_times: ['25:00'] }, vn('2026-03-02T10:00:00'), new Date(vn('2026-03-02T22:00:00')).toISOString()],
    ['an unknown zone → now + 12 h', { schedule_times: ['08:00'], schedule_timezone: 'Sao/Hoa' }, vn('2026-03-02T10:00:00'), new Date(vn('2026-03-02T22:00:00')).toISOString()],
  ];
  const before = process.env.TZ;
  try {
    for (const zone of ['UTC', 'Europe/Paris']) {
      process.env.TZ = zone;
      for (const [label, p, now, want] of cases) assert.equal(nextRunISO(p, now), want, `${zone}: ${label}`);
    }
  } finally {
    if (before === undefined) delete process.env.TZ;
    else process.env.TZ = before;
  }
});

test('time chips: only real times, padded', () => {
  const cases = [['8:05', '08:05'], ['08:00', '08:00'], ['23:59', '23:59'], ['24:00', null], ['12:60', null], ['7h', null], ['', null], ['123:00', null]];
  for (const [input, want] of cases) assert.equal(normalizeTime(input), want, input);
});

test('gap between firings and the cycle check', () => {
  const gaps = [[[], 0], [['08:00'], 24], [['08:00', '20:00'], 12], [['00:00', '23:00'], 1], [['07:00', '13:00', '19:00'], 6], [['06:00', '12:00', '18:00', '00:00'], 6]];
  for (const [times, want] of gaps) assert.equal(minGapHours(times), want, times.join(','));
  assert.deepEqual(cycleCheck([], 3, 8), { state: 'none', cycle: 11, gap: 0, slack: 0 });
  assert.deepEqual(cycleCheck(['08:00', '20:00'], 3, 8), { state: 'ok', cycle: 11, gap: 12, slack: 1 });
  assert.equal(cycleCheck(['08:00', '20:00'], 3, 10).state, 'conflict');
  for (const p of PRESETS) assert.equal(cycleCheck(p.times, p.read_deadline_hours, p.exam_deadline_hours).state, 'ok', p.id);
});

test('preset matching: times in order and the five numbers', () => {
  for (const p of PRESETS) assert.equal(matchPreset({ ...p }), p.id);
  const twiceP = PRESETS.find((p) => p.id === 'twice');
  assert.equal(matchPreset({ ...twiceP, times: ['20:00', '08:00'] }), 'custom');
  assert.equal(matchPreset({ ...twiceP, exam_deadline_hours: 9 }), 'custom');
  assert.equal(matchPreset({ ...twiceP, question_count: '10' }), 'twice', 'a field value as typed');
});

test('the exam prompt: avoidance block only with stems, 50 newest stems, 25,000 characters of text', () => {
  const plain = examPrompt({ fileName: 'bai.docx', count: 10, stems: [], text: 'Nội dung' });
  assert.ok(plain.startsWith('Bạn là CHUYÊN GIA giáo dục Việt Nam. Đọc tài liệu sau và sinh 10 câu hỏi trắc nghiệm MỚI, 4 đáp án A/B/C/D.\nNGỮ CẢNH: Tệp "bai.docx".'));
  assert.ok(!plain.includes('PHẢI TRÁNH'));
  assert.ok(plain.endsWith('=== TÀI LIỆU ===\nNội dung'));
  const stems = Array.from({ length: 60 }, (_, i) => `Câu ${i + 1}?`);
  const long = examPrompt({ fileName: 'bai.docx', count: 5, stems, text: 'x'.repeat(30_000) });
  assert.ok(long.includes('CÁC CÂU ĐÃ SINH TRƯỚC ĐÂY TỪ TỆP NÀY — PHẢI TRÁNH LẶP LẠI Ý:\n1. Câu 1?\n'));
  assert.ok(long.includes('\n50. Câu 50?\n') && !long.includes('Câu 51?'));
  assert.equal(long.split('=== TÀI LIỆU ===\n')[1].length, 25_000);
  assert.ok(long.indexOf('QUY TẮC:') > long.indexOf('50. Câu 50?') && long.includes('"difficulty":"Nhận biết|Thông hiểu|Vận dụng"'));
});
