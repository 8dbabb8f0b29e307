// The assignments feature's public singletons.
export { AssignMgr } from './assign.js';
export { ExtensionModal } from './extension-modal.js';
