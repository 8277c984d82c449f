// 3D Studio chunk reader. Only the chunks that carry geometry and texture
// coordinates are understood; everything else is skipped by its length.

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "mesh/mesh.h"
#include "platform/platform.h"
#include "platform/system.h"

MeshReadNotes meshReadNotes;

namespace {

// Working lists of one read. Each vertex or face list in the file replaces
// the one before, so the mesh gets the last of each.
int32_t workingVertexCount = 0;
MeshVertex* workingVertices = nullptr;
int32_t workingFaceCount = 0;
MeshFace* workingFaces = nullptr;
// Bytes in the file being read: where a chunk or list that runs on is cut.
int64_t fileSize = 0;

void noteCutShort() { meshReadNotes.cutShort = 1; }

enum ChunkAction {
  actionRgbFloat,
  actionRgbByte,
  actionWord,
  actionWalk,
  actionObjectBlock,
  actionVertexList,
  actionNone,
  actionFaceList,
  actionMappings,
};

struct ChunkRow {
  int id;
  const char* name;
  int action;
};

const ChunkRow chunkTable[chunkTableSize] = {
    {0x0010, "RGB float", actionRgbFloat},
    {0x0011, "RGB byte", actionRgbByte},
    {0x0030, "WORD", actionWord},
    {0x4D4D, "Main", actionWalk},
    {0x3D3D, "Object Mesh", actionWalk},
    {0x4000, "Object Block", actionObjectBlock},
    {0x4100, "Tri-Mesh", actionWalk},
    {0x4110, "Vertex list", actionVertexList},
    {0x4111, "Vertex flag list", actionNone},
    {0x4120, "Face list", actionFaceList},
    {0x4140, "Mappings list", actionMappings},
    {0x4160, "Matrix", actionNone},
    {0x4700, "Camera", actionNone},
};

// Little-endian reads, byte by byte so the host's order does not matter.
bool readU8(FILE* file, uint8_t* out) {
  int c = fgetc(file);
  if (c == EOF) return false;
  *out = uint8_t(c);
  return true;
}

bool readU16(FILE* file, uint16_t* out) {
  unsigned char b[2];
  if (fread(b, 1, 2, file) != 2) return false;
  *out = uint16_t(b[0] | (b[1] << 8));
  return true;
}

bool readU32(FILE* file, uint32_t* out) {
  unsigned char b[4];
  if (fread(b, 1, 4, file) != 4) return false;
  *out = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return true;
}

bool readFloat(FILE* file, float* out) {
  uint32_t bits;
  if (!readU32(file, &bits)) return false;
  memcpy(out, &bits, sizeof bits);
  return true;
}

void readVertexList(FILE* file) {
  uint16_t count;
  if (!readU16(file, &count)) return;
  free(workingVertices);
  workingVertices = static_cast<MeshVertex*>(calloc(count ? count : 1, sizeof(MeshVertex)));
  workingVertexCount = count;
  for (int i = 0; i < count; ++i) {
    float x, y, z;
    if (!readFloat(file, &x) || !readFloat(file, &y) || !readFloat(file, &z)) {
      meshReadNotes.shortVertexLists++;
      noteCutShort();
      break;
    }
    // The file's Z axis is up; ours is y.
    workingVertices[i].x = x;
    workingVertices[i].y = z;
    workingVertices[i].z = -y;
  }
}

void readFaceList(FILE* file, int indent, int64_t end) {
  uint16_t count;
  if (!readU16(file, &count)) return;
  free(workingFaces);
  workingFaces = static_cast<MeshFace*>(calloc(count ? count : 1, sizeof(MeshFace)));
  workingFaceCount = count;
  for (int i = 0; i < count; ++i) {
    uint16_t a, b, c, flags;
    if (!readU16(file, &a) || !readU16(file, &b) || !readU16(file, &c) || !readU16(file, &flags)) {
      // A list cut short keeps the faces read; the rest stay (0, 0, 0).
      meshReadNotes.shortFaceLists++;
      noteCutShort();
      break;
    }
    workingFaces[i].a = a;
    workingFaces[i].b = b;
    workingFaces[i].c = c;
  }
  // Material and smoothing groups follow; none of them is in the table.
  walkChunks(file, indent, end);
}

void readMappings(FILE* file) {
  uint16_t count;
  if (!readU16(file, &count)) return;
  if (count != workingVertexCount) {
    meshReadNotes.uvMismatches++;
    printf("uv co-ordinates count does not match the vertex count\n");
    fflush(stdout);
    platformSleep(uvCheckWaitMs);
    meshReadNotes.sleptMs += int(uvCheckWaitMs);
    if (count > workingVertexCount) {
      printf("there are more uv coordinates than vertexes.\nABORTING!!\n");
      fflush(stdout);
      platformSleep(uvCheckWaitMs);
      meshReadNotes.sleptMs += int(uvCheckWaitMs);
    }
  }
  for (int i = 0; i < count; ++i) {
    float u, v;
    if (!readFloat(file, &u) || !readFloat(file, &v)) {
      meshReadNotes.shortUvLists++;
      noteCutShort();
      break;
    }
    // Pairs beyond the last vertex are read and dropped.
    if (i >= workingVertexCount) {
      meshReadNotes.uvPairsDropped++;
      continue;
    }
    workingVertices[i].u = u;
    workingVertices[i].v = v;
  }
}

void readObjectBlock(FILE* file, int indent, int64_t end) {
  // One dot per character of the object's name.
  uint8_t c;
  while (readU8(file, &c) && c != 0) putchar('.');
  fflush(stdout);
  walkChunks(file, indent, end);
}

// A NaN printed the same on every C library: glibc writes a negative one as
// "-nan", the Windows runtime as "nan".
double printable(float value) {
  return std::isnan(value) ? std::fabs(double(value)) : double(value);
}

void runAction(int row, FILE* file, int indent, int64_t end) {
  switch (chunkTable[row].action) {
    case actionRgbFloat: {
      float r, g, b;
      if (readFloat(file, &r) && readFloat(file, &g) && readFloat(file, &b))
        printf("%*s    Red: %f, Green: %f, Blue: %f\n", indent, "", printable(r), printable(g),
               printable(b));
      break;
    }
    case actionRgbByte: {
      uint8_t r, g, b;
      if (readU8(file, &r) && readU8(file, &g) && readU8(file, &b))
        printf("%*s    Red: %d, Green: %d, Blue: %d\n", indent, "", int(r), int(g), int(b));
      break;
    }
    case actionWord: {
      uint16_t word;
      readU16(file, &word);
      break;
    }
    case actionWalk: walkChunks(file, indent, end); break;
    case actionObjectBlock: readObjectBlock(file, indent, end); break;
    case actionVertexList: readVertexList(file); break;
    case actionFaceList: readFaceList(file, indent, end); break;
    case actionMappings: readMappings(file); break;
    default: break;
  }
}

void clearWorkingLists() {
  free(workingVertices);
  free(workingFaces);
  workingVertices = nullptr;
  workingFaces = nullptr;
  workingVertexCount = 0;
  workingFaceCount = 0;
}

}  // namespace

int findChunkHandler(int id) {
  for (int row = 0; row < chunkTableSize; ++row)
    if (chunkTable[row].id == (id & 0xFFFF)) return row;
  return -1;
}

int chunkTableId(int row) { return row >= 0 && row < chunkTableSize ? chunkTable[row].id : -1; }

const char* chunkTableName(int row) { return row >= 0 && row < chunkTableSize ? chunkTable[row].name : ""; }

void walkChunks(FILE* file, int indent, int64_t end) {
  // The indent grows by two per level, so it also tells the depth.
  if (indent > 2 * maxChunkDepth) {
    meshReadNotes.chunksTooDeep++;
    return;
  }
  // Offsets are 64-bit throughout: a chunk's length goes up to 2^32 - 1, and
  // in a 32-bit offset one of 2^31 or more would point backwards and the
  // walk would never end.
  int64_t position = systemTell(file);
  if (position < 0 || position >= end) return;
  // Every turn moves the position forward by the chunk's length (at least
  // one byte), so the walk ends at end or at the end of the file.
  for (;;) {
    int64_t start = systemTell(file);
    if (start < 0) return;
    uint16_t id;
    uint32_t length;
    if (!readU16(file, &id) || !readU32(file, &length)) {
      // A header the file ends in the middle of.
      if (feof(file) && systemTell(file) > start) noteCutShort();
      return;
    }
    if (length == 0) return;
    int64_t next = start + int64_t(length);
    if (next > fileSize) {
      noteCutShort();
      if (next > meshReadNotes.contentsEnd) meshReadNotes.contentsEnd = next;
    }
    // A chunk's contents end where its parent's do, even when its length
    // says more. Otherwise the bytes past the parent's end would be walked
    // once inside the chunk and again by the parent's parent, at every level
    // that overruns: a few kilobytes nested that way take longer to walk
    // than the show would ever wait.
    int64_t contentsEnd = next < end ? next : end;
    int row = findChunkHandler(id);
    if (row >= 0) runAction(row, file, indent + 2, contentsEnd);
    else meshReadNotes.chunksSkipped++;
    // Every caller moves on from its own chunk's end, so a walk that is done
    // need not move.
    if (next >= end) return;
    if (!systemSeek(file, next, SEEK_SET)) return;
    if (ferror(file)) return;
  }
}

void load3dsMeshFromStream(FILE* file, TriMesh* mesh) {
  meshReadNotes = MeshReadNotes();
  meshReadNotes.opened = 1;
  clearWorkingLists();
  fileSize = 0;
  if (systemSeek(file, 0, SEEK_END)) fileSize = systemTell(file);
  if (fileSize < 0) fileSize = 0;
  meshReadNotes.size = fileSize;
  systemSeek(file, 0, SEEK_SET);
  // Every 3DS file starts with its main chunk.
  uint16_t firstId = 0;
  if (fileSize < 6 || !readU16(file, &firstId) || firstId != 0x4D4D) meshReadNotes.notMesh = 1;
  systemSeek(file, 0, SEEK_SET);
  if (fileSize > 0) walkChunks(file, 0, fileSize);

  // The working lists are zero-filled arrays of exactly their counts: the
  // mesh takes them over as they are.
  mesh->vertexCount = workingVertexCount;
  mesh->faceCount = workingFaceCount;
  mesh->vertices = workingVertexCount > 0 ? workingVertices : nullptr;
  mesh->faces = workingFaceCount > 0 ? workingFaces : nullptr;
  if (mesh->vertices) workingVertices = nullptr;
  if (mesh->faces) workingFaces = nullptr;
  clearWorkingLists();
}

void load3dsMesh(const char* path, TriMesh* mesh) {
  FILE* file = fopen(path, "rb");
  if (!file) {
    meshReadNotes = MeshReadNotes();
    meshReadNotes.openError = errno;
    // The show runs on without this object.
    mesh->vertexCount = 0;
    mesh->faceCount = 0;
    mesh->vertices = nullptr;
    mesh->faces = nullptr;
    return;
  }
  load3dsMeshFromStream(file, mesh);
  fclose(file);
}

bool triFaceUsable(const TriMesh* mesh, int face) {
  if (face < 0 || face >= mesh->faceCount || !mesh->faces || !mesh->vertices) return false;
  const MeshFace& f = mesh->faces[face];
  int32_t n = mesh->vertexCount;
  return f.a >= 0 && f.a < n && f.b >= 0 && f.b < n && f.c >= 0 && f.c < n;
}

void freeTriMesh(TriMesh* mesh) {
  free(mesh->vertices);
  free(mesh->faces);
  *mesh = TriMesh();
}
