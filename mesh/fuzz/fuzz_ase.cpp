// Any text through the ASE reader, then every array entry a display list
// would take: all per-vertex arrays whole, and the corners of usable faces.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "mesh/mesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (!file) return 0;
  AseMesh mesh = {};
  loadAseMeshFromStream(file, &mesh, 0.01f);
  fclose(file);

  volatile float sum = 0;
  for (int i = 0; i < mesh.vertexCount; ++i) {
    sum = sum + mesh.positions[i * 3 + 2] + mesh.texCoords[i * 2 + 1];
    if (mesh.hasNormals) sum = sum + mesh.normals[i * 3 + 2];
  }
  for (int i = 0; i < mesh.faceCount; ++i) {
    if (!aseFaceUsable(&mesh, i)) continue;
    for (int k = 0; k < 3; ++k) sum = sum + mesh.positions[mesh.indices[i * 3 + k] * 3];
  }
  freeAseMesh(&mesh);
  return 0;
}
