// What the page does when the graphics fail: a lost WebGL context that the browser gives back is
// rebuilt and the level is drawn again; one that does not come back gets a message with a reload
// button; a browser without WebGL 2 gets a page that says what it lacks.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { decodePng, distinctColours, frames, logTail, openBrowser, saveShot, serveSite, shareOf, waitForFrames, waitInPage } from './support.mjs';

// The level's first view, as draw.test.mjs checks it: sky over the track, the roof, the car.
const sky = (r, g, b) => b > 200 && b > r + 40 && g > r + 15;
const roof = (r, g, b) => Math.max(r, g, b) - Math.min(r, g, b) < 24 && r > 120 && r < 230;
const car = (r, g, b) => r > 190 && g > 150 && b < 110;

async function assertLevelDrawn(page, name) {
  const png = await page.screenshot();
  const file = saveShot(name, png);
  const image = decodePng(png);
  const why = async () => `(see ${file}); the page's log:\n${await logTail(page)}`;
  const colours = distinctColours(image);
  assert.ok(colours >= 60, `only ${colours} colours: not the level ${await why()}`);
  const shares = { sky: shareOf(image, 0, 0.2, sky), roof: shareOf(image, 0.9, 1, roof), car: shareOf(image, 0.5, 0.75, car) };
  assert.ok(shares.sky > 0.4 && shares.roof > 0.6 && shares.car > 0.08, `not the level: ${JSON.stringify(shares)} ${await why()}`);
}

const loseContext = page => page.evaluate(() => {
  window.roofshotLoseExtension = Module.canvas.getContext('webgl2').getExtension('WEBGL_lose_context');
  window.roofshotLoseExtension.loseContext();
});

async function pageWithLevel(t) {
  const site = await serveSite();
  t.after(site.close);
  const browser = await openBrowser({ width: 360, height: 640 });
  t.after(browser.close);
  await browser.page.goto(site.url());
  await waitForFrames(browser.page, 60, 60000);
  return browser.page;
}

test('a lost and restored WebGL context is rebuilt and the level drawn again', async t => {
  const page = await pageWithLevel(t);
  await assertLevelDrawn(page, 'context-before-360x640.png');
  await loseContext(page);
  await waitInPage(page, 'the lost context', () => Module.canvas.getContext('webgl2').isContextLost(), undefined, 10000);
  const lostAt = await frames(page);
  await page.evaluate(() => window.roofshotLoseExtension.restoreContext());
  await waitInPage(page, 'the restored context', () => window.roofshotLog.includes('roofshot: the WebGL context was restored'),
    undefined, 10000);
  await waitForFrames(page, lostAt + 30, 30000);
  await assertLevelDrawn(page, 'context-restored-360x640.png');
  assert.equal(await page.evaluate(() => document.getElementById('message').hidden), true, 'a message stays up');
  const log = await page.evaluate(() => window.roofshotLog.join('\n'));
  assert.doesNotMatch(log, /cannot rebuild/, log);
});

test('a lost context that does not come back gets a message with a reload button', async t => {
  const page = await pageWithLevel(t);
  await loseContext(page);
  const text = await waitInPage(page, 'the message', () => !document.getElementById('message').hidden &&
    document.querySelector('#message .text').textContent, undefined, 10000);
  assert.match(text, /lost its graphics/);
  saveShot('context-lost-360x640.png', await page.screenshot());
  const button = page.locator('#message button');
  assert.equal(await button.isVisible(), true);
  await button.click();
  await waitForFrames(page, 60, 60000);
  await assertLevelDrawn(page, 'context-reloaded-360x640.png');
});

test('a browser whose WebGL 2 gives no context gets the same message', async t => {
  const site = await serveSite();
  t.after(site.close);
  const browser = await openBrowser({ width: 360, height: 640 });
  t.after(browser.close);
  const { page } = browser;
  await page.addInitScript(() => {
    const getContext = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (type, ...rest) {
      return type === 'webgl2' ? null : getContext.call(this, type, ...rest);
    };
  });
  await page.goto(site.url());
  const text = await waitInPage(page, 'the message', () => !document.getElementById('message').hidden &&
    document.querySelector('#message .text').textContent, undefined, 10000);
  assert.match(text, /lacks WebGL 2 \(or has it switched off/);
  assert.equal(await page.evaluate(() => window.roofshotStarted), undefined, 'the program started');
});

test('a browser without WebGL 2 gets a page that says what it lacks', async t => {
  const site = await serveSite();
  t.after(site.close);
  const browser = await openBrowser({ width: 360, height: 640 });
  t.after(browser.close);
  const { page } = browser;
  // A browser without it: no WebGL2RenderingContext, and no context of that kind.
  await page.addInitScript(() => {
    delete window.WebGL2RenderingContext;
    const getContext = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (type, ...rest) {
      return type === 'webgl2' ? null : getContext.call(this, type, ...rest);
    };
  });
  const requests = [];
  page.on('request', request => requests.push(new URL(request.url()).pathname));
  await page.goto(site.url());
  const text = await waitInPage(page, 'the message', () => !document.getElementById('message').hidden &&
    document.querySelector('#message .text').textContent, undefined, 10000);
  assert.match(text, /lacks WebGL 2/);
  saveShot('no-webgl2-360x640.png', await page.screenshot());
  assert.deepEqual(await page.evaluate(() => window.roofshotMissing), ['WebGL 2']);
  assert.equal(await page.isVisible('#loading'), false, 'the loading bar stays up');
  // The program is not loaded for nothing.
  assert.deepEqual(requests.filter(name => /^\/roofshot\./.test(name)), []);
});
