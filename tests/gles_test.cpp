// The fixed-function layer on OpenGL ES 2, rule by rule: each case draws a
// small picture through the layer on an ES 2 context and reads pixels back,
// checked against GL 1.1's formula and, where the same drawing is cheap,
// against Mesa's own GL 1.1 on a desktop context in the same process.
#include <GL/gl.h>
#include <GL/glu.h>
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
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

// Every window is side x side pixels, so a pixel centre maps to eye x or y as (p + 0.5) / 32 - 1
// under identity matrices. Pixel 16 (side / 4), the usual probe, sits at -0.484, inside the screen
// triangle at any draw scale of at least 0.5.
const int side = 64;

using Pixel = std::array<int, 4>;

// Reads one pixel from whatever context is current, with rows counted from the bottom. The pack
// alignment set here stays set in that context for later reads.
Pixel readPixel(int x, int y) {
  unsigned char p[4] = {0, 0, 0, 0};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return {p[0], p[1], p[2], p[3]};
}

// Formats a pixel as "(r, g, b, a)", for failure messages alone.
std::string show(const Pixel& p) {
  return "(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) + ", " +
         std::to_string(p[3]) + ")";
}

// Within `tolerance` of each other in red, green and blue.
::testing::AssertionResult nearRgb(const Pixel& got, const Pixel& want, int tolerance) {
  // Only red, green and blue are compared, so the alpha in a wanted pixel never matters. With
  // tolerance 0 the match must be exact: got (254, 0, 0) against want (255, 0, 0) fails at 0 and
  // passes at 1.
  for (int k = 0; k < 3; ++k)
    if (std::abs(got[k] - want[k]) > tolerance)
      return ::testing::AssertionFailure() << "got " << show(got) << ", want " << show(want);
  // All three channels lie within the tolerance.
  return ::testing::AssertionSuccess();
}

Pixel toPixel(const double* rgb, double alpha = 1) {
  // lround sends halves away from zero, as in the 0.5 to 128 case.
  auto byte = [](double v) { return int(std::lround(std::fmin(std::fmax(v, 0.0), 1.0) * 255)); };
  return {byte(rgb[0]), byte(rgb[1]), byte(rgb[2]), byte(alpha)};
}

// Windows for an ES 2 context and a desktop GL context on SDL's offscreen
// driver, side x side, for the whole suite. Each drawing gets a fresh
// context, so no state or object of one case reaches the next.
class GlesLayer : public ::testing::Test {
 protected:
  // Null when no ES 2 context could be made; SetUp then skips every test of the suite.
  static SDL_Window* esWindow;
  // Window for the desktop GL 1.1 context, kept even when that context fails, since haveDesktop
  // records the failure.
  static SDL_Window* glWindow;
  // The one live context of the suite: each freshContext deletes it before making the next, so the
  // ES and desktop contexts never exist at once.
  static SDL_GLContext context;
  // Set once in SetUpTestSuite; false makes useDesktop refuse, and every comparison against
  // desktop GL is then skipped.
  static bool haveDesktop;

  // Resets every SDL GL attribute first, so a profile mask left by the ES branch cannot leak into
  // a desktop request. The same call precedes each window's creation and each context's, so a
  // window and its contexts ask for the same buffers.
  static void setAttributes(bool esProfile) {
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // ES 2.0 by profile mask; the desktop branch sets no profile and asks for version 1.1.
    if (esProfile) {
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    } else {
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    }
  }

  // Stops the layer before deleting the context it ran on, so the layer never outlives its
  // context. Returns false on a null window, a failed creation or a failed MakeCurrent; on success
  // the new context is current.
  static bool freshContext(SDL_Window* window, bool esProfile) {
    fixedGlStop();
    if (context) SDL_GL_DeleteContext(context);
    context = nullptr;
    if (!window) return false;
    setAttributes(esProfile);
    context = SDL_GL_CreateContext(window);
    return context && SDL_GL_MakeCurrent(window, context) == 0;
  }

  // Builds both windows, then tries the desktop context before the ES one, so the ES context is
  // current on return. A failed video start leaves both windows null and every test skips; a
  // failed ES context destroys the ES window for the same effect.
  static void SetUpTestSuite() {
    stopOffscreenGL();  // no context of another suite stays current
    // Set before SDL_InitSubSystem, which is when SDL picks its video driver.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    // Failure here leaves both windows null.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
    setAttributes(true);
    esWindow = SDL_CreateWindow("gles test", 0, 0, side, side, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    setAttributes(false);
    glWindow = SDL_CreateWindow("gl test", 0, 0, side, side, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    // Desktop first, so the ES context made next is the one left current.
    haveDesktop = freshContext(glWindow, false);
    if (!freshContext(esWindow, true)) {
      SDL_DestroyWindow(esWindow);
      esWindow = nullptr;
    }
  }

  // Stops the layer before deleting the last context, then destroys both windows, ends video and
  // resets the driver hint, so later suites start from SDL's defaults.
  static void TearDownTestSuite() {
    fixedGlStop();
    if (context) SDL_GL_DeleteContext(context);
    context = nullptr;
    for (SDL_Window* window : {esWindow, glWindow})
      if (window) SDL_DestroyWindow(window);
    esWindow = glWindow = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  }

  // Every test begins on a fresh ES context with the layer started, the viewport set to the whole
  // window and the buffers cleared to opaque black.
  void SetUp() override {
    if (!esWindow) GTEST_SKIP() << "no OpenGL ES 2 context: " << SDL_GetError();
    useLayer();
  }
  // Stops the layer while keeping the context; the next freshContext deletes the context.
  void TearDown() override { fixedGlStop(); }

  // Draws through the layer on a fresh ES context.
  void useLayer() {
    // A failed assertion here ends only this helper; the calling test records the failure and
    // carries on.
    ASSERT_TRUE(freshContext(esWindow, true)) << SDL_GetError();
    std::string why;
    // The system's own lookup is handed to the start; the start case test passes other lookups to
    // provoke refusals.
    ASSERT_TRUE(fixedGlStart(SDL_GL_GetProcAddress, &why)) << why;
    // Called after the start, so viewport and clear go through the layer.
    glViewport(0, 0, side, side);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  // Draws through Mesa's GL 1.1 on a fresh desktop context (false if none).
  bool useDesktop() {
    // Deletes the ES context, which also stops the layer, so every GL call after this goes to
    // desktop GL until useLayer is called again.
    if (!haveDesktop || !freshContext(glWindow, false)) return false;
    glViewport(0, 0, side, side);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return true;
  }

  // The same drawing through the layer and through desktop GL; the pixel
  // each gives at (x, y). desktop[0] is -1 without a desktop context.
  void drawBoth(const std::function<void()>& drawing, int x, int y, Pixel* layerPixel, Pixel* desktopPixel) {
    // Layer first, then desktop, so the desktop context (if any) is current on return. Callers
    // detect a missing desktop run by desktopPixel[0] < 0.
    useLayer();
    drawing();
    *layerPixel = readPixel(x, y);
    *desktopPixel = {-1, 0, 0, 0};
    if (useDesktop()) {
      drawing();
      *desktopPixel = readPixel(x, y);
    }
  }
};

// The static fields start empty; SetUpTestSuite fills them in.
SDL_Window* GlesLayer::esWindow = nullptr;
SDL_Window* GlesLayer::glWindow = nullptr;
SDL_GLContext GlesLayer::context = nullptr;
bool GlesLayer::haveDesktop = false;

// A triangle over the whole viewport (identity matrices) whose last vertex,
// the one flat shading takes the colour of, is at (-1, 3, z).
void screenTriangle(float z, const float* normal = nullptr) {
  // The hypotenuse runs through (1, 1), so the triangle covers all of [-1, 1] x [-1, 1] and every
  // pixel of the window. Scaled by 0.5 it still reaches (0.5, 0.5), covering the probe at pixel
  // 16.
  glBegin(GL_TRIANGLES);
  // Given once before the first vertex, so all three vertices share the normal; with null, the
  // current normal stays as it was.
  if (normal) glNormal3f(normal[0], normal[1], normal[2]);
  glVertex3f(-1, -1, z);
  glVertex3f(3, -1, z);
  glVertex3f(-1, 3, z);
  glEnd();
}

// ---------------------------------------------------------------------------
// Starting.

const char* withheld = nullptr;
// Fails the lookup of exactly the one name held in withheld; with withheld null it is SDL's lookup
// unchanged.
void* lookupWithholding(const char* name) {
  return withheld && strcmp(name, withheld) == 0 ? nullptr : SDL_GL_GetProcAddress(name);
}
// Per the case that uses it, ::glClear as linked here is the layer's own entry point, so the start
// is handed its own function back in place of the system's.
void* lookupOwnClear(const char* name) {
  return strcmp(name, "glClear") == 0 ? reinterpret_cast<void*>(&::glClear) : SDL_GL_GetProcAddress(name);
}

// Each case tries fixedGlStart with a lookup or context it must refuse, and checks the reason
// given and that GL calls still reach the system.
TEST_F(GlesLayer, RefusesToStartWithoutWhatItNeeds) {
  struct StartCase {
    const char* name;
    bool desktopContext;
    const char* withhold;
    void* (*lookup)(const char*);
    const char* reason;
  } cases[] = {
      {"an ES function missing", false, "glCreateShader", lookupWithholding, "glCreateShader"},
      {"the layer's own function handed back", false, nullptr, lookupOwnClear, "layer's own"},
      {"a desktop GL context", true, nullptr, lookupWithholding, "not OpenGL ES"},
  };
  // A desktop case is skipped without a desktop context; an ES case starts the layer and stops it
  // again, leaving a fresh ES context with no layer running for the start under test.
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.desktopContext) {
      if (!useDesktop()) continue;
    } else {
      useLayer();
      fixedGlStop();
    }
    // Held only around the one start, so later lookups in the suite find every name.
    withheld = c.withhold;
    std::string why;
    EXPECT_FALSE(fixedGlStart(c.lookup, &why));
    withheld = nullptr;
    // The reason must name what was missing: the withheld function, the layer's own entry or the
    // wrong API.
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    // A refused start must leave the layer inactive.
    EXPECT_FALSE(fixedGlActive());
    // Still forwarding: the system's GL answers (an ES context through the
    // desktop library's dispatch still clears).
    glClearColor(0, 1, 0, 1);
    // Exact green proves the clear reached the system's GL rather than a half-started layer.
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_TRUE(nearRgb(readPixel(1, 1), {0, 255, 0, 255}, 0));
  }
}

// ---------------------------------------------------------------------------
// Matrices.

TEST_F(GlesLayer, BuildsMatricesAsGlAndGluDo) {
  // mode selects the stack the calls act on and query names the matrix read back from it.
  struct MatrixCase {
    const char* name;
    GLenum mode, query;
    std::function<void()> calls;
  } cases[] = {
      {"perspective as the show sets it", GL_PROJECTION, GL_PROJECTION_MATRIX,
       [] { gluPerspective(45.0, 640.0 / 480.0, double(0.1f), 1000.0); }},
      {"wide perspective times a loaded matrix", GL_PROJECTION, GL_PROJECTION_MATRIX,
       [] {
         // Column-major: element 5 doubles y and element 12 moves x by 0.5; gluPerspective
         // multiplies onto this, so the order of the product is tested as well.
         const float m[16] = {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1};
         glLoadMatrixf(m);
         gluPerspective(105.0, 1.6, 0.5, 50.0);
       }},
      {"2D, rows from the top", GL_PROJECTION, GL_PROJECTION_MATRIX, [] { gluOrtho2D(0, 640, 480, 0); }},
      {"translate, rotate about a slanted axis, scale", GL_MODELVIEW, GL_MODELVIEW_MATRIX,
       [] {
         glTranslatef(1.2f, -0.5f, -2.5f);
         // The axis (1, 1, 0) is not of unit length; GL normalises it before rotating, and the
         // layer must too.
         glRotatef(-37.5f, 1, 1, 0);
         glRotatef(200, 0, 0, 1);
         glScalef(2, 0.5f, 1);
       }},
      {"pushed and popped", GL_MODELVIEW, GL_MODELVIEW_MATRIX,
       [] {
         // The rotation is discarded by the pop, so the result is a translation by -5 in z
         // followed by a uniform scale of 3.
         glTranslatef(0, 0, -5);
         glPushMatrix();
         glRotatef(90, 0, 1, 0);
         glPopMatrix();
         glScalef(3, 3, 3);
       }},
      {"texture matrix", GL_TEXTURE, GL_TEXTURE_MATRIX,
       [] {
         // The texture stack takes the same matrix calls as the modelview.
         glTranslatef(0.25f, 0.5f, 0);
         glScalef(4, 1, 1);
       }},
  };
  // Each case is run on the layer and then on desktop GL, and the two matrices read back are
  // compared element by element.
  for (const MatrixCase& c : cases) {
    SCOPED_TRACE(c.name);
    float layerMatrix[16], desktopMatrix[16];
    // Loading identity first keeps any matrix left by an earlier case out of the result.
    auto run = [&](float* out) {
      glMatrixMode(c.mode);
      glLoadIdentity();
      c.calls();
      glGetFloatv(c.query, out);
    };
    run(layerMatrix);
    // Without desktop GL the layer's context stays current, so the next case needs no useLayer.
    if (!useDesktop()) continue;
    run(desktopMatrix);
    // Relative tolerance with a floor of one: a desktop element of 2414 allows 0.024, one of 0.3
    // allows 1e-5.
    for (int i = 0; i < 16; ++i)
      EXPECT_NEAR(layerMatrix[i], desktopMatrix[i], 1e-5 * std::fmax(1.0f, std::fabs(desktopMatrix[i]))) << i;
    // useDesktop left the desktop context current; this returns to the layer for the next case.
    useLayer();
  }
}

// ---------------------------------------------------------------------------
// Lighting.

struct LightCase {
  // Shown in the test's trace; each case fixes one light, one material and one drawing.
  const char* name;
  float position[4];      // as given to glLightfv
  float lightShift[3];    // modelview translation when the position is given
  // Light colours in RGB; alpha 1 is added when they are handed to glLightfv.
  float ambient[3], diffuse[3], specular[3];
  float attenuation[3];   // constant, linear, quadratic
  // The material's specular RGB; its ambient and diffuse stay at GL's defaults.
  float materialSpecular[3];
  // The specular exponent, passed to glMaterialfv and to pow in the formula.
  float shininess;
  // Given before glBegin, so every vertex of the triangle shares it.
  float normal[3];
  float drawScale;        // uniform modelview scale while drawing
  // Turns on GL_NORMALIZE for the drawing and unit length for the formula's normal.
  bool normalize;
};

// Plain three-component dot product.
double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// A zero vector has length 0 and is left as it is, so a zero normal stays zero rather than
// dividing by zero.
void normalize3(double* v) {
  double length = std::sqrt(dot3(v, v));
  if (length > 0)
    for (int k = 0; k < 3; ++k) v[k] /= length;
}

// GL 1.1's lighting of one vertex (front material, default ambient and
// diffuse material, global ambient 0.2, viewer at infinity), with the
// specular part counted on the lit side only, as GL drivers draw it.
void lightFormula(const LightCase& c, const double* vertexEye, double* rgb) {
  // GL 1.1's default material ambient and diffuse and default light model ambient; emission is
  // zero and left out.
  const double materialAmbient = 0.2, materialDiffuse = 0.8, modelAmbient = 0.2;
  double n[3];
  // With drawScale 0.5 the normal (0, 0, 1) becomes (0, 0, 2): without GL_NORMALIZE a light along
  // z then gives nl = 2, so diffuse 0.5 gives 0.5 x 0.8 x 2 + 0.04 = 0.84, or 214. With
  // GL_NORMALIZE, (0, 0, 3) becomes (0, 0, 6), normalised to (0, 0, 1), giving 0.44, or 112.
  for (int k = 0; k < 3; ++k) n[k] = c.normal[k] / c.drawScale;  // inverse transpose of a uniform scale
  if (c.normalize) normalize3(n);
  double light[3], l[3], attenuation = 1;
  // The modelview was a pure translation when the position was given, so the eye position is
  // position + w x shift; a directional light (w = 0) ignores the translation.
  for (int k = 0; k < 3; ++k) light[k] = c.position[k] + c.position[3] * c.lightShift[k];
  if (c.position[3] != 0) {
    // For the attenuated case the light is at (-1, 3, 2) and the vertex at (-1, 3, 0): distance 2,
    // attenuation 1 / (0.5 + 0.25 x 2 + 0.1 x 4) = 0.714, and the pixel 0.04 + 0.714 x 0.8 =
    // 0.611, or 156.
    for (int k = 0; k < 3; ++k) l[k] = light[k] / c.position[3] - vertexEye[k];
    double distance = std::sqrt(dot3(l, l));
    attenuation = 1 / (c.attenuation[0] + c.attenuation[1] * distance + c.attenuation[2] * distance * distance);
  } else {
    // Directional: the position itself is the direction, and attenuation stays 1.
    for (int k = 0; k < 3; ++k) l[k] = light[k];
  }
  normalize3(l);
  double nl = dot3(n, l);
  // With the viewer at infinity, the half vector is the light direction plus (0, 0, 1) before
  // normalising.
  double h[3] = {l[0], l[1], l[2] + 1};
  normalize3(h);
  // Clamped at zero, so pow never sees a negative base.
  double nh = std::fmax(dot3(n, h), 0.0);
  for (int k = 0; k < 3; ++k) {
    double term = c.ambient[k] * materialAmbient;
    // Diffuse and specular count only when the light reaches the lit side. The light-behind case
    // has nl = -0.196, leaving ambient alone: 0.04 + 0.5 x 0.2 = 0.14, or 36, even with a
    // shininess of 1.
    if (nl > 0) {
      term += nl * c.diffuse[k] * materialDiffuse;
      term += std::pow(nh, double(c.shininess)) * c.specular[k] * c.materialSpecular[k];
    }
    // Attenuation scales the light's own ambient, diffuse and specular, but never the global 0.04
    // term.
    rgb[k] = materialAmbient * modelAmbient + attenuation * term;
  }
}

// Each case is drawn flat and smooth, and checked against lightFormula and against desktop GL.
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
  // Flat (the provoking vertex's colour over the whole triangle) and smooth
  // (each vertex lit, then blended: the formula's where the light is
  // directional, as every vertex then gets the same colour).
  for (GLenum shading : {GL_FLAT, GL_SMOOTH})
  for (const LightCase& c : cases) {
    // The trace names the case and its shading, since each case runs twice.
    SCOPED_TRACE(std::string(c.name) + (shading == GL_FLAT ? ", flat" : ", smooth"));
    auto drawing = [&] {
      // Part of the drawing, so both contexts get it.
      glShadeModel(shading);
      glEnable(GL_LIGHTING);
      glEnable(GL_LIGHT0);
      const float ambient[4] = {c.ambient[0], c.ambient[1], c.ambient[2], 1};
      const float diffuse[4] = {c.diffuse[0], c.diffuse[1], c.diffuse[2], 1};
      const float specular[4] = {c.specular[0], c.specular[1], c.specular[2], 1};
      const float materialSpecular[4] = {c.materialSpecular[0], c.materialSpecular[1], c.materialSpecular[2], 1};
      glMatrixMode(GL_MODELVIEW);
      glLoadIdentity();
      // Only the position is given under the translation; identity is loaded again right after, so
      // the other light values and the triangle are unmoved.
      glTranslatef(c.lightShift[0], c.lightShift[1], c.lightShift[2]);
      glLightfv(GL_LIGHT0, GL_POSITION, c.position);
      glLoadIdentity();
      glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
      glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
      glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
      // The three attenuation factors are passed one float at a time, through glLightfv with a
      // pointer.
      glLightfv(GL_LIGHT0, GL_CONSTANT_ATTENUATION, &c.attenuation[0]);
      glLightfv(GL_LIGHT0, GL_LINEAR_ATTENUATION, &c.attenuation[1]);
      glLightfv(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, &c.attenuation[2]);
      glMaterialfv(GL_FRONT, GL_SPECULAR, materialSpecular);
      glMaterialfv(GL_FRONT, GL_SHININESS, &c.shininess);
      if (c.normalize) glEnable(GL_NORMALIZE);
      // Scaled after the light is set, so only the vertices and normal are scaled, as lightFormula
      // assumes.
      glScalef(c.drawScale, c.drawScale, c.drawScale);
      screenTriangle(0, c.normal);
    };
    // Scaled by the modelview, the provoking vertex sits at scale * (-1, 3, 0).
    double eye[3] = {-1.0 * c.drawScale, 3.0 * c.drawScale, 0};
    double rgb[3];
    // The formula's colour at the provoking vertex, which flat shading spreads over the whole
    // triangle.
    lightFormula(c, eye, rgb);
    Pixel layerPixel, desktopPixel;
    // The triangle covers the middle at any scale of at least 0.5.
    drawBoth(drawing, side / 4, side / 4, &layerPixel, &desktopPixel);
    // A positional light in smooth shading varies across the triangle, so such a case is held only
    // against desktop GL.
    if (shading == GL_FLAT || c.position[3] == 0)
      EXPECT_TRUE(nearRgb(layerPixel, toPixel(rgb), 2)) << "against the formula";
    if (desktopPixel[0] >= 0) EXPECT_TRUE(nearRgb(layerPixel, desktopPixel, 2)) << "against desktop GL";
  }
}

// ---------------------------------------------------------------------------
// Fog.

TEST_F(GlesLayer, FogsByEyeDistance) {
  // The linear case at distance 4 gives (10 - 4) / (10 - 2) = 0.75; distance 1 gives 1.125,
  // clamped to 1; distance 12 gives -0.25, clamped to 0; eye z of +4 gives the same 0.75. exp
  // gives e^-(0.2 x 5) and exp2 e^-((0.1 x 5)^2).
  struct FogCase {
    const char* name;
    GLenum mode;
    float start, end, density;
    float eyeZ;
    double factor;  // GL 1.1's f: the share of the fragment's own colour
  } cases[] = {
      {"linear, between start and end", GL_LINEAR, 2, 10, 1, -4, 0.75},
      {"linear, nearer than start", GL_LINEAR, 2, 10, 1, -1, 1},
      {"linear, beyond end", GL_LINEAR, 2, 10, 1, -12, 0},
      {"linear, behind the eye counts its distance", GL_LINEAR, 2, 10, 1, 4, 0.75},
      {"exp", GL_EXP, 0, 1, 0.2f, -5, std::exp(-1.0)},
      {"exp2", GL_EXP2, 0, 1, 0.1f, -5, std::exp(-0.25)},
  };
  // The colour fogged fragments are blended toward.
  const float fogColour[4] = {0.2f, 0.4f, 0.6f, 1};
  for (const FogCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto drawing = [&] {
      // Depth squeezed so the eye distances used stay inside the clip volume.
      const float squeeze[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 1};
      // Projection z is scaled by 0.01, so z = -12 clips to -0.12 and stays visible; fog reads eye
      // z, which the projection does not touch.
      glMatrixMode(GL_PROJECTION);
      glLoadMatrixf(squeeze);
      glMatrixMode(GL_MODELVIEW);
      glLoadIdentity();
      // glFogi takes the mode as a GLint.
      glFogi(GL_FOG_MODE, GLint(c.mode));
      glFogf(GL_FOG_START, c.start);
      glFogf(GL_FOG_END, c.end);
      glFogf(GL_FOG_DENSITY, c.density);
      glFogfv(GL_FOG_COLOR, fogColour);
      glEnable(GL_FOG);
      // White, so the pixel shows the fog blend alone.
      glColor3f(1, 1, 1);
      screenTriangle(c.eyeZ);
    };
    double rgb[3];
    // GL 1.1 blends f x colour + (1 - f) x fog colour: at f = 0.75, red is 0.75 + 0.25 x 0.2 =
    // 0.8, or 204.
    for (int k = 0; k < 3; ++k) rgb[k] = c.factor + (1 - c.factor) * fogColour[k];
    Pixel layerPixel, desktopPixel;
    // The window centre, at eye (0.016, 0.016).
    drawBoth(drawing, side / 2, side / 2, &layerPixel, &desktopPixel);
    EXPECT_TRUE(nearRgb(layerPixel, toPixel(rgb), 2)) << "against the formula";
    if (desktopPixel[0] >= 0) EXPECT_TRUE(nearRgb(layerPixel, desktopPixel, 2)) << "against desktop GL";
  }
}

// ---------------------------------------------------------------------------
// Eye-linear texture coordinates.

// 16 x 16 texels, texel (i, j) coloured (16i + 8, 16j + 8, 0): the colour
// read back names the texel sampled.
GLuint coordinateTexture() {
  // 48-byte rows; red names the column i and green the row j, so texel (4, 10) reads (72, 168).
  std::vector<unsigned char> texels(16 * 16 * 3);
  for (int j = 0; j < 16; ++j)
    for (int i = 0; i < 16; ++i) {
      texels[(j * 16 + i) * 3] = (unsigned char)(16 * i + 8);
      texels[(j * 16 + i) * 3 + 1] = (unsigned char)(16 * j + 8);
    }
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  // Nearest filtering makes one level enough for completeness and gives each texel's colour
  // exactly, never a blend.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // Stays set in the context for any later upload.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 16, 16, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
  return name;
}

TEST_F(GlesLayer, GeneratesEyeLinearTextureCoordinates) {
  // Eye planes are multiplied by the inverse modelview current when given. Under a translation of
  // 0.5 in x, (1, 0, 0, 0) becomes (1, 0, 0, -0.5); under a scale of (2, 4, 1), (1, 0, 0, 0)
  // becomes (0.5, 0, 0, 0) and (0, 1, 0, 0.25) becomes (0, 0.25, 0, 0.25).
  struct TexGenCase {
    const char* name;
    std::function<void()> setUp;  // runs with the modelview current
    double s[4], t[4];             // the planes expected in eye coordinates
    float textureShift;            // texture-matrix translation in s
  } cases[] = {
      {"default planes: s = x, t = y in the eye", [] {}, {1, 0, 0, 0}, {0, 1, 0, 0}, 0},
      {"the drawing's own modelview leaves eye coordinates as they are",
       [] { glTranslatef(-0.25f, -0.5f, 0); }, {1, 0, 0, 0}, {0, 1, 0, 0}, 0},
      {"planes given under a translation",
       [] {
         // After the plane is given, identity is loaded again, so only the plane carries the
         // translation and the triangle is drawn unmoved.
         glTranslatef(0.5f, 0, 0);
         const float s[4] = {1, 0, 0, 0};
         glTexGenfv(GL_S, GL_EYE_PLANE, s);
         glLoadIdentity();
       },
       {1, 0, 0, -0.5}, {0, 1, 0, 0}, 0},
      {"planes given under a scale",
       [] {
         glScalef(2, 4, 1);
         const float s[4] = {1, 0, 0, 0}, t[4] = {0, 1, 0, 0.25f};
         glTexGenfv(GL_S, GL_EYE_PLANE, s);
         glTexGenfv(GL_T, GL_EYE_PLANE, t);
         glLoadIdentity();
       },
       {0.5, 0, 0, 0}, {0, 0.25, 0, 0.25}, 0},
      {"then the texture matrix", [] {}, {1, 0, 0, 0}, {0, 1, 0, 0}, 0.25f},
  };
  // Three pixels spread over the window; each is drawn and checked on its own.
  const int probes[][2] = {{40, 20}, {10, 50}, {57, 3}};
  for (const TexGenCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& probe : probes) {
      auto drawing = [&] {
        // Made inside the drawing because each run gets a fresh context with no textures.
        coordinateTexture();
        glEnable(GL_TEXTURE_2D);
        // The mode is never set, so generation uses GL 1.1's default eye-linear mode and default
        // planes s = (1, 0, 0, 0) and t = (0, 1, 0, 0).
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        // Applied after generation, so it adds 0.25 to s in the case that sets it.
        glTranslatef(c.textureShift, 0, 0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Runs with the modelview current and at identity, before the triangle is drawn.
        c.setUp();
        glColor3f(1, 1, 1);
        screenTriangle(0);
      };
      // With the identity projection a pixel's centre is its eye x and y.
      double eye[4] = {(probe[0] + 0.5) / (side / 2) - 1, (probe[1] + 0.5) / (side / 2) - 1, 0, 1};
      // The eye z is 0, so the plane's z term drops out. At probe (40, 20) with default planes, s
      // = 0.266 and t = -0.359.
      double s = c.s[0] * eye[0] + c.s[1] * eye[1] + c.s[3] + c.textureShift;
      double t = c.t[0] * eye[0] + c.t[1] * eye[1] + c.t[3];
      // The probes sit well inside a texel, so rounding cannot move them.
      ASSERT_GT(std::fabs(s * 16 - std::round(s * 16)), 0.05);
      ASSERT_GT(std::fabs(t * 16 - std::round(t * 16)), 0.05);
      // C++ % keeps the sign, so adding 16 wraps negatives as GL's default repeat wrap does. At
      // probe (40, 20), s x 16 = 4.25 gives i = 4, and t x 16 = -5.75 floors to -6, giving j = 10:
      // want (72, 168, 0).
      int i = ((int(std::floor(s * 16)) % 16) + 16) % 16, j = ((int(std::floor(t * 16)) % 16) + 16) % 16;
      Pixel want = {16 * i + 8, 16 * j + 8, 0, 255};
      Pixel layerPixel, desktopPixel;
      drawBoth(drawing, probe[0], probe[1], &layerPixel, &desktopPixel);
      // Tolerance 0: a texel off by one shows as a difference of 16.
      EXPECT_TRUE(nearRgb(layerPixel, want, 0)) << "at " << probe[0] << ", " << probe[1];
      if (desktopPixel[0] >= 0) EXPECT_TRUE(nearRgb(layerPixel, desktopPixel, 0)) << "against desktop GL";
    }
  }
}

// ---------------------------------------------------------------------------
// Display lists.

// 1 x 1 textures of one colour.
GLuint plainTexture(unsigned char r, unsigned char g, unsigned char b) {
  // The fourth byte is never read, since the upload takes GL_RGB. The new texture is left bound,
  // and in a fresh context the first two calls return names 1 and 2.
  const unsigned char texel[4] = {r, g, b, 255};
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // A single row, so unpack alignment cannot matter.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, texel);
  return name;
}

// Each case compiles a list, changes state in after, replays it, and checks the pixel, the current
// colour left and that compiling drew nothing.
TEST_F(GlesLayer, ReplaysListsWithTheStateTheyHold) {
  // Static, so the pointer given to glVertexPointer stays valid, and after can overwrite the
  // values to show the list copied them at compile time.
  static float positions[3 * 3];
  // Static for the same lifetime reason as positions.
  static const unsigned int triangle[3] = {0, 1, 2};
  struct ListCase {
    const char* name;
    std::function<void(GLuint other)> body;   // compiled into the list
    std::function<void(GLuint other)> after;  // run between compiling and calling
    Pixel want;
    float currentAfter[3];  // the current colour the replay leaves
  } cases[] = {
      {"a colour set in the list wins over a later one",
       [](GLuint) {
         // The red set in the list beats the green set after compiling, and the replay leaves red
         // current.
         glColor3f(1, 0, 0);
         screenTriangle(0);
       },
       [](GLuint) { glColor3f(0, 1, 0); }, {255, 0, 0, 255}, {1, 0, 0}},
      {"a colour given inside glBegin/glEnd is left current",
       [](GLuint) {
         // Flat shading, set in after and so in force at replay, shows the last vertex's magenta;
         // the last colour given inside the list stays current.
         glBegin(GL_TRIANGLES);
         glColor3f(0, 0, 1);
         glVertex3f(-1, -1, 0);
         glVertex3f(3, -1, 0);
         glColor3f(1, 0, 1);
         glVertex3f(-1, 3, 0);
         glEnd();
       },
       [](GLuint) { glColor3f(0, 1, 0); glShadeModel(GL_FLAT); }, {255, 0, 255, 255}, {1, 0, 1}},
      {"a colour not set in the list is the current one at replay", [](GLuint) { screenTriangle(0); },
       [](GLuint) { glColor3f(0, 0, 1); }, {0, 0, 255, 255}, {0, 0, 1}},
      {"matrix calls apply to the matrix current at replay",
       [](GLuint) {
         // Compiled as a multiply, not a result: with after's -2 the net translation at replay is
         // zero and the triangle covers the probe. Applied to identity instead, the triangle would
         // start at x = 1, past the probe.
         glTranslatef(2, 0, 0);
         screenTriangle(0);
       },
       [](GLuint) {
         // Loads the modelview's identity, so only after's -2 and the list's +2 remain.
         glLoadIdentity();
         glTranslatef(-2, 0, 0);
         glColor3f(1, 1, 1);
       },
       {255, 255, 255, 255}, {1, 1, 1}},
      {"the texture bound in the list, whatever is bound later",
       [](GLuint) {
         // Binds name 1, red under modulate with white; after binds 2, green, but the replay's
         // bind wins.
         glBindTexture(GL_TEXTURE_2D, 1);
         glEnable(GL_TEXTURE_2D);
         screenTriangle(0);
       },
       [](GLuint) {
         glBindTexture(GL_TEXTURE_2D, 2);
         glColor3f(1, 1, 1);
       },
       {255, 0, 0, 255}, {1, 1, 1}},
      {"capabilities set in the list override later ones",
       [](GLuint) {
         // The list's disable beats after's enable; with blending on, GL_ZERO and GL_ZERO would
         // leave the pixel black.
         glDisable(GL_BLEND);
         screenTriangle(0);
       },
       [](GLuint) {
         glEnable(GL_BLEND);
         glBlendFunc(GL_ZERO, GL_ZERO);
         glColor3f(1, 1, 0);
       },
       {255, 255, 0, 255}, {1, 1, 0}},
      {"client arrays are read when the list is made",
       [](GLuint) {
         // Filled inside the body, so the arrays hold the corners while glDrawElements is
         // compiled.
         const float corners[9] = {-1, -1, 0, 3, -1, 0, -1, 3, 0};
         memcpy(positions, corners, sizeof corners);
         glEnableClientState(GL_VERTEX_ARRAY);
         glVertexPointer(3, GL_FLOAT, 0, positions);
         glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, triangle);
       },
       [](GLuint) {
         // Any value of 5 is outside the clip volume, so a replay that read the arrays again would
         // draw nothing.
         for (float& p : positions) p = 5;  // off screen, were they read again
         glColor3f(0, 1, 1);
       },
       {0, 255, 255, 255}, {0, 1, 1}},
      {"a list called from a list runs as it is at replay",
       [](GLuint other) {
         // Called by name: after redefines `other` to green, and the replay runs that new body,
         // not the red one from compile time.
         glCallList(other);
         screenTriangle(0);
       },
       [](GLuint other) {
         glNewList(other, GL_COMPILE);
         glColor3f(0, 1, 0);
         glEndList();
       },
       {0, 255, 0, 255}, {0, 1, 0}},
  };
  // The drawing runs on the layer, then on desktop GL for the pixel alone.
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Read right after glEndList: GL_COMPILE must not draw, so this stays the black clear colour.
    Pixel duringCompile = {0, 0, 0, 0};
    auto drawing = [&] {
      // Textures 1 (red) and 2 (green) by name.
      plainTexture(255, 0, 0);
      plainTexture(0, 255, 0);
      // Texture 0 is bound and grey is current when compiling starts, so the list's own choices
      // must account for each result.
      glBindTexture(GL_TEXTURE_2D, 0);
      glColor3f(0.5f, 0.5f, 0.5f);
      // glGenLists returns consecutive names, so other is list + 1.
      GLuint list = glGenLists(2), other = list + 1;
      // other starts as a red-colour list and keeps that body unless after redefines it.
      glNewList(other, GL_COMPILE);
      glColor3f(1, 0, 0);
      glEndList();
      glNewList(list, GL_COMPILE);
      c.body(other);
      glEndList();
      duringCompile = readPixel(side / 4, side / 4);
      c.after(other);
      glCallList(list);
      // Both lists are deleted each run, since the context is discarded anyway.
      glDeleteLists(list, 2);
    };
    Pixel layerPixel, desktopPixel;
    // Not drawBoth: the current colour must be read from the layer's context before useDesktop
    // replaces it.
    useLayer();
    drawing();
    layerPixel = readPixel(side / 4, side / 4);
    float current[4];
    // The current colour the replay leaves, checked against currentAfter.
    glGetFloatv(GL_CURRENT_COLOR, current);
    EXPECT_TRUE(nearRgb(duringCompile, {0, 0, 0, 255}, 0)) << "GL_COMPILE drew";
    EXPECT_TRUE(nearRgb(layerPixel, c.want, 1));
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(current[k], c.currentAfter[k]) << "current colour " << k;
    // Desktop GL is compared on the pixel alone.
    if (useDesktop()) {
      drawing();
      desktopPixel = readPixel(side / 4, side / 4);
      EXPECT_TRUE(nearRgb(layerPixel, desktopPixel, 1)) << "against desktop GL";
    }
  }
}

// ---------------------------------------------------------------------------
// The attribute stack.

TEST_F(GlesLayer, PopsBackTheGroupsPushed) {
  // restored false means the change survives the pop because the mask lacks its group, so the
  // triangle must not come back white.
  struct AttribCase {
    const char* name;
    GLbitfield mask;
    std::function<void()> change;
    bool restored;  // the white triangle comes back as drawn before the change
  } cases[] = {
      {"current colour", GL_CURRENT_BIT, [] { glColor3f(0, 0, 1); }, true},
      {"enables", GL_ENABLE_BIT, [] { glEnable(GL_LIGHTING); }, true},
      {"lighting under the lighting bit", GL_LIGHTING_BIT, [] { glEnable(GL_LIGHTING); }, true},
      {"lighting is not a colour-buffer attribute", GL_COLOR_BUFFER_BIT, [] { glEnable(GL_LIGHTING); }, false},
      {"colour mask", GL_COLOR_BUFFER_BIT, [] { glColorMask(GL_FALSE, GL_TRUE, GL_FALSE, GL_TRUE); }, true},
      {"blending", GL_COLOR_BUFFER_BIT,
       [] {
         // Blending to zero would turn the triangle black if the pop missed it.
         glEnable(GL_BLEND);
         glBlendFunc(GL_ZERO, GL_ZERO);
       },
       true},
      {"the colour mask is not a current attribute", GL_CURRENT_BIT,
       [] { glColorMask(GL_FALSE, GL_TRUE, GL_FALSE, GL_TRUE); }, false},
      {"depth test and function", GL_DEPTH_BUFFER_BIT,
       [] {
         // GL_NEVER passes no fragment, so the triangle would vanish.
         glEnable(GL_DEPTH_TEST);
         glDepthFunc(GL_NEVER);
       },
       true},
      {"viewport", GL_VIEWPORT_BIT, [] { glViewport(0, 0, 1, 1); }, true},
      {"scissor box and test", GL_SCISSOR_BIT,
       [] {
         // A 1 x 1 box excludes the probe at (16, 16).
         glEnable(GL_SCISSOR_TEST);
         glScissor(0, 0, 1, 1);
       },
       true},
      {"polygon mode", GL_POLYGON_BIT, [] { glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); }, true},
      {"fog", GL_FOG_BIT,
       [] {
         glEnable(GL_FOG);
         glFogi(GL_FOG_MODE, GL_LINEAR);
       },
       true},
      {"texture binding and enable", GL_TEXTURE_BIT,
       [] {
         // Texture 1, red, modulated by white would turn the triangle red.
         glBindTexture(GL_TEXTURE_2D, 1);
         glEnable(GL_TEXTURE_2D);
       },
       true},
      {"everything at once", GL_ALL_ATTRIB_BITS,
       [] {
         glColor3f(0, 0, 1);
         glEnable(GL_LIGHTING);
         // A 1 x 1 viewport squeezes the triangle into pixel (0, 0).
         glViewport(0, 0, 1, 1);
         glEnable(GL_FOG);
         // Outlines alone would leave the probe, inside the triangle, black.
         glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
         glBindTexture(GL_TEXTURE_2D, 1);
         glEnable(GL_TEXTURE_2D);
       },
       true},
  };
  for (const AttribCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Texture 1 is made and unbound first, so the cases that bind it find a red texture. The
    // triangle is drawn white after the pop, so any surviving change shows.
    auto drawing = [&] {
      plainTexture(255, 0, 0);
      glBindTexture(GL_TEXTURE_2D, 0);
      glColor3f(1, 1, 1);
      glPushAttrib(c.mask);
      c.change();
      glPopAttrib();
      screenTriangle(0);
    };
    Pixel layerPixel, desktopPixel;
    drawBoth(drawing, side / 4, side / 4, &layerPixel, &desktopPixel);
    // Exact white. A surviving lighting change gives about 10 per channel from the scene ambient
    // alone; the colour mask gives (0, 255, 0).
    if (c.restored) EXPECT_TRUE(nearRgb(layerPixel, {255, 255, 255, 255}, 0));
    else EXPECT_FALSE(nearRgb(layerPixel, {255, 255, 255, 255}, 0));
    if (desktopPixel[0] >= 0) EXPECT_TRUE(nearRgb(layerPixel, desktopPixel, 1)) << "against desktop GL";
  }
}

// Viewport and scissor queries after a pop must return the pushed values, not the ones set inside
// the push.
TEST_F(GlesLayer, AnswersViewportAndScissorFromItsRecordAfterAPop) {
  glViewport(1, 2, 30, 40);
  glScissor(3, 4, 5, 6);
  glPushAttrib(GL_VIEWPORT_BIT | GL_SCISSOR_BIT);
  glViewport(0, 0, 8, 8);
  glScissor(0, 0, 9, 9);
  // Pops the one pushed entry.
  glPopAttrib();
  GLint viewport[4], box[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetIntegerv(GL_SCISSOR_BOX, box);
  EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{1, 2, 30, 40}));
  EXPECT_EQ(std::vector<GLint>(box, box + 4), (std::vector<GLint>{3, 4, 5, 6}));
  // The stack is empty now, so this pop fails and changes nothing.
  glPopAttrib();
  // The error is reported once; reading it clears it, so the next read is GL_NO_ERROR.
  EXPECT_EQ(glGetError(), GLenum(GL_STACK_UNDERFLOW));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// ---------------------------------------------------------------------------
// Element indices.

TEST_F(GlesLayer, DrawsElementsWithIndicesPastSixteenBits) {
  // 70000 vertices all off screen but three: the screen triangle sits at
  // 65536..65538 for 32-bit indices, at 200..202 for 8 and 16-bit ones.
  static std::vector<float> positions(70000 * 3, 5.0f);
  // The triangle covering the whole window, copied to both index ranges.
  const float corners[9] = {-1, -1, 0, 3, -1, 0, -1, 3, 0};
  // 65536 is the first index past 16 bits: cut to 16 bits, 65536 to 65538 become 0 to 2, which
  // hold 5.0 and fall off screen, leaving the probe black.
  memcpy(&positions[65536 * 3], corners, sizeof corners);
  memcpy(&positions[200 * 3], corners, sizeof corners);
  // The three index types point at the same corners, copied to two places.
  const unsigned int wide[3] = {65536, 65537, 65538};
  const unsigned short narrow[3] = {200, 201, 202};
  const unsigned char bytes[3] = {200, 201, 202};
  struct IndexCase {
    const char* name;
    GLenum type;
    const void* indices;
    // Compiles the draw into a list and replays it, so copying indices at compile time is covered
    // as well.
    bool inList;
    bool without32BitIndices;  // as on an ES 2 context lacking them
  } cases[] = {
      {"32-bit", GL_UNSIGNED_INT, wide, false, false},
      {"32-bit in a list", GL_UNSIGNED_INT, wide, true, false},
      {"32-bit, written out where ES lacks them", GL_UNSIGNED_INT, wide, false, true},
      {"32-bit in a list, written out where ES lacks them", GL_UNSIGNED_INT, wide, true, true},
      {"16-bit", GL_UNSIGNED_SHORT, narrow, false, false},
      {"8-bit in a list", GL_UNSIGNED_BYTE, bytes, true, false},
  };
  // Every case must draw a yellow pixel and raise no error.
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto drawing = [&] {
      glColor3f(1, 1, 0);
      glEnableClientState(GL_VERTEX_ARRAY);
      glVertexPointer(3, GL_FLOAT, 0, positions.data());
      GLuint list = 0;
      if (c.inList) {
        list = glGenLists(1);
        glNewList(list, GL_COMPILE);
      }
      glDrawElements(GL_TRIANGLES, 3, c.type, c.indices);
      if (c.inList) {
        glEndList();
        glCallList(list);
        glDeleteLists(list, 1);
      }
      glDisableClientState(GL_VERTEX_ARRAY);
    };
    useLayer();
    // Set after useLayer starts the layer, so it holds for this case alone; the next useLayer
    // starts afresh. The 32-bit indices must then reach the screen without 32-bit element support.
    if (c.without32BitIndices) ctx->elementIndexUint = false;
    drawing();
    // Exact yellow: only the three corners at the indexed positions are on screen.
    EXPECT_TRUE(nearRgb(readPixel(side / 4, side / 4), {255, 255, 0, 255}, 0));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
}

// ---------------------------------------------------------------------------
// Flat shading and outlines.

TEST_F(GlesLayer, FlatShadingTakesTheProvokingVertexColour) {
  // The colour of vertex i is row i, so a probe's colour names its provoking vertex.
  const float colours[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {1, 1, 0}, {0, 1, 1}};
  // Row 32's centre is at y = 32.5 / 32 - 1 = 1 / 64, so lines drawn at this y run along row 32.
  const float row = 1.0f / side;  // the centre of pixel row side / 2
  struct Probe {
    int x, y;
    // -1 wants the black of the clear, as in the middle of the outlined quad.
    int vertex;  // whose colour shows there; -1 for none
  };
  // Strip triangles (0, 1, 2) and (1, 2, 3) show colours 2 and 3; fan triangles (0, 1, 2) and (0,
  // 2, 3) show 2 and 3; the quad strip's two quads end with vertices 3 and 5.
  struct FlatCase {
    const char* name;
    GLenum mode;
    std::vector<std::array<float, 2>> vertices;
    std::vector<Probe> probes;
    // The outlined quad's corners are at window x and y 16.5 and 48.5, pixel centres, so its edges
    // run through columns and rows 16 and 48 and leave pixel 32 black.
    bool outlined;
  } cases[] = {
      {"triangles: the third", GL_TRIANGLES, {{-1, -1}, {3, -1}, {-1, 3}}, {{16, 16, 2}}, false},
      {"triangle strip: the newest", GL_TRIANGLE_STRIP, {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}},
       {{12, 12, 2}, {52, 52, 3}}, false},
      {"triangle fan: the newest", GL_TRIANGLE_FAN, {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}},
       {{52, 12, 2}, {12, 52, 3}}, false},
      {"quads: the fourth", GL_QUADS, {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}, {{32, 32, 3}}, false},
      {"quad strip: the last of each quad", GL_QUAD_STRIP,
       {{-1, -1}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 1}}, {{16, 32, 3}, {48, 32, 5}}, false},
      {"polygon: the first", GL_POLYGON, {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}, {{32, 32, 0}}, false},
      {"lines: the second of each", GL_LINES, {{-1, row}, {1, row}}, {{32, 32, 1}}, false},
      {"line strip: the end of each segment", GL_LINE_STRIP, {{-1, row}, {0, row}, {1, row}},
       {{16, 32, 1}, {48, 32, 2}}, false},
      {"outlined quad: edges only, in the fourth's colour", GL_QUADS,
       {{-0.5f + row, -0.5f + row}, {0.5f + row, -0.5f + row}, {0.5f + row, 0.5f + row}, {-0.5f + row, 0.5f + row}},
       {{16, 32, 3}, {32, 16, 3}, {32, 32, -1}}, true},
  };
  for (const FlatCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Probe& probe : c.probes) {
      auto drawing = [&] {
        glShadeModel(GL_FLAT);
        // Three pixels wide, so a line through a row of centres always covers that row.
        glLineWidth(3);
        if (c.outlined) glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        glBegin(c.mode);
        for (size_t i = 0; i < c.vertices.size(); ++i) {
          glColor3f(colours[i][0], colours[i][1], colours[i][2]);
          glVertex2f(c.vertices[i][0], c.vertices[i][1]);
        }
        glEnd();
      };
      Pixel want = {0, 0, 0, 255};
      if (probe.vertex >= 0)
        for (int k = 0; k < 3; ++k) want[k] = int(colours[probe.vertex][k] * 255);
      Pixel layerPixel, desktopPixel;
      drawBoth(drawing, probe.x, probe.y, &layerPixel, &desktopPixel);
      EXPECT_TRUE(nearRgb(layerPixel, want, 0)) << "at " << probe.x << ", " << probe.y;
      if (desktopPixel[0] >= 0) EXPECT_TRUE(nearRgb(layerPixel, desktopPixel, 0)) << "against desktop GL";
    }
  }
}

// Each probe is checked against the barycentric blend of the corners, or against the one constant
// colour.
TEST_F(GlesLayer, SmoothShadingBlendsVertexColours) {
  // Red, green and blue corners; constant colours given once before glBegin
  // go to the shader as they are.
  struct SmoothCase {
    const char* name;
    bool perVertex;
  } cases[] = {{"colours per vertex", true}, {"one colour before glBegin", false}};
  const int probes[][2] = {{8, 8}, {40, 8}, {8, 40}, {20, 20}};
  for (const SmoothCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& probe : probes) {
      auto drawing = [&] {
        glShadeModel(GL_SMOOTH);
        // The constant case gives no colour inside glBegin, so all three vertices take this one.
        glColor3f(0.25f, 0.5f, 0.75f);
        glBegin(GL_TRIANGLES);
        if (c.perVertex) glColor3f(1, 0, 0);
        glVertex2f(-1, -1);
        if (c.perVertex) glColor3f(0, 1, 0);
        glVertex2f(3, -1);
        if (c.perVertex) glColor3f(0, 0, 1);
        glVertex2f(-1, 3);
        glEnd();
      };
      // Barycentric weights of the pixel centre in the triangle above.
      double x = (probe[0] + 0.5) / (side / 2) - 1, y = (probe[1] + 0.5) / (side / 2) - 1;
      // Green's vertex is at x = 3 and blue's at y = 3, so x + 1 = 4 wGreen and y + 1 = 4 wBlue.
      // At probe (20, 20), wGreen = wBlue = 0.160 and wRed = 0.680, giving (173, 41, 41).
      double wGreen = (x + 1) / 4, wBlue = (y + 1) / 4, wRed = 1 - wGreen - wBlue;
      double perVertex[3] = {wRed, wGreen, wBlue}, constant[3] = {0.25, 0.5, 0.75};
      Pixel layerPixel, desktopPixel;
      drawBoth(drawing, probe[0], probe[1], &layerPixel, &desktopPixel);
      // Two steps allowed against the formula, one against desktop GL.
      EXPECT_TRUE(nearRgb(layerPixel, toPixel(c.perVertex ? perVertex : constant), 2))
          << "at " << probe[0] << ", " << probe[1];
      if (desktopPixel[0] >= 0) EXPECT_TRUE(nearRgb(layerPixel, desktopPixel, 1)) << "against desktop GL";
    }
  }
}

// Checks that culling removes the outline of the clockwise square and keeps the other's edges.
TEST_F(GlesLayer, OutlinesSkipCulledPolygons) {
  // Two outlined squares side by side, the left one wound clockwise (a
  // back face), with back faces culled: only the right one's edges show.
  auto drawing = [] {
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glEnable(GL_CULL_FACE);
    glLineWidth(3);
    glColor3f(1, 1, 1);
    // The e offset puts each edge on a pixel centre: x = -0.75 + e lands at window 8.5, so the
    // squares' edges run through columns 8, 24, 40 and 56.
    const float e = 1.0f / side;
    glBegin(GL_QUADS);
    // Up, right, then down: clockwise, a back face.
    glVertex2f(-0.75f + e, -0.5f + e);
    glVertex2f(-0.75f + e, 0.5f + e);
    glVertex2f(-0.25f + e, 0.5f + e);
    glVertex2f(-0.25f + e, -0.5f + e);
    // Right, up, then left: counter-clockwise, a front face.
    glVertex2f(0.25f + e, -0.5f + e);
    glVertex2f(0.75f + e, -0.5f + e);
    glVertex2f(0.75f + e, 0.5f + e);
    glVertex2f(0.25f + e, 0.5f + e);
    glEnd();
  };
  struct Probe {
    int x, y;
    bool lit;
  } probes[] = {{8, 32, false}, {16, 32, false}, {40, 32, true}, {56, 32, true}, {48, 32, false}};
  for (const Probe& probe : probes) {
    Pixel layerPixel, desktopPixel;
    drawBoth(drawing, probe.x, probe.y, &layerPixel, &desktopPixel);
    // Only red is checked for being full on, since the lines are white.
    EXPECT_EQ(layerPixel[0] == 255, probe.lit) << "at " << probe.x << ", " << probe.y << ": " << show(layerPixel);
    if (desktopPixel[0] >= 0) EXPECT_TRUE(nearRgb(layerPixel, desktopPixel, 0)) << "against desktop GL";
  }
}

// Column 30, the line's middle, is checked across rows, and row 32 near both ends, against a
// coverage model.
TEST_F(GlesLayer, SmoothLinesFadeOverTheirLastPixel) {
  // A white line added onto black from pixel centre (10, y) to (50, y): each
  // pixel shows its coverage, full within half the width (and half the
  // length) of the middle and falling to nothing over the next pixel.
  struct LineCase {
    float width, offset;  // offset: the line's distance above row 32's centre
  } cases[] = {{1, 0}, {1, 0.25f}, {2, 0}, {2, 0.25f}, {5, 0.25f}};
  for (const LineCase& c : cases) {
    SCOPED_TRACE("width " + std::to_string(c.width) + ", offset " + std::to_string(c.offset));
    auto drawing = [&] {
      glEnable(GL_LINE_SMOOTH);
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE);
      glLineWidth(c.width);
      glColor3f(1, 1, 1);
      // Window y 32.5 plus the offset, turned into clip space; the ends sit at window x 10.5 and
      // 50.5, 40 pixels apart around 30.5.
      float y = (32.5f + c.offset) / (side / 2) - 1;
      glBegin(GL_LINES);
      glVertex2f(10.5f / (side / 2) - 1, y);
      glVertex2f(50.5f / (side / 2) - 1, y);
      glEnd();
    };
    // At width 1 and offset 0.25, row 32 is 0.25 away (0.5 + 0.5 - 0.25 = 0.75, or 191), row 33 is
    // 0.75 away (64) and row 31 is 1.25 away (0). Along the line, pixel 10 is 20 from the middle
    // (0.5) and pixel 9 is 21 from it (0).
    auto coverage = [&](int x, int y) {
      double across = std::fabs(y + 0.5 - (32.5 + c.offset)), along = std::fabs(x + 0.5 - 30.5);
      return std::fmin(std::fmax(c.width / 2 + 0.5 - across, 0.0), 1.0) *
             std::fmin(std::fmax(20 + 0.5 - along, 0.0), 1.0);
    };
    std::vector<std::array<int, 2>> probes;
    // Twelve rows around the line, enough to reach width 5's fade on both sides.
    for (int y = 27; y <= 38; ++y) probes.push_back({30, y});
    for (int x : {8, 9, 10, 11, 49, 50, 51, 52}) probes.push_back({x, 32});
    useLayer();
    drawing();
    std::vector<Pixel> layerPixels;
    for (const auto& p : probes) layerPixels.push_back(readPixel(p[0], p[1]));
    // The layer's pixels were stored first, since this replaces the layer's context.
    bool desktop = useDesktop();
    if (desktop) drawing();
    for (size_t i = 0; i < probes.size(); ++i) {
      double grey = 255 * coverage(probes[i][0], probes[i][1]);
      const double rgb[3] = {grey / 255, grey / 255, grey / 255};
      EXPECT_TRUE(nearRgb(layerPixels[i], toPixel(rgb), 2)) << "at " << probes[i][0] << ", " << probes[i][1];
      // readPixel reads from the desktop context, now current.
      if (desktop)
        EXPECT_TRUE(nearRgb(layerPixels[i], readPixel(probes[i][0], probes[i][1]), 2))
            << "against desktop GL at " << probes[i][0] << ", " << probes[i][1];
    }
  }
}

// ---------------------------------------------------------------------------
// Texture environments.

TEST_F(GlesLayer, CombinesTextureAndColourByTheEnvironment) {
  // Drawn with blending (source alpha, zero), so the pixel shows the
  // fragment's colour times its alpha.
  const double colour[4] = {1, 0.5, 1, 0.5};
  // Each environment's expected pixel follows GL 1.1's texture formulas.
  const double texel[4] = {0.5, 1, 0.25, 0.5};
  struct EnvCase {
    const char* name;
    GLint mode;
    bool alphaTexture;
    // In decal with RGBA, C = Cf(1 - At) + Ct At gives (0.75, 0.75, 0.625) with alpha 0.5, and the
    // blend draws (96, 96, 80); modulate with RGBA gives alpha 0.5 x 0.5 = 0.25.
    bool complete;  // false: a mipmap filter with level 0 alone
    double want[4];
  } cases[] = {
      {"modulate, RGB", GL_MODULATE, false, true, {0.5, 0.5, 0.25, 0.5}},
      {"modulate, RGBA", GL_MODULATE, true, true, {0.5, 0.5, 0.25, 0.25}},
      {"replace, RGB: the colour's alpha", GL_REPLACE, false, true, {0.5, 1, 0.25, 0.5}},
      {"replace, RGBA", GL_REPLACE, true, true, {0.5, 1, 0.25, 0.5}},
      {"decal, RGBA: blended by the texel's alpha", GL_DECAL, true, true, {0.75, 0.75, 0.625, 0.5}},
      {"decal, RGB: the texel", GL_DECAL, false, true, {0.5, 1, 0.25, 0.5}},
      {"an incomplete texture draws untextured", GL_MODULATE, false, false, {1, 0.5, 1, 0.5}},
  };
  for (const EnvCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto drawing = [&] {
      unsigned char bytes[4];
      for (int k = 0; k < 4; ++k) bytes[k] = (unsigned char)std::lround(texel[k] * 255);
      GLuint name = 0;
      glGenTextures(1, &name);
      glBindTexture(GL_TEXTURE_2D, name);
      // A mipmap minification filter with level 0 alone leaves the texture incomplete, and GL then
      // draws as if texturing were off.
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, c.complete ? GL_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      // 2 x 2 of the one texel: level 0 alone is not a whole mipmap chain.
      std::vector<unsigned char> rgba, rgb;
      for (int i = 0; i < 4; ++i) {
        rgba.insert(rgba.end(), bytes, bytes + 4);
        rgb.insert(rgb.end(), bytes, bytes + 3);
      }
      // The case's alphaTexture picks between RGBA and RGB uploads; an RGB texture's alpha is 1.
      if (c.alphaTexture) glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
      else glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
      glEnable(GL_TEXTURE_2D);
      glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, c.mode);
      glEnable(GL_BLEND);
      // Source times its alpha, destination times zero: the pixel is colour x alpha.
      glBlendFunc(GL_SRC_ALPHA, GL_ZERO);
      glColor4f(float(colour[0]), float(colour[1]), float(colour[2]), float(colour[3]));
      screenTriangle(0);
    };
    double rgb[3];
    // The same product as the blend, worked out on the CPU.
    for (int k = 0; k < 3; ++k) rgb[k] = c.want[k] * c.want[3];
    Pixel layerPixel, desktopPixel;
    drawBoth(drawing, side / 4, side / 4, &layerPixel, &desktopPixel);
    EXPECT_TRUE(nearRgb(layerPixel, toPixel(rgb), 2)) << "against the formula";
    if (desktopPixel[0] >= 0) EXPECT_TRUE(nearRgb(layerPixel, desktopPixel, 2)) << "against desktop GL";
  }
}

// The lines' middles and summed coverage are compared against the projected cut segments and
// against desktop GL.
TEST_F(GlesLayer, SmoothLinesReachingBehindTheEyeAreCutAtTheNearPlane) {
  // Wide smooth lines in perspective from in front of the eye to behind
  // it: only the part in front shows, pointing the way it runs.
  auto drawing = [] {
    glMatrixMode(GL_PROJECTION);
    // A fresh context's projection is identity, so this perspective is the whole projection.
    gluPerspective(60.0, 1.0, 0.5, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glLineWidth(3);
    glColor3f(1, 1, 1);
    glBegin(GL_LINES);
    // From z = -3 to +2, the line meets z = -0.5 halfway, at x = -0.5 + 2.5 x 0.5 = 0.75.
    glVertex3f(-0.5f, 0.3f, -3);
    glVertex3f(2, 0.3f, 2);
    // From z = +1 to -4, the line meets z = -0.5 three tenths along, at x = 0.5 - 1.5 x 0.3 =
    // 0.05.
    glVertex3f(0.5f, -0.6f, 1);  // behind first
    glVertex3f(-1, -0.6f, -4);
    glEnd();
  };
  useLayer();
  drawing();
  // Rows from the bottom, four bytes per pixel, for both readbacks.
  std::vector<unsigned char> layerPixels(side * side * 4), desktopPixels(layerPixels.size());
  glReadPixels(0, 0, side, side, GL_RGBA, GL_UNSIGNED_BYTE, layerPixels.data());
  // Skips only after the layer has drawn and been read.
  if (!useDesktop()) GTEST_SKIP() << "no desktop GL to compare with";
  drawing();
  glReadPixels(0, 0, side, side, GL_RGBA, GL_UNSIGNED_BYTE, desktopPixels.data());
  // Each line's middle, weighted by coverage: across columns for the flat
  // one (upper half), across rows for the steep one (lower left quarter).
  auto middle = [&](const std::vector<unsigned char>& pixels, bool byColumn, int at, int from, int to,
                    double* total) {
    double sum = 0, weighted = 0;
    for (int i = from; i < to; ++i) {
      // Red alone: byColumn walks the rows of column `at`, otherwise the columns of row `at`.
      int v = byColumn ? pixels[(i * side + at) * 4] : pixels[(at * side + i) * 4];
      sum += v;
      weighted += v * (i + 0.5);
    }
    *total = sum;
    // -1 when the cut holds no coverage at all.
    return sum > 0 ? weighted / sum : -1.0;
  };
  // Where the lines are: each from its point in front to where it meets the
  // near plane (z = -0.5 in the eye), projected to the window.
  auto project = [](double x, double y, double z, double* window) {
    // f = 1 / tan 30 degrees = 1.732 for a 60-degree view: (-0.5, 0.3, -3) maps to window (22.8,
    // 37.5).
    double f = 1 / std::tan(30 * M_PI / 180);
    window[0] = (f * x / -z + 1) * (side / 2);
    window[1] = (f * y / -z + 1) * (side / 2);
  };
  // Each line runs from its point in front to where it meets the near plane, in window
  // coordinates.
  double flat[2][2], steep[2][2];
  project(-0.5, 0.3, -3, flat[0]);
  project(0.75, 0.3, -0.5, flat[1]);
  project(-1, -0.6, -4, steep[0]);
  project(0.05, -0.6, -0.5, steep[1]);
  struct Cut {
    // byColumn cuts down a column, for the flat line; otherwise across a row, for the steep one.
    bool byColumn;
    int at, from, to;
    const double (*line)[2];
  } cuts[] = {{true, 30, 32, side, flat},        {true, 45, 32, side, flat},      {true, 60, 32, side, flat},
              {false, 4, 0, side / 2, steep},    {false, 12, 0, side / 2, steep}, {false, 20, 0, side / 2, steep}};
  for (const Cut& cut : cuts) {
    SCOPED_TRACE((cut.byColumn ? "column " : "row ") + std::to_string(cut.at));
    const double(*l)[2] = cut.line;
    // Pixel centres, hence the half added to the cut's index.
    double dx = l[1][0] - l[0][0], dy = l[1][1] - l[0][1], length = std::hypot(dx, dy), at = cut.at + 0.5;
    // The middle where the cut crosses, and the coverage summed along the
    // cut: the width (3) stretched by the slant, in 255ths.
    double wantMiddle = cut.byColumn ? l[0][1] + (at - l[0][0]) * dy / dx : l[0][0] + (at - l[0][1]) * dx / dy;
    // A cut through a slanted line crosses width x length / |dx| pixels, so a horizontal line sums
    // 3 x 255 = 765 and any slant sums more.
    double wantTotal = 255 * 3 * length / std::fabs(cut.byColumn ? dx : dy);
    double layerTotal, desktopTotal;
    double layerMiddle = middle(layerPixels, cut.byColumn, cut.at, cut.from, cut.to, &layerTotal);
    double desktopMiddle = middle(desktopPixels, cut.byColumn, cut.at, cut.from, cut.to, &desktopTotal);
    // The layer must find the middle within 0.15 of a pixel and the total within 5 per cent.
    EXPECT_NEAR(layerMiddle, wantMiddle, 0.15);
    EXPECT_NEAR(layerTotal, wantTotal, wantTotal * 0.05);
    // The desktop driver interpolates the coverage in perspective, so its
    // lines wander a little about the same place.
    EXPECT_NEAR(layerMiddle, desktopMiddle, 0.5) << "against desktop GL";
    // A quarter of the expected total against desktop GL.
    EXPECT_NEAR(layerTotal, desktopTotal, wantTotal * 0.25) << "against desktop GL";
  }
}

// ---------------------------------------------------------------------------
// Mipmaps and texture queries.

TEST(GluImages, PicksPowersOfTwoAsGluDoes) {
  // The nearest power of two, ties going up: 3 gives 4, 6 gives 8, 12 gives 16; 80 is nearer 64
  // and 100 nearer 128.
  const int cases[][2] = {{1, 1}, {2, 2}, {3, 4}, {5, 4}, {6, 8}, {7, 8}, {12, 16}, {80, 64}, {100, 128}, {256, 256}};
  for (const auto& c : cases) EXPECT_EQ(mipmapSide(c[0]), c[1]) << c[0];
}

TEST(GluImages, HalvesByRoundedAverages) {
  // 2 x 2 RGB to one texel: (a + b + c + d + 2) / 4 per component.
  const unsigned char square[12] = {0, 10, 255, 1, 10, 255, 2, 11, 0, 2, 11, 0};
  unsigned char one[3];
  // Arguments are components, width, height, input and output. Red is (0 + 1 + 2 + 2 + 2) / 4 = 1,
  // green 44 / 4 = 11 and blue 512 / 4 = 128.
  halveImage(3, 2, 2, square, one);
  EXPECT_EQ(std::vector<int>(one, one + 3), (std::vector<int>{(0 + 1 + 2 + 2 + 2) / 4, (42 + 2) / 4, (510 + 2) / 4}));
  // A single row halves in pairs.
  const unsigned char rowIn[4] = {10, 13, 200, 201};
  unsigned char rowOut[2];
  // The expected values are each pair's sum halved and rounded down: (10 + 13) / 2 = 11 and (200 +
  // 201) / 2 = 200.
  halveImage(1, 4, 1, rowIn, rowOut);
  EXPECT_EQ(std::vector<int>(rowOut, rowOut + 2), (std::vector<int>{11, 200}));
}

// For each size, the layer's level sizes and expected texels are compared with desktop GLU's
// levels.
TEST_F(GlesLayer, BuildsMipmapsAsGluDoes) {
  // An odd-sized image, scaled to a power of two first, then halved level by
  // level; each level against the system GLU's, read back on desktop GL.
  struct MipmapCase {
    int width, height;
  } cases[] = {{8, 4}, {6, 3}, {5, 7}, {1, 6}};
  for (const MipmapCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    std::vector<unsigned char> image(size_t(c.width) * c.height * 3);
    // Varied bytes, so averages of neighbours differ from level to level.
    for (size_t i = 0; i < image.size(); ++i) image[i] = (unsigned char)((i * 97 + i / 7 * 31) % 256);
    // The layer's levels: sizes from its record, texels from its arithmetic.
    useLayer();
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Zero is GLU's success.
    ASSERT_EQ(gluBuild2DMipmaps(GL_TEXTURE_2D, 3, c.width, c.height, GL_RGB, GL_UNSIGNED_BYTE, image.data()), 0);
    std::vector<std::array<int, 2>> layerSizes;
    // Stops at the first level with width 0, at most 16 levels.
    for (int level = 0; level < 16; ++level) {
      GLint w = 0, h = 0;
      glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
      glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
      if (w == 0) break;
      layerSizes.push_back({w, h});
    }
    std::vector<std::vector<unsigned char>> layerLevels;
    // 6 x 3 scales to 8 x 4, then halves to 4 x 2, 2 x 1 and 1 x 1: four levels. 1 x 6 gives 1 x
    // 8, 1 x 4, 1 x 2 and 1 x 1.
    int w = mipmapSide(c.width), h = mipmapSide(c.height);
    std::vector<unsigned char> level(size_t(w) * h * 3);
    scaleImage(3, c.width, c.height, image.data(), w, h, level.data());
    for (;;) {
      layerLevels.push_back(level);
      if (w == 1 && h == 1) break;
      // A side already at 1 stays 1 while the other keeps halving.
      int hw = w > 1 ? w / 2 : 1, hh = h > 1 ? h / 2 : 1;
      std::vector<unsigned char> half(size_t(hw) * hh * 3);
      halveImage(3, w, h, level.data(), half.data());
      level.swap(half);
      w = hw;
      h = hh;
    }
    // The layer must report exactly as many levels as the halving made.
    ASSERT_EQ(layerSizes.size(), layerLevels.size());
    // The comparison needs desktop GL; the next case starts with useLayer anyway.
    if (!useDesktop()) continue;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Rows of 3 x width bytes, 3 at width 1, are not multiples of four, so readback is packed
    // tight.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    ASSERT_EQ(gluBuild2DMipmaps(GL_TEXTURE_2D, 3, c.width, c.height, GL_RGB, GL_UNSIGNED_BYTE, image.data()), 0);
    for (size_t l = 0; l < layerSizes.size(); ++l) {
      GLint dw = 0, dh = 0;
      glGetTexLevelParameteriv(GL_TEXTURE_2D, GLint(l), GL_TEXTURE_WIDTH, &dw);
      glGetTexLevelParameteriv(GL_TEXTURE_2D, GLint(l), GL_TEXTURE_HEIGHT, &dh);
      ASSERT_EQ(dw, layerSizes[l][0]) << "level " << l;
      ASSERT_EQ(dh, layerSizes[l][1]) << "level " << l;
      std::vector<unsigned char> desktop(size_t(dw) * dh * 3);
      // Reads a whole level back, which only desktop GL offers here.
      glGetTexImage(GL_TEXTURE_2D, GLint(l), GL_RGB, GL_UNSIGNED_BYTE, desktop.data());
      int worst = 0;
      // Each byte may differ by one from the layer's arithmetic.
      for (size_t i = 0; i < desktop.size(); ++i) worst = std::max(worst, std::abs(desktop[i] - layerLevels[l][i]));
      EXPECT_LE(worst, 1) << "level " << l;
    }
    GLint levels = 0;
    // One past the last level must not exist on desktop GL either.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, GLint(layerSizes.size()), GL_TEXTURE_WIDTH, &levels);
    EXPECT_EQ(levels, 0) << "desktop GLU made more levels";
  }
}

// Filters and level sizes must come back as set, or as GL's defaults where never set, with no
// error raised.
TEST_F(GlesLayer, AnswersTextureQueriesFromItsRecord) {
  GLuint names[2];
  glGenTextures(2, names);
  glBindTexture(GL_TEXTURE_2D, names[0]);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
  // Null data allocates the level without texels; the size is still recorded.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 32, 8, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, names[1]);
  // Internal format 3 is the component count GL 1.1 also takes for RGB.
  glTexImage2D(GL_TEXTURE_2D, 0, 3, 512, 128, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
  struct Query {
    GLuint texture;
    GLenum pname;
    GLint want;
  } queries[] = {
      {names[0], GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST},
      {names[0], GL_TEXTURE_MAG_FILTER, GL_LINEAR},
      {names[0], GL_TEXTURE_WIDTH, 32},
      {names[0], GL_TEXTURE_HEIGHT, 8},
      {names[1], GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_LINEAR},
      {names[1], GL_TEXTURE_WIDTH, 512},
      {names[1], GL_TEXTURE_HEIGHT, 128},
  };
  // Sizes are per level, filters per texture, so each query goes to its own function.
  for (const Query& q : queries) {
    glBindTexture(GL_TEXTURE_2D, q.texture);
    GLint got = -1;
    if (q.pname == GL_TEXTURE_WIDTH || q.pname == GL_TEXTURE_HEIGHT)
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, q.pname, &got);
    else
      glGetTexParameteriv(GL_TEXTURE_2D, q.pname, &got);
    EXPECT_EQ(got, q.want) << "texture " << q.texture << ", query " << q.pname;
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// ---------------------------------------------------------------------------
// Where the layer once departed from GL 1.1: each case draws or asks, and
// its answer (pixels, queried state, errors) is held against GL 1.1's rule
// and against Mesa's desktop GL.

using Answer = std::vector<double>;

// RGB of one pixel as doubles, so pixels and errors share one answer type.
Answer pixelAnswer(int x, int y) {
  Pixel p = readPixel(x, y);
  return {double(p[0]), double(p[1]), double(p[2])};
}

// Each glGetError returns one code and clears it, so asking for one more than expected checks
// nothing is left over.
Answer errorsAnswer(int count) {
  Answer errors;
  for (int i = 0; i < count; ++i) errors.push_back(double(glGetError()));
  return errors;
}

// Concatenates two answers.
void append(Answer* to, const Answer& more) { to->insert(to->end(), more.begin(), more.end()); }

// Formats an answer as "{a, b, ...}" for failure messages.
std::string showAnswer(const Answer& a) {
  std::string text;
  for (double v : a) text += (text.empty() ? "" : ", ") + std::to_string(v);
  return "{" + text + "}";
}

// A quad over the left (x from -1 to 0) or right half of the viewport.
void halfQuad(bool right) {
  // Only vertices: the caller brackets them with glBegin(GL_QUADS). The left half covers columns 0
  // to 31, the right 32 to 63.
  float x0 = right ? 0.0f : -1.0f;
  glVertex2f(x0, -1);
  glVertex2f(x0 + 1, -1);
  glVertex2f(x0 + 1, 1);
  glVertex2f(x0, 1);
}

TEST_F(GlesLayer, KeepsToGl11WhereItOnceDeparted) {
  // Static, so the array pointers outlive each call of run.
  static const float positions[3 * 3] = {-1, -1, 0, 3, -1, 0, -1, 3, 0};
  static const float normals[3 * 3] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  static const float texCoords[3 * 2] = {0.25f, 0.5f, 0.75f, 0.125f, 0.5f, 0.5f};
  static const GLubyte elements[3] = {0, 2, 1};  // the last one drawn is vertex 1
  // Enables the three arrays and points them at the static data.
  auto elementArrays = [] {
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, positions);
    glNormalPointer(GL_FLOAT, 0, normals);
    glTexCoordPointer(2, GL_FLOAT, 0, texCoords);
  };
  // Seven values: the current normal and all four texture coordinates.
  auto currentNormalAndTexCoord = [] {
    float normal[3], texCoord[4];
    glGetFloatv(GL_CURRENT_NORMAL, normal);
    glGetFloatv(GL_CURRENT_TEXTURE_COORDS, texCoord);
    return Answer{normal[0], normal[1], normal[2], texCoord[0], texCoord[1], texCoord[2], texCoord[3]};
  };
  // A 2 x 2 texture of one texel, under the given environment, drawn over
  // the viewport in colour (1, 0.5, 0.25) with blending (source alpha,
  // zero): the pixel shows the fragment's colour times its alpha.
  auto drawAlphaTexture = [](GLint environment) {
    // Alpha 128 is 0.502, so the expected (128, 64, 32) is the colour (1, 0.5, 0.25) times that
    // alpha: the RGB stays the fragment's under both modulate and replace.
    const unsigned char alpha[4] = {128, 128, 128, 128};
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, 2, 2, 0, GL_ALPHA, GL_UNSIGNED_BYTE, alpha);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, environment);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ZERO);
    glColor4f(1, 0.5f, 0.25f, 1);
    screenTriangle(0);
    return pixelAnswer(side / 4, side / 4);
  };
  // As a double, for mixing with the other codes in an Answer.
  const double noError = GL_NO_ERROR;
  struct DepartureCase {
    const char* name;
    std::function<Answer()> run;
    Answer want;        // GL 1.1's rule (empty: Mesa's answer alone)
    double tolerance;   // per value
    int desktopValues;  // how many leading values Mesa must give too (-1: all)
  } cases[] = {
      {"a list called while compiling with execution is recorded once",
       [] {
         // The inner list adds a quarter grey under additive blending. Compiling the outer list
         // executes the inner call once, giving 64; after a clear, replaying outer adds it once
         // more, again 64, not 128.
         GLuint inner = glGenLists(2), outer = inner + 1;
         glNewList(inner, GL_COMPILE);
         glColor3f(0.25f, 0.25f, 0.25f);
         screenTriangle(0);
         glEndList();
         glEnable(GL_BLEND);
         glBlendFunc(GL_ONE, GL_ONE);
         glNewList(outer, GL_COMPILE_AND_EXECUTE);
         glCallList(inner);
         glEndList();
         Answer a = pixelAnswer(side / 4, side / 4);
         glClear(GL_COLOR_BUFFER_BIT);
         glCallList(outer);
         append(&a, pixelAnswer(side / 4, side / 4));
         return a;
       },
       {64, 64, 64, 64, 64, 64}, 1, -1},
      {"vertices before a list's first colour take the colour current when it runs",
       [] {
         // The left half's vertices come before any colour in the list, so they take the colour
         // current at replay: green, then yellow on the second call. The right half is always
         // blue.
         GLuint list = glGenLists(1);
         glColor3f(1, 0, 0);
         glNewList(list, GL_COMPILE);
         glBegin(GL_QUADS);
         halfQuad(false);
         glColor3f(0, 0, 1);
         halfQuad(true);
         glEnd();
         glEndList();
         glColor3f(0, 1, 0);
         glCallList(list);
         Answer a = pixelAnswer(side / 4, side / 2);
         append(&a, pixelAnswer(3 * side / 4, side / 2));
         // Run again under another colour: the same vertices follow it.
         glColor3f(1, 1, 0);
         glCallList(list);
         append(&a, pixelAnswer(side / 4, side / 2));
         return a;
       },
       {0, 255, 0, 0, 0, 255, 255, 255, 0}, 1, -1},
      {"a colour a called list sets reaches the vertices after the call",
       [] {
         // The green set by the called list overrides the red set just before it, and the triangle
         // is drawn green.
         GLuint list = glGenLists(2), green = list + 1;
         glNewList(green, GL_COMPILE);
         glColor3f(0, 1, 0);
         glEndList();
         glNewList(list, GL_COMPILE);
         glColor3f(1, 0, 0);
         glCallList(green);
         screenTriangle(0);
         glEndList();
         glCallList(list);
         return pixelAnswer(side / 4, side / 4);
       },
       {0, 255, 0}, 1, -1},
      // GL 1.1 leaves them indeterminate; Mesa leaves them as they were.
      {"glDrawElements, compiled and at once, leaves the current normal and texture coordinate as Mesa does",
       [&] {
         // Compared with desktop GL alone, since want is empty.
         elementArrays();
         GLuint list = glGenLists(1);
         glNewList(list, GL_COMPILE);
         glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_BYTE, elements);
         glEndList();
         glNormal3f(0, 0.6f, 0.8f);
         glCallList(list);
         Answer a = currentNormalAndTexCoord();
         glTexCoord2f(0.5f, 1);
         glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_BYTE, elements);
         append(&a, currentNormalAndTexCoord());
         return a;
       },
       {}, 1e-6, -1},
      {"a GL_ALPHA texture under GL_MODULATE keeps the fragment's colour", [&] { return drawAlphaTexture(GL_MODULATE); },
       {128, 64, 32}, 2, -1},
      {"a GL_ALPHA texture under GL_REPLACE keeps the fragment's colour", [&] { return drawAlphaTexture(GL_REPLACE); },
       {128, 64, 32}, 2, -1},
      {"glPushAttrib(GL_TEXTURE_BIT) keeps the bound texture's parameters",
       [] {
         // plainTexture set a nearest filter and wrap is set to clamp before the push, so the pop
         // must bring back both, and the binding. The texture then draws red; a kept mipmap filter
         // would leave it incomplete and the triangle white.
         GLuint name = plainTexture(255, 0, 0);
         glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
         glPushAttrib(GL_TEXTURE_BIT);
         // A mipmap filter with level 0 alone: the texture is not used.
         glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
         glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
         glBindTexture(GL_TEXTURE_2D, 0);
         glPopAttrib();
         GLint bound = 0, minFilter = 0, wrapS = 0;
         glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
         glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
         glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
         glEnable(GL_TEXTURE_2D);
         glColor3f(1, 1, 1);
         glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
         screenTriangle(0);
         Answer a = {double(GLuint(bound) == name), double(minFilter), double(wrapS)};
         append(&a, pixelAnswer(side / 4, side / 4));
         return a;
       },
       {1, GL_NEAREST, GL_CLAMP, 255, 0, 0}, 0, -1},
      {"a zero normal under GL_NORMALIZE lights with the ambient alone",
       [] {
         // A zero normal stays zero when normalised, so only the scene ambient is left: 0.2 x 0.2
         // x 255 = 10.
         glEnable(GL_LIGHTING);
         glEnable(GL_LIGHT0);
         glEnable(GL_NORMALIZE);
         const float zero[3] = {0, 0, 0};
         screenTriangle(0, zero);
         // The scene's ambient: 0.2 of the material's 0.2.
         return pixelAnswer(side / 4, side / 4);
       },
       {10, 10, 10}, 1, -1},
      {"each error is kept until read, every code once",
       [] {
         // An unknown capability, then a negative viewport size, then the same unknown-capability
         // code again, then popping the only modelview matrix: three distinct codes, each kept
         // once, with nothing left for the fourth read.
         glEnable(0x1234);
         glViewport(0, 0, -1, -1);
         glEnable(0x1235);
         glMatrixMode(GL_MODELVIEW);
         glPopMatrix();
         return errorsAnswer(4);
       },
       // Mesa keeps one error, as GL also allows: the first one agrees.
       {GL_INVALID_ENUM, GL_INVALID_VALUE, GL_STACK_UNDERFLOW, noError}, 0, 1},
      {"calls GL refuses between glBegin and glEnd do nothing and are errors",
       [] {
         // The translate, enable and blend function are each refused inside glBegin, and their one
         // code is read after glEnd. The modelview's x translation stays 0, and without blending
         // the triangle is white.
         glColor3f(1, 1, 1);
         glBegin(GL_TRIANGLES);
         glTranslatef(5, 0, 0);
         glEnable(GL_BLEND);
         glBlendFunc(GL_ZERO, GL_ZERO);
         GLenum inside = glGetError();  // refused itself: no error to give
         glVertex3f(-1, -1, 0);
         glVertex3f(3, -1, 0);
         glVertex3f(-1, 3, 0);
         glEnd();
         Answer a = {double(inside)};
         append(&a, errorsAnswer(2));
         float modelview[16];
         glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
         a.push_back(modelview[12]);
         append(&a, pixelAnswer(side / 4, side / 4));
         return a;
       },
       {noError, GL_INVALID_OPERATION, noError, 0, 255, 255, 255}, 0, -1},
      {"an unknown capability is an error either way",
       [] {
         // Disabling an unknown capability is an error too, read separately from enabling it.
         glEnable(0x1234);
         Answer a = errorsAnswer(1);
         glDisable(0x1234);
         append(&a, errorsAnswer(2));
         return a;
       },
       {GL_INVALID_ENUM, GL_INVALID_ENUM, noError}, 0, -1},
      // Left out by the layer (Mesa has them): refused on, said once.
      {"a capability left out is refused on and taken off",
       [] {
         // Disabling a left-out capability passes silently, enabling it is refused, and the second
         // refusal raises no new code and no second line on stderr.
         testing::internal::CaptureStderr();
         glDisable(GL_ALPHA_TEST);
         Answer a = errorsAnswer(1);
         glEnable(GL_ALPHA_TEST);
         glEnable(GL_ALPHA_TEST);
         append(&a, errorsAnswer(2));
         std::string said = testing::internal::GetCapturedStderr();
         a.push_back(double(std::count(said.begin(), said.end(), '\n')));
         return a;
       },
       {noError, GL_INVALID_ENUM, noError, 1}, 0, 1},
      {"points are refused",
       [] {
         // GL_POINTS is refused at glBegin, so the glEnd that follows has no glBegin to end.
         glBegin(GL_POINTS);
         glVertex2f(0, 0);
         glEnd();  // no glBegin took
         return errorsAnswer(3);
       },
       {GL_INVALID_ENUM, GL_INVALID_OPERATION, noError}, 0, 0},
      {"glCallList and glMaterial between glBegin and glEnd are refused",
       [] {
         // An empty list, compiled only so that glCallList inside glBegin has a name to call.
         GLuint list = glGenLists(1);
         glNewList(list, GL_COMPILE);
         glEndList();
         const float red[4] = {1, 0, 0, 1};
         glBegin(GL_TRIANGLES);
         glCallList(list);
         glEnd();
         Answer a = errorsAnswer(1);
         glBegin(GL_TRIANGLES);
         glMaterialfv(GL_FRONT, GL_DIFFUSE, red);
         glEnd();
         append(&a, errorsAnswer(1));
         return a;
       },
       {GL_INVALID_OPERATION, GL_INVALID_OPERATION}, 0, 0},
  };
  // Each case runs on the layer against its rule, then again on desktop GL for the first
  // desktopValues values. A failed size assertion ends the whole test, skipping the cases after
  // it.
  for (const DepartureCase& c : cases) {
    SCOPED_TRACE(c.name);
    useLayer();
    Answer layerAnswer = c.run();
    if (!c.want.empty()) {
      ASSERT_EQ(layerAnswer.size(), c.want.size());
      for (size_t i = 0; i < c.want.size(); ++i)
        EXPECT_NEAR(layerAnswer[i], c.want[i], c.tolerance)
            << "value " << i << " of " << showAnswer(layerAnswer) << " by GL 1.1's rule";
    }
    // Zero means no desktop comparison, in which case no desktop context is made.
    if (c.desktopValues == 0 || !useDesktop()) continue;
    Answer desktopAnswer = c.run();
    ASSERT_EQ(desktopAnswer.size(), layerAnswer.size());
    size_t compared = c.desktopValues < 0 ? layerAnswer.size() : size_t(c.desktopValues);
    for (size_t i = 0; i < compared; ++i)
      EXPECT_NEAR(layerAnswer[i], desktopAnswer[i], c.tolerance)
          << "value " << i << ": layer " << showAnswer(layerAnswer) << ", Mesa " << showAnswer(desktopAnswer);
  }
}

// ---------------------------------------------------------------------------
// A program variant the context will not build.

TEST_F(GlesLayer, DropsTheDrawsOfAVariantItCannotBuildAndSaysSoOnce) {
  // The test's way to make the lit variants fail to compile.
  setenv("KALVANE_TEST_GLES_BROKEN", "lighting", 1);
  // Cleared right after this start, so no later start in the suite sees it.
  useLayer();
  unsetenv("KALVANE_TEST_GLES_BROKEN");
  // No fault yet: none shows until a lit draw needs the lit variant.
  EXPECT_EQ(fixedGlFault(), "");
  testing::internal::CaptureStderr();
  glColor3f(0, 0, 1);
  screenTriangle(0);
  EXPECT_TRUE(nearRgb(readPixel(side / 4, side / 4), {0, 0, 255, 255}, 0)) << "the plain variant draws";
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  // Three lit draws are dropped, leaving the blue pixel unchanged.
  for (int i = 0; i < 3; ++i) screenTriangle(0);
  EXPECT_TRUE(nearRgb(readPixel(side / 4, side / 4), {0, 0, 255, 255}, 0)) << "the lit ones are dropped";
  std::string fault = fixedGlFault();
  EXPECT_NE(fault.find("cannot compile"), std::string::npos) << fault;
  EXPECT_NE(fault.find("variant: lighting"), std::string::npos) << fault;
  // The fault is told on one line.
  EXPECT_EQ(fault.find('\n'), std::string::npos) << "one line: " << fault;
  // Reported once for the three dropped draws.
  EXPECT_EQ(glGetError(), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  // Other variants still draw; the first fault stays the one told.
  glDisable(GL_LIGHTING);
  glColor3f(1, 0, 0);
  // Fog selects another variant, which still builds and draws red.
  glEnable(GL_FOG);
  screenTriangle(0);
  EXPECT_TRUE(nearRgb(readPixel(side / 4, side / 4), {255, 0, 0, 255}, 1));
  // The first fault is kept, not replaced by any later one.
  EXPECT_EQ(fixedGlFault(), fault);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the layer leaves the telling to its caller";
}

// The picture's texture on a 16-bit window: RGB packed 5-6-5, as ES keeps
// it, taken by glTexImage2D and drawn; the packing with another format is
// refused as GL refuses it.
TEST_F(GlesLayer, TakesFiveSixFiveTextures) {
  const unsigned short texels[4] = {0xF800, 0xF800, 0xF800, 0xF800};  // red
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  // GL_RGB with 5-6-5 packing is taken with no error.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, texels);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  glEnable(GL_TEXTURE_2D);
  glColor3f(1, 1, 1);
  screenTriangle(0);
  // Exact red through a 5-6-5 texel.
  EXPECT_TRUE(nearRgb(readPixel(side / 4, side / 4), {255, 0, 0, 255}, 0));
  // 5-6-5 packing with GL_RGBA is refused and the texture keeps its red level.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_SHORT_5_6_5, texels);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
}

}  // namespace
