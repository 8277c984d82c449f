// The mesh readers on fixtures written here, the display lists they become,
// the mesh library's files and scales, and the tunnel map.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "mesh/library.h"
#include "mesh/mesh.h"
#include "mesh/tunnel.h"
#include "platform/platform.h"
#include "support/gl_fixture.h"

namespace {

// ------------------------------------------------------------ 3DS fixtures

using Bytes = std::vector<unsigned char>;

// Writes the low 16 bits of value low byte first, so 0x4110 becomes the bytes 0x10, 0x41; larger
// values lose their upper bits without notice.
void putU16(Bytes& out, int value) {
  out.push_back(value & 0xFF);
  out.push_back((value >> 8) & 0xFF);
}

// Writes four bytes, least significant first, so a chunk length of 20 becomes 20, 0, 0, 0, the
// same layout the damaged-file cases write by hand.
void putU32(Bytes& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back((value >> (8 * i)) & 0xFF);
}

// memcpy moves the float's bit pattern into an integer without a pointer cast, and putU32 then
// lays it out little-endian like every other field: 1.0f has the bits 0x3F800000 and becomes 00 00
// 80 3F.
void putFloat(Bytes& out, float value) {
  uint32_t bits;
  memcpy(&bits, &value, 4);
  putU32(out, bits);
}

// Concatenates the parts in the order given; the uv and unknown-chunk tests depend on that order
// to put one chunk before another.
Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A chunk is a 2-byte id, a 4-byte length and the body; an empty body gives a length of 6, so a
// chunk is never shorter than its own header.
Bytes chunk(int id, const Bytes& body) {
  Bytes out;
  putU16(out, id);
  // The length counts the six header bytes as well, so a 12-byte colour body reports 18; the
  // overrun and wrap tests write lengths by hand under the same rule.
  putU32(out, uint32_t(6 + body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The body is a 16-bit count followed by three floats per vertex, so three vertices take 2 + 36
// bytes and 44 once wrapped.
Bytes vertexList(const std::vector<std::array<float, 3>>& vertices) {
  Bytes body;
  putU16(body, int(vertices.size()));
  for (const auto& v : vertices)
    for (float c : v) putFloat(body, c);
  return chunk(0x4110, body);
}

// Each face takes 8 bytes (three 16-bit corners and a flags word) after the 16-bit count; corner
// values are not checked here, which is how the damaged cases store 65535 or an index past the
// vertex count.
Bytes faceList(const std::vector<std::array<int, 3>>& faces, const Bytes& subChunks = {}) {
  Bytes body;
  putU16(body, int(faces.size()));
  for (const auto& f : faces) {
    for (int c : f) putU16(body, c);
    putU16(body, 7);  // flags
  }
  // Sub-chunks go after the face records and inside the face list's length, so the reader meets
  // them only after walking every face.
  body.insert(body.end(), subChunks.begin(), subChunks.end());
  return chunk(0x4120, body);
}

// One float pair per entry after the count; the count may differ from the vertex count, which is
// what the uv tests set up.
Bytes mappings(const std::vector<std::array<float, 2>>& uvs) {
  Bytes body;
  putU16(body, int(uvs.size()));
  for (const auto& uv : uvs)
    for (float c : uv) putFloat(body, c);
  return chunk(0x4140, body);
}

// Three 4-byte floats make a 12-byte body; with the header the chunk is 18 bytes.
Bytes rgbFloat(float r, float g, float b) {
  Bytes body;
  putFloat(body, r);
  putFloat(body, g);
  putFloat(body, b);
  return chunk(0x0010, body);
}

// Each component is cut to one byte, so values stay in the range 0 to 255 as the colour test
// expects.
Bytes rgbByte(int r, int g, int b) { return chunk(0x0011, Bytes{Bytes::value_type(r), Bytes::value_type(g), Bytes::value_type(b)}); }

// Wraps the given chunks with no body of its own, so the vertex, uv and face lists sit directly
// inside it.
Bytes triMesh(const Bytes& body) { return chunk(0x4100, body); }

// The name is written with its terminating zero, so an empty name costs one byte; the tests expect
// one dot per name character in the output ("first" and "second" give 11).
Bytes objectBlock(const std::string& name, const Bytes& body) {
  Bytes text(name.begin(), name.end());
  text.push_back(0);
  return chunk(0x4000, join({text, body}));
}

// Main > Object Mesh > the given chunks.
Bytes scene(const Bytes& objects) { return chunk(0x4D4D, chunk(0x3D3D, objects)); }

// A failed open is recorded as a test failure but not fatal; the caller still gets a path, and the
// following read then meets a missing file.
void writeFile(const std::string& path, const void* data, size_t size) {
  FILE* file = fopen(path.c_str(), "wb");
  EXPECT_NE(file, nullptr);
  if (file) {
    fwrite(data, 1, size, file);
    fclose(file);
  }
}

// Names are reused between cases ("uv.3ds" on every loop turn), so each write replaces the
// previous fixture of that name.
std::string writeFixture(const std::string& name, const Bytes& bytes) {
  std::string path = ::testing::TempDir() + "kalvane_" + name;
  writeFile(path, bytes.data(), bytes.size());
  return path;
}

// Writes the string's characters without a terminating zero, so the file ends exactly where the
// text does.
std::string writeFixture(const std::string& name, const std::string& text) {
  std::string path = ::testing::TempDir() + "kalvane_" + name;
  writeFile(path, text.data(), text.size());
  return path;
}

// Bundles what one 3DS read produced: the mesh, the text it printed and the virtual time it spent
// waiting.
struct ReadResult {
  TriMesh mesh;
  std::string output;
  // Difference of two unsigned tick readings, so it stays correct even if the counter wraps during
  // the read.
  uint32_t waitedMs;
};

// Reads a 3DS fixture with standard output captured and the virtual clock
// measuring the uv check's waits.
ReadResult read3ds(const std::string& name, const Bytes& bytes) {
  // Switching to the virtual clock before taking the first tick reading means that the reader's
  // waits move this clock and cost no real time.
  platformInit(platformVirtual);
  std::string path = writeFixture(name, bytes);
  // Value-initialised so the mesh counts and pointers start at zero before the reader fills them.
  ReadResult result{};
  uint32_t before = platformTicks();
  ::testing::internal::CaptureStdout();
  // The reader gives no return value here; everything checked comes from the mesh, the captured
  // output and meshReadNotes.
  load3dsMesh(path.c_str(), &result.mesh);
  result.output = ::testing::internal::GetCapturedStdout();
  result.waitedMs = platformTicks() - before;
  return result;
}

// Exact lines the 3DS reader prints: the first for any uv count that differs from the vertex
// count, the second as well when the uv pairs cannot all be placed.
const char* uvMessage1 = "uv co-ordinates count does not match the vertex count\n";
const char* uvMessage2 = "there are more uv coordinates than vertexes.\nABORTING!!\n";

// ------------------------------------------------------------ 3DS reader

TEST(ThreeDsReader, SecondTriMeshObjectReplacesTheFirstAndAxesChange) {
  // Two object blocks, each with its own tri-mesh: the first has three vertices and one face, the
  // second two vertices, two uv pairs and two faces; only the second may remain.
  Bytes file = scene(join({
      objectBlock("first", triMesh(join({vertexList({{9, 9, 9}, {9, 9, 9}, {9, 9, 9}}), faceList({{0, 1, 2}})}))),
      objectBlock("second", triMesh(join({vertexList({{1, 2, 3}, {4, 5, 6}}), mappings({{0.25f, 0.75f}, {1, 0}}),
                                          faceList({{1, 0, 1}, {0, 1, 0}})}))),
  }));
  ReadResult r = read3ds("two_objects.3ds", file);
  ASSERT_EQ(r.mesh.vertexCount, 2);
  ASSERT_EQ(r.mesh.faceCount, 2);
  // File (X, Y, Z) with Z up becomes (X, Z, -Y); texture coordinates as read.
  const MeshVertex& v = r.mesh.vertices[0];
  EXPECT_EQ(v.x, 1.0f);
  EXPECT_EQ(v.y, 3.0f);
  EXPECT_EQ(v.z, -2.0f);
  EXPECT_EQ(v.u, 0.25f);
  EXPECT_EQ(v.v, 0.75f);
  // Vertex 1 was (4, 5, 6), so its y is the file's z, 6.
  EXPECT_EQ(r.mesh.vertices[1].y, 6.0f);
  // Face indices are kept as read: face {1, 0, 1} has a = 1 and face {0, 1, 0} has b = 1.
  EXPECT_EQ(r.mesh.faces[0].a, 1);
  EXPECT_EQ(r.mesh.faces[1].b, 1);
  // Two uv pairs for two vertices raise no uv message, so the output is just the dots for both
  // names, including those of the replaced object.
  EXPECT_EQ(r.output, std::string(5 + 6, '.'));
  freeTriMesh(&r.mesh);
}

// Each case fixes the vertex and uv counts and their order, then checks the printed messages, the
// virtual wait, the dropped-pair count and which vertices got coordinates.
TEST(ThreeDsReader, UvCountCheckWritesItsMessagesAndWaitsThroughThePlatform) {
  struct Case {
    const char* name;
    int vertices;
    int uvs;
    bool uvsFirst;
    std::string output;
    uint32_t waitMs;
    // Number of uv pairs the reader could not place on a vertex.
    int pairsDropped;
  };
  // Traced: equal counts print nothing; 2 uvs for 3 vertices print one message and wait 2000 ms; 3
  // for 2 print both, wait 4000 ms and drop one pair; uvs read before any vertex list find no
  // vertices, so both pairs are dropped.
  const Case cases[] = {
      {"equal counts", 3, 3, false, "", 0, 0},
      {"fewer uvs", 3, 2, false, uvMessage1, 2000, 0},
      {"one uv more, surplus dropped", 2, 3, false, std::string(uvMessage1) + uvMessage2, 4000, 1},
      {"uvs before any vertex list", 2, 2, true, std::string(uvMessage1) + uvMessage2, 4000, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::array<float, 3>> vertices;
    std::vector<std::array<float, 2>> uvs;
    // Vertex i sits at x = i and uv pair i is (0.5 + i, 0.25 + i), so vertex 1 should carry (1.5,
    // 1.25); every vertex and pair can be told apart.
    for (int i = 0; i < c.vertices; ++i) vertices.push_back({float(i), 0, 0});
    for (int i = 0; i < c.uvs; ++i) uvs.push_back({0.5f + i, 0.25f + i});
    // uvsFirst puts the mapping chunk ahead of the vertex list inside the same tri-mesh.
    Bytes body = c.uvsFirst ? join({mappings(uvs), vertexList(vertices)}) : join({vertexList(vertices), mappings(uvs)});
    // An empty object name prints no dots, so the output holds only the uv messages.
    ReadResult r = read3ds("uv.3ds", scene(objectBlock("", triMesh(body))));
    EXPECT_EQ(r.output, c.output);
    EXPECT_EQ(r.waitedMs, c.waitMs);
    // meshReadNotes is global and is compared after every case, so its counters have to reflect
    // the latest read alone.
    EXPECT_EQ(meshReadNotes.uvPairsDropped, c.pairsDropped);
    ASSERT_EQ(r.mesh.vertexCount, c.vertices);
    for (int i = 0; i < c.vertices; ++i) {
      // A vertex keeps its pair only when the mappings followed the vertices and its index is
      // below the uv count; with 2 uvs for 3 vertices, vertex 2 stays at (0, 0).
      bool given = !c.uvsFirst && i < c.uvs;
      EXPECT_EQ(r.mesh.vertices[i].u, given ? 0.5f + i : 0.0f) << "vertex " << i;
      EXPECT_EQ(r.mesh.vertices[i].v, given ? 0.25f + i : 0.0f) << "vertex " << i;
      // The positions must come out the same whatever the uv order, so a misplaced mapping cannot
      // disturb them.
      EXPECT_EQ(r.mesh.vertices[i].x, float(i));
    }
    // Freed inside the loop because every case allocates a new mesh.
    freeTriMesh(&r.mesh);
  }
}

// Each unknown id must be skipped by its length without its body being parsed, wherever it sits.
TEST(ThreeDsReader, UnknownChunksAreSkippedWithTheirSubChunksAtEveryLevel) {
  // Each unknown chunk holds chunks the table knows (a vertex list, colours,
  // a name): none of them may be reached.
  Bytes decoy = join({vertexList({{7, 7, 7}, {7, 7, 7}, {7, 7, 7}, {7, 7, 7}}), rgbFloat(1, 1, 1),
                      objectBlock("decoy", rgbByte(1, 2, 3))});
  // Three unknown chunks: one beside Main, one inside the object mesh chunk and one inside the
  // tri-mesh between its vertex and face lists.
  Bytes file = join({
      chunk(0xB000, decoy),  // top level, beside Main
      scene(join({
          chunk(0xAFFF, decoy),  // a material block
          objectBlock("", triMesh(join({vertexList({{1, 2, 3}}), chunk(0x4150, decoy), faceList({{0, 0, 0}})}))),
      })),
  });
  ReadResult r = read3ds("unknown.3ds", file);
  EXPECT_EQ(r.output, "");
  // Only the three outer unknown chunks are counted; the chunks inside them are never reached, so
  // they add nothing.
  EXPECT_EQ(meshReadNotes.chunksSkipped, 3);
  ASSERT_EQ(r.mesh.vertexCount, 1);
  EXPECT_EQ(r.mesh.vertices[0].x, 1.0f);
  // The face list after the skipped chunk is still read, so the skip lands exactly on the next
  // sibling.
  EXPECT_EQ(r.mesh.faceCount, 1);
  freeTriMesh(&r.mesh);
}

TEST(ThreeDsReader, ColourLinesAreIndentedByLevelAndNamesWriteDots) {
  // Main's sub-chunks are walked with indent 2, so a colour there gets an
  // indent of 4 before the four spaces of the line; two levels deeper, 8.
  Bytes file = chunk(0x4D4D, join({
      rgbFloat(1.0f, 0.5f, 0.25f),
      chunk(0x3D3D, objectBlock("abcde", rgbByte(255, 0, 17))),
      chunk(0x0030, Bytes{1, 2}),  // WORD: read and ignored
  }));
  // Traced: the float colour is printed at 8 spaces, the name "abcde" writes five dots, and the
  // byte colour two levels deeper is printed at 12 spaces.
  ReadResult r = read3ds("colours.3ds", file);
  EXPECT_EQ(r.output,
            "        Red: 1.000000, Green: 0.500000, Blue: 0.250000\n"
            "....."
            "            Red: 255, Green: 0, Blue: 17\n");
  // No vertex list appears anywhere, so the mesh keeps a zero count and a null array.
  EXPECT_EQ(r.mesh.vertexCount, 0);
  EXPECT_EQ(r.mesh.vertices, nullptr);
}

TEST(ThreeDsReader, ColourLinesReadAlikeOnEverySystem) {
  // Fuzzed files carry NaN colours of either sign; glibc would write the
  // negative one as "-nan", the Windows build writes "nan".
  Bytes file = chunk(0x4D4D, rgbFloat(-std::nanf(""), std::nanf(""), -INFINITY));
  // Both NaNs must print as a bare "nan", while infinity keeps its sign as "-inf".
  EXPECT_EQ(read3ds("nan.3ds", file).output, "        Red: nan, Green: nan, Blue: -inf\n");
}

// For each malformed file, the counts and arrays must agree, and triFaceUsable must reject any
// face whose corners fall outside the vertices.
TEST(ThreeDsReader, DamagedFilesNeverLeaveTheirArrays) {
  struct Case {
    const char* name;
    std::function<Bytes()> build;
    int vertexCount;
    int faceCount;
    // Faces whose three corners all name existing vertices, as triFaceUsable reports.
    int usableFaces;
  };
  // With 3 vertices, faces {0, 1, 3} and {2, 65535, 0} name missing vertices: all three faces are
  // kept in the count but only the first is usable.
  const Case cases[] = {
      {"face corners at or beyond the vertex count",
       [] { return scene(triMesh(join({vertexList({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}),
                                       faceList({{0, 1, 2}, {0, 1, 3}, {2, 65535, 0}})}))); },
       3, 3, 1},
      {"face list cut short by the end of the file",
       [] {
         Bytes file = scene(triMesh(join({vertexList({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}),
                                          faceList({{2, 1, 0}, {0, 1, 2}, {1, 2, 0}})})));
         // A face is 8 bytes, so 13 bytes remove the last face and 5 bytes of the one before it;
         // the header's count of 3 stands, and the zeroed faces are usable with 3 vertices.
         file.resize(file.size() - 13);  // one face and a half missing
         return file;
       },
       3, 3, 3},  // the missing faces stay (0, 0, 0)
      {"vertex list cut short", [] {
         Bytes file = scene(triMesh(vertexList({{1, 1, 1}, {2, 2, 2}, {3, 3, 3}})));
         // Removes 5 of the last vertex's 12 bytes; the count of 3 from the header still sizes the
         // array.
         file.resize(file.size() - 5);
         return file;
       },
       3, 0, 0},
      {"faces but no vertices", [] { return scene(triMesh(faceList({{0, 0, 0}}))); }, 0, 1, 0},
      {"a zero length ends its level",
       [] {
         // A hand-written vertex list header (id bytes 0x10, 0x41, little-endian) with length 0;
         // the reader is expected to end that level there, so the second vertex list is never
         // read.
         Bytes zero = {0x10, 0x41, 0, 0, 0, 0};
         return scene(triMesh(join({vertexList({{1, 1, 1}}), zero, vertexList({{2, 2, 2}, {3, 3, 3}})})));
       },
       1, 0, 0},
      {"lengths beyond the end of the file",
       [] {
         Bytes file = scene(triMesh(vertexList({{1, 1, 1}})));
         // Overwrites Main's length field (bytes 2 to 5) with 0xFFFFFFFF; the vertex inside is
         // still expected to be read.
         file[2] = 0xFF, file[3] = 0xFF, file[4] = 0xFF, file[5] = 0xFF;
         return file;
       },
       1, 0, 0},
      {"nesting far deeper than any real file",
       [] {
         Bytes file = vertexList({{1, 1, 1}});
         // Wraps the vertex list in 2000 Main chunks, each adding 6 header bytes; the reader is
         // expected to stop descending before it reaches the vertices.
         for (int i = 0; i < 2000; ++i) file = chunk(0x4D4D, file);
         return file;
       },
       0, 0, 0},
      {"empty file", [] { return Bytes(); }, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadResult r = read3ds("damaged.3ds", c.build());
    EXPECT_EQ(r.mesh.vertexCount, c.vertexCount);
    EXPECT_EQ(r.mesh.faceCount, c.faceCount);
    // A pointer is null exactly when its count is zero, for every case.
    EXPECT_EQ(r.mesh.vertices == nullptr, c.vertexCount == 0);
    EXPECT_EQ(r.mesh.faces == nullptr, c.faceCount == 0);
    int usable = 0;
    // triFaceUsable is summed as 0 or 1 per face.
    for (int i = 0; i < r.mesh.faceCount; ++i) usable += triFaceUsable(&r.mesh, i);
    EXPECT_EQ(usable, c.usableFaces);
    freeTriMesh(&r.mesh);
  }
}

// A Main chunk twelve bytes long whose one sub-chunk claims the rest of the
// file: its contents stop at its parent's end, so what follows is walked
// once, by the parent's level. Were they walked to the claimed length, the
// bytes after sixteen such chunks would be walked 65536 times.
TEST(ThreeDsReader, SubChunksThatOverrunTheirParentAreWalkedOnce) {
  // Starts from a vertex list and one empty unknown chunk; the loop then prepends sixteen pairs of
  // headers in front of them.
  Bytes rest = join({vertexList({{1, 2, 3}}), chunk(0xB000, Bytes{})});
  for (int i = 0; i < 16; ++i) {
    // The inner Main header claims its own 6 bytes plus everything built so far.
    Bytes overrun = {0x4D, 0x4D, 0, 0, 0, 0};
    uint32_t claimed = uint32_t(overrun.size() + rest.size());
    // Stores the claimed length little-endian in bytes 2 to 5.
    for (int k = 0; k < 4; ++k) overrun[2 + k] = Bytes::value_type(claimed >> (8 * k));
    // The outer Main holds 12 bytes: its own header and the overrunning header, so the overrunning
    // chunk's contents are cut at the outer chunk's end.
    Bytes outer = {0x4D, 0x4D, 12, 0, 0, 0};
    rest = join({outer, overrun, rest});
  }
  ReadResult r = read3ds("overrun.3ds", rest);
  // The unknown chunk at the end is counted once; walking it once per level would count it many
  // times.
  EXPECT_EQ(meshReadNotes.chunksSkipped, 1);
  ASSERT_EQ(r.mesh.vertexCount, 1);
  EXPECT_EQ(r.mesh.vertices[0].x, 1.0f);
  freeTriMesh(&r.mesh);
}

TEST(ThreeDsReader, UnopenableFileGivesAnEmptyMesh) {
  TriMesh mesh;
  // Fills every byte with 0x5A, so the test passes only if the reader itself sets every field on
  // failure.
  memset(&mesh, 0x5A, sizeof mesh);
  load3dsMesh("/nonexistent/kalvane/none.3ds", &mesh);
  EXPECT_EQ(mesh.vertexCount, 0);
  EXPECT_EQ(mesh.faceCount, 0);
  EXPECT_EQ(mesh.vertices, nullptr);
  EXPECT_EQ(mesh.faces, nullptr);
  // The notes record that the file was never opened.
  EXPECT_EQ(meshReadNotes.opened, 0);
}

TEST(ThreeDsReader, ChunkTableFindsItsThirteenIdsOnly) {
  // The table's rows in order; row i must hold known[i], and looking up that id must return i.
  const int known[] = {0x0010, 0x0011, 0x0030, 0x4D4D, 0x3D3D, 0x4000, 0x4100,
                       0x4110, 0x4111, 0x4120, 0x4140, 0x4160, 0x4700};
  for (int row = 0; row < chunkTableSize; ++row) {
    EXPECT_EQ(chunkTableId(row), known[row]);
    EXPECT_EQ(findChunkHandler(known[row]), row);
  }
  // Row 9 holds 0x4120, the id faceList writes.
  EXPECT_STREQ(chunkTableName(9), "Face list");
  // Ids next to the known ones and the three unknown ids used above must all be missing from the
  // table.
  for (int id : {0x0000, 0x0012, 0x4130, 0x4150, 0xAFFF, 0xB000, 0xFFFF}) EXPECT_EQ(findChunkHandler(id), -1) << id;
}

// ------------------------------------------------------------ ASE reader

struct AseRead {
  // Filled by loadAseMesh; counts and pointers are zero before the call.
  AseMesh mesh;
  // loadAseMesh's return: 1 when the file was read, even if damaged; 0 when it was refused or
  // could not be opened.
  int result;
};

AseRead readAse(const std::string& name, const std::string& text, float scale) {
  // Value-initialised so that a refused read can be checked against zero counts and null pointers.
  AseRead r{};
  std::string path = writeFixture(name, text);
  r.result = loadAseMesh(path.c_str(), &r.mesh, scale);
  return r;
}

// Three vertices, two faces listing the same vertices in opposite order, three texture vertices
// with a third coordinate, a texture face per face and one vertex normal per vertex.
const char* cubeCorner =
    "*3DSMAX_ASCIIEXPORT\t200\n"
    "*GEOMOBJECT {\n"
    "\t*MESH {\n"
    "\t\t*MESH_NUMVERTEX 3\n"
    "\t\t*MESH_NUMFACES 2\n"
    "\t\t*MESH_VERTEX_LIST {\n"
    "\t\t\t*MESH_VERTEX    0\t1.0000\t2.0000\t3.0000\n"
    "\t\t\t*MESH_VERTEX    1\t-4.0000\t0.5000\t1e2\n"
    "\t\t\t*MESH_VERTEX    2\t0.0000\t0.0000\t0.0000\n"
    "\t\t}\n"
    "\t\t*MESH_FACE_LIST {\n"
    "\t\t\t*MESH_FACE    0:    A:    0 B:    1 C:    2 AB:    1 BC:    1 CA:    1\t *MESH_SMOOTHING 1 \t*MESH_MTLID 0\n"
    "\t\t\t*MESH_FACE    1:    A:    2 B:    1 C:    0 AB:    1 BC:    1 CA:    1\t *MESH_SMOOTHING 1 \t*MESH_MTLID 0\n"
    "\t\t}\n"
    "\t\t*MESH_NUMTVERTEX 3\n"
    "\t\t*MESH_TVERTLIST {\n"
    "\t\t\t*MESH_TVERT 0\t0.1000\t0.2000\t0.0000\n"
    "\t\t\t*MESH_TVERT 1\t0.3000\t0.4000\t0.5000\n"
    "\t\t\t*MESH_TVERT 2\t0.6000\t0.7000\t0.0000\n"
    "\t\t}\n"
    "\t\t*MESH_NUMTVFACES 2\n"
    "\t\t*MESH_TFACELIST {\n"
    "\t\t\t*MESH_TFACE 0\t0\t1\t2\n"
    "\t\t\t*MESH_TFACE 1\t0\t2\t1\n"
    "\t\t}\n"
    "\t\t*MESH_NORMALS {\n"
    "\t\t\t*MESH_FACENORMAL 0\t0.0000\t0.0000\t-1.0000\n"
    "\t\t\t\t*MESH_VERTEXNORMAL 0\t0.0000\t0.0000\t1.0000\n"
    "\t\t\t\t*MESH_VERTEXNORMAL 1\t0.0000\t1.0000\t0.0000\n"
    "\t\t\t\t*MESH_VERTEXNORMAL 2\t1.0000\t0.0000\t0.0000\n"
    "\t\t}\n"
    "\t}\n"
    "}\n";

TEST(AseReader, ScalesAndTurnsPositionsButNotNormals) {
  AseRead r = readAse("corner.ase", cubeCorner, 0.01f);
  ASSERT_EQ(r.result, 1);
  ASSERT_EQ(r.mesh.vertexCount, 3);
  ASSERT_EQ(r.mesh.faceCount, 2);
  EXPECT_EQ(r.mesh.texVertexCount, 3);
  EXPECT_EQ(r.mesh.hasNormals, 1);
  // (1, 2, 3) at scale 0.01 becomes (0.01, 0.03, -0.02).
  EXPECT_FLOAT_EQ(r.mesh.positions[0], 0.01f);
  EXPECT_FLOAT_EQ(r.mesh.positions[1], 0.03f);
  EXPECT_FLOAT_EQ(r.mesh.positions[2], -0.02f);
  // Vertex 1 (-4, 0.5, 100) at scale 0.01: x = -0.04, y = 100 · 0.01 = 1, z = -0.5 · 0.01 =
  // -0.005.
  EXPECT_FLOAT_EQ(r.mesh.positions[3], -0.04f);
  EXPECT_FLOAT_EQ(r.mesh.positions[4], 1.0f);
  EXPECT_FLOAT_EQ(r.mesh.positions[5], -0.005f);
  // Normals exactly as read: (0, 0, 1) stays (0, 0, 1).
  const float normals[] = {0, 0, 1, 0, 1, 0, 1, 0, 0};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(r.mesh.normals[i], normals[i]) << i;
  // Corner indices are stored three per face in A, B, C order, so face 1's reversed corners read
  // 2, 1, 0.
  const int32_t indices[] = {0, 1, 2, 2, 1, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(r.mesh.indices[i], indices[i]) << i;
  freeAseMesh(&r.mesh);
}

TEST(AseReader, LastFaceDecidesASharedVertexsTextureCoordinate) {
  // Both faces use all three vertices with different texture vertices:
  // face 0 would give vertex i texture vertex i, face 1 gives vertex 2
  // texture vertex 0, vertex 1 texture vertex 2 and vertex 0 texture vertex 1.
  AseRead r = readAse("corner.ase", cubeCorner, 1.0f);
  ASSERT_EQ(r.result, 1);
  // Face 1 wins for every vertex: vertex 0 takes texture vertex 1 (0.3, 0.4), vertex 1 takes 2
  // (0.6, 0.7) and vertex 2 takes 0 (0.1, 0.2); the third coordinates are never stored.
  const float expected[] = {0.3f, 0.4f, 0.6f, 0.7f, 0.1f, 0.2f};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(r.mesh.texCoords[i], expected[i]) << i;
  freeAseMesh(&r.mesh);
}

TEST(AseReader, WordAndLineRules) {
  // 254 filler characters; the cases use 252 and 253 of them to put a keyword on either side of
  // the skip limit.
  std::string filler(254, 'x');
  std::string text =
      // Counts: the later object's counts overwrite the earlier ones.
      "*MESH_NUMVERTEX 9\n*MESH_NUMFACES 9\n*MESH_NUMTVERTEX 9\n"
      "*MESH_NUMVERTEX\n 2\n*MESH_NUMFACES 1 *MESH_NUMTVERTEX 2\n"
      // Keywords match whole words, case-sensitively.
      "*MESH_VERTEXES 0 5 5 5\n*mesh_vertex 0 5 5 5\n"
      "*MESH_VERTEX 0 1 2 3\n"
      // A third texture coordinate does not disturb the next line.
      "*MESH_TVERT 0 0.25 0.5 0.75\n*MESH_TVERT 1 0.125 0.0625 0.03125\n"
      // No colon after the index of a texture face; the index still counts.
      "*MESH_TFACE 0 1 0 1\n"
      // A face with edge flags after its corners; values may cross lines.
      "*MESH_FACE 0: A: 1 B:\n 0 C: 1 AB: 1 BC: 1 CA: 0\n"
      // After its first word, the rest of a line is skipped up to 254
      // characters: a keyword starting at the 254th is cut and lost ...
      "*COMMENT " + filler.substr(0, 252) + "*MESH_VERTEX 1 9 9 9\n"
      // ... one starting at the 255th is read as a further word.
      "*COMMENT " + filler.substr(0, 253) + "*MESH_VERTEX 1 4 5 6\n"
      // A value that fails to parse stops the line, keeping what was read.
      "*MESH_VERTEX 0 7 oops 8\n";
  AseRead r = readAse("words.ase", text, 1.0f);
  ASSERT_EQ(r.result, 1);
  ASSERT_EQ(r.mesh.vertexCount, 2);
  ASSERT_EQ(r.mesh.faceCount, 1);
  ASSERT_EQ(r.mesh.texVertexCount, 2);
  EXPECT_EQ(r.mesh.hasNormals, 0);
  EXPECT_EQ(r.mesh.normals, nullptr);
  // Vertex 0 was read as (1, 2, 3), giving (1, 3, -2), and the last line then set x = 7 before
  // "oops" stopped it; vertex 1 comes from the 253-character comment line: (4, 5, 6) becomes (4,
  // 6, -5).
  const float positions[] = {7, 3, -2, 4, 6, -5};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(r.mesh.positions[i], positions[i]) << i;
  // The face that spans two lines still gives A = 1, B = 0, C = 1.
  const int32_t corners[] = {1, 0, 1};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(r.mesh.indices[i], corners[i]) << i;
  // Corner A (vertex 1) takes texture vertex 1, B (vertex 0) 0, C (vertex 1) 1.
  const float uv[] = {0.25f, 0.5f, 0.125f, 0.0625f};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r.mesh.texCoords[i], uv[i]) << i;
  freeAseMesh(&r.mesh);
}

TEST(AseReader, DamagedFilesNeverLeaveTheirArrays) {
  // Each case runs its own checks on the mesh, since every kind of damage shows in different
  // fields.
  struct Case {
    const char* name;
    std::string text;
    std::function<void(const AseMesh&)> check;
  };
  // Three vertices, two faces and two texture vertices set the ranges that the cases' indices are
  // measured against.
  const std::string counts = "*MESH_NUMVERTEX 3\n*MESH_NUMFACES 2\n*MESH_NUMTVERTEX 2\n";
  const Case cases[] = {
      {"indices outside their counts are dropped",
       counts +
           "*MESH_VERTEX 3 9 9 9\n*MESH_VERTEX -1 9 9 9\n*MESH_VERTEX 2 1 1 1\n"
           "*MESH_TVERT 2 9 9\n*MESH_TVERT -5 9 9\n*MESH_TVERT 1 0.5 0.5\n"
           "*MESH_FACE 2: A: 0 B: 1 C: 2\n*MESH_FACE -1: A: 0 B: 1 C: 2\n"
           "*MESH_FACE 0: A: 0 B: 1 C: 3\n*MESH_FACE 1: A: 2 B: 1 C: 0\n"
           "*MESH_TFACE 5 0 0 0\n*MESH_TFACE 0 1 1 7\n*MESH_TFACE 1 1 -1 1\n"
           "*MESH_NORMALS {\n*MESH_VERTEXNORMAL 3 1 1 1\n*MESH_VERTEXNORMAL 0 0 1 0\n",
       [](const AseMesh& m) {
         EXPECT_EQ(meshReadNotes.vertexLinesDropped, 2);
         EXPECT_EQ(meshReadNotes.texVertexLinesDropped, 2);
         EXPECT_EQ(meshReadNotes.faceLinesDropped, 2);
         // Only texture face 5 falls outside; the other two lines are kept, with their bad corners
         // handled one by one.
         EXPECT_EQ(meshReadNotes.texFaceLinesDropped, 1);
         // Vertex normal 3 is outside the vertices; normal 0 is kept.
         EXPECT_EQ(meshReadNotes.normalLinesDropped, 1);
         // Face 0's corner C (vertex 3) and tface 0's corner C (tvert 7),
         // face 1's corner B (tvert -1).
         EXPECT_EQ(meshReadNotes.texCornersDropped, 2);
         // Face 0's corner C is vertex 3, so the face is kept but unusable.
         EXPECT_FALSE(aseFaceUsable(&m, 0));
         EXPECT_TRUE(aseFaceUsable(&m, 1));
         // positions[6] is vertex 2's x, set from the one valid vertex line (2 1 1 1).
         EXPECT_EQ(m.positions[6], 1.0f);
         // normals[1] is vertex 0's normal y, stored exactly as read.
         EXPECT_EQ(m.normals[1], 1.0f);
         EXPECT_EQ(m.texCoords[4], 0.5f);  // vertex 2 from face 1's corner A
       }},
      {"no texture vertices: coordinates are zero",
       "*MESH_NUMVERTEX 3\n*MESH_NUMFACES 1\n*MESH_VERTEX 0 1 1 1\n*MESH_FACE 0: A: 0 B: 1 C: 2\n",
       [](const AseMesh& m) {
         ASSERT_NE(m.texCoords, nullptr);
         for (int i = 0; i < 6; ++i) EXPECT_EQ(m.texCoords[i], 0.0f);
         EXPECT_TRUE(aseFaceUsable(&m, 0));
       }},
      {"normal lines without a normals block are dropped",
       "*MESH_NUMVERTEX 1\n*MESH_VERTEXNORMAL 0 1 0 0\n*MESH_VERTEXNORMAL 0 0 1 0\n",
       [](const AseMesh& m) {
         EXPECT_EQ(m.hasNormals, 0);
         EXPECT_EQ(m.normals, nullptr);
         EXPECT_EQ(meshReadNotes.normalLinesWithoutBlock, 2);
       }},
      {"faces given but no vertices",
       "*MESH_NUMFACES 1\n*MESH_NUMTVERTEX 1\n*MESH_FACE 0: A: 0 B: 0 C: 0\n*MESH_TFACE 0 0 0 0\n",
       [](const AseMesh& m) {
         EXPECT_EQ(m.positions, nullptr);
         EXPECT_FALSE(aseFaceUsable(&m, 0));
         EXPECT_EQ(meshReadNotes.texCornersDropped, 3);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AseRead r = readAse("damaged.ase", c.text, 1.0f);
    // Every kind of damage still reads as a success.
    EXPECT_EQ(r.result, 1);
    c.check(r.mesh);
    freeAseMesh(&r.mesh);
  }
}

// The arrays are sized by the declared counts, not by the lines given; entries no line sets stay
// zero.
TEST(AseReader, CountsBeyondTheLinesGivenAreReadAsTheyStand) {
  struct Case {
    const char* name;
    std::string text;
    std::function<void(const AseMesh&)> check;
  };
  const Case cases[] = {
      {"a hundred vertices, three given, one face",
       "*MESH_NUMVERTEX 100\n*MESH_NUMFACES 1\n"
       "*MESH_VERTEX 0 0 0 0\n*MESH_VERTEX 1 1 0 0\n*MESH_VERTEX 2 0 1 0\n"
       "*MESH_FACE 0: A: 0 B: 1 C: 2\n",
       [](const AseMesh& m) {
         EXPECT_EQ(m.vertexCount, 100);
         EXPECT_TRUE(aseFaceUsable(&m, 0));
         EXPECT_EQ(m.positions[3], 1.0f);
         EXPECT_EQ(m.positions[8], -1.0f);  // file y 1 becomes z -1
         // Vertex 99 is given by no line, so its position and texture coordinates stay zero.
         EXPECT_EQ(m.positions[99 * 3 + 2], 0.0f);
         EXPECT_EQ(m.texCoords[99 * 2 + 1], 0.0f);
       }},
      {"twenty faces, one given: the others are (0, 0, 0)",
       "*MESH_NUMVERTEX 3\n*MESH_NUMFACES 20\n*MESH_FACE 0: A: 2 B: 1 C: 0\n",
       [](const AseMesh& m) {
         EXPECT_EQ(m.faceCount, 20);
         EXPECT_EQ(m.indices[0], 2);
         // Faces 1 to 19 are given by no line, so indices 3 to 59 are all zero.
         for (int k = 3; k < 60; ++k) EXPECT_EQ(m.indices[k], 0) << k;
       }},
      // The faces no line gives, after the last one given, still take part
      // in the texture step: vertex 0 ends with texture vertex 0.
      {"faces after the last given one decide vertex 0's coordinate",
       "*MESH_NUMVERTEX 3\n*MESH_NUMFACES 5\n*MESH_NUMTVERTEX 2\n"
       "*MESH_TVERT 0 0.25 0.75\n*MESH_TVERT 1 0.5 0.5\n"
       "*MESH_FACE 1: A: 0 B: 1 C: 2\n*MESH_TFACE 1 1 1 1\n",
       [](const AseMesh& m) {
         // Faces 2 to 4 come after face 1 and all use (0, 0, 0) with texture vertex 0, so vertex 0
         // ends at (0.25, 0.75); vertices 1 and 2 keep texture vertex 1 from face 1.
         EXPECT_EQ(m.texCoords[0], 0.25f);
         EXPECT_EQ(m.texCoords[1], 0.75f);
         EXPECT_EQ(m.texCoords[2], 0.5f);
         EXPECT_EQ(m.texCoords[5], 0.5f);
       }},
      {"counts of millions with a few lines",
       "*MESH_NUMVERTEX 2000000\n*MESH_NUMFACES 1000000\n*MESH_NUMTVERTEX 1\n*MESH_NORMALS\n"
       "*MESH_VERTEX 1999999 4 5 6\n*MESH_VERTEXNORMAL 1999999 0 0 1\n"
       "*MESH_FACE 999999: A: 1999999 B: 0 C: 1\n*MESH_TFACE 999999 0 0 0\n*MESH_TVERT 0 0.5 0.25\n",
       [](const AseMesh& m) {
         // Two million vertices with positions, normals and texture coordinates take 2,000,000 × 8
         // floats × 4 bytes = 64,000,000 bytes, and this read is expected to be accepted.
         EXPECT_EQ(m.vertexCount, 2000000);
         EXPECT_EQ(m.faceCount, 1000000);
         // Face 999999 is the last face and names vertex 1999999, the last vertex, so the
         // line-given indices reach the ends of both arrays.
         EXPECT_TRUE(aseFaceUsable(&m, 999999));
         EXPECT_EQ(m.positions[size_t(1999999) * 3], 4.0f);
         EXPECT_EQ(m.normals[size_t(1999999) * 3 + 2], 1.0f);
         // Corner A of that face takes texture vertex 0 through texture face 999999, and corner B
         // gives vertex 0 the same pair.
         EXPECT_EQ(m.texCoords[size_t(1999999) * 2], 0.5f);
         EXPECT_EQ(m.texCoords[1], 0.25f);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AseRead r = readAse("sparse.ase", c.text, 1.0f);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(meshReadNotes.refused, 0);
    // The check runs only on success, so a refused read cannot lead to reading null arrays.
    if (r.result == 1) c.check(r.mesh);
    freeAseMesh(&r.mesh);
  }
}

// A refusal must leave zero counts and null arrays, and meshReadNotes must say why.
TEST(AseReader, CountsNoMemoryCouldHoldAreRefusedBeforeAnythingIsAllocated) {
  const struct {
    const char* name;
    std::string text;
    // Text expected somewhere in meshReadNotes.refusedWhy.
    const char* why;  // part of the message
  } cases[] = {
      {"two billion vertices", "*MESH_NUMVERTEX 2000000000\n*MESH_VERTEX 0 1 2 3\n", "2000000000 vertices"},
      {"each count affordable, together not",
       "*MESH_NUMVERTEX 5000000\n*MESH_NUMFACES 5000000\n*MESH_NORMALS\n*MESH_FACE 0: A: 0 B: 0 C: 0\n",
       "5000000 faces"},
      {"negative texture vertex count", "*MESH_NUMTVERTEX -3\n*MESH_TVERT 0 1 1\n", "negative"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AseRead r = readAse("refused.ase", c.text, 1.0f);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(meshReadNotes.refused, 1);
    // A substring search, so the message may carry more text around the expected words.
    EXPECT_NE(std::string(meshReadNotes.refusedWhy).find(c.why), std::string::npos) << meshReadNotes.refusedWhy;
    EXPECT_EQ(r.mesh.vertexCount, 0);
    EXPECT_EQ(r.mesh.faceCount, 0);
    EXPECT_EQ(r.mesh.texVertexCount, 0);
    EXPECT_EQ(r.mesh.positions, nullptr);
    EXPECT_EQ(r.mesh.indices, nullptr);
    EXPECT_EQ(r.mesh.texCoords, nullptr);
  }
}

TEST(AseReader, UnopenableFileLeavesTheMeshUntouched) {
  // Value-initialised with one count set to 42, to show that a failed open leaves it as it was.
  AseMesh mesh{};
  mesh.vertexCount = 42;
  EXPECT_EQ(loadAseMesh("/nonexistent/kalvane/none.ase", &mesh, 1.0f), 0);
  // Unlike the 3DS reader, which zeroes the mesh on a failed open, the ASE reader leaves the count
  // alone.
  EXPECT_EQ(mesh.vertexCount, 42);
  EXPECT_EQ(mesh.positions, nullptr);
}

// ------------------------------------------------------------ damage

// What the show and kalvane-meshinfo say about a damaged file, from the
// notes of the read: one description per kind of damage, and none for a
// whole file.
TEST(MeshDamage, EachFaultOfEitherKindIsNamed) {
  // Two faces with 3 vertices; the second names vertex 3, so one face is expected to be reported
  // as dropped.
  Bytes whole = scene(triMesh(join({vertexList({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}), faceList({{0, 1, 2}, {0, 1, 3}})})));
  // The whole file is 86 bytes (vertex list 44, face list 24, tri-mesh 74, object mesh 80, Main
  // 86), so cutting 20 leaves 66, as the expected message states.
  Bytes cut(whole.begin(), whole.end() - 20);
  // 20 bytes: the second sub-chunk's length is 2^32 - 6. In a 32-bit
  // offset that leads back to the first sub-chunk, and the walk never ends.
  Bytes wraps = {0x4D, 0x4D, 20, 0, 0, 0, 0x00, 0xB0, 6, 0, 0, 0, 0x00, 0xB0, 0xFA, 0xFF, 0xFF, 0xFF, 0, 0};
  Bytes noise;
  // Each value is cut to a byte, so the data begins 11, 48 and its first id is not Main's.
  for (int i = 0; i < 300; ++i) noise.push_back(Bytes::value_type(i * 37 + 11));
  std::string corner = cubeCorner;
  const struct {
    const char* name;
    const char* kind;
    Bytes bytes;
    const char* said;  // "" when the file is whole
  } cases[] = {
      {"whole 3DS file but one face", "3DS", whole, "1 of 2 faces dropped (a corner outside the vertices)"},
      {"empty 3DS file", "3DS", Bytes(), "empty, not a 3DS file"},
      {"random bytes as 3DS", "3DS", noise, "not a 3DS file (it does not start with a main chunk)"},
      {"3DS file cut short", "3DS", cut,
       "cut short at byte 66 (its chunks run on to byte 86)"},
      {"3DS length past 2^31", "3DS", wraps, "cut short at byte 20 (its chunks run on to byte 4294967302)"},
      {"whole ASE file", "ASE", Bytes(corner.begin(), corner.end()), ""},
      {"empty ASE file", "ASE", Bytes(), "empty, not an ASE file"},
      {"random bytes as ASE", "ASE", noise, "not an ASE file (not one mesh keyword in it)"},
      {"ASE file cut short", "ASE", Bytes(corner.begin(), corner.begin() + 700),
       "cut short at byte 700 (a block is still open)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = writeFixture("damage", c.bytes);
    int faces = 0, dropped = 0;
    // The first character of the kind picks the 3DS branch for "3DS" and the ASE branch otherwise.
    if (c.kind[0] == '3') {
      TriMesh mesh = {};
      ::testing::internal::CaptureStdout();
      load3dsMesh(path.c_str(), &mesh);
      ::testing::internal::GetCapturedStdout();
      faces = mesh.faceCount;
      // A face counts as dropped when its corners fall outside the vertices, the same test the
      // readers' callers apply.
      for (int i = 0; i < faces; ++i) dropped += !triFaceUsable(&mesh, i);
      freeTriMesh(&mesh);
    } else {
      AseMesh mesh = {};
      EXPECT_EQ(loadAseMesh(path.c_str(), &mesh, 1.0f), 1);
      faces = mesh.faceCount;
      for (int i = 0; i < faces; ++i) dropped += !aseFaceUsable(&mesh, i);
      freeAseMesh(&mesh);
    }
    char said[512];
    // describeMeshDamage returns true exactly when it has something to say; for the whole ASE file
    // the text is empty and the result is false.
    EXPECT_EQ(describeMeshDamage(c.kind, faces, dropped, said, sizeof said), c.said[0] != 0);
    EXPECT_STREQ(said, c.said);
  }
  TriMesh none = {};
  // A missing file with zero faces and none dropped is expected to be described as "missing".
  load3dsMesh("/nonexistent/kalvane/none.3ds", &none);
  char said[512];
  EXPECT_TRUE(describeMeshDamage("3DS", 0, 0, said, sizeof said));
  EXPECT_STREQ(said, "missing");
}

// ------------------------------------------------------------ display lists

// Offscreen GL with window coordinates equal to object coordinates, so
// feedback mode reports the vertices a list draws as they were compiled.
class MeshLists : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests in this fixture skip rather than fail where no offscreen context can be made.
    if (!startOffscreenGL(64, 48)) GTEST_SKIP() << "no GL";
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit per pixel of the 64 by 48 target, with z in -10 to 10, so geometry at z = 0 is not
    // clipped.
    glOrtho(0, 64, 0, 48, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glShadeModel(GL_SMOOTH);
  }
  void TearDown() override { stopOffscreenGL(); }

  // The polygons a list draws, each a run of vertices of `stride` floats.
  static std::vector<std::vector<float>> polygons(unsigned int list, GLenum type, int stride) {
    // 4096 floats is ample for a few triangles; glRenderMode returns a negative count when the
    // buffer overflows, and then the loop below reads nothing.
    std::vector<GLfloat> buffer(4096);
    glFeedbackBuffer(GLsizei(buffer.size()), type, buffer.data());
    glRenderMode(GL_FEEDBACK);
    glCallList(list);
    int used = glRenderMode(GL_RENDER);
    std::vector<std::vector<float>> out;
    for (int i = 0; i < used;) {
      // Every record must be a polygon token followed by its vertex count n and n vertices of
      // stride floats each.
      EXPECT_EQ(buffer[i], GLfloat(GL_POLYGON_TOKEN));
      int n = int(buffer[i + 1]);
      out.emplace_back(buffer.begin() + i + 2, buffer.begin() + i + 2 + n * stride);
      i += 2 + n * stride;
    }
    return out;
  }
};

TEST_F(MeshLists, TriMeshListKeepsTheCornerOrderAndDropsFacesOutsideTheVertices) {
  MeshVertex vertices[] = {
      {0.0f, 0.0f, 10, 10, 0}, {1.0f, 0.0f, 30, 10, 0}, {0.0f, 1.0f, 10, 30, 0}, {1.0f, 1.0f, 30, 30, 0}};
  // Face {1, 2, 4} names a fifth vertex and {-1, 0, 1} a negative one; only faces 0 and 3 should
  // be drawn.
  MeshFace faces[] = {{0, 1, 2}, {1, 2, 4}, {-1, 0, 1}, {3, 2, 1}};
  // The mesh points at stack arrays, so it is not passed to freeTriMesh.
  TriMesh mesh = {4, 4, vertices, faces};
  unsigned int list = compileTriMeshList(&mesh);
  // Window x, y, z, colour RGBA, texture s, t, r, q.
  auto drawn = polygons(list, GL_3D_COLOR_TEXTURE, 11);
  glDeleteLists(list, 1);
  ASSERT_EQ(drawn.size(), 2u);
  // Face 3 must arrive as 3, 2, 1, showing that corners keep their file order.
  const int order[2][3] = {{0, 1, 2}, {3, 2, 1}};
  for (int p = 0; p < 2; ++p) {
    ASSERT_EQ(drawn[p].size(), 33u);
    for (int k = 0; k < 3; ++k) {
      const MeshVertex& v = vertices[order[p][k]];
      const float* got = &drawn[p][k * 11];
      EXPECT_FLOAT_EQ(got[0], v.x) << p << "," << k;
      EXPECT_FLOAT_EQ(got[1], v.y) << p << "," << k;
      EXPECT_FLOAT_EQ(got[7], v.u) << p << "," << k;
      EXPECT_FLOAT_EQ(got[8], v.v) << p << "," << k;
    }
  }
  // Compiling and calling the list must raise no GL error.
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(MeshLists, AseListCarriesItsNormalsOnlyWhenAskedAndDropsBadFaces) {
  // Normals point away from the light; without them the current normal,
  // towards the light, applies to every vertex.
  std::string text =
      "*MESH_NUMVERTEX 4\n*MESH_NUMFACES 3\n*MESH_NUMTVERTEX 1\n*MESH_NORMALS {\n"
      "*MESH_VERTEX 0 10 0 10\n*MESH_VERTEX 1 30 0 10\n*MESH_VERTEX 2 10 0 30\n*MESH_VERTEX 3 30 0 30\n"
      "*MESH_FACE 0: A: 0 B: 1 C: 2\n*MESH_FACE 1: A: 1 B: 3 C: 9\n*MESH_FACE 2: A: 2 B: 1 C: 3\n"
      "*MESH_VERTEXNORMAL 0 0 0 -1\n*MESH_VERTEXNORMAL 1 0 0 -1\n"
      "*MESH_VERTEXNORMAL 2 0 0 -1\n*MESH_VERTEXNORMAL 3 0 0 -1\n";
  AseRead r = readAse("lists.ase", text, 1.0f);
  ASSERT_EQ(r.result, 1);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);  // white, from +z
  // Set before compiling, so the list built without normals inherits this normal facing the light.
  glNormal3f(0, 0, 1);
  // The second argument chooses whether the list sends the file's normals.
  unsigned int withNormals = compileAseMeshList(&r.mesh, 1);
  unsigned int without = compileAseMeshList(&r.mesh, 0);
  // Stride 7 in GL_3D_COLOR: three window coordinates and the lit RGBA colour.
  auto dark = polygons(withNormals, GL_3D_COLOR, 7);
  auto lit = polygons(without, GL_3D_COLOR, 7);
  glDeleteLists(withNormals, 1);
  glDeleteLists(without, 1);
  glDisable(GL_LIGHTING);
  ASSERT_EQ(dark.size(), 2u);
  ASSERT_EQ(lit.size(), 2u);
  EXPECT_FLOAT_EQ(lit[1][0], 10.0f);  // the third face, corner A: vertex 2
  EXPECT_FLOAT_EQ(lit[1][1], 30.0f);
  for (int p = 0; p < 2; ++p) {
    for (int k = 0; k < 3; ++k) {
      // Index 3 in each vertex is the lit red component: normals facing away from the light leave
      // it below 0.1, and the inherited normal lifts it above 0.7.
      EXPECT_LT(dark[p][k * 7 + 3], 0.1f);
      EXPECT_GT(lit[p][k * 7 + 3], 0.7f);
    }
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  freeAseMesh(&r.mesh);
}

// ------------------------------------------------------------ mesh library

TEST(MeshLibrary, ReadsEveryFileFromDataWithItsScale) {
  // A scratch directory with its own data/, the same vertex in every file.
  std::string dir = ::testing::TempDir() + "kalvane_library_" + std::to_string(getpid());
  // The directory name carries the process id, so runs in parallel write to separate directories.
  ASSERT_EQ(system(("mkdir -p '" + dir + "/data'").c_str()), 0);
  // Every file holds the vertex (1, 2, 3): the 3DS meshes expect y = 3, and each ASE mesh expects
  // (1, 3, -2) times its scale.
  Bytes threeDs = scene(triMesh(join({vertexList({{1, 2, 3}}), faceList({{0, 0, 0}})})));
  std::string ase = "*MESH_NUMVERTEX 1\n*MESH_VERTEX 0 1 2 3\n";
  for (const char* name : {"pallo.3ds", "lumppu.3ds", "gridi.3ds", "tube.3ds"})
    writeFile(dir + "/data/" + name, threeDs.data(), threeDs.size());
  for (const char* name : {"pallo.ase", "ratas.ase", "solmu.ase", "putki.ase", "tor.ase"})
    writeFile(dir + "/data/" + name, ase.data(), ase.size());

  // The working directory is saved because readMeshLibrary is run from the scratch directory,
  // where its data/ holds the fixtures.
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  ::testing::internal::CaptureStdout();
  readMeshLibrary();
  ::testing::internal::GetCapturedStdout();
  // The old directory is restored before any expectation on the meshes, so later tests do not run
  // inside the scratch directory.
  ASSERT_EQ(chdir(previous), 0);

  for (const TriMesh* mesh : {&meshPallo3ds, &meshLumppu3ds, &meshGridi3ds, &meshTube3ds}) {
    ASSERT_EQ(mesh->vertexCount, 1);
    EXPECT_EQ(mesh->vertices[0].y, 3.0f);
  }
  const struct {
    const AseMesh* mesh;
    float scale;
  } scales[] = {{&meshPalloAse, 0.03f}, {&meshRatasAse, 0.01f}, {&meshSolmuAse, 1.0f},
                {&meshPutkiAse, 0.01f}, {&meshTorAse, 0.01f}};
  for (const auto& s : scales) {
    ASSERT_EQ(s.mesh->vertexCount, 1);
    EXPECT_EQ(s.mesh->positions[0], 1.0f * s.scale);
    EXPECT_EQ(s.mesh->positions[1], 3.0f * s.scale);
    EXPECT_EQ(s.mesh->positions[2], -2.0f * s.scale);
  }
  // The library meshes are globals, so they are freed here to leave nothing allocated for later
  // tests.
  for (TriMesh* mesh : {&meshPallo3ds, &meshLumppu3ds, &meshGridi3ds, &meshTube3ds}) freeTriMesh(mesh);
  for (AseMesh* mesh : {&meshPalloAse, &meshRatasAse, &meshSolmuAse, &meshPutkiAse, &meshTorAse}) freeAseMesh(mesh);
  EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
}

// ------------------------------------------------------------ tunnel map

TEST(TunnelMap, TellingEntriesNearTheAxisAndAtTheCorners) {
  buildTunnelMap();
  ASSERT_NE(tunnelMap, nullptr);
  // The expected entries fit tu · 256 + tv kept to 16 bits: for row 128, 256 · 256 − 50 = 65486,
  // which is 0xFFCE.
  const struct {
    int row, column;
    uint16_t entry;
  } cases[] = {
      {128, 0, 0xFFCE},    // x -256, y 0: tu 256, tv -50 borrows from the high byte
      {0, 0, 0x2604},      // x -256, y -128: tu -218 keeps its low byte 38
      {178, 156, 0xDA20},  // x -100, y 50
      {255, 255, 0x8029},  // x -1, y 127
      {127, 255, 0x4E01},  // x -1, y -1: tv 3585 carries into the high byte
  };
  for (const auto& c : cases)
    EXPECT_EQ(tunnelMap[c.row * 256 + c.column], c.entry) << "row " << c.row << " column " << c.column;
}

TEST(TunnelMap, EveryEntryIsComputed) {
  // Built over a table of zeros and over a table of ones: an entry left
  // unwritten would keep what was there and the two builds would differ.
  buildTunnelMap();
  ASSERT_NE(tunnelMap, nullptr);
  // Clears every entry (two bytes each) so that the first build starts from zeros.
  memset(tunnelMap, 0x00, sizeof(uint16_t) * tunnelMapEntries);
  buildTunnelMap();
  // Keeps the build over zeros to compare with the build over ones.
  std::vector<uint16_t> first(tunnelMap, tunnelMap + tunnelMapEntries);
  memset(tunnelMap, 0xFF, sizeof(uint16_t) * tunnelMapEntries);
  buildTunnelMap();
  // ASSERT stops at the first differing entry, naming its index.
  for (int i = 0; i < tunnelMapEntries; ++i) ASSERT_EQ(tunnelMap[i], first[i]) << "entry " << i;
}

}  // namespace
