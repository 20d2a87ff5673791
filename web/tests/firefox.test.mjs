// The web build in a second engine: Firefox ESR (Gecko, as on many phones) through WebDriver BiDi,
// in a window under Xvfb. The level is drawn, an autoplayed level ends as it does in Chromium
// (the same frames and score for a seed), and after a first visit the game starts and wins a level
// with the network off.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { decodePng, distinctColours, findFirefox, logTail, openBrowser, openFirefox, readPageFile, saveShot, serveSite,
  shareOf, waitForExit, waitForFrames, waitInPage } from './support.mjs';

const firefox = findFirefox();
// Under CI (ROOFSHOT_STRICT_TESTS) a missing Firefox fails the tests instead of skipping them.
const skip = !firefox && !process.env.ROOFSHOT_STRICT_TESTS && 'no firefox-esr (scripts/bootstrap test installs it)';

const sky = (r, g, b) => b > 200 && b > r + 40 && g > r + 15;
const roof = (r, g, b) => Math.max(r, g, b) - Math.min(r, g, b) < 24 && r > 120 && r < 230;
const car = (r, g, b) => r > 190 && g > 150 && b < 110;

const level = '--headless&--autoplay&--games=1&--seed=3&--report=/data/report.json';

async function playedLevel(page) {
  const exit = await waitForExit(page, 180000);
  assert.equal(exit, 0, `the run ended with ${exit}; the page's log:\n${await logTail(page)}`);
  const report = JSON.parse(await readPageFile(page, '/data/report.json') ?? 'null');
  assert.equal(report?.games?.length, 1, `no report of one game; the page's log:\n${await logTail(page)}`);
  return { frames: report.frames, game: report.games[0] };
}

test('Firefox draws the level', { skip }, async t => {
  const site = await serveSite();
  t.after(site.close);
  const browser = await openFirefox({ width: 360, height: 640 });
  t.after(browser.close);
  const { page } = browser;
  await page.goto(site.url());
  await waitForFrames(page, 60, 90000);
  const png = await browser.screenshot();
  const file = saveShot('firefox-level-360x640.png', png);
  const image = decodePng(png);
  const why = async () => `(see ${file}); the page's log:\n${await logTail(page)}`;
  assert.deepEqual([image.width, image.height], [360, 640]);
  assert.ok(distinctColours(image) >= 60, `not the level ${await why()}`);
  const shares = { sky: shareOf(image, 0, 0.2, sky), roof: shareOf(image, 0.9, 1, roof), car: shareOf(image, 0.5, 0.75, car) };
  assert.ok(shares.sky > 0.4 && shares.roof > 0.6 && shares.car > 0.08, `not the level: ${JSON.stringify(shares)} ${await why()}`);
});

test('an autoplayed level ends in Firefox as in Chromium', { skip }, async t => {
  const site = await serveSite();
  t.after(site.close);
  const results = [];
  for (const open of [openFirefox, openBrowser]) {
    const browser = await open();
    try {
      await browser.page.goto(site.url(level));
      results.push(await playedLevel(browser.page));
    } finally {
      await browser.close();
    }
  }
  const [gecko, chromium] = results;
  assert.equal(gecko.game.success, true, JSON.stringify(gecko));
  assert.deepEqual([gecko.frames, gecko.game.score, gecko.game.coins_after],
    [chromium.frames, chromium.game.score, chromium.game.coins_after], `Firefox ${JSON.stringify(gecko)}, Chromium ${JSON.stringify(chromium)}`);
});

test('after a first visit Firefox starts the game and wins a level with the network off', { skip }, async t => {
  const site = await serveSite();
  t.after(() => site.close());
  const browser = await openFirefox();
  t.after(browser.close);
  const { page } = browser;
  await page.goto(site.url());
  await waitInPage(page, 'the service worker', () => window.roofshotWorkerReady, undefined, 90000);
  await site.close(); // nothing answers at the site's address
  await page.goto(site.url(level));
  const { game } = await playedLevel(page);
  assert.equal(game.success, true, JSON.stringify(game));
});
