// The blob scene's own state: the white flash, the fade to black, the blob's
// motion and the rippled copy of the grid. Made at set-up; tests and
// benchmarks look at it between frames.
#pragma once

#include "mesh/mesh.h"

struct BlobState {
  float fadeAlpha;    // the white flash at the start, 1 down to 0
  float brightness;   // grey level of every colour; 0 at the end
  float swayPhase;    // radians: sideways and depth motion, a term of the ripple
  float bobPhase;     // radians: up and down, a term of the ripple
  float tumbleAngle;  // degrees about (1, 1, 0); moves the ripple along the grid
  float rollAngle;    // degrees about z
  MeshVertex* gridWork;  // rippled copy of the grid's vertices
};

extern BlobState blobState;

// The grid's vertices with the ripple of the current phases: the height (y)
// of vertex j rises by 0.5 (sin(cos(j / 8 + bob + 0.1 tumble) + sway) + 1).
void rippleGrid(const TriMesh& grid, MeshVertex* work, float swayPhase, float bobPhase, float tumbleAngle);
