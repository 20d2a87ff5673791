// A level played to its end in the browser (the built-in player, headless on the game's virtual
// clock), its report read from the page's file system, and the coins and level it earned found
// again after a reload, from IndexedDB.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { logTail, openBrowser, readPageFile, serveSite, waitForExit, waitInPage } from './support.mjs';

let site, browser, report;
before(async () => {
  site = await serveSite();
  browser = await openBrowser();
});
after(async () => {
  await browser?.close();
  await site?.close();
});

test('an autoplayed level is won and its report read back', async () => {
  const { page } = browser;
  await page.goto(site.url('--headless&--autoplay&--games=1&--seed=1&--report=/data/report.json'));
  const exit = await waitForExit(page, 120000);
  const text = await readPageFile(page, '/data/report.json');
  assert.equal(exit, 0, `the run ended with ${exit}; the page's log:\n${await logTail(page)}`);
  assert.ok(text, `no report was written; the page's log:\n${await logTail(page)}`);
  report = JSON.parse(text);
  assert.equal(report.exit, 'games');
  assert.equal(report.games.length, 1);
  const [game] = report.games;
  assert.equal(game.success, true, `the level was lost: ${JSON.stringify(game)}`);
  assert.equal(game.outcome, 'stopped');
  assert.ok(game.score > 0 && game.coins_after > game.coins_before, JSON.stringify(game));
  assert.equal(game.player_level_after, game.player_level_before + 1);
});

test('a reload keeps the coins and the level', async t => {
  if (!report) return t.skip('needs the won level');
  const { page } = browser;
  const [game] = report.games;
  // The page copies the data to IndexedDB when the run ends; wait until no copy is in flight.
  await waitInPage(page, 'the data to reach IndexedDB',
    () => window.roofshotSaved > 0 && !window.roofshotCopying, undefined, 30000, { afterEnd: true });
  await page.goto(site.url('prefs&list&--json'));
  const exit = await waitForExit(page, 60000);
  assert.equal(exit, 0, `prefs list ended with ${exit}; the page's log:\n${await logTail(page)}`);
  // The object is printed over several lines, from a line "{" to a line "}".
  const lines = await page.evaluate(() => window.roofshotLog);
  const start = lines.indexOf('{'), end = lines.lastIndexOf('}');
  let prefs;
  try {
    prefs = JSON.parse(lines.slice(start, end + 1).join('\n'));
  } catch (error) {
    assert.fail(`prefs list printed no JSON object (${error.message}); the page's log:\n${lines.join('\n')}`);
  }
  assert.deepEqual(prefs.CurrencyAmount, { type: 'int', value: game.coins_after });
  assert.deepEqual(prefs.PlayerLevel, { type: 'int', value: game.player_level_after });
});
