// The page as a phone game people install: a valid web app manifest with the game's icons, a
// service worker, and after a first visit the game starts and wins a level with the network off;
// a new deployment is what the next start gets.
import assert from 'node:assert/strict';
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import zlib from 'node:zlib';
import { decodePng, distinctColours, logTail, openBrowser, readPageFile, saveShot, serveSite, siteDir, waitForExit, waitForFrames,
  waitInPage } from './support.mjs';

const levelQuery = '--headless&--autoplay&--games=1&--seed=1&--report=/data/report.json';

async function wonLevel(page, why) {
  const exit = await waitForExit(page, 120000);
  assert.equal(exit, 0, `the run ended with ${exit}${await why()}`);
  const report = JSON.parse(await readPageFile(page, '/data/report.json') ?? 'null');
  assert.equal(report?.games?.length, 1, `no report of one game${await why()}`);
  assert.equal(report.games[0].success, true, `the level was lost: ${JSON.stringify(report.games[0])}`);
}

test('the manifest is served and valid, the worker registered, and the page installable', async t => {
  const site = await serveSite();
  t.after(site.close);
  const browser = await openBrowser({ width: 390, height: 844, touch: true, scale: 3 });
  t.after(browser.close);
  const { page, context } = browser;
  const why = async () => `; the page's log:\n${await logTail(page)}`;
  await page.goto(site.url());
  await waitInPage(page, 'the service worker', () => window.roofshotWorkerReady, undefined, 60000);

  const href = await page.evaluate(() => document.querySelector('link[rel=manifest]')?.href);
  assert.equal(href, `${site.origin}/manifest.webmanifest`);
  const response = await fetch(href);
  assert.equal(response.status, 200);
  assert.match(response.headers.get('content-type'), /^application\/manifest\+json/);
  const manifest = await response.json();
  assert.equal(manifest.name, 'Roofshot');
  assert.equal(manifest.display, 'standalone');
  assert.equal(manifest.orientation, 'portrait');
  assert.match(manifest.theme_color, /^#[0-9a-f]{6}$/);
  assert.equal(await page.evaluate(() => document.querySelector('meta[name=theme-color]').content), manifest.theme_color);
  assert.equal(new URL(manifest.start_url, href).href, `${site.origin}/`);
  // Each icon is a square PNG of its stated size, drawn (not one flat colour).
  const sizes = [];
  for (const icon of manifest.icons) {
    const image = decodePng(Buffer.from(await (await fetch(new URL(icon.src, href))).arrayBuffer()));
    assert.equal(`${image.width}x${image.height}`, icon.sizes, icon.src);
    const colours = new Set();
    for (let i = 0; i < image.pixels.length; i += 4 * 97) colours.add(image.pixels.readUInt32BE(i));
    assert.ok(colours.size > 20, `${icon.src} has ${colours.size} colours`);
    sizes.push(image.width);
  }
  assert.ok(sizes.includes(192) && sizes.includes(512), `icon sizes ${sizes}`);

  const worker = await page.evaluate(async () => {
    const registration = await navigator.serviceWorker.ready;
    return { script: registration.active.scriptURL, scope: registration.scope };
  });
  assert.deepEqual(worker, { script: `${site.origin}/sw.js`, scope: `${site.origin}/` });
  // Chromium's own judgement of the manifest and the worker.
  const cdp = await context.newCDPSession(page);
  const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
  assert.deepEqual(installabilityErrors, [], `not installable${await why()}`);

  // The page as the home screen's icon opens it: its start URL, the whole screen (a headless
  // page has no browser bar, as an installed one has none).
  await page.goto(new URL(manifest.start_url, href).href);
  await waitForFrames(page, 60, 60000);
  const png = await page.screenshot();
  saveShot('standalone-390x844.png', png);
  const shot = decodePng(png);
  assert.ok(distinctColours(shot) >= 60, `the standalone page does not show the level${await why()}`);
});

test('after a first visit the game starts and wins a level with the network off', async t => {
  let site = await serveSite();
  t.after(() => site.close());
  const browser = await openBrowser();
  t.after(browser.close);
  const { page, context } = browser;
  const why = async () => `; the page's log:\n${await logTail(page)}`;
  await page.goto(site.url());
  await waitInPage(page, 'the service worker', () => window.roofshotWorkerReady, undefined, 60000);

  // The network off: nothing answers at the site's address, and the browser is offline.
  await site.close();
  await context.setOffline(true);
  await page.goto(site.url(levelQuery));
  await wonLevel(page, why);
});

test('a new deployment is picked up at the next start', async t => {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'roofshot-site-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  cpSync(siteDir, dir, { recursive: true });
  let site = await serveSite(dir);
  t.after(() => site.close());
  const browser = await openBrowser();
  t.after(browser.close);
  const { page } = browser;
  await page.goto(site.url());
  await waitInPage(page, 'the service worker', () => window.roofshotWorkerReady, undefined, 60000);

  // The next deployment: another page and so another worker version (with their compressed copies).
  const deploy = (name, change) => {
    const text = change(readFileSync(path.join(dir, name), 'utf8'));
    writeFileSync(path.join(dir, name), text);
    writeFileSync(path.join(dir, `${name}.gz`), zlib.gzipSync(text));
    writeFileSync(path.join(dir, `${name}.br`), zlib.brotliCompressSync(text));
  };
  const marker = '<meta name="roofshot-deployment" content="2">';
  deploy('index.html', page => page.replace('<title>', `${marker}\n<title>`));
  deploy('sw.js', worker => worker.replace(/version":"([0-9a-f]+)"/, 'version":"$1-2"'));
  const port = site.port;
  await site.close();
  site = await serveSite(dir, { port });
  await page.goto(site.url());
  assert.equal(await page.evaluate(() => document.querySelector('meta[name=roofshot-deployment]')?.content), '2',
    'the next start showed the old deployment');
  // The new worker replaces the old one and keeps only the new deployment's files.
  await waitInPage(page, 'the new worker', async () => (await caches.keys()).some(k => k.endsWith('-2')) &&
    (await caches.keys()).length === 1, undefined, 60000);
});
