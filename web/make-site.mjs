#!/usr/bin/env node
// Makes the published site from the linked program: a folder that holds only what the page loads.
//   node web/make-site.mjs <the folder roofshot.js was linked into> <the site folder>
// The site folder is made anew each time (nothing of an earlier build is left in it).
import { copyFileSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const web = path.dirname(fileURLToPath(import.meta.url));
const [from, out] = process.argv.slice(2);
if (!from || !out) {
  console.error('usage: make-site.mjs <program folder> <site folder>');
  process.exit(2);
}

const program = ['roofshot.js', 'roofshot.wasm', 'roofshot.data'];
for (const file of program) readFileSync(path.join(from, file)); // fails with the missing file's name

rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });
for (const file of program) copyFileSync(path.join(from, file), path.join(out, file));
writeFileSync(path.join(out, 'index.html'), readFileSync(path.join(web, 'index.html')));
