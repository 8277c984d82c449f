// The page played live for the sync test, as the desktop program is: the web
// build served on 127.0.0.1 by this script, opened in Chromium (its sound to
// the PulseAudio server in PULSE_SERVER, no autoplay flags) with a sync log
// in the page's own file system, started by a click. A stall may be put into
// the page: its main thread kept busy for STALL_MS, STALL_AT_MS after the
// show started. On SIGTERM the show is ended with Escape, and the page's sync
// log is written to OUT_LOG with its moments moved from the page's clock
// (performance.now) to CLOCK_MONOTONIC, plus comment lines: the stall's
// moment, and the audio context's reported latencies. Exits 143 then, as
// the show does when asked to end; 2 when the page could not be played.
//   node --experimental-websocket page_sync.js SITE_DIR OUT_LOG STALL_AT_MS STALL_MS CHROMIUM-ARGS...
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');
const { openBrowser, sleep } = require('../web/cdp.js');

const [site, outLog, stallAtText, stallText, ...chromiumArgs] = process.argv.slice(2);
const stallAt = Number(stallAtText), stallMs = Number(stallText);
const monoUs = () => Number(process.hrtime.bigint()) / 1e3;  // CLOCK_MONOTONIC
const notes = [];
let page = null, server = null, stalledAtMs = -1, ending = false, started = false;

function fail(why) {
  process.stderr.write('page_sync: ' + why + '\n');
  if (page) page.close();
  if (server) server.close();
  process.exit(2);
}
// Bounded whatever happens: the test asks it to end long before this.
setTimeout(() => fail('no end was asked for in time'), 300 * 1000).unref();

const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
function serve() {
  server = http.createServer((request, answer) => {
    const name = path.join(site, path.normalize(decodeURIComponent(request.url.split('?')[0])).replace(/^(\.\.[/\\])+/, ''));
    fs.readFile(name, (error, bytes) => {
      if (error) { answer.writeHead(404); answer.end(); return; }
      answer.writeHead(200, { 'Content-Type': types[path.extname(name)] || 'application/octet-stream',
                              'Content-Length': bytes.length });
      answer.end(bytes);
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
}

// The page's clock against CLOCK_MONOTONIC: the probe with the shortest
// round trip places performance.now() between the two readings around it.
async function clockOffsetUs() {
  let best = null;
  for (let i = 0; i < 30; ++i) {
    const a = monoUs();
    const p = await page.evaluate('performance.now()');
    const b = monoUs();
    if (typeof p === 'number' && (!best || b - a < best.trip)) best = { trip: b - a, offset: 0.5 * (a + b) - 1000 * p };
  }
  return best;
}

async function end() {
  if (ending) return;
  ending = true;
  if (!started) fail('asked to end before the show started');
  // (The context goes with the show: asked while it plays.)
  const audio = await page.evaluate(`(() => { const c = Module.SDL2 && Module.SDL2.audioContext;
    return c ? 'rate ' + c.sampleRate + ' Hz, base latency ' + (1000 * (c.baseLatency || 0)).toFixed(1) +
      ' ms, output latency ' + (1000 * (c.outputLatency || 0)).toFixed(1) + ' ms' : 'none'; })()`);
  for (const type of ['rawKeyDown', 'keyUp'])
    await page.send('Input.dispatchKeyEvent', { type, key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27, nativeVirtualKeyCode: 27 });
  if (!(await page.waitFor("document.getElementById('done') !== null", 15))) fail('Escape did not end the show');
  const clock = await clockOffsetUs();
  if (!clock) fail('the page did not tell its clock');
  const text = await page.evaluate("(() => { try { return FS.readFile('/sync.log', { encoding: 'utf8' }); } catch (e) { return null; } })()");
  if (typeof text !== 'string') fail('the page wrote no sync log');
  const out = [];
  for (const line of text.split('\n')) {
    if (!line) continue;
    const f = line.split(' ');
    if (line[0] === '#' || f.length < 4) { out.push(line); continue; }
    f[1] = String(Math.round(Number(f[1]) + clock.offset));
    if (f.length >= 7 && Number(f[6]) > 0) f[6] = String(Math.round(Number(f[6]) + clock.offset));
    out.push(f.join(' '));
  }
  out.push(`# page clock to monotonic: probe round trip ${(clock.trip / 1e3).toFixed(2)} ms; audio context ${audio}`);
  if (stalledAtMs >= 0) out.push(`# stalled at ${Math.round(1000 * stalledAtMs + clock.offset)} for ${stallMs} ms`);
  for (const note of notes) out.push('# ' + note);
  fs.writeFileSync(outLog, out.join('\n') + '\n');
  page.close();
  server.close();
  process.exit(143);
}
process.on('SIGTERM', () => { end().catch((e) => fail('ending: ' + e)); });

async function main() {
  const port = await serve();
  page = await openBrowser(chromiumArgs, (method, params) => {
    if (method === 'Runtime.exceptionThrown') notes.push('exception: ' + params.exceptionDetails.text);
  });
  await page.send('Page.navigate', { url: `http://127.0.0.1:${port}/index.html?window&scale=0.5&sync-log=/sync.log` });
  if (!(await page.waitFor("document.body && document.body.hasAttribute('data-awaiting-start')", 90)))
    fail('the page never waited for a gesture: ' + await page.evaluate("(document.getElementById('message') || {}).textContent"));
  for (const type of ['mousePressed', 'mouseReleased'])
    await page.send('Input.dispatchMouseEvent', { type, x: 480, y: 320, button: 'left', clickCount: 1 });
  if (!(await page.waitFor("document.body.getAttribute('data-scene') !== null", 30))) fail('the show did not start');
  started = true;
  if (stallMs > 0) {
    await sleep(stallAt);
    if (ending) return;
    // One task of the page's own thread that runs this long: nothing else
    // of the page (its drawing, its sound's callback) runs meanwhile.
    stalledAtMs = await page.evaluate(
      `(() => { const from = performance.now(); while (performance.now() < from + ${stallMs}) {} return from; })()`);
  }
}

main().catch((e) => fail('driver: ' + e));
