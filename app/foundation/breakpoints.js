// The page's one layout breakpoint, as a media query (the stylesheets use the same width).

/** Narrow screens: 768 px wide or less. */
export const NARROW_SCREEN = '(max-width: 768px)';
