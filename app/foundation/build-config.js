// Build settings of the page (config/voxamel.conf, injected by app/build.mjs as page-wide values).
// Outside a bundle, as in unit tests, the same names are read from the global object.
/* global __VOXAMEL_VERSION__, __VOXAMEL_HOSTED_URL__, __VOXAMEL_DEFAULT_SB_URL__, __VOXAMEL_DEFAULT_SB_KEY__,
   __VOXAMEL_EXTRA_PROJECT_ORIGINS__, __VOXAMEL_DEV_EMAILS__, __VOXAMEL_VAULT_PEPPER__, __VOXAMEL_SUPPORT_EMAIL__,
   __VOXAMEL_CONTACT_EMAIL__, __VOXAMEL_GEMINI_HOST__ */

const g = globalThis;
const list = (text, sep) => String(text || '').split(sep).map((s) => s.trim()).filter(Boolean);

export const BUILD = Object.freeze({
  version: typeof __VOXAMEL_VERSION__ !== 'undefined' ? __VOXAMEL_VERSION__ : g.__VOXAMEL_VERSION__ || 'web-bundle',
  hostedUrl: typeof __VOXAMEL_HOSTED_URL__ !== 'undefined' ? __VOXAMEL_HOSTED_URL__ : g.__VOXAMEL_HOSTED_URL__ || '',
  defaultSbUrl: typeof __VOXAMEL_DEFAULT_SB_URL__ !== 'undefined' ? __VOXAMEL_DEFAULT_SB_URL__ : g.__VOXAMEL_DEFAULT_SB_URL__ || '',
  defaultSbKey: typeof __VOXAMEL_DEFAULT_SB_KEY__ !== 'undefined' ? __VOXAMEL_DEFAULT_SB_KEY__ : g.__VOXAMEL_DEFAULT_SB_KEY__ || '',
  extraProjectOrigins: list(typeof __VOXAMEL_EXTRA_PROJECT_ORIGINS__ !== 'undefined' ? __VOXAMEL_EXTRA_PROJECT_ORIGINS__ : g.__VOXAMEL_EXTRA_PROJECT_ORIGINS__, /\s+/),
  devEmails: list(typeof __VOXAMEL_DEV_EMAILS__ !== 'undefined' ? __VOXAMEL_DEV_EMAILS__ : g.__VOXAMEL_DEV_EMAILS__, ',').map((s) => s.toLowerCase()),
  vaultPepper: typeof __VOXAMEL_VAULT_PEPPER__ !== 'undefined' ? __VOXAMEL_VAULT_PEPPER__ : g.__VOXAMEL_VAULT_PEPPER__ || '',
  supportEmail: typeof __VOXAMEL_SUPPORT_EMAIL__ !== 'undefined' ? __VOXAMEL_SUPPORT_EMAIL__ : g.__VOXAMEL_SUPPORT_EMAIL__ || '',
  contactEmail: typeof __VOXAMEL_CONTACT_EMAIL__ !== 'undefined' ? __VOXAMEL_CONTACT_EMAIL__ : g.__VOXAMEL_CONTACT_EMAIL__ || '',
  geminiHost: typeof __VOXAMEL_GEMINI_HOST__ !== 'undefined' ? __VOXAMEL_GEMINI_HOST__ : g.__VOXAMEL_GEMINI_HOST__ || '',
});
