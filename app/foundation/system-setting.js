// Integer system settings for core modules that load before the settings module: read through
// `AdminSettings.getInt` once that module is on the page, else the given default. Infinity means
// the setting is unlimited.
import { mod } from './lookup.js';

export function systemInt(key, fallback) {
  const settings = mod('AdminSettings');
  if (!settings || typeof settings.getInt !== 'function') return fallback;
  const value = settings.getInt(key);
  return typeof value === 'number' && !Number.isNaN(value) ? value : fallback;
}
