#!/usr/bin/env node
// Makes the published site from the linked program: a folder that holds only what the page loads.
//   node web/make-site.mjs <the folder roofshot.js was linked into> <the site folder>
// The site folder is made anew each time (nothing of an earlier build is left in it):
//   index.html, sw.js, manifest.webmanifest   fixed names: a browser revalidates them
//   roofshot.<hash>.js/.wasm/.data, icon-<size>.<hash>.png   named by their content: never change
// index.html learns the hashed names (its `const site = ...` line), the service worker the list of
// files and the deployment's version. Each file but the PNGs has a gzip (.gz) and a brotli (.br)
// copy next to it, for a server to send instead (web/serve.mjs, or nginx as web/nginx.conf shows).
import { createHash } from 'node:crypto';
import { constants as zlibConstants, brotliCompressSync, gzipSync } from 'node:zlib';
import { mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const web = path.dirname(fileURLToPath(import.meta.url));
const [from, out] = process.argv.slice(2);
if (!from || !out) {
  console.error('usage: make-site.mjs <program folder> <site folder>');
  process.exit(2);
}

const themeColour = '#b8defd'; // the sky over the roofs, as the icons show it

const hashOf = bytes => createHash('sha256').update(bytes).digest('hex').slice(0, 12);
const written = new Map(); // name in the site -> bytes

// A file named by its content: stem.<hash>.ext.
function hashedName(name, bytes) {
  const dot = name.indexOf('.');
  return `${name.slice(0, dot)}.${hashOf(bytes)}${name.slice(dot)}`;
}
function add(name, bytes) {
  written.set(name, Buffer.isBuffer(bytes) ? bytes : Buffer.from(bytes));
  return name;
}

// Replaces the one line of text that starts with `marker` by marker + value + ';'.
function fill(text, marker, value, file) {
  const lines = text.split('\n');
  const at = lines.findIndex(line => line.trimStart().startsWith(marker));
  if (at < 0 || lines.findIndex((line, i) => i > at && line.trimStart().startsWith(marker)) >= 0) {
    throw new Error(`${file} needs exactly one line starting with "${marker}"`);
  }
  const indent = lines[at].slice(0, lines[at].indexOf(marker));
  lines[at] = `${indent}${marker}${JSON.stringify(value)}; // filled in by make-site.mjs`;
  return lines.join('\n');
}

// The program.
const program = {};
for (const file of ['roofshot.js', 'roofshot.wasm', 'roofshot.data']) {
  const bytes = readFileSync(path.join(from, file));
  program[file] = { name: add(hashedName(file, bytes), bytes), bytes: bytes.length };
}

// The icons (web/icons: the game's own drawing, made by tools/make-icons).
const icons = readdirSync(path.join(web, 'icons')).filter(name => /^icon-\d+\.png$/.test(name)).sort()
  .map(name => {
    const bytes = readFileSync(path.join(web, 'icons', name));
    const size = Number(/\d+/.exec(name)[0]);
    return { src: add(hashedName(name, bytes), bytes), sizes: `${size}x${size}`, type: 'image/png', size };
  });
if (icons.length === 0) throw new Error('no icons in web/icons');

add('manifest.webmanifest', JSON.stringify({
  name: 'Roofshot',
  short_name: 'Roofshot',
  description: 'Drive over the roofs, shoot the enemies, land on the platform.',
  id: './',
  start_url: './',
  scope: './',
  display: 'standalone',
  orientation: 'portrait',
  background_color: '#000000',
  theme_color: themeColour,
  icons: icons.flatMap(({ src, sizes, type }) => [
    { src, sizes, type, purpose: 'any' },
    { src, sizes, type, purpose: 'maskable' },
  ]),
}, null, 2) + '\n');

const largestIcon = icons[icons.length - 1];
let page = readFileSync(path.join(web, 'index.html'), 'utf8');
page = fill(page, 'const site = ', {
  files: Object.fromEntries(Object.entries(program).map(([file, { name }]) => [file, name])),
  bytes: Object.fromEntries(Object.entries(program).map(([file, { bytes }]) => [file, bytes])),
}, 'web/index.html');
const replaceAll = (text, from, to) => {
  if (!text.includes(from)) throw new Error(`web/index.html needs "${from}"`);
  return text.replaceAll(from, to);
};
page = replaceAll(page, 'href="icon.png"', `href="${largestIcon.src}"`);
page = replaceAll(page, 'content="theme-colour"', `content="${themeColour}"`);
add('index.html', page);

// The worker caches the page, the manifest and every file named by its content; its version is
// the hash of all of them, so a new deployment is a new worker.
const cached = ['', 'manifest.webmanifest', ...[...written.keys()].filter(name => /\.[0-9a-f]{12}\./.test(name))];
const version = hashOf(Buffer.concat(cached.map(name => written.get(name || 'index.html'))));
add('sw.js', fill(readFileSync(path.join(web, 'sw.js'), 'utf8'), 'const site = ', { version, files: cached }, 'web/sw.js'));

rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });
for (const [name, bytes] of written) {
  writeFileSync(path.join(out, name), bytes);
  if (name.endsWith('.png')) continue;
  const gzipped = gzipSync(bytes, { level: 9 });
  const brotli = brotliCompressSync(bytes, { params: {
    [zlibConstants.BROTLI_PARAM_QUALITY]: zlibConstants.BROTLI_MAX_QUALITY,
    [zlibConstants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
  } });
  writeFileSync(path.join(out, `${name}.gz`), gzipped);
  writeFileSync(path.join(out, `${name}.br`), brotli);
}
