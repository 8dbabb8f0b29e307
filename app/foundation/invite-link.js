// Invitation tokens and the links that carry them. A token is 32 lower-case letters and digits made
// from 24 random bytes, each written as a two-digit base-36 number ("00" to "73"); class and teacher
// invitations share the format. A link is the running page's address (no query) with "?invite=".
// Tokens and links are secrets of their invitation: never log them.
import { BUILD } from './build-config.js';

export const TOKEN_LENGTH = 32;
const TOKEN_BYTES = 24;
const TOKEN_RE = /^[a-z0-9]{32}$/;

const randomBytes = (n) => globalThis.crypto.getRandomValues(new Uint8Array(n));

/** A fresh invitation token from the secure random source. */
export function inviteToken() {
  return [...randomBytes(TOKEN_BYTES)].map((b) => b.toString(36).padStart(2, '0')).join('').slice(0, TOKEN_LENGTH);
}

/**
 * `length` symbols drawn uniformly from a 32-symbol alphabet through the same random source (each
 * byte & 31): the short codes people type, such as battle room codes.
 */
export function randomCode(length, alphabet) {
  if (alphabet.length !== 32) throw new Error('randomCode: the alphabet needs 32 symbols');
  return [...randomBytes(length)].map((b) => alphabet[b & 31]).join('');
}

/** True for text shaped like an invitation token. */
export function isInviteToken(token) {
  return TOKEN_RE.test(String(token ?? ''));
}

/**
 * A link into the running page with one query parameter: origin and path of the page, or the hosted
 * address when the page is not served over http(s) (the desktop host's own scheme).
 */
export function pageLink(param, value, loc = globalThis.location) {
  const proto = loc && loc.protocol;
  let base;
  if (proto === 'http:' || proto === 'https:') base = loc.origin + loc.pathname;
  else base = String(BUILD.hostedUrl || '').split(/[?#]/)[0];
  return base + '?' + param + '=' + encodeURIComponent(String(value ?? ''));
}

/** The link of an invitation token ("?invite="). */
export function inviteLink(token, loc = globalThis.location) {
  return pageLink('invite', token, loc);
}
