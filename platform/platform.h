// The thin layer between the show and the machine: window, GL context,
// input messages, the millisecond clock and the music output.
//
// Two modes:
//  - live: wall clock, a real window on the display, SDL audio;
//  - virtual: an offscreen GL context, a clock that advances by a fixed
//    frame period at every buffer swap, and the module rendered silently up
//    to that clock. Every frame of a virtual run is reproducible.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum PlatformMode { platformLive = 0, platformVirtual = 1 };

// ---------------------------------------------------------------- lifecycle

// Starts SDL for the given mode. Virtual mode needs no display. Returns false
// (with platformError() set) when the video system cannot start.
bool platformInit(int mode);
// Closes the window, the GL context and SDL. Safe to call more than once.
void platformShutdown();
int platformMode();
const char* platformError();
// True when live mode has a display to open windows on.
bool platformHasDisplay();

// ---------------------------------------------------------------- messages

enum MessageKind {
  msgNone = 0,
  msgSize,         // wParam: 0, lParam: width | height << 16 (client size)
  msgKeyDown,      // wParam: key code below
  msgLButtonDown,
  msgClose,
  msgDestroy,
  msgQuit,         // wParam: exit code
  msgPage,         // the browser page's request: wParam what, lParam its argument
};

// Key messages carry keyShift in lParam while a Shift key is held; a left
// click carries its place in the picture, x | y << 16, rows from the top.
enum KeyCode {
  keyTab = 9,
  keyEscape = 27,
  keySpace = 32,
  keyPageUp = 33,
  keyPageDown = 34,
  keyHome = 36,
  keyLeft = 37,
  keyRight = 39,
  keyF1 = 112,
  keyF2 = 113,
  keyF12 = 123,
  keyComma = 188,
  keyPeriod = 190,
  keyOther = 0xFFFF,
};
const uint32_t keyShift = 1;

struct Message {
  int kind;
  uint32_t wParam;
  uint32_t lParam;
};

typedef void (*WindowProc)(const Message& message);

// The routine that receives dispatched and sent messages.
void platformSetWindowProc(WindowProc proc);
// Appends a message to the queue (the quit message is posted this way).
void platformPostMessage(int kind, uint32_t wParam = 0, uint32_t lParam = 0);
void platformPostQuit(int exitCode);
// Calls the window procedure at once.
void platformSendMessage(int kind, uint32_t wParam = 0, uint32_t lParam = 0);
// Collects pending input and reports whether a message is waiting.
bool platformPeekMessage();
// Takes the next message; false when it is the quit message.
bool platformGetMessage(Message* message);
void platformDispatchMessage(const Message& message);
// Drops every pending message (used between independent runs in tests).
void platformClearMessages();

// ------------------------------------------------------------ window and GL

// Creates the show's window, kept above other windows: fullscreen or a
// resizable, maximisable window. No GL context yet. Fullscreen covers the
// whole display at the desktop's own mode and shows the picture, rendered at
// width x height, scaled to fill it with its shape kept (black bars beside
// or above and below); the show sees only the render size. With the mode
// switch on, the display's mode is changed to width x height instead where
// the display offers it.
bool platformCreateWindow(const char* title, int width, int height, bool fullscreen);
// Places a window-mode window in the middle of its display.
void platformCentreWindow();
// The display the show's window goes on, numbered from 0: the one chosen
// (command line) if any, else the one the setup dialog was on, else the
// first. -1 clears either.
void platformChooseDisplay(int display);
void platformSetDialogDisplay(int display);
int platformShowDisplay();
// Displays there are (0 when the video system is not running).
int platformDisplayCount();
// Fullscreen changes the display's mode to the render size (off by default).
void platformSetModeSwitch(bool on);
// True while the fullscreen picture is drawn offscreen and shown scaled.
bool platformScaling();
// Creates a double-buffered GL 1.x compatibility context with a depth buffer
// (asking for 16-bit colour and depth, taking the nearest offered) and makes
// it current. The failing step is named by the return value:
// 0 = fine, 1 = no pixel format, 2 = format refused, 3 = no context,
// 4 = context cannot be made current, 5 = the OpenGL ES 2 context cannot
// carry the GL 1.1 layer (platformError() says why).
int platformCreateGLContext();
// Whether the current GL context renders a picture of width x height: within
// its largest viewport, texture and renderbuffer (the fullscreen picture is
// drawn into the latter two). Otherwise false with the largest size it takes.
bool platformGLRendersSize(int width, int height, int* mostWidth, int* mostHeight);
// OpenGL ES 2 instead (Linux builds): windows made from here on get an ES
// 2.0 context (through EGL), and the show's GL 1.1 calls are answered by its
// own layer over it, from the context's creation until right before it is
// deleted. False when this build has no such layer (nothing changes then).
bool platformUseGles(bool on);
bool platformGles();
// The first drawing the GL 1.1 layer had to drop on this context, as one
// line ("" while none, and always without the layer). Live play says it
// once, at the swap of the frame that lacks it, and goes on; in virtual
// time it is the caller's to tell (a capture stops before that frame).
std::string platformDrawFault();
bool platformMakeCurrent();
bool platformHasGLContext();
void platformDeleteGLContext();
// Puts the desktop's own display mode back where it was changed, and takes
// the fullscreen window off the screen (a no-op in window mode).
void platformRestoreDisplayMode();
void platformShowWindow();
void platformShowCursor(bool visible);
void platformSwapBuffers();
// The client area the show draws into: the render size while scaling.
void platformDrawableSize(int* width, int* height);
void platformSetWindowIcon(const unsigned char* rgb, int width, int height);
// Live playback: wait for the display's refresh at each swap when the driver
// allows it, otherwise hold the frame rate at the refresh rate.
void platformSetVsync(bool on);

// Called right before every buffer swap with the frame just drawn (capture,
// tests). Null to remove.
typedef void (*SwapHook)();
void platformSetSwapHook(SwapHook hook);
// Called right after every buffer swap, once the frame is counted (starting
// part-way watches for its start here). Null to remove.
void platformSetAfterSwapHook(SwapHook hook);
// Live play: shows what has been drawn, as a swap does, but counts no frame,
// moves no clock, calls no hook and waits for no refresh (the loading screen
// of a catch-up). Does nothing in virtual mode.
void platformPresentNow();
// A second hook right after every swap, for study mode (the first belongs
// to starting part-way). Null to remove.
void platformSetStudySwapHook(SwapHook hook);
// Live play: called right before each frame is shown (after the swap hook,
// so never into a capture) and right after it, to draw something over the
// shown frame and take it away again. Null to remove.
void platformSetOverlayHooks(SwapHook draw, SwapHook erase);
// True where every picture shown leaves the buffer cleared for the next (the
// page's WebGL canvas): there is nothing to take away after a swap, and
// drawing then would be shown as a picture of its own.
bool platformShownFramesClear();
// Called right before the GL context is deleted, with the context still
// current (capture collects its last queued read-back there). Null to remove.
void platformSetContextCloseHook(SwapHook hook);

// ---------------------------------------------------------------- clock

// Milliseconds since an arbitrary start, wrapping like a 32-bit tick count.
uint32_t platformTicks();
// Waits the given milliseconds of real time, moving no clock (a paused show
// waiting for keys); returns at once in virtual mode.
void platformIdle(uint32_t ms);
// Waits the given milliseconds (in virtual mode the clock just moves on).
void platformSleep(uint32_t ms);
// Virtual clock: the frame period as a fraction of a second (fps = num/den)
// and a jump forward (a stall). The clock starts at virtualStart.
void platformSetFrameRate(uint32_t num, uint32_t den);
void platformAdvanceClock(uint32_t ms);
void platformResetVirtualClock(uint32_t virtualStart);
uint64_t platformFrameCount();
// Live play: the monotonic microseconds (platformWallMicros) at which the
// last frame was handed to the screen (its swap returned; in the page, the
// browser's next animation frame began). 0 before any.
uint64_t platformLastShownMicros();
// Catching up (starting the show part-way): swaps present nothing and wait
// for nothing (nor does platformPresentNow), and live mode runs on the
// virtual clock from here, at this frame rate. End hands over to the wall
// clock, going on from the virtual reading (virtual mode's clock goes on as
// it is).
void platformBeginCatchUp(uint32_t num, uint32_t den);
void platformEndCatchUp();
// Winding the show back (study mode): from here, in either mode, the clock
// is the virtual one at num/den frames a second, reading now as its start,
// and swaps present nothing, as while catching up, until
// platformShowSwaps(true) or platformEndCatchUp.
void platformRewindClock(uint32_t num, uint32_t den);
void platformShowSwaps(bool show);
// The grid clock's place since platformRewindClock started it (frames
// swapped on it, and time added by sleeps), and putting a place kept
// earlier back on a grid just started: a checkpoint of a rewound run.
void platformGridPlace(uint64_t* frames, uint64_t* extraMs);
void platformSetGridPlace(uint64_t frames, uint64_t extraMs);
// The GL state the show relies on between frames as bytes, for a
// checkpoint, and putting such bytes back (the GL objects stay as they are).
size_t platformGlStateBytes();
void platformSaveGlState(void* out);
void platformRestoreGlState(const void* in);
// Tests: a clock of their own in place of both modes' clocks (null restores).
typedef uint32_t (*TickSource)();
void platformSetTickSource(TickSource source);

// ------------------------------------------------------------ message boxes

enum MessageBoxStyle { boxOk = 0, boxError = 1, boxInformation = 2 };
// Shows a message box on a live display (also written to stderr; only
// stderr in virtual mode or without a display).
void platformMessageBox(const char* text, const char* caption, int style);

// ---------------------------------------------------------------- data files

// True when standard error is a terminal (progress lines redraw in place).
bool platformStderrIsTerminal();

// Finds data/<name> in the current directory first, then beside the
// executable, then in ../share/kalvane/data from the executable's folder
// (the installed layout). Returns the path to open (the current-directory
// form when the file is nowhere, so errors name the path the show tried
// first).
const char* platformDataPath(const char* name, char* buffer, size_t size);
