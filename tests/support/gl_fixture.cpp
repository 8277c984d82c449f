/*
 * Keeps one offscreen GL context in the platform's virtual mode and reuses it while the requested
 * size stays the same. Any other size shuts the platform down and builds a new window and context,
 * bumping a generation counter so callers know textures and lists must be made again. The
 * read-back helpers flip GL's bottom-up rows so row 0 is the top of the screen.
 */
#include "support/gl_fixture.h"

#include <GL/gl.h>

#include <sys/stat.h>

#include "show/shell.h"
#include "platform/platform.h"
#include "platform/png.h"

namespace {
// Zero while no context is up; saveFrame and pixelAt read at this size.
int currentWidth = 0, currentHeight = 0;
int generation = 0;
}

int offscreenGLGeneration() { return generation; }

bool startOffscreenGL(int width, int height) {
  // Reusing the context still resets the show's screen size, which a test may have changed.
  if (currentWidth == width && currentHeight == height && platformHasGLContext()) {
    screenWidth = width;
    screenHeight = height;
    return true;
  }
  stopOffscreenGL();
  if (!platformInit(platformVirtual)) return false;
  if (!platformCreateWindow("Kalvane test", width, height, false)) return false;
  if (platformCreateGLContext() != 0) return false;
  platformResetVirtualClock(0);
  ++generation;
  screenWidth = width;
  screenHeight = height;
  currentWidth = width;
  currentHeight = height;
  glViewport(0, 0, width, height);
  return true;
}

void stopOffscreenGL() {
  platformShutdown();
  currentWidth = currentHeight = 0;
}

std::vector<unsigned char> readFrame(int width, int height) {
  std::vector<unsigned char> flipped(size_t(width) * height * 3), rows(flipped.size());
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, flipped.data());
  size_t stride = size_t(width) * 3;
  // glReadPixels returns rows from the bottom, so row y of the result comes from row height - 1 -
  // y.
  for (int y = 0; y < height; ++y)
    std::copy(flipped.begin() + (height - 1 - y) * stride, flipped.begin() + (height - y) * stride,
              rows.begin() + y * stride);
  return rows;
}

Rgb pixelAt(int x, int y) {
  unsigned char p[3] = {0, 0, 0};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(x, currentHeight - 1 - y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, p);
  return {p[0], p[1], p[2]};
}

std::string testOutDir() {
  std::string dir = KALVANE_TEST_OUT;
  mkdir(dir.c_str(), 0755);
  return dir;
}

std::string saveFrame(const std::string& name) {
  std::string path = testOutDir() + "/" + name + ".png";
  std::vector<unsigned char> rgb = readFrame(currentWidth, currentHeight);
  writePng(path, rgb.data(), currentWidth, currentHeight);
  return path;
}
