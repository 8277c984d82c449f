// Scene: lit knot with flares and scrolling picture.
//
// The knot is lit by light 0, placed once at set-up through whatever
// modelview matrix the previous scene left (its last streak's), and by the
// global light 1. Culling is still on from the previous scene when the first
// frame draws its 2D layers, so that frame shows none of them.
#include "scenes/knot.h"

#include <GL/gl.h>

#include <cmath>

#include "show/shell.h"
#include "mesh/library.h"
#include "render/texturebank.h"
#include "render/view.h"
#include "scenes/scenes.h"

KnotState knotState;

namespace {

KnotState& s = knotState;

const GLfloat lightPosition[] = {0.8f, 0.0f, -3.0f, 1.0f};
const GLfloat lightDiffuse[] = {0.71f, 0.66f, 0.56f, 1.0f};
const GLfloat lightSpecular[] = {1.0f, 1.0f, 1.0f, 1.0f};
const GLfloat lightAmbient[] = {0.0f, 0.0f, 0.0f, 1.0f};
const GLfloat materialSpecular[] = {0.71f, 0.66f, 0.56f, 1.0f};
const GLfloat materialShininess = 50.0f;

void setUp() {
  // Both buffers' band black while the scene starts.
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  platformSwapBuffers();
  glClear(GL_COLOR_BUFFER_BIT);
  platformSwapBuffers();

  glEnable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glMaterialfv(GL_FRONT, GL_SPECULAR, materialSpecular);
  glMaterialfv(GL_FRONT, GL_SHININESS, &materialShininess);
  // Taken through the modelview matrix as it stands; it stays at that eye
  // point for the whole scene.
  glLightfv(GL_LIGHT0, GL_POSITION, lightPosition);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, lightDiffuse);
  glLightfv(GL_LIGHT0, GL_SPECULAR, lightSpecular);
  glLightfv(GL_LIGHT0, GL_AMBIENT, lightAmbient);
  glEnable(GL_LIGHT0);

  s.brightness = 0.0f;
  s.knotX = 2.8f;
  s.stripX = 640.0f;
  s.caption1Alpha = 0.0f;
  s.caption2Alpha = 0.0f;
  s.pitch = 0.0f;
  s.yaw = 0.0f;
  s.roll = 0.0f;
}

void step() {
  if (musicOrder < 32) {
    if (s.brightness < 1.0f) s.brightness += 0.0002f;
    if (s.knotX > 1.6f) s.knotX -= 0.0002f;
  }
  if (musicOrder == 35) {
    if (s.brightness > 0.0f) s.brightness -= 0.0012f;
    s.knotX += 0.002f;
  }
  if (s.stripX > -640.0f) s.stripX -= 0.07f;

  if (musicOrder == 30 && s.caption1Alpha < 0.8f) {
    s.caption1Alpha += 0.0002f;
  } else {
    if (musicOrder > 32 && s.caption1Alpha > 0.0f) s.caption1Alpha -= 0.0004f;
    if (musicOrder == 33 && s.caption2Alpha < 0.8f) {
      s.caption2Alpha += 0.0002f;
    } else if (musicOrder > 34 && s.caption2Alpha > 0.0f) {
      s.caption2Alpha -= 0.0002f;
    }
  }

  s.pitch += 0.009f;
  s.yaw += 0.04f;
  s.roll += 0.018f;
}

// One square of the flare, corners at +-1.8, texture coordinates 0..repeat.
void flareQuad(float repeat) {
  glBegin(GL_QUADS);
  glTexCoord2f(0.0f, 0.0f);
  glVertex3f(-1.8f, -1.8f, 0.0f);
  glTexCoord2f(repeat, 0.0f);
  glVertex3f(1.8f, -1.8f, 0.0f);
  glTexCoord2f(repeat, repeat);
  glVertex3f(1.8f, 1.8f, 0.0f);
  glTexCoord2f(0.0f, repeat);
  glVertex3f(-1.8f, 1.8f, 0.0f);
  glEnd();
}

void render() {
  float p = s.brightness;
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

  glDisable(GL_LIGHTING);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  beginOrtho2D();
  glColor4f(p, p, p, p);
  drawTexturedRect(0, 65, 640, 350, texture144);

  glEnable(GL_BLEND);
  glColor4f(1.0f, 1.0f, 1.0f, s.caption1Alpha);
  drawTexturedRect(210, 65, 256, 256, texturesFrom168[171 - 168]);
  glColor4f(1.0f, 1.0f, 1.0f, s.caption2Alpha);
  drawTexturedRect(210, 65, 256, 256, texturesFrom168[172 - 168]);

  // The small picture bobs between y = 287 and 415 with a pulsing alpha.
  glColor4f(p, p, p, float((std::cos(0.25 * double(s.pitch)) + 1.0) * 0.5));
  int bobY = int(std::ceil(64.0 * std::sin(double(0.16666667f) * double(s.pitch)) + 286.0)) + 65;
  drawTexturedRect(45, bobY, 128, 128, texture142);

  glColor4f(p, p, p, float(0.2 * std::sin(0.2 * double(s.pitch)) + 0.8));
  drawTexturedRect(stripLeftEdge(s.stripX), 165, 512, 256, texture150);

  // The knot: lit, untextured, opaque, depth-tested.
  glDisable(GL_BLEND);
  setPerspective(45.0f);
  glEnable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  glLoadIdentity();
  glTranslatef(s.knotX, 0.0f, -3.0f);
  glRotatef(s.pitch, 1.0f, 0.0f, 0.0f);
  glRotatef(s.yaw, 0.0f, 1.0f, 0.0f);
  glRotatef(s.roll, 0.0f, 0.0f, 1.0f);
  glCallList(listSolmuAse);

  // Glowing squares behind it: depth-tested against the knot, writing none.
  glDisable(GL_LIGHTING);
  glEnable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glDisable(GL_CULL_FACE);
  glBindTexture(GL_TEXTURE_2D, texture145);
  glDepthMask(GL_FALSE);
  const float angles[3] = {s.pitch, -s.yaw, -2.0f * s.roll};
  for (float angle : angles) {
    glColor4f(0.71f * p, 0.66f * p, 0.56f * p, 0.45f * p);
    glLoadIdentity();
    glTranslatef(1.6f, 0.0f, -3.0f);
    glRotatef(angle, 0.0f, 0.0f, 1.0f);
    flareQuad(1.0f);
    flareQuad(2.0f);
  }
  glDepthMask(GL_TRUE);
}

}  // namespace

int stripLeftEdge(float stripX) { return int(std::ceil(stripX)); }

const SceneLoop knotLoop = {"knot", readBeforePump, 0, 36, setUp, step, nullptr, render,
                            nullptr, nullptr, nullptr, nullptr};

int knotScene() { return runScene(knotLoop); }
