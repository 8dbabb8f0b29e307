// The AI question maker: a dialog opened from the bank and the upload screen.
export default {
  feature: 'ai-maker',
  windows: ['AiQuestionMaker'],
  load: () => import('./ai-maker.js'),
  routes: [],
};
