// Screens that hold many records draw only while a person can see them: a refresh asked for while
// the page is hidden is remembered and done when the page is shown again, however it is shown (a
// sidebar entry, an in-page link, another screen switching to it).
import { Nav } from './nav.js';

/** True when the page is the one showing. */
export function isShown(pageId) {
  return Nav.isShowing(pageId);
}

/** Calls `shown` each time the page becomes the active page, and `hidden` when it stops being it. */
export function onShown(pageId, shown, hidden) {
  const page = document.getElementById(pageId);
  if (!page || typeof MutationObserver !== 'function') return;
  let was = page.classList.contains('active');
  new MutationObserver(() => {
    const now = page.classList.contains('active');
    if (now && !was) shown();
    else if (!now && was && hidden) hidden();
    was = now;
  }).observe(page, { attributes: true, attributeFilter: ['class'] });
}

/** One call in flight, one trailing: lives with the other coalescers in the foundation. */
export { serialized } from '../foundation/coalesce.js';
