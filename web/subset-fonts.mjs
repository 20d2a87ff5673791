#!/usr/bin/env node
// Cuts the two DejaVu faces the game draws with down to the glyphs the game can show, for the web
// build's data file (1.47 MB of fonts become a small part of that):
//   node web/subset-fonts.mjs <font folder> <out folder> <text folder>...
// Kept: Latin (with Latin-1 and Extended-A), the common punctuation and symbols, and every
// character that appears in the text folders (the game's assets and sources: the game shows no
// text from elsewhere, such as player names), so every text the game has stays drawable. A code
// point the faces lack shows as '?' as before. The 'kern' table stays: the game kerns with it.
// The hinting programs go: the game draws its glyphs as distance fields cut at 96 pixels, where
// hinting does not show.
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

const [fonts, out, ...textDirs] = process.argv.slice(2);
if (!fonts || !out || textDirs.length === 0) {
  console.error('usage: subset-fonts.mjs <font folder> <out folder> <text folder>...');
  process.exit(2);
}

const ranges = [
  'U+0020-007E', 'U+00A0-017F', // Latin, Latin-1, Latin Extended-A
  'U+2010-2027', 'U+2030-203A', 'U+20AC', 'U+2122', 'U+2190-2193', 'U+2212', 'U+FFFD',
];

// Every character of the text files under dir (JSON, C++ sources and headers).
function charactersIn(dir, found) {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const file = path.join(dir, entry.name);
    if (entry.isDirectory()) charactersIn(file, found);
    else if (/\.(json|cpp|h|md)$/.test(entry.name)) for (const c of readFileSync(file, 'utf8')) found.add(c);
  }
  return found;
}
const seen = new Set();
for (const dir of textDirs) charactersIn(dir, seen);
const text = [...seen].filter(c => c.codePointAt(0) > 0x7e).sort().join('');

mkdirSync(out, { recursive: true });
const textFile = path.join(out, 'characters.txt');
writeFileSync(textFile, text + '\n');
for (const face of ['DejaVuSans.ttf', 'DejaVuSans-Bold.ttf']) {
  const run = spawnSync('pyftsubset', [path.join(fonts, face), `--output-file=${path.join(out, face)}`,
    `--unicodes=${ranges.join(',')}`, `--text-file=${textFile}`, '--legacy-kern', '--layout-features=*', '--no-hinting',
    '--notdef-outline', '--name-IDs=*'], { stdio: ['ignore', 'inherit', 'inherit'] });
  if (run.status !== 0) {
    console.error(`subset-fonts: pyftsubset failed for ${face} (${run.error?.message ?? `exit status ${run.status}`}); ` +
      'scripts/bootstrap web installs it (fonttools)');
    process.exit(1);
  }
}
