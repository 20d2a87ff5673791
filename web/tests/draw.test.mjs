// The page on a portrait phone screen: the program starts, and the level is on the canvas.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { decodePng, distinctColours, logTail, openBrowser, saveShot, serveSite, shareOf, waitForFrames } from './support.mjs';

// The level's first view: sky over the track, the grey roof in front, the yellow car on it.
const sky = (r, g, b) => b > 200 && b > r + 40 && g > r + 15;
const roof = (r, g, b) => Math.max(r, g, b) - Math.min(r, g, b) < 24 && r > 120 && r < 230;
const car = (r, g, b) => r > 190 && g > 150 && b < 110;

test('the page loads and draws the level', async t => {
  const site = await serveSite();
  t.after(site.close);
  const browser = await openBrowser({ width: 360, height: 640 });
  t.after(browser.close);
  const { page } = browser;
  await page.goto(site.url());
  await waitForFrames(page, 60, 60000);
  const png = await page.screenshot();
  const file = saveShot('level-360x640.png', png);
  const image = decodePng(png);
  const why = async () => `(see ${file}); the page's log:\n${await logTail(page)}`;
  assert.deepEqual([image.width, image.height], [360, 640]);
  const colours = distinctColours(image);
  assert.ok(colours >= 60, `only ${colours} colours: not the level ${await why()}`);
  const shares = {
    sky: shareOf(image, 0, 0.2, sky),
    roof: shareOf(image, 0.9, 1, roof),
    car: shareOf(image, 0.5, 0.75, car),
  };
  assert.ok(shares.sky > 0.4 && shares.roof > 0.6 && shares.car > 0.08,
    `sky, roof and car not where the level has them: ${JSON.stringify(shares)} ${await why()}`);
});
