// Where a printed paper's pages begin. The preview is laid out at the printed width as a column of
// blocks that never split (a question with its choices, a row of answer boxes); each page holds the
// blocks that fit within its height, measured from the top of the page's own first block, so no
// page ends half empty because of an arithmetic of whole-preview heights.

/** The printable height of an A4 page with 15 mm margins top and bottom. */
export const PAGE_HEIGHT_MM = 267;

/**
 * The indices of the blocks that start a new page, given each block's top and height (any one unit,
 * the same as `pageHeight`). A block taller than a page gets a page of its own.
 */
export function pageStarts(blocks, pageHeight) {
  const starts = [];
  let pageTop = null;
  blocks.forEach((b, i) => {
    if (pageTop === null) {
      pageTop = b.top;
      return;
    }
    if (b.top + b.height - pageTop > pageHeight) {
      starts.push(i);
      pageTop = b.top;
    }
  });
  return starts;
}
