// The loading bar: on a slow network (DevTools' emulation, 10 Mbit/s and 40 ms) the page shows the
// bytes that have arrived of the program's, and a bar that grows with them to full, then the game.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { logTail, openBrowser, saveShot, serveSite, slowNetwork, waitForFrames } from './support.mjs';

test('the loading bar shows the bytes that have arrived and grows to full', async t => {
  const site = await serveSite();
  t.after(site.close);
  const browser = await openBrowser({ width: 360, height: 640 });
  t.after(browser.close);
  const { page, context } = browser;
  await slowNetwork(context, page, 4); // slower still: a few seconds of loading to watch
  await page.goto(site.url(), { waitUntil: 'commit' });
  const seen = [];
  let shot = false;
  for (const until = Date.now() + 60000; Date.now() < until;) {
    const state = await page.evaluate(() => {
      const panel = document.getElementById('loading');
      return panel && { share: Number(panel.getAttribute('aria-valuenow')), text: panel.querySelector('.bytes').textContent,
        width: panel.querySelector('.fill').style.width, visible: !panel.hidden };
    }).catch(() => undefined);
    if (state === null) break; // the panel is gone: the game started
    if (state) {
      seen.push(state);
      if (!shot && state.share >= 40 && state.share <= 80) {
        saveShot('loading-360x640.png', await page.screenshot());
        shot = true;
      }
    }
    await new Promise(resolve => setTimeout(resolve, 100));
  }
  const why = async () => `; seen: ${JSON.stringify(seen.slice(-30))}; the page's log:\n${await logTail(page)}`;
  const shares = seen.map(s => s.share);
  assert.ok(new Set(shares).size >= 5, `the bar did not move in steps: ${await why()}`);
  for (let i = 1; i < shares.length; i++) assert.ok(shares[i] >= shares[i - 1], `the bar went back${await why()}`);
  assert.ok(shares[shares.length - 1] >= 95, `the bar did not fill${await why()}`);
  const middle = seen.find(s => s.share >= 30 && s.share <= 70);
  assert.ok(middle, `no state halfway${await why()}`);
  const [done, all] = /^([\d.]+) of ([\d.]+) MB$/.exec(middle.text)?.slice(1).map(Number) ?? [];
  assert.ok(all > 1 && done > 0 && Math.abs(done / all * 100 - middle.share) < 6, `"${middle.text}" at ${middle.share}%${await why()}`);
  assert.equal(middle.width.replace(/\.\d+%$/, '%').endsWith('%'), true);
  await waitForFrames(page, 10, 60000);
});
