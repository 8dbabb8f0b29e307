// The scratchpad: no page of its own; the quiz mounts it for the running attempt.
export default {
  feature: 'scratchpad',
  windows: ['Scratchpad'],
  load: () => import('./scratchpad.js'),
  routes: [],
  pages: [],
};
