/*
 * Defines the settings, demo clock and music-position globals that the rest of the show shares,
 * and runs the window's life. The window procedure tracks resizes into screenWidth and
 * screenHeight and rebuilds the projection and letterbox scissor through resizeViewport.
 * createGLContext reports context failures, uploads the loading-banner texture and hides the
 * cursor in fullscreen. Escape, F12 and a left click all post msgClose, and close, destroy and
 * quit all lead to cleanUp.
 */
#include "show/shell.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <vector>

#include "show/startat.h"
#include "assets/resources.h"
#include "platform/audio.h"

int screenWidth = 640;
int screenHeight = 480;
int windowMode = 1;
int soundDevice = -1;
int setupCancelled = 0;
void (*setupDialog)() = nullptr;
bool (*studyMessages)(const Message& message) = nullptr;

uint32_t startTick = 0;
int lastFrameTick = 0;
int elapsedMs = 0;
int stepCounter = 0;
uint32_t musicPosition = 0;
uint32_t musicOrder = 0;
uint32_t musicRow = 0;

unsigned int bannerTexture = 0;

// demoMs counts from this tick; unsigned 32-bit subtraction keeps the difference right even when
// the tick count wraps past startTick.
void resetStartTick() { startTick = platformTicks(); }

uint32_t demoMs() { return platformTicks() - startTick; }

void setDefaultSettings() {
  setupCancelled = 0;
  soundDevice = -1;
  screenWidth = 640;
  screenHeight = 480;
  windowMode = 1;
}

void resizeViewport() {
  // Minimised (a zero-sized client area): keep the last projection and box.
  if (screenWidth <= 0 || screenHeight <= 0) return;
  glViewport(0, 0, screenWidth, screenHeight);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(45.0, double(screenWidth) / double(screenHeight), double(0.1f), 1000.0);
  glMatrixMode(GL_MODELVIEW);
  // The letterbox band is 350/480 of the height, centred: at 480 rows it is 350 rows starting at y
  // 65.
  int band = int(double(screenHeight) * 350.0 / 480.0);
  int y = (screenHeight >> 1) - (band >> 1);
  glScissor(0, y, screenWidth, band);
  // Must follow glScissor: while a catch-up is discarding, this saves the new box and sets the
  // empty one again, so the resize cannot reopen drawing.
  catchUpBoxChanged();
}

void createGLContext() {
  static const char* const failures[] = {
      nullptr,
      "Can't Find A Suitable PixelFormat.",
      "Can't Set The PixelFormat.",
      "Can't Create A GL Rendering Context.",
      "Can't activate GLRC.",
  };
  // Codes 1 to 4 index the failures table; 5 is handled apart because its reason comes from
  // platformError.
  int failed = platformCreateGLContext();
  if (failed == 5) {
    // --gles where OpenGL ES 2 is missing or too poor: the reason is the message.
    platformMessageBox(platformError(), "Graphics error", boxError);
    platformPostQuit(0);
    return;
  }
  if (failed != 0) {
    platformMessageBox(failures[failed], "Graphics error", boxError);
    platformPostQuit(0);
    return;
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // The loading banner, uploaded as it lies: 512 x 128 RGB, no mipmaps.
  Resource banner;
  // Declared outside the branch so that the black pixels stay alive until glTexImage2D reads them.
  std::vector<unsigned char> blank;
  const unsigned char* pixels = nullptr;
  // The resource is used only when it is exactly 512 x 128 x 3 = 196608 bytes; any other size, or
  // none, gives a black banner of that size.
  if (findResource(101, &banner) && banner.size == 512u * 128u * 3u) {
    pixels = banner.data;
  } else {
    blank.assign(512u * 128u * 3u, 0);
    pixels = blank.data();
  }
  glGenTextures(1, &bannerTexture);
  glBindTexture(GL_TEXTURE_2D, bannerTexture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, 3, 512, 128, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels);
  // windowMode 1 is fullscreen.
  if (windowMode == 1) platformShowCursor(false);
}

void cleanUp() {
  audioStop();
  audioFreeModule();
  audioFree();
  platformRestoreDisplayMode();
  if (platformHasGLContext()) {
    platformMakeCurrent();
    platformDeleteGLContext();
  }
  platformPostQuit(0);
}

void windowProcedure(const Message& message) {
  // A study handler that takes the message stops every handling below.
  if (studyMessages && studyMessages(message)) return;
  switch (message.kind) {
    case msgSize:
      // The client size is packed in lParam: width in the low 16 bits, height in the high 16, so
      // 0x01E00280 gives 640 x 480.
      screenWidth = int(message.lParam & 0xFFFF);
      screenHeight = int(message.lParam >> 16);
      // A size message can arrive before the context exists; the new size is kept and used once
      // the viewport is first set.
      if (platformHasGLContext()) resizeViewport();
      break;
    case msgKeyDown:
      if (message.wParam == keyEscape || message.wParam == keyF12) {
        platformSendMessage(msgClose);
      } else if (message.wParam == keyF1) {
        // Volume steps by one, capped at 100.
        uint32_t v = audioGetVolume() + 1;
        if (v > 100) v = 100;
        audioSetVolume(v);
      } else if (message.wParam == keyF2) {
        // Never below silence.
        uint32_t v = audioGetVolume();
        audioSetVolume(v > 0 ? v - 1 : 0);
      }
      break;
    case msgLButtonDown:
      platformSendMessage(msgClose);
      break;
    case msgClose:
    case msgDestroy:
    case msgQuit:
      cleanUp();
      break;
    default:
      break;
  }
}
