// Splits the page's script for start-up: the main script keeps the shell, the services and what
// several screens share; each screen's own modules go into a text block of their own, which the page
// runs on first need (app/foundation/chunks.js). A screen's descriptor names its code as
// `load: () => import('./file.js')`; the build replaces that with the block's loader.
//
// Every module is bundled exactly once: into the main script when the shell reaches it or when more
// than one screen does, else into the one screen's block. Blocks read the main script's modules
// through the registry that the main script fills at its end.
import path from 'node:path';
import { readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

const LOAD = /\(\)\s*=>\s*import\(\s*(['"])(\.\.?\/[^'"]+)\1\s*\)/g;
const SCREEN_FILE = /(^|\/)screens?\.js$/;
const RUNTIME = 'app/foundation/chunks.js';

const posix = (p) => p.split(path.sep).join('/');

/** The import graph of the page from one esbuild metafile: key → [{ to, lazy }]. */
function importGraph(metafile) {
  const graph = new Map();
  for (const [key, input] of Object.entries(metafile.inputs)) {
    graph.set(key, input.imports.filter((i) => !i.external).map((i) => ({ to: i.path, kind: i.kind })));
  }
  return graph;
}

function closure(graph, start, { skip = () => false, stop = new Set() } = {}) {
  const seen = new Set();
  const todo = [start];
  while (todo.length) {
    const key = todo.pop();
    if (seen.has(key) || stop.has(key)) continue;
    seen.add(key);
    for (const edge of graph.get(key) || []) if (!skip(key, edge)) todo.push(edge.to);
  }
  return seen;
}

/**
 * The plan: which screen loads become blocks (screen file → [{ spec, key }]), the main script's
 * modules, and each block's own modules.
 */
export function planChunks(metafile, root, entryKey) {
  const graph = importGraph(metafile);
  const loads = new Map();
  const targets = new Set();
  for (const key of graph.keys()) {
    if (!SCREEN_FILE.test(key) || !key.startsWith('app/')) continue;
    const text = readFileSync(path.join(root, key), 'utf8');
    const found = [...text.matchAll(LOAD)].map((m) => ({ spec: m[2], key: path.posix.normalize(path.posix.join(path.posix.dirname(key), m[2])) }));
    for (const edge of graph.get(key)) {
      if (edge.kind === 'dynamic-import' && !found.some((f) => f.key === edge.to)) {
        throw new Error(`${key}: a screen's code is loaded as load: () => import('./file.js'), found another form for ${edge.to}`);
      }
    }
    if (found.length) loads.set(key, found);
    for (const f of found) targets.add(f.key);
  }
  const lazy = (from, edge) => edge.kind === 'dynamic-import' && targets.has(edge.to) && loads.has(from);
  const main = closure(graph, entryKey, { skip: lazy });
  const reach = new Map([...targets].map((t) => [t, closure(graph, t, { skip: lazy, stop: main })]));
  const count = new Map();
  for (const keys of reach.values()) for (const k of keys) count.set(k, (count.get(k) || 0) + 1);
  const core = new Set([...main, ...[...count].filter(([, n]) => n > 1).map(([k]) => k)]);
  const own = new Map([...reach].map(([t, keys]) => [t, new Set([...keys].filter((k) => !core.has(k)))]));
  // what the blocks read from the main script: the modules their own modules import, and targets kept in it
  const exported = new Set();
  for (const [t, keys] of own) {
    if (core.has(t)) exported.add(t);
    for (const k of keys) for (const edge of graph.get(k) || []) if (core.has(edge.to)) exported.add(edge.to);
  }
  return { loads, targets: [...targets].sort(), core, own, exported: [...exported].sort() };
}

const ident = (i) => `m${i}`;

/** The parts whose screens start-up needs (descriptor `startup`): read from the descriptors themselves. */
async function startUpTargets(plan, root) {
  const out = new Set();
  for (const [key, found] of plan.loads) {
    const descriptors = [(await import(pathToFileURL(path.join(root, key)).href)).default].flat();
    for (const d of descriptors) {
      const spec = typeof d?.load === 'function' && String(d.load).match(/import\(\s*(['"])([^'"]+)\1/)?.[2];
      const target = spec && found.find((f) => f.spec === spec)?.key;
      if (target && d.startup) out.add(target);
    }
  }
  return out;
}

/**
 * Builds the main script and the screens' parts. `options` are the esbuild options of the main
 * script (bundle, format iife, define, minify …). Answers { main: text, chunks: [{ key, text, startUp }] }.
 */
export async function buildSplit(build, { root, entry, options }) {
  const entryKey = posix(path.relative(root, entry));
  const graphBuild = await build({ ...options, entryPoints: [entry], minify: false, metafile: true, write: false, absWorkingDir: root, logLevel: 'silent' });
  const plan = planChunks(graphBuild.metafile, root, entryKey);
  const abs = (key) => path.join(root, key);

  const screenLoads = {
    name: 'voxamel-screen-loads',
    setup(b) {
      b.onLoad({ filter: SCREEN_FILE }, (args) => {
        const key = posix(path.relative(root, args.path));
        const found = plan.loads.get(key);
        if (!found) return undefined;
        const text = readFileSync(args.path, 'utf8').replace(LOAD, (_m, _q, spec) => {
          const target = path.posix.normalize(path.posix.join(path.posix.dirname(key), spec));
          return `__chunkLoader(${JSON.stringify(target)})`;
        });
        return { contents: `import { chunkLoader as __chunkLoader } from ${JSON.stringify(abs(RUNTIME))};\n${text}`, loader: 'js', resolveDir: path.dirname(args.path) };
      });
    },
  };
  // A build's entry written here: `voxamel:<name>` answers `contents`.
  const generatedEntry = (b, name, contents) => {
    b.onResolve({ filter: new RegExp(`^voxamel:${name}$`) }, () => ({ path: name, namespace: 'voxamel' }));
    b.onLoad({ filter: /.*/, namespace: 'voxamel' }, () => ({ resolveDir: root, loader: 'js', contents }));
  };
  const mainEntry = {
    name: 'voxamel-main-entry',
    setup(b) {
      generatedEntry(b, 'main', [
        `import ${JSON.stringify(entry)};`,
        `import { registerModules } from ${JSON.stringify(abs(RUNTIME))};`,
        ...plan.exported.map((k, i) => `import * as ${ident(i)} from ${JSON.stringify(abs(k))};`),
        `registerModules({ ${plan.exported.map((k, i) => `${JSON.stringify(k)}: ${ident(i)}`).join(', ')} });`,
      ].join('\n'));
    },
  };
  const mainBuild = build({ ...options, entryPoints: ['voxamel:main'], metafile: true, write: false, absWorkingDir: root, plugins: [mainEntry, screenLoads] });

  // The export names of each module the parts read: a part binds them once, when it runs (the page's
  // modules export constants and functions only, which keep their value once the main script has run).
  const exportNames = new Map(await Promise.all(plan.exported.map(async (key) => {
    if (/^export \*/m.test(readFileSync(abs(key), 'utf8'))) throw new Error(`${key}: a module read by a screen's part names its exports (no export *)`);
    const out = await build({ entryPoints: [abs(key)], bundle: false, write: false, metafile: true, format: 'esm', absWorkingDir: root, logLevel: 'silent' });
    return [key, Object.values(out.metafile.outputs)[0].exports];
  })));
  const bindings = (key) => {
    const names = exportNames.get(key) || [];
    const locals = names.map((n, i) => `e${i}`);
    return [
      `const m = globalThis.__voxamelChunks.modules[${JSON.stringify(key)}];`,
      names.length ? `const { ${names.map((n, i) => `${JSON.stringify(n)}: ${locals[i]}`).join(', ')} } = m;` : '',
      names.length ? `export { ${names.map((n, i) => `${locals[i]} as ${n === 'default' ? 'default' : JSON.stringify(n)}`).join(', ')} };` : '',
    ].join('\n');
  };

  const chunkBuild = (target) => {
    const fromMain = {
      name: 'voxamel-from-main',
      setup(b) {
        generatedEntry(b, 'chunk', `import * as exports from ${JSON.stringify(abs(target))};\nglobalThis.__voxamelChunks.define(${JSON.stringify(target)}, exports);`);
        b.onResolve({ filter: /.*/ }, async (args) => {
          if (args.pluginData === 'resolving' || args.namespace === 'main-module') return undefined;
          const found = await b.resolve(args.path, { kind: args.kind, importer: args.importer, resolveDir: args.resolveDir, pluginData: 'resolving' });
          if (found.errors.length || found.external) return found.errors.length ? { errors: found.errors } : found;
          const key = posix(path.relative(root, found.path));
          return plan.core.has(key) ? { path: key, namespace: 'main-module' } : found;
        });
        b.onLoad({ filter: /.*/, namespace: 'main-module' }, (args) => ({ loader: 'js', contents: bindings(args.path) }));
      },
    };
    return build({ ...options, entryPoints: ['voxamel:chunk'], metafile: true, write: false, absWorkingDir: root, plugins: [fromMain] });
  };
  const [mainOut, ...chunkOuts] = await Promise.all([mainBuild, ...plan.targets.map(chunkBuild)]);

  // every module in exactly one place
  const placed = new Map();
  const place = (where, metafile) => {
    for (const key of Object.keys(metafile.inputs)) {
      if (key.includes(':')) continue; // the build's own virtual modules
      if (placed.has(key)) throw new Error(`${key} is bundled twice (${placed.get(key)} and ${where})`);
      placed.set(key, where);
    }
  };
  place('the main script', mainOut.metafile);
  chunkOuts.forEach((out, i) => place(plan.targets[i], out.metafile));
  for (const key of plan.exported) {
    if (placed.get(key) !== 'the main script') throw new Error(`${key} is read by a screen's block but is not in the main script`);
  }
  const atStartUp = await startUpTargets(plan, root);
  return {
    main: mainOut.outputFiles[0].text,
    chunks: chunkOuts.map((out, i) => ({ key: plan.targets[i], text: out.outputFiles[0].text, startUp: atStartUp.has(plan.targets[i]) })),
    plan,
  };
}
