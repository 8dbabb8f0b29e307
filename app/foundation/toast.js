// Toasts: short notices at the bottom-right of the page.
import { escWithIcons, raw } from './html.js';
import { setHTML } from './markup-dom.js';

const TOAST_KINDS = { info: 'info', success: 'success', warn: 'warn', danger: 'danger' };
const TOAST_ICONS = { info: 'info', success: 'checkCircle', warn: 'alert', danger: 'xCircle' };
const TOAST_MAX = 3;

function toastStack() {
  let stack = document.getElementById('toast-stack');
  if (!stack) {
    stack = document.createElement('div');
    stack.id = 'toast-stack';
    stack.setAttribute('aria-live', 'polite');
    document.body.appendChild(stack);
  }
  return stack;
}

/** A notice at the bottom-right; at most three at once, the oldest leaves first. */
export function toast(msg, type = 'info', ms = 2800) {
  const kind = TOAST_KINDS[type] || 'info';
  const stack = toastStack();
  while (stack.children.length >= TOAST_MAX) stack.firstElementChild.remove();
  const el = document.createElement('div');
  el.className = `toast alert alert-${kind}`;
  el.setAttribute('role', kind === 'danger' ? 'alert' : 'status');
  setHTML(el, raw(`<span class="toast-icon" data-icon="${TOAST_ICONS[kind]}" data-icon-size="18" aria-hidden="true"></span>` +
    `<span class="toast-msg">${escWithIcons(msg)}</span>`));
  stack.appendChild(el);
  setTimeout(() => {
    el.classList.add('fade');
    setTimeout(() => el.remove(), 500);
  }, ms);
  return el;
}
