// The mesh library: the show's meshes, read from data/ at start-up and
// compiled into display lists, each named after its data file. gridi.3ds has
// no list; its record is read directly.
#pragma once

#include "mesh/mesh.h"

extern TriMesh meshPallo3ds, meshLumppu3ds, meshGridi3ds, meshTube3ds;
extern AseMesh meshPalloAse, meshRatasAse, meshSolmuAse, meshPutkiAse, meshTorAse;

// Display lists: texture coordinates, positions and (pallo.ase, solmu.ase)
// normals; no colours, textures or state changes.
extern unsigned int listPallo3ds, listLumppu3ds, listTube3ds;
extern unsigned int listPalloAse, listSolmuAse, listRatasAse, listPutkiAse, listTorAse;

// Reads every mesh and compiles every list. Needs the GL context current.
// Leaves GL_VERTEX_ARRAY and GL_TEXTURE_COORD_ARRAY enabled and
// GL_NORMAL_ARRAY disabled.
void loadMeshLibrary();

// The reading half alone: the four 3DS files, then the five ASE files with
// their scales, from data/ (the current directory's, else the one beside the
// executable).
void readMeshLibrary();

// One list of GL_TRIANGLES: for each face in order, corners a, b, c, each
// texture coordinate before its vertex. Faces with a corner outside the
// vertex array are left out. Returns the list name.
unsigned int compileTriMeshList(const TriMesh* mesh);
// One list drawn from client arrays (contents taken at compile time). With
// withNormals set and normals present, the normal array is enabled and
// used; otherwise it is disabled and the current normal applies at call time.
// Faces with a corner outside the vertex array are left out.
unsigned int compileAseMeshList(const AseMesh* mesh, int withNormals);

// Frees the records and deletes the lists (tests and benchmarks).
void releaseMeshLibrary();
