// Scene: pipes and sparkles over a map.
//
// A map picture bobs and swings behind three pipes at growing depth; twenty
// additive sparkles drift along every pipe. Orders 40 to 43, ending at 44.
#include "scenes/pipes.h"

#include <GL/gl.h>

#include <cmath>

#include "show/shell.h"
#include "mesh/library.h"
#include "render/texturebank.h"
#include "render/view.h"
#include "scenes/colourbyte.h"
#include "scenes/scenes.h"

// Keeps every moving value in pipesState: setUp seeds it, partly from demo::rand, step advances it
// and the fades by musicOrder and musicRow, and render draws map, caption and pipes from it.
// Render never changes blending or depth testing, so the additive blend and disabled depth test
// from setUp hold throughout.
PipesState pipesState;

// Degrees per step: 1/30, -2/75 and 3/100, so the middle pipe turns the other way.
const float pipeTurnRate[pipesPipeCount] = {0.033333335f, -0.026666665f, 0.030000001f};
const float pipeDepth[pipesPipeCount] = {-5.0f, -10.0f, -15.0f};

namespace {

void setUp() {
  glEnable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  glDisable(GL_LIGHTING);
  setPerspectiveRange(45.0f, 0.1f, 50.0f);

  // 23 draws from the shared stream: the sway phases, then the pipe angles.
  for (int q = 0; q < pipesSparkleCount; ++q) {
    // Sparkle q starts q units left of -10, so it reaches -10 only after 200 q steps; sparkle 19
    // waits 3800.
    pipesState.sparkleX[q] = float(-10 - q);
    pipesState.sparklePhase[q] = float(demo::rand() % 1000);
  }
  for (int k = 0; k < pipesPipeCount; ++k) pipesState.pipeAngle[k] = float(demo::rand() % 1000);

  pipesState.brightness = 0.0f;
  pipesState.overlayAlpha = 0.0f;
  pipesState.mapBob = 0.0f;
  pipesState.mapPulse = 0.0f;
  pipesState.sparkleSpin = 0.0f;
  pipesState.pipeScroll = 0.0f;
}

void step() {
  pipesState.pipeScroll += 0.02f;
  pipesState.mapPulse -= 0.025f;
  pipesState.mapBob += 0.015f;
  pipesState.sparkleSpin += 0.17f;

  for (int q = 0; q < pipesSparkleCount; ++q) {
    pipesState.sparkleX[q] += 0.005f;
    pipesState.sparklePhase[q] += 0.02f;
    // A pass from -10 to past 10 at 0.005 a step takes 4000 steps.
    if (pipesState.sparkleX[q] > 10.0f) pipesState.sparkleX[q] = -10.0f;
  }
  for (int k = 0; k < pipesPipeCount; ++k) pipesState.pipeAngle[k] += pipeTurnRate[k];

  // Brightness climbs to 1 in 2500 steps; in order 43 it falls only after row 85, about 667 steps
  // from 1 to 0.
  if (musicOrder < 43 && pipesState.brightness < 1.0f) pipesState.brightness += 0.0004f;
  if (musicOrder == 43 && musicRow > 85 && pipesState.brightness > 0.0f) pipesState.brightness -= 0.0015f;
  if (musicOrder == 41 && pipesState.overlayAlpha < 0.8f) pipesState.overlayAlpha += 0.0002f;
  if (musicOrder >= 43 && pipesState.overlayAlpha > 0.0f) pipesState.overlayAlpha -= 0.0002f;
}

void drawMap(float b) {
  // Alpha runs 0.3 to 0.5 and depth -2 to -1; the turn swings between -120 and 120 degrees.
  glColor4f(b, b, b, float(0.3f + 0.1f * (1.0 + std::sin(double(0.1f * pipesState.mapPulse)))));
  glBindTexture(GL_TEXTURE_2D, texture166);
  glLoadIdentity();
  glTranslatef(0.0f, 0.0f, float(0.5f * (1.0 + std::sin(double(0.014285714f * pipesState.mapBob))) - 2.0f));
  glRotatef(float(120.0f * std::cos(double(0.02f * pipesState.mapBob))), 0.0f, 0.0f, 1.0f);
  glBegin(GL_QUADS);
  glTexCoord2f(0.0f, 0.0f);
  glVertex3f(-1.0f, -1.0f, 0.0f);
  glTexCoord2f(4.0f, 0.0f);
  glVertex3f(1.0f, -1.0f, 0.0f);
  glTexCoord2f(4.0f, 4.0f);
  glVertex3f(1.0f, 1.0f, 0.0f);
  glTexCoord2f(0.0f, 4.0f);
  glVertex3f(-1.0f, 1.0f, 0.0f);
  glEnd();
}

// Starts from pipe k's own frame, tilts 155 degrees about x, places the sparkle along the pipe,
// turns back and spins it; blue repeats r.
void drawSparkles(int k, unsigned char r, unsigned char g, unsigned char a) {
  glBindTexture(GL_TEXTURE_2D, texture148);
  for (int q = 0; q < pipesSparkleCount; ++q) {
    glLoadIdentity();
    glTranslatef(2.0f, 0.0f, pipeDepth[k]);
    glRotatef(pipesState.pipeAngle[k], 0.0f, 0.0f, 1.0f);
    glRotatef(155.0f, 1.0f, 0.0f, 0.0f);
    glTranslatef(pipesState.sparkleX[q], float(std::sin(double(0.1f * pipesState.sparklePhase[q]))), 0.0f);
    glRotatef(-pipesState.pipeAngle[k], 0.0f, 0.0f, 1.0f);
    // About z, not about x like the turn before.
    glRotatef(-155.0f, 0.0f, 0.0f, 1.0f);
    glRotatef(pipesState.sparkleSpin, 0.0f, 0.0f, 1.0f);
    glColor4ub(r, g, r, a);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(-1.3f, -1.3f, 0.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(1.3f, -1.3f, 0.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(1.3f, 1.3f, 0.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(-1.3f, 1.3f, 0.0f);
    glEnd();
  }
}

void drawPipe(int k, float b) {
  glBindTexture(GL_TEXTURE_2D, texture134);
  glLoadIdentity();
  glTranslatef(2.0f, 0.0f, pipeDepth[k]);
  glRotatef(pipesState.pipeAngle[k], 0.0f, 0.0f, 1.0f);
  glColor4ub(colourByte(248 * b), colourByte(251 * b), colourByte(229 * b), colourByte(120 * b));
  // The texture scrolls in s and t; resetting it after the list keeps the next sparkles and the
  // map unshifted.
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glTranslatef(0.02f * pipesState.pipeScroll, 0.0f, 0.0f);
  glTranslatef(0.0f, 0.01f * pipesState.pipeScroll, 0.0f);
  glMatrixMode(GL_MODELVIEW);
  glCallList(listPutkiAse);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
}

void render() {
  const float b = pipesState.brightness;
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  setPerspectiveRange(45.0f, 0.1f, 50.0f);
  drawMap(b);

  beginOrtho2D();
  glColor4f(1.0f, 1.0f, 1.0f, pipesState.overlayAlpha);
  drawTexturedRect(5, 167, 256, 256, texturesFrom168[174 - 168]);

  setPerspectiveRange(45.0f, 0.1f, 50.0f);
  // Colour bytes are taken once a frame for all pipes; each pipe's sparkles are drawn before the
  // pipe itself.
  unsigned char r = colourByte(155 * b), g = colourByte(180 * b), a = colourByte(255 * b);
  for (int k = 0; k < pipesPipeCount; ++k) {
    drawSparkles(k, r, g, a);
    drawPipe(k, b);
  }
}

}  // namespace

const SceneLoop pipesLoop = {"pipes", readAfterSteps, 0, 44, setUp, step, nullptr, render,
                             nullptr, nullptr, nullptr, nullptr};

int pipesScene() { return runScene(pipesLoop); }
