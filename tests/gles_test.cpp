// The fixed-function layer on OpenGL ES 2, rule by rule: each case draws a
// small picture through the layer on an ES 2 context and reads pixels back,
// checked against GL 1.1's formula and, where the same drawing is cheap,
// against Mesa's own GL 1.1 on a desktop context in the same process.
#include <GL/gl.h>
#include <GL/glu.h>
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gles/fixedgl.h"
#include "gles/glu.h"
#include "gles/layer.h"
#include "platform/png.h"
#include "support/gl_fixture.h"

namespace {

const int side = 64;

using Pixel = std::array<int, 4>;

Pixel readPixel(int x, int y) {
  unsigned char p[4] = {0, 0, 0, 0};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return {p[0], p[1], p[2], p[3]};
}

std::string show(const Pixel& p) {
  return "(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) + ", " +
         std::to_string(p[3]) + ")";
}

// Within `tolerance` of each other in red, green and blue.
::testing::AssertionResult nearRgb(const Pixel& got, const Pixel& want, int tolerance) {
  for (int k = 0; k < 3; ++k)
    if (std::abs(got[k] - want[k]) > tolerance)
      return ::testing::AssertionFailure() << "got " << show(got) << ", want " << show(want);
  return ::testing::AssertionSuccess();
}

Pixel toPixel(const double* rgb, double alpha = 1) {
  auto byte = [](double v) { return int(std::lround(std::fmin(std::fmax(v, 0.0), 1.0) * 255)); };
  return {byte(rgb[0]), byte(rgb[1]), byte(rgb[2]), byte(alpha)};
}

// An ES 2 context and a desktop GL context on SDL's offscreen driver, both
// side x side, for the whole suite; every test starts the layer afresh.
class GlesLayer : public ::testing::Test {
 protected:
  static SDL_Window* esWindow;
  static SDL_GLContext esContext;
  static SDL_Window* glWindow;
  static SDL_GLContext glContext;

  static SDL_Window* makeWindow(bool esProfile, SDL_GLContext* context) {
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    if (esProfile) {
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    } else {
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    }
    SDL_Window* window =
        SDL_CreateWindow("gles test", 0, 0, side, side, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) return nullptr;
    *context = SDL_GL_CreateContext(window);
    if (!*context) {
      SDL_DestroyWindow(window);
      return nullptr;
    }
    return window;
  }

  static void SetUpTestSuite() {
    stopOffscreenGL();  // no context of another suite stays current
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
    esWindow = makeWindow(true, &esContext);
    glWindow = makeWindow(false, &glContext);
  }

  static void TearDownTestSuite() {
    fixedGlStop();
    for (auto pair : {std::make_pair(esWindow, esContext), std::make_pair(glWindow, glContext)}) {
      if (pair.second) SDL_GL_DeleteContext(pair.second);
      if (pair.first) SDL_DestroyWindow(pair.first);
    }
    esWindow = glWindow = nullptr;
    esContext = glContext = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  }

  void SetUp() override {
    if (!esWindow) GTEST_SKIP() << "no OpenGL ES 2 context: " << SDL_GetError();
    useLayer();
  }
  void TearDown() override { fixedGlStop(); }

  // Draws through the layer on the ES context from a fresh start.
  void useLayer() {
    fixedGlStop();
    ASSERT_EQ(SDL_GL_MakeCurrent(esWindow, esContext), 0);
    std::string why;
    ASSERT_TRUE(fixedGlStart(SDL_GL_GetProcAddress, &why)) << why;
    glViewport(0, 0, side, side);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  // Draws through Mesa's GL 1.1 on the desktop context (false if none).
  bool useDesktop() {
    fixedGlStop();
    if (!glWindow || SDL_GL_MakeCurrent(glWindow, glContext) != 0) return false;
    glViewport(0, 0, side, side);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return true;
  }

  // The same drawing through the layer and through desktop GL; the pixel
  // each gives at (x, y). desktop[0] is -1 without a desktop context.
  void drawBoth(const std::function<void()>& drawing, int x, int y, Pixel* layerPixel, Pixel* desktopPixel) {
    useLayer();
    drawing();
    *layerPixel = readPixel(x, y);
    *desktopPixel = {-1, 0, 0, 0};
    if (useDesktop()) {
      drawing();
      *desktopPixel = readPixel(x, y);
    }
    useLayer();
  }
};

SDL_Window* GlesLayer::esWindow = nullptr;
SDL_GLContext GlesLayer::esContext = nullptr;
SDL_Window* GlesLayer::glWindow = nullptr;
SDL_GLContext GlesLayer::glContext = nullptr;

// A triangle over the whole viewport (identity matrices) whose last vertex,
// the one flat shading takes the colour of, is at (-1, 3, z).
void screenTriangle(float z, const float* normal = nullptr) {
  glBegin(GL_TRIANGLES);
  if (normal) glNormal3f(normal[0], normal[1], normal[2]);
  glVertex3f(-1, -1, z);
  glVertex3f(3, -1, z);
  glVertex3f(-1, 3, z);
  glEnd();
}

// ---------------------------------------------------------------------------
// Lighting.

struct LightCase {
  const char* name;
  float position[4];      // as given to glLightfv
  float lightShift[3];    // modelview translation when the position is given
  float ambient[3], diffuse[3], specular[3];
  float attenuation[3];   // constant, linear, quadratic
  float materialSpecular[3];
  float shininess;
  float normal[3];
  float drawScale;        // uniform modelview scale while drawing
  bool normalize;
};

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void normalize3(double* v) {
  double length = std::sqrt(dot3(v, v));
  if (length > 0)
    for (int k = 0; k < 3; ++k) v[k] /= length;
}

// GL 1.1's lighting of one vertex (front material, default ambient and
// diffuse material, global ambient 0.2, viewer at infinity), with the
// specular part counted on the lit side only, as GL drivers draw it.
void lightFormula(const LightCase& c, const double* vertexEye, double* rgb) {
  const double materialAmbient = 0.2, materialDiffuse = 0.8, modelAmbient = 0.2;
  double n[3];
  for (int k = 0; k < 3; ++k) n[k] = c.normal[k] / c.drawScale;  // inverse transpose of a uniform scale
  if (c.normalize) normalize3(n);
  double light[3], l[3], attenuation = 1;
  for (int k = 0; k < 3; ++k) light[k] = c.position[k] + c.position[3] * c.lightShift[k];
  if (c.position[3] != 0) {
    for (int k = 0; k < 3; ++k) l[k] = light[k] / c.position[3] - vertexEye[k];
    double distance = std::sqrt(dot3(l, l));
    attenuation = 1 / (c.attenuation[0] + c.attenuation[1] * distance + c.attenuation[2] * distance * distance);
  } else {
    for (int k = 0; k < 3; ++k) l[k] = light[k];
  }
  normalize3(l);
  double nl = dot3(n, l);
  double h[3] = {l[0], l[1], l[2] + 1};
  normalize3(h);
  double nh = std::fmax(dot3(n, h), 0.0);
  for (int k = 0; k < 3; ++k) {
    double term = c.ambient[k] * materialAmbient;
    if (nl > 0) {
      term += nl * c.diffuse[k] * materialDiffuse;
      term += std::pow(nh, double(c.shininess)) * c.specular[k] * c.materialSpecular[k];
    }
    rgb[k] = materialAmbient * modelAmbient + attenuation * term;
  }
}

TEST_F(GlesLayer, LightsOneVertexAsGl11Does) {
  const LightCase cases[] = {
      {"directional, diffuse only", {0, 0, 1, 0}, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {1, 0, 0},
       {0, 0, 0}, 0, {0, 0, 1}, 1, false},
      {"directional at an angle, coloured", {1, 0, 1, 0}, {0, 0, 0}, {0.1f, 0.2f, 0.3f}, {1, 0.5f, 0.25f},
       {0, 0, 0}, {1, 0, 0}, {0, 0, 0}, 0, {0, 0, 1}, 1, false},
      {"positional, attenuated", {-1, 3, 2, 1}, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {0.5f, 0.25f, 0.1f},
       {0, 0, 0}, 0, {0, 0, 1}, 1, false},
      {"positional, moved by the modelview when given", {0, 0, 1, 1}, {-1, 3, 1}, {0, 0, 0}, {1, 1, 1},
       {0, 0, 0}, {1, 0, 0}, {0, 0, 0}, 0, {0.6f, 0, 0.8f}, 1, false},
      {"specular highlight, shininess 10", {0.3f, 0.2f, 1, 0}, {0, 0, 0}, {0, 0, 0}, {0.3f, 0.3f, 0.3f},
       {1, 1, 1}, {1, 0, 0}, {1, 0.8f, 0.6f}, 10, {0, 0, 1}, 1, false},
      {"specular, shininess 128", {0, 0.1f, 1, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {1, 0, 0},
       {1, 1, 1}, 128, {0, 0, 1}, 1, false},
      {"light behind the surface: ambient alone", {1, 0, -0.2f, 0}, {0, 0, 0}, {0.5f, 0.5f, 0.5f}, {1, 1, 1},
       {1, 1, 1}, {1, 0, 0}, {1, 1, 1}, 1, {0, 0, 1}, 1, false},
      {"long normal, scaled modelview, no GL_NORMALIZE", {0, 0, 1, 0}, {0, 0, 0}, {0, 0, 0}, {0.5f, 0.5f, 0.5f},
       {0, 0, 0}, {1, 0, 0}, {0, 0, 0}, 0, {0, 0, 1}, 0.5f, false},
      {"long normal, scaled modelview, GL_NORMALIZE", {0, 0, 1, 0}, {0, 0, 0}, {0, 0, 0}, {0.5f, 0.5f, 0.5f},
       {0, 0, 0}, {1, 0, 0}, {0, 0, 0}, 0, {0, 0, 3}, 0.5f, true},
  };
  for (const LightCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto drawing = [&] {
      glShadeModel(GL_FLAT);
      glEnable(GL_LIGHTING);
      glEnable(GL_LIGHT0);
      const float ambient[4] = {c.ambient[0], c.ambient[1], c.ambient[2], 1};
      const float diffuse[4] = {c.diffuse[0], c.diffuse[1], c.diffuse[2], 1};
      const float specular[4] = {c.specular[0], c.specular[1], c.specular[2], 1};
      const float materialSpecular[4] = {c.materialSpecular[0], c.materialSpecular[1], c.materialSpecular[2], 1};
      glMatrixMode(GL_MODELVIEW);
      glLoadIdentity();
      glTranslatef(c.lightShift[0], c.lightShift[1], c.lightShift[2]);
      glLightfv(GL_LIGHT0, GL_POSITION, c.position);
      glLoadIdentity();
      glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
      glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
      glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
      glLightfv(GL_LIGHT0, GL_CONSTANT_ATTENUATION, &c.attenuation[0]);
      glLightfv(GL_LIGHT0, GL_LINEAR_ATTENUATION, &c.attenuation[1]);
      glLightfv(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, &c.attenuation[2]);
      glMaterialfv(GL_FRONT, GL_SPECULAR, materialSpecular);
      glMaterialfv(GL_FRONT, GL_SHININESS, &c.shininess);
      if (c.normalize) glEnable(GL_NORMALIZE);
      glScalef(c.drawScale, c.drawScale, c.drawScale);
      screenTriangle(0, c.normal);
    };
    // Scaled by the modelview, the provoking vertex sits at scale * (-1, 3, 0).
    double eye[3] = {-1.0 * c.drawScale, 3.0 * c.drawScale, 0};
    double rgb[3];
    lightFormula(c, eye, rgb);
    Pixel layerPixel, desktopPixel;
    // The triangle covers the middle at any scale of at least 0.5.
    drawBoth(drawing, side / 4, side / 4, &layerPixel, &desktopPixel);
    EXPECT_TRUE(nearRgb(layerPixel, toPixel(rgb), 2)) << "against the formula";
    if (desktopPixel[0] >= 0) EXPECT_TRUE(nearRgb(layerPixel, desktopPixel, 2)) << "against desktop GL";
  }
}

}  // namespace
