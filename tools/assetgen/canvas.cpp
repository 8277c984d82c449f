/*
 * Builds images in floating point for asset generation, with colour helpers, bilinear sampling, a
 * separable blur, compositing, tileable noise and antialiased shape rasterizers. Shapes are drawn
 * into a Mask (one float per pixel), optionally blurred, then added or composited onto a Canvas
 * whose px holds three interleaved floats per pixel. toRgb8 or toGrey8 then turns the canvas into
 * bytes. The noise functions wrap lattice coordinates by a period, so a texture sampled over one
 * period repeats without seams.
 */
#include "canvas.h"

#include <algorithm>
#include <cmath>

namespace assetgen {

// Linear interpolation per channel; t is not clamped, so t outside 0..1 extrapolates.
Rgb mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

Rgb hex(uint32_t v) {
  // Splits 0xRRGGBB into channels scaled to 0..1, e.g. 0xFF8000 gives (1, 0.502, 0).
  return {float((v >> 16) & 255) / 255.0f, float((v >> 8) & 255) / 255.0f, float(v & 255) / 255.0f};
}

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Hermite ease between the edges: a value halfway between e0 and e1 gives 0.5, and anything
// outside clamps to 0 or 1.
float smoothstep(float e0, float e1, float x) {
  float t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3.0f - 2.0f * t);
}

float mixf(float a, float b, float t) { return a + (b - a) * t; }
// Uses floor, so negative inputs still land in [0,1): -0.25 gives 0.75.
float fract(float v) { return v - std::floor(v); }

// Treats integer coordinates as pixel positions with no half-pixel shift, unlike Canvas::sample,
// and clamps to the edge pixels.
float Mask::sample(float x, float y) const {
  x = std::min(std::max(x, 0.0f), float(w - 1));
  y = std::min(std::max(y, 0.0f), float(h - 1));
  int x0 = int(x), y0 = int(y);
  int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
  float fx = x - float(x0), fy = y - float(y0);
  float a = mixf(at(x0, y0), at(x1, y0), fx);
  float b = mixf(at(x0, y1), at(x1, y1), fx);
  return mixf(a, b, fy);
}

namespace {

// One box pass along a line of n samples with the given stride.
void boxLine(float* data, int n, size_t stride, int r, bool wrap, std::vector<float>& tmp) {
  // The line is copied first because results are written back in place while the window still
  // needs the original values.
  tmp.resize(size_t(n));
  for (int i = 0; i < n; ++i) tmp[size_t(i)] = data[size_t(i) * stride];
  // With wrap the line is periodic; without it, samples outside count as zero, so edges fade
  // toward 0.
  auto get = [&](int i) -> float {
    if (wrap) {
      i %= n;
      if (i < 0) i += n;
      return tmp[size_t(i)];
    }
    if (i < 0 || i >= n) return 0.0f;
    return tmp[size_t(i)];
  };
  float sum = 0.0f;
  for (int i = -r; i <= r; ++i) sum += get(i);
  float inv = 1.0f / float(2 * r + 1);
  for (int i = 0; i < n; ++i) {
    data[size_t(i) * stride] = sum * inv;
    // Slides the window by adding the sample entering on the right and dropping the one leaving on
    // the left; with r=1, output 0 is (get(-1)+get(0)+get(1))/3.
    sum += get(i + r + 1) - get(i - r);
  }
}

}  // namespace

void blur(Mask& m, float radius, bool wrap) {
  // Three box passes of width w approximate a gaussian with sigma^2 = (w^2-1)/4.
  int r = std::max(1, int(std::lround(radius * 0.58f)));
  std::vector<float> tmp;
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < m.h; ++y) boxLine(&m.v[size_t(y) * m.w], m.w, 1, r, wrap, tmp);
    // The column pass walks the same buffer with stride w, which makes the blur separable.
    for (int x = 0; x < m.w; ++x) boxLine(&m.v[size_t(x)], m.h, size_t(m.w), r, wrap, tmp);
  }
}

void Canvas::fill(Rgb c) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) set(x, y, c);
}

// Adds colour weighted by the mask with its top-left at (x0,y0); zero-weight pixels are skipped
// entirely.
void Canvas::addMask(const Mask& m, int x0, int y0, Rgb c, float gain) {
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x) {
      float a = m.at(x, y) * gain;
      if (a != 0.0f) add(x0 + x, y0 + y, c * a);
    }
}

// Composites with the mask value clamped to 0..1 as opacity, unlike addMask, which can push values
// beyond 1.
void Canvas::overMask(const Mask& m, int x0, int y0, Rgb c, float gain) {
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x) over(x0 + x, y0 + y, c, clamp01(m.at(x, y) * gain));
}

void Canvas::scale(float k) {
  for (float& v : px) v *= k;
}

void Canvas::vignette(float inner, float outer, float strength) {
  float hx = 0.5f * float(w), hy = 0.5f * float(h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The offsets are normalized to -1..1 per axis, so after dividing by sqrt(2) the centre is 0
      // and the corners are 1.
      float dx = (float(x) + 0.5f - hx) / hx, dy = (float(y) + 0.5f - hy) / hy;
      float d = std::sqrt(dx * dx + dy * dy) / std::sqrt(2.0f);
      // Pixels past outer are scaled by 1-strength, e.g. 0.6 for strength 0.4.
      float k = 1.0f - strength * smoothstep(inner, outer, d);
      set(x, y, get(x, y) * k);
    }
}

Rgb Canvas::sample(float x, float y, bool wrap) const {
  // Pixel centres sit at +0.5, so sample(0.5,0.5) returns pixel (0,0) exactly.
  x -= 0.5f;
  y -= 0.5f;
  int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  float fx = x - float(x0), fy = y - float(y0);
  auto fetch = [&](int xi, int yi) {
    if (wrap) {
      // The double modulo keeps negative indices in range, e.g. -1 with w=8 gives 7.
      xi = ((xi % w) + w) % w;
      yi = ((yi % h) + h) % h;
    } else {
      xi = std::min(std::max(xi, 0), w - 1);
      yi = std::min(std::max(yi, 0), h - 1);
    }
    return get(xi, yi);
  };
  Rgb a = mix(fetch(x0, y0), fetch(x0 + 1, y0), fx);
  Rgb b = mix(fetch(x0, y0 + 1), fetch(x0 + 1, y0 + 1), fx);
  return mix(a, b, fy);
}

namespace {
uint8_t toByte(float v) {
  // The +0.5 rounds to nearest: 0.5 maps to 128.
  v = clamp01(v) * 255.0f + 0.5f;
  return uint8_t(v);
}
}  // namespace

std::vector<uint8_t> Canvas::toRgb8() const {
  std::vector<uint8_t> out(px.size());
  for (size_t i = 0; i < px.size(); ++i) out[i] = toByte(px[i]);
  return out;
}

std::vector<uint8_t> Canvas::toGrey8() const {
  std::vector<uint8_t> out(size_t(w) * h);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = toByte(0.299f * px[i * 3] + 0.587f * px[i * 3 + 1] + 0.114f * px[i * 3 + 2]);
  return out;
}

// ---- noise -------------------------------------------------------------------

uint32_t hash32(uint32_t x) {
  // Mixes all bits by alternating xor-shifts with odd multiplications.
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

uint32_t hash3(int a, int b, uint32_t seed) {
  // The calls are nested, so a, b and seed all change every output bit.
  return hash32(uint32_t(a) * 0x9E3779B1U ^ hash32(uint32_t(b) * 0x85EBCA77U ^ hash32(seed + 0x27d4eb2fU)));
}

// Keeps the top 24 bits, which a float holds exactly, and scales them by 2^-24 into [0,1).
float hashf(int a, int b, uint32_t seed) { return float(hash3(a, b, seed) >> 8) * (1.0f / 16777216.0f); }

namespace {

// Non-negative remainder: wrapi(-1,4) is 3.
int wrapi(int v, int p) {
  v %= p;
  return v < 0 ? v + p : v;
}

float gradDot(int ix, int iy, int period, uint32_t seed, float dx, float dy) {
  uint32_t h = hash3(wrapi(ix, period), wrapi(iy, period), seed);
  // The low 16 bits choose an angle, giving a unit gradient that is dotted with the offset from
  // its corner.
  float a = float(h & 0xFFFF) * (6.2831853f / 65536.0f);
  return std::cos(a) * dx + std::sin(a) * dy;
}

// Computes 6t^5-15t^4+10t^3, whose first and second derivatives are zero at 0 and 1, so cells join
// smoothly.
float fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

}  // namespace

float perlin(float x, float y, int period, uint32_t seed) {
  int ix = int(std::floor(x)), iy = int(std::floor(y));
  float fx = x - float(ix), fy = y - float(iy);
  float n00 = gradDot(ix, iy, period, seed, fx, fy);
  float n10 = gradDot(ix + 1, iy, period, seed, fx - 1.0f, fy);
  float n01 = gradDot(ix, iy + 1, period, seed, fx, fy - 1.0f);
  float n11 = gradDot(ix + 1, iy + 1, period, seed, fx - 1.0f, fy - 1.0f);
  float u = fade(fx), v = fade(fy);
  // The result is zero at lattice points; the 1.41 factor widens the blended range toward about
  // ±1.
  return 1.41f * mixf(mixf(n00, n10, u), mixf(n01, n11, u), v);
}

float fbm(float x, float y, int period, int octaves, uint32_t seed, float gain) {
  float sum = 0.0f, amp = 1.0f, norm = 0.0f;
  for (int o = 0; o < octaves; ++o) {
    sum += amp * perlin(x, y, period, seed + uint32_t(o) * 101u);
    norm += amp;
    amp *= gain;
    x *= 2.0f;
    y *= 2.0f;
    // Doubling the period along with the frequency keeps every octave tiling at the original
    // period.
    period *= 2;
  }
  // Divides by the sum of amplitudes, e.g. 1.75 for three octaves at gain 0.5, to keep the range
  // of a single octave.
  return sum / norm;
}

float turbulence(float x, float y, int period, int octaves, uint32_t seed) {
  float sum = 0.0f, amp = 1.0f, norm = 0.0f;
  for (int o = 0; o < octaves; ++o) {
    // Absolute values make the result non-negative with creases at the zero crossings; the seed
    // step differs from fbm's.
    sum += amp * std::fabs(perlin(x, y, period, seed + uint32_t(o) * 131u));
    norm += amp;
    amp *= 0.5f;
    x *= 2.0f;
    y *= 2.0f;
    period *= 2;
  }
  return sum / norm;
}

Cells worley(float x, float y, int period, uint32_t seed) {
  int ix = int(std::floor(x)), iy = int(std::floor(y));
  // The 1e9 values are sentinels that the first neighbour always replaces.
  Cells c{1e9f, 1e9f, 0};
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      int cx = ix + dx, cy = iy + dy;
      int wx = wrapi(cx, period), wy = wrapi(cy, period);
      // Each cell has one feature point at a hashed offset. The cell index is hashed wrapped but
      // the position stays unwrapped, so distances stay correct across the tile seam.
      float px = float(cx) + hashf(wx, wy, seed);
      float py = float(cy) + hashf(wx, wy, seed ^ 0x5bd1e995U);
      float d = std::sqrt((px - x) * (px - x) + (py - y) * (py - y));
      // f1 is the nearest distance and f2 the second; id comes from the nearest cell.
      if (d < c.f1) {
        c.f2 = c.f1;
        c.f1 = d;
        c.id = hash3(wx, wy, seed ^ 0x1234567U);
      } else if (d < c.f2) {
        c.f2 = d;
      }
    }
  return c;
}

// ---- shapes ------------------------------------------------------------------

void discMask(Mask& m, float cx, float cy, float r, float soft, float value) {
  int x0 = std::max(0, int(cx - r - soft - 1)), x1 = std::min(m.w - 1, int(cx + r + soft + 1));
  int y0 = std::max(0, int(cy - r - soft - 1)), y1 = std::min(m.h - 1, int(cy + r + soft + 1));
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
      float d = std::sqrt(dx * dx + dy * dy);
      // Edge ramp of width soft centred on r: with r=10 and soft=2, d=9 gives 1, d=10 gives 0.5
      // and d=11 gives 0.
      float a = clamp01((r - d) / soft + 0.5f) * value;
      // Taking the maximum makes overlapping shapes union instead of summing.
      m.at(x, y) = std::max(m.at(x, y), a);
    }
}

void lineMask(Mask& m, float x0, float y0, float x1, float y1, float width, float value) {
  float hw = 0.5f * width;
  int bx0 = std::max(0, int(std::min(x0, x1) - hw - 2)), bx1 = std::min(m.w - 1, int(std::max(x0, x1) + hw + 2));
  int by0 = std::max(0, int(std::min(y0, y1) - hw - 2)), by1 = std::min(m.h - 1, int(std::max(y0, y1) + hw + 2));
  float dx = x1 - x0, dy = y1 - y0;
  float len2 = dx * dx + dy * dy;
  for (int y = by0; y <= by1; ++y)
    for (int x = bx0; x <= bx1; ++x) {
      float px = float(x) + 0.5f - x0, py = float(y) + 0.5f - y0;
      // Clamping t to the segment gives round caps; a zero-length segment draws a disc.
      float t = len2 > 0.0f ? clamp01((px * dx + py * dy) / len2) : 0.0f;
      float ex = px - t * dx, ey = py - t * dy;
      float d = std::sqrt(ex * ex + ey * ey);
      // A one-pixel antialiasing ramp: d equal to hw gives 0.5.
      float a = clamp01(hw - d + 0.5f) * value;
      m.at(x, y) = std::max(m.at(x, y), a);
    }
}

void rectMask(Mask& m, float x0, float y0, float x1, float y1, float value) {
  int bx0 = std::max(0, int(std::floor(x0))), bx1 = std::min(m.w - 1, int(std::ceil(x1)));
  int by0 = std::max(0, int(std::floor(y0))), by1 = std::min(m.h - 1, int(std::ceil(y1)));
  for (int y = by0; y <= by1; ++y) {
    // cy and cx are the pixel's overlap with the rectangle on each axis, e.g. y0=2.25 leaves row 2
    // covered 0.75.
    float cy = clamp01(std::min(float(y) + 1.0f, y1) - std::max(float(y), y0));
    for (int x = bx0; x <= bx1; ++x) {
      float cx = clamp01(std::min(float(x) + 1.0f, x1) - std::max(float(x), x0));
      m.at(x, y) = std::max(m.at(x, y), cx * cy * value);
    }
  }
}

void polygonMask(Mask& m, const std::vector<float>& xy, float value) {
  size_t n = xy.size() / 2;
  if (n < 3) return;
  float minx = 1e9f, maxx = -1e9f, miny = 1e9f, maxy = -1e9f;
  for (size_t i = 0; i < n; ++i) {
    minx = std::min(minx, xy[2 * i]);
    maxx = std::max(maxx, xy[2 * i]);
    miny = std::min(miny, xy[2 * i + 1]);
    maxy = std::max(maxy, xy[2 * i + 1]);
  }
  int y0 = std::max(0, int(miny)), y1 = std::min(m.h - 1, int(maxy) + 1);
  int x0 = std::max(0, int(minx)), x1 = std::min(m.w - 1, int(maxx) + 1);
  std::vector<int> cover(size_t(x1 - x0 + 1));
  std::vector<float> xs;
  for (int y = y0; y <= y1; ++y) {
    std::fill(cover.begin(), cover.end(), 0);
    // Four sub-rows and four sub-columns per pixel give 16 samples, so cover/16 is the coverage.
    for (int sy = 0; sy < 4; ++sy) {
      float fy = float(y) + (float(sy) + 0.5f) / 4.0f;
      xs.clear();
      for (size_t i = 0; i < n; ++i) {
        float ax = xy[2 * i], ay = xy[2 * i + 1];
        float bx = xy[2 * ((i + 1) % n)], by = xy[2 * ((i + 1) % n) + 1];
        // The half-open test counts a shared vertex once and ignores horizontal edges.
        if ((ay <= fy && by > fy) || (by <= fy && ay > fy)) xs.push_back(ax + (fy - ay) / (by - ay) * (bx - ax));
      }
      std::sort(xs.begin(), xs.end());
      // Sorted crossings pair up into inside spans, i.e. the even-odd rule.
      for (size_t k = 0; k + 1 < xs.size(); k += 2)
        for (int x = x0; x <= x1; ++x)
          for (int sx = 0; sx < 4; ++sx) {
            float fx = float(x) + (float(sx) + 0.5f) / 4.0f;
            if (fx >= xs[k] && fx < xs[k + 1]) cover[size_t(x - x0)]++;
          }
    }
    for (int x = x0; x <= x1; ++x) {
      float a = float(cover[size_t(x - x0)]) / 16.0f * value;
      m.at(x, y) = std::max(m.at(x, y), a);
    }
  }
}

void glow(Canvas& c, float cx, float cy, float r, Rgb colour, float power) {
  int x0 = std::max(0, int(cx - r - 1)), x1 = std::min(c.w - 1, int(cx + r + 1));
  int y0 = std::max(0, int(cy - r - 1)), y1 = std::min(c.h - 1, int(cy + r + 1));
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
      float d = std::sqrt(dx * dx + dy * dy) / r;
      if (d >= 1.0f) continue;
      // The falloff (1-d)^power reaches zero at radius r, and the result is added rather than
      // composited.
      c.add(x, y, colour * std::pow(1.0f - d, power));
    }
}

void stars(Canvas& c, int n, uint32_t seed, float maxY, float brightness) {
  for (int i = 0; i < n; ++i) {
    float x = hashf(i, 1, seed) * float(c.w);
    float y = hashf(i, 2, seed) * maxY;
    float b = hashf(i, 3, seed);
    // Cubing the hashed value makes most stars dim; only those above 0.35 get a halo.
    b = b * b * b * brightness;
    float t = hashf(i, 4, seed);
    Rgb col = mix(hex(0xAFC8FF), hex(0xFFE6C8), t);
    if (b > 0.35f) {
      glow(c, x, y, 1.5f + 3.0f * b, col * (0.8f * b), 2.0f);
    }
    int xi = int(x), yi = int(y);
    // Every star also adds a core at its integer pixel, even when it has no halo.
    c.add(xi, yi, col * (0.25f + b));
  }
}

}  // namespace assetgen
