// Screens whose code the built page carries apart, in text blocks run on first need (see
// app/chunks.mjs). A block holds several screens, one after another: `data-chunks` lists each one's
// path and length ("path:length,…").
//
// A screen's own modules are bundled into its part; what it shares with the rest of the page (the
// foundation, the services, modules of other screens) it reads from the page's modules, registered
// here by path. Running a part is synchronous: an inline script inserted into the document runs at
// once, so a screen can be published on `window` as a getter that runs its part on first access.

// The name parts reach the registry by (a part is a script of its own).
const registryKey = '__voxamelChunks';

const defined = new Map();
const registry = (globalThis[registryKey] ||= {
  /** The page's modules a part imports, by path (namespace objects: their bindings stay live). */
  modules: {},
  /** Called by a part once its modules have run. */
  define(key, exports) {
    defined.set(key, exports);
  },
});

/** The page's modules that parts import, by path; the build writes this call into the page's entry. */
export function registerModules(modules) {
  Object.assign(registry.modules, modules);
}

/** The part's code: its characters in its block. */
function partText({ el, at, length }) {
  return el.textContent.slice(at, at + length);
}

/** Path → the block holding that part, its place in the block and the paths of the block's parts. */
let places = null;
function findPart(key) {
  if (!places) {
    places = new Map();
    for (const el of document.querySelectorAll('script[type="text/plain"][data-chunks]')) {
      const parts = el.dataset.chunks.split(',').map((entry) => {
        const cut = entry.lastIndexOf(':');
        return { key: entry.slice(0, cut), length: Number(entry.slice(cut + 1)) };
      });
      const keys = parts.map((p) => p.key);
      let at = 0;
      for (const part of parts) {
        places.set(part.key, { el, at, length: part.length, keys });
        at += part.length;
      }
    }
  }
  return places.get(key) || null;
}

/** The exports of the part `key`, running it first when needed. Throws when it cannot be run. */
export function runChunk(key) {
  if (defined.has(key)) return defined.get(key);
  const found = globalThis.document && findPart(key);
  if (!found) throw new Error(`Không tìm thấy mã của màn hình ${key}`);
  const script = document.createElement('script');
  script.textContent = partText(found);
  document.head.appendChild(script);
  script.remove();
  if (!defined.has(key)) throw new Error(`Không chạy được mã của màn hình ${key}`);
  // a block whose parts have all run is no longer needed
  if (found.keys.every((k) => defined.has(k))) found.el.remove();
  return defined.get(key);
}

/**
 * The build's replacement for a screen descriptor's `load: () => import('./file.js')`: the same
 * promise of the module's exports, plus `sync()`, which answers them at once.
 */
export function chunkLoader(key) {
  // Never at once: parts read the page's modules, registered when the main script has run to its end.
  const load = () => Promise.resolve().then(() => runChunk(key));
  load.sync = () => runChunk(key);
  return load;
}
