#!/usr/bin/env node
// Makes the web app's icons (web/icons/icon-192.png, icon-512.png) from the game's own drawing:
// the built-in player's car on the roofs, a frame of a headless run cut to a square below the HUD.
//   node tools/make-icons.mjs [path to a desktop build's roofshot]   (default build/test/app/roofshot)
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { cropScaled, decodePng, encodePng } from '../web/png.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const program = path.resolve(process.argv[2] || path.join(root, 'build/test/app/roofshot'));
const [width, height, frame] = [600, 1000, 480]; // the car in mid-drive, the track ahead of it
const shots = mkdtempSync(path.join(os.tmpdir(), 'roofshot-icons-'));
try {
  const run = spawnSync(program, ['--headless', '--autoplay', '--seed=3', `--resolution=${width}x${height}`,
    `--max-seconds=${(frame + 5) / 60}`, '--screenshot-dir', shots, '--screenshot-every', String(frame)],
  { stdio: ['ignore', 'ignore', 'inherit'], env: { ...process.env, ASAN_OPTIONS: 'intercept_tls_get_addr=0' } });
  if (run.status !== 0) throw new Error(`${program} failed (${run.error?.message ?? `exit status ${run.status}`})`);
  const image = decodePng(readFileSync(path.join(shots, `frame_${String(frame).padStart(6, '0')}.png`)));
  for (const size of [192, 512]) {
    const file = path.join(root, 'web/icons', `icon-${size}.png`);
    writeFileSync(file, encodePng(cropScaled(image, 0, 250, width, size)));
    console.log(`make-icons: ${path.relative(root, file)}`);
  }
} finally {
  rmSync(shots, { recursive: true, force: true });
}
