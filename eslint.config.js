// The linter run by `make test`: a short rule set for the page and the tests — unused names, import
// cycles, markup reaching the page only through `setHTML`, and no reach-ups from the foundation.
import importX from 'eslint-plugin-import-x';

const browser = Object.fromEntries(
  ['window', 'document', 'location', 'navigator', 'localStorage', 'sessionStorage', 'indexedDB', 'fetch', 'setTimeout', 'clearTimeout',
    'setInterval', 'clearInterval', 'requestAnimationFrame', 'queueMicrotask', 'console', 'crypto', 'atob', 'btoa', 'URL', 'URLSearchParams',
    'Blob', 'File', 'FileReader', 'FormData', 'Headers', 'Request', 'Response', 'AbortController', 'TextEncoder', 'TextDecoder',
    'DOMParser', 'Event', 'CustomEvent', 'KeyboardEvent', 'MouseEvent', 'MutationObserver', 'ResizeObserver', 'IntersectionObserver',
    'HTMLElement', 'Element', 'Node', 'getComputedStyle', 'matchMedia', 'performance', 'structuredClone', 'CSS', 'WebSocket',
    'DecompressionStream', 'CompressionStream', 'ReadableStream', 'Image', 'scrollTo', 'alert', 'confirm', 'prompt', 'open',
    'DOMException', 'Storage', 'IDBFactory', 'MessageChannel', 'PerformanceObserver', 'requestIdleCallback', 'setImmediate',
    'process', 'Buffer', 'globalThis'].map((n) => [n, 'readonly']),
);
// Build settings the bundler writes into the page (and the unit-test set-up onto the global object).
const defines = Object.fromEntries(['__VOXAMEL_VERSION__', '__VOXAMEL_HOSTED_URL__', '__VOXAMEL_DEFAULT_SB_URL__',
  '__VOXAMEL_DEFAULT_SB_KEY__', '__VOXAMEL_EXTRA_PROJECT_ORIGINS__', '__VOXAMEL_DEV_EMAILS__', '__VOXAMEL_VAULT_PEPPER__',
  '__VOXAMEL_SUPPORT_EMAIL__', '__VOXAMEL_CONTACT_EMAIL__', '__VOXAMEL_GEMINI_HOST__'].map((n) => [n, 'readonly']));

// What the browser tests and benchmarks use inside the page (`page.evaluate`): the page's own names.
const pageNames = Object.fromEntries(['DB', 'Log', 'Bus', 'Nav', 'AI', 'Auth', 'Cloud', 'SBConfig', 'KeyVault', 'QuizParser',
  'OfficeExtract', 'QuizModule', 'AiQuestionMaker', 'SidebarNotify', 'uid', 'toast', 'calls', 'site', 'Realtime', 'Presence',
  'UsageTracker', 'Diagnostic', 'DevLock', 'AdminSettings', 'AutoPipeline',
  'Scratchpad', 'FlashcardModule', 'DataTransfer', 'DragEvent', 'File'].map((n) => [n, 'readonly']));

const INNER_HTML = {
  selector: "AssignmentExpression[left.property.name=/^(innerHTML|outerHTML)$/]",
  message: 'Markup reaches the page through setHTML (foundation/markup-dom.js) or the dialog primitive.',
};
const REACH_UP = {
  selector: "MemberExpression[object.name=/^(globalThis|window|self)$/][property.name=/^[A-Z]/]",
  message: 'The foundation imports what it uses; it never reaches up to a module through the global object.',
};

export default [
  { ignores: ['build/**', 'node_modules/**'] },
  {
    files: ['app/**/*.js', 'app/**/*.mjs', 'tests/**/*.js', 'tests/**/*.mjs', 'eslint.config.js'],
    languageOptions: { ecmaVersion: 2024, sourceType: 'module', globals: { ...browser, ...defines } },
    plugins: { 'import-x': importX },
    settings: { 'import-x/extensions': ['.js', '.mjs'] },
    rules: {
      'no-undef': 'error',
      'no-unused-vars': ['error', { args: 'after-used', argsIgnorePattern: '^_', caughtErrors: 'none', ignoreRestSiblings: true }],
      'import-x/no-unused-modules': 'off',
      'import-x/no-cycle': ['error', { ignoreExternal: true }],
      'import-x/no-unresolved': ['error', { ignore: ['^lucide/', '^@supabase/', '^node:'] }],
    },
  },
  {
    files: ['tests/e2e/**', 'tests/bench/**', 'tests/fixtures/**'],
    languageOptions: { globals: pageNames },
  },
  {
    files: ['app/**/*.js'],
    ignores: ['app/foundation/markup-dom.js', '**/*.test.js'],
    rules: { 'no-restricted-syntax': ['error', INNER_HTML] },
  },
  {
    files: ['app/foundation/**/*.js'],
    ignores: ['app/foundation/lookup.js', 'app/foundation/markup-dom.js', '**/*.test.js'],
    rules: { 'no-restricted-syntax': ['error', INNER_HTML, REACH_UP] },
  },
];
