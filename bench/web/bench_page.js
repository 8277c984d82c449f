// Frame times of every scene at 640x480 in headless Chromium with software
// WebGL: the page in live play (paced by the browser's animation frames),
// started at each scene in turn, its time from one drawn frame to the next
// recorded for SECONDS. Prints a table: median and 99th percentile, ms.
//   node --experimental-websocket bench_page.js BASE-URL SECONDS CHROMIUM-ARGS...
'use strict';
const { openBrowser, sleep } = require('../../tests/web/cdp.js');

const [base, secondsText, ...chromiumArgs] = process.argv.slice(2);
const seconds = Number(secondsText);
const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];

async function main() {
  const page = await openBrowser(chromiumArgs, null);
  console.log('scene  frames  median_ms  p99_ms');
  // KALVANE_BENCH_SCENES="8 9" measures only those.
  const scenes = (process.env.KALVANE_BENCH_SCENES || '1 2 3 4 5 6 7 8 9 10').split(/\s+/).filter(Boolean).map(Number);
  for (const scene of scenes) {
    await page.send('Page.navigate', { url: `${base}index.html?window&nosound&size=640x480&start-at=scene:${scene}&bench` });
    if (!(await page.waitFor(`document.body.getAttribute('data-scene') === '${scene}'`, 600))) {
      console.log(`${scene}  did not start`);
      continue;
    }
    await sleep(seconds * 1000);
    const times = (await page.evaluate(`JSON.stringify(Module.frameTimes[${scene}] || [])`)) || '[]';
    const sorted = JSON.parse(times).sort((a, b) => a - b);
    if (!sorted.length) { console.log(`${scene}  no frames`); continue; }
    console.log(`${String(scene).padStart(5)}  ${String(sorted.length).padStart(6)}  ${percentile(sorted, 0.5).toFixed(2).padStart(9)}  ${percentile(sorted, 0.99).toFixed(2).padStart(6)}`);
    await page.key('Escape', 'Escape', 27);
  }
  page.close();
  process.exit(0);
}

setTimeout(() => { console.log('the benchmark did not finish in time'); process.exit(1); }, 3600 * 1000);
main().catch((e) => { console.log('driver: ' + e); process.exit(1); });
