// Start-up costs of the rendering foundation: the whole asset preparation at
// 640x480 on the offscreen (software) GL, the tunnel map, and reading the
// nine meshes. Targets: prepareAssets under 150 ms, the tunnel map under
// 10 ms, all nine meshes under 20 ms.
//
// The meshes come from data/ beside the build's executables when all nine
// are there; otherwise the benchmark writes stand-ins of a similar size
// into a scratch directory and says so in its label.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "show/shell.h"
#include "mesh/library.h"
#include "mesh/tunnel.h"
#include "platform/platform.h"
#include "render/texturebank.h"
#include "render/view.h"
#include "support/scene_bench.h"

namespace {

// The nine files the mesh library reads from data/. enterMeshDirectory checks for each one in the
// build directory and otherwise writes each one, and removeScratch deletes each by these names.
const char* meshNames[] = {"pallo.3ds", "lumppu.3ds", "gridi.3ds", "tube.3ds", "pallo.ase",
                           "ratas.ase", "solmu.ase",  "putki.ase", "tor.ase"};

// True only for an existing regular file; a directory or a missing path both give false.
bool isFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Little-endian writers. put16 keeps only the low 16 bits, so a count above 65535 would wrap.
// put32 writes four bytes, low byte first, and putFloat writes the float's bit pattern the same
// way.
void put16(std::string& out, int v) {
  out += char(v & 0xFF);
  out += char((v >> 8) & 0xFF);
}
void put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
}
void putFloat(std::string& out, float f) {
  uint32_t bits;
  memcpy(&bits, &f, 4);
  put32(out, bits);
}
// The length field counts the 6-byte header as well as the body, so an empty body gives 6, and
// each level of nesting adds 6 more.
std::string chunk(int id, const std::string& body) {
  std::string out;
  put16(out, id);
  put32(out, uint32_t(6 + body.size()));
  return out + body;
}

// A latitude-longitude sphere of rings x segments.
void sphere(int rings, int segments, std::vector<float>& xyz, std::vector<float>& uv, std::vector<int>& faces) {
  // Each ring repeats its first vertex at s == segments with u = 1, so the texture seam gets
  // vertices of its own. With 24 rings and 32 segments that makes 25 x 33 = 825 vertices.
  for (int r = 0; r <= rings; ++r) {
    for (int s = 0; s <= segments; ++s) {
      double a = M_PI * r / rings, b = 2 * M_PI * s / segments;
      xyz.insert(xyz.end(), {float(std::sin(a) * std::cos(b)), float(std::sin(a) * std::sin(b)), float(std::cos(a))});
      uv.insert(uv.end(), {float(s) / segments, float(r) / rings});
    }
  }
  // Two triangles per quad between rows r and r+1, a row being segments + 1 vertices wide. That
  // gives 24 x 32 x 2 = 1536 faces, and every index is under 825.
  for (int r = 0; r < rings; ++r) {
    for (int s = 0; s < segments; ++s) {
      int i = r * (segments + 1) + s;
      faces.insert(faces.end(), {i, i + segments + 1, i + 1, i + 1, i + segments + 1, i + segments + 2});
    }
  }
}

std::string stand3ds() {
  std::vector<float> xyz, uv;
  std::vector<int> faces;
  sphere(24, 32, xyz, uv, faces);
  // Both counts go out through put16, which caps them at 65535; 825 and 1536 fit.
  int n = int(xyz.size() / 3), m = int(faces.size() / 3);
  std::string v, t, f;
  put16(v, n);
  for (float c : xyz) putFloat(v, c);
  put16(t, n);
  for (float c : uv) putFloat(t, c);
  put16(f, m);
  for (int i = 0; i < m; ++i) {
    for (int k = 0; k < 3; ++k) put16(f, faces[i * 3 + k]);
    put16(f, 7);
  }
  std::string tri = chunk(0x4100, chunk(0x4110, v) + chunk(0x4140, t) + chunk(0x4120, f));
  // The length of 7 takes in the terminating null byte after the six letters.
  return chunk(0x4D4D, chunk(0x3D3D, chunk(0x4000, std::string("Sphere", 7) + tri)));
}

std::string standAse() {
  std::vector<float> xyz, uv;
  std::vector<int> faces;
  sphere(24, 32, xyz, uv, faces);
  int n = int(xyz.size() / 3), m = int(faces.size() / 3);
  std::string out = "*3DSMAX_ASCIIEXPORT\t200\n*GEOMOBJECT {\n\t*MESH {\n";
  char line[256];
  snprintf(line, sizeof line, "\t\t*MESH_NUMVERTEX %d\n\t\t*MESH_NUMFACES %d\n\t\t*MESH_VERTEX_LIST {\n", n, m);
  out += line;
  for (int i = 0; i < n; ++i) {
    // Positions are scaled by 100 in the text form, while the binary form keeps the unit sphere.
    snprintf(line, sizeof line, "\t\t\t*MESH_VERTEX %4d\t%.4f\t%.4f\t%.4f\n", i, xyz[i * 3] * 100, xyz[i * 3 + 1] * 100,
             xyz[i * 3 + 2] * 100);
    out += line;
  }
  out += "\t\t}\n\t\t*MESH_FACE_LIST {\n";
  for (int i = 0; i < m; ++i) {
    snprintf(line, sizeof line,
             "\t\t\t*MESH_FACE %4d:    A: %4d B: %4d C: %4d AB:    1 BC:    1 CA:    0\t *MESH_SMOOTHING 1 \t*MESH_MTLID 0\n",
             i, faces[i * 3], faces[i * 3 + 1], faces[i * 3 + 2]);
    out += line;
  }
  snprintf(line, sizeof line, "\t\t}\n\t\t*MESH_NUMTVERTEX %d\n\t\t*MESH_TVERTLIST {\n", n);
  out += line;
  for (int i = 0; i < n; ++i) {
    snprintf(line, sizeof line, "\t\t\t*MESH_TVERT %d\t%.4f\t%.4f\t0.0000\n", i, uv[i * 2], uv[i * 2 + 1]);
    out += line;
  }
  snprintf(line, sizeof line, "\t\t}\n\t\t*MESH_NUMTVFACES %d\n\t\t*MESH_TFACELIST {\n", m);
  out += line;
  for (int i = 0; i < m; ++i) {
    snprintf(line, sizeof line, "\t\t\t*MESH_TFACE %d\t%d\t%d\t%d\n", i, faces[i * 3], faces[i * 3 + 1], faces[i * 3 + 2]);
    out += line;
  }
  out += "\t\t}\n\t\t*MESH_NORMALS {\n";
  for (int i = 0; i < m; ++i) {
    snprintf(line, sizeof line, "\t\t\t*MESH_FACENORMAL %d\t0.0\t0.0\t1.0\n", i);
    out += line;
    for (int k = 0; k < 3; ++k) {
      // On a unit sphere a vertex's normal equals its position, so the unscaled xyz serves as the
      // normal.
      int v = faces[i * 3 + k];
      snprintf(line, sizeof line, "\t\t\t\t*MESH_VERTEXNORMAL %d\t%.4f\t%.4f\t%.4f\n", v, xyz[v * 3], xyz[v * 3 + 1],
               xyz[v * 3 + 2]);
      out += line;
    }
  }
  out += "\t\t}\n\t}\n}\n";
  return out;
}

// Set only when a scratch directory was made, so removeScratch leaves the build directory alone.
std::string scratchDirectory;

void removeScratch() {
  if (scratchDirectory.empty()) return;
  for (const char* name : meshNames) unlink((scratchDirectory + "/data/" + name).c_str());
  rmdir((scratchDirectory + "/data").c_str());
  rmdir(scratchDirectory.c_str());
}

// Makes the current directory one whose data/ holds the nine meshes.
// Returns where they come from.
const char* enterMeshDirectory() {
  // The first call that succeeds decides the directory and caches it, and later calls only change
  // into it again. origin stays null after a failure, so the next call tries afresh.
  static const char* origin = nullptr;
  static std::string directory;
  if (origin) {
    if (chdir(directory.c_str()) != 0) return "unavailable";
    return origin;
  }
  std::string build = buildDirectory();
  bool all = true;
  for (const char* name : meshNames) all = all && isFile(build + "/data/" + name);
  if (all) {
    directory = build;
    origin = "the show's meshes";
  } else {
    // mkdtemp replaces the trailing X characters in place and creates the directory, so scratch
    // then holds the real path.
    char scratch[] = "/tmp/kalvane-bench-XXXXXX";
    if (!mkdtemp(scratch)) return "unavailable";
    directory = scratch;
    scratchDirectory = directory;
    // The generated files and directories are removed at process exit, after the benchmarks that
    // read them have finished.
    atexit(removeScratch);
    mkdir((directory + "/data").c_str(), 0755);
    std::string threeDs = stand3ds(), ase = standAse();
    for (const char* name : meshNames) {
      // Names ending in .3ds get the binary sphere and the rest get the text one. Both are built
      // once, before the loop.
      std::string text = strstr(name, ".3ds") ? threeDs : ase;
      FILE* file = fopen((directory + "/data/" + name).c_str(), "wb");
      if (!file) return "unavailable";
      fwrite(text.data(), 1, text.size(), file);
      fclose(file);
    }
    origin = "stand-in spheres (no meshes in data/)";
  }
  if (chdir(directory.c_str()) != 0) return "unavailable";
  return origin;
}

// A context of its own unless one is still there: other benchmarks shut
// the platform down when they start.
bool startGL(int width, int height) {
  // An existing context is kept as it is; only without one is the platform reset and a new window
  // and context made at this size.
  if (!platformHasGLContext()) {
    benchCleanSlate();
    if (!platformInit(platformVirtual)) return false;
    if (!platformCreateWindow("kalvane bench", width, height, false)) return false;
    if (platformCreateGLContext() != 0) return false;
  }
  // Sizes and viewport are set in both cases, so a context left by another benchmark draws at this
  // size.
  screenWidth = width;
  screenHeight = height;
  glViewport(0, 0, width, height);
  return true;
}

// The 3DS reader's dots stay out of the report.
int savedStdout = -1;

void quietStdout() {
  fflush(stdout);
  // dup keeps the real stdout. If it fails, savedStdout stays -1 and restoreStdout only flushes.
  savedStdout = dup(1);
  // If /dev/null cannot be opened, the output stays where it was.
  FILE* sink = fopen("/dev/null", "w");
  if (sink) {
    dup2(fileno(sink), 1);
    fclose(sink);
  }
}

void restoreStdout() {
  // Flushing first sends anything still buffered for the null device there rather than into the
  // restored report.
  fflush(stdout);
  if (savedStdout < 0) return;
  dup2(savedStdout, 1);
  close(savedStdout);
  savedStdout = -1;
}

void BM_PrepareAssets640x480(benchmark::State& state) {
  if (!startGL(640, 480)) {
    state.SkipWithError("no GL");
    return;
  }
  state.SetLabel(enterMeshDirectory());
  quietStdout();
  for (auto _ : state) {
    // The 2D set-up is redone on every iteration, before each preparation.
    beginOrtho2D();
    prepareAssets();
    // Waiting for the GL makes the software renderer's work count in the timed part.
    glFinish();
    // Releasing meshes and textures is left out of the timing, yet it runs each time, so every
    // iteration prepares the assets again after they were freed.
    state.PauseTiming();
    releaseMeshLibrary();
    releaseTextureBank();
    state.ResumeTiming();
  }
  restoreStdout();
}
BENCHMARK(BM_PrepareAssets640x480)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_BuildTunnelMap(benchmark::State& state) {
  for (auto _ : state) {
    buildTunnelMap();
    // Reading one entry through DoNotOptimize keeps the compiler from dropping the build as
    // unused.
    benchmark::DoNotOptimize(tunnelMap[0x8080]);
  }
}
BENCHMARK(BM_BuildTunnelMap)->Unit(benchmark::kMillisecond);

void BM_ReadAllNineMeshes(benchmark::State& state) {
  platformInit(platformVirtual);  // a uv check's waits must not count
  state.SetLabel(enterMeshDirectory());
  quietStdout();
  for (auto _ : state) {
    readMeshLibrary();
    state.PauseTiming();
    // All nine meshes are freed outside the timing: the four .3ds files as TriMesh and the five
    // .ase files as AseMesh. Each timed read then begins after the previous one's meshes were
    // freed.
    for (TriMesh* mesh : {&meshPallo3ds, &meshLumppu3ds, &meshGridi3ds, &meshTube3ds}) freeTriMesh(mesh);
    for (AseMesh* mesh : {&meshPalloAse, &meshRatasAse, &meshSolmuAse, &meshPutkiAse, &meshTorAse})
      freeAseMesh(mesh);
    state.ResumeTiming();
  }
  restoreStdout();
}
BENCHMARK(BM_ReadAllNineMeshes)->Unit(benchmark::kMillisecond);

}  // namespace
