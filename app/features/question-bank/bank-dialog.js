// A large dialog with its own footer buttons, for the bank's previews (file import, exam from the
// ticked questions): the close button, a click on the backdrop and Escape close it. The caller wires
// its contents through one delegated listener on the returned element.
import { esc, icon } from '../../foundation/html.js';
import { setHTML } from '../../foundation/markup-dom.js';
import { raw } from '../../foundation/html.js';

/**
 * Opens the dialog. `title` is plain text; `body` and `foot` are markup built with `html`.
 * Returns { el, close }; `onClose` runs once when it closes, however that happens.
 */
export function openPanel({ title, body, foot, className = '', onClose }) {
  const overlay = document.createElement('div');
  overlay.className = 'dlg-backdrop bank-panel-backdrop';
  setHTML(overlay, raw(
    `<div class="dlg bank-panel ${esc(className)}" role="dialog" aria-modal="true">` +
    `<header class="bank-panel-head"><h2 class="dlg-title">${esc(title)}</h2>` +
    `<button type="button" class="icon-btn" data-panel="close" aria-label="Đóng">${icon('x', 18)}</button></header>` +
    `<div class="bank-panel-body">${body ?? ''}</div>` +
    `<footer class="bank-panel-foot">${foot ?? ''}</footer></div>`));
  const box = overlay.firstElementChild;
  const titleEl = overlay.querySelector('.dlg-title');
  titleEl.id = 'bank-panel-' + Math.random().toString(36).slice(2, 9);
  box.setAttribute('aria-labelledby', titleEl.id);
  const returnFocus = document.activeElement;
  let open = true;
  const onKey = (e) => {
    if (e.key === 'Escape' && overlay.isConnected && overlay === [...document.querySelectorAll('.dlg-backdrop')].pop()) {
      e.preventDefault();
      close();
    }
  };
  const close = () => {
    if (!open) return;
    open = false;
    document.removeEventListener('keydown', onKey, true);
    overlay.remove();
    if (returnFocus && typeof returnFocus.focus === 'function' && document.contains(returnFocus)) returnFocus.focus();
    if (onClose) onClose();
  };
  overlay.addEventListener('click', (e) => {
    if (e.target === overlay || (e.target.closest && e.target.closest('[data-panel="close"]'))) close();
  });
  document.addEventListener('keydown', onKey, true);
  document.body.appendChild(overlay);
  setTimeout(() => {
    if (open) overlay.querySelector('.bank-panel-foot .btn-primary, [data-panel="close"]')?.focus();
  }, 30);
  return { el: overlay, close, isOpen: () => open };
}
