// What happens on entering a route from the sidebar, after the page switch: the screen's own refresh.
// A screen that is not part of the build is skipped (see `run`).
import { mod, run } from '../foundation/modules.js';
import { routeCalls } from './registry.js';

/** route → the screen's refresh on entry (null: nothing), derived from the screen registry. */
export const ROUTE_CALLS = routeCalls({ run, mod });

export const RouteCalls = {
  _installed: false,

  /** One document click listener: the refresh of the clicked sidebar entry's route. */
  install(doc = document) {
    if (this._installed) return;
    this._installed = true;
    doc.addEventListener('click', (e) => {
      const entry = e.target && typeof e.target.closest === 'function' ? e.target.closest('.sidebar [data-route]') : null;
      if (entry) this.enter(entry.dataset.route);
    });
  },

  enter(route) {
    const call = ROUTE_CALLS[route];
    if (call) call();
  },
};
