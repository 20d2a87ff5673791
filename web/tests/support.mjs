// What the browser tests and the web figures share: the built site served on loopback, headless
// Chromium (Debian's, through playwright-core) rendering WebGL on SwiftShader, waits that fail with
// the page's log, and a small PNG reader for checking what a screenshot shows.
import { spawn } from 'node:child_process';
import { accessSync, constants, mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import puppeteer from 'puppeteer-core';
import { siteServer } from '../serve.mjs';
export { decodePng } from '../png.mjs';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
// The site scripts/web --build-only builds (ROOFSHOT_WEB_SITE names another one).
export const siteDir = path.resolve(process.env.ROOFSHOT_WEB_SITE || path.join(root, 'build/web/game/site'));
export const shotsDir = path.join(root, 'build/web/test-shots');

// --- the site on loopback -----------------------------------------------------------------------

// Serves dir on 127.0.0.1 at a free port (or at `port`: the same origin again), with the server
// scripts/web uses (web/serve.mjs).
export async function serveSite(dir = siteDir, { port = 0 } = {}) {
  for (const file of ['index.html', 'sw.js', 'manifest.webmanifest']) {
    try {
      statSync(path.join(dir, file));
    } catch {
      throw new Error(`${path.join(dir, file)} is missing: build the site first (scripts/web --build-only)`);
    }
  }
  const server = siteServer(dir);
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', resolve);
  });
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    port: server.address().port,
    url: (query = '') => `${origin}/${query ? '?' + query : ''}`,
    close: () => new Promise(resolve => { server.closeAllConnections(); server.close(resolve); }),
  };
}

// --- the browser --------------------------------------------------------------------------------

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      try {
        accessSync(candidate, constants.X_OK);
        return candidate;
      } catch { /* next */ }
    }
  }
  throw new Error('no chromium on PATH (scripts/bootstrap installs it)');
}

const chromiumArgs = [
  '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist',
  '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
  // a hidden or throttled page would slow the game's requestAnimationFrame loop
  '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
  '--disable-backgrounding-occluded-windows',
];

// A browser context with a user-data directory of its own (so IndexedDB is kept across reloads of
// it and never shared with another test). close() ends the browser and removes the directory.
// extraArgs: more Chromium switches (the figures run one browser without the display's pacing).
// scale: the device's pixel density (a phone's is 2 or 3).
export async function openBrowser({ width = 360, height = 640, extraArgs = [], touch = false, scale = 1 } = {}) {
  const userData = mkdtempSync(path.join(os.tmpdir(), 'roofshot-chromium-'));
  const context = await chromium.launchPersistentContext(userData, {
    executablePath: findChromium(),
    headless: true,
    args: [...chromiumArgs, ...extraArgs],
    viewport: { width, height },
    deviceScaleFactor: scale,
    ...(touch ? { hasTouch: true, isMobile: true } : {}),
  });
  const page = context.pages()[0] || await context.newPage();
  const errors = [];
  pageErrors.set(page, errors);
  page.on('pageerror', error => errors.push(`page error: ${error.message}`));
  page.on('crash', () => errors.push('the page crashed'));
  return {
    context,
    page,
    close: async () => {
      await context.close().catch(() => {});
      rmSync(userData, { recursive: true, force: true });
    },
  };
}

// DevTools' network emulation for the page: a phone's network of the given speed and latency.
export async function slowNetwork(context, page, megabits = 10, latencyMs = 40) {
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  await cdp.send('Network.emulateNetworkConditions', {
    offline: false, latency: latencyMs, downloadThroughput: megabits * 1e6 / 8, uploadThroughput: megabits * 1e6 / 8,
  });
  return cdp;
}

// --- Firefox -------------------------------------------------------------------------------------

// An X server of its own on a free display (headless Firefox gets no WebGL on this machine).
async function startXvfb() {
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  let errors = '';
  child.stderr.on('data', chunk => { errors += chunk; });
  const display = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`Xvfb did not start: ${errors}`)), 20000);
    let text = '';
    child.stdio[3].on('data', chunk => {
      text += chunk;
      if (text.includes('\n')) { clearTimeout(timer); resolve(`:${text.trim()}`); }
    });
    child.on('error', error => { clearTimeout(timer); reject(new Error(`Xvfb cannot run (scripts/bootstrap installs it): ${error.message}`)); });
    child.on('exit', code => { clearTimeout(timer); reject(new Error(`Xvfb stopped (${code}): ${errors}`)); });
  });
  return {
    display,
    stop: async () => {
      if (child.exitCode !== null) return;
      const exited = new Promise(resolve => child.once('exit', resolve));
      child.kill('SIGTERM');
      await exited;
    },
  };
}

export function findFirefox() {
  if (process.env.FIREFOX) return process.env.FIREFOX;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['firefox-esr', 'firefox']) {
      try {
        accessSync(path.join(dir, name), constants.X_OK);
        return path.join(dir, name);
      } catch { /* next */ }
    }
  }
  return null;
}

// Firefox (Debian's ESR) through WebDriver BiDi (puppeteer-core), in a window under an X server of
// its own, with a profile of its own. The page answers the same calls as a Chromium page here
// (evaluate, goto, screenshot); close() ends Firefox and the X server and removes the profile.
export async function openFirefox({ width = 360, height = 640 } = {}) {
  const executablePath = findFirefox();
  if (!executablePath) throw new Error('no firefox-esr on PATH (scripts/bootstrap test installs it)');
  const xvfb = await startXvfb();
  const profile = mkdtempSync(path.join(os.tmpdir(), 'roofshot-firefox-'));
  let browser;
  try {
    browser = await puppeteer.launch({
      browser: 'firefox',
      executablePath,
      headless: false,
      userDataDir: profile,
      env: { ...process.env, DISPLAY: xvfb.display, MOZ_HEADLESS: '' },
      defaultViewport: { width, height },
      extraPrefsFirefox: { 'webgl.force-enabled': true, 'media.autoplay.default': 0 },
    });
  } catch (error) {
    await xvfb.stop();
    rmSync(profile, { recursive: true, force: true });
    throw error;
  }
  const page = (await browser.pages())[0] || await browser.newPage();
  await page.setViewport({ width, height });
  const errors = [];
  pageErrors.set(page, errors);
  page.on('pageerror', error => errors.push(`page error: ${error.message}`));
  return {
    browser,
    page,
    screenshot: async () => Buffer.from(await page.screenshot()),
    close: async () => {
      await browser.close().catch(() => {});
      await xvfb.stop();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Script errors and crashes of each page, for failure messages.
const pageErrors = new WeakMap();

// The last lines the program (and the page) printed, and the page's script errors, for a failure
// message.
export async function logTail(page, lines = 40) {
  const errors = (pageErrors.get(page) || []).slice(-10);
  let text;
  try {
    const log = await page.evaluate(n => (window.roofshotLog || []).slice(-n), lines);
    text = log.length ? log.join('\n') : '(the page logged nothing)';
  } catch (error) {
    text = `(the page's log cannot be read: ${error.message})`;
  }
  return [text, ...errors].join('\n');
}

// Waits until fn(arg) is truthy in the page; on timeout, or when the program ended first, fails
// with what was waited for and the page's last log lines. Returns fn's value.
// afterEnd: the wait goes on after the program has ended (for what the page does then).
export async function waitInPage(page, what, fn, arg, timeoutMs, { afterEnd = false } = {}) {
  const started = Date.now();
  for (;;) {
    let value, failure;
    try {
      value = await page.evaluate(fn, arg);
    } catch (error) {
      failure = error.message; // the page is still loading or navigating: try again
    }
    if (value) return value;
    const exit = await page.evaluate(() => window.roofshotExit).catch(() => undefined);
    if (exit !== undefined && !afterEnd && !await page.evaluate(fn, arg).catch(() => false)) {
      throw new Error(`the program ${exit === -1 ? 'aborted' : `ended with exit code ${exit}`} while waiting for ` +
        `${what}; the page's log:\n${await logTail(page)}`);
    }
    if (Date.now() - started > timeoutMs) {
      throw new Error(`timed out after ${timeoutMs / 1000} s waiting for ${what}` +
        (failure ? ` (${failure})` : '') + `; the page's log:\n${await logTail(page)}`);
    }
    await new Promise(resolve => setTimeout(resolve, 100));
  }
}

// Frames the game has run (0 before its main was called: the module's functions answer only then).
export const frames = page => page.evaluate(() => (window.roofshotStarted !== undefined ? Module._roofshot_frames() : 0));

export function waitForFrames(page, count, timeoutMs) {
  return waitInPage(page, `${count} frames`, n => window.roofshotStarted !== undefined && Module._roofshot_frames() >= n,
    count, timeoutMs);
}

// Waits for the program to end and returns its exit code.
export async function waitForExit(page, timeoutMs) {
  await waitInPage(page, 'the program to end', () => window.roofshotExit !== undefined, undefined, timeoutMs);
  return page.evaluate(() => window.roofshotExit);
}

// A file of the page's file system as text, or null when it does not exist.
export function readPageFile(page, file) {
  return page.evaluate(name => {
    try {
      return Module.FS.readFile(name, { encoding: 'utf8' });
    } catch {
      return null;
    }
  }, file);
}

export function saveShot(name, png) {
  mkdirSync(shotsDir, { recursive: true });
  const file = path.join(shotsDir, name);
  writeFileSync(file, png);
  return file;
}

// --- a local tracker ----------------------------------------------------------------------------

// The tracker program of a desktop build (ROOFSHOT_TRACKER names the one to use); null when none
// is built.
export function findTracker() {
  if (process.env.ROOFSHOT_TRACKER) return path.resolve(process.env.ROOFSHOT_TRACKER);
  for (const dir of ['build/test', 'build/play', 'build-bench']) {
    const candidate = path.join(root, dir, 'tracker/roofshot-tracker');
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch { /* next */ }
  }
  return null;
}

function run(program, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '', err = '';
    child.stdout.on('data', chunk => { out += chunk; });
    child.stderr.on('data', chunk => { err += chunk; });
    child.on('error', reject);
    child.on('close', code => code === 0 ? resolve(out)
      : reject(new Error(`${path.basename(program)} ${args.join(' ')} failed (${code}): ${err.trim()}`)));
  });
}

// A tracker on a free loopback port with one game registered, answering pages of the given origins.
export async function startTracker(program, origins) {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'roofshot-tracker-'));
  const db = path.join(dir, 'tracker.db');
  const game = JSON.parse(await run(program, ['game', 'add', 'Roofshot', '--db', db]));
  const args = ['serve', '--db', db, '--listen', '127.0.0.1:0', '--access-log'];
  for (const origin of origins) args.push('--cors-origin', origin);
  const child = spawn(program, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`the tracker did not start:\n${log}`)), 20000);
    const take = chunk => {
      log += chunk;
      const match = /^listening on (\S+)/m.exec(log);
      if (match) { clearTimeout(timer); resolve(match[1]); }
    };
    child.stdout.on('data', take);
    child.stderr.on('data', take);
    child.on('exit', code => { clearTimeout(timer); reject(new Error(`the tracker stopped (${code}):\n${log}`)); });
  });
  return {
    url,
    // The page's query items that point the game at this tracker.
    query: `env.ROOFSHOT_TRACKER_URL=${encodeURIComponent(url)}&env.ROOFSHOT_GAME_ID=${game.game_id}` +
      `&env.ROOFSHOT_SECRET_KEY=${game.secret_key}`,
    log: () => log,
    admin: args => run(program, [...args, '--db', db]),
    stop: async () => {
      if (child.exitCode === null) {
        const exited = new Promise(resolve => child.once('exit', resolve));
        child.kill('SIGTERM');
        await exited;
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// The site, a tracker answering its page and a browser, all closed when the test ends; `why()`
// gives the page's and the tracker's last lines for a failure message.
export async function pageWithTracker(t, program) {
  const site = await serveSite();
  t.after(site.close);
  const tracker = await startTracker(program, [site.origin]);
  t.after(tracker.stop);
  const browser = await openBrowser();
  t.after(browser.close);
  const { page } = browser;
  const why = async () => `; the page's log:\n${await logTail(page)}\nthe tracker's log:\n${tracker.log()}`;
  return { site, tracker, page, why };
}

// Sessions the tracker has recorded for the game.
export async function trackerSessions(tracker) {
  return JSON.parse(await tracker.admin(['stats', 'Roofshot', '--json'])).sessions;
}

// What the browser does when the tab is hidden or shown again.
export function setHidden(page, hidden) {
  return page.evaluate(value => {
    Object.defineProperty(document, 'hidden', { value, configurable: true });
    Object.defineProperty(document, 'visibilityState', { value: value ? 'hidden' : 'visible', configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
}

// --- PNG ----------------------------------------------------------------------------------------

// What a picture is made of, per horizontal band: the share of pixels for which predicate(r, g, b)
// holds, between rows top and bottom given as fractions of the height.
export function shareOf(image, top, bottom, predicate) {
  let hits = 0, all = 0;
  for (let y = Math.floor(top * image.height); y < Math.floor(bottom * image.height); y++) {
    for (let x = 0; x < image.width; x++) {
      const i = (y * image.width + x) * 4;
      if (predicate(image.pixels[i], image.pixels[i + 1], image.pixels[i + 2])) hits++;
      all++;
    }
  }
  return all ? hits / all : 0;
}

// The number of distinct colours, with each channel cut to its top five bits (so that smooth
// shading does not count as many colours nor JPEG-like noise as none).
export function distinctColours(image) {
  const seen = new Set();
  for (let i = 0; i < image.pixels.length; i += 4) {
    seen.add((image.pixels[i] >> 3) << 10 | (image.pixels[i + 1] >> 3) << 5 | image.pixels[i + 2] >> 3);
  }
  return seen.size;
}

// The share of pixels that differ (by more than a little in some channel) between two pictures
// of the same size.
export function changedShare(a, b) {
  if (a.width !== b.width || a.height !== b.height) return 1;
  let changed = 0;
  for (let i = 0; i < a.pixels.length; i += 4) {
    if (Math.abs(a.pixels[i] - b.pixels[i]) > 24 || Math.abs(a.pixels[i + 1] - b.pixels[i + 1]) > 24 ||
        Math.abs(a.pixels[i + 2] - b.pixels[i + 2]) > 24) changed++;
  }
  return changed / (a.width * a.height);
}
