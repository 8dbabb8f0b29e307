// The page-wide values a page bundle is built with (esbuild `define`): the version and the settings
// of config/voxamel.conf the page reads. Apart from app/build.mjs so that the unit tests, which give
// every test file these values, do not load the build and the whole screen registry with them.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { ROOT } from '../scripts/config.mjs';

const VERSION = JSON.parse(readFileSync(path.join(ROOT, 'package.json'), 'utf8')).version;

/** name → JSON text of its value, for esbuild's `define`. */
export function pageDefines(cfg) {
  const s = (v) => JSON.stringify(v ?? '');
  return {
    __VOXAMEL_VERSION__: s(VERSION),
    __VOXAMEL_HOSTED_URL__: s(cfg.VOXAMEL_HOSTED_URL),
    __VOXAMEL_DEFAULT_SB_URL__: s(cfg.VOXAMEL_DEFAULT_SB_URL),
    __VOXAMEL_DEFAULT_SB_KEY__: s(cfg.VOXAMEL_DEFAULT_SB_KEY),
    __VOXAMEL_EXTRA_PROJECT_ORIGINS__: s(cfg.VOXAMEL_EXTRA_PROJECT_ORIGINS),
    __VOXAMEL_DEV_EMAILS__: s(cfg.VOXAMEL_DEV_EMAILS),
    __VOXAMEL_VAULT_PEPPER__: s(cfg.VOXAMEL_VAULT_PEPPER),
    __VOXAMEL_SUPPORT_EMAIL__: s(cfg.VOXAMEL_SUPPORT_EMAIL),
    __VOXAMEL_CONTACT_EMAIL__: s(cfg.VOXAMEL_CONTACT_EMAIL),
    __VOXAMEL_GEMINI_HOST__: s(cfg.VOXAMEL_GEMINI_HOST),
  };
}
