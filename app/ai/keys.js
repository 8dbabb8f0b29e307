// The stored AI provider keys: the one reader of the stored map ("voxamel_keys", provider → key,
// encrypted by the vault) and the in-memory map of decrypted keys that `AI` fills at start-up.
import { Prefs } from '../foundation/prefs.js';

export const STORE_KEY = 'voxamel_keys';

/** provider → decrypted key ("" for none); null until `AI` has read the stored map. */
export const keyCache = { map: null };

/** The stored map as it stands (values encrypted); {} when there is none. Throws on a damaged one. */
export function storedKeyMap() {
  const raw = Prefs.get(STORE_KEY);
  if (raw == null) return {};
  const stored = JSON.parse(raw);
  if (!stored || typeof stored !== 'object' || Array.isArray(stored)) throw new Error('voxamel_keys không phải object');
  return stored;
}

/** The providers with a stored key; none when the map is damaged. */
export function storedKeyNames() {
  let map;
  try {
    map = storedKeyMap();
  } catch {
    return [];
  }
  return Object.keys(map).filter((k) => typeof map[k] === 'string' && map[k] !== '');
}

/** The decrypted Gemini key, or "". */
export function geminiKey() {
  return (keyCache.map && keyCache.map.gemini) || '';
}
