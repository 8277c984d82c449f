// Scene: breathing particle swarm and wide-angle ball. The first scene of
// the show, up to order 6: two pictures fade by the clock, a glow drifts over
// them, a swarm of sprites breathes in front and glides into view from order
// 4, a ball turns around the viewer and from order 5 everything goes white.
#include "scenes/swarm.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>

#include "show/shell.h"
#include "mesh/library.h"
#include "render/texturebank.h"
#include "render/view.h"
#include "scenes/scenes.h"

SwarmState swarmState;

namespace {

SwarmState& s = swarmState;

void setUp() {
  s.swarmBase = static_cast<MeshVertex*>(calloc(swarmSize, sizeof(MeshVertex)));
  s.swarmPos = static_cast<MeshVertex*>(calloc(swarmSize, sizeof(MeshVertex)));
  s.swarmPhase = static_cast<float*>(malloc(swarmSize * sizeof(float)));

  // The first 900 draws of the run: the swarm has the same shape every time.
  float phase = 0.0f;
  for (int i = 0; i < swarmSize; ++i) {
    s.swarmBase[i].x = float(sin(double(demo::rand())));
    s.swarmBase[i].y = float(sin(double(demo::rand())));
    s.swarmBase[i].z = float(sin(double(demo::rand())));
    s.swarmPhase[i] = phase;
    phase += 0.1256616f;
  }

  s.swarmCount = 0;
  // lastCountTick comes from the frame loop's own reading at the end of the
  // set-up, the one that also starts lastFrameTick (see swarmLoop).
  s.lastCountTick = 0;
  s.picture1Fade = 0.0f;
  s.picture2Fade = 0.0f;
  s.glowPhase = 0.0f;
  s.scrollPhase = 0.0f;
  s.ballSpin = 0.0f;
  s.swarmAlpha = 0.0f;
  s.swarmDepth = 10.0f;
  s.swarmShiftX = 0.0f;
  s.swarmShiftY = 0.0f;
  s.whiteFade = 0.0f;
}

void step() {
  // The pictures follow the clock, read afresh at every test.
  if (s.picture1Fade < 1.0f && demoMs() <= 15000) s.picture1Fade += 0.0001f;
  if (demoMs() >= 15000) {
    if (s.picture2Fade < 1.0f && demoMs() < 25000) s.picture2Fade += 0.0002f;
    if (s.picture1Fade > 0.0f) s.picture1Fade -= 0.0002f;
  }
  if (demoMs() >= 25000 && s.picture2Fade > 0.0f) s.picture2Fade -= 0.0002f;

  // The swarm and the white cover follow the music.
  if (musicOrder >= 4) {
    if (s.swarmDepth > -5.0f) s.swarmDepth -= 0.005f;
    if (s.swarmShiftX < 4.2f) s.swarmShiftX += 0.0012f;
    if (s.swarmShiftY < 1.5f) s.swarmShiftY += 0.0005f;
    if (musicOrder >= 5 && s.whiteFade < 1.0f) s.whiteFade += 0.0004f;
  }

  s.glowPhase += 0.008f;
  s.ballSpin += 0.02f;
  s.scrollPhase += 0.0004f;
  s.swarmAlpha += 0.00001f;

  for (int i = 0; i < swarmSize; ++i) s.swarmPhase[i] += 0.0035f;
}

void frame() {
  // Each sprite breathes along its own direction, 0.5 to 3.5 times its base.
  for (int i = 0; i < swarmSize; ++i) {
    double scale = 2.0 + 1.5 * sin(double(s.swarmPhase[i]));
    s.swarmPos[i].x = float(scale * s.swarmBase[i].x);
    s.swarmPos[i].y = float(scale * s.swarmBase[i].y);
    s.swarmPos[i].z = float(scale * s.swarmBase[i].z);
  }
  // One more sprite in a frame that comes more than 100 ms after the last
  // one, however long the frame took.
  if (uint32_t(platformTicks() - uint32_t(s.lastCountTick) - startTick) > 100u) {
    s.lastCountTick = int(demoMs());
    if (s.swarmCount < swarmSize) s.swarmCount += 1;
  }
}

// A layer adds its colour times its alpha, so one whose alpha is 0 or less
// adds exactly nothing; and a white cover at full strength saturates every
// pixel of the band, so nothing drawn before it in the frame shows. Such
// draws are left out, but never the state changes around them (texture
// bindings, colours, matrices): later frames and the next scene find the
// state as if everything had been drawn.
struct Shown {
  bool pictures[2], glow, swarm, ball;
};

Shown shownThisFrame() {
  if (!leaveOutHiddenDraws) return {{true, true}, true, s.swarmCount > 0, true};
  const bool covered = s.whiteFade >= 1.0f;
  return {{!covered && s.picture1Fade > 0.0f, !covered && s.picture2Fade > 0.0f},
          !covered,
          !covered && s.swarmCount > 0 && s.swarmAlpha > 0.0f,
          !covered};
}

// drawTexturedRect when the layer shows, otherwise only its binding.
void drawLayer(bool shows, int x, int y, int w, int h, unsigned int texture) {
  if (shows)
    drawTexturedRect(x, y, w, h, texture);
  else
    glBindTexture(GL_TEXTURE_2D, texture);
}

// A sprite is a unit square facing the eye at depth z (eye space, in front
// of the eye when negative), so its texture is scaled alike over all of it.
// With "linear, nearest mipmap" filtering a level-of-detail below 0.5 always
// samples level 0 linearly, exactly as plain linear filtering does; such a
// sprite may be drawn with plain linear filtering and comes out the same.
// The bound 1.3 texels a pixel (detail 0.38) keeps well clear of 0.5.
struct SpriteScale {
  bool usable;        // the texture's filters allow the shortcut at all
  double texelsWide;  // texels across the sprite times the eye distance, per pixel
  double texelsHigh;
};

SpriteScale spriteScale() {
  SpriteScale scale = {false, 0.0, 0.0};
  if (!nearSpritesSkipMipmaps) return scale;
  GLint minFilter = 0, magFilter = 0, texW = 0, texH = 0, viewport[4] = {0, 0, 0, 0};
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &texW);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &texH);
  glGetIntegerv(GL_VIEWPORT, viewport);
  GLfloat projection[16];
  glGetFloatv(GL_PROJECTION_MATRIX, projection);
  // Only a plain perspective (no shear, w = -z) is worked out here.
  bool plain = projection[1] == 0 && projection[4] == 0 && projection[3] == 0 && projection[7] == 0 &&
               projection[11] == -1.0f && projection[15] == 0 && projection[0] > 0 && projection[5] > 0;
  if (minFilter != GL_LINEAR_MIPMAP_NEAREST || magFilter != GL_LINEAR || texW <= 0 || texH <= 0 || !plain ||
      viewport[2] <= 0 || viewport[3] <= 0)
    return scale;
  scale.usable = true;
  scale.texelsWide = 2.0 * texW / (double(projection[0]) * viewport[2]);
  scale.texelsHigh = 2.0 * texH / (double(projection[5]) * viewport[3]);
  return scale;
}

bool nearEnough(const SpriteScale& scale, float z) {
  double distance = -double(z);
  return scale.usable && distance > 0.01 && scale.texelsWide * distance <= 1.3 &&
         scale.texelsHigh * distance <= 1.3;
}

void drawBall(bool shows) {
  setPerspective(165.0f);
  glBindTexture(GL_TEXTURE_2D, texture134);
  glLoadIdentity();
  glRotatef(2.0f * s.ballSpin, 1.0f, 1.0f, 1.0f);
  glColor4f(1.0f, 1.0f, 1.0f, 0.03f);
  if (shows) glCallList(listPallo3ds);

  // The turns add up on the modelview matrix.
  float turn = s.glowPhase + s.ballSpin;
  glRotatef(turn, 1.0f, 1.0f, 1.0f);
  if (shows) glCallList(listPallo3ds);

  glColor4f(1.0f, 1.0f, 1.0f, 0.2f);
  glBindTexture(GL_TEXTURE_2D, texture107);
  glRotatef(turn, 1.0f, 1.0f, 1.0f);
  if (shows) glCallList(listPallo3ds);
}

void render() {
  const Shown shown = shownThisFrame();
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  beginOrtho2D();
  glEnable(GL_TEXTURE_2D);
  glDisable(GL_CULL_FACE);
  glDisable(GL_LIGHTING);
  glEnable(GL_BLEND);

  glColor4f(s.picture1Fade, s.picture1Fade, s.picture1Fade, s.picture1Fade);
  drawLayer(shown.pictures[0], 0, 65, 640, 350, texture105);
  glColor4f(s.picture2Fade, s.picture2Fade, s.picture2Fade, s.picture2Fade);
  drawLayer(shown.pictures[1], 0, 65, 640, 350, texture106);

  glColor4f(1.0f, 1.0f, 1.0f, float(0.15 + 0.1 * sin(double(0.33333334f * s.glowPhase))));
  int top = int(145.0 * cos(double(s.scrollPhase)) - 80.0);
  drawLayer(shown.glow, 0, top, 640, 640, texture120);

  setPerspective(45.0f);
  glColor4f(1.0f, 1.0f, 1.0f, s.swarmAlpha);
  glBindTexture(GL_TEXTURE_2D, texture107);
  // Each sprite loads its own modelview, and the ball loads one after them:
  // leaving them out leaves no matrix behind.
  if (shown.swarm) {
    float offsetX = 4.2f - s.swarmShiftX;
    float offsetY = 1.5f - s.swarmShiftY;
    const SpriteScale scale = spriteScale();
    bool plainLinear = false;
    for (int i = 0; i < s.swarmCount; ++i) {
      const float z = s.swarmPos[i].z - 10.0f - s.swarmDepth;
      if (nearEnough(scale, z) != plainLinear) {
        plainLinear = !plainLinear;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, plainLinear ? GL_LINEAR : GL_LINEAR_MIPMAP_NEAREST);
      }
      glLoadIdentity();
      glTranslatef(s.swarmPos[i].x + offsetX, s.swarmPos[i].y - offsetY, z);
      glBegin(GL_QUADS);
      glTexCoord2f(0.0f, 0.0f);
      glVertex3f(-0.5f, -0.5f, 0.0f);
      glTexCoord2f(1.0f, 0.0f);
      glVertex3f(0.5f, -0.5f, 0.0f);
      glTexCoord2f(1.0f, 1.0f);
      glVertex3f(0.5f, 0.5f, 0.0f);
      glTexCoord2f(0.0f, 1.0f);
      glVertex3f(-0.5f, 0.5f, 0.0f);
      glEnd();
    }
    // The texture's own filter again, for the ball and the frames after.
    if (plainLinear) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
  }

  drawBall(shown.ball);

  if (s.whiteFade != 0.0f) {
    beginOrtho2D();
    glDisable(GL_TEXTURE_2D);
    glColor4f(1.0f, 1.0f, 1.0f, s.whiteFade);
    fillWindow();
  }
}

void release() {
  free(s.swarmBase);
  free(s.swarmPos);
  free(s.swarmPhase);
  s.swarmBase = nullptr;
  s.swarmPos = nullptr;
  s.swarmPhase = nullptr;
}

}  // namespace

const SceneLoop swarmLoop = {"swarm", readAfterSteps, 0, 6, setUp, step, frame, render,
                             nullptr, nullptr,        nullptr, release, &swarmState.lastCountTick};

int swarmScene() { return runScene(swarmLoop); }
