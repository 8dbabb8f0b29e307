// The icon set every screen draws from: Lucide's outline drawings under the short names our markup
// uses. Only the drawings imported here are bundled. Any element carrying `data-icon` (and optionally
// `data-icon-size`) is filled with its drawing, including markup added long after start-up: a watch
// on the page body draws every placeholder that appears.
import houseIcon from 'lucide/dist/esm/icons/house.mjs';
import mapIcon from 'lucide/dist/esm/icons/map.mjs';
import menuIcon from 'lucide/dist/esm/icons/menu.mjs';
import layoutGridIcon from 'lucide/dist/esm/icons/layout-grid.mjs';
import chartColumnIcon from 'lucide/dist/esm/icons/chart-column.mjs';
import chartLineIcon from 'lucide/dist/esm/icons/chart-line.mjs';
import chartPieIcon from 'lucide/dist/esm/icons/chart-pie.mjs';
import userIcon from 'lucide/dist/esm/icons/user.mjs';
import usersIcon from 'lucide/dist/esm/icons/users.mjs';
import userPlusIcon from 'lucide/dist/esm/icons/user-plus.mjs';
import schoolIcon from 'lucide/dist/esm/icons/school.mjs';
import graduationCapIcon from 'lucide/dist/esm/icons/graduation-cap.mjs';
import fileIcon from 'lucide/dist/esm/icons/file.mjs';
import fileTextIcon from 'lucide/dist/esm/icons/file-text.mjs';
import folderIcon from 'lucide/dist/esm/icons/folder.mjs';
import foldersIcon from 'lucide/dist/esm/icons/folders.mjs';
import uploadIcon from 'lucide/dist/esm/icons/upload.mjs';
import downloadIcon from 'lucide/dist/esm/icons/download.mjs';
import archiveIcon from 'lucide/dist/esm/icons/archive.mjs';
import bookIcon from 'lucide/dist/esm/icons/book.mjs';
import bookOpenIcon from 'lucide/dist/esm/icons/book-open.mjs';
import pencilIcon from 'lucide/dist/esm/icons/pencil.mjs';
import pencilLineIcon from 'lucide/dist/esm/icons/pencil-line.mjs';
import galleryVerticalEndIcon from 'lucide/dist/esm/icons/gallery-vertical-end.mjs';
import bellIcon from 'lucide/dist/esm/icons/bell.mjs';
import megaphoneIcon from 'lucide/dist/esm/icons/megaphone.mjs';
import messageSquareIcon from 'lucide/dist/esm/icons/message-square.mjs';
import mailIcon from 'lucide/dist/esm/icons/mail.mjs';
import mailOpenIcon from 'lucide/dist/esm/icons/mail-open.mjs';
import plusIcon from 'lucide/dist/esm/icons/plus.mjs';
import circlePlusIcon from 'lucide/dist/esm/icons/circle-plus.mjs';
import checkIcon from 'lucide/dist/esm/icons/check.mjs';
import circleCheckIcon from 'lucide/dist/esm/icons/circle-check.mjs';
import xIcon from 'lucide/dist/esm/icons/x.mjs';
import circleXIcon from 'lucide/dist/esm/icons/circle-x.mjs';
import trashIcon from 'lucide/dist/esm/icons/trash.mjs';
import squarePenIcon from 'lucide/dist/esm/icons/square-pen.mjs';
import saveIcon from 'lucide/dist/esm/icons/save.mjs';
import copyIcon from 'lucide/dist/esm/icons/copy.mjs';
import refreshCwIcon from 'lucide/dist/esm/icons/refresh-cw.mjs';
import searchIcon from 'lucide/dist/esm/icons/search.mjs';
import infoIcon from 'lucide/dist/esm/icons/info.mjs';
import triangleAlertIcon from 'lucide/dist/esm/icons/triangle-alert.mjs';
import starIcon from 'lucide/dist/esm/icons/star.mjs';
import awardIcon from 'lucide/dist/esm/icons/award.mjs';
import trophyIcon from 'lucide/dist/esm/icons/trophy.mjs';
import targetIcon from 'lucide/dist/esm/icons/target.mjs';
import bookmarkIcon from 'lucide/dist/esm/icons/bookmark.mjs';
import flagIcon from 'lucide/dist/esm/icons/flag.mjs';
import settingsIcon from 'lucide/dist/esm/icons/settings.mjs';
import keyIcon from 'lucide/dist/esm/icons/key.mjs';
import lockIcon from 'lucide/dist/esm/icons/lock.mjs';
import wrenchIcon from 'lucide/dist/esm/icons/wrench.mjs';
import shieldIcon from 'lucide/dist/esm/icons/shield.mjs';
import gemIcon from 'lucide/dist/esm/icons/gem.mjs';
import rocketIcon from 'lucide/dist/esm/icons/rocket.mjs';
import clockIcon from 'lucide/dist/esm/icons/clock.mjs';
import calendarIcon from 'lucide/dist/esm/icons/calendar.mjs';
import timerIcon from 'lucide/dist/esm/icons/timer.mjs';
import botIcon from 'lucide/dist/esm/icons/bot.mjs';
import sparklesIcon from 'lucide/dist/esm/icons/sparkles.mjs';
import eyeIcon from 'lucide/dist/esm/icons/eye.mjs';
import eyeOffIcon from 'lucide/dist/esm/icons/eye-off.mjs';
import printerIcon from 'lucide/dist/esm/icons/printer.mjs';
import qrCodeIcon from 'lucide/dist/esm/icons/qr-code.mjs';
import barcodeIcon from 'lucide/dist/esm/icons/barcode.mjs';
import listChecksIcon from 'lucide/dist/esm/icons/list-checks.mjs';
import activityIcon from 'lucide/dist/esm/icons/activity.mjs';
import chevronDownIcon from 'lucide/dist/esm/icons/chevron-down.mjs';
import chevronRightIcon from 'lucide/dist/esm/icons/chevron-right.mjs';
import arrowRightIcon from 'lucide/dist/esm/icons/arrow-right.mjs';
import arrowLeftIcon from 'lucide/dist/esm/icons/arrow-left.mjs';
import logOutIcon from 'lucide/dist/esm/icons/log-out.mjs';
import playIcon from 'lucide/dist/esm/icons/play.mjs';
import bookmarkCheckIcon from 'lucide/dist/esm/icons/bookmark-check.mjs';
import circleQuestionMarkIcon from 'lucide/dist/esm/icons/circle-question-mark.mjs';
import layoutDashboardIcon from 'lucide/dist/esm/icons/layout-dashboard.mjs';

import { esc, raw } from './html.js';
import { Log } from './log.js';
import { setHTML } from './markup-dom.js';

/** Our icon names → Lucide node lists ([tag, attributes] pairs). */
const DRAWINGS = {
  home: houseIcon,
  map: mapIcon,
  menu: menuIcon,
  grid: layoutGridIcon,
  chartBar: chartColumnIcon,
  chartLine: chartLineIcon,
  chartPie: chartPieIcon,
  user: userIcon,
  users: usersIcon,
  userPlus: userPlusIcon,
  school: schoolIcon,
  graduation: graduationCapIcon,
  file: fileIcon,
  fileText: fileTextIcon,
  folder: folderIcon,
  folders: foldersIcon,
  upload: uploadIcon,
  download: downloadIcon,
  archive: archiveIcon,
  book: bookIcon,
  bookOpen: bookOpenIcon,
  pencil: pencilIcon,
  pencilLine: pencilLineIcon,
  cards: galleryVerticalEndIcon,
  bell: bellIcon,
  megaphone: megaphoneIcon,
  message: messageSquareIcon,
  mail: mailIcon,
  mailOpen: mailOpenIcon,
  plus: plusIcon,
  plusCircle: circlePlusIcon,
  check: checkIcon,
  checkCircle: circleCheckIcon,
  x: xIcon,
  xCircle: circleXIcon,
  trash: trashIcon,
  edit: squarePenIcon,
  save: saveIcon,
  copy: copyIcon,
  refresh: refreshCwIcon,
  search: searchIcon,
  info: infoIcon,
  alert: triangleAlertIcon,
  star: starIcon,
  award: awardIcon,
  trophy: trophyIcon,
  target: targetIcon,
  bookmark: bookmarkIcon,
  flag: flagIcon,
  settings: settingsIcon,
  key: keyIcon,
  lock: lockIcon,
  wrench: wrenchIcon,
  shield: shieldIcon,
  gem: gemIcon,
  rocket: rocketIcon,
  clock: clockIcon,
  calendar: calendarIcon,
  timer: timerIcon,
  bot: botIcon,
  sparkles: sparklesIcon,
  eye: eyeIcon,
  eyeOff: eyeOffIcon,
  printer: printerIcon,
  qrCode: qrCodeIcon,
  barcode: barcodeIcon,
  listChecks: listChecksIcon,
  activity: activityIcon,
  chevronDown: chevronDownIcon,
  chevronRight: chevronRightIcon,
  arrowRight: arrowRightIcon,
  arrowLeft: arrowLeftIcon,
  logOut: logOutIcon,
  play: playIcon,
  bookmark2: bookmarkCheckIcon,
  helpCircle: circleQuestionMarkIcon,
  layoutDashboard: layoutDashboardIcon,
};

// The only element kinds Lucide drawings use; anything else in a node list is left out.
const SHAPES = new Set(['path', 'circle', 'ellipse', 'line', 'polyline', 'polygon', 'rect']);

function shapeMarkup(nodes) {
  return nodes
    .filter(([tag]) => SHAPES.has(tag))
    .map(([tag, attrs]) => `<${tag}${Object.entries(attrs).map(([k, v]) => ` ${esc(k)}="${esc(v)}"`).join('')}/>`)
    .join('');
}

/** Icon name → the shapes inside its 24 × 24 drawing, as markup. */
const PATHS = Object.freeze(Object.fromEntries(Object.entries(DRAWINGS).map(([name, nodes]) => [name, shapeMarkup(nodes)])));

const RENDERED = 'data-icon-rendered';

function dimension(v, fallback, max) {
  const n = Number(v);
  return Number.isFinite(n) && n > 0 ? Math.min(n, max) : fallback;
}

export const Icon = {
  PATHS,
  _observer: null,

  /** The icon's SVG markup; empty text (and one warning) for a name the set does not have. */
  svg(name, opts = {}) {
    const shapes = typeof name === 'string' && Object.hasOwn(PATHS, name) ? PATHS[name] : undefined;
    if (shapes === undefined) {
      Log.warn('icon', 'missing: ' + name);
      return '';
    }
    const size = dimension(opts.size, 16, 512);
    const stroke = dimension(opts.strokeWidth, 1.5, 24);
    return `<svg xmlns="http://www.w3.org/2000/svg" width="${size}" height="${size}" viewBox="0 0 24 24" fill="none" ` +
      `stroke="currentColor" stroke-width="${stroke}" stroke-linecap="round" stroke-linejoin="round"` +
      (opts.class ? ` class="${esc(opts.class)}"` : '') +
      (opts.style ? ` style="${esc(opts.style)}"` : '') +
      ` aria-hidden="true" focusable="false">${shapes}</svg>`;
  },

  /**
   * Draws every placeholder in `root` (the element itself included) that is not drawn yet, or whose
   * `data-icon` changed since. Returns how many were drawn.
   */
  hydrate(root = document) {
    if (!root || typeof root.querySelectorAll !== 'function') return 0;
    const found = [...root.querySelectorAll('[data-icon]')];
    if (root.nodeType === 1 && root.hasAttribute('data-icon')) found.unshift(root);
    const todo = found.filter((el) => el.getAttribute(RENDERED) !== el.getAttribute('data-icon'));
    // How a placeholder sits in its line (inline-flex, centred) is the stylesheet's `[data-icon]` rule:
    // reading computed styles here would make the browser work out the whole page's styles at start.
    todo.forEach((el) => {
      const name = el.getAttribute('data-icon');
      // Marked before drawing: an unknown name stays drawn as nothing instead of warning again.
      el.setAttribute(RENDERED, name);
      el.replaceChildren(this._drawing(name, dimension(el.getAttribute('data-icon-size'), 16, 512)));
    });
    return todo.length;
  },

  /** A copy of the drawing of `name` at `size`: each one is parsed once, then copied (start-up draws hundreds). */
  _drawn: new Map(),
  _drawing(name, size) {
    // an unknown name is not kept: it warns on every rendering, as svg() does
    if (!Object.hasOwn(PATHS, name)) {
      this.svg(name, { size });
      return document.createDocumentFragment();
    }
    const key = `${name}|${size}`;
    let template = this._drawn.get(key);
    if (!template) {
      template = document.createElement('template');
      setHTML(template, raw(this.svg(name, { size })));
      this._drawn.set(key, template);
    }
    return template.content.cloneNode(true);
  },

  /** Draws the page once and keeps drawing whatever is added to it later. */
  init() {
    this.hydrate(document);
    this.watch();
  },

  watch() {
    if (this._observer || typeof MutationObserver !== 'function' || !document.body) return;
    this._observer = new MutationObserver((records) => {
      for (const r of records) {
        if (r.type === 'attributes') this.hydrate(r.target);
        else for (const node of r.addedNodes) if (node.nodeType === 1) this.hydrate(node);
      }
    });
    this._observer.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['data-icon'] });
  },
};
