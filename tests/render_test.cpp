// View helpers read back from the offscreen GL, the render state that
// prepareAssets leaves, and the texture bank.
#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "show/shell.h"
#include "mesh/library.h"
#include "mesh/tunnel.h"
#include "render/texturebank.h"
#include "render/view.h"
#include "support/gl_fixture.h"

// Found by argument lookup from inside gtest, so at file scope.
static bool operator==(const Rgb& a, const Rgb& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
// Defined through == so that EXPECT_NE on pixel colours, as in the back-face test, has an operator
// to find.
static bool operator!=(const Rgb& a, const Rgb& b) { return !(a == b); }
// Channels go through int() so a failure message shows each channel as a number.
static std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
}

namespace {

// Every test starts from a fresh context and leaves none behind, so the GL
// state one test sets never reaches another.
class RenderGL : public ::testing::Test {
 protected:
  // Tests write the globals screenWidth and screenHeight directly, so they are put back to 640x480
  // before the context stops; otherwise one test's size would carry into the next.
  void TearDown() override {
    screenWidth = 640;
    screenHeight = 480;
    stopOffscreenGL();
  }
  // Returns false when no offscreen context can be made; callers assert on it, or skip as the
  // TextureBank fixture does.
  bool start(int width, int height) { return startOffscreenGL(width, height); }
};

// These match the four texels of quadrantTexture, plus black, the clear colour that probes outside
// a rectangle expect.
const Rgb red = {255, 0, 0}, green = {0, 255, 0}, blue = {0, 0, 255}, white = {255, 255, 255}, black = {0, 0, 0};


// Texels (0, 0) red, (1, 0) green, (0, 1) blue, (1, 1) white; first row first.
unsigned int quadrantTexture() {
  // Twelve bytes for a 2x2 RGB image: each row is 6 bytes. That is why unpack alignment is set to
  // 1 below; at the default of 4, the second row would be read from byte 8 instead of byte 6.
  const unsigned char texels[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  unsigned int name;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  // Nearest filtering keeps each quadrant a solid colour up to its edge, so corner probes read
  // exact colours with no blending.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
  return name;
}

// One expected colour at a pixel, in the same coordinates that pixelAt reads.
struct Probe {
  int x, y;
  Rgb colour;
};

// ------------------------------------------------------------ drawTexturedRect

TEST_F(RenderGL, TexturedRectCoversExactlyTheScaledRectangle) {
  // The rect is given in the virtual 640x480 space. The probes check the four inner corners
  // against the texture's quadrants and pixels one step outside against black.
  struct Case {
    const char* name;
    int width, height;
    int rect[4];
    std::vector<Probe> probes;
  };
  // Worked example for 1024x768: x 64 maps to 102 and x + w = 576 maps to 921, so the last covered
  // column is 920. y 176 maps to 281 and 304 maps to 486. For 1000x500, y 65 gives 67 and 415
  // gives 432.
  const Case cases[] = {
      {"640x480: the letterbox band", 640, 480, {0, 65, 640, 350},
       {{0, 65, red}, {639, 65, green}, {0, 414, blue}, {639, 414, white},
        {0, 64, black}, {639, 64, black}, {0, 415, black}, {639, 415, black}}},
      {"1024x768: the banner from (102, 281) to (921, 486)", 1024, 768, {64, 176, 512, 128},
       {{102, 281, red}, {920, 281, green}, {102, 485, blue}, {920, 485, white},
        {101, 281, black}, {102, 280, black}, {921, 485, black}, {920, 486, black}}},
      // Right and bottom come from x + w and y + h: 1 + 3 spans 1 to 5, where
      // scaling corner and size apart would end at 4.
      {"800x600: x 1, width 3 spans 1 to 5", 800, 600, {1, 100, 3, 10},
       {{1, 125, red}, {4, 125, green}, {1, 136, blue}, {4, 136, white},
        {0, 125, black}, {5, 125, black}, {1, 124, black}, {1, 137, black}}},
      {"320x240: top -225 to -113, bottom 415 to 207", 320, 240, {0, -225, 320, 640},
       {{0, 0, red}, {159, 0, green}, {0, 206, blue}, {159, 206, white}, {160, 0, black}, {0, 207, black}}},
      // Unlisted sizes scale x by the width and y by the height apart.
      {"1000x500: width and height scaled separately", 1000, 500, {0, 65, 640, 350},
       {{0, 67, red}, {999, 67, green}, {0, 431, blue}, {999, 431, white}, {0, 66, black}, {0, 432, black}}},
  };
  // Each case starts a context at its own size and clears it to black, so any pixel the rectangle
  // misses reads black.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(start(c.width, c.height)) << "no GL";
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned int texture = quadrantTexture();
    beginOrtho2D();
    glEnable(GL_TEXTURE_2D);
    drawTexturedRect(c.rect[0], c.rect[1], c.rect[2], c.rect[3], texture);
    for (const Probe& p : c.probes) EXPECT_EQ(pixelAt(p.x, p.y), p.colour) << "pixel " << p.x << ", " << p.y;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // HasFailure counts every failure so far in this test. Once one case fails, each later case
    // also saves a frame, named by its width.
    if (::testing::Test::HasFailure()) saveFrame(std::string("rect_") + std::to_string(c.width));
    glDeleteTextures(1, &texture);
  }
}

// With culling on, the rectangle disappears entirely; with culling off, the same call covers the
// centre. Its winding therefore counts as a back face under the current front-face setting, so 2D
// rectangles drawn while culling is enabled vanish.
TEST_F(RenderGL, TexturedRectIsABackFace) {
  ASSERT_TRUE(start(640, 480)) << "no GL";
  glClear(GL_COLOR_BUFFER_BIT);
  unsigned int texture = quadrantTexture();
  beginOrtho2D();
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_CULL_FACE);
  drawTexturedRect(0, 65, 640, 350, texture);
  EXPECT_EQ(pixelAt(320, 240), black);
  glDisable(GL_CULL_FACE);
  drawTexturedRect(0, 65, 640, 350, texture);
  EXPECT_NE(pixelAt(320, 240), black);
}

// Each row gives the expected x and y for one virtual value at one window size. 320 wide rounds
// negatives toward minus infinity (-225 gives -113), 800 wide truncates toward zero (-5 * 800 /
// 640 = -6.25 gives -6), and 1000x500 shows x and y scaled apart (640 gives 1000 across and 666
// down).
TEST(VirtualScreen, MappingRuleByWidth) {
  struct Case {
    int width, height;
    int64_t value;
    int x, y;
  };
  const Case cases[] = {
      {640, 480, 415, 415, 415},
      {640, 480, -7, -7, -7},
      {320, 240, -225, -113, -113},  // arithmetic shift: toward minus infinity
      {320, 240, 415, 207, 207},
      {320, 240, -1, -1, -1},
      {800, 600, 5, 6, 6},
      {800, 600, -5, -6, -6},  // truncated toward zero
      {1024, 768, 64, 102, 102},
      {1024, 768, 576, 921, 921},
      {1024, 768, -3, -4, -4},
      {1000, 500, 640, 1000, 666},  // 1000 / 640 and 500 / 480
      {1000, 500, 415, 648, 432},
      {480, 640, 480, 360, 640},  // a window taller than wide
      {1600, 1200, 3, 7, 7},      // 7.5000001 both ways
  };
  // This is a plain TEST with no fixture TearDown, so the globals are saved here and restored by
  // hand after the loop.
  int savedWidth = screenWidth, savedHeight = screenHeight;
  for (const Case& c : cases) {
    screenWidth = c.width;
    screenHeight = c.height;
    EXPECT_EQ(virtualToScreenX(c.value), c.x) << c.width << "x" << c.height << " x " << c.value;
    EXPECT_EQ(virtualToScreenY(c.value), c.y) << c.width << "x" << c.height << " y " << c.value;
  }
  screenWidth = savedWidth;
  screenHeight = savedHeight;
}

// ------------------------------------------------------------ projections

void matrix(GLenum which, float out[16]) { glGetFloatv(which, out); }

// For fovy 60, m[5] must equal cot 30 degrees and m[0] must equal that divided by the aspect.
// setPerspectiveRange's expected aspects are integer quotients: 640/480 and 1024/768 give 1,
// 1000/480 gives 2. A window taller than wide must give 1 rather than the quotient 0.
TEST_F(RenderGL, PerspectiveHelpersUseTheirAspectsAndLeaveTheModelview) {
  ASSERT_TRUE(start(64, 48)) << "no GL";
  struct Case {
    const char* name;
    int width, height;
    bool range;
    double aspect;
  };
  const Case cases[] = {
      {"setPerspective 640x480", 640, 480, false, 640.0 / 480.0},
      {"setPerspective 480x640", 480, 640, false, 0.75},
      {"setPerspectiveRange 640x480: integer aspect 1", 640, 480, true, 1.0},
      {"setPerspectiveRange 1024x768", 1024, 768, true, 1.0},
      {"setPerspectiveRange 1000x480: 2", 1000, 480, true, 2.0},
      {"setPerspectiveRange taller than wide: 1, not 0", 480, 640, true, 1.0},
  };
  // Before each call, the modelview is loaded with a (1, 2, 3) translation, so the checks
  // afterwards show the helper neither touched the modelview nor left another matrix mode current.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screenWidth = c.width;
    screenHeight = c.height;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(1, 2, 3);
    if (c.range) setPerspectiveRange(60.0f, 2.0f, 50.0f);
    else setPerspective(60.0f);

    GLint mode;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    float m[16];
    matrix(GL_MODELVIEW_MATRIX, m);
    EXPECT_EQ(m[12], 1.0f);
    EXPECT_EQ(m[13], 2.0f);
    EXPECT_EQ(m[14], 3.0f);

    matrix(GL_PROJECTION_MATRIX, m);
    double f = 1.0 / std::tan(30.0 * M_PI / 180.0);
    // zNear is widened from the float 0.1 to match the value the default perspective is expected
    // to carry, rather than the double 0.1.
    double zNear = c.range ? 2.0 : double(0.1f), zFar = c.range ? 50.0 : 1000.0;
    ASSERT_TRUE(std::isfinite(m[0]));
    EXPECT_NEAR(m[5], f, 1e-5);
    EXPECT_NEAR(m[0], f / c.aspect, 1e-5);
    EXPECT_NEAR(m[10], (zFar + zNear) / (zNear - zFar), 1e-5);
    // These are the depth terms of a standard perspective matrix. For 2 to 50, m[10] = 52 / -48,
    // about -1.083, and m[14] = 200 / -48, about -4.17.
    EXPECT_NEAR(m[14], 2 * zFar * zNear / (zNear - zFar), 1e-4);
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The whole depth buffer is first set to 0.25, then the clear value is put back to 1.0 and a 16x16
// scissor box is enabled. beginOrtho2D's clear must therefore reach (4, 4), which reads 1.0, but
// not (40, 40), which keeps 0.25.
TEST_F(RenderGL, Ortho2DClearsTheDepthBufferInsideTheScissorBox) {
  ASSERT_TRUE(start(64, 48)) << "no GL";
  glClearDepth(0.25);
  glClear(GL_DEPTH_BUFFER_BIT);
  glClearDepth(1.0);
  glScissor(0, 0, 16, 16);
  glEnable(GL_SCISSOR_TEST);
  beginOrtho2D();
  glDisable(GL_SCISSOR_TEST);
  float inside = 0, outside = 0;
  glReadPixels(4, 4, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &inside);
  glReadPixels(40, 40, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &outside);
  EXPECT_FLOAT_EQ(inside, 1.0f);
  EXPECT_NEAR(outside, 0.25f, 1e-4);

  // y grows downward and the modelview holds the pixel-centre offset.
  float m[16];
  matrix(GL_PROJECTION_MATRIX, m);
  // This is an ortho from 0..64 across and 48..0 down. x 0 maps to -1 and x 64 to 2/64 * 64 - 1 =
  // 1. y 0 maps to +1, the top.
  EXPECT_FLOAT_EQ(m[0], 2.0f / 64);
  EXPECT_FLOAT_EQ(m[5], -2.0f / 48);
  EXPECT_FLOAT_EQ(m[12], -1.0f);
  EXPECT_FLOAT_EQ(m[13], 1.0f);
  matrix(GL_MODELVIEW_MATRIX, m);
  EXPECT_EQ(m[12], 0.375f);
  EXPECT_EQ(m[13], 0.375f);
  EXPECT_EQ(m[14], 0.0f);
}

// ------------------------------------------------------------ prepareAssets

TEST_F(RenderGL, PrepareAssetsLeavesTheStateTheFirstSceneStartsFrom) {
  // Stdout is captured and discarded only to keep loading messages out of the test output. The
  // state checked below is what the first scene inherits.
  ASSERT_TRUE(start(640, 480)) << "no GL";
  // The loading banner's 2D set-up comes first, as at start-up.
  beginOrtho2D();
  ::testing::internal::CaptureStdout();
  prepareAssets();
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  const struct {
    GLenum capability;
    bool on;
  } switches[] = {
      {GL_TEXTURE_2D, true}, {GL_DEPTH_TEST, false}, {GL_LIGHT1, true},     {GL_LIGHT0, false},
      {GL_LIGHTING, true},   {GL_BLEND, true},       {GL_LINE_SMOOTH, true}, {GL_CULL_FACE, false},
      {GL_SCISSOR_TEST, false}, {GL_FOG, false},     {GL_VERTEX_ARRAY, true}, {GL_TEXTURE_COORD_ARRAY, true},
      {GL_NORMAL_ARRAY, false}, {GL_COLOR_ARRAY, false},
  };
  // Capability enums print in hex, matching how GL headers list them.
  for (const auto& s : switches) EXPECT_EQ(bool(glIsEnabled(s.capability)), s.on) << "capability 0x" << std::hex << s.capability;

  const struct {
    GLenum name;
    GLint value;
  } integers[] = {
      {GL_DEPTH_FUNC, GL_LESS},       {GL_SHADE_MODEL, GL_FLAT},   {GL_BLEND_SRC, GL_SRC_ALPHA},
      {GL_BLEND_DST, GL_ONE},         {GL_FRONT_FACE, GL_CCW},     {GL_UNPACK_ALIGNMENT, 1},
      {GL_MATRIX_MODE, GL_MODELVIEW},
  };
  for (const auto& i : integers) {
    GLint value = -1;
    glGetIntegerv(i.name, &value);
    EXPECT_EQ(value, i.value) << "state 0x" << std::hex << i.name;
  }
  // GL_MODULATE together with the current colour (1, 1, 1, 0.5) draws textures at half alpha.
  // Under the SRC_ALPHA, ONE blend this adds them at half strength.
  GLint environment = 0;
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &environment);
  EXPECT_EQ(environment, GL_MODULATE);

  const struct {
    GLenum name;
    int count;
    float values[4];
  } floats[] = {
      {GL_LINE_WIDTH, 1, {2}},
      {GL_DEPTH_CLEAR_VALUE, 1, {1}},
      {GL_COLOR_CLEAR_VALUE, 4, {0, 0, 0, 0}},
      {GL_CURRENT_COLOR, 4, {1, 1, 1, 0.5f}},
  };
  for (const auto& f : floats) {
    float value[4] = {-1, -1, -1, -1};
    glGetFloatv(f.name, value);
    for (int k = 0; k < f.count; ++k) EXPECT_FLOAT_EQ(value[k], f.values[k]) << "state 0x" << std::hex << f.name;
  }

  // Light 1: its position went through the banner's translation.
  const struct {
    GLenum parameter;
    float values[4];
  } light[] = {
      {GL_AMBIENT, {0.1f, 0.1f, 0.1f, 1}},
      {GL_DIFFUSE, {0.4f, 0.4f, 0.4f, 1}},
      {GL_POSITION, {0.375f, 0.375f, 5, 1}},
  };
  for (const auto& l : light) {
    float value[4];
    glGetLightfv(GL_LIGHT1, l.parameter, value);
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(value[k], l.values[k]) << "light 1 0x" << std::hex << l.parameter;
  }

  // 45 degrees at 4:3 from 0.1 (as a float) to 1000; the modelview kept.
  float m[16];
  glGetFloatv(GL_PROJECTION_MATRIX, m);
  // For fovy 45, f = cot 22.5 degrees, about 2.414, and m[0] is f / (4/3). m[11] = -1 confirms a
  // perspective projection.
  double f = 1.0 / std::tan(22.5 * M_PI / 180.0), zNear = double(0.1f), zFar = 1000.0;
  EXPECT_NEAR(m[0], f * 0.75, 1e-5);
  EXPECT_NEAR(m[5], f, 1e-5);
  EXPECT_NEAR(m[10], (zFar + zNear) / (zNear - zFar), 1e-6);
  EXPECT_NEAR(m[14], 2 * zFar * zNear / (zNear - zFar), 1e-6);
  EXPECT_EQ(m[11], -1.0f);
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  EXPECT_EQ(m[12], 0.375f);
  EXPECT_EQ(m[13], 0.375f);

  // Everything it builds exists.
  std::set<unsigned int> names;
  // Every row must name a live texture. Collecting the names in a set and comparing its size with
  // the row count proves that no two rows share a name.
  for (int row = 0; row < bankTextureCount; ++row) {
    unsigned int name = *bankTextures[row].name;
    EXPECT_TRUE(glIsTexture(name)) << "image " << bankTextures[row].image;
    names.insert(name);
  }
  EXPECT_EQ(int(names.size()), bankTextureCount);
  for (unsigned int list : {listPallo3ds, listLumppu3ds, listTube3ds, listPalloAse, listSolmuAse, listRatasAse,
                            listPutkiAse, listTorAse})
    EXPECT_TRUE(glIsList(list));
  EXPECT_NE(tunnelMap, nullptr);
  EXPECT_NE(image113Pixels, nullptr);

  // Released here, while the context is still current, because TearDown stops it.
  releaseMeshLibrary();
  releaseTextureBank();
}

// ------------------------------------------------------------ texture bank

std::vector<unsigned char> textureImage(unsigned int name, int level, int width, int height) {
  // Pack alignment 1 keeps rows tightly packed at width * 3 bytes, matching the vector's size. A
  // width of 2 would otherwise pad each 6-byte row to 8 bytes and overrun the buffer.
  std::vector<unsigned char> pixels(size_t(width) * height * 3);
  glBindTexture(GL_TEXTURE_2D, name);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, level, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

// Binds the texture as a side effect. Later queries that use GL_TEXTURE_2D without binding rely on
// this.
GLint texParameter(unsigned int name, GLenum parameter) {
  GLint value = 0;
  glBindTexture(GL_TEXTURE_2D, name);
  glGetTexParameteriv(GL_TEXTURE_2D, parameter, &value);
  return value;
}

// Reports 0 for a level that was never specified. The tests use this to confirm that no mipmaps
// were built.
GLint levelWidth(unsigned int name, int level) {
  GLint value = -1;
  glBindTexture(GL_TEXTURE_2D, name);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &value);
  return value;
}

// Skips rather than fails when no GL is available. Unpack alignment is set to 1 first, the value
// prepareAssets leaves, so the bank loads under the same conditions as at start-up.
class TextureBank : public RenderGL {
 protected:
  void SetUp() override {
    if (!start(64, 48)) GTEST_SKIP() << "no GL";
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    loadTextureBank();
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
  // The bank is released before the parent's TearDown stops the context.
  void TearDown() override {
    releaseTextureBank();
    RenderGL::TearDown();
  }
};

// Mipmapped textures use GL_LINEAR_MIPMAP_NEAREST and have a level 1 at half width, for example 64
// giving 32. All others must have no level 1 at all.
TEST_F(TextureBank, FiltersSizesAndMipmapsFollowEachTexturesClass) {
  const struct {
    int image;
    int width, height;
    GLint mag, min;
    bool mipmaps;
  } cases[] = {
      {105, 512, 256, GL_LINEAR, GL_LINEAR, false},
      {120, 512, 512, GL_LINEAR, GL_LINEAR, false},
      {142, 128, 128, GL_LINEAR, GL_LINEAR, false},
      {107, 64, 64, GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, true},
      {113, 256, 256, GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, true},
      {166, 512, 512, GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, true},
      {143, 256, 64, GL_NEAREST, GL_NEAREST, false},
      {157, 128, 512, GL_NEAREST, GL_NEAREST, false},
      {163, 128, 128, GL_NEAREST, GL_NEAREST, false},
      {168, 256, 256, GL_LINEAR, GL_LINEAR, false},
      {176, 256, 256, GL_LINEAR, GL_LINEAR, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("texture " + std::to_string(c.image));
    unsigned int name = bankTexture(c.image);
    ASSERT_NE(name, 0u);
    EXPECT_EQ(texParameter(name, GL_TEXTURE_MAG_FILTER), c.mag);
    EXPECT_EQ(texParameter(name, GL_TEXTURE_MIN_FILTER), c.min);
    // Wrap modes are never set: they repeat.
    EXPECT_EQ(texParameter(name, GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(levelWidth(name, 0), c.width);
    GLint height = 0;
    // No bind here: this reads the texture that levelWidth bound on the line above.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(levelWidth(name, 1), c.mipmaps ? c.width / 2 : 0);
  }
}

// Each array must hold consecutive bank textures, each matching its source image. One-byte grey
// sources expand to equal RGB, so for them every channel is compared with the source's single
// byte.
TEST_F(TextureBank, ArraysHoldTheirTexturesInOrder) {
  const struct {
    const unsigned int* names;
    int first, count, size, bytesPerTexel;
  } runs[] = {
      {texturesFrom153, 153, 3, 256, 3},
      {texturesFrom158, 158, 6, 128, 3},
      {texturesFrom168, 168, 9, 256, 1},
  };
  // Sized for the largest run: 256 x 256 texels at 3 bytes each.
  std::vector<unsigned char> fallback(256 * 256 * 3);
  for (const auto& run : runs) {
    for (int i = 0; i < run.count; ++i) {
      SCOPED_TRACE("texture " + std::to_string(run.first + i));
      EXPECT_EQ(run.names[i], bankTexture(run.first + i));
      const unsigned char* image =
          bankImagePixels(run.first + i, run.size, run.size, run.bytesPerTexel, fallback.data());
      std::vector<unsigned char> texels = textureImage(run.names[i], 0, run.size, run.size);
      size_t texelCount = size_t(run.size) * run.size;
      size_t mismatches = 0;
      for (size_t t = 0; t < texelCount; ++t)
        for (int k = 0; k < 3; ++k)
          mismatches += texels[t * 3 + k] != image[t * run.bytesPerTexel + (run.bytesPerTexel == 3 ? k : 0)];
      EXPECT_EQ(mismatches, 0u);
    }
  }
}

TEST_F(TextureBank, GreyLevelsBecomeEqualRgbWithLinearFiltersAndNoMipmaps) {
  // The values include both extremes and the 127/128 midpoint, so any clamping or offset in the
  // grey-to-RGB expansion would show up.
  const unsigned char grey[8] = {0, 1, 127, 128, 200, 254, 255, 64};
  unsigned int name;
  glGenTextures(1, &name);
  // A 4x2 image with 4-byte rows. Each grey byte must come back as three equal channels.
  uploadGreyTexture(grey, name, 4, 2);
  std::vector<unsigned char> texels = textureImage(name, 0, 4, 2);
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(texels[i * 3 + k], grey[i]) << "texel " << i;
  EXPECT_EQ(texParameter(name, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
  EXPECT_EQ(texParameter(name, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
  EXPECT_EQ(levelWidth(name, 1), 0);
  glDeleteTextures(1, &name);
}

// The kept pixel buffer must match both the source image and the uploaded level 0.
TEST_F(TextureBank, Image113StaysReadableAndUnchangedAfterItsUpload) {
  ASSERT_NE(image113Pixels, nullptr);
  std::vector<unsigned char> fallback(256 * 256 * 3);
  const unsigned char* original = bankImagePixels(113, 256, 256, 3, fallback.data());
  EXPECT_EQ(memcmp(image113Pixels, original, 256 * 256 * 3), 0);
  std::vector<unsigned char> texels = textureImage(texture113, 0, 256, 256);
  EXPECT_EQ(memcmp(image113Pixels, texels.data(), texels.size()), 0);
  // Building the bank again (other uploads in between) keeps them intact.
  const unsigned char* kept = image113Pixels;
  std::vector<unsigned char> copy(kept, kept + 256 * 256 * 3);
  releaseTextureBank();
  loadTextureBank();
  EXPECT_EQ(memcmp(kept, copy.data(), copy.size()), 0);
}

}  // namespace
