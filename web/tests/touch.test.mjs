// A phone's finger and a desktop's mouse each reach the game once: SDL turns a touch into a finger
// and also into a copy as a mouse, and the browser may add mouse events of its own. The run's
// record (--record) lists the pointer events the game received, frame by frame.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { logTail, openBrowser, readPageFile, serveSite, waitForExit, waitForFrames } from './support.mjs';

test('a tap and a click each arrive as one press and one release', async t => {
  const site = await serveSite();
  t.after(site.close);
  const browser = await openBrowser({ width: 360, height: 640, touch: true });
  t.after(browser.close);
  const { page } = browser;
  await page.goto(site.url('--seed=1&--record=/data/taps.rec&--max-seconds=4'));
  await waitForFrames(page, 30, 60000);
  await page.touchscreen.tap(180, 400);
  await page.waitForTimeout(300);
  await page.mouse.click(100, 300);
  await waitForExit(page, 60000);

  const record = await readPageFile(page, '/data/taps.rec');
  assert.ok(record, `no record; the page's log:\n${await logTail(page)}`);
  const presses = record.split('\n').filter(line => line.includes('"p":'))
    .flatMap(line => JSON.parse(line).p)
    .filter(([phase]) => phase === 'down' || phase === 'up')
    .map(([phase, x, y, finger]) => `${phase} ${x},${y} #${finger}`);
  // y counts from the bottom of the 640-pixel screen; the finger has an id of its own, the mouse 0
  assert.deepEqual(presses, ['down 180,240 #1', 'up 180,240 #1', 'down 100,340 #0', 'up 100,340 #0']);
});
