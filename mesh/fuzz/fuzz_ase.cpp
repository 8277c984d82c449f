// Any text through the ASE reader, then what a display list would take: the
// ends of the per-vertex arrays and the corners of every usable face.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "mesh/mesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Meshes up to 16 MB: large enough for counts far beyond the lines an
  // input holds, small enough that no input costs more than a millisecond or
  // so. The refusal above the limit is the same path at any limit.
  aseMaximumBytes = int64_t(16) << 20;
  if (size == 0) return 0;
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (!file) return 0;
  AseMesh mesh = {};
  loadAseMeshFromStream(file, &mesh, 0.01f);
  fclose(file);

  // The first and last entry of each per-vertex array: an array shorter
  // than its count shows at its end. (Counts may run to millions with a few
  // lines given, so the whole arrays are not walked.)
  volatile float sum = 0;
  if (mesh.vertexCount > 0) {
    for (size_t i : {size_t(0), size_t(mesh.vertexCount) - 1}) {
      sum = sum + mesh.positions[i * 3] + mesh.positions[i * 3 + 2];
      sum = sum + mesh.texCoords[i * 2] + mesh.texCoords[i * 2 + 1];
      if (mesh.hasNormals) sum = sum + mesh.normals[i * 3] + mesh.normals[i * 3 + 2];
    }
  }
  // Every usable face among the first 512 and the last one (faces at other
  // indices are written by the same lines, whose writes ASan watches).
  for (int i = 0; i < mesh.faceCount; ++i) {
    if (i == 512 && i < mesh.faceCount - 1) i = mesh.faceCount - 1;
    if (!aseFaceUsable(&mesh, i)) continue;
    for (int k = 0; k < 3; ++k) sum = sum + mesh.positions[size_t(mesh.indices[size_t(i) * 3 + k]) * 3];
  }
  freeAseMesh(&mesh);
  return 0;
}
