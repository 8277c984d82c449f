// Any bytes through the 3DS reader, then every face the mesh library would
// draw read the way the display list compiler reads it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "mesh/mesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!file) return 0;
  TriMesh mesh = {};
  load3dsMeshFromStream(file, &mesh);
  fclose(file);

  volatile float sum = 0;
  for (int i = 0; i < mesh.vertexCount; ++i) sum = sum + mesh.vertices[i].u + mesh.vertices[i].z;
  for (int i = 0; i < mesh.faceCount; ++i) {
    if (!triFaceUsable(&mesh, i)) continue;
    const MeshFace& face = mesh.faces[i];
    for (int32_t corner : {face.a, face.b, face.c})
      sum = sum + mesh.vertices[corner].u + mesh.vertices[corner].v + mesh.vertices[corner].x;
  }
  freeTriMesh(&mesh);
  return 0;
}
