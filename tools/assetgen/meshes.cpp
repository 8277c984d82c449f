#include "meshes.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <tuple>

#include "canvas.h"

namespace assetgen {

float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec3 normalize(Vec3 a) {
  float l = std::sqrt(dot(a, a));
  return l > 0.0f ? a * (1.0f / l) : Vec3{0, 0, 0};
}

namespace {

constexpr float kTwoPi = 6.28318530717959f;
constexpr float kPi = 3.14159265358979f;

MeshData named(const char* file, const char* object) {
  MeshData m;
  m.file = file;
  m.object = object;
  return m;
}

// Adds triangle a, b, c, turned so that its normal points along `want`.
// Triangles without area are dropped.
void addTriangle(MeshData& m, int a, int b, int c, Vec3 want) {
  Vec3 n = cross(m.pos[size_t(b)] - m.pos[size_t(a)], m.pos[size_t(c)] - m.pos[size_t(a)]);
  if (dot(n, n) < 1e-14f) return;
  if (dot(n, want) < 0.0f) std::swap(b, c);
  m.faces.push_back({a, b, c});
}

// A grid patch of (nu + 1) x (nv + 1) vertices; every triangle faces along
// want(centroid).
template <class PosFn, class UvFn, class WantFn>
void addPatch(MeshData& m, int nu, int nv, PosFn pos, UvFn uv, WantFn want) {
  int base = int(m.pos.size());
  for (int j = 0; j <= nv; ++j)
    for (int i = 0; i <= nu; ++i) {
      m.pos.push_back(pos(i, j));
      m.uv.push_back(uv(i, j));
    }
  auto at = [&](int i, int j) { return base + j * (nu + 1) + i; };
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      int a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      auto centroid = [&](int p, int q, int r) {
        return (m.pos[size_t(p)] + m.pos[size_t(q)] + m.pos[size_t(r)]) * (1.0f / 3.0f);
      };
      addTriangle(m, a, b, c, want(centroid(a, b, c)));
      addTriangle(m, a, c, d, want(centroid(a, c, d)));
    }
}

// Vertex normals: area-weighted face normals summed over every vertex at
// the same place, so seams (duplicated vertices) shade alike.
void computeNormals(MeshData& m) {
  std::map<std::tuple<int, int, int>, Vec3> sum;
  auto key = [](Vec3 p) {
    return std::make_tuple(int(std::lround(p.x * 1e4f)), int(std::lround(p.y * 1e4f)), int(std::lround(p.z * 1e4f)));
  };
  for (const auto& f : m.faces) {
    Vec3 a = m.pos[size_t(f[0])], b = m.pos[size_t(f[1])], c = m.pos[size_t(f[2])];
    Vec3 n = cross(b - a, c - a);
    for (int k = 0; k < 3; ++k) {
      Vec3& s = sum[key(m.pos[size_t(f[size_t(k)])])];
      s = s + n;
    }
  }
  m.normal.resize(m.pos.size());
  for (size_t i = 0; i < m.pos.size(); ++i) m.normal[i] = normalize(sum[key(m.pos[i])]);
}

Vec3 onSphere(float lon, float lat) {
  // lat 0 at the top pole (+y), pi at the bottom.
  return {std::sin(lat) * std::cos(lon), std::cos(lat), -std::sin(lat) * std::sin(lon)};
}

// A sphere of segments x rings quads, radius given per direction, texture
// repeated uRep times around and vRep times from pole to pole.
template <class RadiusFn>
void addSphere(MeshData& m, int segments, int rings, RadiusFn radius, float uRep, float vRep, bool outward) {
  addPatch(
      m, segments, rings,
      [&](int i, int j) {
        float lon = kTwoPi * float(i % segments) / float(segments), lat = kPi * float(j) / float(rings);
        Vec3 d = onSphere(lon, lat);
        return d * radius(d);
      },
      [&](int i, int j) { return std::array<float, 2>{uRep * float(i) / float(segments), vRep * float(j) / float(rings)}; },
      [&](Vec3 c) { return outward ? c : c * -1.0f; });
}

MeshData ballInside() {
  MeshData m = named("pallo.3ds", "Pallo");
  m.texture = 134;
  addSphere(m, 32, 16, [](Vec3) { return 3.0f; }, 6.0f, 3.0f, true);
  return m;
}

MeshData blob() {
  MeshData m = named("lumppu.3ds", "Lumppu");
  m.texture = 113;
  // Lumps: gaussian bumps around hashed directions on a base sphere.
  std::vector<Vec3> dirs;
  std::vector<float> amps;
  for (int k = 0; k < 9; ++k) {
    float lon = kTwoPi * hashf(k, 0, 4242), lat = std::acos(1.0f - 2.0f * hashf(k, 1, 4242));
    dirs.push_back(onSphere(lon, lat));
    amps.push_back((k % 3 == 0 ? -0.07f : 0.11f) * (0.6f + 0.4f * hashf(k, 2, 4242)));
  }
  auto radius = [&](Vec3 d) {
    float r = 0.58f;
    for (size_t k = 0; k < dirs.size(); ++k) {
      float c = dot(d, dirs[k]);
      r += amps[k] * std::exp((c - 1.0f) * 6.0f);
    }
    r += 0.025f * std::sin(5.0f * d.x + 1.0f) * std::sin(4.0f * d.y + 2.0f) * std::sin(6.0f * d.z);
    return r;
  };
  addSphere(m, 40, 24, radius, 2.0f, 1.0f, true);
  return m;
}

MeshData rippleGrid() {
  // Eight vertices to a row, so each row shares one ripple phase (phase =
  // vertex index / 8) and the rows, one after the other, carry the wave.
  MeshData m = named("gridi.3ds", "Gridi");
  m.texture = 136;
  const int cols = 8, rows = 48;
  addPatch(
      m, cols - 1, rows - 1,
      [&](int i, int j) {
        return Vec3{-3.0f + 6.0f * float(i) / float(cols - 1), 0.0f, -2.5f + 5.0f * float(j) / float(rows - 1)};
      },
      [&](int i, int j) { return std::array<float, 2>{3.0f * float(i) / float(cols - 1), 2.5f * float(j) / float(rows - 1)}; },
      [](Vec3) { return Vec3{0, 1, 0}; });
  return m;
}

MeshData tubeSegment() {
  // Open at both ends, from z = 0 to z = 9.3, seen from inside: five of them
  // in a row make one tube from the viewer into the distance.
  MeshData m = named("tube.3ds", "Tube");
  m.texture = 136;
  const int around = 32, along = 8;
  const float radius = 3.0f, length = 9.3f;
  addPatch(
      m, around, along,
      [&](int i, int j) {
        float a = kTwoPi * float(i % around) / float(around);
        return Vec3{radius * std::cos(a), radius * std::sin(a), length * float(j) / float(along)};
      },
      [&](int i, int j) { return std::array<float, 2>{4.0f * float(i) / float(around), 2.0f * float(j) / float(along)}; },
      [](Vec3 c) { return Vec3{-c.x, -c.y, 0.0f}; });
  return m;
}

MeshData litBall() {
  MeshData m = named("pallo.ase", "Pallo");
  m.ase = true;
  m.scale = 0.03f;
  m.withNormals = true;
  m.texture = 134;
  addSphere(m, 32, 16, [](Vec3) { return 0.75f; }, 4.0f, 2.0f, true);
  return m;
}

MeshData gear() {
  // A spur gear in the y-z plane, its axle along x: teeth round the rim and
  // a hole for the axle, flat faces at x = +-half.
  MeshData m = named("ratas.ase", "Ratas");
  m.ase = true;
  m.scale = 0.01f;
  m.texture = 138;
  const int teeth = 14;
  const float rTip = 0.5f, rRoot = 0.41f, rHole = 0.11f, half = 0.08f;
  // Outline: four points per tooth (root, tip, tip, root).
  std::vector<std::array<float, 2>> rim;
  static const float frac[4] = {0.0f, 0.2f, 0.45f, 0.65f};
  for (int t = 0; t < teeth; ++t)
    for (int k = 0; k < 4; ++k) {
      float a = kTwoPi * (float(t) + frac[k]) / float(teeth);
      float r = (k == 1 || k == 2) ? rTip : rRoot;
      rim.push_back({r * std::cos(a), r * std::sin(a)});
    }
  const int n = int(rim.size());
  // The glow sprite is laid on so that its bright centre runs along the
  // teeth and fades towards the axle: the gear reads by its glowing rim.
  auto uvOf = [&](float y, float z) {
    float r = std::sqrt(y * y + z * z);
    float rho = 0.4f * (rTip - r) / (rTip - rHole);
    return std::array<float, 2>{0.5f + rho * y / r, 0.5f + rho * z / r};
  };
  // The two faces: a ring of quads between the hole and the outline.
  for (int side = 0; side < 2; ++side) {
    float x = side == 0 ? half : -half;
    Vec3 want{side == 0 ? 1.0f : -1.0f, 0, 0};
    int base = int(m.pos.size());
    for (int k = 0; k < n; ++k) {
      float a = std::atan2(rim[size_t(k)][1], rim[size_t(k)][0]);
      float hy = rHole * std::cos(a), hz = rHole * std::sin(a);
      m.pos.push_back({x, rim[size_t(k)][0], rim[size_t(k)][1]});
      m.uv.push_back(uvOf(rim[size_t(k)][0], rim[size_t(k)][1]));
      m.pos.push_back({x, hy, hz});
      m.uv.push_back(uvOf(hy, hz));
    }
    for (int k = 0; k < n; ++k) {
      int o0 = base + 2 * k, h0 = o0 + 1, o1 = base + 2 * ((k + 1) % n), h1 = o1 + 1;
      addTriangle(m, h0, o0, o1, want);
      addTriangle(m, h0, o1, h1, want);
    }
  }
  // Rim walls, one flat quad per outline edge; hole wall facing the axle.
  for (int k = 0; k < n; ++k) {
    auto p = rim[size_t(k)], q = rim[size_t((k + 1) % n)];
    int base = int(m.pos.size());
    for (float x : {half, -half}) {
      m.pos.push_back({x, p[0], p[1]});
      m.uv.push_back(uvOf(p[0], p[1]));
      m.pos.push_back({x, q[0], q[1]});
      m.uv.push_back(uvOf(q[0], q[1]));
    }
    // Outward: away from the axle, through the edge's midpoint.
    Vec3 out = normalize(Vec3{0, p[0] + q[0], p[1] + q[1]});
    Vec3 edge{0, q[0] - p[0], q[1] - p[1]};
    Vec3 wallNormal = normalize(cross(edge, Vec3{1, 0, 0}));
    if (dot(wallNormal, out) < 0.0f) wallNormal = wallNormal * -1.0f;
    addTriangle(m, base, base + 1, base + 3, wallNormal);
    addTriangle(m, base, base + 3, base + 2, wallNormal);
  }
  const int holeSegments = 16;
  addPatch(
      m, holeSegments, 1,
      [&](int i, int j) {
        float a = kTwoPi * float(i % holeSegments) / float(holeSegments);
        return Vec3{j == 0 ? half : -half, rHole * std::cos(a), rHole * std::sin(a)};
      },
      [&](int i, int j) {
        float a = kTwoPi * float(i % holeSegments) / float(holeSegments);
        (void)j;
        return uvOf(rHole * std::cos(a), rHole * std::sin(a));
      },
      [](Vec3 c) { return Vec3{0, -c.y, -c.z}; });
  return m;
}

MeshData knot() {
  // A (2, 3) torus knot: a tube along a closed curve that winds twice round
  // the axis and three times through the hole.
  MeshData m = named("solmu.ase", "Solmu");
  m.ase = true;
  m.scale = 1.0f;
  m.withNormals = true;
  m.texture = 140;
  const int along = 160, around = 12;
  const float R = 0.5f, a = 0.2f, tubeR = 0.1f;
  auto curve = [&](float t) {
    float phi = kTwoPi * t;
    float r = R + a * std::cos(3.0f * phi);
    return Vec3{r * std::cos(2.0f * phi), a * std::sin(3.0f * phi), r * std::sin(2.0f * phi)};
  };
  // Frames by parallel transport; the twist left at the end is spread
  // evenly along the curve so the tube closes on itself.
  std::vector<Vec3> centre(size_t(along) + 1), tangent(size_t(along) + 1), nrm(size_t(along) + 1);
  for (int i = 0; i <= along; ++i) {
    float t = float(i) / float(along);
    centre[size_t(i)] = curve(t);
    tangent[size_t(i)] = normalize(curve(t + 1e-3f) - curve(t - 1e-3f));
  }
  Vec3 n0 = normalize(cross(tangent[0], Vec3{0, 1, 0}));
  nrm[0] = n0;
  for (int i = 1; i <= along; ++i) {
    Vec3 n = nrm[size_t(i) - 1];
    Vec3 t = tangent[size_t(i)];
    nrm[size_t(i)] = normalize(n - t * dot(n, t));
  }
  Vec3 endN = nrm[size_t(along)], endB = cross(tangent[0], n0);
  float twist = std::atan2(dot(endN, endB), dot(endN, n0));
  addPatch(
      m, around, along,
      [&](int i, int j) {
        Vec3 t = tangent[size_t(j)], n = nrm[size_t(j)];
        Vec3 b = cross(t, n);
        float ang = kTwoPi * float(i % around) / float(around) - twist * float(j) / float(along);
        return centre[size_t(j)] + (n * std::cos(ang) + b * std::sin(ang)) * tubeR;
      },
      [&](int i, int j) { return std::array<float, 2>{12.0f * float(j) / float(along), float(i) / float(around)}; },
      [&](Vec3 c) {
        // Away from the nearest point of the centre line.
        size_t best = 0;
        float bestD = 1e9f;
        for (size_t k = 0; k < centre.size(); ++k) {
          Vec3 d = c - centre[k];
          float dd = dot(d, d);
          if (dd < bestD) {
            bestD = dd;
            best = k;
          }
        }
        return c - centre[best];
      });
  return m;
}

MeshData pipe() {
  MeshData m = named("putki.ase", "Putki");
  m.ase = true;
  m.scale = 0.01f;
  m.texture = 179;
  const int around = 16, along = 40;
  const float radius = 0.4f, length = 20.0f;
  addPatch(
      m, around, along,
      [&](int i, int j) {
        float a = kTwoPi * float(i % around) / float(around);
        return Vec3{-0.5f * length + length * float(j) / float(along), radius * std::cos(a), radius * std::sin(a)};
      },
      [&](int i, int j) { return std::array<float, 2>{10.0f * float(j) / float(along), float(i) / float(around)}; },
      [](Vec3 c) { return Vec3{0, c.y, c.z}; });
  return m;
}

MeshData torus() {
  // In the x-y plane (the view plane), its hole facing the viewer. The
  // texture's middle row runs round the front of the tube, so the glow
  // sprite lights the side that faces the viewer.
  MeshData m = named("tor.ase", "Tor");
  m.ase = true;
  m.scale = 0.01f;
  m.texture = 107;
  const int major = 32, minor = 12;
  const float R = 0.21f, r = 0.09f;
  addPatch(
      m, major, minor,
      [&](int i, int j) {
        float u = kTwoPi * float(i % major) / float(major), v = kTwoPi * float(j % minor) / float(minor);
        float rr = R + r * std::cos(v);
        return Vec3{rr * std::cos(u), rr * std::sin(u), r * std::sin(v)};
      },
      [&](int i, int j) {
        // v = 0.5 where the tube faces the viewer (sin v = 1).
        (void)i;
        return std::array<float, 2>{0.5f, float(j) / float(minor) + 0.25f};
      },
      [&](Vec3 c) {
        float ang = std::atan2(c.y, c.x);
        return c - Vec3{R * std::cos(ang), R * std::sin(ang), 0.0f};
      });
  return m;
}

// ---- 3DS ---------------------------------------------------------------------

struct ChunkWriter {
  std::vector<unsigned char> out;
  std::vector<size_t> open;

  void u8(unsigned v) { out.push_back(static_cast<unsigned char>(v)); }
  void u16(unsigned v) {
    u8(v & 0xFF);
    u8((v >> 8) & 0xFF);
  }
  void u32(uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  void f32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    u32(v);
  }
  void str(const std::string& s) {
    out.insert(out.end(), s.begin(), s.end());
    u8(0);
  }
  void begin(unsigned id) {
    open.push_back(out.size());
    u16(id);
    u32(0);
  }
  void end() {
    size_t start = open.back();
    open.pop_back();
    uint32_t len = uint32_t(out.size() - start);
    for (int k = 0; k < 4; ++k) out[start + 2 + size_t(k)] = static_cast<unsigned char>((len >> (8 * k)) & 0xFF);
  }
};

// File coordinates: Z up. The reader maps file (X, Y, Z) to (X, Z, -Y), so a
// program position (x, y, z) is stored as (x, -z, y), divided by the scale.
Vec3 toFile(const MeshData& m, Vec3 p) { return Vec3{p.x, -p.z, p.y} * (1.0f / m.scale); }

void colourByte(ChunkWriter& w, unsigned id, unsigned r, unsigned g, unsigned b) {
  w.begin(id);
  w.begin(0x0011);
  w.u8(r);
  w.u8(g);
  w.u8(b);
  w.end();
  w.end();
}

}  // namespace

std::vector<unsigned char> encode3ds(const MeshData& m) {
  if (m.pos.size() > 65535 || m.faces.size() > 65535) throw std::runtime_error(m.file + ": too large for 3DS");
  ChunkWriter w;
  const std::string material = m.object + "Mat";
  w.begin(0x4D4D);  // main
  w.begin(0x0002);  // file version
  w.u32(3);
  w.end();
  w.begin(0x3D3D);  // editor
  w.begin(0x3D3E);  // mesh version
  w.u32(3);
  w.end();
  w.begin(0xAFFF);  // material block
  w.begin(0xA000);
  w.str(material);
  w.end();
  colourByte(w, 0xA010, 40, 40, 48);
  colourByte(w, 0xA020, 200, 200, 210);
  w.begin(0xA030);  // specular, as float colour
  w.begin(0x0010);
  w.f32(0.9f);
  w.f32(0.9f);
  w.f32(0.9f);
  w.end();
  w.end();
  w.begin(0xA040);  // shininess percentage
  w.begin(0x0030);
  w.u16(40);
  w.end();
  w.end();
  w.begin(0xA200);  // texture map
  w.begin(0xA300);
  w.str("image" + std::to_string(m.texture) + ".raw");
  w.end();
  w.end();
  w.end();
  w.begin(0x0100);  // master scale
  w.f32(1.0f);
  w.end();
  w.begin(0x4000);  // object block
  w.str(m.object);
  w.begin(0x4100);  // triangle mesh
  w.begin(0x4110);
  w.u16(unsigned(m.pos.size()));
  for (Vec3 p : m.pos) {
    Vec3 f = toFile(m, p);
    w.f32(f.x);
    w.f32(f.y);
    w.f32(f.z);
  }
  w.end();
  w.begin(0x4140);
  w.u16(unsigned(m.uv.size()));
  for (const auto& t : m.uv) {
    w.f32(t[0]);
    w.f32(t[1]);
  }
  w.end();
  w.begin(0x4160);  // local axes and origin: identity
  const float axes[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  for (float f : axes) w.f32(f);
  w.end();
  w.begin(0x4120);
  w.u16(unsigned(m.faces.size()));
  for (const auto& f : m.faces) {
    w.u16(unsigned(f[0]));
    w.u16(unsigned(f[1]));
    w.u16(unsigned(f[2]));
    w.u16(0x0007);  // all three edges visible
  }
  w.begin(0x4130);  // faces using the material
  w.str(material);
  w.u16(unsigned(m.faces.size()));
  for (size_t i = 0; i < m.faces.size(); ++i) w.u16(unsigned(i));
  w.end();
  w.begin(0x4150);  // smoothing groups
  for (size_t i = 0; i < m.faces.size(); ++i) w.u32(1);
  w.end();
  w.end();  // face list
  w.end();  // triangle mesh
  w.end();  // object block
  w.end();  // editor
  w.end();  // main
  return w.out;
}

// ---- ASE ---------------------------------------------------------------------

namespace {

void line(std::string& s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void line(std::string& s, const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  s += buf;
  s += '\n';
}

// Formats without a "-0.0000".
double clean(float v) {
  double d = double(v);
  return std::fabs(d) < 0.00005 ? 0.0 : d;
}

}  // namespace

std::string encodeAse(const MeshData& m) {
  std::string s;
  const char* name = m.object.c_str();
  line(s, "*3DSMAX_ASCIIEXPORT\t200");
  line(s, "*COMMENT \"Kalvane mesh %s\"", m.file.c_str());
  line(s, "*SCENE {");
  line(s, "\t*SCENE_FILENAME \"%s.max\"", name);
  line(s, "\t*SCENE_FIRSTFRAME 0");
  line(s, "\t*SCENE_LASTFRAME 100");
  line(s, "\t*SCENE_FRAMESPEED 30");
  line(s, "\t*SCENE_TICKSPERFRAME 160");
  line(s, "\t*SCENE_BACKGROUND_STATIC 0.0000\t0.0000\t0.0000");
  line(s, "\t*SCENE_AMBIENT_STATIC 0.0000\t0.0000\t0.0000");
  line(s, "}");
  line(s, "*MATERIAL_LIST {");
  line(s, "\t*MATERIAL_COUNT 1");
  line(s, "\t*MATERIAL 0 {");
  line(s, "\t\t*MATERIAL_NAME \"%sMat\"", name);
  line(s, "\t\t*MATERIAL_CLASS \"Standard\"");
  line(s, "\t\t*MATERIAL_AMBIENT 0.1569\t0.1569\t0.1882");
  line(s, "\t\t*MATERIAL_DIFFUSE 0.7843\t0.7843\t0.8235");
  line(s, "\t\t*MATERIAL_SPECULAR 0.9000\t0.9000\t0.9000");
  line(s, "\t\t*MATERIAL_SHINE 0.2500");
  line(s, "\t\t*MATERIAL_SHINESTRENGTH 0.0500");
  line(s, "\t\t*MATERIAL_TRANSPARENCY 0.0000");
  line(s, "\t\t*MATERIAL_WIRESIZE 1.0000");
  line(s, "\t\t*MATERIAL_SHADING Blinn");
  line(s, "\t\t*MATERIAL_XP_FALLOFF 0.0000");
  line(s, "\t\t*MATERIAL_SELFILLUM 0.0000");
  line(s, "\t\t*MATERIAL_FALLOFF In");
  line(s, "\t\t*MATERIAL_XP_TYPE Filter");
  line(s, "\t\t*MAP_DIFFUSE {");
  line(s, "\t\t\t*MAP_NAME \"Map #1\"");
  line(s, "\t\t\t*MAP_CLASS \"Bitmap\"");
  line(s, "\t\t\t*MAP_SUBNO 1");
  line(s, "\t\t\t*MAP_AMOUNT 1.0000");
  line(s, "\t\t\t*BITMAP \"image%d.raw\"", m.texture);
  line(s, "\t\t\t*MAP_TYPE Screen");
  line(s, "\t\t\t*UVW_U_OFFSET 0.0000");
  line(s, "\t\t\t*UVW_V_OFFSET 0.0000");
  line(s, "\t\t\t*UVW_U_TILING 1.0000");
  line(s, "\t\t\t*UVW_V_TILING 1.0000");
  line(s, "\t\t\t*UVW_ANGLE 0.0000");
  line(s, "\t\t\t*UVW_BLUR 1.0000");
  line(s, "\t\t\t*BITMAP_FILTER Pyramidal");
  line(s, "\t\t}");
  line(s, "\t}");
  line(s, "}");
  line(s, "*GEOMOBJECT {");
  line(s, "\t*NODE_NAME \"%s\"", name);
  line(s, "\t*NODE_TM {");
  line(s, "\t\t*NODE_NAME \"%s\"", name);
  line(s, "\t\t*INHERIT_POS 0 0 0");
  line(s, "\t\t*INHERIT_ROT 0 0 0");
  line(s, "\t\t*INHERIT_SCL 0 0 0");
  line(s, "\t\t*TM_ROW0 1.0000\t0.0000\t0.0000");
  line(s, "\t\t*TM_ROW1 0.0000\t1.0000\t0.0000");
  line(s, "\t\t*TM_ROW2 0.0000\t0.0000\t1.0000");
  line(s, "\t\t*TM_ROW3 0.0000\t0.0000\t0.0000");
  line(s, "\t\t*TM_POS 0.0000\t0.0000\t0.0000");
  line(s, "\t\t*TM_ROTAXIS 0.0000\t0.0000\t0.0000");
  line(s, "\t\t*TM_ROTANGLE 0.0000");
  line(s, "\t\t*TM_SCALE 1.0000\t1.0000\t1.0000");
  line(s, "\t\t*TM_SCALEAXIS 0.0000\t0.0000\t0.0000");
  line(s, "\t\t*TM_SCALEAXISANG 0.0000");
  line(s, "\t}");
  line(s, "\t*MESH {");
  line(s, "\t\t*TIMEVALUE 0");
  line(s, "\t\t*MESH_NUMVERTEX %d", int(m.pos.size()));
  line(s, "\t\t*MESH_NUMFACES %d", int(m.faces.size()));
  line(s, "\t\t*MESH_VERTEX_LIST {");
  for (size_t i = 0; i < m.pos.size(); ++i) {
    Vec3 f = toFile(m, m.pos[i]);
    line(s, "\t\t\t*MESH_VERTEX %5d\t%.4f\t%.4f\t%.4f", int(i), clean(f.x), clean(f.y), clean(f.z));
  }
  line(s, "\t\t}");
  line(s, "\t\t*MESH_FACE_LIST {");
  for (size_t i = 0; i < m.faces.size(); ++i) {
    const auto& f = m.faces[i];
    line(s, "\t\t\t*MESH_FACE %5d:    A: %5d B: %5d C: %5d AB:    1 BC:    1 CA:    0\t *MESH_SMOOTHING 1 \t*MESH_MTLID 0",
         int(i), f[0], f[1], f[2]);
  }
  line(s, "\t\t}");
  // One texture vertex per position vertex: the reader keeps one texture
  // coordinate per position, so seams are split in the positions already.
  line(s, "\t\t*MESH_NUMTVERTEX %d", int(m.uv.size()));
  line(s, "\t\t*MESH_TVERTLIST {");
  for (size_t i = 0; i < m.uv.size(); ++i)
    line(s, "\t\t\t*MESH_TVERT %d\t%.4f\t%.4f\t0.0000", int(i), clean(m.uv[i][0]), clean(m.uv[i][1]));
  line(s, "\t\t}");
  line(s, "\t\t*MESH_NUMTVFACES %d", int(m.faces.size()));
  line(s, "\t\t*MESH_TFACELIST {");
  for (size_t i = 0; i < m.faces.size(); ++i) {
    const auto& f = m.faces[i];
    line(s, "\t\t\t*MESH_TFACE %d\t%d\t%d\t%d", int(i), f[0], f[1], f[2]);
  }
  line(s, "\t\t}");
  if (m.withNormals) {
    // Normals are written in the program's coordinates: its reader takes
    // them as they stand, without the axis change the positions get.
    line(s, "\t\t*MESH_NORMALS {");
    for (size_t i = 0; i < m.faces.size(); ++i) {
      const auto& f = m.faces[i];
      Vec3 a = m.pos[size_t(f[0])], b = m.pos[size_t(f[1])], c = m.pos[size_t(f[2])];
      Vec3 fn = normalize(cross(b - a, c - a));
      line(s, "\t\t\t*MESH_FACENORMAL %d\t%.4f\t%.4f\t%.4f", int(i), clean(fn.x), clean(fn.y), clean(fn.z));
      for (int k = 0; k < 3; ++k) {
        Vec3 n = m.normal[size_t(f[size_t(k)])];
        line(s, "\t\t\t\t*MESH_VERTEXNORMAL %d\t%.4f\t%.4f\t%.4f", f[size_t(k)], clean(n.x), clean(n.y), clean(n.z));
      }
    }
    line(s, "\t\t}");
  }
  line(s, "\t}");
  line(s, "\t*PROP_MOTIONBLUR 0");
  line(s, "\t*PROP_CASTSHADOW 1");
  line(s, "\t*PROP_RECVSHADOW 1");
  line(s, "\t*MATERIAL_REF 0");
  line(s, "}");
  return s;
}

namespace {

// Drops vertices that no face uses (such as the spare copies at a sphere's
// poles), keeping the order of the others.
void dropUnusedVertices(MeshData& m) {
  std::vector<int> remap(m.pos.size(), -1);
  for (const auto& f : m.faces)
    for (int k : f) remap[size_t(k)] = 0;
  MeshData kept = m;
  kept.pos.clear();
  kept.uv.clear();
  for (size_t i = 0; i < m.pos.size(); ++i) {
    if (remap[i] < 0) continue;
    remap[i] = int(kept.pos.size());
    kept.pos.push_back(m.pos[i]);
    kept.uv.push_back(m.uv[i]);
  }
  for (auto& f : kept.faces)
    for (int& k : f) k = remap[size_t(k)];
  m = kept;
}

}  // namespace

std::vector<MeshData> buildMeshes() {
  std::vector<MeshData> all = {ballInside(), blob(), rippleGrid(), tubeSegment(), litBall(),
                               gear(),       knot(), pipe(),       torus()};
  for (MeshData& m : all) {
    dropUnusedVertices(m);
    computeNormals(m);
  }
  return all;
}

}  // namespace assetgen
