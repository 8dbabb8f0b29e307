// Bundles the page into one self-contained document: build/app/index.html (script and styles
// inline, the security policy in the head) plus its brotli copy for the desktop host, the hosting
// headers file, and the database setup script assembled from db/*.sql.
import { readFileSync, writeFileSync, mkdirSync, readdirSync, existsSync } from 'node:fs';
import { brotliCompressSync, deflateRawSync, constants as zc } from 'node:zlib';
import path from 'node:path';
import { loadConfig, ROOT } from '../scripts/config.mjs';
import { contentSecurityPolicy, headersFile } from './csp.mjs';
import { pageDocument } from './shell/registry.js';
import { buildSplit } from './chunks.mjs';
import { pageDefines } from './defines.mjs';

const OUT = path.join(ROOT, 'build', 'app');

/** Writes only when the bytes differ, so an unchanged tree leaves timestamps (and the host build) alone. */
function writeIfChanged(file, data) {
  const buf = Buffer.isBuffer(data) ? data : Buffer.from(data);
  if (existsSync(file) && readFileSync(file).equals(buf)) return false;
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, buf);
  return true;
}

/** Base64 of raw deflate: what a packed page block carries (app/foundation/packed-text.js). */
const packed = (text) => deflateRawSync(Buffer.isBuffer(text) ? text : Buffer.from(text, 'utf8'), { level: 9 }).toString('base64');
const PACKED = 'data-packed="deflate-raw"';

const brotli = (buf) =>
  brotliCompressSync(buf, {
    params: { [zc.BROTLI_PARAM_QUALITY]: 11, [zc.BROTLI_PARAM_SIZE_HINT]: buf.length, [zc.BROTLI_PARAM_MODE]: zc.BROTLI_MODE_TEXT },
  });

/** db/NN-name.sql in name order, concatenated: the setup script the page carries. */
export function setupScript() {
  const dir = path.join(ROOT, 'db');
  const files = existsSync(dir) ? readdirSync(dir).filter((f) => /^\d\d-[\w-]+\.sql$/.test(f)).sort() : [];
  return files.map((f) => readFileSync(path.join(dir, f), 'utf8').replace(/\s*$/, '\n')).join('\n');
}

/**
 * Builds the page into `out` (build/app unless given) with the settings of config/voxamel.conf and
 * `env`; tests build a copy with other settings (for example VOXAMEL_EXTRA_PROJECT_ORIGINS) this way.
 */
export async function buildPage({ out = OUT, env = process.env } = {}) {
  const cfg = loadConfig(env);
  if ((cfg.VOXAMEL_VAULT_PEPPER || '').length !== 26) throw new Error('VOXAMEL_VAULT_PEPPER must be 26 characters');
  const sql = setupScript();
  writeIfChanged(path.join(ROOT, 'build', 'voxamel-supabase-setup.sql'), sql);

  const entry = path.join(ROOT, 'app', 'shell', 'main.js');
  const lib = path.join(ROOT, 'app', 'cloud', 'supabase-lib.js');
  const css = path.join(ROOT, 'app', 'styles', 'main.css');
  // Loaded here, not at the top: esbuild costs a few hundred milliseconds to load, and tests that only
  // read setupScript() do not need it.
  const { build } = await import('esbuild');
  const [split, libJs, style] = await Promise.all([
    // the start-up script, and each screen's own code apart (see app/chunks.mjs)
    buildSplit(build, {
      root: ROOT,
      entry,
      options: { bundle: true, format: 'iife', target: ['es2022'], minify: true, legalComments: 'none', charset: 'utf8', define: pageDefines(cfg), logLevel: 'warning' },
    }),
    // The client library runs on first need, from a text block (see Cloud.loadClientLibrary).
    build({
      entryPoints: [lib], bundle: true, write: false, format: 'iife', target: ['es2022'],
      minify: true, legalComments: 'none', charset: 'utf8', logLevel: 'warning',
    }),
    existsSync(css)
      ? build({ entryPoints: [css], bundle: true, write: false, minify: true, charset: 'utf8', logLevel: 'warning', loader: { '.svg': 'dataurl', '.woff2': 'dataurl' } })
      : { outputFiles: [{ text: '' }] },
  ]);

  const template = pageDocument(readFileSync(path.join(ROOT, 'app', 'index.html'), 'utf8'));
  const meta = `<meta http-equiv="Content-Security-Policy" content="${contentSecurityPolicy(cfg, { forMeta: true })}">`;
  // Inline script text must not close its own element.
  const inline = (text) => text.replace(/<\/(script)/gi, '<\\/$1');
  const script = inline(split.main);
  // The screens' parts in two blocks carried as they are: those start-up runs (the block goes once
  // they have run) and those run on first use. Packing the latter cost page weight (a packed block
  // compresses less well) and saved no measurable start-up time: the browser only reads a text block.
  // Lengths count characters.
  const screens = [true, false].map((startUp) => {
    const texts = split.chunks.filter((c) => c.startUp === startUp).map((c) => [c.key, inline(c.text)]);
    return `<script type="text/plain" data-chunks="${texts.map(([key, text]) => `${key}:${text.length}`).join(',')}">${texts.map(([, text]) => text).join('')}</script>`;
  }).join('\n');
  const library = packed(libJs.outputFiles[0].text);
  const setup = packed(sql);
  const html = template
    .replace('<!-- @csp -->', () => meta)
    .replace('<!-- @styles -->', () => `<style>${style.outputFiles[0].text}</style>`)
    .replace('<!-- @script -->', () => [
      `<script type="text/plain" id="voxamel-sb-lib" ${PACKED}>${library}</script>`,
      `<script type="text/plain" id="voxamel-setup-sql" ${PACKED}>${setup}</script>`,
      screens,
      `<script>${script}</script>`,
    ].join('\n'));
  for (const marker of ['@csp', '@styles', '@script']) {
    if (html.includes(`<!-- ${marker} -->`)) throw new Error(`index.html: marker ${marker} left unreplaced`);
  }

  const changed = writeIfChanged(path.join(out, 'index.html'), html);
  if (changed || !existsSync(path.join(out, 'index.html.br'))) writeIfChanged(path.join(out, 'index.html.br'), brotli(Buffer.from(html)));
  const headers = headersFile(cfg);
  writeIfChanged(path.join(out, '_headers'), headers);
  writeIfChanged(path.join(out, '_headers.br'), brotli(Buffer.from(headers)));
  const raw = Buffer.byteLength(html);
  const br = readFileSync(path.join(out, 'index.html.br')).length;
  console.log(`page: ${path.relative(ROOT, path.join(out, 'index.html'))} ${(raw / 1024).toFixed(1)} KiB, brotli ${(br / 1024).toFixed(1)} KiB${changed ? '' : ' (unchanged)'}`);
}

if (import.meta.url === `file://${process.argv[1]}`) {
  buildPage().catch((e) => {
    console.error(e.message || e);
    process.exit(1);
  });
}
