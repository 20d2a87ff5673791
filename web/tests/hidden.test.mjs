// A really hidden tab runs no animation frames, so the game cannot wait for its next frame to see
// the hide: the page tells it at once, and the session report reaches the tracker while no frame
// runs. (The browser stops the frames here as it does for a tab in the background.)
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { findTracker, frames, logTail, openBrowser, serveSite, startTracker, waitForFrames } from './support.mjs';

const program = findTracker();

test('a hidden tab that runs no more frames still reports its session', { skip: !program && 'no roofshot-tracker built (build/test)' }, async t => {
  const site = await serveSite();
  t.after(site.close);
  const tracker = await startTracker(program, [site.origin]);
  t.after(tracker.stop);
  const browser = await openBrowser();
  t.after(browser.close);
  const { page } = browser;
  await page.goto(site.url(`${tracker.query}&--seed=1`));
  await waitForFrames(page, 120, 60000); // two seconds: the handshake with the tracker is done by then
  const why = async () => `; the page's log:\n${await logTail(page)}\nthe tracker's log:\n${tracker.log()}`;
  const sessions = async () => JSON.parse(await tracker.admin(['stats', 'Roofshot', '--json'])).sessions;
  assert.equal(await sessions(), 0, `a session before the hide${await why()}`);

  // The tab goes to the background: no more animation frames (the one already asked for runs),
  // then the visibility change.
  await page.evaluate(() => { window.requestAnimationFrame = () => 0; });
  await page.waitForTimeout(200);
  const hiddenAt = await frames(page);
  await page.evaluate(() => {
    Object.defineProperty(document, 'hidden', { value: true, configurable: true });
    Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
  });
  let seen = 0;
  for (let i = 0; i < 50 && seen === 0; ++i) {
    await page.waitForTimeout(100);
    seen = await sessions();
  }
  assert.equal(await frames(page), hiddenAt, 'no frame ran while hidden');
  assert.equal(seen, 1, `the tracker got no session report from the hidden tab${await why()}`);
});
