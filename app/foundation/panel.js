// A dialog box of the student screens that is more than a question: a header, a scrolling body and
// its own buttons. A click on the backdrop, Esc or any `data-action="close"` closes it; every other
// `data-action` goes to the caller's handler.
import { setHTML } from './markup-dom.js';
import { raw } from './html.js';

/** Opens `markup` (trusted, built with the `html` tag) in a dialog; answers { el, close }. */
export function openPanel(markup, { onAction = () => {}, className = '' } = {}) {
  const overlay = document.createElement('div');
  overlay.className = 'dlg-backdrop study-panel-backdrop';
  setHTML(overlay, raw(`<div class="dlg study-panel ${className}" role="dialog" aria-modal="true">${markup}</div>`));
  const onKey = (e) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      close();
    }
  };
  const close = () => {
    document.removeEventListener('keydown', onKey, true);
    overlay.remove();
  };
  overlay.addEventListener('click', (e) => {
    if (e.target === overlay) {
      close();
      return;
    }
    const el = e.target.closest('[data-action]');
    if (!el) return;
    if (el.dataset.action === 'close') close();
    else onAction(el.dataset.action, el, close);
  });
  document.addEventListener('keydown', onKey, true);
  document.body.appendChild(overlay);
  overlay.querySelector('[data-action="close"]')?.focus();
  return { el: overlay, close };
}
