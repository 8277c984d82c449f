// Drives the live page in headless Chromium: the loading over a network
// slowed to 8 MB/s, the setup dialog by keys, then the show for a while,
// then Escape. Prints one JSON line: the loading bar's total (kB), the
// scenes seen, the audio context's state, console errors, the page's closing
// line; screenshots go to OUTDIR.
//   node --experimental-websocket live_page.js URL OUTDIR SECONDS CHROMIUM-ARGS...
'use strict';
const path = require('path');
const { openBrowser, sleep, makeFinish } = require('./cdp.js');

const [url, outDir, secondsText, ...chromiumArgs] = process.argv.slice(2);
const showSeconds = Number(secondsText);
const result = { loadingTotal: 0, scenes: [], audio: 'none', errors: [], dialogShown: false, ended: false, message: '' };
let page = null;

const finish = makeFinish(result, () => page, showSeconds + 90);

function onEvent(method, params) {
  if (method === 'Runtime.consoleAPICalled' && params.type === 'error') {
    result.errors.push('console: ' + params.args.map((a) => a.value || a.description).join(' '));
  } else if (method === 'Runtime.exceptionThrown') {
    const d = params.exceptionDetails;
    result.errors.push('exception: ' + (d.exception ? d.exception.description : d.text));
  } else if (method === 'Log.entryAdded' && params.entry.level === 'error') {
    result.errors.push('log: ' + params.entry.text);
  }
}

async function main() {
  page = await openBrowser(chromiumArgs, onEvent);
  const shot = (name) => page.screenshot(path.join(outDir, name));
  await page.send('Network.enable');
  await page.send('Network.emulateNetworkConditions', { offline: false, latency: 10, downloadThroughput: 8e6, uploadThroughput: -1 });
  await page.send('Page.navigate', { url });
  // The loading line while it lasts: "Loading… N of TOTAL kB".
  for (let i = 0; i < 600; ++i) {
    const line = await page.evaluate("(document.getElementById('message') || {}).textContent");
    if (typeof line === 'string') {  // else the page is not there yet
      const total = / of (\d+) kB/.exec(line);
      if (total) result.loadingTotal = Number(total[1]);
      if (!line.startsWith('Loading')) break;
    }
    await sleep(100);
  }
  // The dialog: the program runs and no scene has started.
  result.dialogShown = await page.waitFor(
    "typeof Module !== 'undefined' && Module.calledRun === true && !document.body.hasAttribute('data-scene')", 60);
  if (!result.dialogShown) return finish('the setup dialog never came');
  await sleep(1500);
  await shot('live-1-dialog.png');
  // Keys as on the desktop: Tab past the two buttons to the screen mode,
  // Down and Space choose the other mode, Enter starts the show.
  await page.key('Tab', 'Tab', 9);
  await page.key('Tab', 'Tab', 9);
  await page.key('ArrowDown', 'ArrowDown', 40);
  await page.key(' ', 'Space', 32);
  await shot('live-2-dialog-keys.png');
  await page.key('Enter', 'Enter', 13);
  const started = Date.now();
  let next = 3;
  while (Date.now() - started < showSeconds * 1000) {
    await sleep(500);
    const scene = Number(await page.evaluate("Number(document.body.getAttribute('data-scene') || 0)"));
    if (scene && !result.scenes.includes(scene)) result.scenes.push(scene);
    result.audio = await page.evaluate(
      "(Module.SDL2 && Module.SDL2.audioContext) ? Module.SDL2.audioContext.state : 'none'");
    if (Date.now() - started > (next - 2) * showSeconds * 1000 / 3) await shot(`live-${next++}-show.png`);
  }
  await page.key('Escape', 'Escape', 27);
  result.ended = await page.waitFor("document.getElementById('done') !== null", 10);
  result.message = await page.evaluate("document.getElementById('message').textContent");
  await shot('live-end.png');
  finish();
}

main().catch((e) => finish('driver: ' + e));
