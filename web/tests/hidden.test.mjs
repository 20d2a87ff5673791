// A really hidden tab runs no animation frames, so the game cannot wait for its next frame to see
// the hide: the page tells it at once, and the session report reaches the tracker while no frame
// runs. (The browser stops the frames here as it does for a tab in the background.)
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { findTracker, frames, pageWithTracker, setHidden, trackerSessions, waitForFrames } from './support.mjs';

const program = findTracker();

test('a hidden tab that runs no more frames still reports its session', { skip: !program && 'no roofshot-tracker built (build/test)' }, async t => {
  const { site, tracker, page, why } = await pageWithTracker(t, program);
  await page.goto(site.url(`${tracker.query}&--seed=1`));
  await waitForFrames(page, 120, 60000); // two seconds: the handshake with the tracker is done by then
  assert.equal(await trackerSessions(tracker), 0, `a session before the hide${await why()}`);

  // The tab goes to the background: no more animation frames (the one already asked for runs),
  // then the visibility change.
  await page.evaluate(() => { window.requestAnimationFrame = () => 0; });
  await page.waitForTimeout(200);
  const hiddenAt = await frames(page);
  await setHidden(page, true);
  let seen = 0;
  for (let i = 0; i < 50 && seen === 0; ++i) {
    await page.waitForTimeout(100);
    seen = await trackerSessions(tracker);
  }
  assert.equal(await frames(page), hiddenAt, 'no frame ran while hidden');
  assert.equal(seen, 1, `the tracker got no session report from the hidden tab${await why()}`);
});
