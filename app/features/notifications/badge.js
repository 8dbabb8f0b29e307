// What both notification lists share on the page: the count badge, the sidebar counter raised unless
// its page shows, an item's icon, and the badge's reads: serialized (one in flight, one trailing) and
// spaced, so that a burst of realtime events costs one read per second at most, never one per event.
import { html } from '../../foundation/html.js';
import { Log } from '../../foundation/log.js';
import { errorText } from '../../foundation/errors.js';
import { mod } from '../../foundation/modules.js';
import { serialized, isShown } from '../../shell/page-watch.js';
import { badgeText } from './notify-rules.js';

/** A badge read occupies at least this long, so that events arriving meanwhile share the next one. */
export const BADGE_GAP_MS = 1000;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** `read()` wrapped: calls share the running read or the one queued after it; each run lasts ≥ 1 s. */
export function spacedReads(read, tag) {
  return serialized(async () => {
    const started = Date.now();
    try {
      await read();
    } catch (err) {
      Log.warn(tag, 'badge: ' + errorText(err));
    }
    const wait = BADGE_GAP_MS - (Date.now() - started);
    if (wait > 0) await sleep(wait);
  });
}

/**
 * A list's `updateBadge(forceCount)`: a given count is shown at once; without one, `count()` is read
 * again through spaced reads.
 */
export function badgeUpdater(id, count, tag) {
  const read = spacedReads(async () => showBadge(id, await count()), tag);
  return (forceCount) => {
    if (forceCount !== undefined && forceCount !== null && Number.isFinite(Number(forceCount))) {
      showBadge(id, Number(forceCount));
      return Promise.resolve();
    }
    return read();
  };
}

/** Shows the count on a badge element ("99+" above 99), hidden at 0. */
export function showBadge(id, n) {
  const el = document.getElementById(id);
  if (!el) return;
  const text = badgeText(n);
  el.textContent = text;
  el.classList.toggle('hidden', !text);
}

/** Raises the route's sidebar counter by one unless its page is the one showing. */
export function bumpUnlessShown(route, page) {
  if (!isShown(page)) mod('SidebarNotify')?.bump(route, 1);
}

/** An item's icon: an icon name becomes an icon placeholder, any other mark is shown as it is. */
export const iconView = (icon) => (/^[a-zA-Z]+$/.test(String(icon || ''))
  ? html`<span class="notif-icon" data-icon="${icon}" data-icon-size="18" aria-hidden="true"></span>`
  : html`<span class="notif-icon" aria-hidden="true">${icon || ''}</span>`);
