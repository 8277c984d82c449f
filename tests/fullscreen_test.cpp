// Fullscreen on real X displays (a private Xvfb per test): the picture,
// rendered at the chosen size, fills screens of other sizes with its shape
// kept; the display's mode is never touched unless asked for; the letterbox
// box of the first frames is the fixed table's; the window stays on top.
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/demo.h"
#include "show/frameloop.h"
#include "show/shell.h"
#include "platform/audio.h"
#include "platform/png.h"
#include "platform/present.h"
#include "support/gl_fixture.h"
#include "support/xscreen.h"

namespace {

bool lit(const unsigned char* p) { return p[0] > 12 || p[1] > 12 || p[2] > 12; }

// The picture scaled to w x h with linear filtering, sampled at pixel centres
// as the GL does.
std::vector<unsigned char> scaleLinear(const std::vector<unsigned char>& src, int sw, int sh, int w, int h) {
  std::vector<unsigned char> out(size_t(w) * size_t(h) * 3);
  for (int y = 0; y < h; ++y) {
    double fy = (y + 0.5) * sh / h - 0.5;
    int y0 = int(std::floor(fy));
    double ty = fy - y0;
    int ya = std::max(0, std::min(sh - 1, y0)), yb = std::max(0, std::min(sh - 1, y0 + 1));
    for (int x = 0; x < w; ++x) {
      double fx = (x + 0.5) * sw / w - 0.5;
      int x0 = int(std::floor(fx));
      double tx = fx - x0;
      int xa = std::max(0, std::min(sw - 1, x0)), xb = std::max(0, std::min(sw - 1, x0 + 1));
      for (int c = 0; c < 3; ++c) {
        auto at = [&](int px, int py) { return double(src[(size_t(py) * size_t(sw) + size_t(px)) * 3 + size_t(c)]); };
        double v = (at(xa, ya) * (1 - tx) + at(xb, ya) * tx) * (1 - ty) + (at(xa, yb) * (1 - tx) + at(xb, yb) * tx) * ty;
        out[(size_t(y) * size_t(w) + size_t(x)) * 3 + size_t(c)] = (unsigned char)std::lround(v);
      }
    }
  }
  return out;
}

// Where the first scene's picture must be on a screen shot: nothing lit
// outside the area; the band (rows 65 to 414 of 480) lit out to both of the
// area's edges; the letterbox above and below it, inside the area, black.
void expectPlacement(const std::vector<unsigned char>& screen, int screenW, int screenH, const PresentArea& a) {
  ASSERT_EQ(screen.size(), size_t(screenW) * size_t(screenH) * 3);
  auto at = [&](int x, int y) { return &screen[(size_t(y) * size_t(screenW) + size_t(x)) * 3]; };
  long litOutside = 0;
  for (int y = 0; y < screenH; ++y)
    for (int x = 0; x < screenW; ++x) {
      bool inside = x >= a.x && x < a.x + a.width && y >= a.y && y < a.y + a.height;
      if (!inside && lit(at(x, y))) ++litOutside;
    }
  EXPECT_EQ(litOutside, 0);
  int bandTop = a.y + (65 * a.height + 479) / 480, bandBottom = a.y + 415 * a.height / 480 - 1;
  int leftLit = 0, rightLit = 0, rows = 0;
  for (int y = bandTop + 2; y < bandBottom - 2; ++y, ++rows) {
    leftLit += lit(at(a.x, y));
    rightLit += lit(at(a.x + a.width - 1, y));
  }
  EXPECT_GT(leftLit, rows / 2);
  EXPECT_GT(rightLit, rows / 2);
  EXPECT_FALSE(lit(at(a.x + a.width / 2, a.y + 2)));
  EXPECT_FALSE(lit(at(a.x + a.width / 2, a.y + a.height - 3)));
}

// ------------------------------------------------------------ the scaled copy itself

TEST(PresentArea, LargestAreaOfThePicturesShapeCentred) {
  struct Case {
    int screenW, screenH, pictureW, pictureH;
    PresentArea area;
  };
  const Case cases[] = {
      {1280, 1024, 640, 480, {0, 32, 1280, 960}},      // taller screen: bars above and below
      {1920, 1080, 800, 600, {240, 0, 1440, 1080}},    // wider screen: bars at the sides
      {1024, 768, 320, 240, {0, 0, 1024, 768}},        // same shape: no bars
      {1920, 1200, 1280, 720, {0, 60, 1920, 1080}},    // a --size of another shape
      {1080, 1920, 640, 480, {0, 555, 1080, 810}},     // a screen turned upright
      {1366, 768, 333, 201, {47, 0, 1272, 768}},       // shapes that do not divide evenly
      {1281, 1024, 640, 480, {0, 31, 1281, 961}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pictureW) + "x" + std::to_string(c.pictureH) + " on " + std::to_string(c.screenW) +
                 "x" + std::to_string(c.screenH));
    PresentArea a = presentArea(c.screenW, c.screenH, c.pictureW, c.pictureH);
    EXPECT_EQ(a.x, c.area.x);
    EXPECT_EQ(a.y, c.area.y);
    EXPECT_EQ(a.width, c.area.width);
    EXPECT_EQ(a.height, c.area.height);
  }
}

// The scenes rely on the state the frames before them left; the copy at the
// swap must leave all of it as it found it, and must not depend on it.
TEST(PresentFrame, LeavesTheScenesStateAsItFoundIt) {
  stopOffscreenGL();
  ASSERT_TRUE(platformInit(platformVirtual));
  ASSERT_TRUE(platformCreateWindow("test", 400, 300, false));
  ASSERT_EQ(platformCreateGLContext(), 0);
  if (!presentStart(200, 100)) {
    platformShutdown();
    GTEST_SKIP() << "no framebuffer objects";
  }
  auto bindFramebuffer = reinterpret_cast<void (*)(GLenum, GLuint)>(SDL_GL_GetProcAddress("glBindFramebuffer"));
  ASSERT_NE(bindFramebuffer, nullptr);
  // The window holds an old white frame; the picture is red; then state a
  // scene might leave at its swap.
  GLint fbo = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fbo);
  bindFramebuffer(GL_FRAMEBUFFER, 0);
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  bindFramebuffer(GL_FRAMEBUFFER, GLuint(fbo));
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(std::vector<int>(viewport, viewport + 4), std::vector<int>({0, 0, 200, 100}));
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  glScissor(3, 4, 5, 6);
  glClearColor(0.25f, 0.5f, 0.75f, 1);
  glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
  glViewport(7, 8, 9, 10);
  glEnable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_LIGHTING);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_FRONT_AND_BACK);
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  glEnable(GL_TEXTURE_2D);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD);
  glColor4f(0.1f, 0.2f, 0.3f, 0.4f);
  glMatrixMode(GL_TEXTURE);
  glTranslatef(0.5f, 0, 0);
  glMatrixMode(GL_PROJECTION);
  glOrtho(0, 2, 0, 3, -1, 1);
  glPushMatrix();
  glScalef(2, 2, 2);
  glMatrixMode(GL_MODELVIEW);
  glRotatef(30, 0, 0, 1);

  auto snapshot = [] {
    std::vector<double> state;
    GLint ints[4];
    GLfloat floats[4];
    GLboolean flags[4];
    for (GLenum e : {GL_SCISSOR_TEST, GL_BLEND, GL_DEPTH_TEST, GL_LIGHTING, GL_CULL_FACE, GL_TEXTURE_2D})
      state.push_back(glIsEnabled(e));
    for (GLenum e : {GL_PROJECTION_MATRIX, GL_MODELVIEW_MATRIX, GL_TEXTURE_MATRIX}) {
      GLfloat m[16];
      glGetFloatv(e, m);
      state.insert(state.end(), m, m + 16);
    }
    for (GLenum e : {GL_PROJECTION_STACK_DEPTH, GL_TEXTURE_BINDING_2D, GL_CULL_FACE_MODE}) {
      glGetIntegerv(e, ints);
      state.push_back(ints[0]);
    }
    glGetIntegerv(GL_POLYGON_MODE, ints);
    state.insert(state.end(), ints, ints + 2);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, ints);
    state.push_back(ints[0]);
    glGetFloatv(GL_CURRENT_COLOR, floats);
    state.insert(state.end(), floats, floats + 4);
    for (GLenum e : {GL_SCISSOR_BOX, GL_VIEWPORT}) {
      glGetIntegerv(e, ints);
      state.insert(state.end(), ints, ints + 4);
    }
    glGetFloatv(GL_COLOR_CLEAR_VALUE, floats);
    state.insert(state.end(), floats, floats + 4);
    glGetBooleanv(GL_COLOR_WRITEMASK, flags);
    state.insert(state.end(), flags, flags + 4);
    for (GLenum e : {GL_DRAW_FRAMEBUFFER_BINDING, GL_READ_FRAMEBUFFER_BINDING, GL_MATRIX_MODE}) {
      glGetIntegerv(e, ints);
      state.push_back(ints[0]);
    }
    return state;
  };
  std::vector<double> before = snapshot();
  presentFrame(400, 300);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  // The window: the 2:1 picture across its width, rows 50 to 249, red in
  // spite of everything set above; black bars above and below in spite of
  // the clear colour, the colour mask and the scissor box.
  std::vector<unsigned char> window(400 * 300 * 3);
  bindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, 400, 300, GL_RGB, GL_UNSIGNED_BYTE, window.data());
  bindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(before[before.size() - 2]));
  auto at = [&](int x, int yFromTop) { return &window[(size_t(299 - yFromTop) * 400 + size_t(x)) * 3]; };
  for (int y : {0, 49, 250, 299})
    for (int x : {0, 200, 399}) {
      SCOPED_TRACE("bar at " + std::to_string(x) + "," + std::to_string(y));
      EXPECT_EQ(at(x, y)[0] + at(x, y)[1] + at(x, y)[2], 0);
    }
  for (int y : {50, 150, 249})
    for (int x : {0, 200, 399}) {
      SCOPED_TRACE("picture at " + std::to_string(x) + "," + std::to_string(y));
      EXPECT_EQ(at(x, y)[0], 255);
      EXPECT_EQ(at(x, y)[1] + at(x, y)[2], 0);
    }
  presentStop();
  platformShutdown();
}

// ------------------------------------------------------------ the show, live, on Xvfb

struct Seen {
  bool taken = false;
  std::vector<unsigned char> rendered;  // the frame at the render size, rows from the top
  int renderWidth = 0, renderHeight = 0;
  std::vector<unsigned char> screen;
  int screenWidth = 0, screenHeight = 0;
  std::string modeDuring;
  std::vector<std::vector<int>> scissorBoxes;  // of the first frames
};

Seen seen;
XConnection* watcher = nullptr;
uint32_t fakeMs = 0;
uint32_t takeAtMs = 0;  // demo time of the frame to look at; 0: scissor boxes only
const int boxFrames = 8;

uint32_t fakeClock() { return fakeMs; }

std::vector<unsigned char> readRendered(int width, int height) {
  std::vector<unsigned char> flipped(size_t(width) * size_t(height) * 3), rows(flipped.size());
  GLint alignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, flipped.data());
  glPixelStorei(GL_PACK_ALIGNMENT, alignment);
  size_t stride = size_t(width) * 3;
  for (int y = 0; y < height; ++y)
    std::copy(flipped.begin() + long(size_t(height - 1 - y) * stride), flipped.begin() + long(size_t(height - y) * stride),
              rows.begin() + long(size_t(y) * stride));
  return rows;
}

// After every swap: the scissor box of the first frames, then, at the
// chosen moment, the frame as rendered and the screen as shown.
void watchFrame(const SceneLoop&) {
  if (int(seen.scissorBoxes.size()) < boxFrames) {
    GLint box[4];
    glGetIntegerv(GL_SCISSOR_BOX, box);
    seen.scissorBoxes.push_back({box[0], box[1], box[2], box[3]});
    // Real time for the window system's own messages to arrive.
    usleep(30000);
  }
  fakeMs += 250;
  bool done = takeAtMs == 0 ? int(seen.scissorBoxes.size()) >= boxFrames : demoMs() >= takeAtMs;
  if (!done || seen.taken) return;
  seen.taken = true;
  if (takeAtMs != 0) {
    seen.renderWidth = screenWidth;
    seen.renderHeight = screenHeight;
    seen.rendered = readRendered(screenWidth, screenHeight);
    glFinish();
    // The swapped frame reaches the X server through another connection.
    usleep(300000);
    seen.screen = screenshot(watcher, &seen.screenWidth, &seen.screenHeight);
    seen.modeDuring = screenModes(watcher);
  }
  platformPostMessage(msgClose);
}

class Fullscreen : public ::testing::Test {
 protected:
  Xvfb server;
  std::string oldDisplay;

  void SetUp() override {
    stopOffscreenGL();
    const char* d = getenv("DISPLAY");
    oldDisplay = d ? d : "";
    seen = Seen();
    setFrameObserver(nullptr);
  }
  void TearDown() override {
    setFrameObserver(nullptr);
    platformSetTickSource(nullptr);
    platformClearMessages();
    platformShutdown();
    xClose(watcher);
    watcher = nullptr;
    stopXvfb(&server);
    if (oldDisplay.empty()) unsetenv("DISPLAY");
    else setenv("DISPLAY", oldDisplay.c_str(), 1);
  }

  bool startScreen(int width, int height) {
    if (!startXvfb(width, height, &server)) return false;
    setenv("DISPLAY", server.display.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    for (int tries = 0; tries < 50 && !watcher; ++tries) {
      watcher = xOpen(server.display);
      if (!watcher) usleep(100000);
    }
    return watcher != nullptr;
  }

  // Plays the show fullscreen and silent at the given render size until the
  // watcher has seen what it waits for.
  int playFullscreen(int width, int height) {
    setDefaultSettings();
    windowMode = 1;
    soundDevice = audioNoSound;
    screenWidth = width;
    screenHeight = height;
    seen = Seen();
    fakeMs = 1000;
    platformSetTickSource(fakeClock);
    platformSetVsync(false);
    setFrameObserver(watchFrame);
    int status = runShow(platformLive);
    setFrameObserver(nullptr);
    platformSetTickSource(nullptr);
    platformClearMessages();
    return status;
  }
};

TEST_F(Fullscreen, PictureFillsEveryScreenWithItsShapeKept) {
  struct Case {
    int screenW, screenH, renderW, renderH;
    PresentArea area;  // where the 4:3 picture must be
    bool gles = false;  // on OpenGL ES 2 through the GL 1.1 layer (--gles)
  };
  const Case cases[] = {
      {1280, 1024, 320, 240, {0, 32, 1280, 960}},   {1280, 1024, 1024, 768, {0, 32, 1280, 960}},
      {1280, 1024, 640, 480, {0, 32, 1280, 960}, true},
      {1920, 1080, 320, 240, {240, 0, 1440, 1080}}, {1920, 1080, 1024, 768, {240, 0, 1440, 1080}},
      {1920, 1080, 640, 480, {240, 0, 1440, 1080}, true},
      {1024, 768, 320, 240, {0, 0, 1024, 768}},     {1024, 768, 1024, 768, {0, 0, 1024, 768}},
  };
  int lastW = 0, lastH = 0;
  for (const Case& c : cases) {
    std::string name = std::to_string(c.renderW) + "x" + std::to_string(c.renderH) + "-on-" +
                       std::to_string(c.screenW) + "x" + std::to_string(c.screenH) + (c.gles ? "-gles" : "");
    SCOPED_TRACE(name);
    if (c.screenW != lastW || c.screenH != lastH) {
      xClose(watcher);
      watcher = nullptr;
      stopXvfb(&server);
      if (!startScreen(c.screenW, c.screenH)) GTEST_SKIP() << "no Xvfb to test on";
      lastW = c.screenW;
      lastH = c.screenH;
    }
    std::string modeBefore = screenModes(watcher);
    takeAtMs = 7000;  // the first scene's band is lit from edge to edge by then
    ASSERT_TRUE(platformUseGles(c.gles));
    int status = playFullscreen(c.renderW, c.renderH);
    platformUseGles(false);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(seen.taken);
    EXPECT_EQ(seen.modeDuring, modeBefore);
    EXPECT_EQ(screenModes(watcher), modeBefore);
    // The show saw only its own size.
    ASSERT_EQ(seen.renderWidth, c.renderW);
    ASSERT_EQ(seen.renderHeight, c.renderH);
    ASSERT_EQ(seen.screenWidth, c.screenW);
    ASSERT_EQ(seen.screenHeight, c.screenH);
    writePng(testOutDir() + "/fullscreen-" + name + ".png", seen.screen.data(), c.screenW, c.screenH);
    writePng(testOutDir() + "/fullscreen-" + name + "-rendered.png", seen.rendered.data(), c.renderW, c.renderH);

    const PresentArea a = c.area;
    PresentArea rule = presentArea(c.screenW, c.screenH, c.renderW, c.renderH);
    EXPECT_EQ(rule.x, a.x);
    EXPECT_EQ(rule.y, a.y);
    EXPECT_EQ(rule.width, a.width);
    EXPECT_EQ(rule.height, a.height);

    expectPlacement(seen.screen, c.screenW, c.screenH, a);
    auto at = [&](int x, int y) { return &seen.screen[(size_t(y) * size_t(c.screenW) + size_t(x)) * 3]; };
    // Inside the area: the rendered frame, scaled with linear filtering.
    std::vector<unsigned char> expected = scaleLinear(seen.rendered, c.renderW, c.renderH, a.width, a.height);
    double total = 0;
    long far = 0;
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x)
        for (int ch = 0; ch < 3; ++ch) {
          int d = std::abs(int(at(a.x + x, a.y + y)[ch]) - int(expected[(size_t(y) * size_t(a.width) + size_t(x)) * 3 + size_t(ch)]));
          total += d;
          if (d > 24) ++far;
        }
    double pixels = double(a.width) * a.height * 3;
    EXPECT_LT(total / pixels, 2.0);
    EXPECT_LT(far / pixels, 0.002);
  }
}

TEST_F(Fullscreen, FirstFramesKeepTheFixedLetterboxBox) {
  if (!startScreen(1280, 1024)) GTEST_SKIP() << "no Xvfb to test on";
  struct Case {
    int width, height;
    std::vector<int> box;
  };
  const Case cases[] = {
      {320, 240, {0, 32, 320, 175}},
      {640, 480, {0, 65, 640, 350}},
      {800, 600, {0, 81, 800, 437}},
      {1024, 768, {0, 104, 1024, 560}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    takeAtMs = 0;
    ASSERT_EQ(playFullscreen(c.width, c.height), 0);
    ASSERT_EQ(int(seen.scissorBoxes.size()), boxFrames);
    for (size_t i = 0; i < seen.scissorBoxes.size(); ++i) EXPECT_EQ(seen.scissorBoxes[i], c.box) << "frame " << i;
  }
}

// ------------------------------------------------------------ the program, killed

std::string programPath() {
  std::string build = KALVANE_TEST_OUT;
  return build.substr(0, build.rfind('/')) + "/kalvane";
}

struct Child {
  pid_t pid = -1;
  std::string errPath;
};

// Starts command (looked up on PATH) on the display, its stderr to a file.
Child spawnCommand(const std::string& display, const std::vector<std::string>& command) {
  Child child;
  child.errPath = std::string(KALVANE_TEST_OUT) + "/fullscreen-" + std::to_string(getpid()) + "-err.txt";
  mkdir(KALVANE_TEST_OUT, 0755);
  child.pid = fork();
  if (child.pid == 0) {
    int err = open(child.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("KALVANE_NO_MESSAGE_BOXES", "1", 1);
    std::vector<char*> argv;
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

Child spawnProgram(const std::string& display, const std::vector<std::string>& args) {
  std::vector<std::string> command{programPath()};
  command.insert(command.end(), args.begin(), args.end());
  return spawnCommand(display, command);
}

std::string readText(const std::string& path) {
  std::string text;
  FILE* f = fopen(path.c_str(), "r");
  if (!f) return text;
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  fclose(f);
  return text;
}

TEST_F(Fullscreen, DisplayModeStaysUnlessAskedForAlsoAfterAKill) {
  struct stat st;
  if (stat(programPath().c_str(), &st) != 0) GTEST_SKIP() << "the program is not built";
  if (!startScreen(1280, 1024)) GTEST_SKIP() << "no Xvfb to test on";
  // The display offers the render sizes, so a program that switches modes
  // would switch here.
  offerModes(watcher, {{320, 240}, {1024, 768}});
  const std::string modeBefore = screenModes(watcher);
  struct Case {
    std::vector<std::string> args;
    int windowW, windowH;     // the show's window once it is up
    bool modeChanges;         // while it plays
    const char* stderrLine;   // expected in its messages, or null
  };
  const Case cases[] = {
      {{"--fullscreen", "--nosound", "--scale", "0.5"}, 1280, 1024, false, nullptr},
      {{"--fullscreen", "--nosound", "--scale", "1.6"}, 1280, 1024, false, nullptr},
      {{"--fullscreen", "--nosound", "--scale", "0.5", "--mode-switch"}, 320, 240, true, nullptr},
      {{"--fullscreen", "--nosound", "--scale", "1.25", "--mode-switch"}, 1280, 1024, false, "no 800x600 mode"},
      {{"--window", "--nosound", "--scale", "1.0"}, 640, 480, false, nullptr},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    Child child = spawnProgram(server.display, c.args);
    ASSERT_GT(child.pid, 0);
    unsigned long shown = 0;
    int shownW = 0, shownH = 0;
    for (int waited = 0; waited < 60000 && !shown; waited += 100) {
      usleep(100000);
      shown = shownWindow(watcher, &shownW, &shownH);
      int status;
      if (!shown && waitpid(child.pid, &status, WNOHANG) == child.pid) {
        child.pid = -1;
        break;
      }
    }
    std::string modeDuring = screenModes(watcher);
    bool above = shown && hasWindowState(watcher, shown, "_NET_WM_STATE_ABOVE");
    if (child.pid > 0) {
      kill(child.pid, SIGKILL);
      int status;
      EXPECT_TRUE(waitChild(child.pid, 10000, &status));
    }
    std::string err = readText(child.errPath);
    remove(child.errPath.c_str());
    ASSERT_NE(shown, 0ul) << "the show's window never came up: " << err;
    EXPECT_EQ(shownW, c.windowW);
    EXPECT_EQ(shownH, c.windowH);
    EXPECT_TRUE(above) << "the window is not kept above the others";
    if (c.modeChanges) EXPECT_NE(modeDuring, modeBefore);
    else EXPECT_EQ(modeDuring, modeBefore);
    if (c.stderrLine) EXPECT_NE(err.find(c.stderrLine), std::string::npos) << err;
    // Killed, the program restores nothing; nothing needs restoring.
    if (!c.modeChanges) EXPECT_EQ(screenModes(watcher), modeBefore);
    // (A switched mode is the user's choice; put it back for the next case.)
    if (c.modeChanges) {
      xClose(watcher);
      watcher = nullptr;
      stopXvfb(&server);
      ASSERT_TRUE(startScreen(1280, 1024));
      offerModes(watcher, {{320, 240}, {1024, 768}});
    }
  }
}

TEST_F(Fullscreen, DisplayThatDoesNotExistGetsOneLineAndStatusTwo) {
  struct stat st;
  if (stat(programPath().c_str(), &st) != 0) GTEST_SKIP() << "the program is not built";
  if (!startScreen(1024, 768)) GTEST_SKIP() << "no Xvfb to test on";
  Child child = spawnProgram(server.display, {"--fullscreen", "--nosound", "--display", "3"});
  ASSERT_GT(child.pid, 0);
  int status = 0;
  bool ended = waitChild(child.pid, 20000, &status);
  if (!ended) {
    kill(child.pid, SIGKILL);
    waitChild(child.pid, 5000, &status);
  }
  std::string err = readText(child.errPath);
  remove(child.errPath.c_str());
  ASSERT_TRUE(ended);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_NE(err.find("no display 3"), std::string::npos) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}

// ------------------------------------------------------------ the Windows build, under Wine

// Wine takes its monitors from the display its server started on: each new
// screen gets a new server.
void stopWineServer() {
  if (system("timeout 30 wineserver -k >/dev/null 2>&1") != 0) {
    // No server was running.
  }
}

// Set by tests/windows/run.sh, which builds kalvane.exe and gives Wine a
// prefix of its own; skipped elsewhere. The same rules as for the Linux
// build: the picture fills each screen with its shape kept, the window stays
// on top, and the screen's mode is the same before, while it plays and after
// the program is killed.
TEST_F(Fullscreen, WindowsBuildUnderWineFillsTheScreenAndLeavesTheMode) {
  const char* exe = getenv("KALVANE_WINE_EXE");
  if (!exe || !*exe) GTEST_SKIP() << "no Windows build given (tests/windows/run.sh sets KALVANE_WINE_EXE)";
  struct Case {
    int screenW, screenH;
    const char* scale;
    PresentArea area;
  };
  const Case cases[] = {
      {1280, 1024, "0.5", {0, 32, 1280, 960}},
      {1280, 1024, "1.6", {0, 32, 1280, 960}},
      {1920, 1080, "0.5", {240, 0, 1440, 1080}},
      {1920, 1080, "1.6", {240, 0, 1440, 1080}},
  };
  int lastW = 0, lastH = 0;
  for (const Case& c : cases) {
    std::string name = std::string("wine-") + c.scale + "-on-" + std::to_string(c.screenW) + "x" +
                       std::to_string(c.screenH);
    SCOPED_TRACE(name);
    if (c.screenW != lastW || c.screenH != lastH) {
      stopWineServer();
      xClose(watcher);
      watcher = nullptr;
      stopXvfb(&server);
      ASSERT_TRUE(startScreen(c.screenW, c.screenH));
      offerModes(watcher, {{320, 240}, {1024, 768}});
      lastW = c.screenW;
      lastH = c.screenH;
    }
    const std::string modeBefore = screenModes(watcher);
    Child child = spawnCommand(server.display, {"wine", exe, "--fullscreen", "--nosound", "--scale", c.scale});
    ASSERT_GT(child.pid, 0);
    unsigned long shown = 0;
    for (int waited = 0; waited < 90000 && !shown; waited += 200) {
      usleep(200000);
      shown = shownWindowOfSize(watcher, c.screenW, c.screenH);
      int status;
      if (waitpid(child.pid, &status, WNOHANG) == child.pid) {
        child.pid = -1;
        break;
      }
    }
    // By 8 s of the show the first scene's band is lit from edge to edge.
    if (child.pid > 0 && shown) usleep(8000000);
    int width = 0, height = 0;
    std::vector<unsigned char> screen = screenshot(watcher, &width, &height);
    const std::string modeDuring = screenModes(watcher);
    bool above = shown && hasWindowState(watcher, shown, "_NET_WM_STATE_ABOVE");
    bool running = child.pid > 0;
    if (running) {
      kill(child.pid, SIGKILL);
      int status;
      EXPECT_TRUE(waitChild(child.pid, 10000, &status));
    }
    stopWineServer();
    std::string err = readText(child.errPath);
    remove(child.errPath.c_str());
    ASSERT_TRUE(running) << "the program ended before it was killed: " << err;
    ASSERT_NE(shown, 0ul) << "no window of the screen's size came up: " << err;
    EXPECT_TRUE(above) << "the window is not kept above the others";
    EXPECT_EQ(modeDuring, modeBefore);
    EXPECT_EQ(screenModes(watcher), modeBefore);
    ASSERT_EQ(width, c.screenW);
    ASSERT_EQ(height, c.screenH);
    writePng(testOutDir() + "/fullscreen-" + name + ".png", screen.data(), width, height);
    expectPlacement(screen, width, height, c.area);
  }
}

}  // namespace
