// The text-size control of the top bar: 100 % to 130 % in four steps, kept across reloads.
import { Prefs } from '../foundation/prefs.js';

const KEY = 'voxamel_zoom';
const LEVELS = ['1', '1.1', '1.2', '1.3'];

export const TextSize = {
  KEY,
  LEVELS,
  _wired: false,

  level() {
    const v = Prefs.get(KEY);
    return LEVELS.includes(v) ? v : '1';
  },

  label(level = this.level()) {
    return Math.round(Number(level) * 100) + '%';
  },

  apply(level = this.level()) {
    const root = document.documentElement;
    if (level === '1') root.removeAttribute('data-zoom');
    else root.setAttribute('data-zoom', level);
    const out = document.getElementById('text-size-value');
    if (out) out.textContent = this.label(level);
    const i = LEVELS.indexOf(level);
    const down = document.getElementById('text-size-down');
    const up = document.getElementById('text-size-up');
    if (down) down.setAttribute('aria-disabled', i === 0 ? 'true' : 'false');
    if (up) up.setAttribute('aria-disabled', i === LEVELS.length - 1 ? 'true' : 'false');
  },

  /** One level up (+1) or down (-1), stopping at the ends. */
  step(delta) {
    const i = Math.min(LEVELS.length - 1, Math.max(0, LEVELS.indexOf(this.level()) + delta));
    Prefs.set(KEY, LEVELS[i]);
    this.apply(LEVELS[i]);
    return this.label(LEVELS[i]);
  },

  init() {
    this.apply();
    if (this._wired) return;
    this._wired = true;
    document.getElementById('text-size-down')?.addEventListener('click', () => this.step(-1));
    document.getElementById('text-size-up')?.addEventListener('click', () => this.step(1));
  },
};
