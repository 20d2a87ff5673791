// What a phone's player expects of the page: a drawing buffer no denser than the phone holds 60
// frames a second with, the live quality tuning's render scale on top of it, the screen kept on
// while a level is played, and a page that says what it is to assistive technology and without
// JavaScript.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { decodePng, distinctColours, findTracker, logTail, openBrowser, readPageFile, serveSite, siteDir, startTracker,
  waitForExit, waitForFrames, waitInPage } from './support.mjs';

const program = findTracker();
const canvasSize = page => page.evaluate(() => [Module.canvas.width, Module.canvas.height]);

test('the drawing buffer is at most twice the page\'s size and at most 2.2 million pixels', async t => {
  const site = await serveSite();
  t.after(site.close);
  for (const [width, height, scale, expected] of [
    [390, 844, 1, [390, 844]],
    [390, 844, 2, [780, 1688]],
    [390, 844, 3, [780, 1688]],     // density 3: drawn at 2
    [1024, 1366, 2, [1284, 1713]],  // a tablet: the pixel budget, not the density, holds it
  ]) {
    const browser = await openBrowser({ width, height, scale, touch: true });
    try {
      await browser.page.goto(site.url());
      await waitForFrames(browser.page, 10, 60000);
      assert.deepEqual(await canvasSize(browser.page), expected, `${width}x${height} at density ${scale}`);
      // The picture fills the page: the canvas's CSS box is the viewport.
      assert.deepEqual(await browser.page.evaluate(() => [Module.canvas.clientWidth, Module.canvas.clientHeight]), [width, height]);
    } finally {
      await browser.close();
    }
  }
});

test('the live quality tuning\'s render scale acts in the browser', { skip: !program && 'no roofshot-tracker built (build/test)' },
  async t => {
    const site = await serveSite();
    t.after(site.close);
    const tracker = await startTracker(program, [site.origin]);
    t.after(tracker.stop);
    const browser = await openBrowser({ width: 390, height: 844, scale: 3, touch: true });
    t.after(browser.close);
    const { page } = browser;
    // A setting an earlier tuning stored on this device (4: the screen at (4 + 8) / 18), which the
    // tuning applies once the client has initialised.
    await page.goto(site.url('prefs&set&qualitySetting&int&4'));
    assert.equal(await waitForExit(page, 60000), 0, await logTail(page));
    await waitInPage(page, 'the setting to reach IndexedDB', () => window.roofshotSaved > 0 && !window.roofshotCopying,
      undefined, 30000, { afterEnd: true });
    await page.goto(site.url(`${tracker.query}&--autoplay&--seed=1&--max-seconds=20&--report=/data/report.json`));
    const drawn = await waitInPage(page, 'a render scale below 1', () => Module._roofshot_screen_width() < Module.canvas.width &&
      [Module._roofshot_screen_width(), Module._roofshot_screen_height()], undefined, 60000);
    const [width, height] = await canvasSize(page);
    assert.deepEqual([width, height], [780, 1688]);
    assert.deepEqual(drawn, [Math.round(12 / 18 * width), Math.round(12 / 18 * height)], `drawn at ${drawn} in ${width}x${height}`);
    // Drawn smaller, shown over the whole canvas, once the level's curtain has lifted (on a slow
    // machine the scale may drop while it still covers the screen).
    let colours = 0;
    for (const until = Date.now() + 20000; colours < 60 && Date.now() < until;) {
      colours = distinctColours(decodePng(await page.screenshot()));
      if (colours < 60) await new Promise(resolve => setTimeout(resolve, 250));
    }
    assert.ok(colours >= 60, `not the level (${colours} colours); the page's log:\n${await logTail(page)}`);
    assert.equal(await waitForExit(page, 120000), 0);
    const report = JSON.parse(await readPageFile(page, '/data/report.json'));
    assert.deepEqual([report.service.quality_setting, report.service.render_scale], [4, 0.6667], JSON.stringify(report.service));
  });

test('the screen is kept on while a level is played', async t => {
  const site = await serveSite();
  t.after(site.close);
  const browser = await openBrowser();
  t.after(browser.close);
  const { page } = browser;
  // The browser's wake lock, recorded with the game's frame at each step (a headless level on
  // the virtual clock is over in moments).
  await page.addInitScript(() => {
    window.roofshotLockSteps = [];
    const step = what => window.roofshotLockSteps.push({ what, frame: Module._roofshot_frames() });
    navigator.wakeLock.request = async type => {
      step(`request ${type}`);
      const lock = new EventTarget();
      lock.type = type;
      lock.released = false;
      lock.release = async () => {
        step('release');
        lock.released = true;
        lock.dispatchEvent(new Event('release'));
      };
      return lock;
    };
  });
  await page.goto(site.url('--headless&--autoplay&--games=1&--seed=1&--report=/data/report.json'));
  assert.equal(await waitForExit(page, 120000), 0, await logTail(page));
  const steps = await page.evaluate(() => window.roofshotLockSteps);
  assert.deepEqual(steps.map(s => s.what), ['request screen', 'release'], JSON.stringify(steps));
  // Taken when the level began, let go when it ended: the level's frames lie between.
  const report = JSON.parse(await readPageFile(page, '/data/report.json'));
  assert.ok(steps[0].frame < steps[1].frame && steps[1].frame <= report.frames, `${JSON.stringify(steps)}, ${report.frames} frames`);
  assert.ok(steps[1].frame - steps[0].frame > 300, `the lock was held for only ${steps[1].frame - steps[0].frame} frames`);
});

test('the page names its canvas, speaks without JavaScript and shows no touch callout', async t => {
  const site = await serveSite();
  t.after(site.close);
  const browser = await openBrowser();
  t.after(browser.close);
  const { page } = browser;
  await page.goto(site.url());
  const canvas = page.getByRole('img', { name: /Roofshot/ });
  assert.equal(await canvas.count(), 1, 'no canvas with an accessible name');
  assert.equal(await canvas.evaluate(element => element.id), 'canvas');
  const html = readFileSync(path.join(siteDir, 'index.html'), 'utf8');
  assert.match(html, /<noscript>[^<]*JavaScript[^<]*<\/noscript>/);
  assert.match(html, /canvas \{[^}]*-webkit-touch-callout: none/);
});
