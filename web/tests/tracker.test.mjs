// The browser build against a local tracker: the service client's requests go through the
// browser's fetch across origins (the tracker names the page's origin for CORS), the client
// initialises, and the tracker knows the player.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { findTracker, logTail, openBrowser, readPageFile, serveSite, startTracker, waitForExit } from './support.mjs';

const program = findTracker();

test('the game initialises against a local tracker', { skip: !program && 'no roofshot-tracker built (build/test)' }, async t => {
  const site = await serveSite();
  t.after(site.close);
  const tracker = await startTracker(program, [site.origin]);
  t.after(tracker.stop);
  const browser = await openBrowser();
  t.after(browser.close);
  const { page } = browser;
  const env = `env.ROOFSHOT_TRACKER_URL=${encodeURIComponent(tracker.url)}&env.ROOFSHOT_GAME_ID=${tracker.gameId}` +
    `&env.ROOFSHOT_SECRET_KEY=${tracker.secretKey}`;
  // The tracker is on loopback: reachable with no route out, which the browser would call offline.
  // The level plays in real time (a window, not the virtual clock), so the replies arrive well
  // within it.
  await page.goto(site.url(`${env}&--network=online&--autoplay&--games=1&--seed=1&--report=/data/report.json`));
  const exit = await waitForExit(page, 120000);
  const why = async () => `; the page's log:\n${await logTail(page)}\nthe tracker's log:\n${tracker.log()}`;
  assert.equal(exit, 0, `the run ended with ${exit}${await why()}`);
  const report = JSON.parse(await readPageFile(page, '/data/report.json') ?? 'null');
  assert.ok(report?.service, `no report with a service object${await why()}`);
  const { service } = report;
  assert.equal(service.tracker_configured, true);
  assert.ok(service.initialized && service.player_id > 0, `not initialised: ${JSON.stringify(service)}${await why()}`);
  assert.deepEqual(service.requests['/initialize'], { sent: 1, failed: 0, retried: 0 });
  const stats = JSON.parse(await tracker.admin(['stats', 'Roofshot', '--json']));
  assert.equal(stats.players, 1, `the tracker saw ${stats.players} players${await why()}`);
});
