// Headless Chromium driven through its DevTools protocol (Node's WebSocket):
// started with the given flags, stopped by its PID.
'use strict';
const fs = require('fs');
const path = require('path');
const { spawn } = require('child_process');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// chromiumArgs: the program and its flags, one of them --user-data-dir=DIR.
// onEvent(method, params) sees the page's events (console, exceptions, log).
async function openBrowser(chromiumArgs, onEvent) {
  const profile = chromiumArgs.find((a) => a.startsWith('--user-data-dir=')).split('=')[1];
  const browser = spawn(chromiumArgs[0], [...chromiumArgs.slice(1), '--remote-debugging-port=0', '--window-size=960,640',
    'about:blank'], { stdio: ['ignore', 'ignore', 'ignore'] });
  const close = () => { try { process.kill(browser.pid, 'SIGTERM'); } catch (e) { /* already gone */ } };
  let port = 0;
  for (let i = 0; i < 200 && !port; ++i) {
    try { port = Number(fs.readFileSync(path.join(profile, 'DevToolsActivePort'), 'utf8').split('\n')[0]); } catch (e) { await sleep(100); }
  }
  if (!port) { close(); throw new Error('Chromium gave no DevTools port'); }
  const targets = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
  const socket = new WebSocket(targets.find((t) => t.type === 'page').webSocketDebuggerUrl);
  await new Promise((resolve, reject) => { socket.onopen = resolve; socket.onerror = reject; });
  let nextId = 1;
  const waiting = new Map();
  socket.onmessage = (event) => {
    const message = JSON.parse(event.data);
    if (message.id && waiting.has(message.id)) {
      waiting.get(message.id)(message.result || { error: message.error });
      waiting.delete(message.id);
    } else if (message.method && onEvent) {
      onEvent(message.method, message.params);
    }
  };
  const send = (method, params = {}) => new Promise((resolve) => {
    const id = nextId++;
    waiting.set(id, resolve);
    socket.send(JSON.stringify({ id, method, params }));
  });
  const page = {
    pid: browser.pid,
    close,
    send,
    evaluate: async (expression) => {
      const answer = await send('Runtime.evaluate', { expression, returnByValue: true });
      return answer.result ? answer.result.value : undefined;
    },
    screenshot: async (file) => {
      const shot = await send('Page.captureScreenshot', { format: 'png' });
      if (shot.data) fs.writeFileSync(file, Buffer.from(shot.data, 'base64'));
    },
    key: async (name, code, keyCode) => {
      for (const type of ['keyDown', 'keyUp'])
        await send('Input.dispatchKeyEvent', { type, key: name, code, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode });
      await sleep(300);
    },
    // Waits (bounded) until the expression is true; false when it never was.
    waitFor: async (expression, seconds) => {
      for (let t = 0; t < seconds * 5; ++t) {
        if (await page.evaluate(expression)) return true;
        await sleep(200);
      }
      return false;
    },
  };
  await send('Runtime.enable');
  await send('Log.enable');
  await send('Page.enable');
  return page;
}

// A driver's one answer: the result as a line of JSON (a problem added to
// its errors), the browser closed, the driver ended; the same, saying so,
// when the page has not finished within the seconds given.
function makeFinish(result, currentPage, limitSeconds) {
  const finish = (problem) => {
    if (problem) result.errors.push(problem);
    const page = currentPage();
    if (page) page.close();
    console.log(JSON.stringify(result));
    process.exit(0);
  };
  setTimeout(() => finish('the page did not finish in time'), limitSeconds * 1000);
  return finish;
}

module.exports = { openBrowser, sleep, makeFinish };
