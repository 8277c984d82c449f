#include "platform/platform.h"

#include "platform/present.h"
#include "platform/audio.h"
#include "platform/glentry.h"
#include "platform/wallclock.h"

#include <SDL2/SDL.h>

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "platform/system.h"

#ifdef KALVANE_GLES
#include "gles/fixedgl.h"
#endif
#ifdef __EMSCRIPTEN__
#include "platform/web.h"
#endif

namespace {

int mode = platformLive;
bool sdlStarted = false;
std::string lastError;

SDL_Window* window = nullptr;
SDL_GLContext glContext = nullptr;
bool fullscreenWindow = false;
bool modeChanged = false;     // fullscreen by a change of the display's mode
bool scaling = false;         // fullscreen at the desktop's mode, picture scaled
bool modeSwitchWanted = false;
int renderWidth = 0, renderHeight = 0;
int chosenDisplay = -1, dialogDisplay = -1;
// The client size the show was last told of; a size event that repeats it
// is no resize.
int reportedWidth = 0, reportedHeight = 0;
#ifdef __EMSCRIPTEN__
bool glesWanted = true;  // WebGL is OpenGL ES 2: the layer always draws
#else
bool glesWanted = false;  // an OpenGL ES 2 context with the GL 1.1 layer over it
#endif
bool vsyncWanted = true;
bool vsyncActive = false;
uint32_t limiterPeriodUs = 0;
uint64_t limiterLastSwap = 0;

WindowProc windowProcedure = nullptr;
// Ctrl-C or a termination request has been turned into a close message.
bool interruptClosed = false;
std::deque<Message> queue;
bool drawFaultSaid = false;  // live play has told the layer's fault
SwapHook swapHook = nullptr;
SwapHook afterSwapHook = nullptr;
SwapHook overlayDraw = nullptr, overlayErase = nullptr;
SwapHook studySwapHook = nullptr;
SwapHook contextCloseHook = nullptr;

// Virtual clock: frame n shows the time start + n * 1000 * den / num ms.
uint32_t frameNum = 60, frameDen = 1;
uint64_t framesSwapped = 0;
uint32_t virtualStart = 0;
uint64_t virtualExtraMs = 0;
// Frames since the frame rate last changed; time before that is folded into
// virtualExtraMs, so a new rate never moves the clock.
uint64_t clockFrames = 0;
TickSource tickSource = nullptr;
// Live catch-up: the virtual clock stands in for the wall clock; afterwards
// the wall clock runs on from where the virtual one stopped.
bool liveCatchUp = false;
bool catchUpSwaps = false;  // either mode: swaps present nothing
uint64_t loadingShownMicros = 0;  // the page: a loading screen last shown
uint64_t catchUpFrames = 0;
int64_t liveOffset = 0;
uint64_t lastShownMicros = 0;

uint32_t mapKey(SDL_Keycode key) {
  switch (key) {
    case SDLK_ESCAPE: return keyEscape;
    case SDLK_F1: return keyF1;
    case SDLK_F2: return keyF2;
    case SDLK_F12: return keyF12;
    case SDLK_TAB: return keyTab;
    case SDLK_SPACE: return keySpace;
    case SDLK_PAGEUP: return keyPageUp;
    case SDLK_PAGEDOWN: return keyPageDown;
    case SDLK_HOME: return keyHome;
    case SDLK_LEFT: return keyLeft;
    case SDLK_RIGHT: return keyRight;
    case SDLK_COMMA: return keyComma;
    case SDLK_PERIOD: return keyPeriod;
    default: return keyOther;
  }
}

// Turns SDL's events into the window's messages, in arrival order.
void collectEvents() {
  if (!sdlStarted) return;
  // Ctrl-C and termination requests are caught by the system layer (which
  // tells them apart for the exit status); the show closes as at Escape.
  if (systemInterruptStatus() && !interruptClosed) {
    interruptClosed = true;
    queue.push_back({msgClose, 0, 0});
  }
#ifdef __EMSCRIPTEN__
  // What the page's own controls ask, in order, where keys are taken.
  uint32_t request = 0, argument = 0;
  for (int n = 0; n < 64 && platformPageTakeRequest(&request, &argument); ++n)
    queue.push_back({msgPage, request, argument});
#endif
  SDL_Event event;
  // Bounded: a flood of events cannot keep a frame from finishing.
  for (int n = 0; n < 1024 && SDL_PollEvent(&event); ++n) {
    switch (event.type) {
      case SDL_QUIT:
        queue.push_back({msgClose, 0, 0});
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
          queue.push_back({msgClose, 0, 0});
        } else if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          // Showing the window reports the size it already has; only a
          // real change reaches the show (its letterbox box holds until then).
          int w = 0, h = 0;
          platformDrawableSize(&w, &h);
          if (w == reportedWidth && h == reportedHeight) break;
          reportedWidth = w;
          reportedHeight = h;
          queue.push_back({msgSize, 0, uint32_t(w & 0xFFFF) | uint32_t(h & 0xFFFF) << 16});
        }
        break;
      case SDL_KEYDOWN:
        queue.push_back({msgKeyDown, mapKey(event.key.keysym.sym), (event.key.keysym.mod & KMOD_SHIFT) ? keyShift : 0});
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT) {
          // The place in the picture: the window's points to the drawable's pixels.
          int ww = 0, wh = 0, dw = 0, dh = 0;
          SDL_GetWindowSize(window, &ww, &wh);
          platformDrawableSize(&dw, &dh);
          int x = ww > 0 ? int(int64_t(event.button.x) * dw / ww) : event.button.x;
          int y = wh > 0 ? int(int64_t(event.button.y) * dh / wh) : event.button.y;
          if (x < 0) x = 0;
          if (y < 0) y = 0;
          queue.push_back({msgLButtonDown, 0, uint32_t(x & 0xFFFF) | uint32_t(y & 0xFFFF) << 16});
        }
        break;
      default:
        break;
    }
  }
}

// Drivers that show nothing on any screen, unless the user asked for one.
bool drawsNowhere(const char* driver) {
  if (!driver) return true;
  const char* asked = getenv("SDL_VIDEODRIVER");
  if (asked && *asked && strstr(asked, driver)) return false;
  return !strcmp(driver, "offscreen") || !strcmp(driver, "dummy") || !strcmp(driver, "evdev");
}

// One line naming the display live play could not open.
std::string displayUnreachable(const char* why) {
  const char* x = getenv("DISPLAY");
  const char* wl = getenv("WAYLAND_DISPLAY");
  std::string named;
  if (x && *x) named = std::string("DISPLAY=") + x;
  if (wl && *wl) named += (named.empty() ? "" : " or ") + std::string("WAYLAND_DISPLAY=") + wl;
  std::string line =
      named.empty() ? "cannot open a display" : "cannot open the display " + named + ": nothing answers there";
  if (why && *why) line += std::string(" (") + why + ")";
  return line + "; --capture FILE.mp4 records the show instead";
}

#ifdef __EMSCRIPTEN__
// A hidden page gets no animation frames and its sound is suspended: the
// show's clock stands still for as long, so picture and sound go on together
// from where they were.
void pauseClockWhileHidden() {
  double hidden = platformPageHiddenMs();
  if (hidden > 0 && !liveCatchUp) liveOffset -= int64_t(hidden + 0.5);
}
#endif

}  // namespace

// ---------------------------------------------------------------- lifecycle

bool platformInit(int newMode) {
  mode = newMode;
  lastError.clear();
  if (sdlStarted) return true;
  if (mode == platformVirtual) {
    // Where SDL has no offscreen GL, the show draws into a window that is
    // never shown.
    if (const char* driver = systemOffscreenVideoDriver()) SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
  } else if (!platformHasDisplay()) {
    lastError = "no display found (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    return false;
  } else if (!getenv("SDL_VIDEODRIVER")) {
    // Only the display system named in the environment, where there is one.
    if (const char* driver = systemLiveVideoDriver()) SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    else SDL_ResetHint(SDL_HINT_VIDEODRIVER);  // (an offscreen run's choice goes)
  }
  // Signals stay with systemCatchInterrupt: SDL would turn SIGINT and
  // SIGTERM alike into a quit event.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  interruptClosed = false;
  SDL_SetMainReady();
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
    lastError = mode == platformLive ? displayUnreachable(SDL_GetError())
                                     : std::string("cannot start the video system: ") + SDL_GetError();
    return false;
  }
  if (mode == platformLive && drawsNowhere(SDL_GetCurrentVideoDriver())) {
    // SDL fell back to a driver without a screen: the show would play to
    // nobody. Offscreen rendering is for captures only.
    lastError = displayUnreachable(nullptr);
    SDL_Quit();
    return false;
  }
  sdlStarted = true;
  return true;
}

void platformShutdown() {
  platformDeleteGLContext();
  if (window) {
    platformRestoreDisplayMode();
    SDL_DestroyWindow(window);
    window = nullptr;
  }
  scaling = false;
  queue.clear();
  if (sdlStarted) {
    SDL_Quit();
    sdlStarted = false;
  }
}

int platformMode() { return mode; }

const char* platformError() { return lastError.c_str(); }

bool platformHasDisplay() { return systemHasDisplay(); }

// ---------------------------------------------------------------- messages

void platformSetWindowProc(WindowProc proc) { windowProcedure = proc; }

void platformPostMessage(int kind, uint32_t wParam, uint32_t lParam) {
  queue.push_back({kind, wParam, lParam});
}

void platformPostQuit(int exitCode) { platformPostMessage(msgQuit, uint32_t(exitCode), 0); }

void platformSendMessage(int kind, uint32_t wParam, uint32_t lParam) {
  platformDispatchMessage({kind, wParam, lParam});
}

bool platformPeekMessage() {
  if (queue.empty()) collectEvents();
  return !queue.empty();
}

bool platformGetMessage(Message* message) {
  if (queue.empty()) collectEvents();
  if (queue.empty()) {
    *message = {msgNone, 0, 0};
    return true;
  }
  *message = queue.front();
  queue.pop_front();
  return message->kind != msgQuit;
}

void platformDispatchMessage(const Message& message) {
  if (windowProcedure && message.kind != msgNone) windowProcedure(message);
}

void platformClearMessages() {
  queue.clear();
  if (sdlStarted) SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

// ------------------------------------------------------------ window and GL

bool platformCreateWindow(const char* title, int width, int height, bool fullscreen) {
  if (!sdlStarted || width <= 0 || height <= 0) return false;
#ifdef __EMSCRIPTEN__
  // The page shows the canvas scaled to fill the browser's window, shape
  // kept, in both screen modes; the GL window gets a canvas of its own.
  fullscreen = false;
  platformPageFreshCanvas();
#endif
  fullscreenWindow = fullscreen && mode == platformLive;
  modeChanged = false;
  scaling = false;
  renderWidth = width;
  renderHeight = height;
  // The show goes on playing, and stays on the screen, when another window
  // takes the focus.
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  int display = platformShowDisplay();
  SDL_GL_ResetAttributes();
  // The classic pixel format: RGBA, 16 colour bits, 16 depth bits, double
  // buffered. SDL takes the nearest the driver offers.
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 5);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 5);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 5);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // The GL library is chosen when the window is made: EGL with OpenGL ES
  // (on X11 too, where GLX could also offer ES) or the desktop GL.
  SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, glesWanted ? "1" : "0");
  if (glesWanted) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  } else {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
  }
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALWAYS_ON_TOP;
  SDL_DisplayMode switchTo = {0, width, height, 0, nullptr};
  if (fullscreenWindow && modeSwitchWanted) {
    // Only the exact size will do; the refresh rate and depth stay the
    // display's own.
    SDL_DisplayMode want = {0, width, height, 0, nullptr};
    if (SDL_GetClosestDisplayMode(display, &want, &switchTo) && switchTo.w == width && switchTo.h == height) {
      modeChanged = true;
    } else {
      fprintf(stderr, "kalvane: display %d has no %dx%d mode; showing the picture scaled instead\n", display, width,
              height);
    }
  }
  if (fullscreenWindow) {
    scaling = !modeChanged;
    flags |= modeChanged ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP;
  } else if (mode == platformLive) {
#ifndef __EMSCRIPTEN__
    // (In the browser the page scales the canvas; its pixels stay the
    // render size.)
    flags |= SDL_WINDOW_RESIZABLE;
#endif
  }
  int x = int(SDL_WINDOWPOS_CENTERED_DISPLAY(display)), y = x, w = width, h = height;
  SDL_Rect bounds;
  if (fullscreenWindow && SDL_GetDisplayBounds(display, &bounds) == 0) {
    // Made at the size and place it is going to fill: without a window
    // manager nobody else moves or resizes it.
    x = bounds.x;
    y = bounds.y;
    if (scaling) {
      w = bounds.w;
      h = bounds.h;
    }
  }
  window = SDL_CreateWindow(title, x, y, w, h, flags);
  if (!window) {
    lastError = SDL_GetError();
    // With OpenGL ES the window fails where EGL or the ES library is missing.
    if (glesWanted) lastError = "--gles: no OpenGL ES 2 here (" + lastError + ")";
    modeChanged = scaling = false;
    return false;
  }
  if (modeChanged) SDL_SetWindowDisplayMode(window, &switchTo);
  reportedWidth = width;
  reportedHeight = height;
  return true;
}

void platformCentreWindow() {
  if (!window || fullscreenWindow) return;
  int position = int(SDL_WINDOWPOS_CENTERED_DISPLAY(platformShowDisplay()));
  SDL_SetWindowPosition(window, position, position);
}

void platformChooseDisplay(int display) { chosenDisplay = display; }

void platformSetDialogDisplay(int display) { dialogDisplay = display; }

int platformShowDisplay() {
  int count = platformDisplayCount();
  if (chosenDisplay >= 0 && chosenDisplay < count) return chosenDisplay;
  if (dialogDisplay >= 0 && dialogDisplay < count) return dialogDisplay;
  return 0;
}

int platformDisplayCount() {
  if (!sdlStarted) return 0;
  int count = SDL_GetNumVideoDisplays();
  return count > 0 ? count : 0;
}

void platformSetModeSwitch(bool on) { modeSwitchWanted = on; }

bool platformScaling() { return scaling; }

bool platformUseGles(bool on) {
#ifdef __EMSCRIPTEN__
  glesWanted = true;
  return on;
#elif defined(KALVANE_GLES)
  glesWanted = on;
  return true;
#else
  glesWanted = false;
  return !on;
#endif
}

bool platformGles() { return glesWanted; }

std::string platformDrawFault() {
#ifdef KALVANE_GLES
  if (glesWanted && fixedGlActive()) return fixedGlFault();
#endif
  return std::string();
}

int platformCreateGLContext() {
  if (!window) return 1;
  drawFaultSaid = false;
  glContext = SDL_GL_CreateContext(window);
  if (!glContext) {
    lastError = SDL_GetError();
    if (glesWanted) lastError = "--gles: no OpenGL ES 2 context here (" + lastError + ")";
    return glesWanted ? 5 : 3;
  }
  if (SDL_GL_MakeCurrent(window, glContext) != 0) {
    lastError = SDL_GetError();
    return 4;
  }
#ifdef KALVANE_GLES
  if (glesWanted) {
    // From here on the show's GL 1.1 calls draw through the layer, with the
    // ES entry points of this context.
    std::string why;
    if (!fixedGlStart(SDL_GL_GetProcAddress, &why)) {
      lastError = "--gles: the OpenGL ES context cannot carry the GL 1.1 layer: " + why;
      SDL_GL_MakeCurrent(window, nullptr);
      SDL_GL_DeleteContext(glContext);
      glContext = nullptr;
      return 5;
    }
  }
#endif
  platformSetVsync(vsyncWanted);
  if (scaling && !presentStart(renderWidth, renderHeight)) {
    fprintf(stderr, "kalvane: the GL driver cannot draw offscreen; the show renders at the screen's own size\n");
    scaling = false;
  }
  return 0;
}

bool platformGLRendersSize(int width, int height, int* mostWidth, int* mostHeight) {
  GLint viewport[2] = {0, 0}, texture = 0, renderbuffer = 0;
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
  if (glVersionAtLeast(3, 0) || glHasExtension("GL_ARB_framebuffer_object") ||
      glHasExtension("GL_EXT_framebuffer_object"))
    glGetIntegerv(0x84E8 /* GL_MAX_RENDERBUFFER_SIZE */, &renderbuffer);
  int w = viewport[0], h = viewport[1];
  for (GLint side : {texture, renderbuffer}) {
    if (side > 0 && side < w) w = side;
    if (side > 0 && side < h) h = side;
  }
  *mostWidth = w;
  *mostHeight = h;
  // A context that reports nothing is taken at its word.
  return w <= 0 || h <= 0 || (width <= w && height <= h);
}

bool platformMakeCurrent() {
  return window && glContext && SDL_GL_MakeCurrent(window, glContext) == 0;
}

bool platformHasGLContext() { return glContext != nullptr; }

void platformDeleteGLContext() {
  if (glContext) {
    bool current = SDL_GL_MakeCurrent(window, glContext) == 0;
    if (current && contextCloseHook) contextCloseHook();
    if (current) presentStop();
#ifdef KALVANE_GLES
    // The layer's own buffers and shaders go with the context; it answers
    // as the system's GL again afterwards.
    if (fixedGlActive()) fixedGlStop();
#endif
    SDL_GL_MakeCurrent(window, nullptr);
    SDL_GL_DeleteContext(glContext);
    glContext = nullptr;
  }
}

void platformRestoreDisplayMode() {
  if (window && fullscreenWindow) {
    // A changed mode goes back with the window leaving fullscreen; at the
    // desktop's own mode there is nothing to put back.
    if (modeChanged) {
      SDL_SetWindowFullscreen(window, 0);
      SDL_MinimizeWindow(window);
    } else {
      SDL_HideWindow(window);
    }
    fullscreenWindow = false;
    modeChanged = false;
  }
}

void platformShowWindow() {
  if (!window) return;
  if (mode == platformLive) {
    SDL_ShowWindow(window);
    SDL_RaiseWindow(window);
  }
  platformDrawableSize(&reportedWidth, &reportedHeight);
}

void platformShowCursor(bool visible) {
  if (sdlStarted && mode == platformLive) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

void platformSetVsync(bool on) {
  vsyncWanted = on;
  vsyncActive = false;
  limiterPeriodUs = 0;
  if (!glContext || mode != platformLive) return;
#ifdef __EMSCRIPTEN__
  // The browser's animation frames pace every swap.
  vsyncActive = true;
  return;
#endif
  if (on && SDL_GL_SetSwapInterval(1) == 0) {
    vsyncActive = true;
    return;
  }
  SDL_GL_SetSwapInterval(0);
  if (on) {
    // No swap control (as under Xvfb): hold the display's refresh rate.
    SDL_DisplayMode dm;
    int hz = 60;
    if (SDL_GetCurrentDisplayMode(0, &dm) == 0 && dm.refresh_rate > 0) hz = dm.refresh_rate;
    limiterPeriodUs = 1000000u / uint32_t(hz);
  }
}

void platformSwapBuffers() {
  if (mode == platformLive && !drawFaultSaid) {
    std::string fault = platformDrawFault();
    if (!fault.empty()) {
      fprintf(stderr, "kalvane: %s\n", fault.c_str());
      drawFaultSaid = true;
    }
  }
  if (swapHook) swapHook();
  if (catchUpSwaps) {
    // Nothing was drawn: keep showing what is on screen, wait for nothing.
    // The commands still go to the GL, finished now and then so that the
    // software renderer cannot queue them without bound.
    if (glContext) {
      if (++catchUpFrames % 64 == 0) glFinish();
      else glFlush();
    }
#ifdef __EMSCRIPTEN__
    // The page stays alive (progress, keys) while the show catches up; a
    // loading screen, when one is painted, yields itself (see
    // platformPresentNow), and a yield between two would show the browser's
    // cleared canvas.
    if (catchUpFrames % 64 == 0 && platformWallMicros() - loadingShownMicros > 250000) platformPageYield(false);
#endif
  } else if (window && glContext) {
    if (limiterPeriodUs) {
      uint64_t freq = SDL_GetPerformanceFrequency();
      uint64_t period = freq * limiterPeriodUs / 1000000u;
      uint64_t now = SDL_GetPerformanceCounter();
      // Bounded wait: never more than one period.
      if (limiterLastSwap && now - limiterLastSwap < period) {
        uint64_t waitUs = (period - (now - limiterLastSwap)) * 1000000u / freq;
        if (waitUs > 1000) SDL_Delay(uint32_t(waitUs / 1000));
      }
      limiterLastSwap = SDL_GetPerformanceCounter();
    }
    bool overlay = mode == platformLive && overlayDraw;
    if (overlay) overlayDraw();
    if (presentActive()) {
      int w = 0, h = 0;
      SDL_GL_GetDrawableSize(window, &w, &h);
      presentFrame(w, h);
    }
    SDL_GL_SwapWindow(window);
    if (overlay && overlayErase) overlayErase();
    // Offscreen, nothing ever waits for a frame to be shown, and the
    // software renderer would keep queueing finished frames: finish each.
    if (mode == platformVirtual) glFinish();
#ifdef __EMSCRIPTEN__
    // Live: the browser shows the frame and calls back at its next refresh.
    // Virtual time waits for nothing; it lets the page breathe now and then.
    if (mode == platformLive) {
      platformPageYield(true);
      pauseClockWhileHidden();
    } else if ((framesSwapped + 1) % 16 == 0) {
      platformPageYield(false);
    }
#endif
    if (mode == platformLive) {
      lastShownMicros = platformWallMicros();
      audioFrameShown();
    }
  }
  ++framesSwapped;
  ++clockFrames;
  if (afterSwapHook) afterSwapHook();
  if (studySwapHook) studySwapHook();
}

void platformPresentNow() {
  if (mode != platformLive || !window || !glContext) return;
  if (presentActive()) {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    presentFrame(w, h);
  }
  SDL_GL_SwapWindow(window);
#ifdef __EMSCRIPTEN__
  // The browser shows the canvas only once the page gives way to it.
  if (catchUpSwaps) {
    loadingShownMicros = platformWallMicros();
    platformPageYield(false);
  }
#endif
}

void platformDrawableSize(int* width, int* height) {
  *width = 0;
  *height = 0;
  if (window && scaling) {
    *width = renderWidth;
    *height = renderHeight;
  } else if (window) {
    SDL_GL_GetDrawableSize(window, width, height);
  }
}

void platformSetWindowIcon(const unsigned char* rgb, int width, int height) {
  if (!window || !rgb || mode != platformLive) return;
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<unsigned char*>(rgb), width, height, 24,
                                                         width * 3, SDL_PIXELFORMAT_RGB24);
  if (icon) {
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
  }
}

void platformSetSwapHook(SwapHook hook) { swapHook = hook; }

void platformSetAfterSwapHook(SwapHook hook) { afterSwapHook = hook; }

void platformSetStudySwapHook(SwapHook hook) { studySwapHook = hook; }

void platformSetOverlayHooks(SwapHook draw, SwapHook erase) {
  overlayDraw = draw;
  overlayErase = erase;
}

void platformSetContextCloseHook(SwapHook hook) { contextCloseHook = hook; }

bool platformShownFramesClear() {
#ifdef __EMSCRIPTEN__
  return true;
#else
  return false;
#endif
}

// ---------------------------------------------------------------- clock

uint32_t platformTicks() {
  if (tickSource) return tickSource();
  if (mode == platformVirtual || liveCatchUp) {
    uint64_t ms = clockFrames * 1000u * frameDen / frameNum;
    return uint32_t(virtualStart + ms + virtualExtraMs);
  }
  return uint32_t(int64_t(SDL_GetTicks64()) + liveOffset);
}

void platformIdle(uint32_t ms) {
  if (mode == platformLive) SDL_Delay(ms);
}

void platformSleep(uint32_t ms) {
  if (mode == platformVirtual || liveCatchUp) virtualExtraMs += ms;
  else SDL_Delay(ms);
}

void platformSetFrameRate(uint32_t num, uint32_t den) {
  if (num == 0 || den == 0) return;
  virtualExtraMs += clockFrames * 1000u * frameDen / frameNum;
  clockFrames = 0;
  frameNum = num;
  frameDen = den;
}

void platformAdvanceClock(uint32_t ms) { virtualExtraMs += ms; }

void platformResetVirtualClock(uint32_t start) {
  virtualStart = start;
  virtualExtraMs = 0;
  framesSwapped = 0;
  clockFrames = 0;
}

uint64_t platformFrameCount() { return framesSwapped; }

uint64_t platformLastShownMicros() { return lastShownMicros; }

// The clock counts frames of num/den seconds from now (a catch-up's or a
// rewind's grid).
static void startGridClock(uint32_t num, uint32_t den, uint32_t now) {
  frameNum = num;
  frameDen = den;
  virtualStart = now;
  virtualExtraMs = 0;
  clockFrames = 0;
}

void platformBeginCatchUp(uint32_t num, uint32_t den) {
  catchUpSwaps = true;
  catchUpFrames = 0;
  if (mode != platformLive || num == 0 || den == 0) return;
  uint32_t now = platformTicks();
  liveCatchUp = true;
  // The loading screen shown meanwhile waits for no refresh.
  if (glContext && vsyncActive) SDL_GL_SetSwapInterval(0);
  startGridClock(num, den, now);
}

void platformEndCatchUp() {
  if (catchUpSwaps && glContext) glFinish();
  catchUpSwaps = false;
  if (!liveCatchUp) return;
  uint32_t now = platformTicks();
  liveCatchUp = false;
  liveOffset = int64_t(now) - int64_t(SDL_GetTicks64());
  limiterLastSwap = 0;
  if (glContext && vsyncActive) SDL_GL_SetSwapInterval(1);
}

void platformRewindClock(uint32_t num, uint32_t den) {
  if (num == 0 || den == 0) return;
  uint32_t now = platformTicks();
  catchUpSwaps = true;
  catchUpFrames = 0;
  if (mode == platformLive && !liveCatchUp) {
    liveCatchUp = true;
    if (glContext && vsyncActive) SDL_GL_SetSwapInterval(0);
  }
  startGridClock(num, den, now);
}

void platformShowSwaps(bool show) {
  if (!show) {
    catchUpSwaps = true;
    return;
  }
  if (catchUpSwaps && glContext) glFinish();
  catchUpSwaps = false;
}

void platformGridPlace(uint64_t* frames, uint64_t* extraMs) {
  *frames = clockFrames;
  *extraMs = virtualExtraMs;
}

void platformSetGridPlace(uint64_t frames, uint64_t extraMs) {
  clockFrames = frames;
  virtualExtraMs = extraMs;
}

void platformSetTickSource(TickSource source) { tickSource = source; }

// ------------------------------------------------------------ message boxes

void platformMessageBox(const char* text, const char* caption, int style) {
  fprintf(stderr, "kalvane: %s: %s\n", caption, text);
#ifdef __EMSCRIPTEN__
  return;  // the page shows the line
#endif
  if (mode != platformLive || !platformHasDisplay() || getenv("KALVANE_NO_MESSAGE_BOXES")) return;
  Uint32 flags = style == boxError ? SDL_MESSAGEBOX_ERROR
               : style == boxInformation ? SDL_MESSAGEBOX_INFORMATION : SDL_MESSAGEBOX_WARNING;
  SDL_ShowSimpleMessageBox(flags, caption, text, window);
}

// ---------------------------------------------------------------- data files

bool platformStderrIsTerminal() { return systemIsTerminal(stderr); }

const char* platformDataPath(const char* name, char* buffer, size_t size) {
  std::string chosen = std::string("data/") + name;
  if (!systemIsFile(chosen)) {
    std::string base = systemExecutableDir();
    if (!base.empty()) {
      // Unpacked, the data sits beside the program; installed, the program
      // is in <prefix>/bin and the data in <prefix>/share/kalvane.
      const std::string places[] = {base + "data/" + name, base + "../share/kalvane/data/" + name};
      for (const std::string& place : places) {
        if (systemIsFile(place)) {
          chosen = place;
          break;
        }
      }
    }
  }
  snprintf(buffer, size, "%s", chosen.c_str());
  return buffer;
}
