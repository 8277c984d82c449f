// kalvane-meshinfo FILE...
//
// Reads 3DS and ASE files through the show's readers and prints what the
// show would draw from them: counts, bounds after the axis change (the
// files' Z axis is up, the show's y), and every face, line or count the
// readers drop or refuse, with the reason. The readers' own notes (one dot
// per character of a 3DS object name, colour lines, the uv check's
// messages) come first, as the show writes them.
//
// Exit status: 0 when every file was read as a mesh (also one cut short or
// with faces dropped), 1 when one could not be opened, was refused or is no
// mesh at all (empty, or not a 3DS or ASE file), 2 for a usage error.

#include <cctype>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>

#include "mesh/mesh.h"
#include "platform/platform.h"

namespace {

int waitsNoted = 0;

// What the show would draw and how, by file name.
struct KnownMesh {
  const char* name;
  float scale;     // ASE files only
  int withNormals;  // ASE lists that carry normals
  const char* use;
};

const KnownMesh knownMeshes[] = {
    {"pallo.3ds", 1.0f, 0, "display list"},
    {"lumppu.3ds", 1.0f, 0, "display list"},
    {"gridi.3ds", 1.0f, 0, "no list: the grid scene deforms a copy of its vertices"},
    {"tube.3ds", 1.0f, 0, "display list"},
    {"pallo.ase", 0.03f, 1, "display list with normals"},
    {"ratas.ase", 0.01f, 0, "display list without normals"},
    {"solmu.ase", 1.0f, 1, "display list with normals"},
    {"putki.ase", 0.01f, 0, "display list without normals"},
    {"tor.ase", 0.01f, 0, "display list without normals"},
};

const KnownMesh* knownMesh(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  for (const KnownMesh& m : knownMeshes)
    if (base == m.name) return &m;
  return nullptr;
}

bool endsWith(const std::string& text, const char* tail) {
  size_t n = strlen(tail);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (tolower((unsigned char)text[text.size() - n + i]) != tail[i]) return false;
  return true;
}

// By extension; otherwise a 3DS file starts with the Main chunk's id.
bool looks3ds(const std::string& path) {
  if (endsWith(path, ".3ds")) return true;
  if (endsWith(path, ".ase")) return false;
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return false;
  unsigned char head[2] = {0, 0};
  size_t got = fread(head, 1, 2, file);
  fclose(file);
  return got == 2 && head[0] == 0x4D && head[1] == 0x4D;
}

struct Bounds {
  float low[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
  float high[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
  int points = 0;
  void add(float x, float y, float z) {
    const float p[3] = {x, y, z};
    for (int k = 0; k < 3; ++k) {
      if (p[k] < low[k]) low[k] = p[k];
      if (p[k] > high[k]) high[k] = p[k];
    }
    ++points;
  }
  void print() const {
    if (!points) {
      printf("  bounds: none (no vertices)\n");
      return;
    }
    printf("  bounds (x right, y up, z towards the viewer):\n");
    const char* axes = "xyz";
    for (int k = 0; k < 3; ++k) printf("    %c %g .. %g\n", axes[k], double(low[k]), double(high[k]));
  }
};

// The read's damage that is no matter of single faces, said on a line of
// its own: a file cut short is read on, one that is no mesh at all (false)
// is given up.
bool damageLine(const char* kind) {
  char what[512];
  if (!describeMeshDamage(kind, 0, 0, what, sizeof what)) return true;
  printf("  %s\n", what);
  return !meshReadNotes.notMesh;
}

void note(int count, const char* text) {
  if (count) printf("  %s: %d\n", text, count);
}

int report3ds(const std::string& path) {
  TriMesh mesh = {};
  fflush(stdout);
  load3dsMesh(path.c_str(), &mesh);
  fflush(stdout);
  printf("\n");
  if (!meshReadNotes.opened) {
    printf("  cannot open the file: the show draws nothing for it\n");
    freeTriMesh(&mesh);
    return 1;
  }
  if (!damageLine("3DS")) {
    freeTriMesh(&mesh);
    return 1;
  }
  const KnownMesh* known = knownMesh(path);
  printf("  kind: 3DS%s%s\n", known ? ", the show's " : "", known ? known->use : "");
  printf("  vertices: %d\n  faces: %d\n", mesh.vertexCount, mesh.faceCount);
  Bounds bounds;
  for (int i = 0; i < mesh.vertexCount; ++i) bounds.add(mesh.vertices[i].x, mesh.vertices[i].y, mesh.vertices[i].z);
  bounds.print();

  int dropped = 0;
  for (int i = 0; i < mesh.faceCount; ++i) {
    if (triFaceUsable(&mesh, i)) continue;
    if (dropped < 5) {
      const MeshFace& f = mesh.faces[i];
      printf("  face %d dropped: corners %d %d %d, but the vertices are 0..%d\n", i, f.a, f.b, f.c,
             mesh.vertexCount - 1);
    }
    ++dropped;
  }
  if (dropped > 5) printf("  ... %d more faces dropped the same way\n", dropped - 5);
  printf("  faces drawn: %d of %d\n", mesh.faceCount - dropped, mesh.faceCount);
  note(meshReadNotes.uvMismatches, "mappings lists whose count differs from the vertex count");
  note(meshReadNotes.uvPairsDropped, "texture coordinate pairs beyond the last vertex, dropped");
  if (meshReadNotes.sleptMs) printf("  the show waits %d ms at start-up over the uv check\n", meshReadNotes.sleptMs);
  note(meshReadNotes.shortVertexLists, "vertex lists cut short by the end of the file (rest at 0, 0, 0)");
  note(meshReadNotes.shortFaceLists, "face lists cut short by the end of the file (rest are faces 0, 0, 0)");
  note(meshReadNotes.shortUvLists, "mappings lists cut short by the end of the file");
  note(meshReadNotes.chunksSkipped, "chunks skipped (not geometry)");
  note(meshReadNotes.chunksTooDeep, "chunks nested too deep to be read");
  freeTriMesh(&mesh);
  return 0;
}

// threeDsOrAse: the file's name does not say which it is, and it does not
// start like a 3DS file either.
int reportAse(const std::string& path, bool threeDsOrAse) {
  const KnownMesh* known = knownMesh(path);
  float scale = known ? known->scale : 1.0f;
  AseMesh mesh = {};
  int read = loadAseMesh(path.c_str(), &mesh, scale);
  if (!meshReadNotes.opened) {
    printf("  cannot open the file: the show draws nothing for it\n");
    return 1;
  }
  if (!read) {
    printf("  refused: %s\n  the show draws nothing for it\n", meshReadNotes.refusedWhy);
    return 1;
  }
  if (!damageLine(threeDsOrAse ? "3DS or ASE" : "ASE")) {
    freeAseMesh(&mesh);
    return 1;
  }
  printf("  kind: ASE%s%s, scale %g\n", known ? ", the show's " : "", known ? known->use : "", double(scale));
  printf("  vertices: %d\n  faces: %d\n  texture vertices: %d\n  normals: %s\n", mesh.vertexCount, mesh.faceCount,
         mesh.texVertexCount, mesh.hasNormals ? "yes" : "no");
  if (known && known->withNormals && !mesh.hasNormals)
    printf("  the show wants normals here; without them the current normal lights every vertex\n");
  if (mesh.texVertexCount == 0 && mesh.vertexCount > 0)
    printf("  no texture vertices: every texture coordinate is (0, 0)\n");
  Bounds bounds;
  for (int i = 0; i < mesh.vertexCount; ++i)
    bounds.add(mesh.positions[i * 3], mesh.positions[i * 3 + 1], mesh.positions[i * 3 + 2]);
  bounds.print();

  int dropped = 0;
  for (int i = 0; i < mesh.faceCount; ++i) {
    if (aseFaceUsable(&mesh, i)) continue;
    if (dropped < 5) {
      const int32_t* c = &mesh.indices[i * 3];
      printf("  face %d dropped: corners %d %d %d, but the vertices are 0..%d\n", i, c[0], c[1], c[2],
             mesh.vertexCount - 1);
    }
    ++dropped;
  }
  if (dropped > 5) printf("  ... %d more faces dropped the same way\n", dropped - 5);
  printf("  faces drawn: %d of %d\n", mesh.faceCount - dropped, mesh.faceCount);
  note(meshReadNotes.vertexLinesDropped, "*MESH_VERTEX lines dropped (index outside the vertex count)");
  note(meshReadNotes.texVertexLinesDropped, "*MESH_TVERT lines dropped (index outside the texture vertex count)");
  note(meshReadNotes.normalLinesDropped, "*MESH_VERTEXNORMAL lines dropped (index outside the vertex count)");
  note(meshReadNotes.normalLinesWithoutBlock, "*MESH_VERTEXNORMAL lines dropped (no *MESH_NORMALS block)");
  note(meshReadNotes.faceLinesDropped, "*MESH_FACE lines dropped (index outside the face count)");
  note(meshReadNotes.texFaceLinesDropped, "*MESH_TFACE lines dropped (index outside the face count)");
  note(meshReadNotes.texCornersDropped, "face corners without a texture coordinate (vertex or texture vertex outside)");
  freeAseMesh(&mesh);
  return 0;
}

}  // namespace

// The show waits here; the tool only says so.
void platformSleep(uint32_t) { ++waitsNoted; }

int main(int argc, char** argv) {
  if (argc < 2 || strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0) {
    fprintf(argc < 2 ? stderr : stdout,
            "usage: kalvane-meshinfo FILE...\n"
            "Reads 3DS (.3ds) and ASE (.ase) files as the show does and prints what it would draw.\n");
    return argc < 2 ? 2 : 0;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    std::string path = argv[i];
    bool threeDs = looks3ds(path);
    bool named = endsWith(path, ".3ds") || endsWith(path, ".ase");
    printf("%s%s\n", i > 1 ? "\n" : "", path.c_str());
    if ((threeDs ? report3ds(path) : reportAse(path, !named)) != 0) status = 1;
  }
  return status;
}
