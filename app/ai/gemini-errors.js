// The Gemini API's own refusals (in English, with the model name in front) explained in Vietnamese for
// the screens: a key Google does not accept, a key without the right to use the API, a spent quota, a
// region the service does not serve. Any other text — our own messages included — is left as it is.

const RULES = [
  [/API[_ ]key not valid|API_KEY_INVALID|invalid api key/i,
    'API key không hợp lệ: Google không nhận key này. Hãy sao chép lại key từ Google AI Studio rồi lưu lại.'],
  [/API[_ ]key expired|key.*expired/i,
    'API key đã hết hạn. Hãy tạo key mới trong Google AI Studio.'],
  [/PERMISSION_DENIED|permission|SERVICE_DISABLED|API has not been used|is disabled|has been suspended|API_KEY_SERVICE_BLOCKED/i,
    'Key này không có quyền dùng Gemini API (dự án của key chưa bật Gemini API, bị chặn hoặc bị giới hạn). Hãy tạo key mới trong Google AI Studio.'],
  [/RESOURCE_EXHAUSTED|quota|rate.?limit/i,
    'Key này đã dùng hết hạn mức (quota) của Gemini. Hãy đợi ít phút rồi thử lại, hoặc kiểm tra hạn mức trong Google AI Studio.'],
  [/location is not supported|FAILED_PRECONDITION/i,
    'Gemini API chưa phục vụ khu vực mạng hiện tại của bạn.'],
];

/** The Vietnamese explanation of a Gemini error text, or the text unchanged when none applies. */
export function geminiErrorText(message) {
  const text = String(message ?? '');
  for (const [re, explained] of RULES) if (re.test(text)) return explained;
  return text;
}
