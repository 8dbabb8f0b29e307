// Text the page carries compressed: large parts that only some starts need (the database client
// library, the setup script) sit in text blocks as Base64 of raw deflate, a third of their size to
// read while the page is parsed. Unpacking is synchronous.
import { inflateSync, strFromU8 } from 'fflate';
import { base64ToBytes } from './base64.js';

// the value of a packed block's data-packed (app/build.mjs writes it)
const PACKED = 'deflate-raw';

/** The text a page block carries: unpacked when the build packed it (`data-packed`), else as it is.
 *  Throws when a packed block is not Base64 raw deflate. */
export function blockText(el) {
  return el.dataset.packed === PACKED ? strFromU8(inflateSync(base64ToBytes(el.textContent.trim()))) : el.textContent;
}
