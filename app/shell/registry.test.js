import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import {
  FEATURES, ROUTES, pageDocument, routeCalls, loadFeatures, mapGroups, runsOnFirstUse, publishOnFirstUse, waitsForFirstUse, eventHandlers,
} from './registry.js';
import { CORE, GLOBAL_FUNCTIONS } from './boot.js';

// The names the page publishes on `window`: later screens and the browser tests rely on every one.
// One per line, in order, so that features added side by side do not touch the same line.
const WINDOW_NAMES = [
  'Access',
  'AdminMonitoring',
  'AdminPageModule',
  'AdminSettings',
  'AI',
  'AiQuestionMaker',
  'AssignMgr',
  'ActivityMonitorModule',
  'BroadcastListener',
  'BroadcastModule',
  'AutoPipeline',
  'AutoPipelineMgr',
  'Auth',
  'BattleModule',
  'Bus',
  'Catalog',
  'CatalogModule',
  'ClassMgr',
  'Cloud',
  'CommandPalette',
  'CreateExamModule',
  'DashboardModule',
  'DataExportModule',
  'DB',
  'DevInfraPage',
  'DevLock',
  'Diagnostic',
  'ExamListModule',
  'ExtensionModal',
  'FlashcardModule',
  'Gemini',
  'GeneralSettingsModule',
  'HistoryModule',
  'Icon',
  'InviteMgr',
  'KeyboardShortcuts',
  'KeyVault',
  'LegalPages',
  'LeaderboardModule',
  'Log',
  'ManageSeatsModule',
  'MaterialMgr',
  'MaterialReader',
  'MobileMenu',
  'Nav',
  'NotificationsModule',
  'OfficeExtract',
  'Prefs',
  'FeedbackMgr',
  'OwnSupabaseModule',
  'Presence',
  'StudentReportModule',
  'PrintModule',
  'ProfileModule',
  'QuestionBankModule',
  'QuizModule',
  'QuizParser',
  'Realtime',
  'RouteCalls',
  'SBConfig',
  'SchoolInvite',
  'Scratchpad',
  'SettingsModule',
  'ShellEvents',
  'SidebarNotify',
  'SidebarSections',
  'Sitemap',
  'StatusWidget',
  'StudentClassMgr',
  'StudentHomeModule',
  'StudentNotifs',
  'StudentProgressModule',
  'StudentUploadModule',
  'TabPrefs',
  'TeacherAnalysisModule',
  'TeacherBattleModule',
  'TeacherReportModule',
  'TeacherResultsModule',
  'TextSize',
  'UploadModule',
  'UsageTracker',
  'UserMenu',
  'WeaknessModule',
  '_nlToBr',
  'alertAsync',
  'confirmAsync',
  'esc',
  'escWithIcons',
  'fmtDate',
  'fmtSize',
  'html',
  'isUUID',
  'modal',
  'openExternal',
  'promptAsync',
  'raw',
  'toast',
  'uiAlert',
  'uiConfirm',
  'uid',
  'uiPrompt',
];
// Start-up order of the screens' init(); the function map's init follows them.
const STARTUP = [
  'UploadModule', 'QuestionBankModule', 'CreateExamModule', 'QuizModule', 'StudentHomeModule', 'PrintModule', 'ClassMgr',
  'DashboardModule',
];

const doc = new DOMParser().parseFromString(pageDocument(readFileSync(new URL('../index.html', import.meta.url), 'utf8')), 'text/html');

test('every route has exactly one page section, and one sidebar entry and one map card where its descriptor gives them', () => {
  const cards = Object.values(mapGroups()).flatMap((groups) => groups.flatMap((g) => g.items.map((i) => i.route)));
  for (const r of ROUTES) {
    assert.ok(/^(teacher|student)\/[\w-]+$/.test(r.route) && r.route.startsWith(r.workspace + '/'), r.route);
    assert.equal(doc.querySelectorAll(`section.page[id="${r.page}"]`).length, 1, `page of ${r.route}`);
    const entries = doc.querySelectorAll(`#${r.workspace}-sidebar [data-route="${r.route}"]`);
    assert.equal(entries.length, r.sidebar ? 1 : 0, `sidebar entry of ${r.route}`);
    assert.equal(doc.querySelectorAll(`.sidebar [data-route="${r.route}"]`).length, entries.length, `${r.route} in one sidebar only`);
    assert.equal(cards.filter((c) => c === r.route).length, r.map ? 1 : 0, `map card of ${r.route}`);
  }
  assert.equal(new Set(ROUTES.map((r) => r.route)).size, ROUTES.length, 'no route twice');
  const pageIds = [...doc.querySelectorAll('section.page')].map((p) => p.id);
  assert.equal(new Set(pageIds).size, pageIds.length, 'no page section twice');
  const sidebarRoutes = [...doc.querySelectorAll('.sidebar [data-route]')].map((e) => e.dataset.route);
  assert.deepEqual(sidebarRoutes.filter((r) => !ROUTES.some((x) => x.route === r)), [], 'every sidebar entry is a registered route');
});

test('each feature is one descriptor: a folder name, its window names, and a route call for each route', () => {
  const names = FEATURES.map((f) => f.feature);
  assert.equal(new Set(names).size, names.length);
  const calls = routeCalls({ run: () => {}, mod: () => undefined });
  for (const f of FEATURES) {
    assert.match(f.feature, /^[a-z][a-z-]*$/);
    assert.ok(Array.isArray(f.windows) && Array.isArray(f.routes), f.feature);
    assert.ok(!f.startup || ['init', 'init-skip'].includes(f.startup), f.feature);
    for (const r of f.routes) assert.ok(r.route in calls, r.route);
  }
});

test('the page publishes exactly today\'s window names, and the screens start in today\'s order', async () => {
  const rows = await loadFeatures();
  const published = [...Object.keys(CORE), ...Object.keys(GLOBAL_FUNCTIONS), ...rows.map(([name]) => name)];
  assert.deepEqual([...published].sort(), [...WINDOW_NAMES].sort());
  assert.equal(new Set(published).size, published.length);
  assert.deepEqual(rows.filter(([, , how]) => how).map(([name]) => name), STARTUP);
  for (const [name, singleton] of rows) assert.equal(typeof singleton, 'object', name);
});

test('a screen published for first use runs its code once, on the first read, and a stand-in replaces it', () => {
  let runs = 0;
  const code = { AModule: { id: 'a' }, BModule: { id: 'b' } };
  const load = () => Promise.resolve(code);
  load.sync = () => { runs++; return code; };
  const feature = { feature: 'two', windows: ['AModule', 'BModule'], load, routes: [] };
  assert.equal(runsOnFirstUse(feature), true);
  assert.equal(runsOnFirstUse({ ...feature, startup: 'init' }), false);
  const target = {};
  const failures = [];
  publishOnFirstUse(feature, target, (f, err) => failures.push(err.message));
  assert.equal(runs, 0);
  assert.equal(target.BModule.id, 'b');
  assert.equal(target.AModule.id, 'a');
  assert.equal(runs, 1);
  target.AModule = { id: 'stand-in' };
  assert.equal(target.AModule.id, 'stand-in');
  // a part that cannot run reads as absent, logged once per read
  const broken = { feature: 'broken', windows: ['CModule'], load: Object.assign(() => {}, { sync: () => { throw new Error('hỏng'); } }), routes: [] };
  publishOnFirstUse(broken, target, (f, err) => failures.push(`${f.feature}: ${err.message}`));
  assert.equal(target.CModule, undefined);
  assert.deepEqual(failures, ['broken: hỏng']);
  const missing = { feature: 'missing', windows: ['DModule'], load: Object.assign(() => {}, { sync: () => ({}) }), routes: [] };
  publishOnFirstUse(missing, target, (f, err) => failures.push(err.message));
  assert.equal(target.DModule, undefined);
  assert.equal(failures.at(-1), 'missing: DModule is not exported');
});

test('a data event does not run or draw a screen whose code waits for first use; once it ran, the event draws it', () => {
  const history = FEATURES.find((f) => f.feature === 'history');
  let runs = 0;
  history.load.sync = () => { runs++; return { HistoryModule: { id: 'history' } }; };
  const drawn = [];
  const shell = { run: (name, method) => drawn.push(`${name}.${method}`), render: (name) => drawn.push(`${name}.render`), mod: () => undefined, bump() {} };
  const handlers = eventHandlers()['results:added'];
  try {
    publishOnFirstUse(history, globalThis, () => assert.fail('no failure expected'));
    assert.equal(waitsForFirstUse('HistoryModule'), true);
    for (const h of handlers) h({}, shell);
    assert.equal(runs, 0);
    assert.ok(!drawn.includes('HistoryModule.render'));
    assert.equal(globalThis.HistoryModule.id, 'history');
    assert.equal(waitsForFirstUse('HistoryModule'), false);
    for (const h of handlers) h({}, shell);
    assert.ok(drawn.includes('HistoryModule.render'));
  } finally {
    delete history.load.sync;
    delete globalThis.HistoryModule;
  }
});
