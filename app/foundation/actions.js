// Clicks on a page's buttons and links, by their `data-action`: one listener on the page section
// serves every element drawn into it, now or later.

/** Calls `handler(element, event)` for a click on a `[data-action]` element inside `root`. */
export function onAction(root, handler) {
  root.addEventListener('click', (e) => {
    const el = e.target.closest && e.target.closest('[data-action]');
    if (!el || !root.contains(el)) return;
    handler(el, e);
  });
}
