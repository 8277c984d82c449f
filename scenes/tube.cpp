// Scene: tube flight with software tunnel.
//
// Five rings of tube.3ds come towards the viewer and wrap around; over them
// a tunnel image is built on the CPU every frame from image 113 through the
// tunnel map and uploaded whole, then a rising grey picture and a column of
// swaying strips are added.
#include "scenes/tube.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>

#include "show/shell.h"
#include "mesh/library.h"
#include "mesh/tunnel.h"
#include "render/texturebank.h"
#include "render/view.h"
#include "scenes/scenes.h"

TubeState tubeState;

void buildTunnelImage(unsigned char* out, const unsigned char* source, const uint16_t* map, uint32_t offset) {
  for (int i = 0; i < tunnelMapEntries; ++i) {
    const unsigned char* texel = source + 3 * uint32_t(uint16_t(map[i] + offset));
    out[0] = texel[0];
    out[1] = texel[1];
    out[2] = texel[2];
    out += 3;
  }
}

namespace {

TubeState& s = tubeState;

const float firstRingDepths[tubeRingCount] = {-9.3f, -18.6f, -27.9f, -37.2f, -46.5f};

void setUp() {
  s.tunnelPixels = static_cast<unsigned char*>(malloc(tunnelImageBytes));
  for (int j = 0; j < tubeStripCount; ++j) s.stripY[j] = 64.0f * float(j);

  glEnable(GL_TEXTURE_2D);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_BLEND);
  glDisable(GL_FOG);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);

  for (int j = 0; j < tubeRingCount; ++j) s.ringDepth[j] = firstRingDepths[j];
  glGenTextures(1, &s.tunnelTexture);

  s.tunnelScroll = 0;
  s.stripPhase = 0.0f;
  s.ringSpin = 0.0f;
  s.tiltPhase = 0.0f;
  s.panelY = 415.0f;
  s.brightness = 0.0f;
  s.overlayAlpha = 0.0f;
}

void step() {
  for (float& y : s.stripY) {
    y -= 0.08f;
    if (y <= -64.0f) y = 448.0f;
  }
  // A ring that reaches the viewer goes back to the far end at once, so
  // none is ever drawn at z >= 0.
  for (float& z : s.ringDepth) {
    if (z < 0.0f) z += 0.01f;
    if (z >= 0.0f) z = -46.5f;
  }
  s.tunnelScroll += 4096;
  s.stripPhase += 0.004f;

  if (musicOrder < 39 && s.brightness < 1.0f) s.brightness += 0.0001f;
  if (musicOrder == 39 && musicRow > 75 && s.brightness > 0.0f) s.brightness -= 0.001f;
  if (musicOrder == 37 && s.overlayAlpha < 0.8f) s.overlayAlpha += 0.0002f;
  if (musicOrder >= 39 && s.overlayAlpha > 0.0f) s.overlayAlpha -= 0.0002f;

  s.panelY -= 0.03f;
  s.tiltPhase += 0.001f;
  s.ringSpin += 0.02f;
}

void render() {
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  setPerspective(45.0f);

  // Rings: opaque, depth-tested, back faces culled.
  glBindTexture(GL_TEXTURE_2D, texture136);
  float f = s.brightness * 0.5f;
  glColor4f(f, f, f, f);
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  float tilt = float(25.0 * std::cos(double(s.tiltPhase)));
  for (int j = 0; j < tubeRingCount; ++j) {
    glLoadIdentity();
    glRotatef(tilt, 1.0f, 0.0f, 0.0f);
    glTranslatef(0.0f, 0.0f, s.ringDepth[j]);
    glRotatef(s.ringSpin, 0.0f, 0.0f, 1.0f);
    glCallList(listTube3ds);
  }

  glEnable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  beginOrtho2D();

  // The tunnel, built and uploaded whole every frame.
  buildTunnelImage(s.tunnelPixels, image113Pixels, tunnelMap, s.tunnelScroll >> 16);
  glBindTexture(GL_TEXTURE_2D, s.tunnelTexture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 256, 256, 0, GL_RGB, GL_UNSIGNED_BYTE, s.tunnelPixels);

  glEnable(GL_BLEND);
  glColor4f(1.0f, 1.0f, 1.0f, s.overlayAlpha * 0.5f);
  drawTexturedRect(0, 65, 640, 350, s.tunnelTexture);
  glColor4f(1.0f, 1.0f, 1.0f, s.overlayAlpha);
  drawTexturedRect(0, int(std::ceil(s.panelY)), 256, 256, texturesFrom168[173 - 168]);

  float b = s.brightness;
  glColor4f(b, b, b, 1.0f);
  float spread = 0.0f;
  for (int j = 0; j < tubeStripCount; ++j) {
    int x = 370 + int(std::ceil(16.0 * std::sin(double(s.stripPhase + spread))));
    drawTexturedRect(x, int(s.stripY[j]), 256, 64, texture143);
    spread += 1.147f;
  }
}

void release() {
  free(s.tunnelPixels);
  s.tunnelPixels = nullptr;
}

}  // namespace

const SceneLoop tubeLoop = {"tube", readAfterPump, 0, 40, setUp, step, nullptr, render,
                            nullptr, nullptr, nullptr, release};

int tubeScene() { return runScene(tubeLoop); }
