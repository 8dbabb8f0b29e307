// The diagnostic report a user sends to the developers: the environment, the account (e-mail and id
// partly hidden), the connection, which server procedures this project lacks, and the newest log
// rows. Every line, on the failure path too, passes the log's secret masking once more, so no
// token, key, PIN or password reaches the file or the clipboard.
import { BUILD } from '../../foundation/build-config.js';
import { Log, redact } from '../../foundation/log.js';
import { toast } from '../../foundation/ui.js';
import { saveTextFile } from '../../foundation/save-file.js';
import { mod } from '../../foundation/modules.js';
import { errorText } from '../../foundation/errors.js';
import { connectedCloud } from '../../cloud/cloud-gate.js';

const SEP = '═'.repeat(60);
const LOG_ROWS = 80;
/** Procedures of later server modules whose absence the report names. */
export const PROBES = [
  ['get_my_activity', 'v24 (Theo dõi hoạt động)'],
  ['get_my_broadcasts', 'v25 (Gửi thông báo)'],
];
const HOSTED = /^(https?:\/\/)([a-z0-9-]+)(\.supabase\.(?:co|in|net))\/?$/i;

/** "abc***@truong.vn"; "(ẩn)" without an at sign. */
export function maskEmail(email) {
  const s = String(email ?? '');
  const at = s.indexOf('@');
  if (at < 0) return '(ẩn)';
  return s.slice(0, Math.min(3, at)) + '***' + s.slice(at);
}

/** A hosted project's address as the first 6 characters of its reference, "..." and the domain. */
export function maskProjectUrl(url) {
  const s = String(url ?? '').trim();
  if (!s) return '(none)';
  const m = HOSTED.exec(s);
  return m ? m[1] + m[2].slice(0, 6) + '...' + m[3] : s;
}

export function browserName(ua) {
  const v = (re) => (re.exec(ua) || [])[1];
  if (/Edg(?:e|A|iOS)?\//.test(ua)) return 'Edge ' + v(/Edg(?:e|A|iOS)?\/(\d+)/);
  if (/(?:Chrome|CriOS)\//.test(ua)) return 'Chrome ' + v(/(?:Chrome|CriOS)\/(\d+)/);
  if (/(?:Firefox|FxiOS)\//.test(ua)) return 'Firefox ' + v(/(?:Firefox|FxiOS)\/(\d+)/);
  if (/Safari\//.test(ua)) return 'Safari';
  return 'Unknown';
}

export function osName(ua) {
  if (/Windows NT 10/.test(ua)) return 'Windows 10/11';
  if (/Windows/.test(ua)) return 'Windows';
  if (/iPhone|iPad|iPod/.test(ua)) return 'iOS';
  if (/Mac OS X|Macintosh/.test(ua)) return 'macOS';
  if (/Android/.test(ua)) return 'Android';
  if (/Linux/.test(ua)) return 'Linux';
  return 'Unknown';
}

export function deviceType(ua) {
  return /Mobi|Android|iPhone|iPad|iPod|Tablet/i.test(ua) ? 'mobile' : 'pc';
}

const pad2 = (n, w = 2) => String(n).padStart(w, '0');
/** UTC time of day with milliseconds. */
const clock = (t) => {
  const d = new Date(t);
  return `${pad2(d.getUTCHours())}:${pad2(d.getUTCMinutes())}:${pad2(d.getUTCSeconds())}.${pad2(d.getUTCMilliseconds(), 3)}`;
};

/** The newest log rows as report lines. */
export function logLines(rows) {
  return rows.slice(-LOG_ROWS).map((r) => `  ${clock(r.t)} [${String(r.lvl).toUpperCase().padEnd(5)}] [${r.tag}] ${r.msg}${r.data !== null && r.data !== undefined ? ' | ' + r.data : ''}`);
}

/** The text with every line masked once more. */
export function redactReport(lines) {
  return lines.map((l) => redact(l)).join('\n');
}

async function restCheck(cloud) {
  const t0 = performance.now();
  try {
    await cloud._rest('/profiles?select=id&limit=1');
    return `✓ OK (${Math.round(performance.now() - t0)}ms)`;
  } catch (err) {
    return '✗ KHÔNG kết nối được — ' + errorText(err);
  }
}

async function probeLines(cloud) {
  const lines = [];
  let missing = false;
  for (const [name, label] of PROBES) {
    let present = true;
    try {
      present = await cloud.probeProcedure(name);
    } catch (err) {
      Log.warn('diag', 'probe ' + name + ': ' + errorText(err));
      present = false;
    }
    if (!present) missing = true;
    lines.push(`  ${present ? '✓' : '✗ THIẾU'}  ${label.padEnd(30)} [${name}]`);
  }
  lines.push(missing
    ? '  → Thiếu patch: chạy lại kịch bản cài đặt (voxamel-supabase-setup.sql) trên project Supabase của trường.'
    : '  → Đủ các patch đã kiểm tra.');
  return lines;
}

export const Diagnostic = {
  /** The report's text. */
  async build() {
    const nav = globalThis.navigator || {};
    const ua = String(nav.userAgent || '');
    const sb = mod('SBConfig');
    const url = (sb && sb.url) || '';
    const own = url && url.replace(/\/$/, '') !== String(BUILD.defaultSbUrl || '').replace(/\/$/, '');
    const now = new Date();
    const lines = [
      SEP, 'Voxamel — BÁO CÁO CHẨN ĐOÁN (gửi DEV để hỗ trợ)',
      `Tạo lúc: ${now.toISOString()}  (${now.toLocaleString('vi-VN')})`, SEP, '',
      '[MÔI TRƯỜNG]',
      '  App version  : ' + (BUILD.version || 'web-bundle'),
      '  URL app      : ' + location.origin + location.pathname,
      '  Supabase     : ' + maskProjectUrl(url) + '  (' + (own ? 'RIÊNG của trường' : 'CHUNG mặc định') + ')',
      '  Trình duyệt  : ' + browserName(ua),
      '  Hệ điều hành : ' + osName(ua) + '  · loại: ' + deviceType(ua),
      `  Màn hình     : ${globalThis.screen?.width || 0}x${globalThis.screen?.height || 0} · DPR ${globalThis.devicePixelRatio || 1}`,
      '  Online       : ' + (nav.onLine !== false),
      '  Ngôn ngữ     : ' + (nav.language || ''),
      '',
      '[TÀI KHOẢN]  (đã ẩn token/mật khẩu, email che 1 phần)',
    ];
    const auth = mod('Auth');
    const user = auth && auth.user;
    if (user) {
      const profile = auth.profile || {};
      lines.push(
        '  Email        : ' + maskEmail(user.email),
        '  User ID      : ...' + String(user.id || '').slice(-6),
        '  Role         : ' + (auth.role || ''),
        '  Tên/Trường   : ' + (profile.full_name || '(chưa điền)') + ' / ' + (profile.school || '(chưa điền)'),
      );
    } else lines.push('  (chưa đăng nhập)');

    const cloud = connectedCloud();
    const realtime = mod('Realtime');
    lines.push('', '[KẾT NỐI]',
      '  Supabase REST: ' + (cloud ? await restCheck(cloud) : '✗ KHÔNG kết nối được — chưa đăng nhập'),
      '  Supabase SDK : ' + (mod('Cloud')?.client ? '✓ đã init' : '✗ chưa init'),
      '  Realtime user: ' + ((realtime && realtime.userStatus) || 'chưa kết nối'),
      '', '[KIỂM TRA MIGRATION]  (phát hiện Supabase trường thiếu patch nào)',
      ...(cloud ? await probeLines(cloud) : ['  (cần đăng nhập Supabase để kiểm tra)']));

    const rows = Log.buf || [];
    lines.push('', `[LOG GẦN ĐÂY]  (${rows.length} dòng, hiện ${LOG_ROWS} dòng cuối)`, ...logLines(rows),
      '', SEP, 'Gửi file này cho nhà phát triển để được hỗ trợ.',
      'File này không chứa mật khẩu hay access token (đã được che).', SEP);
    return redactReport(lines);
  },

  /** The report, or on failure the reason with the raw log, masked the same way. */
  async _text() {
    try {
      return await this.build();
    } catch (err) {
      const raw = (Log.buf || []).map((r) => `${new Date(r.t).toISOString()} ${r.lvl} [${r.tag}] ${r.msg}`);
      return redactReport(['Lỗi tạo báo cáo: ' + errorText(err), '(Log thô bên dưới)', ...raw]);
    }
  },

  /** Saves the report as "voxamel-chandoan-<time>.txt". */
  async export() {
    toast('⏳ Đang thu thập thông tin chẩn đoán...', 'info');
    const text = await this._text();
    const stamp = new Date().toISOString().slice(0, 19).replace(/[:T]/g, '-');
    saveTextFile(`voxamel-chandoan-${stamp}.txt`, text, 'text/plain');
    toast('✓ Đã tải file chẩn đoán. Gửi cho DEV qua email để được hỗ trợ.', 'success', 8000);
    return text;
  },

  /** Puts the report on the clipboard. */
  async copy() {
    try {
      const text = await this.build();
      await globalThis.navigator.clipboard.writeText(text);
      toast('✓ Đã copy báo cáo chẩn đoán. Dán vào email/chat gửi DEV.', 'success', 6000);
    } catch (err) {
      toast('Lỗi copy: ' + redact(errorText(err)), 'danger');
    }
  },
};
