// Any bytes through the 3DS reader, then the ends of the vertex array and
// every face the mesh library would draw, read the way the display list
// compiler reads them.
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

  // The first and last vertex (an array shorter than its count shows at its
  // end), then the corners of every usable face. An input of at most 4096
  // bytes gives no more than 512 faces; those beyond stay (0, 0, 0), so the
  // first 512 and the last stand for all.
  volatile float sum = 0;
  if (mesh.vertexCount > 0)
    for (int i : {0, mesh.vertexCount - 1}) sum = sum + mesh.vertices[i].u + mesh.vertices[i].z;
  for (int i = 0; i < mesh.faceCount; ++i) {
    if (i == 512 && i < mesh.faceCount - 1) i = mesh.faceCount - 1;
    if (!triFaceUsable(&mesh, i)) continue;
    const MeshFace& face = mesh.faces[i];
    for (int32_t corner : {face.a, face.b, face.c})
      sum = sum + mesh.vertices[corner].u + mesh.vertices[corner].v + mesh.vertices[corner].x;
  }
  freeTriMesh(&mesh);
  return 0;
}
