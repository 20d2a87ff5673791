#!/usr/bin/env node
// Figures of the web build in headless Chromium (WebGL 2 on SwiftShader, the CPU):
//   - load time: from the navigation to the first frame the game ran (median of cold loads,
//     each in a fresh browser: nothing cached, no saved data);
//   - frames a second of a windowed game (the built-in player driving) over a few seconds, at
//     360x640 and at 720x1280, paced by the display and unpaced;
//   - the sizes of roofshot.wasm, roofshot.js and roofshot.data, raw and gzipped (-9), and all.
// Builds the site first (scripts/web --build-only) and installs the test packages when missing.
// Prints a table; with --rows prints bench/run's ROW lines instead.
// Environment: WEB_BENCH_SECONDS (default 5 per frame-rate window), WEB_BENCH_LOADS (default 3).
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const rowsOnly = process.argv.includes('--rows');
const seconds = Number(process.env.WEB_BENCH_SECONDS || 5);
const loads = Math.max(1, Number(process.env.WEB_BENCH_LOADS || 3));
const firstFrameGoalMs = 3000;
const gzippedGoalBytes = 3e6; // 3 MB

function step(what, program, args, cwd = root) {
  console.error(`bench/web: ${what}`);
  const result = spawnSync(program, args, { cwd, stdio: ['ignore', process.stderr, process.stderr] });
  if (result.status !== 0) {
    console.error(`bench/web: ${what} failed (${result.error?.message ?? `exit status ${result.status}`})`);
    process.exit(1);
  }
}

step('building the site', path.join(root, 'scripts/web'), ['--build-only']);
const tests = path.join(root, 'web/tests');
if (!existsSync(path.join(tests, 'node_modules/playwright-core'))) {
  step('installing the test packages', 'npm', ['ci', '--no-audit', '--no-fund'], tests);
}
const { openBrowser, serveSite, siteDir, waitForFrames, waitInPage } = await import('../web/tests/support.mjs');

const rows = []; // [figure, ours, target]
const mb = bytes => `${(bytes / 1e6).toFixed(2)} MB`;

// Sizes.
let total = 0, totalGzipped = 0;
for (const file of ['roofshot.wasm', 'roofshot.js', 'roofshot.data']) {
  const bytes = readFileSync(path.join(siteDir, file));
  const gzipped = zlib.gzipSync(bytes, { level: 9 }).length;
  total += bytes.length;
  totalGzipped += gzipped;
  rows.push([`${file}: raw / gzipped`, `${mb(bytes.length)} / ${mb(gzipped)}`, '-']);
}
rows.push(['all three: raw / gzipped', `${mb(total)} / ${mb(totalGzipped)}`,
  `gzipped < ${mb(gzippedGoalBytes)}: ${totalGzipped < gzippedGoalBytes ? 'met' : 'MISSED'}`]);

const site = await serveSite();
try {
  // Load time. The page notes the time of the first animation frame at which the game has run a
  // frame; performance.now() counts from the navigation's start.
  const firstFrame = [], mainCalled = [];
  for (let i = 0; i < loads; i++) {
    const browser = await openBrowser({ width: 360, height: 640 });
    try {
      await browser.page.addInitScript(() => {
        const watch = () => {
          if (window.roofshotStarted !== undefined && Module._roofshot_frames() >= 1) window.roofshotFirstFrame = performance.now();
          else requestAnimationFrame(watch);
        };
        requestAnimationFrame(watch);
      });
      await browser.page.goto(site.url());
      const at = await waitInPage(browser.page, 'the first frame', () => window.roofshotFirstFrame, undefined, 60000);
      firstFrame.push(at);
      mainCalled.push(await browser.page.evaluate(() => window.roofshotStarted));
    } finally {
      await browser.close();
    }
  }
  const median = list => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
  rows.push([`page start (main called), median of ${loads}`, `${median(mainCalled).toFixed(0)} ms`, '-']);
  rows.push([`first frame after navigation, median of ${loads}`, `${median(firstFrame).toFixed(0)} ms`,
    `<= ${firstFrameGoalMs} ms: ${median(firstFrame) <= firstFrameGoalMs ? 'met' : 'MISSED'}`]);

  // Frame rate of a windowed game, the built-in player driving: paced by the display as a phone's
  // browser paces it (60 Hz here), and unpaced (no frame-rate limit, no vsync), which shows how
  // much time a frame leaves to spare.
  for (const [width, height] of [[360, 640], [720, 1280]]) {
    for (const [pacing, extraArgs] of [['paced', []], ['unpaced', ['--disable-frame-rate-limit', '--disable-gpu-vsync']]]) {
      const browser = await openBrowser({ width, height, extraArgs });
      try {
        const { page } = browser;
        await page.goto(site.url('--autoplay&--seed=1'));
        await waitForFrames(page, 60, 60000);
        const sample = () => page.evaluate(() => [Module._roofshot_frames(), performance.now()]);
        const [f0, t0] = await sample();
        await waitInPage(page, `${seconds} s of play`, end => performance.now() >= end, t0 + seconds * 1000,
          seconds * 1000 + 30000);
        const [f1, t1] = await sample();
        rows.push([`frames a second, windowed ${width}x${height}, ${pacing}, ${seconds} s of play`,
          ((f1 - f0) / ((t1 - t0) / 1000)).toFixed(1), '-']);
      } finally {
        await browser.close();
      }
    }
  }
} finally {
  await site.close();
}

const label = 'web: ';
if (rowsOnly) {
  for (const [figure, ours, target] of rows) console.log(`ROW\t${label}${figure}\t${ours}\t-\t-\t${target}`);
} else {
  const head = ['figure', 'ours', 'target'];
  const widths = head.map((h, i) => Math.max(h.length, ...rows.map(r => r[i].length)));
  const line = cells => cells.map((c, i) => (i === 1 ? c.padStart(widths[i]) : c.padEnd(widths[i]))).join(' | ');
  console.log('The web build in headless Chromium (WebGL 2 on SwiftShader)');
  console.log(line(head));
  console.log(widths.map(w => '-'.repeat(w)).join('-|-'));
  for (const r of rows) console.log(line(r));
}
