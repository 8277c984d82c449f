// ASCII scene-export reader. Two passes over the text: the first counts,
// the second fills the arrays at the indices the lines give.
//
// The text is read word by word; the first word of a line decides what
// happens to it. A word that is no keyword of the pass skips the rest of its
// line, so whatever follows a keyword's values (edge flags, smoothing group,
// the third texture coordinate) ends up skipped the same way.
//
// The file is read into memory once and scanned there; the scanning rules
// are those of formatted input: a number skips the white space before it, a
// blank in a line layout matches any run of white space (also none), any
// other character must match itself, and a line's values stop at the first
// mismatch, keeping what was read until then.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "mesh/mesh.h"
#include "platform/system.h"

int64_t aseMaximumBytes = int64_t(256) << 20;

namespace {

const int wordBytes = 256;   // words of up to 255 characters
const int restOfLine = 254;  // the rest of a line: up to 254 characters

enum AseKeyword {
  keyNone,
  keyNumVertex,
  keyNumFaces,
  keyNumTexVertex,
  keyNormals,
  keyVertex,
  keyTexVertex,
  keyVertexNormal,
  keyFace,
  keyTexFace,
};

// Whole words only: "*MESH_VERTEX_LIST" is not "*MESH_VERTEX".
int keywordOf(const char* word) {
  static const struct {
    const char* text;
    size_t length;
    int keyword;
  } words[] = {
      {"*MESH_NUMVERTEX", 15, keyNumVertex}, {"*MESH_NUMFACES", 14, keyNumFaces},
      {"*MESH_NUMTVERTEX", 16, keyNumTexVertex}, {"*MESH_NORMALS", 13, keyNormals},
      {"*MESH_VERTEX", 12, keyVertex}, {"*MESH_TVERT", 11, keyTexVertex},
      {"*MESH_VERTEXNORMAL", 18, keyVertexNormal}, {"*MESH_FACE", 10, keyFace},
      {"*MESH_TFACE", 11, keyTexFace},
  };
  if (word[0] != '*') return keyNone;
  // Most words of a file start with "*": only a keyword of the same length
  // can match, so only those are compared.
  size_t length = strlen(word);
  for (const auto& w : words)
    if (w.length == length && memcmp(word, w.text, length) == 0) return w.keyword;
  return keyNone;
}

// The whole text and the reading position in it.
struct AseText {
  const char* at;
  const char* end;
};

// White space as formatted input knows it: blank, tab, newline, carriage
// return, vertical tab, form feed. A table, since every byte of the text
// passes through here.
struct BlankTable {
  bool blank[256] = {};
  BlankTable() {
    for (unsigned char c : {' ', '\t', '\n', '\r', '\v', '\f'}) blank[c] = true;
  }
};
const BlankTable blanks;

bool isBlank(char c) { return blanks.blank[static_cast<unsigned char>(c)]; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

void skipBlanks(AseText* text) {
  const char* p = text->at;
  while (p < text->end && isBlank(*p)) ++p;
  text->at = p;
}

bool readWord(AseText* text, char* word) {
  skipBlanks(text);
  const char* start = text->at;
  const char* limit = text->end - start > wordBytes - 1 ? start + (wordBytes - 1) : text->end;
  const char* p = start;
  while (p < limit && !isBlank(*p)) ++p;
  size_t n = size_t(p - start);
  memcpy(word, start, n);
  word[n] = 0;
  text->at = p;
  return n > 0;
}

// Up to 254 characters, or up to and including the end of the line.
void skipRestOfLine(AseText* text) {
  size_t left = size_t(text->end - text->at);
  size_t n = left < size_t(restOfLine) ? left : size_t(restOfLine);
  const char* newline = static_cast<const char*>(memchr(text->at, '\n', n));
  text->at = newline ? newline + 1 : text->at + n;
}

// One character of a line layout.
bool expect(AseText* text, char c) {
  if (text->at < text->end && *text->at == c) {
    ++text->at;
    return true;
  }
  return false;
}

// %d: an optionally signed decimal integer (held at the int range).
bool readInt(AseText* text, int32_t* out) {
  skipBlanks(text);
  const char* p = text->at;
  bool negative = false;
  if (p < text->end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  if (p >= text->end || !isDigit(*p)) return false;
  int64_t value = 0;
  for (; p < text->end && isDigit(*p); ++p)
    if (value <= int64_t(INT32_MAX) + 1) value = value * 10 + (*p - '0');
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  text->at = p;
  *out = int32_t(value);
  return true;
}

// %f: a decimal number with optional sign, fraction and exponent.
bool readFloat(AseText* text, float* out) {
  skipBlanks(text);
  const char* start = text->at;
  const char* p = start;
  const char* end = text->end;
  if (p < end && (*p == '+' || *p == '-')) ++p;
  int digits = 0;
  for (; p < end && isDigit(*p); ++p) ++digits;
  if (p < end && *p == '.')
    for (++p; p < end && isDigit(*p); ++p) ++digits;
  if (digits == 0) return false;
  if (p < end && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    if (q < end && (*q == '+' || *q == '-')) ++q;
    if (q < end && isDigit(*q)) {
      while (q < end && isDigit(*q)) ++q;
      p = q;
    }
  }
  // The number as its own string, for the C library's conversion.
  char small[64];
  size_t length = size_t(p - start);
  if (length < sizeof small) {
    memcpy(small, start, length);
    small[length] = 0;
    *out = strtof(small, nullptr);
  } else {
    *out = strtof(std::string(start, length).c_str(), nullptr);
  }
  text->at = p;
  return true;
}

// "%d:": the index, then a colon if there is one.
bool readIndex(AseText* text, int32_t* out) {
  if (!readInt(text, out)) return false;
  expect(text, ':');
  return true;
}

// " X: %d" of a face line: blanks, the corner's letter and colon, a number.
bool readCorner(AseText* text, char letter, int32_t* out) {
  skipBlanks(text);
  return expect(text, letter) && expect(text, ':') && readInt(text, out);
}

bool inside(int32_t index, int32_t count) { return index >= 0 && index < count; }

// Returns how many words of the file are keywords of the reader.
int countingPass(AseText* file, AseMesh* mesh) {
  int keywords = 0;
  char word[wordBytes];
  while (readWord(file, word)) {
    int keyword = keywordOf(word);
    if (keyword != keyNone) ++keywords;
    switch (keyword) {
      case keyNumVertex: readInt(file, &mesh->vertexCount); break;
      case keyNumFaces: readInt(file, &mesh->faceCount); break;
      case keyNumTexVertex: readInt(file, &mesh->texVertexCount); break;
      case keyNormals: mesh->hasNormals = 1; break;
      default: skipRestOfLine(file); break;
    }
  }
  return keywords;
}

// True when a block ("{" as a word of its own) is still open at the end of
// the text: the file ends before its contents do.
bool blockLeftOpen(const char* text, int64_t size) {
  int64_t depth = 0;
  for (int64_t i = 0; i < size; ++i) {
    char c = text[i];
    if (c != '{' && c != '}') continue;
    if ((i > 0 && !isBlank(text[i - 1])) || (i + 1 < size && !isBlank(text[i + 1]))) continue;
    depth += c == '{' ? 1 : -1;
  }
  return depth > 0;
}

// Reads up to count floats into target (stride 1), stopping at the first
// that does not parse; values not read leave their target unchanged.
void readFloats(AseText* file, float* target, int count) {
  for (int k = 0; k < count; ++k)
    if (!readFloat(file, &target[k])) return;
}

// Returns how many faces from the first the lines reach: one past the
// highest face index a face or texture face line gave.
int32_t readingPass(AseText* file, AseMesh* mesh, float scale, float* texVertices, int32_t* texFaces) {
  int32_t facesGiven = 0;
  char word[wordBytes];
  float scratch[3];
  int32_t scratchInts[3];
  while (readWord(file, word)) {
    int keyword = keywordOf(word);
    int32_t i = -1;
    switch (keyword) {
      case keyVertex: {
        bool ok = readInt(file, &i) && inside(i, mesh->vertexCount);
        if (!ok) {
          meshReadNotes.vertexLinesDropped++;
          readFloats(file, scratch, 3);
          break;
        }
        // File (X, Y, Z) with Z up becomes (X, Z, -Y), scaled as it is
        // stored: vertices no line gives stay zero without being touched.
        float* p = &mesh->positions[size_t(i) * 3];
        float value;
        if (!readFloat(file, &value)) break;
        p[0] = value * scale;
        if (!readFloat(file, &value)) break;
        p[2] = -value * scale;
        if (!readFloat(file, &value)) break;
        p[1] = value * scale;
        break;
      }
      case keyTexVertex: {
        bool ok = readInt(file, &i) && inside(i, mesh->texVertexCount);
        if (!ok) {
          meshReadNotes.texVertexLinesDropped++;
          readFloats(file, scratch, 2);
          break;
        }
        readFloats(file, &texVertices[size_t(i) * 2], 2);
        break;
      }
      case keyVertexNormal: {
        bool ok = readInt(file, &i) && inside(i, mesh->vertexCount);
        if (!mesh->hasNormals) {
          meshReadNotes.normalLinesWithoutBlock++;
          ok = false;
        } else if (!ok) {
          meshReadNotes.normalLinesDropped++;
        }
        readFloats(file, ok ? &mesh->normals[size_t(i) * 3] : scratch, 3);
        break;
      }
      case keyFace: {
        bool ok = readIndex(file, &i) && inside(i, mesh->faceCount);
        if (!ok) meshReadNotes.faceLinesDropped++;
        else if (i >= facesGiven) facesGiven = i + 1;
        int32_t* corners = ok ? &mesh->indices[size_t(i) * 3] : scratchInts;
        if (readCorner(file, 'A', &corners[0]) && readCorner(file, 'B', &corners[1]))
          readCorner(file, 'C', &corners[2]);
        break;
      }
      case keyTexFace: {
        // "%d:" stores the index even though no colon follows it.
        bool ok = readIndex(file, &i) && inside(i, mesh->faceCount);
        if (!ok) meshReadNotes.texFaceLinesDropped++;
        else if (i >= facesGiven) facesGiven = i + 1;
        int32_t* corners = ok ? &texFaces[size_t(i) * 3] : scratchInts;
        if (readInt(file, &corners[0]) && readInt(file, &corners[1]))
          readInt(file, &corners[2]);
        break;
      }
      default: skipRestOfLine(file); break;
    }
  }
  return facesGiven;
}

template <typename T>
T* zeroArray(int32_t count, int width) {
  if (count <= 0) return nullptr;
  return static_cast<T*>(calloc(size_t(count) * size_t(width), sizeof(T)));
}

// Bytes the arrays of a mesh with these counts take, the working arrays
// included.
int64_t aseBytesFor(const AseMesh* mesh) {
  int64_t perVertex = 12 + 8 + (mesh->hasNormals ? 12 : 0);
  return int64_t(mesh->vertexCount) * perVertex + int64_t(mesh->faceCount) * (12 + 12) +
         int64_t(mesh->texVertexCount) * 8;
}

// Counts are taken as they are, even far beyond the lines the file holds:
// a sparse file draws what it gives. Refused are only a count below zero and
// counts whose arrays together would pass aseMaximumBytes.
bool countsAcceptable(const AseMesh* mesh) {
  const struct {
    const char* name;
    int32_t count;
  } counts[] = {
      {"*MESH_NUMVERTEX", mesh->vertexCount},
      {"*MESH_NUMFACES", mesh->faceCount},
      {"*MESH_NUMTVERTEX", mesh->texVertexCount},
  };
  char* why = meshReadNotes.refusedWhy;
  size_t size = sizeof meshReadNotes.refusedWhy;
  for (const auto& c : counts) {
    if (c.count >= 0) continue;
    snprintf(why, size, "%s %ld is negative", c.name, long(c.count));
    meshReadNotes.refused = 1;
    return false;
  }
  int64_t bytes = aseBytesFor(mesh);
  if (bytes <= aseMaximumBytes) return true;
  snprintf(why, size,
           "its counts (%ld vertices, %ld faces, %ld texture vertices) need %lld MB, "
           "more than the %lld MB a mesh may take",
           long(mesh->vertexCount), long(mesh->faceCount), long(mesh->texVertexCount),
           (long long)((bytes + (1 << 20) - 1) >> 20), (long long)(aseMaximumBytes >> 20));
  meshReadNotes.refused = 1;
  return false;
}

// The whole stream from its start, in one buffer.
char* readWhole(FILE* stream, int64_t* size) {
  // Room for the whole stream when its size can be learned, grown if not.
  size_t capacity = 1 << 12, used = 0;
  if (systemSeek(stream, 0, SEEK_END)) {
    int64_t end = systemTell(stream);
    if (end > 0 && uint64_t(end) < SIZE_MAX) capacity = size_t(end) + 1;
  }
  char* buffer = static_cast<char*>(malloc(capacity));
  rewind(stream);
  while (buffer) {
    if (used == capacity) {
      char* larger = static_cast<char*>(realloc(buffer, capacity * 2));
      if (!larger) break;
      buffer = larger;
      capacity *= 2;
    }
    size_t got = fread(buffer + used, 1, capacity - used, stream);
    if (got == 0) {
      *size = int64_t(used);
      return buffer;
    }
    used += got;
  }
  free(buffer);
  return nullptr;
}

int readAseText(const char* start, int64_t fileSize, AseMesh* mesh, float scale) {
  AseText text = {start, start + fileSize};
  AseText* file = &text;
  meshReadNotes.size = fileSize;
  if (countingPass(file, mesh) == 0) meshReadNotes.notMesh = 1;
  if (blockLeftOpen(start, fileSize)) meshReadNotes.cutShort = 1;
  // Refused before anything is allocated.
  if (!countsAcceptable(mesh)) {
    *mesh = AseMesh();
    return 0;
  }

  mesh->positions = zeroArray<float>(mesh->vertexCount, 3);
  mesh->indices = zeroArray<int32_t>(mesh->faceCount, 3);
  // Always present, so a file without texture vertices draws with (0, 0).
  mesh->texCoords = zeroArray<float>(mesh->vertexCount, 2);
  if (mesh->hasNormals) mesh->normals = zeroArray<float>(mesh->vertexCount, 3);
  float* texVertices = zeroArray<float>(mesh->texVertexCount, 2);
  int32_t* texFaces = zeroArray<int32_t>(mesh->faceCount, 3);
  bool allocated = (mesh->vertexCount == 0 || (mesh->positions && mesh->texCoords &&
                                               (!mesh->hasNormals || mesh->normals))) &&
                   (mesh->faceCount == 0 || (mesh->indices && texFaces)) &&
                   (mesh->texVertexCount == 0 || texVertices);
  if (!allocated) {
    free(texVertices);
    free(texFaces);
    freeAseMesh(mesh);
    meshReadNotes.refused = 1;
    snprintf(meshReadNotes.refusedWhy, sizeof meshReadNotes.refusedWhy, "not enough memory for its counts");
    return 0;
  }

  text.at = start;
  int32_t facesGiven = readingPass(file, mesh, scale, texVertices, texFaces);

  // One texture coordinate per position vertex: the last face that uses a
  // vertex decides its coordinate. Faces past the last one a line gave all
  // have corners (0, 0, 0) on both sides, so together they do what the last
  // of them does alone: vertex 0 takes texture vertex 0. A sparse file with
  // a count of millions costs no more than its lines.
  if (mesh->texVertexCount > 0) {
    for (int32_t i = 0; i < facesGiven; ++i) {
      for (int corner = 0; corner < 3; ++corner) {
        int32_t vertex = mesh->indices[size_t(i) * 3 + corner];
        int32_t texVertex = texFaces[size_t(i) * 3 + corner];
        if (!inside(vertex, mesh->vertexCount) || !inside(texVertex, mesh->texVertexCount)) {
          meshReadNotes.texCornersDropped++;
          continue;
        }
        mesh->texCoords[size_t(vertex) * 2] = texVertices[size_t(texVertex) * 2];
        mesh->texCoords[size_t(vertex) * 2 + 1] = texVertices[size_t(texVertex) * 2 + 1];
      }
    }
    if (mesh->faceCount > facesGiven) {
      if (mesh->vertexCount > 0) {
        mesh->texCoords[0] = texVertices[0];
        mesh->texCoords[1] = texVertices[1];
      } else {
        meshReadNotes.texCornersDropped += 3 * (mesh->faceCount - facesGiven);
      }
    }
  }
  free(texVertices);
  free(texFaces);

  return 1;
}

}  // namespace

int loadAseMeshFromStream(FILE* file, AseMesh* mesh, float scale) {
  meshReadNotes = MeshReadNotes();
  meshReadNotes.opened = 1;
  *mesh = AseMesh();
  int64_t fileSize = 0;
  char* text = readWhole(file, &fileSize);
  if (!text) {
    meshReadNotes.refused = 1;
    snprintf(meshReadNotes.refusedWhy, sizeof meshReadNotes.refusedWhy, "not enough memory for the file");
    return 0;
  }
  int result = readAseText(text, fileSize, mesh, scale);
  free(text);
  return result;
}

int loadAseMesh(const char* path, AseMesh* mesh, float scale) {
  // Binary: Windows' text mode would end the text at a Ctrl-Z byte and
  // change line ends; the scanner takes CR as a blank anyway.
  FILE* file = fopen(path, "rb");
  if (!file) {
    // The mesh is left as it was; the library's records start all zero.
    meshReadNotes = MeshReadNotes();
    meshReadNotes.openError = errno;
    return 0;
  }
  int result = loadAseMeshFromStream(file, mesh, scale);
  fclose(file);
  return result;
}

bool aseFaceUsable(const AseMesh* mesh, int face) {
  if (face < 0 || face >= mesh->faceCount || !mesh->indices || !mesh->positions) return false;
  const int32_t* corners = &mesh->indices[size_t(face) * 3];
  for (int k = 0; k < 3; ++k)
    if (!inside(corners[k], mesh->vertexCount)) return false;
  return true;
}

void freeAseMesh(AseMesh* mesh) {
  free(mesh->texCoords);
  free(mesh->positions);
  free(mesh->normals);
  free(mesh->indices);
  *mesh = AseMesh();
}
