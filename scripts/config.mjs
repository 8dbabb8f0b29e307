// Reads config/voxamel.conf (NAME=value lines) with environment overrides: the one loader that the
// page build, the tests and the tools share.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

export function loadConfig(env = process.env) {
  const text = readFileSync(path.join(ROOT, 'config', 'voxamel.conf'), 'utf8');
  const cfg = {};
  for (const line of text.split('\n')) {
    const m = /^\s*([A-Z][A-Z0-9_]*)=(.*)$/.exec(line);
    if (m) cfg[m[1]] = m[2].trim();
  }
  for (const k of Object.keys(cfg)) if (env[k] !== undefined) cfg[k] = env[k];
  return cfg;
}
