// Scene: photo helix with ticker columns.
//
// Over a night-city backdrop a tower rises and stops, a pipe swings and
// thirty-six photo tiles climb a helix round it; two ticker columns scroll
// up the left edge. Orders 49 to 55, ending at 56.
#include "scenes/helix.h"

#include <GL/gl.h>

#include <cmath>

#include "show/shell.h"
#include "mesh/library.h"
#include "render/texturebank.h"
#include "render/view.h"
#include "scenes/scenes.h"

// Holds the whole scene in helixState: setUp fills it, step advances it once per update and calls
// fades, and render draws from it, though render also adds to helixSpin and takes the same amount
// back. The tower and ticker positions are 16.16 fixed point, read through fixedWhole. All fades
// are keyed to musicOrder, so which layers show depends on the music's position when each step
// runs.
HelixState helixState;

namespace {

// In 16.16 units, 4096 is 1/16 pixel and 3072 is 3/64 pixel; tickerRestart is 512 pixels, one
// column height.
const int32_t tickerStep = 4096;   // 1/16 pixel a millisecond
const int32_t towerStep = 3072;    // 3/64 pixel a millisecond
const int32_t tickerRestart = 512 * 65536;

void setUp() {
  glEnable(GL_TEXTURE_2D);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glEnable(GL_BLEND);
  glDisable(GL_FOG);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);

  // A running float sum, not 0.35 times k.
  float height = 0.0f;
  // Tiles start 0.35 apart, the last near 12.25, under the 12.95 at which step sends a tile back
  // to 0.
  for (int k = 0; k < helixTileCount; ++k) {
    helixState.tileHeight[k] = height;
    height += 0.35f;
  }
  helixState.swingPhase = 0.0f;
  helixState.helixSpin = 0.0f;
  helixState.tickerA = 0;
  // B starts one column height below A, so the two stack into one strip 1024 pixels tall.
  helixState.tickerB = tickerRestart;
  helixState.towerY = 350 * 65536;
  helixState.backdropFade = 0.0f;
  helixState.titleFade = 0.0f;
  helixState.helixFade = 0.0f;
  helixState.tickerAlpha = 0.0f;
  helixState.overlayAlpha = 0.0f;
}

// Each fade tests before it changes, so a value can pass its bound by up to one rate; helixFade
// may stop just above 1.
void fades() {
  const uint32_t order = musicOrder;
  if (order >= 51 && order <= 54 && helixState.tickerAlpha < 1.0f) helixState.tickerAlpha += 0.0006f;
  if (order >= 50 && order != 55 && helixState.helixFade < 1.0f) helixState.helixFade += 0.0005f;
  if (order == 55) {
    if (helixState.helixFade > 0.0f) helixState.helixFade -= 0.00045f;
    if (helixState.tickerAlpha > 0.0f) helixState.tickerAlpha -= 0.0006f;
  }
  if (order < 51) {
    if (helixState.titleFade < 1.0f) helixState.titleFade += 0.0003f;
    if (helixState.backdropFade < 1.0f) helixState.backdropFade += 0.0003f;
  } else {
    if (helixState.titleFade > 0.0f) helixState.titleFade -= 0.0005f;
  }
  if (order == 51 && helixState.overlayAlpha < 0.8f) helixState.overlayAlpha += 0.0003f;
  if (order == 52 && helixState.overlayAlpha > 0.0f) helixState.overlayAlpha -= 0.0003f;
  if (order == 55 && helixState.backdropFade > 0.0f) helixState.backdropFade -= 0.0003f;
}

void step() {
  helixState.tickerA -= tickerStep;
  helixState.tickerB -= tickerStep;

  // The climb per step swings between 0.0024 and 0.0054 with the pipe's phase.
  const double climb = (0.7f + 0.3f * std::sin(double(3.0f * helixState.swingPhase))) * 0.006f;
  for (int k = 0; k < helixTileCount; ++k) {
    helixState.tileHeight[k] = float(helixState.tileHeight[k] + climb);
    if (helixState.tileHeight[k] > 12.95f) helixState.tileHeight[k] = 0.0f;
  }

  // The columns move by whole sixteenths from whole pixels, so each meets
  // -512 exactly on its way up.
  if (fixedWhole(helixState.tickerA) == -512) helixState.tickerA = tickerRestart;
  // A column that wraps in a step is drawn at 512, so -512 never reaches the screen; A first wraps
  // after 8192 steps, when B stands at 0.
  if (fixedWhole(helixState.tickerB) == -512) helixState.tickerB = tickerRestart;

  fades();

  // From 350 at 3/64 pixel a step, the tower passes 95.0 after 5440 steps and stops one step later
  // near 94.95.
  if (fixedWhole(helixState.towerY) > 94) helixState.towerY -= towerStep;

  helixState.helixSpin += 0.07f;
  helixState.swingPhase += 0.0005f;
}

// Each tile starts from identity and tilts with the swing phase. It then stands 1.1 out from an
// upright axis at x 2.5, z -3, and 6 below its height. It keeps whatever colour render set last.
void drawTile(unsigned int texture, float height) {
  const double swing = double(helixState.swingPhase);
  glBindTexture(GL_TEXTURE_2D, texture);
  glLoadIdentity();
  glRotatef(float(20.0 * std::sin(swing)), 1.0f, 0.0f, 0.0f);
  glRotatef(float(20.0 * std::cos(swing)), 0.0f, 0.0f, 1.0f);
  glTranslatef(2.5f, height, -3.0f);
  glRotatef(helixState.helixSpin, 0.0f, 1.0f, 0.0f);
  glTranslatef(0.0f, -6.0f, 1.1f);
  glBegin(GL_QUADS);
  glTexCoord2f(0.0f, 1.0f);
  glVertex3f(-0.3f, -0.2f, 0.0f);
  glTexCoord2f(1.0f, 1.0f);
  glVertex3f(0.3f, -0.2f, 0.0f);
  glTexCoord2f(1.0f, 0.0f);
  glVertex3f(0.3f, 0.2f, 0.0f);
  glTexCoord2f(0.0f, 0.0f);
  glVertex3f(-0.3f, 0.2f, 0.0f);
  glEnd();
}

void render() {
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  beginOrtho2D();

  const float f = helixState.backdropFade;
  glColor4f(f, f, f, 0.5f * f);
  drawTexturedRect(0, 65, 640, 350, texture178);

  const float t = helixState.titleFade;
  glColor4f(t, t, t, t);
  drawTexturedRect(235, fixedWhole(helixState.towerY) + 65, 256, 256, texture164);

  setPerspective(95.0f);
  const float h = helixState.helixFade;
  const double swing = double(helixState.swingPhase);
  // This colour serves the tiles as well.
  glColor4f(h, h, h, 0.5f * h);
  glBindTexture(GL_TEXTURE_2D, texture179);
  glLoadIdentity();
  glRotatef(90.0f, 0.0f, 0.0f, 1.0f);
  glTranslatef(0.0f, -2.5f, -3.0f);
  glRotatef(float(-(20.0 * std::sin(swing))), 0.0f, 1.0f, 0.0f);
  glRotatef(float(20.0 * std::cos(swing)), 0.0f, 0.0f, 1.0f);
  glCallList(listPutkiAse);

  // Tiles write no depth; the mask is restored before the 2D layers.
  glDepthMask(GL_FALSE);
  // Each tile turns 40 degrees further than the one before; the running
  // spin is taken back by the whole 36 turns afterwards.
  for (int k = 0; k < helixTileCount; ++k) {
    drawTile(texturesFrom158[k % 6], helixState.tileHeight[k]);
    helixState.helixSpin += 40;
  }
  helixState.helixSpin -= 1440;

  glDepthMask(GL_TRUE);
  glDisable(GL_DEPTH_TEST);
  beginOrtho2D();

  glColor4f(1.0f, 1.0f, 1.0f, helixState.overlayAlpha);
  drawTexturedRect(130, 112, 256, 256, texturesFrom168[176 - 168]);

  glColor4f(t, t, t, t);
  drawTexturedRect(64, 175, 512, 128, texture165);

  glColor4f(1.0f, 1.0f, 1.0f, helixState.tickerAlpha);
  drawTexturedRect(0, fixedWhole(helixState.tickerA) + 65, 128, 512, texture157);
  drawTexturedRect(0, fixedWhole(helixState.tickerB) + 65, 128, 512, texture157);
}

}  // namespace

const SceneLoop helixLoop = {"helix", readAfterPump, 0, 56, setUp, step, nullptr, render,
                             nullptr, nullptr,       nullptr, nullptr};

int helixScene() { return runScene(helixLoop); }
