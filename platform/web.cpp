#include "platform/web.h"

#include <emscripten.h>

// Each frame awaits the browser's next animation frame: the blocking frame
// loop unwinds here (asyncify) and resumes when the browser has shown it.
// The page may time both ends (its benchmark mode), and is handed the GL
// context for that.
EM_ASYNC_JS(void, awaitAnimationFrame, (), {
  if (Module['onFrameDrawn']) Module['onFrameDrawn'](performance.now(), typeof GLctx === 'undefined' ? null : GLctx);
  await new Promise(function(resolve) { requestAnimationFrame(function() { resolve(); }); });
  if (Module['onFrameResumed']) Module['onFrameResumed'](performance.now());
});

EM_JS(void, replaceCanvas, (), {
  var old = Module['canvas'];
  var fresh = document.createElement('canvas');
  fresh.id = old.id;
  fresh.className = old.className;
  fresh.tabIndex = old.tabIndex;
  fresh.oncontextmenu = function(e) { e.preventDefault(); };
  old.parentNode.replaceChild(fresh, old);
  Module['canvas'] = fresh;
  if (Module['onCanvas']) Module['onCanvas'](fresh);
});

EM_JS(void, pageFrame, (double index, const unsigned char* rgb, int width, int height), {
  if (Module['onFrame']) Module['onFrame'](index, HEAPU8.subarray(rgb, rgb + width * height * 3), width, height);
});

void platformPageYield(bool live) {
  if (live) awaitAnimationFrame();
  else emscripten_sleep(0);
}

void platformPageFreshCanvas() { replaceCanvas(); }

void platformPageFrame(uint64_t index, const unsigned char* rgb, int width, int height) {
  pageFrame(double(index), rgb, width, height);
}

EM_JS(void, pageSound, (const char* name, const unsigned char* wav, double bytes), {
  if (Module['onSound']) Module['onSound'](UTF8ToString(name), HEAPU8.subarray(wav, wav + bytes));
});

void platformPageSound(const char* name, const unsigned char* wav, size_t bytes) {
  pageSound(name, wav, double(bytes));
}

EM_JS(void, pageEnd, (int status), {
  if (Module['onEnd']) Module['onEnd'](status);
});

void platformPageEnd(int status) { pageEnd(status); }

EM_JS(void, pageScene, (int scene), {
  Module['scene'] = scene;
  document.body.setAttribute('data-scene', String(scene));
});

void platformPageScene(int scene) { pageScene(scene); }

EM_ASYNC_JS(int, awaitSoundStart, (), {
  var sdl = Module['SDL2'];
  var context = sdl && sdl.audioContext;
  if (!context) return 1;
  var pause = function(ms) { return new Promise(function(resolve) { setTimeout(resolve, ms); }); };
  // (A refusal is no fault: the page asks again at the next gesture.)
  var resume = function() {
    try {
      var asked = context.resume();
      if (asked && asked.catch) asked.catch(function() {});
    } catch (e) {}
  };
  // A context made now starts as suspended and runs a moment later where
  // the browser allows it: a short while to find out.
  if (context.state !== 'running') {
    resume();
    for (var i = 0; i < 25 && context.state !== 'running'; ++i) await pause(20);
  }
  if (context.state === 'running') return 1;
  if (Module['onAwaitStart']) Module['onAwaitStart'](true);
  // The first press, tap or key is the start and nothing else: taken in the
  // capture phase on the window before anything in the page sees it, with
  // the rest of the same gesture (its release, the click, a touch's
  // emulated mouse events) until it is over.
  var starts = ['pointerdown', 'mousedown', 'touchstart', 'keydown'];
  var rest = ['pointerup', 'mouseup', 'touchend', 'keyup', 'keypress', 'click', 'dblclick', 'contextmenu'];
  await new Promise(function(resolve) {
    var started = false;
    var swallow = function(e) { e.stopImmediatePropagation(); e.preventDefault(); };
    var release = function() {
      starts.concat(rest).forEach(function(kind) { window.removeEventListener(kind, take, true); });
    };
    // A touch lets the page play sound only once it lifts: every part of
    // the gesture asks.
    var take = function(e) {
      swallow(e);
      if (context.state !== 'running') resume();
      if (!started) {
        started = true;
        setTimeout(release, 1500);
        resolve();
      } else if (e.type === 'click' || e.type === 'keyup') {
        setTimeout(release, 0);
      }
    };
    starts.concat(rest).forEach(function(kind) { window.addEventListener(kind, take, true); });
  });
  for (var j = 0; j < 100 && context.state !== 'running'; ++j) await pause(20);
  if (Module['onAwaitStart']) Module['onAwaitStart'](false);
  return context.state === 'running' ? 1 : 0;
});

bool platformPageAwaitSoundStart() { return awaitSoundStart() != 0; }

EM_JS(void, prepareAudioContext, (int rate), {
  var sdl = Module['SDL2'] = Module['SDL2'] || {};
  if (sdl.audioContext) return;
  var Context = window.AudioContext || window.webkitAudioContext;
  if (!Context) return;
  try {
    sdl.audioContext = new Context({ sampleRate: rate, latencyHint: 'interactive' });
  } catch (e) {
    // (A browser without the options takes its own rate; SDL converts.)
    try { sdl.audioContext = new Context(); } catch (e2) {}
  }
});

void platformPagePrepareAudio(int sampleRate) { prepareAudioContext(sampleRate); }

EM_JS(void, watchAudioBlocks, (), {
  var sdl = Module['SDL2'];
  var node = sdl && sdl.audio && sdl.audio.scriptProcessorNode;
  if (!node || node.kalvaneWatched) return;
  var handler = node.onaudioprocess;
  node.onaudioprocess = function(e) {
    Module['audioBlockTime'] = e.playbackTime;
    handler(e);
  };
  node.kalvaneWatched = true;
  Module['audioBlockTime'] = -1;
  // Hidden, the page pauses: the sound stops with the picture (whose
  // animation frames the browser stops) and both go on together.
  if (!Module['kalvaneVisibility']) {
    Module['kalvaneVisibility'] = true;
    Module['hiddenMs'] = 0;
    var hiddenAt = -1;
    document.addEventListener('visibilitychange', function() {
      var context = Module['SDL2'] && Module['SDL2'].audioContext;
      if (document.hidden) {
        hiddenAt = performance.now();
        if (context && context.state === 'running') context.suspend().catch(function() {});
      } else {
        if (hiddenAt >= 0) Module['hiddenMs'] += performance.now() - hiddenAt;
        hiddenAt = -1;
        if (context && context.state === 'suspended') context.resume().catch(function() {});
      }
    });
  }
});

void platformPageWatchAudioBlocks() { watchAudioBlocks(); }

EM_JS(double, blockTime, (), {
  var t = Module['audioBlockTime'];
  return typeof t === 'number' ? t : -1;
});

double platformPageBlockTime() { return blockTime(); }

EM_JS(double, heardTime, (), {
  var context = Module['SDL2'] && Module['SDL2'].audioContext;
  if (!context) return -1;
  if (context.getOutputTimestamp) {
    var stamp = context.getOutputTimestamp();
    if (stamp && stamp.contextTime > 0 && stamp.performanceTime > 0)
      return stamp.contextTime + (performance.now() - stamp.performanceTime) / 1000;
  }
  return context.currentTime - (context.baseLatency || 0) - (context.outputLatency || 0);
});

double platformPageHeardTime() { return heardTime(); }

EM_JS(double, outputLatencyMs, (), {
  var context = Module['SDL2'] && Module['SDL2'].audioContext;
  if (!context || typeof context.outputLatency !== 'number') return -1;
  return 1000 * ((context.baseLatency || 0) + context.outputLatency);
});

double platformPageOutputLatencyMs() { return outputLatencyMs(); }

EM_JS(double, takeHiddenMs, (), {
  var ms = Module['hiddenMs'] || 0;
  Module['hiddenMs'] = 0;
  return ms;
});

double platformPageHiddenMs() { return takeHiddenMs(); }

EM_JS(int, takePageRequest, (uint32_t* what, uint32_t* argument), {
  var queue = Module['pageRequests'];
  if (!queue || !queue.length) return 0;
  var request = queue.shift();
  HEAPU32[what >> 2] = request[0] >>> 0;
  HEAPU32[argument >> 2] = request[1] >>> 0;
  return 1;
});

bool platformPageTakeRequest(uint32_t* what, uint32_t* argument) { return takePageRequest(what, argument) != 0; }

EM_JS(void, pageSettings, (int fullscreen, int sound, int width, int height), {
  if (Module['onSettings']) Module['onSettings']({ fullscreen: !!fullscreen, sound: !!sound, width: width, height: height });
});

void platformPageSettings(bool fullscreen, bool sound, int width, int height) {
  pageSettings(fullscreen, sound, width, height);
}
