// Frame times of every scene at 640x480 in headless Chromium with software
// WebGL: the page in live play (paced by the browser's animation frames),
// started at each scene in turn, its time from one drawn frame to the next
// recorded for SECONDS. Prints a table, median and 99th percentile in ms,
// of the time from frame to frame and of the part of it the page's code ran
// (the wasm's work, GL calls included; the rest is waiting for the browser
// and its GPU process). With KALVANE_BENCH_SYNC=1 each frame also waits for
// the GPU to finish it, and that wait gets columns of its own.
//   node --experimental-websocket bench_page.js BASE-URL SECONDS CHROMIUM-ARGS...
'use strict';
const { openBrowser, sleep } = require('../../tests/web/cdp.js');

const [base, secondsText, ...chromiumArgs] = process.argv.slice(2);
const seconds = Number(secondsText);
const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];

async function main() {
  const page = await openBrowser(chromiumArgs, null);
  const sync = process.env.KALVANE_BENCH_SYNC === '1';
  console.log('scene  frames  median_ms  p99_ms  work_median  work_p99' + (sync ? '  gpu_median  gpu_p99' : ''));
  // KALVANE_BENCH_SCENES="8 9" measures only those; KALVANE_BENCH_SIZE=WxH
  // another render size.
  const size = process.env.KALVANE_BENCH_SIZE || '640x480';
  const scenes = (process.env.KALVANE_BENCH_SCENES || '1 2 3 4 5 6 7 8 9 10').split(/\s+/).filter(Boolean).map(Number);
  const cell = (value, width) => value.toFixed(2).padStart(width);
  for (const scene of scenes) {
    await page.send('Page.navigate', { url: `${base}index.html?window&nosound&size=${size}&start-at=scene:${scene}&bench${sync ? '=sync' : ''}` });
    if (!(await page.waitFor(`document.body.getAttribute('data-scene') === '${scene}'`, 600))) {
      console.log(`${scene}  did not start`);
      continue;
    }
    await sleep(seconds * 1000);
    const tables = JSON.parse((await page.evaluate(
      `JSON.stringify([Module.frameTimes[${scene}] || [], Module.workTimes[${scene}] || [], Module.gpuTimes[${scene}] || []])`)) || '[[],[],[]]');
    const [frames, work, gpu] = tables.map((t) => t.sort((a, b) => a - b));
    if (!frames.length) { console.log(`${scene}  no frames`); continue; }
    let line = `${String(scene).padStart(5)}  ${String(frames.length).padStart(6)}  ${cell(percentile(frames, 0.5), 9)}  ${cell(percentile(frames, 0.99), 6)}` +
      `  ${cell(percentile(work, 0.5), 11)}  ${cell(percentile(work, 0.99), 8)}`;
    if (sync && gpu.length) line += `  ${cell(percentile(gpu, 0.5), 10)}  ${cell(percentile(gpu, 0.99), 7)}`;
    console.log(line);
    await page.key('Escape', 'Escape', 27);
  }
  page.close();
  process.exit(0);
}

setTimeout(() => { console.log('the benchmark did not finish in time'); process.exit(1); }, 3600 * 1000);
main().catch((e) => { console.log('driver: ' + e); process.exit(1); });
