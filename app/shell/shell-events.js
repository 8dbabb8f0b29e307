// The shell's answers to data events: each screen that shows the data re-renders, the notification
// list notes it, and a sidebar counter rises unless its page is the one showing. What a screen does
// on which event is part of its descriptor; the registry gathers them here.
import { Bus } from '../foundation/bus.js';
import { mod, run } from '../foundation/modules.js';
import { Nav } from './nav.js';
import { SidebarNotify } from './sidebar-notify.js';
import { eventHandlers, routeInfo, waitsForFirstUse } from './registry.js';

/** What a descriptor's event handler may do. */
export const SHELL = {
  run,
  mod,
  render: (name) => run(name, 'render'),
  /** Whether the screen's code has not run yet (nothing of it to update: entering it draws it). */
  waits: waitsForFirstUse,
  /** Raises the route's sidebar counter unless its page is the one showing. */
  bump(route, n = 1) {
    const page = routeInfo(route)?.page;
    if (!page || !Nav.isShowing(page)) SidebarNotify.bump(route, n);
  },
};

/** event → its handlers, in registry order */
export const SHELL_EVENTS = eventHandlers();

export const ShellEvents = {
  _registered: false,

  register() {
    if (this._registered) return;
    this._registered = true;
    for (const [event, handlers] of Object.entries(SHELL_EVENTS)) Bus.on(event, (detail) => { for (const h of handlers) h(detail, SHELL); });
  },
};
