// Mesh records and the two mesh readers: 3D Studio chunk files (.3ds) into
// TriMesh, ASCII scene-export files (.ase) into AseMesh.
//
// The readers need nothing but the C library, platformSleep and the 64-bit
// stream position of platform/system.h, so the fuzzers and kalvane-meshinfo
// build them without SDL or GL.
#pragma once

#include <cstdint>
#include <cstdio>

// Five floats in this order: texture coordinate, then position.
struct MeshVertex {
  float u, v;
  float x, y, z;
};

// Corner indices into TriMesh::vertices, in the file's corner order.
struct MeshFace {
  int32_t a, b, c;
};

struct TriMesh {
  int32_t vertexCount;
  int32_t faceCount;
  MeshVertex* vertices;  // vertexCount entries, or null
  MeshFace* faces;       // faceCount entries, or null
};

// Laid out for GL vertex arrays: one texture coordinate (and normal) per
// position vertex.
struct AseMesh {
  int32_t vertexCount;
  int32_t faceCount;
  int32_t texVertexCount;
  int32_t hasNormals;
  float* texCoords;  // vertexCount x (u, v); zero where nothing gave one
  float* positions;  // vertexCount x (x, y, z), axis-changed and scaled
  float* normals;    // vertexCount x (x, y, z) as read; only with hasNormals
  int32_t* indices;  // faceCount x (A, B, C)
};

// What the last read met beyond the plain data: everything it dropped or
// refused, for kalvane-meshinfo and the tests. Reset by every read.
struct MeshReadNotes {
  int opened;            // 0: the file could not be opened (empty mesh)
  int openError;         // errno of the failed open
  int refused;           // 1: a count was refused, the mesh is left empty
  char refusedWhy[160];
  int64_t size;          // bytes in the file
  // The file is not of the reader's kind: it is empty, a 3DS file that does
  // not start with the main chunk, or a text without one mesh keyword. It is
  // read as usual all the same (such a file seldom gives anything).
  int notMesh;
  // The file ends (at its size) before its contents do: a 3DS chunk or list
  // runs past the end, or an ASE block is still open. Whatever came before
  // is read as usual.
  int cutShort;
  int64_t contentsEnd;   // 3DS: the furthest byte a chunk claims to reach
  // 3DS
  int chunksSkipped;     // chunks whose id is not in the chunk table
  int chunksTooDeep;     // sub-chunks below the deepest level walked
  int uvMismatches;      // mappings lists whose count differs from the vertices
  int uvPairsDropped;    // pairs beyond the last vertex, read and dropped
  int shortVertexLists;  // lists cut short by the end of the file
  int shortFaceLists;
  int shortUvLists;
  int sleptMs;           // waits of the uv check
  // ASE
  int vertexLinesDropped;     // index outside 0..vertexCount-1
  int texVertexLinesDropped;  // index outside 0..texVertexCount-1
  int normalLinesDropped;     // index outside 0..vertexCount-1
  int normalLinesWithoutBlock;  // no "*MESH_NORMALS" in the file
  int faceLinesDropped;       // index outside 0..faceCount-1
  int texFaceLinesDropped;
  int texCornersDropped;      // face corners whose vertex or texture vertex lies outside
};

extern MeshReadNotes meshReadNotes;

// ------------------------------------------------------------------ 3DS

// Reads the last vertex list, mappings list and face list of the file into
// mesh. A file that cannot be opened gives an empty mesh. The arrays belong to
// the mesh (freeTriMesh releases them); an earlier content is overwritten.
void load3dsMesh(const char* path, TriMesh* mesh);
// The same from an open binary stream, read whole from offset 0.
void load3dsMeshFromStream(FILE* file, TriMesh* mesh);
// Walks the chunks from the current position up to the absolute offset end.
void walkChunks(FILE* file, int indent, int64_t end);
// Row of the chunk table for the id, or -1.
int findChunkHandler(int id);

const int chunkTableSize = 13;
// Id and name of a row of the chunk table (row 0..chunkTableSize-1).
int chunkTableId(int row);
const char* chunkTableName(int row);

// The uv check's waits, in milliseconds each.
const uint32_t uvCheckWaitMs = 2000;
// Nesting below this many chunk levels is skipped (real files use five or so).
const int maxChunkDepth = 32;

// ------------------------------------------------------------------ ASE

// Returns 1 when the file was read, 0 when it could not be opened or one of
// its counts was refused (the mesh is then all zero).
int loadAseMesh(const char* path, AseMesh* mesh, float scale);
// The same from an open stream, read whole from offset 0 (always "opened").
int loadAseMeshFromStream(FILE* file, AseMesh* mesh, float scale);

// The most one ASE mesh may take in memory, its working arrays included:
// 256 MB (about eight million vertices, or eleven million faces). Counts
// that ask for more are refused whole. The fuzzer lowers it so that every
// input stays cheap.
extern int64_t aseMaximumBytes;

// ------------------------------------------------------------ both kinds

// A face is drawn only when all its corners lie inside the vertex array;
// the mesh library drops the others when it compiles its lists.
bool triFaceUsable(const TriMesh* mesh, int face);
bool aseFaceUsable(const AseMesh* mesh, int face);

void freeTriMesh(TriMesh* mesh);
void freeAseMesh(AseMesh* mesh);

// What is wrong with the file the last read met (meshReadNotes), in words
// for one line after the file's name: "missing", "empty, not a 3DS file",
// "cut short at byte 924 (its chunks run on to byte 24895)", "12 of 500
// faces dropped (...)", joined by "; ". kind is "3DS" or "ASE" (or what
// else the file was taken for);
// faces and facesDropped are the mesh's face count and the faces left out
// of it. False, and out empty, when nothing is wrong.
bool describeMeshDamage(const char* kind, int faces, int facesDropped, char* out, size_t size);
