// Scene: closing credits; ends by time, 34 seconds after its set-up.
//
// A solid knot turns on the left with a translucent lump tumbling behind it;
// three credit cards slide in from the right one after another; at the end
// the knot flies past the viewer and the closing picture fades in.
#include "scenes/credits.h"

#include <GL/gl.h>

#include <cmath>

#include "show/shell.h"
#include "mesh/library.h"
#include "render/texturebank.h"
#include "render/view.h"
#include "scenes/scenes.h"

CreditsState creditsState;

namespace {

const float cardRest = 384.0f;
const float cardSpeed = 0.08f;  // virtual pixels a millisecond

void setUp() {
  glEnable(GL_TEXTURE_2D);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glEnable(GL_BLEND);
  glDisable(GL_FOG);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);

  creditsState.sceneStart = demoMs();
  creditsState.running = 1;
  creditsState.brightness = 0.0f;
  creditsState.endAlpha = 0.0f;
  creditsState.knotOffset = 0.0f;
  creditsState.knotSpin = 1.0f;
  for (int k = 0; k < creditsCardCount; ++k) {
    creditsState.cardX[k] = 641.0f;
    creditsState.cardAlpha[k] = 1.0f;
  }
}

// Tested right after the position read; the frame that clears the flag is
// still updated and drawn in full.
void afterPosition() {
  if (demoMs() - creditsState.sceneStart > creditsLengthMs) creditsState.running = 0;
}

void slideCard(int k) {
  if (creditsState.cardX[k] > cardRest) creditsState.cardX[k] -= cardSpeed;
}

void fadeCard(int k) {
  if (creditsState.cardAlpha[k] > 0.0f) creditsState.cardAlpha[k] -= 0.002f;
}

void step() {
  const uint32_t order = musicOrder;
  if (order < 62 && creditsState.brightness < 1.0f) creditsState.brightness += 0.002f;
  if (order == 62 && creditsState.brightness > 0.0f) creditsState.brightness -= 0.0001f;
  if (order < 58) {
    slideCard(0);
  } else {
    slideCard(1);
    fadeCard(0);
  }
  if (order == 60 || order == 61) {
    slideCard(2);
    fadeCard(1);
  }
  if (order == 61 && musicRow > 10) {
    fadeCard(2);
    if (creditsState.endAlpha < 1.0f) creditsState.endAlpha += 0.0002f;
    creditsState.knotOffset -= 0.002f;  // on through the near plane
  }
  creditsState.knotSpin += 0.008f;
}

void render() {
  const float b = creditsState.brightness;
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

  // 352 rows high; the letterbox clips the two extra.
  beginOrtho2D();
  glColor4f(b, b, b, creditsState.endAlpha);
  drawTexturedRect(0, 65, 640, 352, texture156);

  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  setPerspective(65.0f);

  glBindTexture(GL_TEXTURE_2D, texture140);
  glColor4f(b, b, b, b);
  glLoadIdentity();
  glTranslatef(-1.2f, 0.0f, -2.0f - creditsState.knotOffset);
  glRotatef(90.0f, 0.0f, 0.0f, 1.0f);
  glRotatef(creditsState.knotSpin, 1.0f, 0.0f, 0.0f);
  glCallList(listSolmuAse);

  glEnable(GL_BLEND);
  glBindTexture(GL_TEXTURE_2D, texture149);
  glDepthMask(GL_FALSE);
  glLoadIdentity();
  glTranslatef(-1.2f, 0.0f, -3.0f);
  glRotatef(creditsState.knotSpin, 1.0f, 1.0f, 1.0f);
  glColor4f(b, b, b, 0.5f * (1.0f - creditsState.endAlpha));
  glCallList(listLumppu3ds);

  glDepthMask(GL_TRUE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  beginOrtho2D();

  for (int k = 0; k < creditsCardCount; ++k) {
    glColor4f(1.0f, 1.0f, 1.0f, creditsState.cardAlpha[k]);
    drawTexturedRect(int(std::ceil(creditsState.cardX[k])), 65, 256, 256, texturesFrom153[k]);
  }
}

int finished() { return creditsState.running ? 0 : 1; }

}  // namespace

const SceneLoop creditsLoop = {"credits", readAfterPump, 0, 0, setUp, step, nullptr, render,
                               nullptr, afterPosition, finished, nullptr};

int creditsScene() { return runScene(creditsLoop); }
