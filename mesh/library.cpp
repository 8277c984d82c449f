/*
 * Reads the show's 3DS and ASE meshes into the global records, writes one stderr line for each
 * damaged file, and compiles most of them into GL display lists. readMeshLibrary fills the records
 * without touching GL. loadMeshLibrary calls it and then compiles the lists, so it needs a current
 * GL context. releaseMeshLibrary frees every record and deletes every list, setting each list name
 * back to zero.
 */
#include "mesh/library.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

TriMesh meshPallo3ds, meshLumppu3ds, meshGridi3ds, meshTube3ds;
AseMesh meshPalloAse, meshRatasAse, meshSolmuAse, meshPutkiAse, meshTorAse;

unsigned int listPallo3ds, listLumppu3ds, listTube3ds;
unsigned int listPalloAse, listSolmuAse, listRatasAse, listPutkiAse, listTorAse;

namespace {

// A damaged file is read as far as it goes and the show goes on with what
// it gave (nothing, for a missing file); one line on stderr says which file
// and what is wrong with it.
void reportDamage(const char* path, const char* kind, int faces, int facesDropped) {
  char what[512];
  // describeMeshDamage reads meshReadNotes, which the latest read overwrites, so this has to run
  // straight after the load of the same file.
  if (describeMeshDamage(kind, faces, facesDropped, what, sizeof what))
    fprintf(stderr, "kalvane: %s: %s\n", path, what);
}

void read3ds(const char* name, TriMesh* mesh) {
  char path[1024];
  // The path buffer filled here is the same one reportDamage later names in its line.
  load3dsMesh(platformDataPath(name, path, sizeof path), mesh);
  int dropped = 0;
  // triFaceUsable returns false for a face with any corner outside the vertex array; for example,
  // 12 such faces out of 500 is reported as "12 of 500 faces dropped".
  for (int i = 0; i < mesh->faceCount; ++i) dropped += !triFaceUsable(mesh, i);
  reportDamage(path, "3DS", mesh->faceCount, dropped);
}

void readAse(const char* name, AseMesh* mesh, float scale) {
  char path[1024];
  loadAseMesh(platformDataPath(name, path, sizeof path), mesh, scale);
  int dropped = 0;
  for (int i = 0; i < mesh->faceCount; ++i) dropped += !aseFaceUsable(mesh, i);
  reportDamage(path, "ASE", mesh->faceCount, dropped);
}

// A list name of zero means no list, so deleting it twice, or deleting a list that was never
// compiled, does nothing.
void deleteList(unsigned int* list) {
  if (*list) glDeleteLists(*list, 1);
  *list = 0;
}

}  // namespace

void readMeshLibrary() {
  read3ds("pallo.3ds", &meshPallo3ds);
  read3ds("lumppu.3ds", &meshLumppu3ds);
  read3ds("gridi.3ds", &meshGridi3ds);
  read3ds("tube.3ds", &meshTube3ds);
  readAse("pallo.ase", &meshPalloAse, 0.03f);
  readAse("ratas.ase", &meshRatasAse, 0.01f);
  readAse("solmu.ase", &meshSolmuAse, 1.0f);
  readAse("putki.ase", &meshPutkiAse, 0.01f);
  readAse("tor.ase", &meshTorAse, 0.01f);
}

unsigned int compileTriMeshList(const TriMesh* mesh) {
  unsigned int list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  glBegin(GL_TRIANGLES);
  for (int i = 0; i < mesh->faceCount; ++i) {
    // Skipping unusable faces keeps every vertices[corner] read below inside the array.
    if (!triFaceUsable(mesh, i)) continue;
    const MeshFace& face = mesh->faces[i];
    const int32_t corners[3] = {face.a, face.b, face.c};
    for (int32_t corner : corners) {
      const MeshVertex& v = mesh->vertices[corner];
      // glVertex3f emits the vertex with the current texture coordinate, so the coordinate has to
      // be set first.
      glTexCoord2f(v.u, v.v);
      glVertex3f(v.x, v.y, v.z);
    }
  }
  glEnd();
  glEndList();
  return list;
}

unsigned int compileAseMeshList(const AseMesh* mesh, int withNormals) {
  // Faces that point outside the arrays never reach the draw call.
  int usable = 0;
  for (int i = 0; i < mesh->faceCount; ++i) usable += aseFaceUsable(mesh, i);
  const int32_t* indices = mesh->indices;
  int32_t* kept = nullptr;
  // When every face is usable, the mesh's own index array is drawn as it is. When none is usable,
  // nothing is drawn.
  if (usable > 0 && usable < mesh->faceCount) {
    kept = static_cast<int32_t*>(malloc(size_t(usable) * 3 * sizeof(int32_t)));
    // If the allocation fails, usable drops to zero, the copy loop never runs because kept is
    // null, and the list is compiled empty.
    if (!kept) usable = 0;
    int n = 0;
    for (int i = 0; kept && i < mesh->faceCount; ++i) {
      if (!aseFaceUsable(mesh, i)) continue;
      // Usable faces are packed in order: if faces 0 and 2 of 3 are usable, kept holds their two
      // triples and the draw takes 6 indices.
      for (int k = 0; k < 3; ++k) kept[n * 3 + k] = mesh->indices[size_t(i) * 3 + k];
      ++n;
    }
    indices = kept;
  }

  unsigned int list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  // Normals need both the caller's flag and a normal array in the mesh.
  bool normals = withNormals && mesh->normals;
  if (normals) glEnableClientState(GL_NORMAL_ARRAY);
  else glDisableClientState(GL_NORMAL_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, mesh->positions);
  glTexCoordPointer(2, GL_FLOAT, 0, mesh->texCoords);
  if (normals) glNormalPointer(GL_FLOAT, 0, mesh->normals);
  // In GL_COMPILE mode glDrawElements copies the array data into the list, so kept can be freed
  // once glEndList returns.
  if (usable > 0) glDrawElements(GL_TRIANGLES, usable * 3, GL_UNSIGNED_INT, indices);
  glEndList();
  free(kept);
  return list;
}

void loadMeshLibrary() {
  readMeshLibrary();

  // gridi.3ds is read but not compiled into a list.
  listPallo3ds = compileTriMeshList(&meshPallo3ds);
  listLumppu3ds = compileTriMeshList(&meshLumppu3ds);
  listTube3ds = compileTriMeshList(&meshTube3ds);

  listPalloAse = compileAseMeshList(&meshPalloAse, 1);
  listSolmuAse = compileAseMeshList(&meshSolmuAse, 1);
  listRatasAse = compileAseMeshList(&meshRatasAse, 0);
  listPutkiAse = compileAseMeshList(&meshPutkiAse, 0);
  listTorAse = compileAseMeshList(&meshTorAse, 0);
}

void releaseMeshLibrary() {
  TriMesh* triMeshes[] = {&meshPallo3ds, &meshLumppu3ds, &meshGridi3ds, &meshTube3ds};
  AseMesh* aseMeshes[] = {&meshPalloAse, &meshRatasAse, &meshSolmuAse, &meshPutkiAse, &meshTorAse};
  for (TriMesh* mesh : triMeshes) freeTriMesh(mesh);
  for (AseMesh* mesh : aseMeshes) freeAseMesh(mesh);
  unsigned int* lists[] = {&listPallo3ds, &listLumppu3ds, &listTube3ds, &listPalloAse,
                           &listSolmuAse, &listRatasAse, &listPutkiAse, &listTorAse};
  for (unsigned int* list : lists) deleteList(list);
}
