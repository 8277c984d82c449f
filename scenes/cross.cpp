// Scene: fogged particle cross around a lit ball, from order 12 to order 24.
// One stream of squares flows along an axis and is drawn three times, turned
// by 90 degrees, around a lit ball; everything sits in fog of the sky's
// colour. The view rises and brightens, two captions come and go, and after
// order 20 it all fades and sinks while a second picture comes up.
#include "scenes/cross.h"

#include <GL/gl.h>

#include <cmath>

#include "show/shell.h"
#include "mesh/library.h"
#include "render/texturebank.h"
#include "render/view.h"
#include "scenes/scenes.h"

CrossState crossState;

namespace {

CrossState& s = crossState;

void setFour(float* out, float a, float b, float c, float d) {
  out[0] = a;
  out[1] = b;
  out[2] = c;
  out[3] = d;
}

void setUp() {
  setFour(s.lightDiffuse, 1.0f, 1.0f, 1.0f, 1.0f);
  setFour(s.lightSpecular, 1.0f, 1.0f, 1.0f, 1.0f);
  setFour(s.lightAmbient, 0.4f, 0.4f, 0.4f, 1.0f);
  setFour(s.lightPosition, 0.0f, 0.0f, -15.0f, 1.0f);
  setFour(s.materialSpecular, 1.0f, 1.0f, 1.0f, 1.0f);
  s.materialShininess = 50.0f;

  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);

  // The band of both buffers starts black.
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  platformSwapBuffers();
  glClear(GL_COLOR_BUFFER_BIT);

  glFogi(GL_FOG_MODE, GL_LINEAR);
  glFogf(GL_FOG_DENSITY, 0.55f);
  glHint(GL_FOG_HINT, GL_NICEST);
  glFogf(GL_FOG_START, 20.0f);
  glFogf(GL_FOG_END, 25.0f);
  glEnable(GL_FOG);

  glEnable(GL_LIGHTING);
  glMaterialfv(GL_FRONT, GL_SPECULAR, s.materialSpecular);
  glMaterialfv(GL_FRONT, GL_SHININESS, &s.materialShininess);

  glLightfv(GL_LIGHT0, GL_POSITION, s.lightPosition);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, s.lightDiffuse);
  glLightfv(GL_LIGHT0, GL_SPECULAR, s.lightSpecular);
  glLightfv(GL_LIGHT0, GL_AMBIENT, s.lightAmbient);
  glEnable(GL_LIGHT0);

  setPerspectiveRange(70.0f, 0.1f, 100.0f);

  // The scene's only random numbers: three a particle, x, y, z.
  for (int i = 0; i < crossParticleCount; ++i) {
    s.particles[i].x = float(1.0 - 0.002 * (demo::rand() % 1000));
    s.particles[i].y = float(1.0 - 0.002 * (demo::rand() % 1000));
    s.particles[i].z = float(50.0 - 0.1 * (demo::rand() % 1000));
  }

  s.brightness = 0.0f;
  s.skyRed = s.skyGreen = s.skyBlue = 0.0f;
  s.caption1Alpha = 0.0f;
  s.caption2Alpha = 0.0f;
  s.sink = 15.0f;
  s.pitch = 0.0f;
  s.yaw = 0.0f;
  s.roll = 0.0f;
}

// Raises value towards cap, testing before the change.
void rise(float& value, float cap, float rate) {
  if (value < cap) value += rate;
}
void fall(float& value, float rate) {
  if (value > 0.0f) value -= rate;
}

void step() {
  s.pitch += 0.01f;
  s.yaw -= 0.009f;
  s.roll += 0.008f;
  for (CrossParticle& p : s.particles) p.z += 0.01f;

  // The steps see this frame's own position; in order 20 everything holds.
  if (musicOrder < 20) {
    rise(s.brightness, 1.0f, 0.0002f);
    rise(s.skyRed, 0.67f, 0.000134f);
    rise(s.skyGreen, 0.7f, 0.00014f);
    rise(s.skyBlue, 0.49f, 0.000098f);
    if (s.sink > 0.0f) s.sink -= 0.003f;
  }
  if (musicOrder > 20) {
    fall(s.brightness, 0.0002f);
    fall(s.skyRed, 0.000134f);
    fall(s.skyGreen, 0.00014f);
    fall(s.skyBlue, 0.000098f);
    s.sink += 0.002f;
  }

  if (musicOrder == 13 && s.caption1Alpha < 0.6f) {
    s.caption1Alpha += 0.0002f;
  } else {
    if (musicOrder > 17 && s.caption1Alpha > 0.0f) s.caption1Alpha -= 0.0004f;
    if (musicOrder == 18 && s.caption2Alpha < 0.6f) s.caption2Alpha += 0.0002f;
    else if (musicOrder > 22 && s.caption2Alpha > 0.0f) s.caption2Alpha -= 0.0004f;
  }
}

void drawSquares() {
  for (const CrossParticle& p : s.particles) {
    glBegin(GL_QUADS);
    glTexCoord2d(0.0, 0.0);
    glVertex3f(float(p.x - 0.2), float(p.y - 0.2), p.z);
    glTexCoord2d(1.0, 0.0);
    glVertex3f(float(p.x + 0.2), float(p.y - 0.2), p.z);
    glTexCoord2d(1.0, 1.0);
    glVertex3f(float(p.x + 0.2), float(p.y + 0.2), p.z);
    glTexCoord2d(0.0, 1.0);
    glVertex3f(float(p.x - 0.2), float(p.y + 0.2), p.z);
    glEnd();
  }
}

void render() {
  float v = s.brightness;
  glClearColor(s.skyRed, s.skyGreen, s.skyBlue, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  const float fogColour[4] = {s.skyRed, s.skyGreen, s.skyBlue, 1.0f};
  glFogfv(GL_FOG_COLOR, fogColour);

  if (musicOrder > 20) {
    setFour(s.lightDiffuse, v, v, v, 1.0f);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, s.lightDiffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, s.lightDiffuse);
    // Blue stays at 1: the highlight turns blue as the light fades.
    s.materialSpecular[0] = v;
    s.materialSpecular[1] = v;
    s.materialSpecular[3] = v;
    glMaterialfv(GL_FRONT, GL_SPECULAR, s.materialSpecular);
    s.materialShininess = 50.0f * v;
    // The fade may end just below zero; the GL takes no negative exponent.
    const float shininess = s.materialShininess > 0.0f ? s.materialShininess : 0.0f;
    glMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
  }

  beginOrtho2D();
  glColor4f(v, v, v, v);
  drawTexturedRect(0, 65, 640, 350, texture121);

  setPerspectiveRange(70.0f, 0.1f, 100.0f);
  glEnable(GL_DEPTH_TEST);
  glBindTexture(GL_TEXTURE_2D, texture138);

  // Given under the 2D modelview that beginOrtho2D left.
  double phase = s.pitch;
  float swing = float(10.0 * sin(0.2 * phase));
  setFour(s.lightPosition, swing, swing, float(4.0 * sin(0.05 * phase) + 10.0 * sin(0.04 * phase) - 10.0), 1.0f);
  glLightfv(GL_LIGHT0, GL_POSITION, s.lightPosition);

  glLoadIdentity();
  glTranslatef(0.0f, -s.sink, float(6.0 * sin(0.04 * phase) - 15.0));
  glRotatef(s.pitch, 1.0f, 0.0f, 0.0f);
  glRotatef(s.yaw, 0.0f, 1.0f, 0.0f);
  glRotatef(s.roll, 0.0f, 0.0f, 1.0f);
  glColor4f(v, v, v, 0.5f);

  // The first stream wraps the particles that have left the far end; the
  // other two draw the stored result.
  for (CrossParticle& p : s.particles) {
    if (p.z > 25.0f) p.z -= 50.0f;
  }
  drawSquares();
  glRotatef(90.0f, 0.0f, 1.0f, 0.0f);
  drawSquares();
  glRotatef(90.0f, 1.0f, 0.0f, 0.0f);
  drawSquares();

  glBindTexture(GL_TEXTURE_2D, texture134);
  glEnable(GL_LIGHTING);
  glDisable(GL_BLEND);
  glEnable(GL_CULL_FACE);
  glCallList(listPalloAse);

  glDisable(GL_LIGHTING);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glColor4f(v, v, v, 0.5f);
  glEnable(GL_BLEND);
  beginOrtho2D();

  glColor4f(1.0f, 1.0f, 1.0f, s.caption1Alpha);
  drawTexturedRect(192, 112, 256, 256, texturesFrom168[0]);
  glColor4f(1.0f, 1.0f, 1.0f, s.caption2Alpha);
  drawTexturedRect(192, 112, 256, 256, texturesFrom168[1]);

  float w = 1.0f - v;
  glColor4f(w, w, w, w);
  if (musicOrder > 20) drawTexturedRect(0, 65, 640, 350, texture137);

  glDisable(GL_BLEND);
}

}  // namespace

const SceneLoop crossLoop = {"cross", readBeforePump, 0, 24, setUp, step, nullptr, render,
                             nullptr, nullptr,        nullptr, nullptr};

int crossScene() { return runScene(crossLoop); }
