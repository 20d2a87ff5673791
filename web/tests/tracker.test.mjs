// The browser build against a local tracker: the service client's requests go through the
// browser's fetch across origins (the tracker names the page's origin for CORS), the client
// initialises, and the tracker knows the player and has the progress step the game uploaded.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { findTracker, pageWithTracker, readPageFile, waitForExit } from './support.mjs';

const program = findTracker();

test('the game initialises against a local tracker', { skip: !program && 'no roofshot-tracker built (build/test)' }, async t => {
  const { site, tracker, page, why } = await pageWithTracker(t, program);
  // On the virtual clock the game waits for the tracker's replies between frames.
  await page.goto(site.url(`${tracker.query}&--headless&--autoplay&--games=1&--seed=1&--report=/data/report.json`));
  const exit = await waitForExit(page, 120000);
  assert.equal(exit, 0, `the run ended with ${exit}${await why()}`);
  const report = JSON.parse(await readPageFile(page, '/data/report.json') ?? 'null');
  assert.ok(report?.service, `no report with a service object${await why()}`);
  const { service } = report;
  assert.ok(service.initialized && service.player_id > 0, `not initialised: ${JSON.stringify(service)}${await why()}`);
  // As on the desktop: one handshake, the first progress step (the game's start) uploaded, and
  // the level's step sent as the run ends.
  assert.deepEqual([service.status_sequence, service.requests], [['Initializing', 'Initialized'], {
    '/initialize': { sent: 1, failed: 0, retried: 0 },
    '/updatePlayerProgress': { sent: 2, failed: 0, retried: 0 },
  }], JSON.stringify(service));
  const stats = JSON.parse(await tracker.admin(['stats', 'Roofshot', '--json']));
  assert.equal(stats.players, 1, `the tracker saw ${stats.players} players${await why()}`);
  assert.deepEqual(stats.progress, { GameStart: { 1: 1 }, L001: { 1: 1 } });
});
