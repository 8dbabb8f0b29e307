// The page's security policy and the hosting headers, written once: the build puts the policy in the
// page head (without frame-ancestors, which a meta element cannot carry) and writes the same headers
// into the `_headers` file that the desktop host and voxamel-cloud serve with the page.

const HOSTED_PROJECT_ORIGINS = ['https://*.supabase.co', 'wss://*.supabase.co'];

function originOf(address) {
  try {
    const u = new URL(address);
    return u.origin === 'null' ? '' : u.origin;
  } catch {
    return '';
  }
}

function socketOrigin(origin) {
  return origin.replace(/^http(s?):/, 'ws$1:');
}

/** connect-src: self, the hosted service, the build's own project origins (http + ws), the AI APIs. */
export function connectSources(cfg) {
  const project = [cfg.VOXAMEL_DEFAULT_SB_URL, ...(cfg.VOXAMEL_EXTRA_PROJECT_ORIGINS || '').split(/\s+/)]
    .map(originOf)
    .filter(Boolean)
    .filter((o) => !o.endsWith('.supabase.co'));
  const own = [...new Set(project)].flatMap((o) => [o, socketOrigin(o)]);
  return ["'self'", ...HOSTED_PROJECT_ORIGINS, ...own, originOf(cfg.VOXAMEL_GEMINI_HOST), originOf(cfg.VOXAMEL_GROQ_HOST)]
    .filter(Boolean);
}

/** The directive list, in its fixed order. `forMeta` leaves out what a meta element cannot express. */
export function contentSecurityPolicy(cfg, { forMeta = false } = {}) {
  const directives = [
    "default-src 'self'",
    // The database client library is bundled into the page, so no script network origin is needed.
    "script-src 'self' 'unsafe-inline'",
    "style-src 'self' 'unsafe-inline'",
    "img-src 'self' data: blob:",
    "font-src 'self' data:",
    `connect-src ${connectSources(cfg).join(' ')}`,
    forMeta ? null : "frame-ancestors 'none'",
    "base-uri 'self'",
    "object-src 'none'",
    "form-action 'self'",
  ];
  return directives.filter(Boolean).join('; ');
}

/** Response headers for every path of the site, in order. */
export function hostingHeaders(cfg) {
  return [
    ['X-Frame-Options', 'DENY'],
    ['X-Content-Type-Options', 'nosniff'],
    ['Strict-Transport-Security', 'max-age=31536000; includeSubDomains'],
    ['Referrer-Policy', 'strict-origin-when-cross-origin'],
    ['Permissions-Policy', 'geolocation=(), microphone=(), camera=(), payment=()'],
    ['Cross-Origin-Opener-Policy', 'same-origin'],
    ['Content-Security-Policy', contentSecurityPolicy(cfg)],
  ];
}

/** The `_headers` file: the path pattern, then one indented `Name: value` line per header. */
export function headersFile(cfg) {
  return '/*\n' + hostingHeaders(cfg).map(([k, v]) => `  ${k}: ${v}\n`).join('');
}
