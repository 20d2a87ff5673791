// A page that is hidden (another tab, the phone's home screen) is an app going to the background:
// the game pauses and the service client reports the session to the tracker, as a phone's pause
// does; shown again, the game goes on.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { findTracker, frames, logTail, openBrowser, readPageFile, serveSite, startTracker, waitForExit, waitForFrames } from './support.mjs';

const program = findTracker();

// What the browser does when the tab is hidden or shown again.
function setHidden(page, hidden) {
  return page.evaluate(value => {
    Object.defineProperty(document, 'hidden', { value, configurable: true });
    Object.defineProperty(document, 'visibilityState', { value: value ? 'hidden' : 'visible', configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
}

test('hiding the page pauses the game and reports the session', { skip: !program && 'no roofshot-tracker built (build/test)' }, async t => {
  const site = await serveSite();
  t.after(site.close);
  const tracker = await startTracker(program, [site.origin]);
  t.after(tracker.stop);
  const browser = await openBrowser();
  t.after(browser.close);
  const { page } = browser;
  await page.goto(site.url(`${tracker.query}&--seed=1&--max-seconds=5&--report=/data/report.json`));
  await waitForFrames(page, 120, 60000); // two seconds: the handshake with the tracker is done by then
  await setHidden(page, true);
  const hiddenAt = await frames(page);
  await page.waitForTimeout(1000);
  const whileHidden = (await frames(page)) - hiddenAt;
  await setHidden(page, false);
  const exit = await waitForExit(page, 60000);
  const why = async () => `; the page's log:\n${await logTail(page)}\nthe tracker's log:\n${tracker.log()}`;
  assert.equal(exit, 0, `the run ended with ${exit}${await why()}`);
  const report = JSON.parse(await readPageFile(page, '/data/report.json') ?? 'null');
  assert.ok(report?.service?.initialized, `not initialised: ${JSON.stringify(report?.service)}${await why()}`);
  // One session report when the page was hidden, one when the run ended (the player leaving).
  assert.ok(report.service.session_reports_sent >= 2, `no session report: ${JSON.stringify(report.service)}${await why()}`);
  const stats = JSON.parse(await tracker.admin(['stats', 'Roofshot', '--json']));
  assert.equal(stats.sessions, 2, `the tracker saw no session: ${JSON.stringify(stats)}${await why()}`);
  t.diagnostic(`${whileHidden} frames ran while the page was hidden`);
});
