// Start-up of the page: the inline set-up, then `bootBackend` in its fixed order.
//
// The foundation, services and shell are imported here (CORE); the screens come from the screen
// registry, which loads their code and gives their start-up table. Every singleton of either is
// assigned to `window` under its name.
import { BUILD } from '../foundation/build-config.js';
import { Log } from '../foundation/log.js';
import { DB } from '../foundation/db.js';
import { Bus } from '../foundation/bus.js';
import { StatusWidget } from './status.js';
import { Prefs, TabPrefs } from '../foundation/prefs.js';
import { html, raw, esc, escWithIcons } from '../foundation/html.js';
import {
  uid, isUUID, fmtSize, fmtDate, _nlToBr, toast, uiAlert, uiConfirm, uiPrompt, confirmAsync, promptAsync, alertAsync, modal,
  openExternal, installExternalLinks, initials,
} from '../foundation/ui.js';
import { Nav } from './nav.js';
import { RouteCalls } from './routes.js';
import { SidebarNotify } from './sidebar-notify.js';
import { SidebarSections } from './sidebar-sections.js';
import { TextSize } from './text-size.js';
import { MobileMenu } from './mobile-menu.js';
import { LegalPages } from './legal.js';
import { DevInfraPage } from './dev-page.js';
import { ShellEvents } from './shell-events.js';
import { Icon } from '../foundation/icons.js';
import { KeyboardShortcuts } from './shortcuts.js';
import { CommandPalette } from './palette.js';
import { Sitemap } from './sitemap.js';
import { UserMenu } from './user-menu.js';
import { mod } from '../foundation/modules.js';
import { SBConfig, Cloud } from '../cloud/operations.js';
import { Auth } from '../cloud/auth.js';
import { KeyVault } from '../ai/vault.js';
import { AI } from '../ai/ai.js';
import { Gemini } from '../ai/gemini.js';
import { OfficeExtract } from '../ai/extract.js';
import { QuizParser } from '../ai/parser.js';
import { storedKeyNames } from '../ai/keys.js';
import { loadFeatures, builtFeatures, runsOnFirstUse, publishOnFirstUse } from './registry.js';
import { errorText } from '../foundation/errors.js';
import { blockText } from '../foundation/packed-text.js';
import { Access } from '../features/access/access.js';
import { AdminSettings } from '../features/admin-settings/settings.js';
import { Realtime } from '../cloud/realtime.js';
import { Presence } from '../features/presence/presence.js';
import { UsageTracker } from '../features/presence/usage-tracker.js';
import { DevLock } from '../features/dev-lock/dev-lock.js';
import { Diagnostic } from '../features/diagnostic/diagnostic.js';

/** The foundation, the services that start-up calls by name and the shell, published on `window`. */
export const CORE = {
  Log, DB, Bus, StatusWidget, Prefs, TabPrefs, Nav, RouteCalls, SidebarNotify, SidebarSections, TextSize, MobileMenu, LegalPages,
  DevInfraPage, ShellEvents, Icon, SBConfig, Cloud, Auth, KeyVault, AI, Gemini, OfficeExtract, QuizParser, KeyboardShortcuts,
  CommandPalette, UserMenu, Sitemap, Access, AdminSettings,
  Realtime, Presence, UsageTracker, DevLock, Diagnostic,
};

/** The UI primitives and markup helpers, global for every module and for the console. */
export const GLOBAL_FUNCTIONS = {
  uid, isUUID, fmtSize, fmtDate, esc, _nlToBr, toast, uiAlert, uiConfirm, uiPrompt, confirmAsync, promptAsync, alertAsync, modal,
  openExternal, html, raw, escWithIcons,
};

/** The page block carrying the setup script (see app/build.mjs). */
const SETUP_SQL_ELEMENT = 'voxamel-setup-sql';

const INIT_SKIP = 'init-skip'; // a screen whose failing init() is logged while start-up goes on


/** Calls `name.method(...)` when the module and method exist; returns its (awaited) result. */
async function call(name, method, ...args) {
  const m = mod(name);
  if (m && typeof m[method] === 'function') return m[method](...args);
  return undefined;
}

/** Like `call`, with failures swallowed. */
async function tryCall(name, method, ...args) {
  try {
    return await call(name, method, ...args);
  } catch {
    return undefined;
  }
}

export function publishGlobals() {
  Object.assign(window, CORE, GLOBAL_FUNCTIONS);
}

/**
 * Publishes the screens' singletons: those start-up needs are loaded now (registry order), the rest
 * run their code on first use. Answers the start-up table.
 */
export async function publishFeatures() {
  const failed = (f, err) => Log.error('boot', `${f.feature}: ` + errorText(err));
  for (const f of builtFeatures()) if (runsOnFirstUse(f)) publishOnFirstUse(f, window, failed);
  const rows = await loadFeatures();
  for (const [name, singleton] of rows) window[name] = singleton;
  return rows;
}

/**
 * The page's set-up before any module starts, in this order. It runs from the head, before the body
 * is parsed: nothing here may need the page's elements.
 */
export function inlineSetup() {
  Nav.installPageSwitch();
  installExternalLinks();
  tryCall('SBConfig', 'applyDefaults');
  tryCall('Cloud', 'loadClientLibrary');
  decodeSetupScript();
  // The store takes a while to open on a first start: begin now, while the page is parsed and drawn.
  // Start-up still waits for it at its own step; the legal and report modes never touch it.
  const params = new URLSearchParams(location.search);
  if (!params.has('report') && !params.has('legal')) DB.open().catch(() => {});
}

/** `__VOXAMEL_SQL_SETUP__`, the setup script's text, decoded once on first use from the page's block
 * (it is read only by the own-database screen, so start-up does not pay for it). */
function decodeSetupScript() {
  let text;
  Object.defineProperty(globalThis, '__VOXAMEL_SQL_SETUP__', {
    configurable: true,
    get() {
      if (text === undefined) {
        try {
          const block = document.getElementById(SETUP_SQL_ELEMENT);
          text = block ? blockText(block) : '';
        } catch (err) {
          console.warn('Decode SQL fail:', err);
          text = '';
        }
      }
      return text;
    },
  });
}

export async function bootBackend(features = publishFeatures()) {
  try {
    // 1. the log
    Log.init();
    Log.info('boot', 'Voxamel khởi động');

    // 2. an invitation token in the address, kept for after sign-in
    await tryCall('Access', 'captureInviteToken');

    const params = new URLSearchParams(location.search);
    // 3. public report: nothing else starts
    if (params.has('report')) {
      Log.info('boot', 'Public report mode');
      document.documentElement.dataset.booted = 'report';
      await features;
      await call('StudentReportModule', 'renderPublicReport', params.get('report'));
      return;
    }
    // 4. legal pages: only the page, no database
    if (LegalPages.enterMode(params.get('legal'))) {
      await tryCall('Icon', 'hydrate');
      document.documentElement.dataset.booted = 'legal';
      return;
    }

    // 5. the local record store, 6. the AI keys
    await DB.open();
    Log.ok('boot', `Local DB sẵn sàng (${DB.NAME} v${DB.VERSION})`);
    if (mod('AI')) {
      await call('AI', '_warmCache');
      Log.ok('boot', 'KeyVault warmed');
    }

    // 7. every screen module, one after another, then the function map
    for (const [name, singleton, how] of await features) {
      if (!how || typeof singleton.init !== 'function') continue;
      if (how === INIT_SKIP) {
        try {
          await singleton.init();
        } catch (err) {
          Log.warn('boot', `${name} fail (skip): ` + errorText(err));
        }
      } else await singleton.init();
    }
    await Sitemap.init();

    // 8. without a backend, the locally chosen display name
    const configured = !!(mod('SBConfig') && mod('SBConfig').isConfigured && mod('SBConfig').isConfigured());
    const cfg = Prefs.getJSON('voxamel_cfg', {});
    if (!configured && cfg && typeof cfg.name === 'string' && cfg.name.trim()) {
      const nameEl = document.getElementById('user-name');
      if (nameEl) nameEl.textContent = cfg.name.trim();
      const avatar = document.getElementById('user-avatar');
      if (avatar) avatar.textContent = initials(cfg.name);
    }

    // 9. sign-in and the role's workspace; the first-role question ends start-up (it reloads the page)
    const signIn = await call('Auth', 'init');
    if (signIn === 'picker') {
      Log.info('boot', 'Chờ chọn vai trò');
      document.documentElement.dataset.booted = 'picker';
      return;
    }

    // 10. shortcuts and user menu, 11. system settings
    await tryCall('KeyboardShortcuts', 'init');
    await tryCall('UserMenu', 'init');
    await tryCall('AdminSettings', 'load');

    const role = mod('Auth')?.role || null;
    const cloudOn = !!(mod('Cloud') && typeof mod('Cloud').enabled === 'function' && mod('Cloud').enabled());

    // 12. stale cache rows for this role
    try {
      const removed = await DB.repair(role, mod('Auth')?.user?.id || null);
      if (removed.exams > 0) Log.ok('boot', 'DB.repair: đã dọn ' + removed.exams + ' đề cache rác');
    } catch (err) {
      Log.warn('boot', 'DB.repair: ' + errorText(err));
    }
    // 13. a student's personal data from the cloud
    if (role === 'student' && cloudOn) {
      try {
        await call('Cloud', 'syncPersonal');
      } catch (err) {
        Log.warn('boot', 'syncPersonal: ' + errorText(err));
      }
    }
    // official results that could not be sent before go out now, and every minute while any wait
    if (cloudOn) tryCall('QuizModule', 'startOutbox');
    // 14. reading badge, 15. the automation engine
    if (role === 'student') await tryCall('MaterialReader', 'refreshBadge');
    if (role === 'teacher') {
      try {
        await call('AutoPipeline', 'start');
      } catch (err) {
        Log.warn('boot', 'AutoPipeline.start fail (skip): ' + errorText(err));
      }
    }

    // 16. the automation button
    try {
      const btn = document.getElementById('auto-pipeline-btn');
      btn.classList.toggle('hidden', role !== 'teacher');
      btn.addEventListener('click', () => {
        Nav.showPage('t-auto-pipeline');
        tryCall('AutoPipelineMgr', 'render');
      });
    } catch (err) {
      Log.warn('boot', 'auto-pipeline-btn wire fail: ' + errorText(err));
    }

    // 17. badges and sections, 18. route refreshes, 19. status strip, 20. text size and narrow menu
    SidebarNotify.init();
    SidebarSections.init();
    RouteCalls.install();
    StatusWidget.init();
    TextSize.init();
    MobileMenu.init();

    // 21. the shell's event listeners, 22. ready
    ShellEvents.register();
    // An attempt that was running when the page was left (reload, restart) comes back where it was.
    await tryCall('QuizModule', 'resumeKept', { show: true });
    Log.ok('boot', 'Tất cả module đã sẵn sàng · event bus đã wire');
    const keys = storedKeyNames();
    Log.info('keys', 'Đã lưu (encrypted): ' + (keys.length ? keys.join(', ') : '(chưa có)'));
    document.documentElement.dataset.booted = '1';
    // The database client library runs now that the page is up (realtime and Google sign-in need it).
    setTimeout(() => tryCall('Cloud', 'loadClientLibrary', { now: true }), 0);
  } catch (err) {
    Log.error('boot', 'Khởi động thất bại', { error: errorText(err), stack: String((err && err.stack) || '').slice(0, 200) });
    toast('Lỗi khởi động backend: ' + errorText(err), 'danger');
    document.documentElement.dataset.booted = 'failed';
  }
}

/** Runs the page: globals, the inline set-up, then start-up once the body is parsed. */
export function start() {
  publishGlobals();
  document.documentElement.dataset.version = BUILD.version;
  inlineSetup();
  // The code of the screens start-up needs runs now, before the body is parsed; the rest on first use.
  const features = publishFeatures();
  const ready = () => {
    LegalPages.render();
    DevInfraPage.render();
    Nav.markInitial();
    tryCall('Icon', 'init');
    bootBackend(features);
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', ready, { once: true });
  else ready();
}

