// Float pictures, tileable noise and the drawing helpers the pictures are
// composed with. Everything is deterministic: no clocks, no global random
// state, only integer hashes of coordinates and seeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace assetgen {

struct Rgb {
  float r, g, b;
};

inline Rgb operator*(Rgb c, float k) { return {c.r * k, c.g * k, c.b * k}; }
inline Rgb operator*(Rgb a, Rgb b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
inline Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Rgb mix(Rgb a, Rgb b, float t);
Rgb hex(uint32_t rrggbb);

float clamp01(float v);
float smoothstep(float e0, float e1, float x);
float mixf(float a, float b, float t);
float fract(float v);

// One float channel, used for masks (text, shapes) before they are coloured.
struct Mask {
  int w = 0, h = 0;
  std::vector<float> v;
  Mask() = default;
  Mask(int width, int height) : w(width), h(height), v(size_t(width) * height, 0.0f) {}
  float& at(int x, int y) { return v[size_t(y) * w + x]; }
  float at(int x, int y) const { return v[size_t(y) * w + x]; }
  // Bilinear sample in pixel units, clamped at the edges.
  float sample(float x, float y) const;
};

// Three box blurs approximate a gaussian of the given radius. wrap makes
// the blur run around the edges (for tileable pictures).
void blur(Mask& m, float radius, bool wrap = false);

struct Canvas {
  int w = 0, h = 0;
  std::vector<float> px;  // r, g, b per pixel, rows from the top
  Canvas() = default;
  Canvas(int width, int height) : w(width), h(height), px(size_t(width) * height * 3, 0.0f) {}

  Rgb get(int x, int y) const {
    const float* p = &px[(size_t(y) * w + x) * 3];
    return {p[0], p[1], p[2]};
  }
  void set(int x, int y, Rgb c) {
    float* p = &px[(size_t(y) * w + x) * 3];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
  }
  void add(int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    float* p = &px[(size_t(y) * w + x) * 3];
    p[0] += c.r;
    p[1] += c.g;
    p[2] += c.b;
  }
  // Lerp towards c by a (covering paint).
  void over(int x, int y, Rgb c, float a) {
    if (x < 0 || y < 0 || x >= w || y >= h || a <= 0.0f) return;
    float* p = &px[(size_t(y) * w + x) * 3];
    p[0] += (c.r - p[0]) * a;
    p[1] += (c.g - p[1]) * a;
    p[2] += (c.b - p[2]) * a;
  }
  void fill(Rgb c);
  // Adds c weighted by the mask, placed with its top-left at (x0, y0).
  void addMask(const Mask& m, int x0, int y0, Rgb c, float gain = 1.0f);
  void overMask(const Mask& m, int x0, int y0, Rgb c, float gain = 1.0f);
  void scale(float k);
  // Multiplies every pixel by a radial falloff that is 1 inside inner and
  // 0 at and beyond outer (fractions of the half diagonal / half size).
  void vignette(float inner, float outer, float strength);
  // Bilinear sample with wrap-around (tileable sources) or clamping.
  Rgb sample(float x, float y, bool wrap) const;

  std::vector<uint8_t> toRgb8() const;
  std::vector<uint8_t> toGrey8() const;  // luminance of the channels
};

// ---- noise -----------------------------------------------------------------

uint32_t hash32(uint32_t x);
uint32_t hash3(int a, int b, uint32_t seed);
float hashf(int a, int b, uint32_t seed);  // [0, 1)

// Gradient noise in [-1, 1] (roughly) that repeats every `period` lattice
// cells in x and y.
float perlin(float x, float y, int period, uint32_t seed);
// Sum of octaves; each octave doubles the frequency and the period, so the
// result tiles with the base period. Normalised to about [-1, 1].
float fbm(float x, float y, int period, int octaves, uint32_t seed, float gain = 0.5f);
// Absolute-value turbulence in [0, 1] (roughly).
float turbulence(float x, float y, int period, int octaves, uint32_t seed);

struct Cells {
  float f1, f2;   // distances to the nearest and second-nearest feature point
  uint32_t id;    // hash of the nearest cell
};
// Cellular noise with `period` cells per tile; distances in cell units.
Cells worley(float x, float y, int period, uint32_t seed);

// ---- shapes ------------------------------------------------------------------

// Soft disc: alpha 1 inside r - soft/2, 0 outside r + soft/2.
void discMask(Mask& m, float cx, float cy, float r, float soft = 1.0f, float value = 1.0f);
// Anti-aliased thick line segment into a mask (max with what is there).
void lineMask(Mask& m, float x0, float y0, float x1, float y1, float width, float value = 1.0f);
// Axis-aligned rectangle with anti-aliased edges (max).
void rectMask(Mask& m, float x0, float y0, float x1, float y1, float value = 1.0f);
// Polygon fill with 4x4 supersampling (max).
void polygonMask(Mask& m, const std::vector<float>& xy, float value = 1.0f);

// Additive radial glow: c * (1 - d/r)^power inside radius r.
void glow(Canvas& c, float cx, float cy, float r, Rgb colour, float power = 2.0f);
// Additive star field: n stars with hashed positions and brightness.
void stars(Canvas& c, int n, uint32_t seed, float maxY, float brightness = 1.0f);

}  // namespace assetgen
