// Registered with `node --import` for the page's unit tests: a DOM (happy-dom) on the global object,
// an in-memory IndexedDB (fake-indexeddb), and the build settings as the page-wide values a bundle has.
import { after } from 'node:test';
import { GlobalRegistrator } from '@happy-dom/global-registrator';
import { loadConfig } from '../../scripts/config.mjs';
import { pageDefines, setupScript } from '../../app/build.mjs';

for (const [name, json] of Object.entries(pageDefines(loadConfig(), setupScript()))) globalThis[name] = JSON.parse(json);
GlobalRegistrator.register({ url: 'http://localhost:8080/', width: 1280, height: 800 });
await import('fake-indexeddb/auto');

// Once a file's tests are done, timers the page left behind (a toast's 6 s fade) must not hold the
// process open: stop them so the file ends when its last test does.
after(() => globalThis.happyDOM.abort());
