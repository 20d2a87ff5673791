// Holding the mouse button on the canvas drives the car (the browser's pointer through SDL into the
// game): the car leaves the start and drives on until the game is over; a tap on the game-over
// panel's button then finishes the game, and the run ends with its record.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { changedShare, decodePng, frames, logTail, openBrowser, readPageFile, saveShot, serveSite, waitForFrames, waitInPage } from './support.mjs';

const width = 360, height = 640;
const retryButton = { x: 180, y: 505 }; // the game-over panel's button at 360x640

test('a held pointer drives the car to the end of a game', async t => {
  const site = await serveSite();
  t.after(site.close);
  const browser = await openBrowser({ width, height });
  t.after(browser.close);
  const { page } = browser;
  // The level cycle's lines (the game-over panel's among them) are debug lines.
  await page.goto(site.url('--games=1&--seed=1&--debug-log&--report=/data/held.json'));
  await waitForFrames(page, 30, 60000);
  const standing = decodePng(await page.screenshot());

  await page.mouse.move(width / 2, height / 2);
  await page.mouse.down();
  const held = { frames: await frames(page), at: Date.now() };
  await waitForFrames(page, held.frames + 120, 60000); // two seconds of game time
  const driving = await page.screenshot();
  const file = saveShot('driving-360x640.png', driving);
  const moved = changedShare(standing, decodePng(driving));
  assert.ok(moved > 0.2, `the picture hardly changed while holding (${moved} of it; see ${file}); the page's log:\n` +
    await logTail(page));

  // Driven on, the car meets the level's end (or an enemy, or the edge): the game-over panel. The
  // held finger also fights on a platform; the car drives on from a cleared platform at a new
  // press, so the finger lifts and presses again while no panel has come.
  const panelShown = () => window.roofshotLog.some(line => line.endsWith(': GameoverPanel'));
  for (let press = 0; !await page.evaluate(panelShown); press++) {
    if (press === 80) assert.fail(`no game-over panel after ${press} presses; the page's log:\n${await logTail(page)}`);
    await waitInPage(page, 'the game-over panel', panelShown, undefined, 3000).catch(() => undefined);
    if (await page.evaluate(panelShown)) break;
    await page.mouse.up();
    await page.mouse.down();
  }
  const rate = ((await frames(page)) - held.frames) / ((Date.now() - held.at) / 1000);
  t.diagnostic(`windowed at ${width}x${height}: ${rate.toFixed(1)} frames a second while driving`);
  await page.mouse.up();
  // The panel's button answers once the panel has come in: tap until the run ends.
  for (let tap = 0; ; tap++) {
    await page.mouse.click(retryButton.x, retryButton.y);
    const shown = await frames(page);
    const ended = await waitInPage(page, 'the run to end after the tap',
      n => window.roofshotExit !== undefined || Module._roofshot_frames() >= n + 30, shown, 30000)
      .then(() => page.evaluate(() => window.roofshotExit !== undefined));
    if (ended) break;
    if (tap === 20) assert.fail(`20 taps on the game-over panel did not end the run; the page's log:\n${await logTail(page)}`);
  }
  const exit = await page.evaluate(() => window.roofshotExit);
  assert.equal(exit, 0, `the run ended with ${exit}; the page's log:\n${await logTail(page)}`);
  const report = JSON.parse(await readPageFile(page, '/data/held.json') ?? 'null');
  assert.ok(report, `no report; the page's log:\n${await logTail(page)}`);
  assert.equal(report.exit, 'games');
  assert.equal(report.games.length, 1);
  const [game] = report.games;
  assert.ok(['stopped', 'died', 'fell'].includes(game.outcome) && game.frames > 90, JSON.stringify(game));
});
