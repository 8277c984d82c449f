/*
 * Runs the setup dialog in an SDL window painted in software, keeping all of its state in this
 * file's globals while it is open. runSetupDialog opens the look and the window, sets the
 * defaults, paints once before showing, starts the jingle and then loops: events change SetupState
 * through handleEvent, present repaints only when that state changed, and endDialog writes the
 * show's settings and sets result, which ends the loop. Hooks, frame limit and jingle override are
 * set beforehand by tests and tools.
 */
#include "setup/setup.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstring>

#include "setup/dialog_draw.h"
#include "setup/dialog_jingle.h"
#include "show/shell.h"
#include "assets/resources.h"
#include "platform/platform.h"
#include "platform/system.h"

namespace {

const int jingleId = 111;
const int iconId = 102;
const int virtualFrameLimit = 300;

SDL_Window* window = nullptr;
SetupState state;
Canvas canvas;
// Compared bytewise with state in present, so a repaint happens exactly when any field differs;
// painted set false forces one regardless.
SetupState paintedState;
bool painted = false;

SetupFrameHook frameHook = nullptr;
SetupCloseHook closeHook = nullptr;
int frameLimit = 0;
const unsigned char* jingleOverride = nullptr;
size_t jingleOverrideSize = 0;

struct Scale {
  int id, width, height;
};
const Scale scales[] = {
    {setupScale05, 320, 240},
    {setupScale10, 640, 480},
    {setupScale125, 800, 600},
    {setupScale16, 1024, 768},
};

// Keyboard order: the two buttons, then each radio group as one stop (the
// focus lands on its checked button).
const int tabStopCount = 2 + dialogGroupCount;

// Maps a control to its keyboard stop: 0 Start, 1 Cancel, 2 plus the group for any radio button;
// an unknown id counts as stop 0.
int tabStopOf(int id) {
  const DialogControl* control = findControl(id);
  if (!control) return 0;
  if (control->kind == controlRadio) return 2 + control->group;
  return id == setupCancel ? 1 : 0;
}

// A radio group's stop focuses whichever button of that group is checked now, so Tab never lands
// on an unchecked radio.
int controlAtTabStop(int stop) {
  if (stop == 0) return setupStart;
  if (stop == 1) return setupCancel;
  return state.checked[stop - 2];
}

// The next or previous control of the focused one's own set: its radio
// group, or the two push buttons. Wraps around.
int neighbour(int id, int step) {
  const DialogControl* focused = findControl(id);
  if (!focused) return setupStart;
  // Members are gathered in template order, at most eight. Example: four resolution radios with
  // the last focused give at 3, and step +1 gives (3 + 1 + 4) % 4 = 0, the first; Left on Start
  // gives (0 - 1 + 2) % 2 = 1, Cancel. Adding count keeps the sum non-negative for step -1.
  int members[8];
  int count = 0, at = 0;
  for (int i = 0; i < dialogControlCount && count < 8; ++i) {
    const DialogControl& c = dialogControls[i];
    bool same = focused->kind == controlRadio ? (c.kind == controlRadio && c.group == focused->group)
                                              : c.kind == controlButton;
    if (!same) continue;
    if (c.id == id) at = count;
    members[count++] = c.id;
  }
  return members[(at + step + count) % count];
}

// Only Start copies the radio choices into the show's settings; the screen size comes from the
// scales entry whose id is checked. Any other result only marks the setup as cancelled. The jingle
// is stopped before result is set.
void endDialog(int result) {
  if (result == setupStart) {
    soundDevice = state.checked[1] == setupSound ? -1 : -2;
    for (const Scale& s : scales) {
      if (state.checked[2] == s.id) {
        screenWidth = s.width;
        screenHeight = s.height;
      }
    }
    windowMode = state.checked[0] == setupFullscreen ? 1 : 2;
    setupCancelled = 0;
  } else {
    setupCancelled = 1;
  }
  jingleStop();
  state.result = result;
}

// A mouse click or Space on a control.
void press(int id) {
  // Radio buttons only change their group's checked id and leave the dialog open; a push button
  // ends it with its own id as the result. Other kinds do nothing.
  const DialogControl* control = findControl(id);
  if (!control) return;
  if (control->kind == controlRadio) {
    state.checked[control->group] = id;
  } else if (control->kind == controlButton) {
    endDialog(id);
  }
}

void handleKey(SDL_Keycode key, bool shift) {
  switch (key) {
    case SDLK_ESCAPE:
      endDialog(setupCancel);
      break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: {
      // With a radio button focused, Enter acts as the default button, Start.
      const DialogControl* focused = findControl(state.focus);
      endDialog(focused && focused->kind == controlButton ? state.focus : setupStart);
      break;
    }
    case SDLK_SPACE:
      press(state.focus);
      break;
    case SDLK_TAB: {
      // Adding tabStopCount - 1 steps back one stop without going negative: from Cancel, stop 1,
      // Shift-Tab gives (1 + 4) % 5 = 0, Start; Tab from stop 4 wraps to 0.
      int stop = tabStopOf(state.focus) + (shift ? tabStopCount - 1 : 1);
      state.focus = controlAtTabStop(stop % tabStopCount);
      break;
    }
    case SDLK_DOWN:
    case SDLK_RIGHT:
      state.focus = neighbour(state.focus, 1);
      break;
    case SDLK_UP:
    case SDLK_LEFT:
      state.focus = neighbour(state.focus, -1);
      break;
    default:
      break;
  }
}

void handleEvent(const SDL_Event& e) {
  Uint32 ownId = SDL_GetWindowID(window);
  switch (e.type) {
    case SDL_QUIT:  // the session ending
      endDialog(setupCancel);
      break;
    case SDL_WINDOWEVENT:
      if (e.window.windowID != ownId) break;
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) endDialog(setupCancel);
      else if (e.window.event == SDL_WINDOWEVENT_LEAVE) state.hover = 0;
      else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) painted = false;
      break;
    case SDL_KEYDOWN:
      handleKey(e.key.keysym.sym, (e.key.keysym.mod & KMOD_SHIFT) != 0);
      break;
    case SDL_MOUSEMOTION:
      state.hover = controlAt(e.motion.x, e.motion.y);
      break;
    // Pressing takes focus and marks the control pressed; nothing is acted on until the button is
    // released over it.
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.button != SDL_BUTTON_LEFT) break;
      state.hover = controlAt(e.button.x, e.button.y);
      if (state.hover) {
        state.focus = state.hover;
        state.pressed = state.hover;
      }
      break;
    case SDL_MOUSEBUTTONUP: {
      if (e.button.button != SDL_BUTTON_LEFT) break;
      // A click counts where it started and ended on the same control.
      int id = controlAt(e.button.x, e.button.y);
      int was = state.pressed;
      state.pressed = 0;
      state.hover = id;
      if (was && id == was) press(id);
      break;
    }
    default:
      break;
  }
}

void present() {
  // The canvas is repainted only when state changed or after an expose, but the blit runs every
  // call, so the window is refreshed each frame. The source surface wraps canvas.rgb, whose rows
  // are packed at width * 3 bytes.
  if (!painted || memcmp(&paintedState, &state, sizeof state) != 0) {
    paintSetupDialog(state, &canvas);
    paintedState = state;
    painted = true;
  }
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(canvas.rgb.data(), canvas.width, canvas.height, 24,
                                                           canvas.width * 3, SDL_PIXELFORMAT_RGB24);
  if (surface && source) {
    SDL_BlitSurface(source, nullptr, surface, nullptr);
    SDL_UpdateWindowSurface(window);
  }
  if (source) SDL_FreeSurface(source);
}

void setIcon() {
  Resource icon;
  // Only a resource of exactly 64 * 64 * 3 = 12288 bytes is used, read as raw RGB rows; anything
  // else leaves the default icon.
  if (!findResource(iconId, &icon) || icon.size != 64u * 64u * 3u) return;
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<unsigned char*>(icon.data), 64, 64, 24,
                                                            64 * 3, SDL_PIXELFORMAT_RGB24);
  if (surface) {
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
  }
}

void startJingle() {
  // A failed start is ignored: the dialog goes on in silence.
  if (jingleOverride) {
    jingleStart(jingleOverride, jingleOverrideSize);
    return;
  }
  Resource wav;
  if (findResource(jingleId, &wav)) jingleStart(wav.data, wav.size);
}

}  // namespace

void runSetupDialog() {
  state = SetupState();
  state.focus = setupStart;
  painted = false;
  openDialogLook();
  // Drawn in software into the window's own surface: no GL context, so the
  // show's window and context start from nothing afterwards.
  int position = int(SDL_WINDOWPOS_CENTERED_DISPLAY(platformShowDisplay()));
  window = SDL_CreateWindow("Setup", position, position, dialogClientWidth(),
                            dialogClientHeight(), SDL_WINDOW_HIDDEN);
  if (!window) {
    fprintf(stderr, "kalvane: cannot open the setup dialog (%s); going on with the current settings\n",
            SDL_GetError());
    closeDialogLook();
    return;
  }
  if (!dialogHasFont()) fprintf(stderr, "kalvane: this build carries no type for the setup dialog's texts\n");
  setIcon();
  // Defaults are Fullscreen, Sound and 640 x 480, painted before the window is shown so it never
  // appears blank.
  state.checked[0] = setupFullscreen;
  state.checked[1] = setupSound;
  state.checked[2] = setupScale10;
  present();
  SDL_ShowWindow(window);
  SDL_RaiseWindow(window);
  startJingle();

  bool live = platformMode() == platformLive;
  // An explicit limit wins; otherwise live runs have none and virtual runs cancel after 300
  // frames: frames 0 to 299 are shown, and the check after frame 299 cancels.
  int limit = frameLimit > 0 ? frameLimit : live ? 0 : virtualFrameLimit;
  for (int frame = 0; !state.result; ++frame) {
    SDL_Event e;
    // Live, sleep until something happens (a redraw at least every 100 ms).
    if (live && SDL_WaitEventTimeout(&e, 100)) handleEvent(e);
    while (!state.result && SDL_PollEvent(&e)) handleEvent(e);
    // Ctrl-C or a termination request (caught by the system layer).
    if (!state.result && systemInterruptStatus()) endDialog(setupCancel);
    // A frame in which the dialog ended is neither presented nor passed to the frame hook.
    if (state.result) break;
    present();
    if (frameHook) frameHook(frame);
    if (!state.result && limit > 0 && frame + 1 >= limit) endDialog(setupCancel);
  }

  if (closeHook) closeHook();
  // The show's fullscreen goes on the display the dialog was on.
  platformSetDialogDisplay(SDL_GetWindowDisplayIndex(window));
  SDL_DestroyWindow(window);
  window = nullptr;
  closeDialogLook();
  canvas = Canvas();
  // Input left over from the dialog (a key's release, a close request of the
  // gone window) must not reach the show's window.
  SDL_PumpEvents();
  // This range covers the window, keyboard and mouse events; a quit event lies outside it and
  // stays queued.
  SDL_FlushEvents(SDL_WINDOWEVENT, SDL_MOUSEWHEEL);
}

void setupSetFrameHook(SetupFrameHook hook) { frameHook = hook; }

void setupSetCloseHook(SetupCloseHook hook) { closeHook = hook; }

void setupSetFrameLimit(int frames) { frameLimit = frames > 0 ? frames : 0; }

void setupUseJingle(const unsigned char* wav, size_t size) {
  jingleOverride = wav;
  jingleOverrideSize = wav ? size : 0;
}

bool setupDialogOpen() { return window != nullptr; }

bool setupJinglePlaying() { return jinglePlaying(); }

unsigned setupWindowId() { return window ? SDL_GetWindowID(window) : 0; }

// Unknown ids give a zero-width rect and so false. Halves are integer: x 10, width 75 gives a
// centre x of 47.
bool setupControlCentre(int id, int* x, int* y) {
  PixelRect r = controlPixels(id);
  if (!window || r.width <= 0) return false;
  *x = r.x + r.width / 2;
  *y = r.y + r.height / 2;
  return true;
}

bool setupReadFrame(std::vector<unsigned char>* rgb, int* width, int* height) {
  SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
  if (!surface) return false;
  // The converted copy's rows may be padded to pitch, so each row is copied on its own into the
  // tightly packed output.
  SDL_Surface* copy = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGB24, 0);
  if (!copy) return false;
  *width = copy->w;
  *height = copy->h;
  rgb->resize(size_t(copy->w) * size_t(copy->h) * 3);
  SDL_LockSurface(copy);
  for (int y = 0; y < copy->h; ++y)
    memcpy(&(*rgb)[size_t(y) * size_t(copy->w) * 3], static_cast<unsigned char*>(copy->pixels) + y * copy->pitch,
           size_t(copy->w) * 3);
  SDL_UnlockSurface(copy);
  SDL_FreeSurface(copy);
  return true;
}
