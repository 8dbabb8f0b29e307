// Markup building. Every interpolation of the `html` tag is escaped unless it is trusted markup: the
// result of another `html` call or a value wrapped with `raw()`. Arrays are joined piece by piece;
// null, undefined and false render as nothing, so `${cond && html`...`}` reads naturally.

const ENTITIES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

/** The text escaped for markup and attribute values; empty text for null or undefined. */
export function esc(s) {
  if (s === null || s === undefined) return '';
  return String(s).replace(/[&<>"']/g, (c) => ENTITIES[c]);
}

/** Markup that is inserted as it stands. */
export class TrustedHTML {
  constructor(markup) {
    this.markup = markup;
  }
  toString() {
    return this.markup;
  }
}

/** Marks markup as trusted. Only for text this program wrote itself, never for outside text. */
export function raw(markup) {
  return markup instanceof TrustedHTML ? markup : new TrustedHTML(markup === null || markup === undefined ? '' : String(markup));
}

function piece(v) {
  if (v === null || v === undefined || v === false) return '';
  if (v instanceof TrustedHTML) return v.markup;
  if (Array.isArray(v)) return v.map(piece).join('');
  return esc(v);
}

/** html`<b>${name}</b>` — a TrustedHTML whose interpolations are escaped. */
export function html(strings, ...values) {
  let out = strings[0];
  for (let i = 0; i < values.length; i++) out += piece(values[i]) + strings[i + 1];
  return new TrustedHTML(out);
}

// Icon placeholders as other code writes them into messages: <span data-icon="name"></span> or
// <i ...></i>, with an optional data-icon-size. After escaping they look like this:
const ICON_ESCAPED =
  /&lt;(span|i) data-icon=(?:&quot;|&#39;)([A-Za-z][\w-]{0,40})(?:&quot;|&#39;)(?: data-icon-size=(?:&quot;|&#39;)(\d{1,3})(?:&quot;|&#39;))?&gt;&lt;\/\1&gt;/g;

/**
 * Outside text as markup: everything escaped, then only the icon placeholders turned back into
 * placeholder elements (which the icon set draws). Nothing else of the text can become markup.
 */
export function escWithIcons(s) {
  return esc(s).replace(ICON_ESCAPED, (_, tag, name, size) =>
    `<${tag} data-icon="${name}"${size ? ` data-icon-size="${size}"` : ''}></${tag}>`);
}

/** Placeholder markup for an icon of the icon set (drawn by the icon set's body watch). */
export function icon(name, size) {
  const px = parseInt(size, 10);
  return raw(`<span data-icon="${esc(name)}"${px > 0 ? ` data-icon-size="${px}"` : ''} aria-hidden="true"></span>`);
}
