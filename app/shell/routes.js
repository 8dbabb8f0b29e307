// What happens on entering a route from the sidebar, after the page switch: the screen's own refresh.
// A screen that is not part of the build is skipped (see `run`).
import { mod, run } from '../foundation/modules.js';
import { routeCalls } from './registry.js';
import { Nav } from './nav.js';

/** route → the screen's refresh on entry (null: nothing), derived from the screen registry. */
export const ROUTE_CALLS = routeCalls({ run, mod });

export const RouteCalls = {
  _installed: false,

  /** After a sidebar click: the refresh of the entry's route. */
  install() {
    if (this._installed) return;
    this._installed = true;
    Nav.onRouteEntry((route) => this.enter(route));
  },

  enter(route) {
    const call = ROUTE_CALLS[route];
    if (call) call();
  },
};
