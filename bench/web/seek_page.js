// Study mode's seeks in headless Chromium with software WebGL: the page
// opened with ?study at SIZE, started by a click (the sound's gesture), its
// checkpoints made (timed), paused, then COUNT clicks on the control bar's
// seek bar at random places, each timed from the click until the page stands
// paused on the frame the place names. Prints the preparation time and the
// median, 95th percentile and worst seek in ms.
//   node --experimental-websocket seek_page.js BASE-URL COUNT SIZE CHROMIUM-ARGS...
'use strict';
const { openBrowser, sleep } = require('../../tests/web/cdp.js');

const [base, countText, size, ...chromiumArgs] = process.argv.slice(2);
const count = Number(countText);
const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
const STATE = `(() => { const c = document.getElementById('controls');
  return { frame: Number(c.getAttribute('data-frame')), paused: c.getAttribute('data-paused') === 'true',
    seeking: c.getAttribute('data-seeking') === 'true', first: Number((c.getAttribute('data-starts') || '0').split(',')[0]),
    end: Number(c.getAttribute('data-end')) }; })()`;

// Polls every 10 ms, for at most the seconds given; the ms it took, or -1.
async function timeUntil(page, expression, seconds) {
  const from = Date.now();
  while (Date.now() - from < seconds * 1000) {
    if (await page.evaluate(expression)) return Date.now() - from;
    await sleep(10);
  }
  return -1;
}

async function click(page, x, y) {
  await page.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x, y });
  for (const type of ['mousePressed', 'mouseReleased'])
    await page.send('Input.dispatchMouseEvent', { type, x, y, button: 'left', clickCount: 1 });
}

async function main() {
  const page = await openBrowser(chromiumArgs, null);
  await page.send('Page.navigate', { url: `${base}index.html?study&window&size=${size}` });
  if (!(await page.waitFor("document.body.hasAttribute('data-awaiting-start')", 120))) throw new Error('no start');
  await click(page, 200, 150);
  const preparing = await timeUntil(page, `(() => { const s = ${STATE}; return !s.paused && !s.seeking && s.end > 0; })()`, 300);
  console.log(`checkpoints made in ${preparing} ms`);
  await page.key(' ', 'Space', 32);
  await timeUntil(page, `(() => { const s = ${STATE}; return s.paused && !s.seeking; })()`, 60);
  let seed = 12345;
  const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  const times = [];
  for (let i = 0; i < count; ++i) {
    // The bar shows on a pointer move; its place can change with the window.
    await page.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: 100, y: 100 });
    const bar = await page.evaluate(`(() => { const r = document.getElementById('seek').getBoundingClientRect();
      return { left: r.left, width: r.width, y: Math.round(r.top + r.height / 2) }; })()`);
    const s = await page.evaluate(STATE);
    const x = Math.round(bar.left + random() * bar.width);
    const frame = s.first + Math.round(Math.min(Math.max((x - bar.left) / bar.width, 0), 1) * (s.end - s.first));
    if (frame === s.frame) continue;
    const from = Date.now();
    await click(page, x, bar.y);
    const took = await timeUntil(page, `(() => { const s = ${STATE}; return s.paused && !s.seeking && s.frame === ${frame}; })()`, 120);
    if (took < 0) { console.log(`seek ${i + 1} to frame ${frame} never arrived`); continue; }
    times.push(Date.now() - from);
  }
  times.sort((a, b) => a - b);
  if (times.length)
    console.log(`seeks ${times.length}  median_ms ${percentile(times, 0.5)}  p95_ms ${percentile(times, 0.95)}  max_ms ${times[times.length - 1]}`);
  page.close();
  process.exit(0);
}

main().catch((e) => { console.log('error: ' + e); process.exit(1); });
