// Checks of the own-database page before any request: the project address (the hosted service's
// project form, or an origin the build allows) and the key (the anonymous or publishable one only;
// a secret key is refused without being sent, stored or logged).
import { base64ToBytes } from '../../foundation/base64.js';

export const HOSTED_RE = /^https:\/\/[a-z0-9-]+\.supabase\.co\/?$/;
export const EXAMPLE_URL = 'https://abcdefghijklmnop.supabase.co';
export const PUBLISHABLE_PREFIX = 'sb_publishable_';
export const SECRET_PREFIX = 'sb_secret_';
export const JWT_PREFIX = 'eyJ';
export const MISSING_TEXT = 'Vui lòng nhập đủ URL và Key';
export const URL_TEXT = 'URL không đúng format. Phải dạng ' + EXAMPLE_URL;
export const KEY_TEXT = `Key không hợp lệ. anon public key phải bắt đầu bằng ${JWT_PREFIX} hoặc ${PUBLISHABLE_PREFIX}`;
export const SECRET_TEXT = 'Đây là key bí mật (service_role) — KHÔNG dùng. Hãy copy "anon public key".';
export const PREVIEW_CHARS = 20_000;

/** The address without its one trailing slash when allowed, else null. */
export function checkAddress(text, extraOrigins = []) {
  const url = String(text ?? '').trim();
  if (HOSTED_RE.test(url)) return url.replace(/\/$/, '');
  const bare = url.replace(/\/$/, '');
  return extraOrigins.some((o) => String(o).replace(/\/$/, '') === bare) && bare ? bare : null;
}

/** The payload of a JWT as an object, or null when it is not one. */
export function jwtPayload(token) {
  const parts = String(token ?? '').split('.');
  if (parts.length !== 3 || !parts[0].startsWith(JWT_PREFIX)) return null;
  try {
    const b64 = parts[1].replace(/-/g, '+').replace(/_/g, '/');
    const text = new TextDecoder().decode(base64ToBytes(b64 + '='.repeat((4 - (b64.length % 4)) % 4)));
    const v = JSON.parse(text);
    return v && typeof v === 'object' && !Array.isArray(v) ? v : null;
  } catch {
    return null;
  }
}

/** { ok } for a publishable key or an anonymous JWT; { ok: false, error } otherwise. */
export function checkKey(text) {
  const key = String(text ?? '').trim();
  if (key.startsWith(SECRET_PREFIX)) return { ok: false, error: SECRET_TEXT, secret: true };
  if (key.startsWith(PUBLISHABLE_PREFIX) && key.length > PUBLISHABLE_PREFIX.length && !/\s/.test(key)) return { ok: true };
  const payload = jwtPayload(key);
  if (payload && payload.role === 'service_role') return { ok: false, error: SECRET_TEXT, secret: true };
  if (payload && payload.role === 'anon') return { ok: true };
  return { ok: false, error: KEY_TEXT };
}

/** The whole pre-request check: { ok, url, key } or { ok: false, error }. */
export function checkConnectionInput(urlText, keyText, extraOrigins = []) {
  const rawUrl = String(urlText ?? '').trim();
  const key = String(keyText ?? '').trim();
  if (!rawUrl || !key) return { ok: false, error: MISSING_TEXT };
  const url = checkAddress(rawUrl, extraOrigins);
  if (!url) return { ok: false, error: URL_TEXT };
  const k = checkKey(key);
  if (!k.ok) return { ok: false, error: k.error };
  return { ok: true, url, key };
}

/** The message of a probe's answer: null for success (2xx with a JSON array), else the text. */
export function probeVerdict(status, bodyText) {
  if (status >= 200 && status < 300) {
    try {
      if (Array.isArray(JSON.parse(bodyText))) return null;
    } catch {
      /* not JSON */
    }
    return `Lỗi HTTP ${status}: ${String(bodyText ?? '').slice(0, 200)}`;
  }
  if (status === 404) return 'Project tồn tại nhưng chưa chạy SQL setup (chưa có bảng profiles). Hãy quay lại bước 2.';
  if (status === 401 || status === 403) return 'Key sai hoặc không có quyền. Kiểm tra anon public key.';
  return `Lỗi HTTP ${status}: ${String(bodyText ?? '').slice(0, 200)}`;
}

/** The state badge: the build's default project, another one, or none. */
export function projectState(url, defaultUrl) {
  const norm = (u) => String(u ?? '').trim().replace(/\/$/, '');
  if (!norm(url)) return 'none';
  return norm(url) === norm(defaultUrl) ? 'default' : 'own';
}

/** The preview of the script: the first 20 000 characters, and whether it was shortened. */
export function previewOf(sql) {
  const text = String(sql ?? '');
  return { text: text.slice(0, PREVIEW_CHARS), cut: text.length > PREVIEW_CHARS };
}
