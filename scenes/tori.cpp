// Scene: expanding torus crosses.
//
// Fifteen crosses of four tori each move out from the centre over a picture
// of a building, tumbling as one. The crosses run on the 10-ms tick clock;
// the 1-ms steps only fade the caption. Orders 44 to 48, ending at 49.
#include "scenes/tori.h"

#include <GL/gl.h>

#include <cmath>

#include "show/shell.h"
#include "mesh/library.h"
#include "render/texturebank.h"
#include "render/view.h"
#include "scenes/colourbyte.h"
#include "scenes/scenes.h"

ToriState toriState;

namespace {

void setUp() {
  glEnable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  glDisable(GL_LIGHTING);
  setPerspectiveRange(100.0f, 0.1f, 100.0f);

  for (int i = 0; i < toriCrossCount; ++i) toriState.crossRadius[i] = 0.2f * float(i);
  toriState.brightness = 1.0f;
  lastTick10 = readTick10();
  toriState.spinX = toriState.spinY = toriState.spinZ = 0.0f;
  toriState.overlayAlpha = 0.0f;
}

void step() {
  if (musicOrder == 44 && toriState.overlayAlpha < 0.8f) {
    toriState.overlayAlpha += 0.0002f;
  } else if (musicOrder >= 46 && toriState.overlayAlpha > 0.0f) {
    toriState.overlayAlpha -= 0.0002f;
  }
}

void tick() {
  toriState.spinX += 0.2f;
  toriState.spinY -= 0.25f;
  toriState.spinZ += 0.15f;
  for (int i = 0; i < toriCrossCount; ++i) toriState.crossRadius[i] += 0.01f;
  // No floor: below zero the colour clamps give black.
  if (musicOrder >= 48) toriState.brightness -= 0.01f;
}

// The tumble shared by every torus: depth, then the three spins.
void tumble(float z) {
  glTranslatef(0.0f, 0.0f, z);
  glRotatef(toriState.spinX, 1.0f, 0.0f, 0.0f);
  glRotatef(toriState.spinY, 0.0f, 1.0f, 0.0f);
  glRotatef(toriState.spinZ, 0.0f, 0.0f, 1.0f);
}

void render() {
  const float b = toriState.brightness;
  glClearColor(0.273f * b, 0.363f * b, 0.297f * b, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);

  // Background, opaque, in window pixels without the 2D half-pixel offset.
  glBlendFunc(GL_ONE, GL_ZERO);
  glBindTexture(GL_TEXTURE_2D, texture167);
  beginOrtho2D();
  glLoadIdentity();
  glColor3f(b, b, b);
  glBegin(GL_QUADS);
  glTexCoord2f(0.0f, 0.0f);
  glVertex2i(0, 64);
  glTexCoord2f(1.0f, 0.0f);
  glVertex2i(640, 64);
  glTexCoord2f(1.0f, 1.0f);
  glVertex2i(640, 414);
  glTexCoord2f(0.0f, 1.0f);
  glVertex2i(0, 414);
  glEnd();

  // Additive layers whose alpha is 0 or less, or whose colour is black, add
  // exactly nothing: their draws are left out, their state changes are not.
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  glColor4f(1.0f, 1.0f, 1.0f, toriState.overlayAlpha);
  if (toriState.overlayAlpha > 0.0f || !leaveOutHiddenDraws)
    drawTexturedRect(375, 112, 256, 256, texturesFrom168[175 - 168]);
  else
    glBindTexture(GL_TEXTURE_2D, texturesFrom168[175 - 168]);

  setPerspectiveRange(100.0f, 0.1f, 100.0f);
  glBindTexture(GL_TEXTURE_2D, texture107);
  const unsigned char red = colourByte(200 * b), green = colourByte(224 * b);
  const float z = float(2.0 * std::sin(double(0.018181818f * toriState.spinX)) - 3.0);

  for (int i = 0; i < toriCrossCount; ++i) {
    glLoadIdentity();
    // The wrap happens here, once a frame; exactly 3 is drawn as 3.
    if (toriState.crossRadius[i] > 3.0f) toriState.crossRadius[i] -= 3.0f;
    const float r = toriState.crossRadius[i];
    const float s = float(std::sin(double(2.0f * r)));
    const unsigned char alpha = colourByte((150.0f - 50.0f * r) * b);
    const bool shows = (alpha > 0 && (red > 0 || green > 0)) || !leaveOutHiddenDraws;

    tumble(z);
    glTranslatef(0.0f, r + 0.2f, 0.0f);
    glScalef(s, s, 1.0f);
    glColor4ub(red, green, green, alpha);
    if (shows) glCallList(listTorAse);

    glLoadIdentity();
    tumble(z);
    glTranslatef(0.0f, -0.2f - r, 0.0f);
    glScalef(s, s, 1.0f);
    if (shows) glCallList(listTorAse);

    glLoadIdentity();
    tumble(z);
    glTranslatef(-0.2f - r, 0.0f, 0.0f);
    glRotatef(90.0f, 0.0f, 0.0f, 1.0f);
    glScalef(s, s, 1.0f);
    if (shows) glCallList(listTorAse);

    glLoadIdentity();
    tumble(z);
    glTranslatef(r + 0.2f, 0.0f, 0.0f);
    glRotatef(90.0f, 0.0f, 0.0f, 1.0f);
    glScalef(s, s, 1.0f);
    if (shows) glCallList(listTorAse);
  }
}

}  // namespace

const SceneLoop toriLoop = {"tori", readAfterSteps, 1, 49, setUp, step, nullptr, render,
                            tick,    nullptr,        nullptr, nullptr};

int toriScene() { return runScene(toriLoop); }
