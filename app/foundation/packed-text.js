// Text the page carries compressed: large parts that only some starts need (screens' code, the
// database client library, the setup script) sit in text blocks as Base64 of raw deflate, a third of
// their size to read while the page is parsed. Unpacking is synchronous.
import { inflateSync, strFromU8 } from 'fflate';
import { base64ToBytes } from './base64.js';

export const PACKED = 'deflate-raw';

/** The bytes of a Base64 raw-deflate payload. Throws when it is not one. */
export function unpackBytes(base64) {
  return inflateSync(base64ToBytes(base64.trim()));
}

/** UTF-8 bytes as text. */
export const bytesText = (bytes) => strFromU8(bytes);

/** The text a page block carries: unpacked when the build packed it (`data-packed`), else as it is. */
export function blockText(el) {
  return el.dataset.packed === PACKED ? bytesText(unpackBytes(el.textContent)) : el.textContent;
}
