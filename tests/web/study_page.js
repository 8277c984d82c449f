// Study mode and the show's end in the page, in headless Chromium with its
// own autoplay policy, as a viewer drives them. Prints one JSON line;
// screenshots (the picture above the control bar) go to OUTDIR.
//
//   node --experimental-websocket study_page.js bar URL OUTDIR CHROMIUM-ARGS...
//     URL skips the dialog: the first click starts the show; the bar shows
//     and hides, its play/pause and seek bar, the study keys, then the link
//     to the moment, which is opened.
//   node --experimental-websocket study_page.js again URL OUTDIR CHROMIUM-ARGS...
//     URL shows the dialog: Enter starts the show fullscreen; Escape leaves
//     fullscreen, a second Escape ends the show; Watch again runs it once
//     more. With study in URL, the same two moments are sought in both runs
//     and taken as run1-*.png and run2-*.png.
'use strict';
const path = require('path');
const { openBrowser, sleep, makeFinish } = require('./cdp.js');

const [mode, url, outDir, ...chromiumArgs] = process.argv.slice(2);
const study = /[?&]study(&|=|$)/.test(url);
const result = { errors: [] };
let page = null;

const finish = makeFinish(result, () => page, 400);

const STATE = `(() => {
  const c = document.getElementById('controls');
  return { frame: Number(c.getAttribute('data-frame')), paused: c.getAttribute('data-paused') === 'true',
    seeking: c.getAttribute('data-seeking') === 'true', shown: c.classList.contains('shown'),
    time: document.getElementById('time').textContent, starts: (c.getAttribute('data-starts') || '').split(',').map(Number),
    end: Number(c.getAttribute('data-end')), startFrame: Number(c.getAttribute('data-start-frame')),
    scene: Number(document.body.getAttribute('data-scene') || 0), fullscreen: document.fullscreenElement !== null,
    done: document.getElementById('done') !== null, message: document.getElementById('message').textContent,
    again: document.getElementById('again') !== null };
})()`;
const state = () => page.evaluate(STATE);

// Keys as a person presses them (modifiers: 8 is Shift, held down around
// the key).
async function press(key, code, keyCode, modifiers = 0) {
  const shift = { key: 'Shift', code: 'ShiftLeft', windowsVirtualKeyCode: 16, nativeVirtualKeyCode: 16, modifiers: 8 };
  if (modifiers & 8) await page.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', ...shift });
  const text = key.length === 1 ? key : undefined;
  await page.send('Input.dispatchKeyEvent', { type: 'keyDown', key, code, windowsVirtualKeyCode: keyCode,
    nativeVirtualKeyCode: keyCode, modifiers, text });
  await page.send('Input.dispatchKeyEvent', { type: 'keyUp', key, code, windowsVirtualKeyCode: keyCode,
    nativeVirtualKeyCode: keyCode, modifiers });
  if (modifiers & 8) await page.send('Input.dispatchKeyEvent', { type: 'keyUp', ...shift, modifiers: 0 });
}
async function click(x, y) {
  await page.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x, y });
  for (const type of ['mousePressed', 'mouseReleased'])
    await page.send('Input.dispatchMouseEvent', { type, x, y, button: 'left', clickCount: 1 });
}
async function centreOf(id) {
  return page.evaluate(`(() => { const r = document.getElementById('${id}').getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2), left: r.left, width: r.width }; })()`);
}
// The picture above the control bar.
async function shot(name) {
  const top = await page.evaluate("document.getElementById('controls').getBoundingClientRect().top");
  const width = await page.evaluate('window.innerWidth');
  const image = await page.send('Page.captureScreenshot',
    { format: 'png', clip: { x: 0, y: 0, width, height: Math.floor(top), scale: 1 } });
  if (image.data) require('fs').writeFileSync(path.join(outDir, name), Buffer.from(image.data, 'base64'));
}
// Until the show stands paused on the frame (bounded).
const settledOn = (frame, seconds) => page.waitFor(`(() => { const s = ${STATE};
  return s.paused && !s.seeking && s.frame === ${frame}; })()`, seconds);

// A click on the seek bar at this fraction of its width; the frame it must
// land on, from the bar's place on the page and the show's span.
async function seekClick(fraction) {
  const bar = await centreOf('seek');
  const s = await state();
  const x = Math.round(bar.left + fraction * bar.width);
  const first = s.starts[0];
  const expected = first + Math.round(Math.min(Math.max((x - bar.left) / bar.width, 0), 1) * (s.end - first));
  await click(x, bar.y);
  const reached = await settledOn(expected, 120);
  const after = await state();
  return { expected, reached, frame: after.frame, time: after.time,
           timeMatches: after.time.startsWith(clockText(expected) + ' / ') };
}

const clockText = (frame) => {
  const h = Math.round(frame * 100 / 60), s = Math.floor(h / 100) % 60, c = h % 100;
  return `${Math.floor(h / 6000)}:${s < 10 ? '0' : ''}${s}.${c < 10 ? '0' : ''}${c}`;
};

async function startBySoundClick() {
  if (!(await page.waitFor("document.body.hasAttribute('data-awaiting-start')", 90))) return false;
  await click(480, 200);
  return page.waitFor("document.getElementById('controls').hasAttribute('data-frame')", 90);
}

// Study mode from the top makes its checkpoints first, behind the loading
// bar (the bar says seeking, on the first frame), then plays. (The bar has
// no state at all until the show's scenes run.)
async function prepared() {
  const from = Date.now();
  const ready = await page.waitFor(`(() => { const s = ${STATE};
    return document.getElementById('controls').hasAttribute('data-frame') && !s.paused && !s.seeking; })()`, 120);
  return ready ? Date.now() - from : -1;
}

async function pauseByButton() {
  const play = await centreOf('play');
  await page.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: play.x, y: play.y - 40 });
  await sleep(200);
  await click(play.x, play.y);
  return page.waitFor(`(() => { const s = ${STATE}; return s.paused && !s.seeking; })()`, 120);
}

async function bar() {
  await page.send('Page.navigate', { url });
  result.started = await startBySoundClick();
  if (!result.started) return finish('the show did not start');
  // Shown while the pointer moves or keys come, gone 3 s after; a tap on
  // the picture shows it and does not end the show.
  await page.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: 300, y: 200 });
  await sleep(300);
  result.shownOnMove = (await state()).shown;
  await sleep(3500);
  result.hiddenAfter = !(await state()).shown;
  await press('a', 'KeyA', 65);
  await sleep(300);
  result.shownOnKey = (await state()).shown;
  await sleep(3500);
  await page.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x: 480, y: 200 }] });
  await page.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  await sleep(500);
  const tapped = await state();
  result.shownOnTap = tapped.shown && !tapped.done;

  result.preparedMs = await prepared();
  result.paused = await pauseByButton();
  const held = (await state()).frame;
  await sleep(1500);
  result.pauseHolds = (await state()).frame === held;
  // Forward into the second scene's span, then back near the start.
  result.seeks = [];
  for (const fraction of [0.07, 0.02]) {
    const seek = await seekClick(fraction);
    result.seeks.push(seek);
    await shot(`seek-${result.seeks.length}.png`);
  }
  // The study keys, from where the last seek stopped.
  result.keys = [];
  const keys = [
    { name: '.', key: '.', code: 'Period', keyCode: 190, by: 1 },
    { name: ',', key: ',', code: 'Comma', keyCode: 188, by: -1 },
    { name: 'Right', key: 'ArrowRight', code: 'ArrowRight', keyCode: 39, by: 300 },
    { name: 'Shift+Left', key: 'ArrowLeft', code: 'ArrowLeft', keyCode: 37, modifiers: 8, by: -60 },
    { name: 'Left', key: 'ArrowLeft', code: 'ArrowLeft', keyCode: 37, by: -300 },
    { name: 'Home', key: 'Home', code: 'Home', keyCode: 36, to: 'first' },
    { name: 'PageDown', key: 'PageDown', code: 'PageDown', keyCode: 34, to: 'scene2' },
  ];
  for (const k of keys) {
    const before = await state();
    await press(k.key, k.code, k.keyCode, k.modifiers || 0);
    let expected = before.frame + (k.by || 0);
    if (k.to === 'first') expected = before.starts[0];
    if (k.to === 'scene2') {
      // A scene's start is known exactly once reached.
      await page.waitFor(`(() => { const s = ${STATE}; return s.scene === 2 && s.paused && !s.seeking; })()`, 120);
      expected = (await state()).starts[1];
    }
    const reached = await settledOn(expected, 120);
    const after = await state();
    result.keys.push({ key: k.name, expected, reached, frame: after.frame, scene: after.scene });
  }
  await shot('keys.png');

  // Tab puts the timeline into the picture; a click on it near its right
  // end seeks into the last scene (and stays paused), one above it plays.
  await press('Tab', 'Tab', 9);
  await page.waitFor(`document.getElementById('controls').getAttribute('data-timeline') === 'true'`, 10);
  const picture = await page.evaluate(`(() => { const c = Module.canvas;
    const scale = Math.min(window.innerWidth / c.width, window.innerHeight / c.height);
    return { left: (window.innerWidth - c.width * scale) / 2, top: (window.innerHeight - c.height * scale) / 2,
             width: c.width * scale, height: c.height * scale }; })()`);
  await click(Math.round(picture.left + 0.99 * picture.width), Math.round(picture.top + picture.height - 4));
  result.timelineClick = await page.waitFor(`(() => { const s = ${STATE}; return s.scene === 10 && s.paused && !s.seeking; })()`, 60);
  await shot('timeline-click.png');
  await click(Math.round(picture.left + picture.width / 2), Math.round(picture.top + picture.height / 3));
  result.pictureClickPlays = await page.waitFor(`(() => { const s = ${STATE}; return !s.paused && !s.done; })()`, 20);
  await press(' ', 'Space', 32);
  await page.waitFor(`(() => { const s = ${STATE}; return s.paused && !s.seeking; })()`, 60);
  await press('Tab', 'Tab', 9);
  await page.waitFor(`document.getElementById('controls').getAttribute('data-timeline') === 'false'`, 10);
  await sleep(300);  // the bar back in its place

  // The link to this moment: in the page's DOM (the clipboard may be shut
  // headless), then opened.
  const link = await centreOf('link');
  await page.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: link.x, y: link.y - 40 });
  await click(link.x, link.y);
  await sleep(500);
  const moment = await page.evaluate(`(() => { const m = document.getElementById('moment');
    return { link: m.getAttribute('data-link'), frame: Number(m.getAttribute('data-frame')),
             shown: m.classList.contains('shown') }; })()`);
  result.link = moment.link;
  result.linkFrame = moment.frame;
  result.linkShown = moment.shown;
  await page.screenshot(path.join(outDir, 'controls.png'));
  if (!moment.link) return finish('no link to the moment');
  await page.send('Page.navigate', { url: moment.link });
  result.linkStarted = await startBySoundClick();
  const opened = await state();
  result.openedAt = opened.startFrame;
  await page.screenshot(path.join(outDir, 'link-opened.png'));
  finish();
}

// One run's two moments: paused by the button, the seek bar at 3 %, then
// Right (5 s on).
async function twoMoments(run) {
  const moments = {};
  moments.preparedMs = await prepared();
  moments.paused = await pauseByButton();
  moments.seek = await seekClick(0.03);
  await shot(`run${run}-a.png`);
  const before = (await state()).frame;
  await press('ArrowRight', 'ArrowRight', 39);
  moments.right = { expected: before + 300, reached: await settledOn(before + 300, 120) };
  await shot(`run${run}-b.png`);
  return moments;
}

async function again() {
  await page.send('Page.navigate', { url });
  result.dialog = await page.waitFor(
    "typeof Module !== 'undefined' && Module.calledRun === true && !document.body.hasAttribute('data-scene')", 90);
  if (!result.dialog) return finish('the setup dialog never came');
  await sleep(1500);
  // "Start demo" with the dialog's own choices (Fullscreen among them).
  await press('Enter', 'Enter', 13);
  result.fullscreen = await page.waitFor('document.fullscreenElement !== null', 20);
  result.started = await page.waitFor("document.body.getAttribute('data-scene') === '1'", 60);
  if (study) result.first = await twoMoments(1);
  else await sleep(2000);
  // Escape leaves fullscreen and the show goes on (the sound plays on).
  const audioTime = "(Module.SDL2 && Module.SDL2.audioContext) ? Module.SDL2.audioContext.currentTime : -1";
  await press('Escape', 'Escape', 27);
  await sleep(1500);
  const t0 = await page.evaluate(audioTime);
  await sleep(1500);
  const afterOne = await state();
  // (Paused in study mode: it stands where it was.)
  const goesOn = study ? afterOne.paused && afterOne.frame === result.first.right.expected
                       : (await page.evaluate(audioTime)) > t0 + 0.5;
  result.firstEscape = { fullscreen: afterOne.fullscreen, ended: afterOne.done, goesOn };
  await press('Escape', 'Escape', 27);
  result.ended = await page.waitFor("document.getElementById('done') !== null", 20);
  const end = await state();
  result.endMessage = end.message;
  result.offersAgain = end.again;
  await page.screenshot(path.join(outDir, 'ended.png'));
  if (!end.again) return finish('no Watch again');
  const button = await centreOf('again');
  await click(button.x, button.y);
  // The same choices: fullscreen again, no dialog.
  result.againFullscreen = await page.waitFor('document.fullscreenElement !== null', 20);
  result.againStarted = await page.waitFor(
    "document.body.getAttribute('data-scene') === '1' && document.getElementById('done') === null", 60);
  if (study) result.second = await twoMoments(2);
  await press('Escape', 'Escape', 27);
  await sleep(500);
  await press('Escape', 'Escape', 27);
  result.endedAgain = await page.waitFor("document.getElementById('done') !== null", 20);
  finish();
}

async function main() {
  page = await openBrowser(chromiumArgs, (method, params) => {
    if (method === 'Runtime.exceptionThrown') {
      const d = params.exceptionDetails;
      result.errors.push('exception: ' + (d.exception ? d.exception.description : d.text));
    }
  });
  if (mode === 'bar') await bar();
  else await again();
}

main().catch((e) => finish('driver: ' + e));
