/*
 * Paints every picture the show loads from procedural rules and converts the result to 8-bit pixel
 * bytes. The shared helpers at the top (gradients, ridge-line hills, noise clouds, building
 * skylines, ring and gear shapes, text styles, a sprite falloff) are combined by one painter per
 * picture. Each painter draws back to front: a base fill or gradient first, then layers blended
 * with `over` or lit with `add`, often through a Mask built for that layer. The kPictures table
 * pairs each picture id with its size, two flags, a description and its painter. `renderPicture`
 * builds a canvas of the table's size, runs the painter and picks grey or RGB output. Many
 * painters hard-code pixel positions for the size listed in their table row.
 */
#include "pictures.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "text.h"

namespace assetgen {

namespace {

// Single-precision pi, used for angles (gear teeth, waveform envelopes, full turns in the tileable
// textures).
constexpr float kPi = 3.14159265358979f;

// ---- shared pieces -------------------------------------------------------------

struct Stop {
  // Position of this colour along the gradient parameter; gradientAt expects the stops in
  // ascending order of `at`.
  float at;
  Rgb colour;
};

// Looks up a colour on a piecewise gradient. Parameters below the first stop or above the last
// stop clamp to the end colours. Between two stops the blend is eased by smoothstep, so colours
// ease in and out at each stop instead of changing slope sharply. Example: with stops {0, A} and
// {0.5, B}, t = 0.25 gives k = 0.5, and smoothstep(0, 1, 0.5) = 0.5, so the result is halfway
// between A and B. The list must not be empty, because front() is read first.
Rgb gradientAt(const std::vector<Stop>& stops, float t) {
  if (t <= stops.front().at) return stops.front().colour;
  for (size_t i = 1; i < stops.size(); ++i)
    if (t <= stops[i].at) {
      // k is the fraction of the way from stop i-1 to stop i, in 0..1.
      float k = (t - stops[i - 1].at) / (stops[i].at - stops[i - 1].at);
      return mix(stops[i - 1].colour, stops[i].colour, smoothstep(0.0f, 1.0f, k));
    }
  return stops.back().colour;
}

// Vertical gradient over rows y0..y1 (fractions of the height run 0..1 over that range).
void vgradient(Canvas& c, const std::vector<Stop>& stops, int y0 = 0, int y1 = -1) {
  // A negative y1 means "to the bottom of the canvas". Rows outside y0..y1 are left untouched.
  if (y1 < 0) y1 = c.h;
  for (int y = y0; y < y1; ++y) {
    // This simplifies to (y - y0 + 0.5) / (y1 - y0), the pixel-centre fraction within the range.
    // For y0 = 0 and y1 = 256, row 0 gives about 0.002 and row 255 gives about 0.998.
    Rgb col = gradientAt(stops, (float(y) + 0.5f) / float(y1 - y0) - float(y0) / float(y1 - y0));
    for (int x = 0; x < c.w; ++x) c.set(x, y, col);
  }
}

// 1-D ridge profile from gradient noise: height in [0, 1].
float ridge(float x, uint32_t seed, int octaves = 5) {
  // A fixed second coordinate of 0.37 turns the 2-D fbm into a 1-D profile along x. The result is
  // then mapped as 0.5 + 0.6·n and clamped to [0, 1], so strong noise flattens at the ends of the
  // range.
  float n = fbm(x, 0.37f, 1 << 20, octaves, seed, 0.52f);
  return clamp01(0.5f + 0.6f * n);
}

// Silhouette of hills: everything below base - amp * ridge is painted over.
void hills(Canvas& c, float base, float amp, float scale, uint32_t seed, Rgb colour, float alpha = 1.0f,
           Rgb rim = {0, 0, 0}) {
  for (int x = 0; x < c.w; ++x) {
    // A higher ridge value gives a smaller y, which means a taller hill. Example: base 170, amp 40
    // and ridge 0.5 give a top at row 150.
    float top = base - amp * ridge(float(x) / scale, seed);
    // Starts one row above the top so the partly covered edge row is drawn too.
    for (int y = std::max(0, int(top) - 1); y < c.h; ++y) {
      // Coverage gives an anti-aliased edge: 0 above the ridge line and 1 from one full pixel
      // below it. With top = 150.3, row 149 gets 0, row 150 gets 0.7 and row 151 gets 1.
      float cover = clamp01(float(y) + 1.0f - top);
      c.over(x, y, colour, cover * alpha);
      float d = float(y) - top;
      // The rim light fades linearly over the 3 pixels below the edge. The default black rim adds
      // nothing.
      if (d >= 0.0f && d < 3.0f) c.add(x, y, rim * ((1.0f - d / 3.0f) * cover));
    }
  }
}

// Clouds: a soft fbm field thresholded into puffs, lit from above.
void clouds(Canvas& c, int y0, int y1, float scale, uint32_t seed, Rgb lit, Rgb shade, float cover, float alpha) {
  for (int y = y0; y < y1; ++y) {
    // fy is the row's position within the cloud band. The band factor fades clouds in over its
    // first quarter, and the second smoothstep (with its edges reversed) fades them out towards
    // the bottom.
    float fy = float(y - y0) / float(y1 - y0);
    float band = smoothstep(0.0f, 0.25f, fy) * smoothstep(1.0f, 0.6f, fy);
    for (int x = 0; x < c.w; ++x) {
      // The y coordinate is divided by 0.45·scale, so noise changes about 2.2 times faster
      // vertically and the puffs come out flatter than they are wide.
      float n = fbm(float(x) / scale, float(y) / (scale * 0.45f), 1 << 20, 6, seed);
      // `cover` shifts the threshold: a negative value thins the sky and a positive value fills
      // it. The factor 2.2 makes puff edges sharper than the raw noise.
      float d = clamp01((n + cover) * 2.2f) * band;
      // Transparent pixels skip the second noise sample and the blend.
      if (d <= 0.0f) continue;
      // Samples the same field 4 rows higher. Where the density here exceeds the density above
      // (the upper side of a puff), n - n2 is positive and the pixel leans to the lit colour. The
      // underside leans to the shade colour.
      float n2 = fbm(float(x) / scale, float(y - 4) / (scale * 0.45f), 1 << 20, 6, seed);
      float light = clamp01(0.5f + 2.0f * (n - n2));
      c.over(x, y, mix(shade, lit, light), d * alpha);
    }
  }
}

// A row of buildings with lit windows. Returns nothing; paints over.
void skyline(Canvas& c, float ground, float minH, float maxH, float minW, float maxW, uint32_t seed, Rgb body,
             Rgb window, float litChance, float windowGain) {
  // Starts at a hashed negative offset of up to maxW, so the first building is cut by the left
  // edge by a different amount for each seed.
  float x = -hashf(0, 0, seed) * maxW;
  int k = 0;
  // The k < 400 cap bounds the loop even if widths came out tiny.
  while (x < float(c.w) && k < 400) {
    float bw = mixf(minW, maxW, hashf(k, 1, seed));
    // Raising the hash to the power 1.6 biases heights towards minH, so tall buildings are rarer
    // than short ones.
    float bh = mixf(minH, maxH, std::pow(hashf(k, 2, seed), 1.6f));
    float top = ground - bh;
    // A fresh canvas-sized mask for each building, so each body gets its own tint from hash 5.
    Mask m(c.w, c.h);
    rectMask(m, x, top, x + bw - 1.0f, ground);
    // Some roofs carry a spire or a step.
    if (hashf(k, 3, seed) < 0.25f) rectMask(m, x + bw * 0.42f, top - bh * 0.18f, x + bw * 0.58f, top);
    // Hashes 3 and 4 are drawn independently. A roof gets a step (16% of the width, 18% of the
    // height) with 25% chance, and a 1-px mast with 15% chance.
    if (hashf(k, 4, seed) < 0.15f) lineMask(m, x + bw * 0.5f, top - bh * 0.18f, x + bw * 0.5f, top - bh * 0.4f, 1.0f);
    // The body colour varies from 0.8 to 1.2 times the given colour between buildings.
    c.overMask(m, 0, 0, body * (0.8f + 0.4f * hashf(k, 5, seed)));
    // Windows on a grid.
    float ww = 2.0f, wh = 2.0f, gx = 4.0f + std::floor(hashf(k, 6, seed) * 2.0f), gy = 5.0f;
    // Windows keep 4 px below the roof line and 3 px from the ground and the side walls; buildings
    // too small for that get no windows.
    for (float wy = top + 4.0f; wy + wh < ground - 3.0f; wy += gy)
      for (float wx = x + 3.0f; wx + ww < x + bw - 3.0f; wx += gx) {
        // Mixing k·131 into the hash input gives neighbouring buildings different lighting
        // patterns even where window positions coincide.
        float r = hashf(int(wx * 7.0f) + k * 131, int(wy * 3.0f), seed ^ 0xABCDu);
        // Only windows with r ≤ litChance are lit. r / litChance then lies in 0..1, so brightness
        // runs from 0.5 to 1.0 times windowGain. Example: litChance 0.25 and r = 0.125 give
        // 0.75·windowGain.
        if (r > litChance) continue;
        // The tint pushes the window colour up to 40% towards white.
        float tint = hashf(int(wx), int(wy), seed ^ 0x77u);
        Rgb col = mix(window, hex(0xFFFFFF), tint * 0.4f) * (windowGain * (0.5f + 0.5f * r / litChance));
        for (int yy = int(wy); yy < int(wy + wh); ++yy)
          for (int xx = int(wx); xx < int(wx + ww); ++xx) c.over(xx, yy, col, 1.0f);
      }
    // Adds a gap of 0, 1 or 2 px before the next building (floor of hash×3).
    x += bw + std::floor(hashf(k, 7, seed) * 3.0f);
    ++k;
  }
}

// Fills a mask with a ring (annulus) of soft edges.
void ringMask(Mask& m, float cx, float cy, float r0, float r1, float value = 1.0f) {
  // Fills a ring with soft edges. Coverage ramps across one pixel around each radius, measured at
  // pixel centres, and max() keeps whatever the mask already held. Example: r0 = 10, r1 = 12 and a
  // pixel at d = 10 gives clamp(0.5)·clamp(2.5) = 0.5.
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x) {
      float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
      float d = std::sqrt(dx * dx + dy * dy);
      float a = clamp01(d - r0 + 0.5f) * clamp01(r1 - d + 0.5f) * value;
      m.at(x, y) = std::max(m.at(x, y), a);
    }
}

// Gear outline as a polygon (teeth count, radii, centre).
std::vector<float> gearPolygon(float cx, float cy, float rOuter, float rRoot, int teeth, float phase) {
  // Each tooth adds four points, at fractions 0, 0.18, 0.5 and 0.68 of the tooth pitch: root, tip,
  // tip, root. The tip therefore spans 32% of the pitch and each flank slopes over 18%. Example:
  // 18 teeth gives a 20° pitch with the tip from 3.6° to 10°. The result is a flat x, y list of
  // 4·teeth points.
  std::vector<float> xy;
  for (int t = 0; t < teeth; ++t)
    for (int k = 0; k < 4; ++k) {
      static const float frac[4] = {0.0f, 0.18f, 0.5f, 0.68f};
      float r = (k == 1 || k == 2) ? rOuter : rRoot;
      float a = phase + (float(t) + frac[k]) * 2.0f * kPi / float(teeth);
      xy.push_back(cx + r * std::cos(a));
      xy.push_back(cy + r * std::sin(a));
    }
  return xy;
}

// Sets only font, size, colour and tracking; the other TextStyle fields keep their defaults. It is
// meant to be wrapped by glowing() when a glow is needed.
TextStyle style(Font f, int size, Rgb colour, float tracking = 0.0f) {
  TextStyle s;
  s.font = f;
  s.size = size;
  s.colour = colour;
  s.tracking = tracking;
  return s;
}

// Takes the style by value and returns a copy with the three glow fields set, so style(...) and
// glowing(...) compose in one expression.
TextStyle glowing(TextStyle s, Rgb glowColour, float radius, float gain = 1.0f) {
  s.glowColour = glowColour;
  s.glowRadius = radius;
  s.glowGain = gain;
  return s;
}

// Round sprite profile: r = 0 at the centre, 1 at the edge; exactly 0 beyond.
float spriteFalloff(float r) {
  // At and beyond the edge the value is exactly 0, so sprite corners stay black.
  if (r >= 1.0f) return 0.0f;
  // (1 - r²)² gives 1 at the centre, 0.5625 at r = 0.5, and 0 with a zero slope at r = 1, so
  // additive sprites show no visible rim.
  float q = 1.0f - r * r;
  return q * q;
}

// ---- 101 loading banner ---------------------------------------------------------

void paintBanner(Canvas& c) {
  // Laid out for the 512×128 banner.
  c.fill({0, 0, 0});
  // A faint horizon of light behind the title.
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      // A Gaussian centred at (256, 58), with x normalised to half the banner width and y to 40
      // px, lights a faint band behind the title.
      float dx = (float(x) - 256.0f) / 256.0f, dy = (float(y) - 58.0f) / 40.0f;
      float g = std::exp(-(dx * dx * 2.5f + dy * dy * 3.0f));
      c.add(x, y, hex(0x12304A) * g);
    }
  TextStyle title = glowing(style(Font::SansBold, 60, hex(0xF2FBFF), 10.0f), hex(0x3AA8FF), 7.0f, 1.1f);
  drawText(c, "KALVANE", 256, 76, Align::Centre, title);
  TextStyle line = style(Font::Sans, 15, hex(0x9CB8CC), 3.0f);
  drawText(c, "loading the show", 256, 108, Align::Centre, line);
  // A dotted loading line under the text.
  Mask dots(c.w, c.h);
  // 24 dots at an 8.2-px pitch run from x = 160 to about 349, roughly centred under the text.
  for (int i = 0; i < 24; ++i) discMask(dots, 160.0f + float(i) * 8.2f, 119.0f, 1.6f);
  c.addMask(dots, 0, 0, hex(0x3AA8FF), 0.9f);
}

// ---- 105, 106 the opening pictures ----------------------------------------------

void paintDawn(Canvas& c) {
  // The last stop, at 0.70, is near row 179 of 256. The sea from row 178 down replaces everything
  // below it, so the flat peach below that stop is never seen.
  vgradient(c, {{0.0f, hex(0x070B24)}, {0.35f, hex(0x2A1F5C)}, {0.56f, hex(0xB4507A)}, {0.66f, hex(0xF29A5C)},
                {0.70f, hex(0xFFD39A)}});
  stars(c, 220, 105, float(c.h) * 0.35f, 0.7f);
  // Sun low over the sea, with a wide haze.
  glow(c, 300, 150, 260, hex(0x803C30), 2.5f);
  // Two glows share the sun's centre (300, 150): a wide dim haze under a tighter bright one, with
  // the solid disc added on top.
  glow(c, 300, 150, 90, hex(0xFFB070), 2.0f);
  Mask sun(c.w, c.h);
  discMask(sun, 300, 150, 15, 1.5f);
  c.addMask(sun, 0, 0, hex(0xFFF2D0));
  // Clouds fill rows 40..150 and are drawn after the sun so they can cross it.
  clouds(c, 40, 150, 110.0f, 1051, hex(0xFFB58A), hex(0x40285A), -0.05f, 0.75f);
  // Far hills carry a rose rim light; the nearer, darker hills at 176 partly cover them.
  hills(c, 170, 40, 140, 11, hex(0x4A2F5E), 0.85f, hex(0xC06A70) * 0.5f);
  hills(c, 176, 22, 80, 12, hex(0x2C1C42), 0.95f);
  // The sea: the sky mirrored with ripples, darker towards the viewer.
  int sea = 178;
  // The sea must be painted after the sky and hills, because it copies pixels from above the
  // horizon.
  for (int y = sea; y < c.h; ++y) {
    float depth = float(y - sea) / float(c.h - sea);
    for (int x = 0; x < c.w; ++x) {
      float wob = 3.0f * perlin(float(x) / 9.0f, float(y) / 2.0f, 1 << 20, 77);
      // The mirrored source row is 2·sea - y - 1 plus a ripple offset. Row 178 reads row 177 and
      // row 200 reads row 155. The clamp to sea - 1 keeps every read above the sea, so no written
      // water row is read back.
      int my = std::min(sea - 1, std::max(0, 2 * sea - y - 1 + int(wob)));
      // The horizontal ripple is twice the vertical one, with x clamped to the canvas.
      Rgb src = c.get(std::min(c.w - 1, std::max(0, x + int(wob * 2.0f))), my);
      // The reflection is darkened by 25%, then mixed towards deep blue by 25% at the horizon,
      // rising to 85% at the bottom.
      Rgb water = mix(src * 0.75f, hex(0x0B0A20), 0.25f + 0.6f * depth);
      // The sun's glitter path.
      float dx = std::fabs(float(x) - 300.0f) / (20.0f + 140.0f * depth);
      // Only positive noise makes sparkles, so the path breaks into flecks.
      float glit = std::max(0.0f, perlin(float(x) / 3.0f, float(y) * 1.3f, 1 << 20, 78)) * std::exp(-dx * dx);
      c.set(x, y, water + hex(0xFFC890) * (glit * 1.2f));
    }
  }
  c.vignette(0.55f, 1.0f, 0.5f);
}

void paintNebula(Canvas& c) {
  c.fill({0, 0, 0});
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      // Two fbm fields: n sets the dust density and m sets the hue. m is sampled at 1.7 times the
      // scale with an offset, so the two fields do not line up.
      float fx = float(x) / 150.0f, fy = float(y) / 150.0f;
      float n = fbm(fx, fy, 1 << 20, 6, 106);
      float m = fbm(fx * 1.7f + 3.0f, fy * 1.7f, 1 << 20, 5, 107);
      float dust = clamp01(0.45f + n);
      // A Gaussian band about 70 px wide follows the curve y = 120 - 50·sin(x / 90), so the nebula
      // snakes across the frame.
      float band = std::exp(-std::pow((float(y) - 120.0f + 50.0f * std::sin(float(x) / 90.0f)) / 70.0f, 2.0f));
      // Squaring the dust deepens the dark lanes.
      Rgb col = mix(hex(0x2A0C4A), hex(0xB02A7A), clamp01(m + 0.5f)) * (dust * dust * band * 1.4f);
      col = col + hex(0x1C6B8C) * (clamp01(m * 1.5f) * band * 0.8f);
      c.set(x, y, col);
    }
  // Stars are drawn after the gas but before the planet, so the planet hides them.
  stars(c, 500, 1060, float(c.h), 1.0f);
  glow(c, 150, 95, 60, hex(0xB0C8FF) * 0.5f, 2.5f);
  // A planet rising at the lower right, lit from the upper left.
  float pcx = 400, pcy = 330, pr = 170;
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      float dx = (float(x) + 0.5f - pcx) / pr, dy = (float(y) + 0.5f - pcy) / pr;
      float d = std::sqrt(dx * dx + dy * dy);
      if (d < 1.0f) {
        // nz is the z part of the unit sphere normal. The light direction (-0.65, -0.6, 0.45)
        // comes from the upper left and towards the viewer.
        float nz = std::sqrt(1.0f - d * d);
        float lambert = clamp01(-0.65f * dx - 0.6f * dy + 0.45f * nz);
        // The dy coordinate is scaled almost five times as much as dx, so the noise forms
        // horizontal cloud bands.
        float bands = 0.5f + 0.5f * fbm(dx * 3.0f, dy * 14.0f, 1 << 20, 4, 108);
        Rgb surface = mix(hex(0x14324C), hex(0x3C9AB8), bands) * lambert;
        // (1 - d)·pr is the distance inside the limb in pixels, which gives a one-pixel
        // anti-aliased edge.
        float cover = clamp01((1.0f - d) * pr);
        c.over(x, y, surface, cover);
      }
      if (d > 0.9f && d < 1.12f) {
        // An atmosphere glow straddles the limb: a Gaussian of width 0.035·170 ≈ 6 px around d =
        // 1, weighted towards the upper-left lit side. It is added both inside and outside the
        // disc.
        float rim = std::exp(-std::pow((d - 1.0f) / 0.035f, 2.0f));
        float side = clamp01(-0.7f * dx - 0.7f * dy + 0.2f);
        c.add(x, y, hex(0x78D0FF) * (rim * side * 1.3f));
      }
    }
  // A small moon.
  Mask moon(c.w, c.h);
  discMask(moon, 88, 190, 9, 1.2f);
  c.overMask(moon, 0, 0, hex(0xC8C0B4));
  // A second disc, offset by (-4, -3) and softer, darkens the moon by 60%, leaving a brighter
  // sliver on the far side of the offset.
  Mask shade(c.w, c.h);
  discMask(shade, 84, 187, 9, 3.0f);
  c.overMask(shade, 0, 0, hex(0x000000), 0.6f);
}

// ---- glows and sprites ------------------------------------------------------------

void paintLargeGlow(Canvas& c) {
  c.fill({0, 0, 0});
  // Laid out for the 512×512 canvas: the glow's radius of 250 px keeps it just inside the edges.
  float cx = 256, cy = 256;
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
      float r = std::sqrt(dx * dx + dy * dy) / 250.0f;
      if (r >= 1.0f) continue;
      float a = std::atan2(dy, dx);
      // The angle is mapped so that one full turn covers 40 noise units, and 40 is also passed as
      // the third argument. The rays therefore meet without a jump where atan2 wraps from π to -π.
      float rays = 0.5f + 0.5f * perlin(a * 40.0f / (2.0f * kPi), 0.5f, 40, 120);
      float body = std::pow(1.0f - r, 2.2f);
      // A faint bright ring at 55% of the radius.
      float ring = std::exp(-std::pow((r - 0.55f) / 0.05f, 2.0f)) * 0.25f;
      // Fades to zero between r = 0.85 and r = 1, so nothing is cut off at the `continue` above.
      float fade = smoothstep(1.0f, 0.85f, r);
      // The colour runs from blue at the rim to warm white at the centre; the cube keeps the
      // centre white only close in.
      Rgb col = mix(hex(0x3050C0), hex(0xFFF0DC), std::pow(1.0f - r, 3.0f));
      c.set(x, y, col * ((body * (0.75f + 0.5f * rays) + ring) * fade));
    }
}

void paintSoftGlow(Canvas& c) {
  // The canvas is assumed square, since only the width is used for both axes.
  float half = float(c.w) * 0.5f;
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      // Dividing by half - 1 puts r = 1 about a pixel inside the border. Example on 64 px: pixel 0
      // has dx = -31.5 / 31 ≈ -1.016, so spriteFalloff gives 0 and the outer ring of pixels stays
      // black.
      float dx = (float(x) + 0.5f - half) / (half - 1.0f), dy = (float(y) + 0.5f - half) / (half - 1.0f);
      float r = std::sqrt(dx * dx + dy * dy);
      float v = spriteFalloff(r);
      float core = std::exp(-r * r * 18.0f);
      c.set(x, y, mix(hex(0xFFD9A8), hex(0xFFFFFF), core) * (0.85f * v + 0.15f * core));
    }
}

void paintParticle(Canvas& c) {
  float half = float(c.w) * 0.5f;
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      // Dividing by half - 0.5 puts the centres of the outermost pixels on r = 1. For 32 px, pixel
      // 0 gives dx = -15.5 / 15.5 = -1.
      float dx = (float(x) + 0.5f - half) / (half - 0.5f), dy = (float(y) + 0.5f - half) / (half - 0.5f);
      float r = std::sqrt(dx * dx + dy * dy);
      // The narrow core term is masked by r < 1, so the corners outside the circle stay exactly 0.
      float v = spriteFalloff(r) * 0.8f + 0.6f * std::exp(-r * r * 25.0f) * (r < 1.0f ? 1.0f : 0.0f);
      c.set(x, y, mix(hex(0xBFE0FF), hex(0xFFFFFF), std::exp(-r * r * 8.0f)) * v);
    }
}

void paintSparkle(Canvas& c) {
  float half = float(c.w) * 0.5f;
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      float dx = (float(x) + 0.5f - half) / (half - 0.5f), dy = (float(y) + 0.5f - half) / (half - 0.5f);
      float r = std::sqrt(dx * dx + dy * dy);
      // Pixels outside the circle keep the canvas's initial value, because this painter never
      // fills the canvas.
      if (r >= 1.0f) continue;
      float edge = smoothstep(1.0f, 0.6f, r);
      // Two perpendicular streaks, each thin across its axis (factor 22) and long along it (factor
      // 2.2).
      float cross = std::exp(-std::fabs(dx) * 22.0f) * std::exp(-std::fabs(dy) * 2.2f) +
                    std::exp(-std::fabs(dy) * 22.0f) * std::exp(-std::fabs(dx) * 2.2f);
      // u and v are the offsets rotated by 45° (0.7071 ≈ 1/√2). The diagonal rays are weaker
      // (0.45) and shorter (factor 4.5).
      float u = (dx + dy) * 0.7071f, v = (dx - dy) * 0.7071f;
      float diag = 0.45f * (std::exp(-std::fabs(u) * 20.0f) * std::exp(-std::fabs(v) * 4.5f) +
                            std::exp(-std::fabs(v) * 20.0f) * std::exp(-std::fabs(u) * 4.5f));
      float core = std::exp(-r * r * 30.0f);
      c.set(x, y, hex(0xFFFFFF) * (clamp01(cross + diag + core) * edge));
    }
}

void paintFlare(Canvas& c) {
  float half = float(c.w) * 0.5f;
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      // Normalised by half, so r = 1 at the midpoints of the edges. The edge fade reaches zero at
      // r = 0.98, keeping the border dark.
      float dx = (float(x) + 0.5f - half) / half, dy = (float(y) + 0.5f - half) / half;
      float r = std::sqrt(dx * dx + dy * dy);
      float a = std::atan2(dy, dx);
      float edge = smoothstep(0.98f, 0.7f, r);
      float body = std::pow(clamp01(1.0f - r), 3.0f);
      // |cos 3a| peaks six times per turn, and the 40th power sharpens the peaks into six spikes
      // that shrink with r.
      float rays = std::pow(std::fabs(std::cos(a * 3.0f)), 40.0f) * clamp01(1.0f - r) * 0.8f;
      // |cos(8a + 0.3)| to the 120th power gives sixteen hair-thin spikes, rotated slightly off
      // the main six and ending at r = 1/1.2.
      float thin = std::pow(std::fabs(std::cos(a * 8.0f + 0.3f)), 120.0f) * clamp01(1.0f - r * 1.2f) * 0.4f;
      // A pale blue ring at 62% of the radius.
      float ring = std::exp(-std::pow((r - 0.62f) / 0.035f, 2.0f)) * 0.35f;
      float core = std::exp(-r * r * 60.0f);
      Rgb col = hex(0xFFE2B0) * (body + rays + thin) + hex(0x90B8FF) * ring + hex(0xFFFFFF) * core;
      c.set(x, y, col * edge);
    }
}

// ---- backdrops -------------------------------------------------------------------

void paintDeepWater(Canvas& c) {
  vgradient(c, {{0.0f, hex(0x1C6A7E)}, {0.45f, hex(0x0C3450)}, {1.0f, hex(0x040C1C)}});
  // Light shafts from the surface.
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      // Shearing x by 0.35 per row makes the light shafts slant.
      float fx = float(x) + float(y) * 0.35f;
      // The noise ignores y apart from the shear, so each bright value extends into a slanted
      // streak. Cubing narrows the streaks.
      float shaft = std::pow(clamp01(0.5f + 0.5f * perlin(fx / 38.0f, 0.3f, 1 << 20, 108)), 3.0f);
      // Shafts fade with depth, to about 1/e at row 150.
      float fall = std::exp(-float(y) / 150.0f);
      Cells w = worley(float(x) / 26.0f, float(y) / 14.0f, 1 << 16, 109);
      // Worley cells are stretched horizontally (x / 26 against y / 14). Pixels with f2 - f1 below
      // 1/3 form the bright caustic network, sharpened by the sixth power, and it fades faster
      // than the shafts (1/e at row 60).
      float caustic = std::pow(clamp01(1.0f - (w.f2 - w.f1) * 3.0f), 6.0f) * std::exp(-float(y) / 60.0f);
      c.add(x, y, hex(0x5FD6E0) * (shaft * fall * 0.35f + caustic * 0.25f));
    }
  // Rising bubbles.
  for (int i = 0; i < 60; ++i) {
    // 60 bubbles at positions hashed from their index with seed 1080, and radii of 1..4.5 px.
    float x = hashf(i, 1, 1080) * float(c.w), y = hashf(i, 2, 1080) * float(c.h);
    float r = 1.0f + 3.5f * hashf(i, 3, 1080);
    // Each bubble has a small mask with a 3-px margin around the ring. It is added at an offset
    // that puts the ring's centre back at (x, y).
    Mask ring(int(r * 2 + 6), int(r * 2 + 6));
    // A ring 0.9 px thick gives a thin outline.
    ringMask(ring, r + 3, r + 3, r - 0.9f, r);
    c.addMask(ring, int(x - r - 3), int(y - r - 3), hex(0x9FF0FF) * 0.45f);
  }
  // Sea floor ridges.
  hills(c, 250, 40, 120, 1081, hex(0x030812), 1.0f, hex(0x1C6A7E) * 0.3f);
  c.vignette(0.5f, 1.0f, 0.55f);
}

void paintOliveSky(Canvas& c) {
  // Layers go back to front: sky gradient, sun haze, two cloud decks, then two hill lines. Each
  // later layer is blended over the earlier ones.
  vgradient(c, {{0.0f, hex(0x5E7F8E)}, {0.5f, hex(0x9EAE96)}, {0.78f, hex(0xC8C08A)}, {1.0f, hex(0xB8B27E)}});
  glow(c, 380, 150, 220, hex(0xFFF0C0) * 0.35f, 2.0f);
  clouds(c, 10, 150, 130.0f, 1211, hex(0xF6F0D8), hex(0x7E8C88), 0.0f, 0.85f);
  clouds(c, 120, 220, 70.0f, 1212, hex(0xE8DDB0), hex(0x8C9078), -0.1f, 0.6f);
  hills(c, 236, 20, 160, 1213, hex(0x7E8462), 0.7f);
  hills(c, 248, 12, 60, 1214, hex(0x5C6248), 0.8f);
}

void paintMachineDusk(Canvas& c) {
  vgradient(c, {{0.0f, hex(0x0E1A34)}, {0.45f, hex(0x2F4C78)}, {0.75f, hex(0x8A7CA0)}, {0.86f, hex(0xE8A070)},
                {1.0f, hex(0x402838)}});
  stars(c, 120, 1370, 90.0f, 0.6f);
  glow(c, 256, 212, 230, hex(0xFF9A50) * 0.5f, 2.0f);
  clouds(c, 30, 170, 120.0f, 1371, hex(0xF0B090), hex(0x2A3456), 0.05f, 0.7f);
  // Giant gears standing on the horizon, black against the glow.
  Mask gears(c.w, c.h);
  // All five gear outlines go into one mask, so overlaps blend as a single silhouette.
  polygonMask(gears, gearPolygon(130, 250, 92, 80, 18, 0.1f));
  polygonMask(gears, gearPolygon(262, 268, 70, 60, 14, 0.3f));
  polygonMask(gears, gearPolygon(395, 240, 110, 96, 22, 0.0f));
  polygonMask(gears, gearPolygon(40, 235, 40, 34, 10, 0.2f));
  polygonMask(gears, gearPolygon(490, 220, 46, 39, 11, 0.2f));
  Mask holes(c.w, c.h);
  discMask(holes, 130, 250, 22, 1.0f);
  discMask(holes, 262, 268, 16, 1.0f);
  discMask(holes, 395, 240, 26, 1.0f);
  // Multiplying by 1 - holes cuts axle holes into the three largest gears; the glow behind shows
  // through them.
  for (size_t i = 0; i < gears.v.size(); ++i) gears.v[i] *= 1.0f - holes.v[i];
  Mask rim = gears;
  blur(rim, 3.0f);
  // The blurred copy is added first as an orange halo. The solid gears are then painted over it,
  // so the halo remains only around the outlines and inside the holes.
  c.addMask(rim, 0, 0, hex(0xFF9A60) * 0.5f);
  c.overMask(gears, 0, 0, hex(0x0A0C18));
  // The ground strip uses the same colour as the gears, so the gear bases merge into it.
  hills(c, 246, 6, 50, 1372, hex(0x0A0C18), 1.0f);
}

void paintBronzeHall(Canvas& c) {
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      // The centre (400, 128) sits right of the middle, with distances in units of 256 px.
      float dx = (float(x) - 400.0f) / 256.0f, dy = (float(y) - 128.0f) / 256.0f;
      float r = std::sqrt(dx * dx + dy * dy);
      float a = std::atan2(dy, dx);
      // cos(90r) repeats every 2π/90 ≈ 0.07 units, about 18 px. The 8th power thins the crests
      // into narrow arcs that fade outwards.
      float arcs = 0.5f + 0.5f * std::cos(r * 90.0f);
      arcs = std::pow(arcs, 8.0f) * std::exp(-r * 2.2f);
      // Noise over the angle gives radial rays of varying strength.
      float rays = std::pow(clamp01(0.5f + 0.5f * perlin(a * 3.0f, 0.5f, 1 << 20, 144)), 2.5f) * std::exp(-r * 1.8f);
      float grain = 0.5f + 0.5f * fbm(float(x) / 60.0f, float(y) / 60.0f, 1 << 20, 5, 145);
      // The grain brightens the floor only near the centre; it darkens towards black with
      // distance.
      Rgb base = mix(hex(0x0A0604), hex(0x3A2412), grain * std::exp(-r * 1.2f));
      c.set(x, y, base + hex(0xC08A40) * (arcs * 0.35f + rays * 0.4f));
    }
  glow(c, 400, 128, 140, hex(0xFFD090) * 0.25f, 2.0f);
  c.vignette(0.4f, 1.0f, 0.6f);
}

// ---- 150 wide scrolling picture, 142 bobbing picture --------------------------------

void paintWaveforms(Canvas& c) {
  c.fill({0, 0, 0});
  Mask lines(c.w, c.h);
  struct Wave {
    float y, amp, freq, phase, width, value;
  };
  // All four waves share the centre line y = 110 and differ in amplitude, frequency (radians per
  // pixel), phase, line width and brightness.
  const Wave waves[] = {{110, 38, 0.045f, 0.0f, 2.6f, 1.0f},   {110, 26, 0.071f, 1.0f, 1.6f, 0.7f},
                        {110, 50, 0.023f, 2.0f, 1.2f, 0.5f},   {110, 14, 0.13f, 0.5f, 1.0f, 0.45f}};
  for (const Wave& w : waves) {
    float px = 0, py = 0;
    // Each wave is a polyline sampled every 2 px, up to and including x = width.
    for (int x = 0; x <= c.w; x += 2) {
      // sin(π·x / w) is 0 at x = 0 and at x = w, so every wave meets y = 110 at both side edges.
      // This keeps the left and right borders matching when the picture scrolls.
      float env = std::sin(kPi * float(x) / float(c.w));
      // The second sine slowly swings the amplitude between 0.2 and 1.0 times amp.
      float y = w.y + w.amp * env * std::sin(w.freq * float(x) + w.phase) *
                          (0.6f + 0.4f * std::sin(0.011f * float(x) + w.phase));
      // The first sample only sets the start point of the line.
      if (x > 0) lineMask(lines, px, py, float(x), y, w.width, w.value);
      px = float(x);
      py = y;
    }
  }
  Mask halo = lines;
  // The wide blurred copy is added at a gain of 1.6 as an orange halo, then the sharp lines go on
  // top in pale yellow.
  blur(halo, 6.0f);
  c.addMask(halo, 0, 0, hex(0xFF8A30), 1.6f);
  c.addMask(lines, 0, 0, hex(0xFFE0A0));
  // Level bars along the bottom.
  Mask bars(c.w, c.h);
  // 42 bars at an 11.8-px pitch from x = 14; the last one ends near x = 506.
  for (int i = 0; i < 42; ++i) {
    float x = 14.0f + float(i) * 11.8f;
    float env = std::sin(kPi * (x / float(c.w)));
    // Heights are hashed between 10 and 58 px and scaled by the same sine envelope, so the bars
    // shrink towards both edges.
    float hgt = (10.0f + 48.0f * std::pow(hashf(i, 0, 150), 1.5f)) * env;
    // Each bar is a stack of 2.5-px segments every 4 px going up from row 246, ceil(height / 4) of
    // them.
    for (float y = 246.0f; y > 246.0f - hgt; y -= 4.0f) rectMask(bars, x, y - 2.5f, x + 8.0f, y, 1.0f);
  }
  Mask barGlow = bars;
  blur(barGlow, 3.0f);
  c.addMask(barGlow, 0, 0, hex(0xFF6A20), 0.8f);
  c.addMask(bars, 0, 0, hex(0xFFB050), 0.8f);
}

void paintRingedMoon(Canvas& c) {
  c.fill({0, 0, 0});
  // Laid out for 128×128: the planet's radius is 30 and the ring spans 40..60 before it is
  // squashed.
  float cx = 64, cy = 64, r = 30;
  // Ring behind the planet (upper half), then the planet, then the ring in front.
  auto ring = [&](bool front) {
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
        // Rotates the offset by about 20° (0.94 and 0.34 ≈ cos and sin), then divides ry by 0.28.
        // The ring's circle becomes a tilted ellipse: along the rotated x axis the ring spans
        // 40..60 px, and along the rotated y axis only 11.2..16.8 px.
        float rx = dx * 0.94f + dy * 0.34f, ry = (-dx * 0.34f + dy * 0.94f) / 0.28f;
        float d = std::sqrt(rx * rx + ry * ry);
        if (d < 40.0f || d > 60.0f) continue;
        if ((ry > 0.0f) != front) continue;
        // sin(1.3·d) makes concentric grooves about 4.8 px apart.
        float band = 0.55f + 0.45f * std::sin(d * 1.3f);
        // Soft one-pixel inner and outer edges.
        float a = clamp01(d - 40.0f) * clamp01(60.0f - d) * band;
        c.add(x, y, hex(0xE8C89A) * (a * 0.8f));
      }
  };
  ring(false);
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      float dx = (float(x) + 0.5f - cx) / r, dy = (float(y) + 0.5f - cy) / r;
      float d2 = dx * dx + dy * dy;
      if (d2 >= 1.0f) continue;
      float nz = std::sqrt(1.0f - d2);
      // Lit from the upper left and the front; the 0.1 added when shading keeps the night side
      // faintly visible.
      float lit = clamp01(-0.6f * dx - 0.5f * dy + 0.62f * nz);
      // Horizontal stripes (sin of 11·dy) bent by low-frequency fbm.
      float bands = 0.5f + 0.5f * std::sin(dy * 11.0f + 2.0f * fbm(dx * 2.0f, dy * 6.0f, 1 << 20, 3, 142));
      // (1 - √d2)·r is the distance inside the limb in pixels, which gives a one-pixel
      // anti-aliased edge.
      c.over(x, y, mix(hex(0x8A5A2C), hex(0xF0D2A0), bands) * (0.1f + lit), clamp01((1.0f - std::sqrt(d2)) * r));
    }
  ring(true);
  glow(c, cx, cy, 62, hex(0xFFB070) * 0.18f, 2.0f);
  // Keep the edges black so the picture floats.
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      float dx = (float(x) + 0.5f - cx) / 64.0f, dy = (float(y) + 0.5f - cy) / 64.0f;
      // A square fade that stays at 1 while both offsets are below 0.85 (within about 54 px of the
      // centre) and falls to 0 at the border. 64 is half of the 128-px size.
      c.set(x, y, c.get(x, y) * smoothstep(1.0f, 0.85f, std::max(std::fabs(dx), std::fabs(dy))));
    }
}

// ---- tileable textures -------------------------------------------------------------

void paintMembrane(Canvas& c) {
  // n is the tile size. Coordinates run 0..6 for worley and 0..8 for fbm, and each range matches
  // the number passed as that call's third argument. The same pairing appears in every tileable
  // painter below.
  const float n = float(c.w);
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      float fx = float(x) / n * 6.0f, fy = float(y) / n * 6.0f;
      Cells w = worley(fx, fy, 6, 113);
      float edge = w.f2 - w.f1;
      // A bright wall where f2 - f1 is small. For example, f2 - f1 = 0.1 gives exp(-0.9) ≈ 0.41.
      float wall = std::exp(-edge * edge * 90.0f);
      // A nucleus glows near each cell's point, where f1 is small.
      float nucleus = std::exp(-w.f1 * w.f1 * 18.0f);
      // The low 8 bits of the cell id give each cell its own tone between the two interior
      // colours.
      float tone = float(w.id & 255) / 255.0f;
      float fl = 0.5f + 0.5f * fbm(float(x) / n * 8.0f, float(y) / n * 8.0f, 8, 4, 114);
      Rgb inside = mix(hex(0x0E2A4A), hex(0x3A1050), tone) * (0.55f + 0.6f * fl);
      // The wall colour turns white along the middle of each wall.
      Rgb col = inside + hex(0xFF9A40) * (nucleus * 0.6f) + mix(hex(0x40E0FF), hex(0xFFFFFF), wall) * (wall * 0.95f);
      c.set(x, y, col);
    }
}

void paintMagma(Canvas& c) {
  const float n = float(c.w);
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      float fx = float(x) / n, fy = float(y) / n;
      // Turbulence over 0..4 is paired with 4, and the warp over 0..3 with 3, following the tiling
      // pairing.
      float t = turbulence(fx * 4.0f, fy * 4.0f, 4, 6, 149);
      float warp = fbm(fx * 3.0f, fy * 3.0f, 3, 4, 150);
      // The sine's argument is 4π times (fx + fy + warp terms). Shifting fx or fy by a whole tile
      // adds 4π, so the veins continue across edges. 1 - |sin| peaks where the sine crosses zero,
      // and the 6th power thins those peaks into veins.
      float veins = std::pow(clamp01(1.0f - std::fabs(std::sin((fx + fy + 0.6f * warp + 0.8f * t) * 2.0f * kPi * 2.0f))), 6.0f);
      // The base heat is set by turbulence, offset so dark crust shows only where the turbulence
      // is low.
      float heat = clamp01(0.25f + 0.9f * t);
      // The vein colour moves towards pale yellow only at the vein cores (veins squared).
      Rgb col = mix(hex(0x2A0508), hex(0xB0280C), heat) + mix(hex(0xFF7A10), hex(0xFFF0A0), veins * veins) * veins;
      c.set(x, y, col);
    }
}

void paintHexPlates(Canvas& c) {
  // Hexagonal plates: the Voronoi cells of a lattice whose odd rows are
  // shifted by half a cell. Six columns and six rows per tile (an even row
  // count keeps the shift in step across the tile's edge).
  const float n = float(c.w);
  const int cols = 6, rows = 6;
  // On the 256-px tile each cell is about 42.7 px in both directions.
  const float sx = n / float(cols), sy = n / float(rows);
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      float px = float(x) + 0.5f, py = float(y) + 0.5f;
      // The pixel's cell on the unshifted grid. The 3×3 search around it reaches the nearest and
      // second-nearest lattice centres even with the half-cell shift.
      int cj = int(std::floor(py / sy)), ci = int(std::floor(px / sx));
      float best = 1e9f, second = 1e9f;
      int bi = 0, bj = 0;
      for (int j = cj - 1; j <= cj + 1; ++j)
        for (int i = ci - 1; i <= ci + 1; ++i) {
          // Centres sit in the middle of each row, and odd rows are moved right by half a cell.
          // Indices of -1 or 6 place centres one tile outside, where the wrapped copies lie,
          // because the lattice divides the tile exactly.
          float cx = (float(i) + ((j & 1) ? 0.5f : 0.0f)) * sx, cy = (float(j) + 0.5f) * sy;
          float d = std::sqrt((px - cx) * (px - cx) + (py - cy) * (py - cy));
          // Keeps the nearest and second-nearest distances; the second one is needed for the
          // border distance.
          if (d < best) {
            second = best;
            best = d;
            bi = i;
            bj = j;
          } else if (d < second) {
            second = d;
          }
        }
      // Wraps the indices into 0..5 so copies outside the tile hash like their counterparts.
      // Example: bi = -1 becomes ((-1 % 6) + 6) % 6 = 5, which keeps tone and lamps continuous
      // across the tile edge.
      int wi = ((bi % cols) + cols) % cols, wj = ((bj % rows) + rows) % rows;
      // Half the difference of the two distances approximates the distance to the shared border;
      // it is exact along the line between the two centres.
      float edge = 0.5f * (second - best);  // distance to the cell border, pixels
      float seam = std::exp(-edge * edge * 0.8f);
      // Plates darken within about 5 px of their border.
      float bevel = smoothstep(0.5f, 5.0f, edge);
      float tone = hashf(wi, wj, 134);
      float grain = 0.5f + 0.5f * fbm(px / n * 16.0f, py / n * 16.0f, 16, 3, 135);
      Rgb plate = mix(hex(0x1E3A5E), hex(0x6C9AC8), tone * 0.7f + 0.3f * grain) * (0.35f + 0.65f * bevel);
      // A highlight on the upper left of every plate gives it some relief.
      float rim = smoothstep(5.0f, 1.5f, edge) * clamp01(0.5f - ((px - (float(bi) + ((bj & 1) ? 0.5f : 0.0f)) * sx) +
                                                                  (py - (float(bj) + 0.5f) * sy)) / sx);
      // About 18% of plates, chosen by hash, get a warm lamp at the centre; with exp(-d²/30) the
      // lamp is about 5 px across.
      float lamp = (hashf(wi, wj, 136) < 0.18f) ? std::exp(-best * best / 30.0f) : 0.0f;
      c.set(x, y, plate + hex(0xA0E8FF) * (seam * 0.9f) + hex(0xC0D8F0) * (rim * 0.3f) + hex(0xFFD080) * lamp);
    }
}

void paintGridLines(Canvas& c) {
  const float n = float(c.w);
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      auto lineDist = [](float p, float period) {
        // Distance from p to the nearest multiple of the period. Example: p = 60.5 with period 64
        // gives f = 60.5, and the result is 3.5.
        float f = std::fmod(p, period);
        return std::min(f, period - f);
      };
      // Lines fall on multiples of the period, including 0. Pixel centres are 0.5 from them on
      // both sides, so the tile's edge rows mirror each other.
      float major = std::min(lineDist(float(x) + 0.5f, n / 4.0f), lineDist(float(y) + 0.5f, n / 4.0f));
      float minor = std::min(lineDist(float(x) + 0.5f, n / 16.0f), lineDist(float(y) + 0.5f, n / 16.0f));
      // The core is 1 at 0.5 px and 0.1 at 1.5 px, giving a line about two pixels wide around each
      // multiple.
      float core = clamp01(1.6f - major);
      float halo = std::exp(-major * major / 30.0f);
      float fine = clamp01(1.0f - minor) * 0.22f;
      // Nodes where major lines cross glow brighter.
      float dx = lineDist(float(x) + 0.5f, n / 4.0f), dy = lineDist(float(y) + 0.5f, n / 4.0f);
      // Because both distances must be small, nodes light only where major lines cross.
      float node = std::exp(-(dx * dx + dy * dy) / 40.0f);
      c.set(x, y, hex(0x30FFC0) * (core * 0.9f + halo * 0.35f + fine) + hex(0xE0FFF4) * (node * 0.8f + core * 0.2f));
    }
}

void paintBrushedGold(Canvas& c) {
  const float n = float(c.w);
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      float u = float(x) / n, v = float(y) / n;
      // v is scaled 32 times more than u, so the noise forms long streaks along u.
      float streak = fbm(u * 2.0f, v * 64.0f, 2, 4, 140);
      // v runs around the knot's tube: a highlight band and a shadow band
      // give it a lit, round look even where the scene does not light it.
      float shade = 0.55f + 0.45f * std::cos(2.0f * kPi * (v - 0.2f));
      // A narrow highlight at v = 0.2, on the same phase as the shade band above it.
      float shine = std::pow(clamp01(std::cos(2.0f * kPi * (v - 0.2f))), 24.0f);
      // fmod(4v + 0.5, 1) - 0.5 is zero at v = 0, 0.25, 0.5 and 0.75, giving four thin dark
      // grooves about 2 px wide on a 256 tile.
      float groove = std::exp(-std::pow(std::fmod(v * 4.0f + 0.5f, 1.0f) - 0.5f, 2.0f) * 900.0f);
      // 16 faint brightness ribs across u (±5%). Every term here makes whole cycles per tile, so
      // the texture tiles.
      float rib = 0.5f + 0.5f * std::cos(2.0f * kPi * u * 16.0f);
      Rgb metal = mix(hex(0x6A3A12), hex(0xE8B050), clamp01(0.5f + 0.6f * streak)) * (0.3f + 0.8f * shade);
      metal = metal * (1.0f - 0.5f * groove) * (0.9f + 0.1f * rib);
      c.set(x, y, metal + hex(0xFFF4D0) * (shine * 0.7f));
    }
}

void paintHelixStripes(Canvas& c) {
  const float n = float(c.w);
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      float u = float(x) / n, v = float(y) / n;
      // Moving u by 1 adds 2 and moving v by 1 adds 1; whole-number steps keep the stripes
      // seamless. s2 uses 4u - 2v in the same way.
      float s1 = fract(2.0f * u + v);
      float s2 = fract(4.0f * u - 2.0f * v + 0.25f);
      float stripe = std::exp(-std::pow((s1 - 0.5f) / 0.07f, 2.0f));
      float thin = std::exp(-std::pow((s2 - 0.5f) / 0.025f, 2.0f));
      // A dot grid: 16 dots along u and 8 along v.
      float dots = std::exp(-std::pow((fract(16.0f * u) - 0.5f) / 0.12f, 2.0f)) *
                   std::exp(-std::pow((fract(8.0f * v) - 0.5f) / 0.12f, 2.0f));
      Rgb col = hex(0xFF40C0) * (stripe * 0.95f) + hex(0x40D8FF) * (thin * 0.6f) + hex(0xFFFFFF) * (dots * 0.25f);
      // A dark purple base, so empty areas are not pure black.
      col = col + hex(0x140822);
      c.set(x, y, col);
    }
}

void paintTopoMap(Canvas& c) {
  const float n = float(c.w);
  // Each pixel is written to a separate canvas of the same size, which then replaces c in one
  // assignment.
  Canvas land(c.w, c.h);
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      float u = float(x) / n, v = float(y) / n;
      // The height field runs over 0..4, paired with 4. Negative heights become water.
      float hgt = fbm(u * 4.0f, v * 4.0f, 4, 5, 166);
      // Nine contour intervals per unit of height. A line lights where the fractional level is
      // within about 0.05 of a whole number.
      float level = hgt * 9.0f;
      float f = fract(level);
      float line = std::exp(-std::pow(std::min(f, 1.0f - f) / 0.05f, 2.0f));
      // Every fourth contour is major. For negative levels C++ `%` gives zero or a negative value,
      // so -4 and -8 still count as major.
      bool major = (int(std::floor(level + 0.5f)) % 4) == 0;
      // Water coverage runs from 0 at height -0.05 to 1 at -0.15.
      float water = smoothstep(-0.05f, -0.15f, hgt);
      Rgb ground = mix(hex(0x06140C), hex(0x123A20), clamp01(0.5f + hgt));
      Rgb col = mix(ground, hex(0x061A30), water) + hex(0x50E070) * (line * (major ? 0.85f : 0.4f) * (1.0f - water));
      // Coast line.
      float coast = std::exp(-std::pow((hgt + 0.1f) / 0.012f, 2.0f));
      col = col + hex(0x60C0FF) * (coast * 0.9f);
      // Roads: edges of a coarse cellular pattern, only on land.
      Cells w = worley(u * 5.0f, v * 5.0f, 5, 167);
      // Roads follow the borders of cells over 0..5 and are faded out over water.
      float road = std::exp(-std::pow((w.f2 - w.f1) / 0.03f, 2.0f)) * (1.0f - water);
      col = col + hex(0xFFC070) * (road * 0.55f);
      // Towns where roads meet cell centres.
      float town = std::exp(-w.f1 * w.f1 * 400.0f) * (1.0f - water);
      col = col + hex(0xFFE8B0) * town;
      // The map grid.
      float gx = std::fmod(float(x), 64.0f), gy = std::fmod(float(y), 64.0f);
      // A 1-px grid every 64 px; 64 divides the tile, so the grid continues across edges.
      float grid = (gx < 1.0f || gy < 1.0f) ? 0.35f : 0.0f;
      col = col + hex(0x4080A0) * grid;
      land.set(x, y, col);
    }
  c = land;
}

// ---- buildings and cities ------------------------------------------------------------

void paintBuilding(Canvas& c) {
  // Laid out for 512×256: the ground is at row 256.
  vgradient(c, {{0.0f, hex(0x1C3A38)}, {0.6f, hex(0x5A7868)}, {1.0f, hex(0x9AA880)}});
  clouds(c, 0, 120, 110.0f, 1671, hex(0xB8C8A8), hex(0x3A5048), 0.0f, 0.5f);
  // A background skyline sits behind the main building.
  skyline(c, 256, 30, 90, 20, 50, 1672, hex(0x24302C), hex(0xFFD890), 0.25f, 0.6f);
  // The building: a central tower with two wings, seen from the front.
  auto block = [&](float x0, float x1, float top, float bottom, float shade) {
    // Rows are clipped to the canvas height. Columns come from the block bounds, which all three
    // calls keep inside the canvas.
    for (int y = int(top); y < int(bottom) && y < c.h; ++y)
      for (int x = int(x0); x < int(x1); ++x) {
        // fx brightens each block from left to right, by a factor of 0.75 to 1.1.
        float fx = (float(x) - x0) / (x1 - x0);
        float glassNoise = 0.5f + 0.5f * fbm(float(x) / 40.0f, float(y) / 40.0f, 1 << 20, 3, 1673);
        // The reflected sky darkens downwards across the frame.
        Rgb sky = mix(hex(0x7A9A88), hex(0x2A4040), float(y) / float(c.h));
        Rgb body = mix(hex(0x1A2628), sky, 0.35f * glassNoise) * (shade * (0.75f + 0.35f * fx));
        // Window grid: mullions every 10 px, floors every 9 px.
        float mx = std::fmod(float(x) - x0, 10.0f), my = std::fmod(float(y) - top, 9.0f);
        // Frames are 2 px thick, leaving 8×7-px panes.
        bool frame = mx < 2.0f || my < 2.0f;
        int wx = int((float(x) - x0) / 10.0f), wy = int((float(y) - top) / 9.0f);
        // int(x0) is added to the pane index, so blocks at different positions get different
        // lighting patterns.
        bool lit = hashf(wx + int(x0), wy, 1674) < 0.35f;
        Rgb col = frame ? hex(0x101818) : (lit ? mix(hex(0xFFD070), hex(0xFFF4D0), hashf(wx, wy, 1675)) * 0.9f : body);
        c.set(x, y, col);
      }
  };
  // The wings are drawn first and the tower last, so the tower covers the 10-px overlaps at x
  // 176..186 and 326..336.
  block(96, 186, 120, 256, 0.75f);
  block(326, 416, 120, 256, 0.75f);
  block(176, 336, 26, 256, 1.0f);
  // Roof crown and mast.
  Mask roof(c.w, c.h);
  // A trapezoid crown from row 26 up to row 12.
  polygonMask(roof, {176, 26, 336, 26, 318, 12, 194, 12});
  // The mast runs past the top of the canvas.
  lineMask(roof, 256, 12, 256, -10, 3.0f);
  c.overMask(roof, 0, 0, hex(0x141C1E));
  // A red beacon glow at the very top edge.
  glow(c, 256, 2, 10, hex(0xFF4030), 2.0f);
  // Entrance with warm light.
  Mask door(c.w, c.h);
  rectMask(door, 232, 226, 280, 256);
  c.overMask(door, 0, 0, hex(0xFFE0A0));
  glow(c, 256, 240, 60, hex(0xFFB060) * 0.35f, 2.0f);
  // Street lights.
  for (int i = 0; i < 8; ++i) glow(c, 20.0f + float(i) * 68.0f, 248, 14, hex(0xFFC080) * 0.6f, 2.0f);
}

void paintNightCity(Canvas& c) {
  // Layers go back to front: sky, stars, moon, warm haze, three skylines, then the street glow.
  vgradient(c, {{0.0f, hex(0x02030C)}, {0.55f, hex(0x0A1238)}, {0.85f, hex(0x30245A)}, {1.0f, hex(0x5A3050)}});
  stars(c, 300, 1780, 140.0f, 0.9f);
  Mask moon(c.w, c.h);
  discMask(moon, 420, 50, 16, 1.2f);
  c.overMask(moon, 0, 0, hex(0xF4EEDA));
  glow(c, 420, 50, 60, hex(0x8090C0) * 0.3f, 2.0f);
  for (int x = 0; x < c.w; ++x)
    for (int y = 150; y < c.h; ++y) c.add(x, y, hex(0xFF8040) * (0.25f * smoothstep(150.0f, 250.0f, float(y))));
  // The three skylines go from far to near, with darker bodies, more lit windows (0.3, 0.45, 0.5)
  // and brighter window gain.
  skyline(c, 256, 40, 130, 18, 40, 1781, hex(0x1A2244), hex(0xA0A0FF), 0.3f, 0.7f);
  skyline(c, 256, 20, 95, 14, 34, 1782, hex(0x10142A), hex(0xFFD080), 0.45f, 0.95f);
  skyline(c, 256, 10, 45, 22, 48, 1783, hex(0x080A14), hex(0xFFE8B0), 0.5f, 1.0f);
  // Street glow along the bottom.
  for (int y = 220; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) c.add(x, y, hex(0xFF9040) * (0.3f * smoothstep(220.0f, 256.0f, float(y))));
  // Aircraft warning lights on the tallest roofs.
  for (int i = 0; i < 6; ++i) glow(c, 30.0f + hashf(i, 0, 1784) * 450.0f, 110.0f + hashf(i, 1, 1784) * 40.0f, 5, hex(0xFF3020), 1.5f);
}

void paintTower(Canvas& c) {
  c.fill({0, 0, 0});
  Mask body(c.w, c.h);
  // Shaft tapering to the pod, legs at the foot.
  polygonMask(body, {118, 256, 138, 256, 133, 100, 123, 100});
  // Two legs slant inwards and meet the shaft around rows 196..200.
  polygonMask(body, {96, 256, 108, 256, 124, 200, 120, 196});
  polygonMask(body, {160, 256, 148, 256, 132, 200, 136, 196});
  // The pod: a flattened sphere with a ring of windows.
  for (int y = 70; y < 110; ++y)
    for (int x = 96; x < 160; ++x) {
      // The pod is an ellipse 60 px wide and 30 px tall centred at (128, 92). The loop bounds just
      // enclose it.
      float dx = (float(x) + 0.5f - 128.0f) / 30.0f, dy = (float(y) + 0.5f - 92.0f) / 15.0f;
      float d = std::sqrt(dx * dx + dy * dy);
      // (1 - d)·15 ramps the edge over about 1/15 of the radius, and max() merges the pod with the
      // shaft already in the mask.
      body.at(x, y) = std::max(body.at(x, y), clamp01((1.0f - d) * 15.0f));
    }
  polygonMask(body, {124, 70, 132, 70, 130, 40, 126, 40});
  lineMask(body, 128, 40, 128, 6, 2.0f);
  // Shade the tower as lit from the left by the city.
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      float a = body.at(x, y);
      if (a <= 0.0f) continue;
      // Brightness is full at x ≤ 100 and falls to zero at x = 160. The y factor brightens the
      // tower lower down, towards the city.
      float side = clamp01(1.0f - (float(x) - 100.0f) / 60.0f);
      Rgb col = mix(hex(0x1A2440), hex(0x8090B8), side * (0.4f + 0.6f * float(y) / 256.0f));
      c.over(x, y, col, a);
    }
  // Window ring on the pod and lights along the shaft.
  Mask lights(c.w, c.h);
  // Twelve 2.5-px windows at a 4.6-px pitch across the pod, rows 90..94.
  for (int i = 0; i < 12; ++i) rectMask(lights, 101.0f + float(i) * 4.6f, 90, 103.5f + float(i) * 4.6f, 94);
  // One small light every 12 px down the shaft, from row 118.
  for (int y = 118; y < 250; y += 12) rectMask(lights, 127, float(y), 129, float(y + 3));
  Mask halo = lights;
  blur(halo, 3.0f);
  c.addMask(halo, 0, 0, hex(0xFFB040), 1.2f);
  c.addMask(lights, 0, 0, hex(0xFFF0C0));
  glow(c, 128, 7, 10, hex(0xFF3020), 1.5f);
  glow(c, 128, 92, 70, hex(0x4060C0) * 0.2f, 2.0f);
}

// ---- photos ----------------------------------------------------------------------------

void photoFrame(Canvas& c) {
  Mask frame(c.w, c.h);
  // Written for 128×128: the full square minus the inner 5..123 square leaves a 5-px border. All
  // photo painters call it last, so the border covers their edges.
  rectMask(frame, 0, 0, 128, 128);
  Mask inner(c.w, c.h);
  rectMask(inner, 5, 5, 123, 123);
  for (size_t i = 0; i < frame.v.size(); ++i) frame.v[i] -= inner.v[i];
  c.overMask(frame, 0, 0, hex(0xF0ECE0));
}

void paintPhotoSunset(Canvas& c) {
  // Stops at 0.60 and 0.62 sit two percent apart, which makes a sharp horizon near row 78 of 128.
  vgradient(c, {{0.0f, hex(0x301850)}, {0.45f, hex(0xE0603A)}, {0.6f, hex(0xFFC070)}, {0.62f, hex(0x402040)},
                {1.0f, hex(0x100818)}});
  glow(c, 64, 76, 50, hex(0xFFD080) * 0.7f, 2.0f);
  Mask sun(c.w, c.h);
  discMask(sun, 64, 76, 9);
  c.overMask(sun, 0, 0, hex(0xFFF4D0));
  // Glitter below row 79 spreads wider each row, like a sun path on water.
  for (int y = 79; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      float glit = std::max(0.0f, perlin(float(x) / 2.0f, float(y), 1 << 20, 158)) *
                   std::exp(-std::pow((float(x) - 64.0f) / (6.0f + float(y - 79)), 2.0f));
      c.add(x, y, hex(0xFFB060) * glit);
    }
  clouds(c, 10, 60, 30.0f, 1581, hex(0xFFA080), hex(0x502050), -0.1f, 0.8f);
  photoFrame(c);
}

void paintPhotoMountains(Canvas& c) {
  vgradient(c, {{0.0f, hex(0x1A4A9A)}, {0.6f, hex(0x8AC0F0)}, {1.0f, hex(0xCCE4F8)}});
  for (int x = 0; x < 128; ++x) {
    // The ridge line runs between rows 20 and 70.
    float top = 70.0f - 50.0f * ridge(float(x) / 30.0f, 159);
    for (int y = int(top); y < 128; ++y) {
      // Snow covers the band 6..18 px below the ridge, and only on peaks above row 60, fully from
      // row 30 up. Example: a peak at row 45 gets half-strength snow.
      float snow = smoothstep(top + 18.0f, top + 6.0f, float(y)) * smoothstep(60.0f, 30.0f, top);
      float shade = 0.5f + 0.5f * perlin(float(x) / 6.0f, float(y) / 6.0f, 1 << 20, 1591);
      Rgb rock = mix(hex(0x3A4250), hex(0x6A7280), shade);
      c.over(x, y, mix(rock, hex(0xF4F8FF), snow), clamp01(float(y) + 1.0f - top));
    }
  }
  // Green foothills in front cover the mountain bases.
  hills(c, 108, 20, 40, 1592, hex(0x1E4A2A), 1.0f);
  photoFrame(c);
}

void paintPhotoCity(Canvas& c) {
  vgradient(c, {{0.0f, hex(0x050818)}, {0.7f, hex(0x1A2050)}, {1.0f, hex(0x503060)}});
  stars(c, 40, 160, 50.0f, 0.8f);
  // The skyline's ground is row 112, leaving the bottom 16 rows for water.
  skyline(c, 112, 20, 70, 8, 18, 1601, hex(0x0E1228), hex(0xFFD080), 0.35f, 1.0f);
  for (int y = 112; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      // Row y reads row 223 - y: row 112 mirrors row 111 and row 127 mirrors row 96. Only rows
      // above the water are read, so the copy never reads its own output.
      Rgb s = c.get(x, std::max(0, 223 - y));
      c.set(x, y, s * 0.4f + hex(0x060810));
    }
  photoFrame(c);
}

void paintPhotoForest(Canvas& c) {
  vgradient(c, {{0.0f, hex(0x9AD0E8)}, {0.6f, hex(0xE8F0C0)}, {1.0f, hex(0x80A060)}});
  glow(c, 96, 30, 60, hex(0xFFF0C0) * 0.6f, 2.0f);
  hills(c, 80, 20, 50, 1611, hex(0x4A7A50), 1.0f);
  for (int i = 0; i < 40; ++i) {
    // Tree bases fall between rows 90 and 128, and trees are drawn in index order.
    float x = hashf(i, 0, 1612) * 128.0f, base = 90.0f + hashf(i, 1, 1612) * 38.0f;
    float hgt = 18.0f + 22.0f * hashf(i, 2, 1612);
    Mask tree(c.w, c.h);
    // A triangle with its apex at the top and a base 0.44 times its height wide.
    polygonMask(tree, {x, base - hgt, x + hgt * 0.22f, base, x - hgt * 0.22f, base});
    c.overMask(tree, 0, 0, mix(hex(0x0E3A18), hex(0x2A6A30), hashf(i, 3, 1612)));
  }
  photoFrame(c);
}

void paintPhotoDunes(Canvas& c) {
  vgradient(c, {{0.0f, hex(0x0A0C28)}, {0.6f, hex(0x2A3070)}, {1.0f, hex(0x6A5080)}});
  stars(c, 60, 162, 70.0f, 1.0f);
  Mask moon(c.w, c.h);
  discMask(moon, 90, 26, 8);
  c.overMask(moon, 0, 0, hex(0xFFF8E0));
  // Three dune layers drawn back to front. Each lies 16 px lower and is brighter (0.55, 0.70,
  // 0.85).
  for (int layer = 0; layer < 3; ++layer) {
    float base = 80.0f + float(layer) * 16.0f;
    for (int x = 0; x < 128; ++x) {
      float top = base - 14.0f * (0.5f + 0.5f * std::sin(float(x) / (12.0f + float(layer) * 5.0f) + float(layer) * 2.0f));
      for (int y = int(top); y < 128; ++y) {
        // The cosine is the slope of the sine that shapes the crest, so the rising side of each
        // dune is lit and the falling side shaded.
        float slope = std::cos(float(x) / (12.0f + float(layer) * 5.0f) + float(layer) * 2.0f);
        Rgb sand = mix(hex(0x6A4A3A), hex(0xE0B890), clamp01(0.5f + 0.5f * slope)) * (0.55f + 0.15f * float(layer));
        c.over(x, y, sand, clamp01(float(y) + 1.0f - top));
      }
    }
  }
  photoFrame(c);
}

void paintPhotoAurora(Canvas& c) {
  vgradient(c, {{0.0f, hex(0x020414)}, {1.0f, hex(0x0A1A30)}});
  stars(c, 80, 163, 80.0f, 0.9f);
  for (int y = 0; y < 84; ++y)
    for (int x = 0; x < 128; ++x) {
      // The curtain's lower hem runs near row 44, waving by ±14 px plus ±6 px of noise.
      float curtain = 44.0f + 14.0f * std::sin(float(x) / 14.0f) + 6.0f * perlin(float(x) / 10.0f, 0.5f, 1 << 20, 1631);
      float d = (float(y) - curtain) / 30.0f;
      // Bright lower hem, rays fading upwards.
      float a = d > 0.0f ? std::exp(-d * d * 60.0f) : std::exp(d * 2.2f);
      float rays = 0.5f + 0.5f * std::fabs(perlin(float(x) / 2.5f, 0.5f, 1 << 20, 1632));
      // The colour turns from green at the hem to purple about 20 px higher (d = -2/3).
      c.add(x, y, mix(hex(0x40FFA0), hex(0xB050FF), clamp01(-d * 1.5f)) * (a * rays * 1.3f));
    }
  hills(c, 84, 12, 30, 1633, hex(0x030608), 1.0f);
  // The lake mirrors the sky, a little darker and rippled.
  for (int y = 86; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      int wob = int(1.5f * perlin(float(x) / 6.0f, float(y) / 1.5f, 1 << 20, 1634));
      // Row y mirrors row 171 - y plus a ripple: row 86 reads row 85 and row 127 reads row 44. The
      // clamp keeps every read above the lake.
      int sy = std::min(85, std::max(0, 171 - y + wob));
      c.set(x, y, c.get(x, sy) * 0.55f + hex(0x020408));
    }
  photoFrame(c);
}

// ---- text pictures -------------------------------------------------------------------------

void paintTitle(Canvas& c) {
  c.fill({0, 0, 0});
  // Chrome letters: a vertical gradient through the glyphs, a bright edge.
  int size = 78;
  // The letters are rendered to a separate mask so they can be shaded per pixel instead of filled
  // with one colour.
  TextMask t = renderText(Font::SansBold, size, "KALVANE", 6.0f, 8);
  // Centring uses the ink extent (ink0..ink1) rather than the advance width, and y0 puts the
  // baseline on row 80.
  int x0 = 256 - (t.ink0 + t.ink1) / 2, y0 = 80 - t.baseline;
  Mask halo = t.mask;
  blur(halo, 8.0f);
  // The blurred halo goes down first, so the glyph fill covers its inner part.
  c.addMask(halo, x0, y0, hex(0x4070FF), 0.9f);
  for (int y = 0; y < t.mask.h; ++y)
    for (int x = 0; x < t.mask.w; ++x) {
      float a = t.mask.at(x, y);
      if (a <= 0.0f) continue;
      // f is 0 at 58 px above the baseline and 1 on the baseline. The gradient's dark band at
      // 0.45..0.5 gives the chrome a sharp reflected horizon.
      float f = float(y - (t.baseline - 58)) / 58.0f;
      Rgb col = gradientAt({{0.0f, hex(0xFFFFFF)}, {0.45f, hex(0x9AB8E8)}, {0.5f, hex(0x2A3A6A)}, {1.0f, hex(0xD8E8FF)}},
                           clamp01(f));
      c.over(x0 + x, y0 + y, col, a);
    }
  drawText(c, "after dark", 256, 114, Align::Centre,
           glowing(style(Font::SerifItalic, 22, hex(0xFFD890), 2.0f), hex(0xFF8040), 4.0f, 0.8f));
}

void paintTicker(Canvas& c) {
  c.fill({0, 0, 0});
  static const char* const kLines[] = {
      "KALVANE",    "real time",  "ten scenes", "one take",  "* code *",  "C++ and GL",  "* graphics *", "made by rule",
      "* music *",  "tracked",    "greetings",  "to every",  "demo maker", "keep on",   "making",      "* * *",
  };
  // 16 entries at a 32-px pitch fill the 512-px column exactly, so the spacing stays even when the
  // bottom wraps round to the top.
  const int pitch = 32;
  for (int i = 0; i < 16; ++i) {
    // The first line and the lines starting with '*' are headings, drawn in bold, larger and cyan.
    bool head = kLines[i][0] == '*' || i == 0;
    TextStyle s = glowing(style(head ? Font::MonoBold : Font::Mono, head ? 14 : 13,
                                head ? hex(0x80F0FF) : hex(0xE8F0FF)),
                          hex(0x2080FF), 2.5f, 0.6f);
    drawText(c, kLines[i], 64, float(i * pitch + 20), Align::Centre, s);
    // A thin rule under each entry; the first and last rows stay black so
    // the column joins its own top when it scrolls round.
    Mask rule(c.w, c.h);
    rectMask(rule, 40, float(i * pitch + 27), 88, float(i * pitch + 28));
    c.addMask(rule, 0, 0, hex(0x2060A0), 0.6f);
  }
}

void paintStrip(Canvas& c) {
  c.fill({0, 0, 0});
  Mask frame(c.w, c.h);
  // Four 2-px bars form the frame. Its blurred copy is added first as a halo.
  rectMask(frame, 4, 6, 252, 8);
  rectMask(frame, 4, 56, 252, 58);
  rectMask(frame, 4, 6, 6, 58);
  rectMask(frame, 250, 6, 252, 58);
  Mask fg = frame;
  blur(fg, 2.0f);
  c.addMask(fg, 0, 0, hex(0x20A0FF), 0.8f);
  c.addMask(frame, 0, 0, hex(0x80D8FF));
  drawText(c, "KALVANE", 12, 27, Align::Left, style(Font::MonoBold, 12, hex(0xC8F0FF), 1.0f));
  drawText(c, ">>> 06", 12, 47, Align::Left, style(Font::Mono, 12, hex(0x60C0FF)));
  // A level meter of segments, green to orange.
  for (int i = 0; i < 18; ++i) {
    // 18 segment columns at an 8.8-px pitch from x = 90; the last ends near x = 246, inside the
    // frame.
    float x = 90.0f + float(i) * 8.8f;
    // Heights follow a sine across the columns, varied by a hash, between about 12 and 42 px.
    float hgt = 12.0f + 30.0f * (0.5f + 0.5f * std::sin(float(i) * 0.7f)) * (0.6f + 0.4f * hashf(i, 0, 143));
    Rgb col = mix(hex(0x40FF90), hex(0xFF9030), float(i) / 17.0f);
    // 3-px segments every 4 px going up from row 50.
    for (float y = 50.0f; y > 50.0f - hgt; y -= 4.0f) {
      Mask seg(c.w, c.h);
      rectMask(seg, x, y - 3.0f, x + 6.0f, y);
      c.addMask(seg, 0, 0, col);
    }
  }
}

void paintCard(Canvas& c, const char* head, const char* line1, const char* line2, const char* symbol, Rgb accent) {
  c.fill({0, 0, 0});
  Mask frame(c.w, c.h);
  // A 2-px frame 8 px inside the 256-px card, with its blurred copy added first as a glow.
  rectMask(frame, 8, 8, 248, 10);
  rectMask(frame, 8, 246, 248, 248);
  rectMask(frame, 8, 8, 10, 248);
  rectMask(frame, 246, 8, 248, 248);
  Mask fg = frame;
  blur(fg, 3.0f);
  c.addMask(fg, 0, 0, accent, 0.7f);
  c.addMask(frame, 0, 0, accent * 0.9f);
  // Corner ticks.
  TextStyle sym = glowing(style(Font::SansBold, 64, accent * 1.2f), accent, 8.0f, 0.8f);
  // The symbol is drawn in the accent colour brightened by 1.2, with its own accent glow.
  drawText(c, symbol, 128, 96, Align::Centre, sym);
  // fitSize gets the 212-px width inside the frame, 40, and the same 3.0 tracking the heading is
  // drawn with, so long headings like GRAPHICS shrink to fit.
  int size = fitSize(Font::SansBold, head, 212, 40, 3.0f);
  drawText(c, head, 128, 158, Align::Centre, glowing(style(Font::SansBold, size, hex(0xFFFFFF), 3.0f), accent, 5.0f));
  Mask rule(c.w, c.h);
  rectMask(rule, 58, 170, 198, 172);
  c.addMask(rule, 0, 0, accent);
  drawText(c, line1, 128, 200, Align::Centre, style(Font::Sans, 18, hex(0xE0E8F0)));
  drawText(c, line2, 128, 224, Align::Centre, style(Font::Sans, 18, hex(0xE0E8F0)));
}

void paintCardCode(Canvas& c) { paintCard(c, "CODE", "C++ and OpenGL,", "one frame loop", "{ }", hex(0x40C8FF)); }
void paintCardGraphics(Canvas& c) {
  paintCard(c, "GRAPHICS", "every picture", "painted by rule", "\u25C6", hex(0xFF70C0));
}
void paintCardMusic(Canvas& c) { paintCard(c, "MUSIC", "a tracker tune", "sets every cue", "\u266B", hex(0xFFC040)); }

void paintTheEnd(Canvas& c) {
  c.fill({0, 0, 0});
  // A dawn horizon low in the frame.
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      // A warm band centred on row 200, strongest in the middle (dx term) and reddest at its core.
      float dy = (float(y) - 200.0f) / 60.0f;
      float dx = (float(x) - 256.0f) / 256.0f;
      float band = std::exp(-dy * dy) * (0.6f + 0.4f * std::exp(-dx * dx * 4.0f));
      c.add(x, y, mix(hex(0x301048), hex(0xFF8040), std::exp(-dy * dy * 3.0f)) * (band * 0.8f));
    }
  stars(c, 160, 1560, 150.0f, 0.8f);
  // Black hills with an orange rim stand against the band.
  hills(c, 214, 26, 110, 1561, hex(0x000000), 1.0f, hex(0xFF9050) * 0.6f);
  drawText(c, "the end", 256, 118, Align::Centre,
           glowing(style(Font::SerifItalic, 76, hex(0xFFF4E0), 2.0f), hex(0xFF9040), 10.0f, 1.0f));
  drawText(c, "KALVANE  \u00B7  thank you for watching", 256, 158, Align::Centre,
           style(Font::Sans, 17, hex(0xC8C0E0), 2.0f));
}

void paintCaption(Canvas& c, const char* big, const char* small1, const char* small2) {
  c.fill({0, 0, 0});
  // The size is fitted to 230 px so longer captions shrink, with 46 and the drawing's 2.0
  // tracking.
  int size = fitSize(Font::SansBold, big, 230, 46, 2.0f);
  drawText(c, big, 128, 122, Align::Centre, glowing(style(Font::SansBold, size, hex(0xFFFFFF), 2.0f), hex(0x909090), 6.0f, 0.7f));
  Mask rule(c.w, c.h);
  rectMask(rule, 48, 136, 208, 138);
  c.addMask(rule, 0, 0, hex(0xA0A0A0));
  drawText(c, small1, 128, 164, Align::Centre, style(Font::Sans, 20, hex(0xD8D8D8), 1.0f));
  // When small2 is empty the second line is skipped; the one-line captions pass it that way.
  if (small2[0]) drawText(c, small2, 128, 190, Align::Centre, style(Font::Sans, 20, hex(0xD8D8D8), 1.0f));
}

void paintCaption168(Canvas& c) { paintCaption(c, "KALVANE", "a real-time show", "in ten scenes"); }
void paintCaption169(Canvas& c) { paintCaption(c, "code", "C++ and OpenGL", "one frame at a time"); }
void paintCaption170(Canvas& c) { paintCaption(c, "graphics", "every pixel", "made by rule"); }
void paintCaption171(Canvas& c) { paintCaption(c, "music", "the tune sets", "every cue"); }
void paintCaption172(Canvas& c) { paintCaption(c, "greetings", "to every group", "that makes demos"); }
void paintCaption173(Canvas& c) { paintCaption(c, "faster", "through the tube", ""); }
void paintCaption174(Canvas& c) { paintCaption(c, "greetings", "to all who", "watch and listen"); }
void paintCaption175(Canvas& c) { paintCaption(c, "almost", "there", ""); }
void paintCaption176(Canvas& c) { paintCaption(c, "coming up", "the end", ""); }

// ---- dialog bitmap and icon -----------------------------------------------------------------

void paintDialog(Canvas& c) {
  // Laid out for the 320×176 picture: the title is centred at x = 160 over a dusk sky.
  vgradient(c, {{0.0f, hex(0x060A22)}, {0.5f, hex(0x2A1F5C)}, {0.8f, hex(0xC05A78)}, {1.0f, hex(0xFFB070)}});
  stars(c, 120, 115, 90.0f, 0.8f);
  glow(c, 220, 176, 160, hex(0xFFA060) * 0.5f, 2.0f);
  hills(c, 160, 36, 70, 1151, hex(0x1C1230), 1.0f, hex(0xFF9060) * 0.4f);
  drawText(c, "KALVANE", 160, 86, Align::Centre,
           glowing(style(Font::SansBold, 46, hex(0xF4FAFF), 6.0f), hex(0x3AA8FF), 6.0f, 1.0f));
  drawText(c, "a real-time show", 160, 114, Align::Centre, style(Font::Sans, 15, hex(0xD8D0F0), 2.0f));
}

// Drawn on a 64 x 64 grid and scaled to the canvas, for the desktop's other
// icon sizes.
void paintIcon(Canvas& c) {
  // The canvas is assumed square (only the width is read). At 64 px the scale is 1, and other
  // sizes scale every position and radius.
  float s = c.w / 64.0f;
  c.fill({0, 0, 0});
  Mask plate(c.w, c.h);
  discMask(plate, 32 * s, 32 * s, 31 * s, 1.2f * s);
  c.overMask(plate, 0, 0, hex(0x0C1430));
  Mask ring(c.w, c.h);
  ringMask(ring, 32 * s, 32 * s, 24 * s, 28 * s);
  Mask halo = ring;
  blur(halo, 3.0f * s);
  c.addMask(halo, 0, 0, hex(0x3AA8FF), 0.8f);
  c.addMask(ring, 0, 0, hex(0x80D0FF));
  // The font size is rounded to the nearest whole pixel size.
  drawText(c, "K", 32 * s, 45 * s, Align::Centre, style(Font::SansBold, int(36 * s + 0.5f), hex(0xFFFFFF)));
}

// One row per picture: id, width, height, two flags, description and painter. renderPicture builds
// the canvas at this width and height, and the painters' fixed coordinates assume these sizes. The
// ids are listed in ascending order, with gaps, and no id appears twice.
const std::vector<Picture> kPictures = {
    {101, 512, 128, false, true, "loading banner", paintBanner},
    {102, 64, 64, false, false, "program icon (64x64 RGB)", paintIcon},
    {105, 512, 256, false, true, "opening: dawn over the sea", paintDawn},
    {106, 512, 256, false, true, "opening: nebula and planet", paintNebula},
    {107, 64, 64, false, true, "soft round glow", paintSoftGlow},
    {108, 512, 256, false, true, "blob backdrop: deep water", paintDeepWater},
    {113, 256, 256, false, true, "membrane cells (tiles)", paintMembrane},
    {115, 320, 176, false, false, "setup dialog picture", paintDialog},
    {120, 512, 512, false, true, "large soft glow", paintLargeGlow},
    {121, 512, 256, false, true, "sky of the fogged cross", paintOliveSky},
    {134, 256, 256, false, true, "hex plates (tiles)", paintHexPlates},
    {136, 256, 256, false, true, "grid lines (tiles)", paintGridLines},
    {137, 512, 256, false, true, "gears at dusk", paintMachineDusk},
    {138, 32, 32, false, true, "particle", paintParticle},
    {140, 256, 256, false, true, "brushed gold (tiles)", paintBrushedGold},
    {142, 128, 128, false, true, "ringed moon", paintRingedMoon},
    {143, 256, 64, false, true, "column strip", paintStrip},
    {144, 512, 256, false, true, "knot backdrop: bronze hall", paintBronzeHall},
    {145, 128, 128, false, true, "glowing flare", paintFlare},
    {148, 32, 32, false, true, "sparkle", paintSparkle},
    {149, 256, 256, false, true, "magma (tiles)", paintMagma},
    {150, 512, 256, false, true, "scrolling waveforms", paintWaveforms},
    {153, 256, 256, false, true, "card: code", paintCardCode},
    {154, 256, 256, false, true, "card: graphics", paintCardGraphics},
    {155, 256, 256, false, true, "card: music", paintCardMusic},
    {156, 512, 256, false, true, "the end", paintTheEnd},
    {157, 128, 512, false, true, "ticker column (joins top to bottom)", paintTicker},
    {158, 128, 128, false, true, "photo: sunset", paintPhotoSunset},
    {159, 128, 128, false, true, "photo: mountains", paintPhotoMountains},
    {160, 128, 128, false, true, "photo: city", paintPhotoCity},
    {161, 128, 128, false, true, "photo: forest", paintPhotoForest},
    {162, 128, 128, false, true, "photo: dunes", paintPhotoDunes},
    {163, 128, 128, false, true, "photo: aurora", paintPhotoAurora},
    {164, 256, 256, false, true, "tower", paintTower},
    {165, 512, 128, false, true, "title", paintTitle},
    {166, 512, 512, false, true, "map (tiles)", paintTopoMap},
    {167, 512, 256, false, true, "building", paintBuilding},
    {168, 256, 256, true, true, "caption: title", paintCaption168},
    {169, 256, 256, true, true, "caption: code", paintCaption169},
    {170, 256, 256, true, true, "caption: graphics", paintCaption170},
    {171, 256, 256, true, true, "caption: music", paintCaption171},
    {172, 256, 256, true, true, "caption: greetings", paintCaption172},
    {173, 256, 256, true, true, "caption: tube", paintCaption173},
    {174, 256, 256, true, true, "caption: greetings 2", paintCaption174},
    {175, 256, 256, true, true, "caption: almost", paintCaption175},
    {176, 256, 256, true, true, "caption: the end", paintCaption176},
    {178, 512, 256, false, true, "night city", paintNightCity},
    {179, 256, 256, false, true, "helix stripes (tiles)", paintHelixStripes},
};

}  // namespace

// Returns the table itself, which lives for the whole program.
const std::vector<Picture>& pictures() { return kPictures; }

// A linear search that returns the first row with a matching id, or nullptr when no row has it.
const Picture* findPicture(int id) {
  for (const Picture& p : kPictures)
    if (p.id == id) return &p;
  return nullptr;
}

// Each call paints a fresh canvas. When keep is non-null it receives a copy of the painted canvas
// before conversion, and the grey flag chooses between the grey and RGB byte layouts.
std::vector<uint8_t> renderPicture(const Picture& p, Canvas* keep) {
  Canvas c(p.width, p.height);
  p.paint(c);
  if (keep) *keep = c;
  return p.grey ? c.toGrey8() : c.toRgb8();
}

}  // namespace assetgen
