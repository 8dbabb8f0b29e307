import { test } from 'node:test';
import assert from 'node:assert/strict';
import { geminiErrorText } from './gemini-errors.js';

test('the Gemini API refusals get Vietnamese explanations; other texts stay as they are', () => {
  const cases = [
    ['[gemini-2.5-flash] API key not valid. Please pass a valid API key.', /^API key không hợp lệ/],
    ['[gemini-2.5-flash] API key expired. Please renew the API key.', /^API key đã hết hạn/],
    ['[gemini-2.5-flash] Permission denied: Consumer has been suspended.', /^Key này không có quyền/],
    ['[gemini-2.0-flash] Generative Language API has not been used in project 123 before or it is disabled.', /^Key này không có quyền/],
    ['[gemini-2.5-flash] You exceeded your current quota, please check your plan.', /^Key này đã dùng hết hạn mức/],
    ['[gemini-2.5-flash] User location is not supported for the API use.', /^Gemini API chưa phục vụ khu vực/],
    ['Chưa có Gemini API key. Vào Giáo viên → API Keys để nhập.', /^Chưa có Gemini API key\. Vào/],
    ['[gemini-2.5-flash] Internal error', /^\[gemini-2\.5-flash\] Internal error$/],
  ];
  for (const [text, want] of cases) assert.match(geminiErrorText(text), want, text);
});
