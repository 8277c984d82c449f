// Scene: flickering blob and rippling grid, from order 6 to order 12. A blob
// tumbles over a backdrop, flickering every frame between an opaque and an
// additive look and between two textures; a faint grid ripples over the
// whole view. A white flash opens the scene; from order 10, row 33 it fades
// to black.
#include "scenes/blob.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>

#include "show/shell.h"
#include "mesh/library.h"
#include "render/texturebank.h"
#include "render/view.h"
#include "scenes/scenes.h"

BlobState blobState;

void rippleGrid(const TriMesh& grid, MeshVertex* work, float swayPhase, float bobPhase, float tumbleAngle) {
  for (int32_t j = 0; j < grid.vertexCount; ++j) {
    work[j] = grid.vertices[j];
    // Eight consecutive vertices share one phase; the offset is 0..1.
    uint32_t k = uint32_t(j) / 8u;
    double wave = sin(cos(double(k) + bobPhase + 0.1 * tumbleAngle) + swayPhase);
    work[j].y = float(grid.vertices[j].y + 0.5 * (wave + 1.0));
  }
}

namespace {

BlobState& s = blobState;

void setUp() {
  s.gridWork = static_cast<MeshVertex*>(calloc(size_t(meshGridi3ds.vertexCount), sizeof(MeshVertex)));
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glEnable(GL_LINE_SMOOTH);
  glLineWidth(1.0f);
  s.fadeAlpha = 1.0f;
  s.brightness = 1.0f;
  s.swayPhase = 0.0f;
  s.bobPhase = 0.0f;
  s.tumbleAngle = 0.0f;
  s.rollAngle = 0.0f;
}

void step() {
  if (s.fadeAlpha > 0.0f) s.fadeAlpha -= 0.0004f;
  // The steps see this frame's own position.
  bool fading = musicOrder > 10 || (musicOrder == 10 && musicRow > 32);
  if (fading && s.brightness > 0.0f) s.brightness -= 0.0004f;
  s.swayPhase += 0.0005f;
  s.bobPhase += 0.0003f;
  s.tumbleAngle += 0.05f;
  s.rollAngle += 0.024f;
}

void drawBlob(float b) {
  setPerspective(105.0f);

  // Two draws every frame: the look, then the texture.
  if (demo::rand() < 16383) {
    glEnable(GL_CULL_FACE);  // opaque, depth-tested
    glEnable(GL_DEPTH_TEST);
  } else {
    glEnable(GL_BLEND);  // added to the picture
  }
  if (demo::rand() % 10 <= 5) glBindTexture(GL_TEXTURE_2D, texture113);
  else glBindTexture(GL_TEXTURE_2D, texture149);

  // Texture coordinates from eye-space x and y (the GL's default planes).
  glEnable(GL_TEXTURE_GEN_S);
  glEnable(GL_TEXTURE_GEN_T);
  glEnable(GL_NORMALIZE);

  glLoadIdentity();
  glColor4f(b, b, b, 0.2f);
  double sway = s.swayPhase;
  glTranslatef(float(1.2 * sin(sway)), float(1.2 * cos(double(s.bobPhase))), float(0.5 * cos(sin(sway)) - 2.5));
  glRotatef(-s.tumbleAngle, 1.0f, 1.0f, 0.0f);
  glRotatef(-s.rollAngle, 0.0f, 0.0f, 1.0f);
  glCallList(listLumppu3ds);

  // The wireframe over it, with the same depth and blend state.
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  glColor4f(b, b, b, 0.2f);
  glCallList(listLumppu3ds);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

  glEnable(GL_TEXTURE_2D);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
}

void drawGrid(float b) {
  const TriMesh& grid = meshGridi3ds;
  rippleGrid(grid, s.gridWork, s.swayPhase, s.bobPhase, s.tumbleAngle);

  glEnable(GL_BLEND);
  glBindTexture(GL_TEXTURE_2D, texture136);
  glColor4f(b, b, b, 0.1f);
  glLoadIdentity();
  glTranslatef(0.0f, 0.0f, -1.5f);
  glRotatef(90.0f, 1.0f, 0.0f, 0.0f);
  // Texture generation is still on: the u, v given here have no effect.
  glBegin(GL_TRIANGLES);
  for (int32_t f = 0; f < grid.faceCount; ++f) {
    if (!triFaceUsable(&grid, f)) continue;
    const int32_t corners[3] = {grid.faces[f].a, grid.faces[f].b, grid.faces[f].c};
    for (int32_t corner : corners) {
      const MeshVertex& v = s.gridWork[corner];
      glTexCoord2f(v.u, v.v);
      glVertex3f(v.x, v.y, v.z);
    }
  }
  glEnd();

  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
}

void render() {
  float b = s.brightness;
  glColor3f(0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

  glDisable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  beginOrtho2D();
  glColor3f(b, b, b);
  drawTexturedRect(0, 65, 640, 350, texture108);

  drawBlob(b);
  drawGrid(b);

  if (s.fadeAlpha > 0.0f) {
    beginOrtho2D();
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glColor4f(b, b, b, s.fadeAlpha);
    fillWindow();
  }
}

void release() {
  free(s.gridWork);
  s.gridWork = nullptr;
}

}  // namespace

const SceneLoop blobLoop = {"blob", readBeforePump, 0, 12, setUp, step, nullptr, render,
                            nullptr, nullptr,       nullptr, release};

int blobScene() { return runScene(blobLoop); }
