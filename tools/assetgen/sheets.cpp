/*
 * Builds two contact-sheet images and saves images as PNG files. imageSheet lays every picture out
 * as a captioned thumbnail in an eight-column grid. meshSheet renders each mesh scene into its own
 * tile with a small software rasteriser built like a fixed-function pipeline: model-view and
 * projection matrices, near-plane clipping, perspective-correct texturing, a depth buffer,
 * back-face culling, additive blending, flat Lambert lighting and wireframe. Each scene is a
 * lambda that sets up a Draw state and calls drawRect and drawMesh on a fresh Tile; the sheet then
 * letterboxes, blits and labels each tile. writePng encodes any Canvas as 8-bit RGB, using zlib
 * for the compressed data and the chunk CRCs.
 */
#include "sheets.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "text.h"

namespace assetgen {

namespace {

// Degrees-to-radians factor, used by rotate and perspective, which both take angles in degrees.
constexpr float kDeg = 0.0174532925199433f;

// ---- matrices as the fixed-function pipeline builds them ----------------------------

struct Mat4 {
  // Row-major with column vectors: apply multiplies rows by the point, so translation sits in
  // m[3], m[7] and m[11].
  float m[16];  // row-major: m[row * 4 + col]
  static Mat4 identity() {
    Mat4 r{};
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0f;
    return r;
  }
};

// Plain 4 x 4 product. With column vectors, a * b applies b first, so translate(...) * rotate(...)
// turns the object about its own origin and then moves it.
Mat4 operator*(const Mat4& a, const Mat4& b) {
  Mat4 r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += a.m[i * 4 + k] * b.m[k * 4 + j];
      r.m[i * 4 + j] = s;
    }
  return r;
}

struct Vec4 {
  float x, y, z, w;
};

// w defaults to 1, so points pick up the translation column; every caller here transforms points.
Vec4 apply(const Mat4& a, Vec3 p, float w = 1.0f) {
  const float* m = a.m;
  return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3] * w, m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7] * w,
          m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11] * w, m[12] * p.x + m[13] * p.y + m[14] * p.z + m[15] * w};
}

Mat4 translate(float x, float y, float z) {
  Mat4 r = Mat4::identity();
  r.m[3] = x;
  r.m[7] = y;
  r.m[11] = z;
  return r;
}

Mat4 scaling(float x, float y, float z) {
  Mat4 r = Mat4::identity();
  r.m[0] = x;
  r.m[5] = y;
  r.m[10] = z;
  return r;
}

// Axis-angle rotation with the same layout as glRotatef. The axis is normalised first, so
// rotate(40, 1, 1, 1) turns 40 degrees about the unit diagonal.
Mat4 rotate(float degrees, float ax, float ay, float az) {
  Vec3 a = normalize(Vec3{ax, ay, az});
  float c = std::cos(degrees * kDeg), s = std::sin(degrees * kDeg), t = 1.0f - c;
  Mat4 r = Mat4::identity();
  r.m[0] = a.x * a.x * t + c;
  r.m[1] = a.x * a.y * t - a.z * s;
  r.m[2] = a.x * a.z * t + a.y * s;
  r.m[4] = a.y * a.x * t + a.z * s;
  r.m[5] = a.y * a.y * t + c;
  r.m[6] = a.y * a.z * t - a.x * s;
  r.m[8] = a.x * a.z * t - a.y * s;
  r.m[9] = a.y * a.z * t + a.x * s;
  r.m[10] = a.z * a.z * t + c;
  return r;
}

// gluPerspective layout: fovY in degrees, eye looking down -z. m[14] = -1 makes clip w equal to -z
// in eye space, so after the divide the near plane maps to z = -1 and the far plane to +1.
// Example: fovY 90 gives f = 1.
Mat4 perspective(float fovY, float aspect, float zNear, float zFar) {
  float f = 1.0f / std::tan(0.5f * fovY * kDeg);
  Mat4 r{};
  r.m[0] = f / aspect;
  r.m[5] = f;
  r.m[10] = (zFar + zNear) / (zNear - zFar);
  r.m[11] = 2.0f * zFar * zNear / (zNear - zFar);
  r.m[14] = -1.0f;
  return r;
}

// ---- rasteriser ----------------------------------------------------------------------

struct Tile {
  Canvas colour;
  // One float per pixel, starting at 1.0 (the far plane after the divide); the depth test passes
  // only for smaller z.
  std::vector<float> depth;
  Tile(int w, int h) : colour(w, h), depth(size_t(w) * h, 1.0f) {}
  void clearDepth() { std::fill(depth.begin(), depth.end(), 1.0f); }
};

struct Draw {
  // Draw plays the role of GL state for one drawMesh call. Defaults: white, opaque, overwrite, no
  // depth test, depth write on, no culling, unlit.
  Mat4 proj = Mat4::identity();
  Mat4 mv = Mat4::identity();
  const Canvas* texture = nullptr;
  Rgb colour{1, 1, 1};
  float alpha = 1.0f;
  bool additive = false;
  bool depthTest = false;
  bool depthWrite = true;
  bool cull = false;
  bool texgen = false;  // s, t = eye-space x, y
  bool lit = false;
  Vec3 lightPos{0, 0, 5};  // eye space
  Rgb lightColour{0.8f, 0.8f, 0.8f};
  Rgb ambient{0.2f, 0.2f, 0.2f};
  bool wire = false;
};

// A vertex after the model-view transform, still in eye space, carrying its texture coordinates so
// clipping can interpolate them.
struct ClipVertex {
  Vec3 eye;
  float u, v;
};

// Every perspective call here uses zNear 0.1 as well, so clipping at z = -kNear keeps every
// projected w positive before the divide.
constexpr float kNear = 0.1f;

// Clips a convex polygon against the single plane z = -kNear, walking each edge a to b: a is kept
// if in front, and a crossing point is added when the edge crosses the plane. A triangle with one
// vertex behind becomes a quad; one wholly behind comes back empty. Example: a.z = -1, b.z = 1
// gives t = 0.9 / 2 = 0.45 and a new point at z = -0.1.
std::vector<ClipVertex> clipNear(const std::vector<ClipVertex>& in) {
  std::vector<ClipVertex> out;
  for (size_t i = 0; i < in.size(); ++i) {
    const ClipVertex& a = in[i];
    const ClipVertex& b = in[(i + 1) % in.size()];
    bool ain = a.eye.z <= -kNear, bin = b.eye.z <= -kNear;
    if (ain) out.push_back(a);
    if (ain != bin) {
      float t = (-kNear - a.eye.z) / (b.eye.z - a.eye.z);
      out.push_back({a.eye + (b.eye - a.eye) * t, a.u + (b.u - a.u) * t, a.v + (b.v - a.v) * t});
    }
  }
  return out;
}

struct ScreenVertex {
  // Pixel x, y, depth after the divide, then 1/w and u/w, v/w, which are linear in screen space
  // and so allow perspective-correct interpolation.
  float x, y, z, invW, uw, vw;
};

// Edge-function rasteriser: tests the centre of every pixel in the triangle's bounding box,
// clamped to the tile, against barycentric weights.
void rasterTriangle(Tile& tile, const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c, const Draw& d,
                    Rgb shade) {
  int w = tile.colour.w, h = tile.colour.h;
  // The sign of area follows the winding. Dividing by it keeps the weights positive inside for
  // either winding, so this function draws both; culling happens in drawMesh.
  float area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
  // Near-zero area would blow up the division, so slivers are dropped.
  if (std::fabs(area) < 1e-8f) return;
  int x0 = std::max(0, int(std::floor(std::min({a.x, b.x, c.x}))));
  int x1 = std::min(w - 1, int(std::ceil(std::max({a.x, b.x, c.x}))));
  int y0 = std::max(0, int(std::floor(std::min({a.y, b.y, c.y}))));
  int y1 = std::min(h - 1, int(std::ceil(std::max({a.y, b.y, c.y}))));
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      float px = float(x) + 0.5f, py = float(y) + 0.5f;
      float w0 = ((b.x - px) * (c.y - py) - (c.x - px) * (b.y - py)) / area;
      float w1 = ((c.x - px) * (a.y - py) - (a.x - px) * (c.y - py)) / area;
      float w2 = 1.0f - w0 - w1;
      // A pixel centre lying exactly on a shared edge has a zero weight, so both neighbouring
      // triangles draw it.
      if (w0 < 0.0f || w1 < 0.0f || w2 < 0.0f) continue;
      float z = w0 * a.z + w1 * b.z + w2 * c.z;
      size_t di = size_t(y) * w + x;
      // The test is strictly less-than: a fragment at equal depth is rejected.
      if (d.depthTest && z >= tile.depth[di]) continue;
      // 1/w and u/w, v/w are blended linearly, then divided by the blended 1/w to give
      // perspective-correct u, v.
      float iw = w0 * a.invW + w1 * b.invW + w2 * c.invW;
      float u = (w0 * a.uw + w1 * b.uw + w2 * c.uw) / iw;
      float v = (w0 * a.vw + w1 * b.vw + w2 * c.vw) / iw;
      Rgb texel{1, 1, 1};
      // u and v run over [0, 1] per texture; they are scaled into texel units before sampling.
      if (d.texture) texel = d.texture->sample(u * float(d.texture->w), v * float(d.texture->h), true);
      Rgb src = texel * d.colour * shade;
      // Additive mode scales by alpha and adds; overwrite mode ignores alpha altogether.
      if (d.additive) {
        tile.colour.add(x, y, src * d.alpha);
      } else {
        tile.colour.set(x, y, src);
      }
      // Additive draws also write depth unless depthWrite is cleared, as the closing scene does.
      if (d.depthWrite) tile.depth[di] = z;
    }
}

// Steps along the longer axis, adding colour so crossing lines brighten. Lines spanning more than
// 4000 pixels on either axis are not drawn at all.
void line(Tile& tile, float x0, float y0, float x1, float y1, Rgb c) {
  int steps = int(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))) + 1;
  if (steps > 4000) return;
  for (int i = 0; i <= steps; ++i) {
    float t = float(i) / float(steps);
    tile.colour.add(int(x0 + (x1 - x0) * t), int(y0 + (y1 - y0) * t), c);
  }
}

// positions, when given, replaces m.pos vertex for vertex while faces and uv still come from m;
// the grid scene uses this to pass rippled positions.
void drawMesh(Tile& tile, const MeshData& m, const Draw& d, const std::vector<Vec3>* positions = nullptr) {
  const std::vector<Vec3>& pos = positions ? *positions : m.pos;
  int w = tile.colour.w, h = tile.colour.h;
  for (const auto& f : m.faces) {
    std::vector<ClipVertex> poly;
    for (int k = 0; k < 3; ++k) {
      size_t vi = size_t(f[size_t(k)]);
      Vec4 e = apply(d.mv, pos[vi]);
      ClipVertex cv{{e.x, e.y, e.z}, m.uv[vi][0], m.uv[vi][1]};
      // texgen throws away the mesh uv and uses eye-space x, y, so one eye-space unit spans one
      // texture width and the texture stays fixed to the view rather than to the surface.
      if (d.texgen) {
        cv.u = e.x;
        cv.v = e.y;
      }
      poly.push_back(cv);
    }
    // Normal and centre come from the unclipped triangle in eye space, so lighting is the same
    // whether or not the face is clipped. The normal's direction follows the face's winding.
    Vec3 faceNormal = normalize(cross(poly[1].eye - poly[0].eye, poly[2].eye - poly[0].eye));
    Vec3 centre = (poly[0].eye + poly[1].eye + poly[2].eye) * (1.0f / 3.0f);
    // Clipping happens before projection. The result may grow to four vertices or vanish.
    poly = clipNear(poly);
    if (poly.size() < 3) continue;
    std::vector<ScreenVertex> sv;
    std::vector<std::array<float, 2>> ndc;
    for (const ClipVertex& cv : poly) {
      Vec4 c = apply(d.proj, cv.eye);
      float iw = 1.0f / c.w;
      float nx = c.x * iw, ny = c.y * iw;
      ndc.push_back({nx, ny});
      // Maps x from [-1, 1] to [0, w] and flips y so +1 is the top row. Example: on a 392 x 292
      // tile, the centre (0, 0) lands at pixel (196, 146).
      sv.push_back({(nx * 0.5f + 0.5f) * float(w), (0.5f - 0.5f * ny) * float(h), c.z * iw, iw, cv.u * iw, cv.v * iw});
    }
    // Shoelace sum in NDC, where y points up, so a positive sum means counter-clockwise on screen,
    // GL's default front face.
    float signedArea = 0.0f;
    for (size_t i = 0; i < ndc.size(); ++i) {
      const auto& p = ndc[i];
      const auto& q = ndc[(i + 1) % ndc.size()];
      signedArea += p[0] * q[1] - q[0] * p[1];
    }
    // Culling drops clockwise and zero-area polygons.
    if (d.cull && signedArea <= 0.0f) continue;
    Rgb shade{1, 1, 1};
    // Flat shading: one Lambert term per face, from the face centre towards lightPos in eye space.
    // ambient + lightColour can exceed 1, as in the lit ball scene (0.2 + 1.2).
    if (d.lit) {
      Vec3 l = normalize(d.lightPos - centre);
      float lambert = std::max(0.0f, dot(faceNormal, l));
      shade = d.ambient + d.lightColour * lambert;
    }
    // Wire mode outlines the clipped polygon's edges, including new edges made by clipping, in
    // colour times alpha. It ignores texture, lighting and depth, and skips the fill.
    if (d.wire) {
      for (size_t i = 0; i < sv.size(); ++i) {
        const ScreenVertex& p = sv[i];
        const ScreenVertex& q = sv[(i + 1) % sv.size()];
        line(tile, p.x, p.y, q.x, q.y, d.colour * d.alpha);
      }
      continue;
    }
    // The clipped polygon is convex, so a fan from vertex 0 triangulates it.
    for (size_t i = 1; i + 1 < sv.size(); ++i) rasterTriangle(tile, sv[0], sv[i], sv[i + 1], d, shade);
  }
}

// drawTexturedRect on the 640 x 480 virtual screen, scaled to the tile.
void drawRect(Tile& tile, const Canvas& pic, float x, float y, float w, float h, Rgb colour, float alpha,
              bool additive) {
  // Rectangles are placed on the 640 x 480 screen; a 392 x 292 tile gives scales of about 0.61 on
  // each axis.
  float sx = float(tile.colour.w) / 640.0f, sy = float(tile.colour.h) / 480.0f;
  // The far corner is exclusive, and the loops clamp the rectangle to the tile.
  int x0 = int(x * sx), y0 = int(y * sy), x1 = int((x + w) * sx), y1 = int((y + h) * sy);
  for (int ty = std::max(0, y0); ty < std::min(tile.colour.h, y1); ++ty)
    for (int tx = std::max(0, x0); tx < std::min(tile.colour.w, x1); ++tx) {
      // Samples at pixel centres, so u runs from just above 0 to just below 1 across the
      // rectangle.
      float u = (float(tx - x0) + 0.5f) / float(x1 - x0), v = (float(ty - y0) + 0.5f) / float(y1 - y0);
      Rgb texel = pic.sample(u * float(pic.w), v * float(pic.h), false) * colour;
      if (additive)
        tile.colour.add(tx, ty, texel * alpha);
      else
        tile.colour.set(tx, ty, texel);
    }
}

// The letterbox band of the show: rows 65 to 414 of 480.
void letterbox(Tile& tile) {
  // Integer scaling of the band: on a 292-row tile, top = 18980 / 480 = 39 and bottom = 121180 /
  // 480 = 252, so rows 39 to 251 are kept.
  int top = tile.colour.h * 65 / 480, bottom = tile.colour.h * 415 / 480;
  for (int y = 0; y < tile.colour.h; ++y)
    if (y < top || y >= bottom)
      for (int x = 0; x < tile.colour.w; ++x) tile.colour.set(x, y, {0, 0, 0});
}

// Only the right and bottom edges are checked, so callers pass non-negative offsets.
void blit(Canvas& dst, const Canvas& src, int x0, int y0) {
  for (int y = 0; y < src.h; ++y)
    for (int x = 0; x < src.w; ++x)
      if (x0 + x < dst.w && y0 + y < dst.h) dst.set(x0 + x, y0 + y, src.get(x, y));
}

// Scales src to fit into a box (area average), optionally repeated 2 x 2.
Canvas thumbnail(const Canvas& src, int boxW, int boxH, bool repeat2) {
  // repeat2 doubles the virtual source size; the modulo in the sampling loop then tiles the one
  // image 2 x 2.
  int sw = repeat2 ? src.w * 2 : src.w, sh = repeat2 ? src.h * 2 : src.h;
  float k = std::min(float(boxW) / float(sw), float(boxH) / float(sh));
  // Thumbnails only shrink; a picture smaller than the box keeps its own size.
  k = std::min(k, 1.0f);
  // Rounding down can give 0 for extreme aspect ratios, so each side is at least 1.
  int tw = std::max(1, int(float(sw) * k)), th = std::max(1, int(float(sh) * k));
  Canvas t(tw, th);
  for (int y = 0; y < th; ++y)
    for (int x = 0; x < tw; ++x) {
      // Box filter: output pixel x averages source columns [x / k, (x + 1) / k), and at least one
      // column. With k = 0.5, each output pixel averages a 2 x 2 block.
      int sx0 = int(float(x) / k), sx1 = std::max(sx0 + 1, int(float(x + 1) / k));
      int sy0 = int(float(y) / k), sy1 = std::max(sy0 + 1, int(float(y + 1) / k));
      Rgb sum{0, 0, 0};
      int n = 0;
      for (int yy = sy0; yy < sy1; ++yy)
        for (int xx = sx0; xx < sx1; ++xx) {
          // Wraps into the single real copy when repeat2 doubled the virtual size.
          sum = sum + src.get(xx % src.w, yy % src.h);
          ++n;
        }
      t.set(x, y, sum * (1.0f / float(n)));
    }
  return t;
}

}  // namespace

namespace {

TextStyle labelStyle(Font f, int size, Rgb colour) {
  TextStyle s;
  s.font = f;
  s.size = size;
  s.colour = colour;
  return s;
}

}  // namespace

// Cells are 200 x 230 in eight columns under a 40-pixel header, with rows rounded up: 50 entries
// give 7 rows and a 1600 x 1650 sheet.
Canvas imageSheet(const PictureSet& pictures) {
  const int cellW = 200, cellH = 230, cols = 8;
  int n = int(pictures.size());
  int rows = (n + cols - 1) / cols;
  Canvas sheet(cols * cellW, rows * cellH + 40);
  sheet.fill(hex(0x202428));
  drawText(sheet, "Kalvane pictures: id, size, what it shows   (tileable ones shown 2 x 2; captions are grey)", 12, 27,
           Align::Left, labelStyle(Font::SansBold, 16, hex(0xFFFFFF)));
  int i = 0;
  // Cells follow the PictureSet's iteration order, with i counting cells.
  for (const auto& [id, pic] : pictures) {
    const Canvas& canvas = pic.canvas;
    int cx = (i % cols) * cellW, cy = 40 + (i / cols) * cellH;
    // The thumbnail box is 188 x 176, leaving room for the two caption lines below.
    Canvas t = thumbnail(canvas, cellW - 12, 176, pic.tiles);
    // A black well behind the picture, so additive sprites read as they will.
    for (int y = cy + 4; y < cy + 186; ++y)
      for (int x = cx + 4; x < cx + cellW - 4; ++x) sheet.set(x, y, {0, 0, 0});
    // Centred horizontally in the cell and vertically in the 176-pixel area that starts 6 pixels
    // down.
    blit(sheet, t, cx + (cellW - t.w) / 2, cy + 6 + (176 - t.h) / 2);
    char head[64];
    // snprintf keeps the caption within 64 bytes, truncating if needed.
    std::snprintf(head, sizeof head, "%d  %dx%d%s", id, canvas.w, canvas.h, pic.grey ? " grey" : "");
    drawText(sheet, head, float(cx + 6), float(cy + 203), Align::Left, labelStyle(Font::SansBold, 13, hex(0xFFFFFF)));
    drawText(sheet, pic.name, float(cx + 6), float(cy + 221), Align::Left, labelStyle(Font::Sans, 11, hex(0xC0C8D0)));
    ++i;
  }
  return sheet;
}

namespace {

struct Scene {
  const char* label;
  // Each scene draws into whatever Tile it is handed; meshSheet supplies a fresh one every time.
  std::function<void(Tile&)> draw;
};

const Canvas& pic(const PictureSet& p, int id) { return p.at(id).canvas; }

}  // namespace

Canvas meshSheet(const std::vector<MeshData>& meshes, const PictureSet& pics) {
  // Linear search by file name; a name not found falls back to the first mesh.
  auto mesh = [&](const char* file) -> const MeshData& {
    for (const MeshData& m : meshes)
      if (m.file == file) return m;
    return meshes.front();
  };
  // The 4:3 screen aspect. The tiles are 392 x 292, close to it; scenes that pass 1.0 instead
  // spread their geometry wider across the tile.
  const float aspect43 = 640.0f / 480.0f;
  std::vector<Scene> scenes;

  // The lambdas capture by reference, which holds because they run only inside this function's
  // loop below.
  scenes.push_back({"pallo.3ds: the ball round the viewer, 165-degree lens (layers 8x brighter)", [&](Tile& t) {
                      drawRect(t, pic(pics, 120), 0, -40, 640, 640, {1, 1, 1}, 0.2f, true);
                      Draw d;
                      d.proj = perspective(165, aspect43, 0.1f, 1000);
                      d.texture = &pic(pics, 134);
                      d.additive = true;
                      d.alpha = 0.24f;
                      float spin = 20.0f, turn = 35.0f;
                      // The three passes share the diagonal axis, so the layers sit at 40, 75 and
                      // 110 degrees.
                      d.mv = rotate(2 * spin, 1, 1, 1);
                      drawMesh(t, mesh("pallo.3ds"), d);
                      d.mv = d.mv * rotate(turn, 1, 1, 1);
                      drawMesh(t, mesh("pallo.3ds"), d);
                      d.texture = &pic(pics, 107);
                      d.alpha = 0.5f;
                      d.mv = d.mv * rotate(turn, 1, 1, 1);
                      drawMesh(t, mesh("pallo.3ds"), d);
                    }});
  // A solid pass with depth test and culling, then the same mesh again as a faint additive
  // wireframe. line ignores depth, so hidden edges show as well.
  scenes.push_back({"lumppu.3ds: the blob over its backdrop, texture 113 by eye position", [&](Tile& t) {
                      drawRect(t, pic(pics, 108), 0, 65, 640, 350, {1, 1, 1}, 1, false);
                      Draw d;
                      d.proj = perspective(105, aspect43, 0.1f, 1000);
                      // The depth term works out to about 0.5 * 0.925 - 2.5 = -2.04.
                      d.mv = translate(0.5f, 0.3f, 0.5f * std::cos(std::sin(0.4f)) - 2.5f) * rotate(-40, 1, 1, 0) *
                             rotate(-20, 0, 0, 1);
                      d.texture = &pic(pics, 113);
                      d.texgen = true;
                      d.depthTest = d.cull = true;
                      drawMesh(t, mesh("lumppu.3ds"), d);
                      d.texture = nullptr;
                      d.wire = true;
                      d.additive = true;
                      d.alpha = 0.2f;
                      d.depthTest = false;
                      drawMesh(t, mesh("lumppu.3ds"), d);
                    }});
  // Every eight consecutive vertices share one phase k = j / 8. Each is lifted by 0.5 * (sin(cos(k
  // + 3) + 0.3) + 1), which stays in [0, 1]; for k = 0 that is about 0.18.
  scenes.push_back({"gridi.3ds: rippled rows (phase = index / 8), texture 136, 5x brighter", [&](Tile& t) {
                      const MeshData& g = mesh("gridi.3ds");
                      std::vector<Vec3> rippled = g.pos;
                      float bob = 1.0f, tumble = 20.0f, sway = 0.3f;
                      for (size_t j = 0; j < rippled.size(); ++j) {
                        float k = float(j / 8);
                        rippled[j].y += 0.5f * (std::sin(std::cos(k + bob + 0.1f * tumble) + sway) + 1.0f);
                      }
                      Draw d;
                      d.proj = perspective(105, aspect43, 0.1f, 1000);
                      d.mv = translate(0, 0, -1.5f) * rotate(90, 1, 0, 0);
                      d.texture = &pic(pics, 136);
                      d.texgen = true;
                      d.additive = true;
                      d.alpha = 0.5f;
                      drawMesh(t, g, d, &rippled);
                    }});
  // Copies sit at z = -5.3, -14.6, -23.9, -33.2 and -42.5. Each is spun 30 degrees about z, moved
  // back, then tilted 25 * cos(0.8), about 17.4 degrees.
  scenes.push_back({"tube.3ds: five segments, seen from inside, back faces culled", [&](Tile& t) {
                      Draw d;
                      d.proj = perspective(45, aspect43, 0.1f, 1000);
                      d.texture = &pic(pics, 136);
                      d.colour = {0.5f, 0.5f, 0.5f};
                      d.depthTest = d.cull = true;
                      float tilt = 25.0f * std::cos(0.8f);
                      for (int j = 0; j < 5; ++j) {
                        d.mv = rotate(tilt, 1, 0, 0) * translate(0, 0, -9.3f * float(j + 1) + 4.0f) * rotate(30, 0, 0, 1);
                        drawMesh(t, mesh("tube.3ds"), d);
                      }
                    }});
  scenes.push_back({"pallo.ase: the lit ball of the fogged cross (seen closer than in the show)", [&](Tile& t) {
                      drawRect(t, pic(pics, 121), 0, 65, 640, 350, {1, 1, 1}, 1, false);
                      Draw d;
                      d.proj = perspective(70, 1.0f, 0.1f, 100);
                      d.mv = translate(0, 0, -4.0f) * rotate(30, 1, 0, 0) * rotate(-27, 0, 1, 0) * rotate(24, 0, 0, 1);
                      d.texture = &pic(pics, 134);
                      d.depthTest = d.cull = true;
                      d.lit = true;
                      d.lightPos = {6, 6, 2};
                      d.lightColour = {1.2f, 1.2f, 1.2f};
                      drawMesh(t, mesh("pallo.ase"), d);
                    }});
  // Orange tint times texture, added without a depth test, so overlapping gears brighten each
  // other.
  scenes.push_back({"ratas.ase: gears flying in, texture 138 tinted orange, added", [&](Tile& t) {
                      drawRect(t, pic(pics, 137), 0, 65, 640, 350, {1, 1, 1}, 1, false);
                      Draw d;
                      d.proj = perspective(45, 1.0f, 0.1f, 100);
                      d.texture = &pic(pics, 138);
                      d.colour = {230 / 255.0f, 130 / 255.0f, 80 / 255.0f};
                      d.additive = true;
                      d.cull = true;
                      // Positions near the line of flight, so that all five are in view.
                      const float gx[] = {-8, -3, 1, 5, 8}, gy[] = {1.5f, -1.5f, 0.5f, 2, -1},
                                  gz[] = {-6.5f, -2, 2.5f, 6, 9.5f};
                      for (int k = 0; k < 5; ++k) {
                        // Read right to left: gear k is pre-rotated 25k degrees about x, placed on
                        // the line, then the whole line is turned -45 degrees about y and pushed
                        // 13 units back.
                        d.mv = translate(0, 0, -13) * rotate(-45, 0, 1, 0) * translate(gx[k], gy[k], gz[k] - 1.5f) *
                               rotate(25.0f * float(k), 1, 0, 0);
                        drawMesh(t, mesh("ratas.ase"), d);
                      }
                    }});
  scenes.push_back({"solmu.ase: the knot lit by two lights, untextured", [&](Tile& t) {
                      drawRect(t, pic(pics, 144), 0, 65, 640, 350, {1, 1, 1}, 1, false);
                      Draw d;
                      d.proj = perspective(45, aspect43, 0.1f, 1000);
                      d.mv = translate(1.6f, 0, -3) * rotate(40, 1, 0, 0) * rotate(70, 0, 1, 0) * rotate(30, 0, 0, 1);
                      d.colour = {1, 1, 1};
                      d.depthTest = d.cull = true;
                      d.lit = true;
                      d.lightPos = {0.8f, 0.5f, 1.0f};
                      d.lightColour = {0.71f, 0.66f, 0.56f};
                      d.ambient = {0.12f, 0.12f, 0.12f};
                      drawMesh(t, mesh("solmu.ase"), d);
                    }});
  // A 2 x 2 textured quad 1.5 units in front, turned 40 degrees, is added first. No depth is
  // tested or relied on, so the pipes added next simply sum over it.
  scenes.push_back({"putki.ase: three pipes over the map, texture 134, added", [&](Tile& t) {
                      Draw q;
                      q.proj = perspective(45, 1.0f, 0.1f, 50);
                      MeshData quad;
                      quad.pos = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
                      quad.uv = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
                      quad.faces = {{0, 1, 2}, {0, 2, 3}};
                      q.mv = translate(0, 0, -1.5f) * rotate(40, 0, 0, 1);
                      q.texture = &pic(pics, 166);
                      q.additive = true;
                      q.alpha = 0.4f;
                      drawMesh(t, quad, q);
                      Draw d;
                      d.proj = q.proj;
                      d.texture = &pic(pics, 134);
                      d.colour = {248 / 255.0f, 251 / 255.0f, 229 / 255.0f};
                      d.alpha = 120 / 255.0f;
                      d.additive = true;
                      // Angles pass through sin and cos, so 400 acts as 40 and 700 as 340.
                      const float depth[] = {-5, -10, -15}, angle[] = {100, 400, 700};
                      for (int k = 0; k < 3; ++k) {
                        d.mv = translate(2, 0, depth[k]) * rotate(angle[k], 0, 0, 1);
                        drawMesh(t, mesh("putki.ase"), d);
                      }
                    }});
  scenes.push_back({"tor.ase: crosses of tori, texture 107, added over the building", [&](Tile& t) {
                      drawRect(t, pic(pics, 167), 0, 64, 640, 350, {1, 1, 1}, 1, false);
                      Draw d;
                      d.proj = perspective(100, 1.0f, 0.1f, 100);
                      d.texture = &pic(pics, 107);
                      d.additive = true;
                      float sx = 30, sy = -37, sz = 22;
                      // z = 2 * sin(0.545) - 3, about -1.96.
                      float z = 2.0f * std::sin(0.018181818f * sx) - 3.0f;
                      Mat4 T = translate(0, 0, z) * rotate(sx, 1, 0, 0) * rotate(sy, 0, 1, 0) * rotate(sz, 0, 0, 1);
                      // Fifteen rings of four tori placed up, down, left and right at distance r +
                      // 0.2. Alpha falls with r, from 145/255 at i = 0 to 5/255 at i = 14.
                      for (int i = 0; i < 15; ++i) {
                        float r = 0.2f * float(i) + 0.1f;
                        // sin(2r) turns negative from i = 8 (r = 1.7), mirroring those rings;
                        // culling is off, so the flipped winding still draws.
                        float s = std::sin(2.0f * r);
                        d.colour = {200 / 255.0f, 224 / 255.0f, 224 / 255.0f};
                        d.alpha = std::max(0.0f, std::floor(150.0f - 50.0f * r)) / 255.0f;
                        const Mat4 place[4] = {translate(0, r + 0.2f, 0), translate(0, -0.2f - r, 0),
                                               translate(-0.2f - r, 0, 0) * rotate(90, 0, 0, 1),
                                               translate(r + 0.2f, 0, 0) * rotate(90, 0, 0, 1)};
                        for (const Mat4& p : place) {
                          d.mv = T * p * scaling(s, s, 1);
                          drawMesh(t, mesh("tor.ase"), d);
                        }
                      }
                    }});
  // The solid knot writes depth; the additive blob is then depth-tested against it without writing
  // depth, so the blob's own faces never hide each other.
  scenes.push_back({"closing: solmu.ase with texture 140, lumppu.3ds with 149 added", [&](Tile& t) {
                      drawRect(t, pic(pics, 156), 0, 65, 640, 352, {1, 1, 1}, 0.35f, true);
                      Draw d;
                      d.proj = perspective(65, aspect43, 0.1f, 1000);
                      d.mv = translate(-1.2f, 0, -2) * rotate(90, 0, 0, 1) * rotate(40, 1, 0, 0);
                      d.texture = &pic(pics, 140);
                      d.depthTest = d.cull = true;
                      drawMesh(t, mesh("solmu.ase"), d);
                      d.mv = translate(-1.2f, 0, -3) * rotate(40, 1, 1, 1);
                      d.texture = &pic(pics, 149);
                      d.additive = true;
                      d.alpha = 0.5f;
                      d.depthWrite = false;
                      drawMesh(t, mesh("lumppu.3ds"), d);
                      drawRect(t, pic(pics, 153), 384, 65, 256, 256, {1, 1, 1}, 1, true);
                    }});
  // Thirty-six photo quads form a helix: each step rises 0.35 and turns 40 degrees about y, nine
  // steps per turn over four turns. k % 6 cycles their textures through ids 158 to 163.
  scenes.push_back({"putki.ase in the photo helix: texture 179 over the night city", [&](Tile& t) {
                      drawRect(t, pic(pics, 178), 0, 65, 640, 350, {1, 1, 1}, 0.5f, true);
                      Draw d;
                      d.proj = perspective(95, aspect43, 0.1f, 1000);
                      d.mv = rotate(90, 0, 0, 1) * translate(0, -2.5f, -3) * rotate(-8, 0, 1, 0) * rotate(18, 0, 0, 1);
                      d.texture = &pic(pics, 179);
                      d.additive = true;
                      d.alpha = 0.5f;
                      drawMesh(t, mesh("putki.ase"), d);
                      MeshData quad;
                      quad.pos = {{-0.3f, -0.2f, 0}, {0.3f, -0.2f, 0}, {0.3f, 0.2f, 0}, {-0.3f, 0.2f, 0}};
                      quad.uv = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
                      quad.faces = {{0, 1, 2}, {0, 2, 3}};
                      for (int k = 0; k < 36; ++k) {
                        d.texture = &pic(pics, 158 + k % 6);
                        d.mv = rotate(18, 0, 0, 1) * translate(2.5f, 0.35f * float(k), -3) *
                               rotate(40.0f * float(k), 0, 1, 0) * translate(0, -6, 1.1f);
                        drawMesh(t, quad, d);
                      }
                      drawRect(t, pic(pics, 165), 64, 175, 512, 128, {1, 1, 1}, 0.8f, true);
                      drawRect(t, pic(pics, 157), 0, 65, 128, 512, {1, 1, 1}, 0.8f, true);
                    }});

  // Cells are 400 x 326 (tile plus a 26-pixel label strip) in three columns. Eleven scenes give 4
  // rows and a 1200 x 1344 sheet.
  const int tileW = 400, tileH = 300, labelH = 26, cols = 3;
  int rows = (int(scenes.size()) + cols - 1) / cols;
  Canvas sheet(cols * tileW, rows * (tileH + labelH) + 40);
  sheet.fill(hex(0x202428));
  drawText(sheet, "Kalvane meshes, drawn as their scenes draw them (640 x 480 view, letterbox band)", 12, 27,
           Align::Left, labelStyle(Font::SansBold, 16, hex(0xFFFFFF)));
  for (size_t i = 0; i < scenes.size(); ++i) {
    // Each tile is 392 x 292, inset 4 pixels in its cell, and starts with its depth buffer at 1.
    Tile tile(tileW - 8, tileH - 8);
    scenes[i].draw(tile);
    // The letterbox comes after drawing, so anything drawn outside the band is blacked out.
    letterbox(tile);
    int x0 = int(i % cols) * tileW, y0 = 40 + int(i / cols) * (tileH + labelH);
    blit(sheet, tile.colour, x0 + 4, y0 + 4);
    drawText(sheet, scenes[i].label, float(x0 + 6), float(y0 + tileH + 12), Align::Left,
             labelStyle(Font::Sans, 11, hex(0xD0D8E0)));
  }
  return sheet;
}

// Writes c as an 8-bit RGB PNG: filtered rows compressed by zlib, then IHDR, IDAT and IEND chunks.
// Returns false if compression, opening, writing or closing fails.
bool writePng(const std::string& path, const Canvas& c) {
  // Rows are sliced at w * 3 bytes, so toRgb8 must return tightly packed RGB rows.
  std::vector<uint8_t> rgb = c.toRgb8();
  std::vector<unsigned char> raw;
  raw.reserve(size_t(c.h) * (size_t(c.w) * 3 + 1));
  for (int y = 0; y < c.h; ++y) {
    // Each PNG row begins with a filter-type byte; 0 means the row is stored unfiltered.
    raw.push_back(0);
    raw.insert(raw.end(), rgb.begin() + ptrdiff_t(size_t(y) * c.w * 3), rgb.begin() + ptrdiff_t(size_t(y + 1) * c.w * 3));
  }
  // compressBound is the worst-case size; the buffer is trimmed to the real length once
  // compression succeeds.
  uLongf zlen = compressBound(uLong(raw.size()));
  std::vector<unsigned char> z(zlen);
  if (compress2(z.data(), &zlen, raw.data(), uLong(raw.size()), 6) != Z_OK) return false;
  z.resize(zlen);
  std::vector<unsigned char> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto put32 = [&](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>((v >> s) & 0xFF));
  };
  // A chunk is the big-endian length, the four-byte type, the body, then a CRC over type and body
  // but not the length.
  auto chunk = [&](const char* type, const std::vector<unsigned char>& body) {
    put32(uint32_t(body.size()));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    put32(uint32_t(crc32(crc32(0L, Z_NULL, 0), out.data() + start, uInt(out.size() - start))));
  };
  std::vector<unsigned char> ihdr;
  for (uint32_t v : {uint32_t(c.w), uint32_t(c.h)})
    for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<unsigned char>((v >> s) & 0xFF));
  // Bit depth 8, colour type 2 (truecolour), then default compression, default filter method and
  // no interlace.
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  chunk("IHDR", ihdr);
  chunk("IDAT", z);
  chunk("IEND", {});
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  // Both checks run, so the file is always closed, and a short write or a failed close each gives
  // false.
  return std::fclose(f) == 0 && ok;
}

}  // namespace assetgen
