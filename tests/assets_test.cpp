// The show's generated data: the pictures carried inside the executable and
// the mesh files in data/, read back through the program's own readers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "assets/resources.h"
#include "mesh/mesh.h"

namespace {

// The directory comes from the build's KALVANE_DATA_DIR macro, and the generator is found relative
// to it.
const std::string dataDir = KALVANE_DATA_DIR;
const std::string generator = dataDir + "/../tools/assetgen/kalvane-assetgen";

struct ImageSize {
  // bytesPerTexel is 3 for colour pictures and 1 for grey ones.
  int id, width, height, bytesPerTexel;
};

// Every image the program looks up, with the size and format its user expects.
const ImageSize kImages[] = {
    {101, 512, 128, 3}, {102, 64, 64, 3},   {105, 512, 256, 3}, {106, 512, 256, 3}, {107, 64, 64, 3},
    {108, 512, 256, 3}, {113, 256, 256, 3}, {115, 320, 176, 3}, {120, 512, 512, 3}, {121, 512, 256, 3},
    {134, 256, 256, 3}, {136, 256, 256, 3}, {137, 512, 256, 3}, {138, 32, 32, 3},   {140, 256, 256, 3},
    {142, 128, 128, 3}, {143, 256, 64, 3},  {144, 512, 256, 3}, {145, 128, 128, 3}, {148, 32, 32, 3},
    {149, 256, 256, 3}, {150, 512, 256, 3}, {153, 256, 256, 3}, {154, 256, 256, 3}, {155, 256, 256, 3},
    {156, 512, 256, 3}, {157, 128, 512, 3}, {158, 128, 128, 3}, {159, 128, 128, 3}, {160, 128, 128, 3},
    {161, 128, 128, 3}, {162, 128, 128, 3}, {163, 128, 128, 3}, {164, 256, 256, 3}, {165, 512, 128, 3},
    {166, 512, 512, 3}, {167, 512, 256, 3}, {168, 256, 256, 1}, {169, 256, 256, 1}, {170, 256, 256, 1},
    {171, 256, 256, 1}, {172, 256, 256, 1}, {173, 256, 256, 1}, {174, 256, 256, 1}, {175, 256, 256, 1},
    {176, 256, 256, 1}, {178, 512, 256, 3}, {179, 256, 256, 3},
};

// Looks the id up linearly. An id missing from kImages throws std::out_of_range, which fails the
// calling test.
const ImageSize& sizeOf(int id) {
  for (const ImageSize& s : kImages)
    if (s.id == id) return s;
  throw std::out_of_range("no image " + std::to_string(id));
}

// One embedded picture, read texel by texel (grey pictures as one channel).
struct Picture {
  const unsigned char* data;
  ImageSize size;
  int at(int x, int y, int channel) const {
    // Texels run row by row with channels interleaved. In a 512-wide colour picture, texel (x, y)
    // starts at byte (y * 512 + x) * 3.
    return data[(size_t(y) * size.width + size_t(x)) * size.bytesPerTexel + size_t(channel)];
  }
};

Picture picture(int id) {
  Resource r{};
  // A missing resource is recorded as a failure, but the function still returns whatever
  // findResource left in r.
  EXPECT_TRUE(findResource(id, &r)) << "image " << id;
  return {r.data, sizeOf(id)};
}

// Reads the whole file as bytes. A file that cannot be opened gives an empty vector, which callers
// check.
std::vector<unsigned char> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ------------------------------------------------------------------ images

TEST(EmbeddedImages, EveryImageHasTheByteLengthOfItsSizeAndFormat) {
  for (const ImageSize& s : kImages) {
    Resource r{};
    ASSERT_TRUE(findResource(s.id, &r)) << "image " << s.id << " is not embedded";
    ASSERT_NE(r.data, nullptr);
    // A 512 by 128 colour picture must be 512 * 128 * 3 = 196608 bytes.
    EXPECT_EQ(r.size, size_t(s.width) * s.height * s.bytesPerTexel) << "image " << s.id;
  }
}

TEST(EmbeddedImages, IdsWithoutAResourceAreNotFound) {
  for (int id : {0, -1, 100, 103, 104, 177, 180, 100000}) {
    // The Resource starts non-empty, so the checks below prove that a miss clears both fields
    // rather than leaving them.
    Resource r{reinterpret_cast<const unsigned char*>("x"), 7};
    EXPECT_FALSE(findResource(id, &r)) << id;
    EXPECT_EQ(r.data, nullptr);
    EXPECT_EQ(r.size, 0u);
  }
}

TEST(EmbeddedImages, NoPictureIsFlat) {
  // A real composition varies; a blank or single-colour picture is a fault.
  for (const ImageSize& s : kImages) {
    Picture p = picture(s.id);
    double sum = 0, sumSq = 0;
    size_t n = size_t(s.width) * s.height * s.bytesPerTexel;
    for (size_t i = 0; i < n; ++i) {
      sum += p.data[i];
      sumSq += double(p.data[i]) * p.data[i];
    }
    // This is the population deviation over every byte of every channel, taken as the mean of
    // squares less the squared mean. A single flat grey gives 0 and fails.
    double mean = sum / double(n), deviation = std::sqrt(sumSq / double(n) - mean * mean);
    EXPECT_GT(deviation, 12.0) << "image " << s.id << " is nearly flat";
    EXPECT_GT(mean, 3.0) << "image " << s.id << " is nearly black";
  }
}

// Finds the largest channel value among texels within inset of any edge. An inset of 1 looks only
// at the outermost ring.
int maxOnBorder(const Picture& p, int inset) {
  int best = 0;
  const int w = p.size.width, h = p.size.height;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (x >= inset && y >= inset && x < w - inset && y < h - inset) continue;
      for (int c = 0; c < p.size.bytesPerTexel; ++c) best = std::max(best, p.at(x, y, c));
    }
  return best;
}

TEST(EmbeddedImages, SpritesAndCaptionsFadeToBlackAtTheirEdges) {
  // Drawn additively on quads: anything but black at the edge shows the quad.
  for (int id : {107, 120, 138, 142, 145, 148, 168, 169, 170, 171, 172, 173, 174, 175, 176}) {
    EXPECT_LE(maxOnBorder(picture(id), 1), 3) << "image " << id;
  }
}

// Mean absolute difference between column a and column b (or rows).
double columnDifference(const Picture& p, int a, int b) {
  double sum = 0;
  for (int y = 0; y < p.size.height; ++y)
    for (int c = 0; c < p.size.bytesPerTexel; ++c) sum += std::abs(p.at(a, y, c) - p.at(b, y, c));
  // The sum is divided by rows times channels; a 256-row colour picture divides by 768.
  return sum / (p.size.height * p.size.bytesPerTexel);
}

double rowDifference(const Picture& p, int a, int b) {
  double sum = 0;
  for (int x = 0; x < p.size.width; ++x)
    for (int c = 0; c < p.size.bytesPerTexel; ++c) sum += std::abs(p.at(x, a, c) - p.at(x, b, c));
  return sum / (p.size.width * p.size.bytesPerTexel);
}

TEST(EmbeddedImages, RepeatedPicturesJoinWithoutASeam) {
  // Across the wrap (last column to first) the picture may change no more
  // than it does on either side of the wrap; a seam stands out against both.
  for (int id : {113, 134, 136, 140, 149, 166, 179}) {
    Picture p = picture(id);
    const int w = p.size.width, h = p.size.height;
    double sides = std::max(columnDifference(p, w - 2, w - 1), columnDifference(p, 0, 1));
    // If both sides differ by 10 on average, the wrap may differ by up to 1.5 * 10 + 4 = 19.
    EXPECT_LE(columnDifference(p, w - 1, 0), 1.5 * sides + 4.0) << "image " << id << " left/right seam";
    sides = std::max(rowDifference(p, h - 2, h - 1), rowDifference(p, 0, 1));
    EXPECT_LE(rowDifference(p, h - 1, 0), 1.5 * sides + 4.0) << "image " << id << " top/bottom seam";
  }
}

TEST(EmbeddedImages, TickerColumnHasNoLetterCutAtItsJoin) {
  // The ticker scrolls endlessly: its first and last rows meet on screen, so
  // no glyph may be split there.
  Picture p = picture(157);
  // Picture 157 is 128 by 512, so rows 0 and 511 are its first and last rows; all three channels
  // are checked.
  for (int row : {0, 511}) {
    int brightest = 0;
    for (int x = 0; x < p.size.width; ++x)
      for (int c = 0; c < 3; ++c) brightest = std::max(brightest, p.at(x, row, c));
    EXPECT_LE(brightest, 8) << "row " << row;
  }
}

TEST(EmbeddedImages, CaptionsCarryLegibleText) {
  // White text on black: plenty of nearly white texels and plenty of black.
  for (int id = 168; id <= 176; ++id) {
    Picture p = picture(id);
    int bright = 0, dark = 0;
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) {
        int v = p.at(x, y, 0);
        // Grey captions keep one channel, so channel 0 is the whole texel.
        bright += v > 200;
        dark += v < 10;
      }
    EXPECT_GT(bright, 600) << "caption " << id;
    // More than half of the 65536 texels, that is more than 32768, must be nearly black.
    EXPECT_GT(dark, 256 * 256 / 2) << "caption " << id;
  }
}

// --------------------------------------------------------------- generator

std::string makeTempDir() {
  // mkdtemp replaces the X's in place and creates the directory. The empty string on failure is
  // what the test asserts against.
  char pattern[] = "/tmp/kalvane-assets-XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir ? dir : "";
}

int run(const std::string& command) {
  // The generator takes about a second; the timeout only guards a hang.
  return std::system(("timeout 120 " + command + " >/dev/null 2>&1").c_str());
}

// Paths are relative to one output root. Their "images/" and "data/" prefixes are what the
// comparison below tells apart and strips.
std::vector<std::string> generatedFiles() {
  std::vector<std::string> files;
  for (const ImageSize& s : kImages) files.push_back("images/" + std::to_string(s.id) + ".raw");
  for (const char* m : {"pallo.3ds", "lumppu.3ds", "gridi.3ds", "tube.3ds", "pallo.ase", "ratas.ase", "solmu.ase",
                        "putki.ase", "tor.ase"})
    files.push_back(std::string("data/") + m);
  return files;
}

TEST(AssetGenerator, TwoRunsWriteTheSameBytesAsTheBuildEmbedded) {
  struct stat st;
  // Checks only that the generator exists before anything is run.
  ASSERT_EQ(stat(generator.c_str(), &st), 0) << generator;
  std::string a = makeTempDir(), b = makeTempDir();
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  for (const std::string& dir : {a, b}) {
    ASSERT_EQ(run("mkdir -p " + dir + "/images " + dir + "/data"), 0);
    // Both directories get a full run, so every generated file can be compared byte for byte.
    ASSERT_EQ(run(generator + " --images " + dir + "/images --data " + dir + "/data"), 0);
  }
  for (const std::string& file : generatedFiles()) {
    std::vector<unsigned char> first = readFile(a + "/" + file), second = readFile(b + "/" + file);
    ASSERT_FALSE(first.empty()) << file;
    EXPECT_TRUE(first == second) << file << " differs between two runs";
    if (file.compare(0, 7, "images/") == 0) {
      // What the executable carries is what the generator writes now.
      Resource r{};
      // atoi stops at ".raw", so "images/137.raw" gives 137.
      int id = std::atoi(file.c_str() + 7);
      ASSERT_TRUE(findResource(id, &r));
      EXPECT_TRUE(r.size == first.size() && std::memcmp(r.data, first.data(), r.size) == 0)
          << "embedded image " << id << " is stale";
    } else {
      // substr(5) drops "data/", so the build's copy is read straight from the data directory.
      EXPECT_TRUE(readFile(dataDir + "/" + file.substr(5)) == first) << file << " in the build is stale";
    }
  }
  // Removes both directories once every file has been compared.
  run("rm -rf " + a + " " + b);
}

// ------------------------------------------------------------------ meshes

struct V3 {
  double x, y, z;
};
V3 sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
// The standard right-handed cross product; crossP(b - a, c - a) faces where a, b, c run
// counter-clockwise.
V3 crossP(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dotP(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A mesh as the program holds it, whichever reader made it.
struct ReadMesh {
  std::vector<V3> positions;
  std::vector<std::array<int, 3>> faces;
  std::vector<V3> normals;  // ASE with normals only
  // Filled for every vertex from 3DS files, but from ASE files only when the reader produced
  // texture coordinates.
  std::vector<std::array<float, 2>> uv;
};

// Chooses the winding check. Outward meshes are judged by their signed volume; the other kinds are
// judged face by face against their axis or direction.
enum class Facing {
  Outward,   // closed surface, counter-clockwise seen from outside
  Inward,    // tube along z, counter-clockwise seen from inside
  AxisOut,   // open pipe along x, counter-clockwise seen from outside
  Up,        // flat grid, front side towards +y
};

struct MeshCase {
  const char* file;
  float scale;  // 0 for 3DS files
  V3 extent;    // intended size along x, y, z after axis change and scale
  // Relative to the extent, but at least absolute. pallo.3ds may span 6 ± 0.9, while tor.ase's 0.6
  // allows ± 0.03, since max(1, 0.6) is 1.
  double tolerance;
  bool normals;
  Facing facing;
};

// Order matters: the tube and grid tests take entries 3 and 2 by index.
const MeshCase kMeshes[] = {
    {"pallo.3ds", 0, {6.0, 6.0, 6.0}, 0.15, false, Facing::Outward},
    {"lumppu.3ds", 0, {1.4, 1.4, 1.4}, 0.3, false, Facing::Outward},
    {"gridi.3ds", 0, {6.0, 0.0, 5.0}, 0.05, false, Facing::Up},
    {"tube.3ds", 0, {6.0, 6.0, 9.3}, 0.05, false, Facing::Inward},
    {"pallo.ase", 0.03f, {1.5, 1.5, 1.5}, 0.05, true, Facing::Outward},
    {"ratas.ase", 0.01f, {0.16, 1.0, 1.0}, 0.05, false, Facing::Outward},
    {"solmu.ase", 1.0f, {1.6, 0.6, 1.6}, 0.1, true, Facing::Outward},
    {"putki.ase", 0.01f, {20.0, 0.8, 0.8}, 0.05, false, Facing::AxisOut},
    {"tor.ase", 0.01f, {0.6, 0.6, 0.18}, 0.03, false, Facing::Outward},
};

// A scale of 0 selects the 3DS reader. Each reader's notes in meshReadNotes are checked straight
// after its load, before the next load replaces them.
ReadMesh readMesh(const MeshCase& c) {
  ReadMesh out;
  std::string path = dataDir + "/" + c.file;
  if (c.scale == 0) {
    TriMesh m{};
    load3dsMesh(path.c_str(), &m);
    EXPECT_EQ(meshReadNotes.opened, 1) << c.file;
    EXPECT_EQ(meshReadNotes.uvMismatches, 0) << c.file << ": mappings and vertices differ in count";
    EXPECT_EQ(meshReadNotes.sleptMs, 0) << c.file;
    // Passes only if the file holds chunks the reader has to skip over, as exported files do.
    EXPECT_GT(meshReadNotes.chunksSkipped, 0) << c.file << ": no exporter chunks for the reader to skip";
    EXPECT_FALSE(meshReadNotes.notMesh || meshReadNotes.cutShort) << c.file << ": the show would call it damaged";
    for (int i = 0; i < m.vertexCount; ++i) {
      out.positions.push_back({m.vertices[i].x, m.vertices[i].y, m.vertices[i].z});
      out.uv.push_back({m.vertices[i].u, m.vertices[i].v});
    }
    for (int i = 0; i < m.faceCount; ++i) out.faces.push_back({m.faces[i].a, m.faces[i].b, m.faces[i].c});
    freeTriMesh(&m);
  } else {
    AseMesh m{};
    EXPECT_EQ(loadAseMesh(path.c_str(), &m, c.scale), 1) << c.file;
    EXPECT_EQ(m.texVertexCount, m.vertexCount) << c.file;
    EXPECT_EQ(m.hasNormals, c.normals ? 1 : 0) << c.file;
    EXPECT_FALSE(meshReadNotes.notMesh || meshReadNotes.cutShort) << c.file << ": the show would call it damaged";
    EXPECT_EQ(meshReadNotes.vertexLinesDropped + meshReadNotes.texVertexLinesDropped +
                  meshReadNotes.normalLinesDropped + meshReadNotes.faceLinesDropped +
                  meshReadNotes.texFaceLinesDropped + meshReadNotes.texCornersDropped,
              0)
        << c.file;
    for (int i = 0; i < m.vertexCount; ++i) {
      // The ASE arrays are flat, with three floats per position and normal and two per texture
      // coordinate.
      out.positions.push_back({m.positions[3 * i], m.positions[3 * i + 1], m.positions[3 * i + 2]});
      if (m.texCoords) out.uv.push_back({m.texCoords[2 * i], m.texCoords[2 * i + 1]});
      if (m.normals) out.normals.push_back({m.normals[3 * i], m.normals[3 * i + 1], m.normals[3 * i + 2]});
    }
    for (int i = 0; i < m.faceCount; ++i)
      out.faces.push_back({m.indices[3 * i], m.indices[3 * i + 1], m.indices[3 * i + 2]});
    freeAseMesh(&m);
  }
  return out;
}

TEST(MeshFiles, ReadBackWithTheirSizesWindingAndNormals) {
  for (const MeshCase& c : kMeshes) {
    SCOPED_TRACE(c.file);
    ReadMesh m = readMesh(c);
    ASSERT_GT(m.positions.size(), 3u);
    ASSERT_GT(m.faces.size(), 1u);
    EXPECT_LE(m.positions.size(), 65535u);
    EXPECT_LE(m.faces.size(), 8000u);  // a few thousand triangles at most
    EXPECT_EQ(m.uv.size(), m.positions.size());

    for (const auto& f : m.faces)
      for (int k : f) ASSERT_TRUE(k >= 0 && size_t(k) < m.positions.size()) << "face index " << k;

    V3 lo{1e9, 1e9, 1e9}, hi{-1e9, -1e9, -1e9};
    for (const V3& p : m.positions) {
      lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
      hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    EXPECT_NEAR(hi.x - lo.x, c.extent.x, c.tolerance * std::max(1.0, c.extent.x));
    EXPECT_NEAR(hi.y - lo.y, c.extent.y, c.tolerance * std::max(1.0, c.extent.y));
    EXPECT_NEAR(hi.z - lo.z, c.extent.z, c.tolerance * std::max(1.0, c.extent.z));

    // Winding: every face counter-clockwise seen from its intended side.
    double volume = 0;
    int wrong = 0;
    for (const auto& f : m.faces) {
      V3 a = m.positions[size_t(f[0])], b = m.positions[size_t(f[1])], cc = m.positions[size_t(f[2])];
      V3 n = crossP(sub(b, a), sub(cc, a));
      V3 centre{(a.x + b.x + cc.x) / 3, (a.y + b.y + cc.y) / 3, (a.z + b.z + cc.z) / 3};
      // This is the signed volume of the tetrahedron from the origin to the face. Summed over a
      // closed surface it gives the enclosed volume, positive when faces run counter-clockwise
      // seen from outside.
      volume += dotP(a, crossP(b, cc)) / 6.0;
      // Inward faces must point towards the z axis, against the centre's direction from it.
      if (c.facing == Facing::Inward && dotP(n, {centre.x, centre.y, 0}) >= 0) ++wrong;
      // AxisOut faces must point away from the x axis, along the centre's direction from it.
      if (c.facing == Facing::AxisOut && dotP(n, {0, centre.y, centre.z}) <= 0) ++wrong;
      if (c.facing == Facing::Up && n.y <= 0) ++wrong;
      // Normals, where the scene lights the mesh, lean the way the face does.
      if (!m.normals.empty()) {
        V3 avg{0, 0, 0};
        for (int k : f) avg = {avg.x + m.normals[size_t(k)].x, avg.y + m.normals[size_t(k)].y, avg.z + m.normals[size_t(k)].z};
        // The sum of the three vertex normals must lie on the same side as the face normal.
        if (dotP(avg, n) <= 0) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << "faces turned the wrong way";
    if (c.facing == Facing::Outward) EXPECT_GT(volume, 0.0) << "surface is turned inside out";
    // Each normal must have unit length within 0.01.
    for (const V3& n : m.normals) EXPECT_NEAR(std::sqrt(dotP(n, n)), 1.0, 0.01);
  }
}

TEST(MeshFiles, TubeSegmentsJoinIntoOneTube) {
  // The scene draws segments 9.3 apart from z = -46.5 up to the viewer: each
  // segment runs from its origin 9.3 towards the viewer, radius 3 all along.
  ReadMesh m = readMesh(kMeshes[3]);
  double zMin = 1e9, zMax = -1e9;
  for (const V3& p : m.positions) {
    zMin = std::min(zMin, p.z);
    zMax = std::max(zMax, p.z);
    EXPECT_NEAR(std::hypot(p.x, p.y), 3.0, 0.01);
  }
  EXPECT_NEAR(zMin, 0.0, 1e-4);
  EXPECT_NEAR(zMax, 9.3, 1e-4);
}

TEST(MeshFiles, GridRowsOfEightCarryTheRipple) {
  // The ripple gives vertex j the phase j / 8: the grid's rows must be runs
  // of eight vertices across the view, one row after the other, so equal
  // phases lie on straight lines and the phase advances across the grid.
  ReadMesh m = readMesh(kMeshes[2]);
  // The vertex count must divide into whole rows of eight.
  ASSERT_EQ(m.positions.size() % 8, 0u);
  double previousZ = -1e9, step = 0;
  for (size_t row = 0; row < m.positions.size() / 8; ++row) {
    double z = m.positions[row * 8].z;
    for (size_t k = 0; k < 8; ++k) {
      EXPECT_DOUBLE_EQ(m.positions[row * 8 + k].z, z) << "row " << row;
      EXPECT_DOUBLE_EQ(m.positions[row * 8 + k].y, 0.0);
    }
    // Each row spans 6 along x, the grid's intended width.
    EXPECT_NEAR(m.positions[row * 8 + 7].x - m.positions[row * 8].x, 6.0, 1e-4);
    if (row == 1) step = z - previousZ;
    // The spacing measured at row 1 must hold for every later row, and it must be positive, so z
    // grows row by row.
    if (row >= 1) EXPECT_NEAR(z - previousZ, step, 1e-4) << "row " << row;
    previousZ = z;
  }
  EXPECT_GT(step, 0.0);
}

// ------------------------------------------------- exporter structure

// Chunk ids met walking the containers of a 3DS file, with their nesting.
void walk(const std::vector<unsigned char>& f, size_t start, size_t end, std::multiset<unsigned>& ids, int depth) {
  size_t pos = start;
  // Each chunk starts with a 2-byte id and a 4-byte length, both little-endian, and the length
  // includes this 6-byte header. The guard stops one level after 100000 chunks.
  for (int guard = 0; pos + 6 <= end && guard < 100000; ++guard) {
    unsigned id = f[pos] | (f[pos + 1] << 8);
    uint32_t len = f[pos + 2] | (f[pos + 3] << 8) | (f[pos + 4] << 16) | (uint32_t(f[pos + 5]) << 24);
    // A length under 6 could not advance pos past its own header.
    ASSERT_GE(len, 6u);
    ASSERT_LE(pos + len, end) << "chunk " << std::hex << id << " runs past its parent";
    ids.insert(id);
    size_t body = pos + 6;
    // The body of this chunk begins with a zero-terminated string, which is stepped over before
    // its children.
    if (id == 0x4000) {
      while (body < pos + len && f[body] != 0) ++body;
      ++body;  // past the name's zero
    }
    // The body begins with a 2-byte count and count entries of 8 bytes each. A count of 12 skips 2
    // + 96 bytes.
    if (id == 0x4120) body += 2 + 8 * size_t(f[body] | (f[body + 1] << 8));
    // Only these ids are searched for nested chunks; all others are counted but not entered.
    if (id == 0x4D4D || id == 0x3D3D || id == 0x4000 || id == 0x4100 || id == 0x4120 || id == 0xAFFF ||
        (id >= 0xA010 && id <= 0xA040))
      walk(f, body, pos + len, ids, depth + 1);
    pos += len;
  }
  // The children must fill the parent exactly; any remainder under 6 bytes fails here.
  EXPECT_EQ(pos, end);
}

TEST(MeshFiles, FilesCarryWhatRealExportsCarry) {
  for (const char* name : {"pallo.3ds", "lumppu.3ds", "gridi.3ds", "tube.3ds"}) {
    SCOPED_TRACE(name);
    std::vector<unsigned char> f = readFile(dataDir + "/" + name);
    ASSERT_GT(f.size(), 6u);
    std::multiset<unsigned> ids;
    walk(f, 0, f.size(), ids, 0);
    for (unsigned id : {0x4D4Du, 0x3D3Du, 0xAFFFu, 0x0010u, 0x0011u, 0x4000u, 0x4100u, 0x4110u, 0x4140u, 0x4160u,
                        0x4120u, 0x4150u})
      EXPECT_EQ(ids.count(id) >= 1, true) << "no chunk " << std::hex << id;
    // These two must each appear exactly once per file.
    EXPECT_EQ(ids.count(0x4110), 1u);
    EXPECT_EQ(ids.count(0x4120), 1u);
  }
  for (const char* name : {"pallo.ase", "ratas.ase", "solmu.ase", "putki.ase", "tor.ase"}) {
    SCOPED_TRACE(name);
    std::ifstream in(dataDir + "/" + name);
    std::string line;
    int faces = 0, tverts = 0;
    bool scene = false, materials = false;
    while (std::getline(in, line)) {
      // The prefix is tested on the untrimmed line, so these headers count only from the first
      // column.
      scene |= line.rfind("*SCENE {", 0) == 0;
      materials |= line.rfind("*MATERIAL_LIST {", 0) == 0;
      size_t at = line.find_first_not_of(" \t");
      if (at == std::string::npos) continue;
      // Other keys may be indented, so they are matched on the trimmed rest of the line.
      std::string rest = line.substr(at);
      if (rest.rfind("*MESH_FACE ", 0) == 0) {
        ++faces;
        EXPECT_NE(rest.find(" AB:"), std::string::npos) << rest;
        EXPECT_NE(rest.find("*MESH_SMOOTHING"), std::string::npos) << rest;
        EXPECT_NE(rest.find("*MESH_MTLID"), std::string::npos) << rest;
      }
      if (rest.rfind("*MESH_TVERT ", 0) == 0) {
        ++tverts;
        int index;
        float u, v, w;
        // Each texture vertex line must yield an index and three numbers.
        EXPECT_EQ(std::sscanf(rest.c_str(), "*MESH_TVERT %d %f %f %f", &index, &u, &v, &w), 4) << rest;
      }
    }
    EXPECT_TRUE(scene);
    EXPECT_TRUE(materials);
    EXPECT_GT(faces, 0);
    EXPECT_GT(tverts, 0);
  }
}

}  // namespace
