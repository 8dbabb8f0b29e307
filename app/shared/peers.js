// Modules of other areas that a screen calls by name when they are part of the page (start-up puts
// every singleton on `window`): the cloud client, the catalogue, the navigation, reading materials.
// A screen works on local data alone when they are missing.

/** The singleton of that name on the page, or undefined. */
export function peer(name) {
  return globalThis[name];
}

/** True when the cloud connection is configured and signed in. */
export function cloudEnabled() {
  const cloud = peer('Cloud');
  try {
    return !!(cloud && typeof cloud.enabled === 'function' && cloud.enabled());
  } catch {
    return false;
  }
}
