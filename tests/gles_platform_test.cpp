// The platform on OpenGL ES 2 (--gles): the GL version told apart from a
// desktop one, frames read back through ES (which reads RGBA alone) packed
// to the RGB rows capture expects, and the scaled copy's framebuffer made
// from ES 2 formats, at 24 bits and on a 16-bit screen.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/glentry.h"
#include "platform/platform.h"
#include "platform/png.h"
#include "platform/present.h"
#include "platform/readback.h"
#include "support/gl_fixture.h"
#include "support/xscreen.h"

namespace {

TEST(GlVersionText, DesktopAndEsVersionsReadApart) {
  struct Case {
    const char* text;
    bool es;
    int major, minor;
  };
  const Case cases[] = {
      {"4.5 (Compatibility Profile) Mesa 22.3.6", false, 4, 5},
      {"1.1.0", false, 1, 1},
      {"2.1 Mesa 10.1", false, 2, 1},
      {"OpenGL ES 3.2 Mesa 22.3.6", true, 3, 2},
      {"OpenGL ES 2.0", true, 2, 0},
      {"OpenGL ES 2.0 (ANGLE 2.1.0)", true, 2, 0},
      {"OpenGL ES-CM 1.1 Mesa 22.3.6", true, 1, 1},
      {"OpenGL ES-CL 1.0", true, 1, 0},
      // Not versions: nothing offered.
      {"OpenGL ES", false, 0, 0},
      {"OpenGL ESX 2.0", false, 0, 0},
      {"OpenGL 4.5", false, 0, 0},
      {"3", false, 0, 0},
      {"", false, 0, 0},
      {nullptr, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    GlVersion v = glParseVersion(c.text);
    EXPECT_EQ(v.es, c.es);
    EXPECT_EQ(v.major, c.major);
    EXPECT_EQ(v.minor, c.minor);
  }
}

class GlesPlatform : public ::testing::Test {
 protected:
  void SetUp() override {
    stopOffscreenGL();
    ASSERT_TRUE(platformUseGles(true));
  }
  void TearDown() override {
    stopOffscreenGL();
    platformUseGles(false);
  }
};

// Four quadrants of known colours at an odd size (rows of 37 RGB pixels are
// not a multiple of four bytes), drawn through the layer and read back as
// capture reads them.
TEST_F(GlesPlatform, FramesReadBackAsRgbRowsFromTheBottom) {
  const int w = 37, h = 23;
  ASSERT_TRUE(startOffscreenGL(w, h)) << platformError();
  ASSERT_TRUE(glIsEs());
  EXPECT_FALSE(glVersionAtLeast(2, 1));  // no desktop pixel buffer objects here
  glViewport(0, 0, w, h);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // Quadrants in window coordinates from the bottom left: red, green below;
  // blue, white above.
  const struct {
    float x0, y0, r, g, b;
  } quads[] = {{-1, -1, 1, 0, 0}, {0, -1, 0, 1, 0}, {-1, 0, 0, 0, 1}, {0, 0, 1, 1, 1}};
  glBegin(GL_QUADS);
  for (const auto& q : quads) {
    glColor4f(q.r, q.g, q.b, 1);
    glVertex2f(q.x0, q.y0);
    glVertex2f(q.x0 + 1, q.y0);
    glVertex2f(q.x0 + 1, q.y0 + 1);
    glVertex2f(q.x0, q.y0 + 1);
  }
  glEnd();

  for (bool queued : {true, false}) {
    SCOPED_TRACE(queued ? "queued asked for" : "direct");
    ASSERT_TRUE(readbackStart(w, h, queued));
    EXPECT_FALSE(readbackQueued());
    readbackRequest();
    const unsigned char* pixels = readbackCollect();
    ASSERT_NE(pixels, nullptr);
    std::vector<unsigned char> frame(pixels, pixels + size_t(w) * h * 3);
    readbackRelease();
    readbackStop();
    auto at = [&](int x, int yFromBottom) { return &frame[(size_t(yFromBottom) * w + size_t(x)) * 3]; };
    const struct {
      int x, y;
      unsigned char r, g, b;
    } probes[] = {{0, 0, 255, 0, 0},     {w - 1, 0, 0, 255, 0}, {0, h - 1, 0, 0, 255},
                  {w - 1, h - 1, 255, 255, 255}, {5, 3, 255, 0, 0}, {30, 20, 255, 255, 255}};
    for (const auto& p : probes) {
      SCOPED_TRACE("at " + std::to_string(p.x) + "," + std::to_string(p.y));
      EXPECT_EQ(at(p.x, p.y)[0], p.r);
      EXPECT_EQ(at(p.x, p.y)[1], p.g);
      EXPECT_EQ(at(p.x, p.y)[2], p.b);
    }
  }
}

// The scaled copy draws into a framebuffer of its own: on ES 2 it must be
// complete (texture and depth formats ES 2 takes) and show the picture.
TEST_F(GlesPlatform, ScaledCopyMakesItsFramebufferFromEsFormats) {
  ASSERT_TRUE(startOffscreenGL(64, 48)) << platformError();
  ASSERT_TRUE(presentStart(32, 24));
  int w = 0, h = 0;
  presentSize(&w, &h);
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 24);
  // A depth test works in it (a depth buffer is attached): the far quad
  // drawn second stays hidden behind the near one.
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  const struct {
    float z, r, g;
  } quads[] = {{-0.5f, 1, 0}, {0.5f, 0, 1}};
  glBegin(GL_QUADS);
  for (const auto& q : quads) {
    glColor4f(q.r, q.g, 0, 1);
    glVertex3f(-1, -1, q.z);
    glVertex3f(1, -1, q.z);
    glVertex3f(1, 1, q.z);
    glVertex3f(-1, 1, q.z);
  }
  glEnd();
  glDisable(GL_DEPTH_TEST);
  unsigned char picture[4] = {0, 0, 0, 0};
  glReadPixels(16, 12, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, picture);
  EXPECT_EQ(picture[0], 255);
  EXPECT_EQ(picture[1], 0);
  // Scaled into the window: the whole 4:3 window is the picture.
  presentFrame(64, 48);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  presentStop();
  unsigned char shown[4] = {0, 0, 0, 0};
  glReadPixels(32, 24, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, shown);
  EXPECT_EQ(shown[0], 255);
  EXPECT_EQ(shown[1], 0);
}

// Fullscreen on a 16-bit screen: the window's buffers are 5-6-5, so the
// picture's texture is too; it is drawn at the render size and shown
// scaled, not drawn at the screen's size instead.
TEST_F(GlesPlatform, FullscreenOnASixteenBitScreenShowsThePictureScaled) {
  const int screenW = 640, screenH = 480, renderW = 320, renderH = 240;
  Xvfb server;
  if (!startXvfb(screenW, screenH, &server, 16)) GTEST_SKIP() << "no Xvfb to test on";
  const char* oldDisplay = getenv("DISPLAY");
  std::string restore = oldDisplay ? oldDisplay : "";
  setenv("DISPLAY", server.display.c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  XConnection* watcher = nullptr;
  for (int tries = 0; tries < 50 && !watcher; ++tries) {
    watcher = xOpen(server.display);
    if (!watcher) usleep(100000);
  }
  std::vector<unsigned char> screen;
  int shotW = 0, shotH = 0, redBits = 0, context = -1;
  bool scaling = false, present = false;
  std::string said;
  int drawnW = 0, drawnH = 0;
  if (watcher && platformInit(platformLive)) {
    platformUseGles(true);
    if (platformCreateWindow("gles 16-bit", renderW, renderH, true)) {
      testing::internal::CaptureStderr();
      context = platformCreateGLContext();
      said = testing::internal::GetCapturedStderr();
    }
    if (context == 0) {
      glGetIntegerv(GL_RED_BITS, &redBits);
      scaling = platformScaling();
      present = presentActive();
      platformDrawableSize(&drawnW, &drawnH);
      // Quadrants from the bottom left: red, green below; blue, white above.
      glViewport(0, 0, renderW, renderH);
      glDisable(GL_SCISSOR_TEST);
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      const struct {
        float x0, y0, r, g, b;
      } quads[] = {{-1, -1, 1, 0, 0}, {0, -1, 0, 1, 0}, {-1, 0, 0, 0, 1}, {0, 0, 1, 1, 1}};
      glBegin(GL_QUADS);
      for (const auto& q : quads) {
        glColor4f(q.r, q.g, q.b, 1);
        glVertex2f(q.x0, q.y0);
        glVertex2f(q.x0 + 1, q.y0);
        glVertex2f(q.x0 + 1, q.y0 + 1);
        glVertex2f(q.x0, q.y0 + 1);
      }
      glEnd();
      platformShowWindow();
      platformSwapBuffers();
      glFinish();
      // The swapped frame reaches the X server through another connection.
      for (int tries = 0; tries < 20; ++tries) {
        usleep(100000);
        screen = screenshot(watcher, &shotW, &shotH);
        if (shotW == screenW && !screen.empty() && screen[(size_t(10) * screenW + 10) * 3 + 2] > 200) break;
      }
    }
  }
  platformShutdown();
  platformUseGles(false);
  xClose(watcher);
  stopXvfb(&server);
  if (restore.empty()) unsetenv("DISPLAY");
  else setenv("DISPLAY", restore.c_str(), 1);

  ASSERT_EQ(context, 0) << platformError();
  EXPECT_EQ(redBits, 5);  // a 5-6-5 window indeed
  EXPECT_TRUE(scaling);
  EXPECT_TRUE(present);
  EXPECT_EQ(drawnW, renderW);
  EXPECT_EQ(drawnH, renderH);
  EXPECT_EQ(said.find("cannot draw offscreen"), std::string::npos) << said;
  ASSERT_EQ(shotW, screenW);
  ASSERT_EQ(shotH, screenH);
  writePng(testOutDir() + "/gles-16bit-fullscreen.png", screen.data(), shotW, shotH);
  // The 4:3 picture fills the 4:3 screen: each quadrant a quarter of it
  // (the screen's rows from the top).
  const struct {
    int x, y;
    unsigned char r, g, b;
  } probes[] = {{10, 10, 0, 0, 255},   {630, 10, 255, 255, 255}, {10, 470, 255, 0, 0},
                {630, 470, 0, 255, 0}, {300, 220, 0, 0, 255},   {340, 260, 0, 255, 0}};
  for (const auto& p : probes) {
    SCOPED_TRACE("at " + std::to_string(p.x) + "," + std::to_string(p.y));
    const unsigned char* at = &screen[(size_t(p.y) * size_t(screenW) + size_t(p.x)) * 3];
    EXPECT_NEAR(at[0], p.r, 8);
    EXPECT_NEAR(at[1], p.g, 8);
    EXPECT_NEAR(at[2], p.b, 8);
  }
}

}  // namespace
