// The GLU helpers the program uses: the perspective and 2D orthographic
// projections (and GL's own glOrtho beside them), and mipmaps built as GLU builds them.
#include <GL/glu.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "gles/glu.h"
#include "gles/layer.h"

namespace {

// Narrows GLU's double matrix to float and multiplies it onto the right of the current matrix, as
// GL's glMultMatrix does, so it acts on vertices before what is already there; stateChanged then
// marks the recorded state as changed.
void multiplyCurrent(const double* m) {
  Mat4 f;
  for (int i = 0; i < 16; ++i) f.m[i] = float(m[i]);
  currentMatrix() = multiply(currentMatrix(), f);
  stateChanged();
}

// Bytes per texel for the formats gluBuild2DMipmaps takes; 0 marks a format it refuses with
// GLU_INVALID_ENUM.
int componentsOf(GLenum format) {
  switch (format) {
    case GL_RGBA: return 4;
    case GL_RGB: return 3;
    case GL_LUMINANCE_ALPHA: return 2;
    case GL_LUMINANCE: case GL_ALPHA: case GL_RED: return 1;
    default: return 0;
  }
}

}  // namespace

int mipmapSide(int size) {
  // GLU's rounding to a power of two: down, unless the two highest bits
  // are both set (3 -> 4, 5 -> 4, 6 -> 8, 12 -> 16).
  if (size <= 0) return 0;
  // Shifts right until one or three is left, doubling power at each shift: 7 shifts once to 3 with
  // power 2 and gives 8, and 1 gives 1 itself.
  int power = 1;
  unsigned value = unsigned(size);
  for (;;) {
    if (value == 1) return power;
    if (value == 3) return power * 4;
    value >>= 1;
    power *= 2;
  }
}

void scaleImage(int components, int widthIn, int heightIn, const unsigned char* in, int widthOut, int heightOut,
                unsigned char* out) {
  // An exact halving in both directions goes to halveImage, so a 2:1 reduction rounds exactly as
  // the later mipmap levels do.
  if (widthIn == widthOut * 2 && heightIn == heightOut * 2) {
    halveImage(components, widthIn, heightIn, in, out);
    return;
  }
  // Each output texel averages the box of input it covers, weighting the
  // texels cut by the box's edges by how much of them it covers.
  double stepX = double(widthIn) / widthOut, stepY = double(heightIn) / heightOut;
  // Example: 3 texels into 4 gives stepX 0.75; output texel 1 spans 0.75 to 1.5, where input 0
  // covers 0.25 and input 1 covers 0.5, and their weighted sum over the area is their weighted
  // mean.
  double area = stepX * stepY;
  for (int i = 0; i < heightOut; ++i) {
    double lowY = i * stepY, highY = (i + 1) * stepY;
    for (int j = 0; j < widthOut; ++j) {
      double lowX = j * stepX, highX = (j + 1) * stepX;
      double totals[4] = {0, 0, 0, 0};
      for (int y = int(std::floor(lowY)); y < highY && y < heightIn; ++y) {
        double coverY = std::fmin(highY, y + 1.0) - std::fmax(lowY, double(y));
        for (int x = int(std::floor(lowX)); x < highX && x < widthIn; ++x) {
          double cover = coverY * (std::fmin(highX, x + 1.0) - std::fmax(lowX, double(x)));
          const unsigned char* texel = in + (size_t(y) * widthIn + x) * components;
          for (int k = 0; k < components; ++k) totals[k] += texel[k] * cover;
        }
      }
      unsigned char* texel = out + (size_t(i) * widthOut + j) * components;
      for (int k = 0; k < components; ++k) {
        double value = totals[k] / area;
        // Values are truncated, and the tiny bias keeps a mean that rounding error leaves just
        // under a whole number from dropping one lower; anything at or over 255 is held at 255.
        texel[k] = value >= 255 ? 255 : (unsigned char)(value + 1e-9);
      }
    }
  }
}

void halveImage(int components, int width, int height, const unsigned char* in, unsigned char* out) {
  // For 1x1 the count is 0 and the single texel is copied; a 4x1 or 1x4 image gives 2 texels, as
  // the texels of one column lie next to each other just as those of one row do.
  if (width == 1 || height == 1) {
    // One row or column: pairs, rounded down.
    int count = width * height / 2;
    if (count == 0) {
      memcpy(out, in, size_t(components));
      return;
    }
    for (int i = 0; i < count; ++i)
      for (int k = 0; k < components; ++k)
        out[i * components + k] = (unsigned char)((in[(2 * i) * components + k] + in[(2 * i + 1) * components + k]) / 2);
    return;
  }
  // From gluBuild2DMipmaps both sides are powers of two, so even here; the +2 rounds the mean of
  // four to nearest, e.g. 1, 1, 2, 2 gives 8 / 4 = 2.
  int halfWidth = width / 2, halfHeight = height / 2;
  size_t row = size_t(width) * components;
  for (int y = 0; y < halfHeight; ++y)
    for (int x = 0; x < halfWidth; ++x) {
      const unsigned char* t = in + size_t(2 * y) * row + size_t(2 * x) * components;
      unsigned char* o = out + (size_t(y) * halfWidth + x) * components;
      for (int k = 0; k < components; ++k)
        o[k] = (unsigned char)((t[k] + t[k + components] + t[k + row] + t[k + row + components] + 2) / 4);
    }
}

namespace layer {

void gluPerspective(GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar) {
  RECORD_CALL(gluPerspective(fovy, aspect, zNear, zFar));
  double radians = fovy / 2 * M_PI / 180;
  double depth = zFar - zNear, sine = std::sin(radians);
  // A zero depth range, zero field or zero aspect leaves the matrix unchanged without an error, as
  // the divisions below would be by zero.
  if (depth == 0 || sine == 0 || aspect == 0) return;
  double cotangent = std::cos(radians) / sine;
  // Column-major as GL keeps matrices: m[11] = -1 sits in the bottom row and copies -z into w.
  // Example: fovy 90, aspect 1, near 1, far 3 gives cotangent 1, m[10] = -2 and m[14] = -3.
  double m[16] = {};
  m[0] = cotangent / aspect;
  m[5] = cotangent;
  m[10] = -(zFar + zNear) / depth;
  m[11] = -1;
  m[14] = -2 * zNear * zFar / depth;
  multiplyCurrent(m);
}

void glOrtho(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear, GLdouble zFar) {
  RECORD_CALL(glOrtho(left, right, bottom, top, zNear, zFar));
  // Equal bounds set GL_INVALID_VALUE and change nothing. Example: glOrtho(0, 640, 0, 480, -1, 1)
  // gives m[0] = 1/320, m[12] = -1, m[10] = -1 and m[14] = 0.
  if (left == right || bottom == top || zNear == zFar) return setError(GL_INVALID_VALUE);
  double m[16] = {};
  m[0] = 2 / (right - left);
  m[5] = 2 / (top - bottom);
  m[10] = -2 / (zFar - zNear);
  m[12] = -(right + left) / (right - left);
  m[13] = -(top + bottom) / (top - bottom);
  m[14] = -(zFar + zNear) / (zFar - zNear);
  m[15] = 1;
  multiplyCurrent(m);
}

void gluOrtho2D(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top) {
  RECORD_CALL(gluOrtho2D(left, right, bottom, top));
  if (left == right || bottom == top) return setError(GL_INVALID_VALUE);
  double m[16] = {};
  m[0] = 2 / (right - left);
  m[5] = 2 / (top - bottom);
  // The same as glOrtho with near -1 and far 1, which makes m[10] = -1 and m[14] = 0.
  m[10] = -1;
  m[12] = -(right + left) / (right - left);
  m[13] = -(top + bottom) / (top - bottom);
  m[15] = 1;
  multiplyCurrent(m);
}

// Answers 0 or a GLU error code without setting GL's error flags; the levels go into whatever
// texture is bound.
GLint gluBuild2DMipmaps(GLenum target, GLint internalFormat, GLsizei width, GLsizei height, GLenum format,
                        GLenum type, const void* data) {
  if (width < 1 || height < 1) return GLU_INVALID_VALUE;
  int components = componentsOf(format);
  if (target != GL_TEXTURE_2D || type != GL_UNSIGNED_BYTE || components == 0) return GLU_INVALID_ENUM;
  int newWidth = mipmapSide(width), newHeight = mipmapSide(height);
  GLint largest = 0;
  es.getIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  // Halving keeps the aspect until a side reaches 1; a GL_MAX_TEXTURE_SIZE of 0 skips the clamp.
  // Example: 4096x1024 with a largest of 2048 becomes 2048x512.
  while (largest > 0 && (newWidth > largest || newHeight > largest)) {
    newWidth = newWidth > 1 ? newWidth / 2 : 1;
    newHeight = newHeight > 1 ? newHeight / 2 : 1;
  }
  // The caller's rows, read at its unpack alignment, packed tight.
  size_t rowIn = size_t(width) * components;
  // Example: 5 RGB texels are 15 bytes, so at alignment 4 each row starts 16 bytes after the last.
  size_t stride = (rowIn + ctx->unpackAlignment - 1) / ctx->unpackAlignment * ctx->unpackAlignment;
  std::vector<unsigned char> image(rowIn * height);
  for (int y = 0; y < height; ++y)
    memcpy(&image[y * rowIn], static_cast<const unsigned char*>(data) + y * stride, rowIn);
  if (newWidth != width || newHeight != height) {
    std::vector<unsigned char> scaled(size_t(newWidth) * newHeight * components);
    scaleImage(components, width, height, image.data(), newWidth, newHeight, scaled.data());
    image.swap(scaled);
  }
  // The image is tight, so the uploads read it at alignment 1; the caller's alignment goes back
  // afterwards.
  GLint saved = ctx->unpackAlignment;
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  int w = newWidth, h = newHeight;
  // Each level is half the last, a side of 1 stays 1, and the loop ends once the 1x1 level is
  // uploaded: 8x2 gives 8x2, 4x1, 2x1 and 1x1.
  for (int level = 0;; ++level) {
    glTexImage2D(GL_TEXTURE_2D, level, internalFormat, w, h, 0, format, GL_UNSIGNED_BYTE, image.data());
    if (w == 1 && h == 1) break;
    int halfWidth = w > 1 ? w / 2 : 1, halfHeight = h > 1 ? h / 2 : 1;
    std::vector<unsigned char> half(size_t(halfWidth) * halfHeight * components);
    halveImage(components, w, h, image.data(), half.data());
    image.swap(half);
    w = halfWidth;
    h = halfHeight;
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, saved);
  return 0;
}

}  // namespace layer
