// Icon placeholder markup for screens built with the `html` template: the icon set draws every
// element carrying `data-icon` wherever it appears.
import { raw, esc } from '../core/html.js';

/** A decorative icon placeholder of the given name and pixel size. */
export function icon(name, size) {
  return raw(`<span data-icon="${esc(name)}"${size ? ` data-icon-size="${Number(size) | 0}"` : ''} aria-hidden="true"></span>`);
}
