// The system settings as every signed-in page sees them: loaded once at start-up from `app_settings`
// (with the name of each setting's last author for developers), read by key with their defaults,
// saved and reset by developers through the server's checked procedures, and the feature switches
// applied to the menus.
import { Log } from '../../foundation/log.js';
import { mod } from '../../foundation/modules.js';
import { errorText } from '../../foundation/errors.js';
import { cloudEnabled } from '../../cloud/cloud-gate.js';
import { BY_KEY, SWITCH_ROUTES, defaultText, validate, storedText, intValue } from './registry.js';

/** The class a switched-off feature's menu entries carry (apart from the role-based `hidden`). */
export const FEATURE_OFF = 'feature-off';

const cloud = () => mod('Cloud');

/** A refusal of the server because the developer lock is closed closes this page's lock too. */
function noteRefusal(err) {
  const devLock = mod('DevLock');
  if (devLock && typeof devLock.noteRefusal === 'function') devLock.noteRefusal(err);
}

export const AdminSettings = {
  /** key → stored text. */
  values: {},
  /** key → { updated_at, updated_by_name }. */
  meta: {},
  loaded: false,

  /**
   * Reads the stored settings (once, unless forced), then applies the feature switches. Without the
   * cloud nothing is read. A failure is logged; the defaults stay in force.
   */
  async load(force = false) {
    if (!cloudEnabled()) return;
    if (this.loaded && !force) return;
    try {
      const rows = await cloud()._rest('/app_settings?select=key,value');
      let metaRows = [];
      try {
        metaRows = await cloud()._rest('/app_settings_with_user?select=key,updated_at,updated_by_name');
      } catch {
        metaRows = [];
      }
      const values = {};
      for (const r of Array.isArray(rows) ? rows : []) if (r && typeof r.key === 'string') values[r.key] = String(r.value ?? '');
      const meta = {};
      for (const r of Array.isArray(metaRows) ? metaRows : []) {
        if (r && typeof r.key === 'string') meta[r.key] = { updated_at: r.updated_at || null, updated_by_name: r.updated_by_name || null };
      }
      this.values = values;
      this.meta = meta;
      this.loaded = true;
      this.applySwitches();
    } catch (err) {
      Log.warn('admin', 'load: ' + errorText(err));
    }
  },

  /** The stored text, else the default as text; nothing for an unknown key. */
  get(key) {
    const def = BY_KEY.get(key);
    if (!def) return undefined;
    return Object.hasOwn(this.values, key) ? this.values[key] : defaultText(def);
  },

  /** A number: Infinity when unlimited (the empty text); the default (else 0) when unparsable. */
  getInt(key) {
    return intValue(BY_KEY.get(key), this.get(key));
  },

  getBool(key) {
    return this.get(key) === 'true';
  },

  getCsv(key) {
    return String(this.get(key) ?? '').split(',').map((s) => s.trim()).filter(Boolean);
  },

  /** No stored value, or the stored text equals the default. */
  isDefault(key) {
    const def = BY_KEY.get(key);
    if (!def || !Object.hasOwn(this.values, key)) return true;
    return this.values[key] === defaultText(def);
  },

  /** Checks, converts and saves a value; throws the message of a refusal (here or the server's). */
  async set(key, value) {
    const def = BY_KEY.get(key);
    if (!def) throw new Error('Key không tồn tại: ' + key);
    const refusal = validate(def, value);
    if (refusal) throw new Error(refusal);
    const text = storedText(def, value);
    try {
      await cloud().rpc('set_app_setting', { p_key: key, p_value: text });
    } catch (err) {
      noteRefusal(err);
      throw err;
    }
    this.values[key] = text;
    this.applySwitches();
  },

  /** Removes the stored value: the default holds again. */
  async reset(key) {
    try {
      await cloud().rpc('delete_app_setting', { p_key: key });
    } catch (err) {
      noteRefusal(err);
      throw err;
    }
    delete this.values[key];
    delete this.meta[key];
    this.applySwitches();
  },

  /**
   * Each switch that is off hides the menu entries of its routes (with their own class, so a
   * role-hidden entry stays hidden when the switch is on again). Open pages stay open.
   */
  applySwitches() {
    if (typeof document === 'undefined') return;
    for (const [key, routes] of Object.entries(SWITCH_ROUTES)) {
      const off = !this.getBool(key);
      for (const route of routes) {
        for (const el of document.querySelectorAll(`[data-route="${route}"]`)) el.classList.toggle(FEATURE_OFF, off);
      }
    }
  },
};
