// Scene: flying gears and light streaks.
//
// Two clocks: the caption fade runs on the 1-ms update steps; all motion and
// the fades of gears, streaks and backdrop run on 10-ms ticks, counted at the
// top of each frame and run after the buffer swap.
#include "scenes/gears.h"

#include <GL/gl.h>

#include <cmath>

#include "show/shell.h"
#include "mesh/library.h"
#include "render/texturebank.h"
#include "render/view.h"
#include "scenes/scenes.h"

GearsState gearsState;

namespace {

GearsState& s = gearsState;

// A new place across the line of flight: x first, then y (two draws).
void placeGear(Gear& gear) {
  gear.x = 10.0f - 0.02f * float(demo::rand() % 1000);
  gear.y = 2.5f - 0.005f * float(demo::rand() % 1000);
}

void setUp() {
  glEnable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  glLineWidth(5.0f);
  glClearColor(0.324f, 0.445f, 0.586f, 0.0f);
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);
  setPerspectiveRange(45.0f, 0.1f, 100.0f);

  for (int k = 0; k < gearCount; ++k) {
    Gear& gear = s.gears[k];
    gear.angle = 0.0f;
    gear.spin = 0.8f + 0.002f * float(demo::rand() % 1000);
    placeGear(gear);
    gear.z = -20.0f - 5.0f * float(k);
  }
  for (int j = 0; j < streakCount; ++j) {
    Streak& streak = s.streaks[j];
    streak.x = 10.0f - 0.02f * float(demo::rand() % 1000);
    streak.y = 10.0f - 0.02f * float(demo::rand() % 1000);
    streak.z = -20.0f - 0.1f * float(j);
    streak.speed = 0.1f + 0.00066666666f * float(demo::rand() % 1000);
  }

  lastTick10 = readTick10();
  s.backdropLevel = 1.0f;
  s.gearAlpha = 0;
  s.streakAlpha = 0;
  s.captionAlpha = 0.0f;
  s.swingPhase = 0.0f;
}

void step() {
  if (musicOrder == 25 && s.captionAlpha < 0.7f) {
    s.captionAlpha += 0.0002f;
  } else if (musicOrder > 27 && s.captionAlpha > 0.0f) {
    s.captionAlpha -= 0.0003f;
  }
}

void render() {
  float w = s.backdropLevel;
  glClear(GL_COLOR_BUFFER_BIT);

  // Backdrop replaces whatever the clear left; blending stays on.
  glDisable(GL_CULL_FACE);
  glBlendFunc(GL_ONE, GL_ZERO);
  beginOrtho2D();
  glColor4f(w, w, w, w);
  drawTexturedRect(0, 65, 640, 350, texture137);

  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  glColor4f(1.0f, 1.0f, 1.0f, s.captionAlpha);
  drawTexturedRect(230, 165, 256, 256, texturesFrom168[170 - 168]);

  // Gears: textured, culled, added, not depth-tested.
  glEnable(GL_CULL_FACE);
  setPerspectiveRange(45.0f, 0.1f, 100.0f);
  glBindTexture(GL_TEXTURE_2D, texture138);
  glColor4ub(230, 130, 80, GLubyte(s.gearAlpha >> 16));
  for (int k = 0; k < gearCount; ++k) {
    Gear& gear = s.gears[k];
    glLoadIdentity();
    if (gear.z > 15.0f) {
      gear.z -= 55.0f;
      placeGear(gear);
    }
    glTranslatef(0.0f, 0.0f, -13.0f);
    glRotatef(-45.0f, 0.0f, 1.0f, 0.0f);
    glTranslatef(gear.x, gear.y, gear.z - 1.5f);
    glRotatef(gear.angle, 1.0f, 0.0f, 0.0f);
    glCallList(listRatasAse);
  }

  // Streaks: untextured lines of length 10 behind their front ends; under
  // flat shading each takes its second vertex's colour.
  glDisable(GL_TEXTURE_2D);
  float swing = float(20.0 * std::sin(0.01 * double(s.swingPhase)));
  GLubyte a = GLubyte(s.streakAlpha >> 16);
  for (int j = 0; j < streakCount; ++j) {
    Streak& streak = s.streaks[j];
    glLoadIdentity();
    if (streak.z > 15.0f) streak.z -= 20.0f;
    glTranslatef(0.0f, 0.0f, -13.0f);
    glRotatef(swing, 0.0f, 1.0f, 0.0f);
    glTranslatef(streak.x, streak.y, streak.z);
    glBegin(GL_LINES);
    glColor4ub(0, 0, 0, 0);
    glVertex3f(0.0f, 0.0f, -10.0f);
    glColor4ub(64, 40, 80, a);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glEnd();
  }
  glEnable(GL_TEXTURE_2D);
}

void tick() {
  s.swingPhase += 1.2f;
  for (Gear& gear : s.gears) {
    gear.angle += gear.spin;
    gear.z += 0.1f;
  }
  for (Streak& streak : s.streaks) streak.z += streak.speed;

  if (musicOrder < 28) {
    if (s.gearAlpha < gearAlphaCap) s.gearAlpha += 0x8000;
    if (s.streakAlpha < streakAlphaCap) s.streakAlpha += 0x4002;
    if (s.streakAlpha > streakAlphaCap) s.streakAlpha = streakAlphaCap;
    if (s.gearAlpha > gearAlphaCap) s.gearAlpha = gearAlphaCap;
  } else {
    if (s.gearAlpha > 0) {
      s.gearAlpha -= 0x10000;
      if (s.gearAlpha < 0) s.gearAlpha = 0;
    }
    if (s.streakAlpha > 0) {
      s.streakAlpha -= 0x8000;
      if (s.streakAlpha < 0) s.streakAlpha = 0;
    }
    if (s.backdropLevel > 0.0f) {
      s.backdropLevel -= 0.005f;
      if (s.backdropLevel < 0.0f) s.backdropLevel = 0.0f;
    }
  }
}

}  // namespace

const SceneLoop gearsLoop = {"gears", readAfterPump, 1, 29, setUp, step, nullptr, render,
                             tick, nullptr, nullptr, nullptr};

int gearsScene() { return runScene(gearsLoop); }
