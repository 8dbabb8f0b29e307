// The automation feature: the engine that runs in the teacher's client and the page that edits it.
export { AutoPipeline } from './engine.js';
export { AutoPipelineMgr } from './manager.js';
