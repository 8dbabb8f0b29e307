// Start-up of the page.
import { BUILD } from './core/build-config.js';

document.documentElement.dataset.booted = '1';
document.documentElement.dataset.version = BUILD.version;
