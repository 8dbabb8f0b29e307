// The user's AI provider keys (kept encrypted in the preferences store, decrypted once into memory) and
// the counted text-prompt road to the model, with the per-user daily call limit.
import { KeyVault } from './vault.js';
import { Gemini } from './gemini.js';
import { Log } from '../foundation/log.js';
import { systemInt } from '../foundation/system-setting.js';
import { Auth } from '../cloud/auth.js';
import { STORE_KEY, keyCache, storedKeyMap } from './keys.js';
const DEFAULT_DAILY_LIMIT = 100;

const TEST_PROMPT = 'Đây là test kết nối từ app Voxamel. Trả về JSON: '
  + JSON.stringify({ status: 'ok', model: '<tên model bạn đang dùng>', message: 'Sẵn sàng phục vụ' });

export const AI = {
  /** null before warming; then provider name → decrypted key ("" for none). Replaced whole, never patched. */
  get _cache() {
    return keyCache.map;
  },
  set _cache(map) {
    keyCache.map = map;
  },

  /** Fills the cache from the stored map; plain values of older versions are rewritten encrypted. */
  async _warmCache() {
    try {
      const stored = storedKeyMap();
      const plain = {};
      let legacy = false;
      for (const [provider, value] of Object.entries(stored)) {
        if (value == null || value === '') plain[provider] = '';
        else if (typeof value === 'string' && value.startsWith(KeyVault.PREFIX)) plain[provider] = await KeyVault.decrypt(value);
        else {
          plain[provider] = String(value);
          legacy = true;
        }
      }
      this._cache = plain;
      if (legacy) {
        Log.info('vault', 'Đang migrate API key sang dạng encrypted...');
        await this.setKeys(plain);
      }
    } catch (e) {
      console.warn('[vault] không đọc được voxamel_keys:', e && e.message);
      this._cache = {};
    }
  },

  keys() {
    return this._cache || {};
  },

  key() {
    return this.keys().gemini || '';
  },

  hasKey() {
    return !!this.key();
  },

  /** Stores the whole map encrypted (empty values as empty text) and makes it the cache. */
  async setKeys(map) {
    const plain = {};
    const stored = {};
    for (const [provider, value] of Object.entries(map || {})) {
      plain[provider] = value == null ? '' : String(value);
      stored[provider] = plain[provider] ? await KeyVault.encrypt(plain[provider]) : '';
    }
    localStorage.setItem(STORE_KEY, JSON.stringify(stored));
    this._cache = plain;
  },

  /** Stores only the Gemini key; other providers are dropped from the stored map. */
  async setKey(geminiKey) {
    await this.setKeys({ gemini: geminiKey || '' });
  },

  clear() {
    localStorage.removeItem(STORE_KEY);
    this._cache = {};
  },

  /** Preferences key of today's (UTC) call counter of the signed-in user. */
  _counterKey(now = new Date()) {
    const user = Auth.user?.id || 'anon';
    return `voxamel_ai_count_${user}_${now.toISOString().slice(0, 10)}`;
  },

  /**
   * A text prompt to the model, counted against the daily limit (the count is taken before the
   * call, so failed calls count too). A second argument is accepted for older callers and ignored.
   */
  async callText(prompt, _unused) {
    if (!this.hasKey()) throw new Error('Chưa có Gemini API key. Vào Giáo viên → API Keys.');
    const limit = systemInt('ai_daily_call_limit', DEFAULT_DAILY_LIMIT);
    if (Number.isFinite(limit)) {
      const counterKey = this._counterKey();
      const used = parseInt(localStorage.getItem(counterKey) || '0', 10) || 0;
      if (used >= limit) throw new Error(`Đã hết quota gọi AI hôm nay (${used}/${limit}). Reset 00:00.`);
      localStorage.setItem(counterKey, String(used + 1));
    }
    Log.info('ai', '→ Gemini');
    const started = Date.now();
    const result = await Gemini._call([{ text: String(prompt) }]);
    Log.ok('ai', `Gemini xong sau ${Date.now() - started}ms`);
    return result;
  },

  /** Connection test: one counted call that asks for a small JSON answer. */
  test() {
    return this.callText(TEST_PROMPT);
  },
};
