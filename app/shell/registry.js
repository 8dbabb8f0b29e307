// The screen registry: the one list of features. Every table the shell needs is derived from the
// features' descriptors here: the start-up table, the route calls, the function map's groups (which
// the palette searches), the sidebars, the page sections and the data-event wiring.
//
// A descriptor is plain data (see README "Adding a screen"):
//   feature   folder name
//   windows   the singletons it publishes on `window`, by name; the first one is the screen's own
//   load      () => import('./file.js') of its code, whose exports carry those names (absent: not built
//             yet); the built page carries that code apart and runs it on first use unless `startup`
//   startup   'init': init() awaited at start-up, a failure stops start-up; 'init-skip': the same,
//             a failure is logged; absent: drawn on route entry only
//   routes    [{ route, page, workspace, sidebar?: { section, label, icon, order, count?, subList? },
//              map?: { group, icon, name, desc, order }, keywords?, enter? }]
//             enter: ({ run, mod }) => ... on entering the route; absent: the screen's render();
//             null: nothing
//   pages     [{ id, title?, sub?, empty?: { icon, title, text }, body? }] its page sections
//   events    { 'bus:event': 'method' | (detail, shell) => ... } what a data event does to it
import { html } from '../foundation/html.js';
import { SECTIONS, MAP_GROUPS } from './workspaces.js';
import shellPages from './screens.js';
import upload from '../features/upload/screen.js';
import questionBank from '../features/question-bank/screen.js';
import aiMaker from '../features/ai-maker/screen.js';
import createExam from '../features/create-exam/screen.js';
import quiz from '../features/quiz/screen.js';
import history from '../features/history/screen.js';
import apiSettings from '../features/api-settings/screen.js';
import weakness from '../features/weakness/screen.js';
import generalSettings from '../features/general-settings/screen.js';
import examList from '../features/exam-list/screen.js';
import catalog from '../features/catalog/screen.js';
import dataExport from '../features/data-export/screen.js';
import print from '../features/print/screen.js';
import classes from '../features/classes/screen.js';
import assignments from '../features/assignments/screen.js';
import results from '../features/results/screen.js';
import analysis from '../features/analysis/screen.js';
import classReport from '../features/class-report/screen.js';
import studentClass from '../features/student-class/screen.js';
import adminScreens from '../features/admin-settings/screen.js';
import scratchpad from '../features/scratchpad/screen.js';
import flashcard from '../features/flashcard/screen.js';
import studentUpload from '../features/student-upload/screen.js';
import studentOverview from '../features/student-overview/screen.js';
import studentProgress from '../features/student-progress/screen.js';
import materials from '../features/materials/screen.js';
import reading from '../features/reading/screen.js';
import autoPipeline from '../features/auto-pipeline/screen.js';
import profile from '../features/profile/screen.js';
import ownDatabase from '../features/own-database/screen.js';
import feedback from '../features/feedback/screen.js';
import studentReport from '../features/student-report/screen.js';
import battleHost from '../features/battle-host/screen.js';
import battle from '../features/battle/screen.js';
import leaderboard from '../features/leaderboard/screen.js';
import dashboard from '../features/dashboard/screen.js';
import notifications from '../features/notifications/screen.js';
import studentNotifications from '../features/student-notifications/screen.js';
import schoolScreens from '../features/school/screen.js';

/** Every feature, in start-up order. */
export const FEATURES = [
  upload, questionBank, aiMaker, createExam, quiz, history, apiSettings, weakness, generalSettings,
  scratchpad, studentOverview, studentUpload, flashcard, studentProgress, examList, catalog, dataExport, print,
  shellPages, classes, studentClass, assignments, results, analysis, classReport, materials, reading, autoPipeline, profile, ownDatabase, feedback, studentReport, battleHost, battle, leaderboard, dashboard, notifications, studentNotifications, ...adminScreens, ...schoolScreens,
];

/** Every route with its feature. */
export const ROUTES = FEATURES.flatMap((feature) => feature.routes.map((r) => ({ ...r, feature })));

const byRoute = new Map(ROUTES.map((r) => [r.route, r]));

/** The route's entry, or undefined. */
export function routeInfo(route) {
  return byRoute.get(route);
}

/** The features whose code is part of this build, in start-up order. */
export function builtFeatures() {
  return FEATURES.filter((f) => typeof f.load === 'function');
}

/**
 * A feature whose code the built page carries apart and start-up does not need: it runs on first use
 * (its `load` answers at once through `load.sync`, see foundation/chunks.js).
 */
export function runsOnFirstUse(f) {
  return !f.startup && typeof f.load === 'function' && typeof f.load.sync === 'function';
}

/**
 * Loads the code of every built feature that start-up needs, in order, and answers [name, singleton,
 * startup] rows: the start-up table. Missing exports are an error: a descriptor names what its code
 * publishes.
 */
export async function loadFeatures() {
  const rows = [];
  for (const f of builtFeatures()) {
    if (runsOnFirstUse(f)) continue;
    const code = await f.load();
    f.windows.forEach((name, i) => {
      if (!code[name]) throw new Error(`${f.feature}: ${name} is not exported`);
      rows.push([name, code[name], i === 0 ? f.startup : undefined]);
    });
  }
  return rows;
}

/**
 * Publishes the feature's singletons on `window` as getters that run its code on first access and
 * then put the singletons themselves in their place; an assignment replaces the getter (a test's
 * stand-in). A feature whose code cannot run is logged through `onFail` and reads as absent.
 */
export function publishOnFirstUse(f, target, onFail) {
  const settle = (name, value) => Object.defineProperty(target, name, { value, writable: true, configurable: true, enumerable: true });
  for (const name of f.windows) {
    Object.defineProperty(target, name, {
      configurable: true,
      enumerable: true,
      get() {
        let code;
        try {
          code = f.load.sync();
        } catch (err) {
          onFail(f, err);
          return undefined;
        }
        for (const n of f.windows) {
          if (!code[n]) {
            onFail(f, new Error(`${f.feature}: ${n} is not exported`));
            return undefined;
          }
        }
        // a name already given a stand-in keeps it
        for (const n of f.windows) if (waitsForFirstUse(n, target)) settle(n, code[n]);
        return target[name];
      },
      set(value) {
        settle(name, value);
      },
    });
  }
}

/** route → what entering it calls (a function, or null for nothing). */
export function routeCalls({ run, mod }) {
  const calls = {};
  for (const r of ROUTES) {
    const own = r.feature.windows[0];
    if (r.enter === null || (r.enter === undefined && !own)) calls[r.route] = null;
    else if (typeof r.enter === 'function') calls[r.route] = () => r.enter({ run, mod });
    else calls[r.route] = () => run(own, 'render');
  }
  return calls;
}

/** Whether the singleton `name` waits for its code's first use: on `target` it is still the getter. */
export function waitsForFirstUse(name, target = globalThis) {
  return typeof Object.getOwnPropertyDescriptor(target, name)?.get === 'function';
}

/**
 * event → its handlers in registry order; each takes (detail, shell). A screen whose code has not run
 * yet is not drawn on a data event: nothing of it is on screen, and entering it draws it.
 */
export function eventHandlers() {
  const out = {};
  for (const f of FEATURES) {
    for (const [event, what] of Object.entries(f.events || {})) {
      const handler = typeof what === 'function' ? what : (detail, shell) => {
        if (what === 'render' && waitsForFirstUse(f.windows[0])) return undefined;
        return shell.run(f.windows[0], what);
      };
      (out[event] ||= []).push(handler);
    }
  }
  return out;
}

const byOrder = (a, b) => a.order - b.order;

/** The function map's groups per workspace: { title, icon, desc, adminOnly?, devOnly?, items }. */
export function mapGroups() {
  const out = {};
  for (const [ws, groups] of Object.entries(MAP_GROUPS)) {
    out[ws] = groups
      .map(({ key, ...group }) => ({
        ...group,
        items: ROUTES.filter((r) => r.workspace === ws && r.map && r.map.group === key)
          .map((r) => ({ route: r.route, icon: r.map.icon, name: r.map.name, desc: r.map.desc, kw: r.keywords || '', order: r.map.order }))
          .sort(byOrder)
          .map(({ route, icon, name, desc, kw }) => ({ route, icon, name, desc, kw })),
      }))
      .filter((g) => g.items.length);
  }
  return out;
}

/** One workspace's sidebar entries, section by section. */
export function sidebarMarkup(ws) {
  return SECTIONS[ws].map((sec) => {
    const entries = ROUTES.filter((r) => r.workspace === ws && r.sidebar && r.sidebar.section === sec.key).sort((a, b) => byOrder(a.sidebar, b.sidebar));
    if (!entries.length) return '';
    const hidden = sec.only ? ' hidden' : '';
    const only = sec.only ? html` data-only="${sec.only}"` : '';
    return html`
    <div class="nav-section${hidden}"${only}>${sec.title}</div>${entries.map(({ route, sidebar: s }) => html`
    <button type="button" class="nav-item${hidden}"${only} data-route="${route}"><span class="nav-icon" data-icon="${s.icon}" data-icon-size="18" aria-hidden="true"></span><span class="nav-label">${s.label}</span>${s.count ? html`<span class="nav-count" id="${s.count}"></span>` : ''}</button>${s.subList ? html`
    <div id="${s.subList}" class="nav-sub"></div>` : ''}`)}`;
  });
}

function pageMarkup(p) {
  const head = p.title ? html`
      <header class="page-head"><div><h1>${p.title}</h1><p class="page-sub">${p.sub}</p></div></header>` : '';
  const body = p.body
    ? html`
      <div class="page-body">${p.body}</div>`
    : p.empty
      ? html`
      <div class="page-body"><div class="empty-state"><span class="empty-icon" data-icon="${p.empty.icon}" data-icon-size="28" aria-hidden="true"></span><h2>${p.empty.title}</h2><p>${p.empty.text}</p></div></div>`
      : '';
  return html`
    <section class="page" id="${p.id}">${head}${body}${head || body ? '\n    ' : ''}</section>`;
}

/** Every page section, in registry order. */
export function pagesMarkup() {
  return FEATURES.flatMap((f) => f.pages || []).map(pageMarkup);
}

/** The page's template with its sidebars and page sections filled in. */
export function pageDocument(template) {
  const fill = { '<!-- @sidebar:teacher -->': sidebarMarkup('teacher'), '<!-- @sidebar:student -->': sidebarMarkup('student'), '<!-- @pages -->': pagesMarkup() };
  let out = template;
  for (const [marker, parts] of Object.entries(fill)) {
    if (!out.includes(marker)) throw new Error(`index.html: marker ${marker} missing`);
    out = out.replace(marker, () => String(html`${parts}`).replace(/^\n\s*/, ''));
  }
  return out;
}
