// Waiting in page unit tests for what the page does after an event, without fixed sleeps: a fixed
// wait that is long enough on a quiet machine is too short when two test files share the cores.

/** Runs `check` (it throws or rejects while the page has not got there) until it passes, for up to
 *  `ms`; then its last failure is the test's. Answers what `check` answered. A failing check must be
 *  cheap: an assertion that prints a page element (assert.equal(el, null)) takes seconds each time. */
export async function eventually(check, ms = 5000) {
  const until = Date.now() + ms;
  for (;;) {
    try {
      return await check();
    } catch (err) {
      if (Date.now() > until) throw err;
      await new Promise((r) => setTimeout(r, 5));
    }
  }
}
