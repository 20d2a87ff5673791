// A page as deployed takes no command line and no environment from its address: a link to
// /?prefs&clear must not wipe a player's coins, nor /?env.ROOFSHOT_TRACKER_URL=... send their
// data elsewhere. Only a page on a loopback address (development, these tests) takes its query.
// The deployed page is the same site opened under a host name that Chromium maps to loopback.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { findTracker, logTail, openBrowser, serveSite, startTracker, waitForFrames, waitInPage } from './support.mjs';

const program = findTracker();
const host = 'roofshot.test';

test('a deployed page ignores a query that would clear the data or change the tracker',
  { skip: !program && 'no roofshot-tracker built (build/test)' }, async t => {
    const site = await serveSite();
    t.after(site.close);
    const origin = `http://${host}:${new URL(site.origin).port}`;
    const tracker = await startTracker(program, [origin, site.origin]);
    t.after(tracker.stop);
    const browser = await openBrowser({ extraArgs: [`--host-resolver-rules=MAP ${host} 127.0.0.1`] });
    t.after(browser.close);
    const { page } = browser;
    const why = async () => `; the page's log:\n${await logTail(page)}\nthe tracker's log:\n${tracker.log()}`;

    await page.goto(`${origin}/?prefs&clear&${tracker.query}&--headless&--games=1`);
    // The game runs as a player starts it: in its window, with nothing but the window's size.
    await waitForFrames(page, 120, 60000);
    const started = await waitInPage(page, 'the start line',
      () => window.roofshotLog.find(line => line.startsWith('roofshot: starting with ')), undefined, 10000);
    assert.deepEqual(JSON.parse(started.slice('roofshot: starting with '.length)), ['--resolution=360x640'], await why());
    assert.equal(await page.evaluate(() => window.roofshotExit), undefined, `the program ended${await why()}`);
    assert.doesNotMatch(tracker.log(), /initialize/, `the page reached the tracker named in its query${await why()}`);
  });

test('a page on loopback takes its query as the command line', async t => {
  const site = await serveSite();
  t.after(site.close);
  const browser = await openBrowser();
  t.after(browser.close);
  const { page } = browser;
  await page.goto(site.url('--headless&--games=1&--seed=4&env.ROOFSHOT_EXAMPLE=1'));
  const started = await waitInPage(page, 'the start line',
    () => window.roofshotLog.find(line => line.startsWith('roofshot: starting with ')), undefined, 60000);
  assert.deepEqual(JSON.parse(started.slice('roofshot: starting with '.length)), ['--headless', '--games=1', '--seed=4'],
    await logTail(page));
});
