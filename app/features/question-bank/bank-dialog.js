// A large dialog with its own footer buttons, for the bank's previews (file import, exam from the
// ticked questions): the close button, a click on the backdrop and Escape close it. The caller wires
// its contents through one delegated listener on the returned element.
import { html, icon } from '../../foundation/html.js';
import { openOverlay } from '../../foundation/overlay.js';

/**
 * Opens the dialog. `title` is plain text; `body` and `foot` are markup built with `html`.
 * Returns { el, close, isOpen }; `onClose` runs once when it closes, however that happens.
 */
export function openPanel({ title, body, foot, className = '', onClose }) {
  const titleId = 'bank-panel-' + Math.random().toString(36).slice(2, 9);
  const panel = openOverlay({
    className: 'dlg-backdrop bank-panel-backdrop',
    markup: html`<div class="dlg bank-panel ${className}" role="dialog" aria-modal="true" aria-labelledby="${titleId}"><header class="bank-panel-head"><h2 class="dlg-title" id="${titleId}">${title}</h2><button type="button" class="icon-btn" data-panel="close" aria-label="Đóng">${icon('x', 18)}</button></header><div class="bank-panel-body">${body ?? ''}</div><footer class="bank-panel-foot">${foot ?? ''}</footer></div>`,
    focus: '.bank-panel-foot .btn-primary, [data-panel="close"]',
    focusDelay: 30,
    onClose,
  });
  panel.el.addEventListener('click', (e) => {
    if (e.target.closest && e.target.closest('[data-panel="close"]')) panel.close();
  });
  return panel;
}
