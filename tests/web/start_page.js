// The page's start as a viewer meets it, in headless Chromium with its own
// autoplay policy (no flags about it): opened with a query that skips the
// dialog, the page waits; then one gesture (GESTURE: click, key, tap or
// none) and a few seconds of the show. Prints one JSON line.
//   node --experimental-websocket start_page.js URL GESTURE OUTDIR CHROMIUM-ARGS...
'use strict';
const path = require('path');
const { openBrowser, sleep, makeFinish } = require('./cdp.js');

const [url, gesture, outDir, ...chromiumArgs] = process.argv.slice(2);
const result = { waited: false, message: '', sceneBefore: null, audioBefore: 'none', started: false, scene: null,
  audio: 'none', audioMoved: false, ended: false, endMessage: '', errors: [] };
let page = null;

const finish = makeFinish(result, () => page, 150);

const state = `(() => {
  const c = window.Module && Module.SDL2 && Module.SDL2.audioContext;
  return { awaiting: document.body.hasAttribute('data-awaiting-start'),
    scene: document.body.getAttribute('data-scene'),
    message: document.getElementById('message').textContent,
    audio: c ? c.state : 'none', time: c ? c.currentTime : 0,
    done: document.getElementById('done') !== null };
})()`;

async function main() {
  page = await openBrowser(chromiumArgs, (method, params) => {
    if (method === 'Runtime.exceptionThrown') result.errors.push('exception: ' + params.exceptionDetails.text);
  });
  await page.send('Page.navigate', { url });
  if (gesture === 'none') {
    // Sound off: the show starts by itself.
    result.started = await page.waitFor("document.body.getAttribute('data-scene') === '1'", 60);
  } else {
    result.waited = await page.waitFor("document.body.hasAttribute('data-awaiting-start')", 60);
    if (!result.waited) return finish('the page never waited for a gesture');
    // The clock is not running: a while later the page still waits, no
    // scene has begun, the sound is held.
    await sleep(2500);
    const before = await page.evaluate(state);
    result.message = before.message;
    result.sceneBefore = before.scene;
    result.audioBefore = before.audio;
    result.waited = before.awaiting;
    await page.screenshot(path.join(outDir, `start-${gesture}-waiting.png`));
    if (gesture === 'click') {
      for (const type of ['mousePressed', 'mouseReleased'])
        await page.send('Input.dispatchMouseEvent', { type, x: 480, y: 320, button: 'left', clickCount: 1 });
    } else if (gesture === 'tap') {
      await page.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x: 480, y: 320 }] });
      await page.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    } else {
      await page.key('a', 'KeyA', 65);
    }
    result.started = await page.waitFor(
      "!document.body.hasAttribute('data-awaiting-start') && document.body.getAttribute('data-scene') === '1'", 20);
  }
  const first = await page.evaluate(state);
  await sleep(3000);
  const later = await page.evaluate(state);
  await page.screenshot(path.join(outDir, `start-${gesture}-playing.png`));
  result.scene = later.scene;
  result.audio = later.audio;
  result.audioMoved = later.time > first.time + 1;
  result.ended = later.done;
  result.endMessage = later.message;
  finish();
}

main().catch((e) => finish('driver: ' + e));
