// The page hidden mid-scene and shown again, in headless Chromium: another
// tab is brought to the front for HIDE seconds (0: a straight run), then the
// page's own again, until its scene UNTIL begins. Prints one JSON line: each
// scene's start with the page's clock and the audio context's time, the
// visibility changes the page saw, and when it was hidden and shown.
//   node --experimental-websocket hidden_page.js URL HIDE_AFTER HIDE UNTIL CHROMIUM-ARGS...
'use strict';
const { openBrowser, sleep, makeFinish } = require('./cdp.js');

const [url, hideAfterText, hideText, untilText, ...chromiumArgs] = process.argv.slice(2);
const hideAfter = Number(hideAfterText), hide = Number(hideText), until = Number(untilText);
const result = { scenes: [], visibility: [], hiddenAt: null, shownAt: null, errors: [] };
let page = null;

const finish = makeFinish(result, () => page, hideAfter + hide + 150);

// In the page before its own scripts: each change of scene with the page's
// clock and the music's (the audio context's time), each change of
// visibility.
const OBSERVER = `(() => {
  const seen = window.__seen = { scenes: [], visibility: [] };
  const audio = () => { const c = window.Module && Module.SDL2 && Module.SDL2.audioContext; return c ? c.currentTime : -1; };
  new MutationObserver(() => {
    const scene = document.body.getAttribute('data-scene');
    const last = seen.scenes[seen.scenes.length - 1];
    if (scene && (!last || last.scene !== scene)) seen.scenes.push({ scene, t: performance.now(), audio: audio() });
  }).observe(document, { attributes: true, subtree: true, attributeFilter: ['data-scene'] });
  document.addEventListener('visibilitychange', () =>
    seen.visibility.push({ state: document.visibilityState, t: performance.now(), audio: audio() }));
})();`;

async function main() {
  page = await openBrowser(chromiumArgs, (method, params) => {
    if (method === 'Runtime.exceptionThrown') result.errors.push('exception: ' + params.exceptionDetails.text);
  });
  const targets = await page.send('Target.getTargets');
  const own = targets.targetInfos.find((t) => t.type === 'page').targetId;
  await page.send('Page.addScriptToEvaluateOnNewDocument', { source: OBSERVER });
  await page.send('Page.navigate', { url });
  if (!(await page.waitFor("document.body.hasAttribute('data-awaiting-start')", 60)))
    return finish('the page never waited for a gesture');
  for (const type of ['mousePressed', 'mouseReleased'])
    await page.send('Input.dispatchMouseEvent', { type, x: 480, y: 320, button: 'left', clickCount: 1 });
  if (!(await page.waitFor("document.body.getAttribute('data-scene') !== null", 60)))
    return finish('the show did not start');
  await sleep(hideAfter * 1000);
  if (hide > 0) {
    const other = await page.send('Target.createTarget', { url: 'about:blank' });
    await page.send('Target.activateTarget', { targetId: other.targetId });
    result.hiddenAt = await page.evaluate('performance.now()');
    await sleep(hide * 1000);
    await page.send('Target.activateTarget', { targetId: own });
    await page.send('Target.closeTarget', { targetId: other.targetId });
    await sleep(200);
    result.shownAt = await page.evaluate('performance.now()');
  }
  await page.waitFor(`Number(document.body.getAttribute('data-scene')) >= ${until}`, 120);
  await sleep(1000);
  const seen = await page.evaluate('window.__seen');
  if (seen) {
    result.scenes = seen.scenes;
    result.visibility = seen.visibility;
  }
  finish();
}

main().catch((e) => finish('driver: ' + e));
