#include "platform/platform.h"

#include <SDL2/SDL.h>

#include <GL/gl.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "platform/system.h"

namespace {

int mode = platformLive;
bool sdlStarted = false;
std::string lastError;

SDL_Window* window = nullptr;
SDL_GLContext glContext = nullptr;
bool fullscreenWindow = false;
bool vsyncWanted = true;
bool vsyncActive = false;
uint32_t limiterPeriodUs = 0;
uint64_t limiterLastSwap = 0;

WindowProc windowProcedure = nullptr;
std::deque<Message> queue;
SwapHook swapHook = nullptr;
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

uint32_t mapKey(SDL_Keycode key) {
  switch (key) {
    case SDLK_ESCAPE: return keyEscape;
    case SDLK_F1: return keyF1;
    case SDLK_F2: return keyF2;
    case SDLK_F12: return keyF12;
    default: return keyOther;
  }
}

// Turns SDL's events into the window's messages, in arrival order.
void collectEvents() {
  if (!sdlStarted) return;
  SDL_Event event;
  // Bounded: a flood of events cannot keep a frame from finishing.
  for (int n = 0; n < 1024 && SDL_PollEvent(&event); ++n) {
    switch (event.type) {
      case SDL_QUIT:  // also how SIGINT and SIGTERM arrive
        queue.push_back({msgClose, 0, 0});
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
          queue.push_back({msgClose, 0, 0});
        } else if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          int w = 0, h = 0;
          platformDrawableSize(&w, &h);
          queue.push_back({msgSize, 0, uint32_t(w & 0xFFFF) | uint32_t(h & 0xFFFF) << 16});
        }
        break;
      case SDL_KEYDOWN:
        queue.push_back({msgKeyDown, mapKey(event.key.keysym.sym), 0});
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT) queue.push_back({msgLButtonDown, 0, 0});
        break;
      default:
        break;
    }
  }
}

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
  }
  SDL_SetMainReady();
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
    lastError = std::string("cannot start the video system: ") + SDL_GetError();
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
  fullscreenWindow = fullscreen && mode == platformLive;
  SDL_GL_ResetAttributes();
  // The classic pixel format: RGBA, 16 colour bits, 16 depth bits, double
  // buffered. SDL takes the nearest the driver offers.
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 5);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 5);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 5);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
  if (fullscreenWindow) flags |= SDL_WINDOW_FULLSCREEN;
  else if (mode == platformLive) flags |= SDL_WINDOW_RESIZABLE;
  window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
  if (!window) {
    lastError = SDL_GetError();
    return false;
  }
  if (fullscreenWindow) {
    // Change the display mode to the render size; the refresh rate and depth
    // stay the display's own. The result is not fatal: SDL scales otherwise.
    SDL_DisplayMode want = {0, width, height, 0, nullptr};
    SDL_DisplayMode got;
    int display = SDL_GetWindowDisplayIndex(window);
    if (SDL_GetClosestDisplayMode(display < 0 ? 0 : display, &want, &got)) {
      SDL_SetWindowDisplayMode(window, &got);
    }
  }
  return true;
}

void platformCentreWindow() {
  if (window && !fullscreenWindow)
    SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

int platformCreateGLContext() {
  if (!window) return 1;
  glContext = SDL_GL_CreateContext(window);
  if (!glContext) {
    lastError = SDL_GetError();
    return 3;
  }
  if (SDL_GL_MakeCurrent(window, glContext) != 0) {
    lastError = SDL_GetError();
    return 4;
  }
  platformSetVsync(vsyncWanted);
  return 0;
}

bool platformMakeCurrent() {
  return window && glContext && SDL_GL_MakeCurrent(window, glContext) == 0;
}

bool platformHasGLContext() { return glContext != nullptr; }

void platformDeleteGLContext() {
  if (glContext) {
    if (contextCloseHook && SDL_GL_MakeCurrent(window, glContext) == 0) contextCloseHook();
    SDL_GL_MakeCurrent(window, nullptr);
    SDL_GL_DeleteContext(glContext);
    glContext = nullptr;
  }
}

void platformRestoreDisplayMode() {
  if (window && fullscreenWindow) {
    SDL_SetWindowFullscreen(window, 0);
    SDL_MinimizeWindow(window);
    fullscreenWindow = false;
  }
}

void platformShowWindow() {
  if (!window) return;
  if (mode == platformLive) {
    SDL_ShowWindow(window);
    SDL_RaiseWindow(window);
  }
}

void platformShowCursor(bool visible) {
  if (sdlStarted && mode == platformLive) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

void platformSetVsync(bool on) {
  vsyncWanted = on;
  vsyncActive = false;
  limiterPeriodUs = 0;
  if (!glContext || mode != platformLive) return;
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
  if (swapHook) swapHook();
  if (window && glContext) {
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
    SDL_GL_SwapWindow(window);
    // Offscreen, nothing ever waits for a frame to be shown, and the
    // software renderer would keep queueing finished frames: finish each.
    if (mode == platformVirtual) glFinish();
  }
  ++framesSwapped;
  ++clockFrames;
}

void platformDrawableSize(int* width, int* height) {
  *width = 0;
  *height = 0;
  if (window) SDL_GL_GetDrawableSize(window, width, height);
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

void platformSetContextCloseHook(SwapHook hook) { contextCloseHook = hook; }

// ---------------------------------------------------------------- clock

uint32_t platformTicks() {
  if (tickSource) return tickSource();
  if (mode == platformVirtual) {
    uint64_t ms = clockFrames * 1000u * frameDen / frameNum;
    return uint32_t(virtualStart + ms + virtualExtraMs);
  }
  return uint32_t(SDL_GetTicks64());
}

void platformSleep(uint32_t ms) {
  if (mode == platformVirtual) virtualExtraMs += ms;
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

void platformSetTickSource(TickSource source) { tickSource = source; }

// ------------------------------------------------------------ message boxes

void platformMessageBox(const char* text, const char* caption, int style) {
  fprintf(stderr, "kalvane: %s: %s\n", caption, text);
  if (mode != platformLive || !platformHasDisplay() || getenv("KALVANE_NO_MESSAGE_BOXES")) return;
  Uint32 flags = style == boxError ? SDL_MESSAGEBOX_ERROR
               : style == boxInformation ? SDL_MESSAGEBOX_INFORMATION : SDL_MESSAGEBOX_WARNING;
  SDL_ShowSimpleMessageBox(flags, caption, text, window);
}

// ---------------------------------------------------------------- data files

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
