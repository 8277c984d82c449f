#include "app/demo.h"

#include <GL/gl.h>

#include <cstdio>

#include "show/shell.h"
#include "show/startat.h"
#include "assets/resources.h"
#include "platform/audio.h"
#include "scenes/scenes.h"
#include "study/study.h"
#ifdef __EMSCRIPTEN__
#include "app/page.h"
#include "platform/web.h"
#endif

#if __has_include("render/view.h")
#include "render/view.h"
#define KALVANE_HAVE_RENDER 1
#endif

bool letterboxFor(int width, int box[4]) {
  static const int table[4][5] = {
      {320, 0, 32, 320, 175},
      {640, 0, 65, 640, 350},
      {800, 0, 81, 800, 437},
      {1024, 0, 104, 1024, 560},
  };
  for (const auto& row : table) {
    if (row[0] == width) {
      for (int i = 0; i < 4; ++i) box[i] = row[i + 1];
      return true;
    }
  }
  return false;
}

namespace {

// Loading banner, asset preparation, music, letterbox, clock, scene chain.
int secondHalf() {
  // A run that starts part-way goes through everything from here on, in
  // virtual time and without drawing, until it reaches its start.
  studyShowBegins();
  catchUpBegin();
  platformMakeCurrent();
  glClear(GL_COLOR_BUFFER_BIT);
  platformSwapBuffers();
  glClear(GL_COLOR_BUFFER_BIT);
#ifdef KALVANE_HAVE_RENDER
  beginOrtho2D();
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, bannerTexture);
  drawTexturedRect(64, 176, 512, 128, bannerTexture);
  platformSwapBuffers();
  prepareAssets();
#else
  platformSwapBuffers();
#endif
  if (!startMusic()) return 1;
  if (!startWithinShow()) {
    catchUpFinish(false);
    platformSendMessage(msgClose);
    return 2;
  }

  int box[4];
  if (letterboxFor(screenWidth, box)) glScissor(box[0], box[1], box[2], box[3]);
  glEnable(GL_SCISSOR_TEST);
  studyChainReady();
  uint32_t firstOrders[sceneCount];
  for (int i = 0; i < sceneCount; ++i) firstOrders[i] = i == 0 ? 0 : sceneLoops[i - 1]->endOrder;
  catchUpChainStarts(firstOrders, sceneCount);

  bool completed = true;
  bool rewinding = false;
  // Study mode may wind the chain back any number of times.
  do {
    // From the top, or from the scene a study checkpoint has put back.
    int resumed = studyResumeScene();
    if (resumed == 0) resetStartTick();
    completed = true;
    rewinding = false;
    for (int i = resumed ? resumed - 1 : 0; i < sceneCount; ++i) {
      catchUpEnterScene(i + 1);
      studyEnterScene(i + 1);
#ifdef __EMSCRIPTEN__
      platformPageScene(i + 1);
#endif
      int ended = sceneChain[i]();
      if (ended == sceneLeftToRewind) {
        rewinding = true;
        break;
      }
      if (ended == 0) {
        completed = false;
        break;
      }
    }
  } while (studyChainAgain(rewinding, completed));
  bool started = catchUpFinish(completed);
  platformSendMessage(msgClose);
  return started ? 0 : 2;
}

}  // namespace

int runShow(int mode) {
#ifdef __EMSCRIPTEN__
  platformSetWindowProc(pageWindowProcedure);
#else
  platformSetWindowProc(windowProcedure);
#endif
  if (!platformInit(mode)) {
    platformMessageBox("Cannot register window", "Window error", boxOk);
    fprintf(stderr, "kalvane: %s\n", platformError());
    platformPostQuit(1);
  }
  if (setupDialog) setupDialog();
  if (setupCancelled == 1) {
    platformShutdown();
    return 0;
  }
#ifdef __EMSCRIPTEN__
  if (mode == platformLive) platformPageSettings(windowMode == 1, soundDevice != -2, screenWidth, screenHeight);
#endif
  if (!platformCreateWindow("Kalvane demo", screenWidth, screenHeight, windowMode == 1)) {
    // (--gles without EGL or OpenGL ES: the reason is the message.)
    if (platformGles()) platformMessageBox(platformError(), "Graphics error", boxError);
    else platformMessageBox("Cannot create window", "Window error", boxOk);
    platformPostQuit(1);
  } else {
    if (windowMode == 2) platformCentreWindow();
    createGLContext();
    Resource icon;
    if (findResource(102, &icon) && icon.size == 64u * 64u * 3u) platformSetWindowIcon(icon.data, 64, 64);
    platformShowWindow();
    // The window reports the client area it really got, as it does at every
    // resize: the size, the viewport, the projection and the letterbox box.
    int w = 0, h = 0;
    platformDrawableSize(&w, &h);
    if (w > 0 && h > 0) platformSendMessage(msgSize, 0, uint32_t(w) | uint32_t(h) << 16);
  }
  int status = 1;
  int mostWidth = 0, mostHeight = 0;
  if (platformHasGLContext() && !platformGLRendersSize(screenWidth, screenHeight, &mostWidth, &mostHeight)) {
    fprintf(stderr, "kalvane: cannot render at %dx%d: the GL renders at most %dx%d\n", screenWidth, screenHeight,
            mostWidth, mostHeight);
    platformSendMessage(msgClose);
    status = 2;
  } else if (platformHasGLContext()) {
    status = secondHalf();
  } else {
    // Nothing to draw on: the quit message already waits; close as the
    // chain's end would.
    platformSendMessage(msgClose);
  }
  cleanUp();
  platformShutdown();
  return status;
}
