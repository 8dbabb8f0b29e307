// Obfuscation of values at rest (the AI keys in the preferences store): AES-GCM under a key derived
// from the build's vault pepper and the page's host. Anyone with the page can derive the same key, so
// this only keeps keys out of plain sight; it is not a protection against someone who runs the page.
import { BUILD } from '../foundation/build-config.js';
import { bytesToBase64, base64ToBytes } from '../foundation/base64.js';

const PREFIX = 'enc:v1:';
const IV_BYTES = 12;

export const KeyVault = {
  PREFIX,
  _key: null,

  /** The page's AES-GCM key: SHA-256 of "pepper:host", computed once per page. */
  _vaultKey() {
    if (!this._key) {
      const host = (globalThis.location && globalThis.location.host) || 'app';
      const seed = new TextEncoder().encode(`${BUILD.vaultPepper}:${host}`);
      this._key = crypto.subtle.digest('SHA-256', seed)
        .then((digest) => crypto.subtle.importKey('raw', digest, { name: 'AES-GCM' }, false, ['encrypt', 'decrypt']));
      this._key.catch(() => { this._key = null; });
    }
    return this._key;
  },

  /** "enc:v1:" + Base64(12-byte vector + cipher text with tag); empty text stays empty. */
  async encrypt(plaintext) {
    if (!plaintext) return '';
    const iv = crypto.getRandomValues(new Uint8Array(IV_BYTES));
    const data = new TextEncoder().encode(String(plaintext));
    const cipher = new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, await this._vaultKey(), data));
    const all = new Uint8Array(IV_BYTES + cipher.length);
    all.set(iv);
    all.set(cipher, IV_BYTES);
    return PREFIX + bytesToBase64(all);
  },

  /** The plain text of an encrypted value; unmarked text unchanged; anything undecryptable reads empty. */
  async decrypt(encoded) {
    if (!encoded) return '';
    const text = String(encoded);
    if (!text.startsWith(PREFIX)) return text;
    try {
      const all = base64ToBytes(text.slice(PREFIX.length));
      if (all.length <= IV_BYTES) throw new Error('too short');
      const plain = await crypto.subtle.decrypt(
        { name: 'AES-GCM', iv: all.subarray(0, IV_BYTES) }, await this._vaultKey(), all.subarray(IV_BYTES));
      return new TextDecoder('utf-8', { fatal: true }).decode(plain);
    } catch (e) {
      console.warn('[vault] không giải mã được giá trị đã lưu', e && e.name);
      return '';
    }
  },
};
