#!/usr/bin/env node
// Figures of the web build in headless Chromium (WebGL 2 on SwiftShader, the CPU):
//   - the site's sizes: the program's files raw, gzipped and brotli (the copies the server sends),
//     and the bytes a first visit takes on the wire;
//   - load time: from the navigation to the first frame the game ran (median of cold loads,
//     each in a fresh browser: nothing cached, no saved data), on loopback and on an emulated
//     phone network (10 Mbit/s, 40 ms: DevTools' network emulation), and on a second visit with
//     the network off (the service worker's copy);
//   - frames a second of a windowed game (the built-in player driving) over a few seconds, at
//     360x640 and at 720x1280, paced by the display and unpaced, and on a phone's screen
//     (390x844 at device scale 3, touch).
// Builds the site first (scripts/web --build-only) and installs the test packages when missing.
// Prints a table; with --rows prints bench/run's ROW lines instead.
// Environment: WEB_BENCH_SECONDS (default 5 per frame-rate window), WEB_BENCH_LOADS (default 3).
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const rowsOnly = process.argv.includes('--rows');
const seconds = Number(process.env.WEB_BENCH_SECONDS || 5);
const loads = Math.max(1, Number(process.env.WEB_BENCH_LOADS || 3));
const firstFrameGoalMs = 3000;       // on loopback
const slowFirstFrameGoalMs = 2000;   // at 10 Mbit/s and 40 ms
const gzippedGoalBytes = 2e6;        // 2 MB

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
const { openBrowser, serveSite, siteDir, slowNetwork, waitForFrames, waitInPage } = await import('../web/tests/support.mjs');

const rows = []; // [figure, ours, target]
const mb = bytes => `${(bytes / 1e6).toFixed(2)} MB`;

// Sizes: the files the page loads (the program's, by their hashed names, and the page).
let total = 0, totalGzipped = 0, totalBrotli = 0;
const loaded = [...readdirSync(siteDir).filter(name => /^roofshot\.[0-9a-f]{12}\.(wasm|js|data)$/.test(name)).sort(), 'index.html'];
for (const file of loaded) {
  const size = name => statSync(path.join(siteDir, name)).size;
  const [raw, gzipped, brotli] = [size(file), size(`${file}.gz`), size(`${file}.br`)];
  total += raw;
  totalGzipped += gzipped;
  totalBrotli += brotli;
  rows.push([`${file.replace(/\.[0-9a-f]{12}\./, '.')}: raw / gzip / brotli`, `${mb(raw)} / ${mb(gzipped)} / ${mb(brotli)}`, '-']);
}
rows.push(['the page\'s files: raw / gzip / brotli', `${mb(total)} / ${mb(totalGzipped)} / ${mb(totalBrotli)}`,
  `gzip <= ${mb(gzippedGoalBytes)}: ${totalGzipped <= gzippedGoalBytes ? 'met' : 'MISSED'}`]);

// The first frame of a page: the page notes the time of the first animation frame at which the
// game has run a frame; performance.now() counts from the navigation's start.
async function watchFirstFrame(page) {
  await page.addInitScript(() => {
    const watch = () => {
      if (window.roofshotStarted !== undefined && Module._roofshot_frames() >= 1) window.roofshotFirstFrame = performance.now();
      else requestAnimationFrame(watch);
    };
    requestAnimationFrame(watch);
  });
}
const median = list => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

const site = await serveSite();
try {
  // Load time on loopback.
  const firstFrame = [], mainCalled = [];
  for (let i = 0; i < loads; i++) {
    const browser = await openBrowser({ width: 360, height: 640 });
    try {
      await watchFirstFrame(browser.page);
      await browser.page.goto(site.url());
      const at = await waitInPage(browser.page, 'the first frame', () => window.roofshotFirstFrame, undefined, 60000);
      firstFrame.push(at);
      mainCalled.push(await browser.page.evaluate(() => window.roofshotStarted));
    } finally {
      await browser.close();
    }
  }
  rows.push([`page start (main called), median of ${loads}`, `${median(mainCalled).toFixed(0)} ms`, '-']);
  rows.push([`first frame after navigation, median of ${loads}`, `${median(firstFrame).toFixed(0)} ms`,
    `<= ${firstFrameGoalMs} ms: ${median(firstFrame) <= firstFrameGoalMs ? 'met' : 'MISSED'}`]);

  // A first visit on a phone's network: 10 Mbit/s, 40 ms. The bytes on the wire are what the
  // browser's resource timing counts (headers and bodies as sent, compressed).
  const slowFirstFrame = [], wire = [];
  let encodings = '';
  for (let i = 0; i < loads; i++) {
    const browser = await openBrowser({ width: 390, height: 844, touch: true });
    try {
      const { page, context } = browser;
      await watchFirstFrame(page);
      const cdp = await slowNetwork(context, page, 10, 40);
      const sent = new Map();
      cdp.on('Network.responseReceived', ({ response }) => {
        sent.set(new URL(response.url).pathname, response.headers['content-encoding'] || response.headers['Content-Encoding'] || 'none');
      });
      await page.goto(site.url());
      slowFirstFrame.push(await waitInPage(page, 'the first frame', () => window.roofshotFirstFrame, undefined, 120000));
      wire.push(await page.evaluate(() => [performance.getEntriesByType('navigation')[0], ...performance.getEntriesByType('resource')]
        .filter(e => new URL(e.name).origin === location.origin).reduce((sum, e) => sum + e.transferSize, 0)));
      encodings = [...sent].filter(([name]) => /^\/(roofshot\.|$)/.test(name))
        .map(([name, encoding]) => `${name.replace(/\.[0-9a-f]{12}\./, '.').slice(1) || 'index.html'} ${encoding}`).join(', ');
    } finally {
      await browser.close();
    }
  }
  rows.push([`bytes on the wire, first visit (${encodings})`, mb(median(wire)), '-']);
  rows.push([`first frame, first visit at 10 Mbit/s and 40 ms, median of ${loads}`, `${median(slowFirstFrame).toFixed(0)} ms`,
    `<= ${slowFirstFrameGoalMs} ms: ${median(slowFirstFrame) <= slowFirstFrameGoalMs ? 'met' : 'MISSED'}`]);

  // A second visit with the network off: the site's server is gone and the browser offline.
  {
    const own = await serveSite();
    const browser = await openBrowser({ width: 390, height: 844, touch: true });
    try {
      const { page, context } = browser;
      await watchFirstFrame(page);
      await page.goto(own.url());
      await waitInPage(page, 'the service worker', () => window.roofshotWorkerReady, undefined, 60000);
      await own.close();
      await context.setOffline(true);
      await page.goto(own.url());
      const at = await waitInPage(page, 'the first frame offline', () => window.roofshotFirstFrame, undefined, 60000);
      rows.push(['first frame, second visit with the network off', `${at.toFixed(0)} ms`, '-']);
    } finally {
      await browser.close();
      await own.close().catch(() => {});
    }
  }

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
  // A phone's screen: 390x844 CSS pixels at device scale 3 (the page draws at most at 2).
  {
    const browser = await openBrowser({ width: 390, height: 844, scale: 3, touch: true });
    try {
      const { page } = browser;
      await page.goto(site.url('--autoplay&--seed=1'));
      await waitForFrames(page, 60, 60000);
      const sample = () => page.evaluate(() => [Module._roofshot_frames(), performance.now(), Module.canvas.width, Module.canvas.height]);
      const [f0, t0] = await sample();
      await waitInPage(page, `${seconds} s of play`, end => performance.now() >= end, t0 + seconds * 1000, seconds * 1000 + 30000);
      const [f1, t1, w, h] = await sample();
      rows.push([`frames a second, 390x844 at device scale 3 (drawn ${w}x${h}), paced, ${seconds} s of play`,
        ((f1 - f0) / ((t1 - t0) / 1000)).toFixed(1), '-']);
    } finally {
      await browser.close();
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
