// The one lookup of a page singleton by name: start-up assigns every singleton to `window` under its
// own name, and a module that may not be part of the build (or is a test's stand-in) is found here.

/** The singleton of that name, or undefined. */
export function mod(name) {
  return globalThis[name];
}
