// A page that is hidden (another tab, the phone's home screen) is an app going to the background:
// the game pauses and the service client reports the session to the tracker, as a phone's pause
// does; shown again, the game goes on.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { findTracker, frames, pageWithTracker, readPageFile, setHidden, trackerSessions, waitForExit, waitForFrames, waitInPage } from './support.mjs';

const program = findTracker();

// The service client's line for the engine's pause callback (it logs with --debug-log).
const pauseLine = paused => `OnApplicationPause: ${paused ? 'True' : 'False'}`;
const pauseLines = (page, paused) =>
  page.evaluate(line => window.roofshotLog.filter(l => l.endsWith(line)).length, pauseLine(paused));

test('hiding the page pauses the game and reports the session', { skip: !program && 'no roofshot-tracker built (build/test)' }, async t => {
  const { site, tracker, page, why } = await pageWithTracker(t, program);
  await page.goto(site.url(`${tracker.query}&--seed=1&--max-seconds=6&--debug-log&--report=/data/report.json`));
  await waitForFrames(page, 120, 60000); // two seconds: the handshake with the tracker is done by then
  assert.equal(await pauseLines(page, true), 0, `paused before the page was hidden${await why()}`);
  assert.equal(await trackerSessions(tracker), 0, 'a session was reported before the page was hidden');

  await setHidden(page, true);
  // The game pauses on the event itself: the pause callback ran, and the session it reports
  // reaches the tracker while the page is still hidden.
  await waitInPage(page, 'the pause callback', line => window.roofshotLog.some(l => l.endsWith(line)), pauseLine(true), 20000);
  const hiddenAt = await frames(page);
  for (const until = Date.now() + 20000; await trackerSessions(tracker) < 1;) {
    assert.ok(Date.now() < until, `the hidden page reported no session${await why()}`);
    await new Promise(resolve => setTimeout(resolve, 100));
  }
  assert.equal(await pauseLines(page, false), 0, `resumed while still hidden${await why()}`);
  const whileHidden = (await frames(page)) - hiddenAt;

  await setHidden(page, false);
  await waitInPage(page, 'the resume callback', line => window.roofshotLog.some(l => l.endsWith(line)), pauseLine(false), 20000);
  const exit = await waitForExit(page, 60000);
  assert.equal(exit, 0, `the run ended with ${exit}${await why()}`);
  assert.equal(await pauseLines(page, true), 2, `one pause for the hidden page, one for the end of the run${await why()}`);
  const report = JSON.parse(await readPageFile(page, '/data/report.json') ?? 'null');
  assert.ok(report?.service?.initialized, `not initialised: ${JSON.stringify(report?.service)}${await why()}`);
  // One session report when the page was hidden, one when the run ended (the player leaving).
  assert.ok(report.service.session_reports_sent >= 2, `no session report: ${JSON.stringify(report.service)}${await why()}`);
  assert.equal(await trackerSessions(tracker), 2, `the tracker saw no second session${await why()}`);
  t.diagnostic(`${whileHidden} frames ran while the page was hidden`);
});
