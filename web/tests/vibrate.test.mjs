// The phone's motor in the browser: a fight's hits and kills reach navigator.vibrate while the
// player's Vibration switch is on, and nothing does once it is off. The page's navigator.vibrate
// is replaced before the game starts by one that records what it is asked for.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { logTail, openBrowser, serveSite, waitForExit, waitInPage } from './support.mjs';

let site, browser;
before(async () => {
  site = await serveSite();
  browser = await openBrowser();
  await browser.context.addInitScript(() => {
    window.roofshotVibrations = [];
    Object.defineProperty(navigator, 'vibrate', {
      configurable: true,
      value: pattern => {
        window.roofshotVibrations.push(pattern);
        return true;
      },
    });
  });
});
after(async () => {
  await browser?.close();
  await site?.close();
});

async function playLevel(page) {
  await page.goto(site.url('--headless&--autoplay&--games=1&--seed=1'));
  const exit = await waitForExit(page, 120000);
  assert.equal(exit, 0, `the run ended with ${exit}; the page's log:\n${await logTail(page)}`);
  return page.evaluate(() => window.roofshotVibrations);
}

test('a fight pulses the motor on kills and hits while the switch is on', async () => {
  const pulses = await playLevel(browser.page);
  assert.ok(pulses.includes(25), `no pulse for the level's kill: ${JSON.stringify(pulses)}`);
  for (const pulse of pulses) assert.ok(pulse === 25 || pulse === 40, `an unexpected pulse: ${JSON.stringify(pulses)}`);
});

test('with the switch off the motor stays still', async () => {
  const { page } = browser;
  await page.goto(site.url('prefs&set&Vibration&bool&false'));
  assert.equal(await waitForExit(page, 60000), 0, `prefs set failed; the page's log:\n${await logTail(page)}`);
  await waitInPage(page, 'the switch to reach IndexedDB',
    () => window.roofshotSaved > 0 && !window.roofshotCopying, undefined, 30000, { afterEnd: true });
  assert.deepEqual(await playLevel(page), []);
});
