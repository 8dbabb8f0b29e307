// Registered with `node --import` for the page's unit tests: a DOM (happy-dom) on the global object,
// an in-memory IndexedDB (fake-indexeddb), and the build settings as the page-wide values a bundle has.
import { after } from 'node:test';
import { existsSync, mkdirSync, readFileSync, renameSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { ROOT, loadConfig } from '../../scripts/config.mjs';
import { pageDefines } from '../../app/defines.mjs';

// happy-dom is a few hundred modules, and every test file loads it. As one file, bundled on first use
// into build/unit/ (named by its version), it loads in a third of the time.
async function happyDom() {
  const entry = fileURLToPath(import.meta.resolve('@happy-dom/global-registrator'));
  const version = (name) => JSON.parse(readFileSync(path.join(ROOT, 'node_modules', name, 'package.json'), 'utf8')).version;
  const file = path.join(ROOT, 'build', 'unit', `happy-dom-${version('happy-dom')}-${version('@happy-dom/global-registrator')}.mjs`);
  if (!existsSync(file)) {
    const { buildSync } = await import('esbuild');
    mkdirSync(path.dirname(file), { recursive: true });
    const partial = `${file}.${process.pid}`; // test files start side by side: the first complete file wins
    buildSync({
      entryPoints: [entry], outfile: partial, bundle: true, platform: 'node', format: 'esm', logLevel: 'error',
      banner: { js: "import { createRequire as bundleRequire } from 'node:module'; const require = bundleRequire(import.meta.url);" },
    });
    renameSync(partial, file);
  }
  return import(pathToFileURL(file).href);
}

for (const [name, json] of Object.entries(pageDefines(loadConfig()))) globalThis[name] = JSON.parse(json);
const { GlobalRegistrator } = await happyDom();
GlobalRegistrator.register({ url: 'http://localhost:8080/', width: 1280, height: 800 });
await import('fake-indexeddb/auto');

// Once a file's tests are done, timers the page left behind (a toast's 6 s fade) must not hold the
// process open: stop them so the file ends when its last test does.
after(() => globalThis.happyDOM.abort());
