// The system settings every user's page reads: key, group, label, type, default, range, whether the
// empty value (unlimited) is allowed, hint. Stored values are text in `app_settings`; a key without a
// row has its default. Also the checks and the text form a value is saved in (pure; the server
// repeats the essential checks).
import { BUILD } from '../../foundation/build-config.js';

export const GROUPS = [
  { key: 'upload', label: 'Upload & Lớp học', desc: 'Giới hạn file, số lớp/GV, số HS/lớp.' },
  { key: 'ai', label: 'AI', desc: 'Giới hạn gọi AI sinh câu hỏi / nhận xét.' },
  { key: 'system', label: 'Hệ thống', desc: 'Email hỗ trợ và các công tắc bật/tắt tính năng.' },
];

const int = (key, group, label, def, min, max, hint) => ({ key, group, label, type: 'int', default: def, min, max, unlimited: true, hint });
const bool = (key, label, hint) => ({ key, group: 'system', label, type: 'bool', default: true, hint });

export const SETTINGS = [
  int('max_classes_per_teacher', 'upload', 'Số lớp tối đa / GV', 20, 1, 1000),
  int('max_students_per_class', 'upload', 'Số HS tối đa / lớp', 60, 1, 1000),
  int('max_file_size_mb', 'upload', 'Kích thước file tối đa (MB)', 10, 1, 100,
    'Áp dụng cho upload tài liệu (PDF/DOCX/TXT). Để trống = không giới hạn (cẩn thận bandwidth).'),
  { key: 'allowed_file_types', group: 'upload', label: 'Loại file cho phép', type: 'csv', default: 'pdf,docx,doc,txt,md',
    hint: 'Phân cách bằng dấu phẩy. Không có dấu chấm. VD: pdf,docx,txt' },
  int('ai_max_questions_per_gen', 'ai', 'Số câu tối đa / lần sinh AI', 50, 1, 200),
  int('ai_daily_call_limit', 'ai', 'Số lần gọi AI / ngày (per user)', 100, 1, 10000,
    'Áp dụng riêng cho mỗi user. Vượt → block đến hôm sau. Để trống = không giới hạn (cẩn thận chi phí AI).'),
  { key: 'support_email', group: 'system', label: 'Email hỗ trợ', type: 'string', default: BUILD.supportEmail,
    hint: 'Hiển thị ở footer / trang lỗi / báo cáo chẩn đoán.' },
  bool('feature_battle', 'Bật tính năng Phòng đấu', 'Tắt = ẩn menu Phòng đấu khỏi GV và HS. User cần F5 để áp dụng.'),
  bool('feature_ai_feedback', 'Bật Nhận xét AI', 'Tắt khi muốn giảm chi phí AI.'),
  bool('feature_flashcard', 'Bật Flashcard'),
  bool('feature_leaderboard', 'Bật Bảng xếp hạng'),
];

export const BY_KEY = new Map(SETTINGS.map((s) => [s.key, s]));

/** The menu entries (routes) each feature switch hides while it is off. */
export const SWITCH_ROUTES = {
  feature_battle: ['teacher/battle', 'student/group'],
  feature_ai_feedback: ['teacher/feedback'],
  feature_flashcard: ['student/flashcard'],
  feature_leaderboard: ['teacher/leaderboard', 'student/leaderboard'],
};

/** The default as stored text. */
export function defaultText(def) {
  return def.default === undefined || def.default === null ? '' : String(def.default);
}

const INTEGER = /^\s*-?\d+\s*$/;

/**
 * Checks a value for the setting; answers the message that refuses it, or null. Integers may come as
 * numbers or text; the empty text is unlimited where allowed.
 */
export function validate(def, value) {
  switch (def.type) {
    case 'int': {
      const text = value === null || value === undefined ? '' : String(value).trim();
      if (text === '' && def.unlimited) return null;
      if (!INTEGER.test(text)) return 'Phải là số nguyên' + (def.unlimited ? ' (hoặc để trống = không giới hạn)' : '');
      const n = Number(text);
      if (def.min !== undefined && n < def.min) return 'Tối thiểu ' + def.min;
      if (def.max !== undefined && n > def.max) return 'Tối đa ' + def.max;
      return null;
    }
    case 'bool':
      return value === true || value === false || value === 'true' || value === 'false' ? null : 'Phải là true/false';
    case 'string':
      return typeof value === 'string' && value.trim() ? null : 'Không được rỗng';
    case 'csv':
      return typeof value === 'string' ? null : 'Sai định dạng';
    default:
      return null;
  }
}

/** The text a checked value is stored as. */
export function storedText(def, value) {
  if (def.type === 'bool') return value === true || value === 'true' ? 'true' : 'false';
  if (def.type === 'int') {
    const text = value === null || value === undefined ? '' : String(value).trim();
    return text === '' ? '' : String(Number(text));
  }
  return String(value);
}

/** An integer setting's stored text as a number: Infinity for the empty text; the default (else 0) when unparsable. */
export function intValue(def, text) {
  if (text === undefined || text === null || String(text).trim() === '') return Infinity;
  if (INTEGER.test(String(text))) return Number(String(text).trim());
  const fallback = def && INTEGER.test(defaultText(def)) ? Number(defaultText(def)) : 0;
  return fallback;
}
