// Screens redrawn by several listeners of one event (their own and the shell's) draw once.

/**
 * A `render()` for a screen object: calls made in one go share one run of `draw` (called with the
 * screen as `this`) in the next microtask, and get its promise.
 */
export function coalesced(draw) {
  let pending = null;
  return function render() {
    if (!pending) {
      pending = Promise.resolve().then(() => {
        pending = null;
        return draw.call(this);
      });
    }
    return pending;
  };
}
