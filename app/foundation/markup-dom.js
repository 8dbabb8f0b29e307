// The one way markup reaches the page: `setHTML(element, markup)`. Escaped markup (what the `html`
// tag returns, or `raw()` for markup this program wrote itself) goes in as it is; any other value is
// plain text and is shown as text.
import { TrustedHTML, esc } from './html.js';

/** Replaces the element's content with the markup, or with the value as text. */
export function setHTML(element, markup) {
  element.innerHTML = markup instanceof TrustedHTML ? markup.markup : esc(markup);
}
