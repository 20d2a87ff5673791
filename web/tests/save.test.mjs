// A won game is stored the moment it ends: the page is reloaded, or its tab killed, right after a
// claimed win (no frame runs after it), and the coins and the level are found again, from
// IndexedDB. And the page asks the game to save before it copies the files when it is hidden or
// left.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { logTail, openBrowser, serveSite, waitForExit, waitForFrames, waitInPage } from './support.mjs';

// Autoplay on small frames (4 ms), so that the frames that still run in the page's slice after
// the freeze cover little game time; the timed save (every 15 s) cannot be what stores the win.
// The level cycle's lines (the game-over panel's, the curtain's) are debug lines.
const autoplay = '--headless&--autoplay&--debug-log&--seed=1&--frame-time=4&--max-seconds=100000';

// The site and a browser with an IndexedDB of its own, both gone after the test.
async function siteAndBrowser(t) {
  const site = await serveSite();
  t.after(site.close);
  const browser = await openBrowser();
  t.after(browser.close);
  return { site, browser };
}

// Freezes the game in the frame in which the first claimed win ends: the fade to the next level
// begins right after the end of a game, and its log line is the first one after the game-over
// panel's. No frame runs after that one.
function freezeAtTheEndOfTheFirstGame() {
  let panelShown = false;
  let log;
  Object.defineProperty(window, 'roofshotLog', {
    configurable: true,
    get: () => log,
    set: lines => {
      log = lines;
      const push = lines.push.bind(lines);
      lines.push = line => {
        const length = push(line);
        if (line.endsWith(': GameoverPanel')) panelShown = true;
        else if (panelShown && line.endsWith(': Begin TRANSITION') && window.roofshotFrozen === undefined) {
          window.roofshotFrozen = Module._roofshot_frames();
          Module.pauseMainLoop();
        }
        return length;
      };
    },
  });
}

// Plays the first game to its claimed win and freezes there; then waits for the copy to IndexedDB
// that the game's last commit asked for (no frame runs meanwhile).
async function winAndFreeze(site, browser) {
  const { page } = browser;
  await page.addInitScript(freezeAtTheEndOfTheFirstGame);
  await page.goto(site.url(autoplay));
  await waitInPage(page, 'the end of the first game', () => window.roofshotFrozen !== undefined, undefined, 180000);
  const frozenAt = await page.evaluate(() => Module._roofshot_frames());
  await waitInPage(page, 'the copy to IndexedDB', () => window.roofshotSaved > 0 && !window.roofshotCopying, undefined, 30000);
  assert.equal(await page.evaluate(() => Module._roofshot_frames()), frozenAt, 'frames ran after the freeze');
}

// The stored preferences, read by a fresh run of the page (`roofshot prefs list --json`).
async function storedPrefs(site, page) {
  await page.goto(site.url('prefs&list&--json'));
  const exit = await waitForExit(page, 60000);
  assert.equal(exit, 0, `prefs list ended with ${exit}; the page's log:\n${await logTail(page)}`);
  const lines = await page.evaluate(() => window.roofshotLog);
  const start = lines.indexOf('{'), end = lines.lastIndexOf('}');
  try {
    return JSON.parse(lines.slice(start, end + 1).join('\n'));
  } catch (error) {
    assert.fail(`prefs list printed no JSON object (${error.message}); the page's log:\n${lines.join('\n')}`);
  }
}

function assertWonFirstGame(prefs) {
  const shown = JSON.stringify(prefs);
  assert.deepEqual(prefs.PlayerLevel, { type: 'int', value: 2 }, `the level of the win is lost: ${shown}`);
  assert.deepEqual(prefs.gmProgressLevel, { type: 'int', value: 2 }, `the progress level disagrees: ${shown}`);
  assert.ok(prefs.CurrencyAmount?.value >= 100, `the coins of the win are lost: ${shown}`);
  assert.deepEqual(prefs.FirstLevelCompleted, { type: 'bool', value: true }, shown);
}

test('a reload right after a claimed win finds its coins and level', async t => {
  const { site, browser } = await siteAndBrowser(t);
  await winAndFreeze(site, browser);
  await browser.page.reload(); // the page goes with the game frozen, as a hidden tab is
  assertWonFirstGame(await storedPrefs(site, browser.page));
});

test('a tab killed right after a claimed win keeps its coins and level', async t => {
  const { site, browser } = await siteAndBrowser(t);
  await winAndFreeze(site, browser);
  // The renderer dies as a killed background tab does: no pagehide, no handler of the page runs.
  const session = await browser.context.newCDPSession(browser.page);
  const crashed = new Promise(resolve => browser.page.once('crash', resolve));
  session.send('Page.crash').catch(() => {}); // no answer comes: the page is gone
  await crashed;
  const page = await browser.context.newPage();
  assertWonFirstGame(await storedPrefs(site, page));
});

test('hiding or leaving the page asks the game to save before the files are copied', async t => {
  const { site, browser } = await siteAndBrowser(t);
  const { page } = browser;
  await page.goto(site.url(autoplay));
  await waitForFrames(page, 10, 60000); // the stats store is set up by the first frame
  const calls = await page.evaluate(() => {
    const calls = [];
    // The module binds an export to its instance at the first call and puts the bound one in its
    // place: the recorder stays in front of whatever it puts there.
    let save = Module._roofshot_save;
    const recorder = () => { calls.push('save'); save(); };
    Object.defineProperty(Module, '_roofshot_save', { configurable: true, get: () => recorder, set: bound => { save = bound; } });
    const persist = window.persistData;
    window.persistData = () => { calls.push('copy'); persist(); };
    Object.defineProperty(document, 'hidden', { value: true, configurable: true });
    Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
    calls.push('|');
    window.dispatchEvent(new Event('pagehide'));
    return calls;
  });
  assert.deepEqual(calls, ['save', 'copy', '|', 'save', 'copy'], `the page's log:\n${await logTail(page)}`);
});
