// A dialog box of the student screens that is more than a question: a header, a scrolling body and
// its own buttons. A click on the backdrop, Esc or any `data-action="close"` closes it; every other
// `data-action` goes to the caller's handler.
import { html } from './html.js';
import { openOverlay } from './overlay.js';

/** Opens `markup` (built with the `html` tag) in a dialog; answers { el, close }. */
export function openPanel(markup, { onAction = () => {}, className = '' } = {}) {
  const panel = openOverlay({
    className: 'dlg-backdrop study-panel-backdrop',
    markup: html`<div class="dlg study-panel ${className}" role="dialog" aria-modal="true">${markup}</div>`,
    focus: '[data-action="close"]',
    focusDelay: null,
  });
  panel.el.addEventListener('click', (e) => {
    if (e.target === panel.el) return;
    const el = e.target.closest('[data-action]');
    if (!el) return;
    if (el.dataset.action === 'close') panel.close();
    else onAction(el.dataset.action, el, panel.close);
  });
  return { el: panel.el, close: panel.close };
}
