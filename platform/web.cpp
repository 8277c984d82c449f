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

EM_JS(void, pageEnd, (int status), {
  if (Module['onEnd']) Module['onEnd'](status);
});

void platformPageEnd(int status) { pageEnd(status); }

EM_JS(void, pageScene, (int scene), {
  Module['scene'] = scene;
  document.body.setAttribute('data-scene', String(scene));
});

void platformPageScene(int scene) { pageScene(scene); }
