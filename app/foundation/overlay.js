// The one overlay primitive every dialog-like box is built on: it owns the stack of open overlays
// (keys go to the topmost only), Escape, the backdrop rule, focus on open and its return on close.
// Content is escaped markup (the `html` tag's result) or plain text, put in through `setHTML`.
import { setHTML } from './markup-dom.js';

const stack = [];

function onStackKey(e) {
  const top = stack[stack.length - 1];
  if (top) top.key(e);
}

/**
 * Opens an overlay: a backdrop element of `className` holding `markup`, on top of the others.
 * opts:
 *   onKey(e, close)   every key while it is the topmost; default: Escape closes
 *   backdrop          true: a click on the backdrop closes (default); false: it does nothing
 *   focus             selector of the element to focus after `focusDelay` ms (null: at once), unless focus
 *                     is already inside
 *   returnFocus       give the focus back to where it was on close (default true)
 *   onClose()         once, when it closes however that happens
 * Answers { el, close, isOpen }.
 */
export function openOverlay({ className, markup, onKey, backdrop = true, focus, focusDelay = 0, returnFocus = true, onClose }) {
  const overlay = document.createElement('div');
  overlay.className = className;
  setHTML(overlay, markup);
  const before = document.activeElement;
  let open = true;
  const close = () => {
    if (!open) return;
    open = false;
    const i = stack.indexOf(entry);
    if (i >= 0) stack.splice(i, 1);
    if (!stack.length) document.removeEventListener('keydown', onStackKey, true);
    overlay.remove();
    if (returnFocus && before && typeof before.focus === 'function' && document.contains(before)) before.focus();
    if (onClose) onClose();
  };
  const entry = {
    key(e) {
      if (onKey) onKey(e, close);
      else if (e.key === 'Escape') {
        e.preventDefault();
        close();
      }
    },
  };
  overlay.addEventListener('click', (e) => {
    if (backdrop && e.target === overlay) close();
  });
  if (!stack.length) document.addEventListener('keydown', onStackKey, true);
  stack.push(entry);
  document.body.appendChild(overlay);
  if (focus) {
    const focusIn = () => {
      if (!open || overlay.contains(document.activeElement)) return;
      const el = overlay.querySelector(focus);
      if (el) el.focus();
    };
    if (focusDelay === null) focusIn();
    else setTimeout(focusIn, focusDelay);
  }
  return { el: overlay, close, isOpen: () => open };
}

/** How many overlays are open. */
export function openOverlays() {
  return stack.length;
}
