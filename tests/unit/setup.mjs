// Registered with `node --import` for the page's unit tests: a DOM (happy-dom) on the global object
// and an in-memory IndexedDB (fake-indexeddb), so page modules run as they do in the web view.
import { GlobalRegistrator } from '@happy-dom/global-registrator';

GlobalRegistrator.register({ url: 'http://localhost:8080/', width: 1280, height: 800 });
await import('fake-indexeddb/auto');
