#include "render/view.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include "show/shell.h"
#include "mesh/library.h"
#include "mesh/tunnel.h"
#include "render/texturebank.h"

namespace {

// Scales for widths other than the four offered ones: 1/640 and 1/480 as
// floats.
const double unlistedScaleX = double(0.0015625f);
const double unlistedScaleY = double(0.0020833334f);

int truncateToInt(double value) {
  // Truncates toward zero; anything beyond what a pixel coordinate can be is
  // held at a far but harmless value.
  const double limit = 1 << 30;
  if (!(value > -limit)) return -(1 << 30);
  if (!(value < limit)) return 1 << 30;
  return int(value);
}

int mapToScreen(int64_t value, double unlistedScale) {
  switch (screenWidth) {
    case 640: return truncateToInt(double(value));
    // Arithmetic shift: negative values round toward minus infinity.
    case 320: return truncateToInt(double(value >> 1));
    case 800: return truncateToInt(double(value) * 1.25);
    case 1024: return truncateToInt(double(value) * 1.6);
    default: return truncateToInt(double(value) * unlistedScale);
  }
}

// A window with no height yet counts as one pixel high.
int viewHeight() { return screenHeight > 0 ? screenHeight : 1; }

}  // namespace

int virtualToScreenX(int64_t value) { return mapToScreen(value, double(screenWidth) * unlistedScaleX); }

int virtualToScreenY(int64_t value) { return mapToScreen(value, double(screenHeight) * unlistedScaleY); }

void drawTexturedRect(int x, int y, int w, int h, unsigned int texture) {
  // Right and bottom are scaled from x + w and y + h, not from the scaled
  // corner and size, so neighbouring rectangles meet without gaps.
  int left = virtualToScreenX(x);
  int top = virtualToScreenY(y);
  int right = virtualToScreenX(int64_t(x) + w);
  int bottom = virtualToScreenY(int64_t(y) + h);

  glBindTexture(GL_TEXTURE_2D, texture);
  glBegin(GL_QUADS);
  glTexCoord2f(0.0f, 0.0f);
  glVertex2i(left, top);
  glTexCoord2f(1.0f, 0.0f);
  glVertex2i(right, top);
  glTexCoord2f(1.0f, 1.0f);
  glVertex2i(right, bottom);
  glTexCoord2f(0.0f, 1.0f);
  glVertex2i(left, bottom);
  glEnd();
}

void beginOrtho2D() {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluOrtho2D(0, screenWidth, screenHeight, 0);
  glClear(GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatef(0.375f, 0.375f, 0.0f);
}

void setPerspective(float fovY) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(fovY, double(screenWidth) / double(viewHeight()), perspectiveNear, perspectiveFar);
  glMatrixMode(GL_MODELVIEW);
}

void setPerspectiveRange(float fovY, float zNear, float zFar) {
  int aspect = screenWidth / viewHeight();
  if (aspect < 1) aspect = 1;  // a window taller than wide
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(fovY, double(aspect), zNear, zFar);
  glMatrixMode(GL_MODELVIEW);
}

void prepareAssets() {
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  loadTextureBank();
  glEnable(GL_TEXTURE_2D);

  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClearDepth(1.0);
  glDepthFunc(GL_LESS);
  glEnable(GL_DEPTH_TEST);
  glShadeModel(GL_SMOOTH);

  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(45.0, double(screenWidth) / double(viewHeight()), perspectiveNear, perspectiveFar);
  glMatrixMode(GL_MODELVIEW);

  // The modelview still holds the banner's (0.375, 0.375, 0) translation, so
  // light 1 ends up at (0.375, 0.375, 5) in eye coordinates.
  const GLfloat ambient[] = {0.1f, 0.1f, 0.1f, 1.0f};
  const GLfloat diffuse[] = {0.4f, 0.4f, 0.4f, 1.0f};
  const GLfloat position[] = {0.0f, 0.0f, 5.0f, 1.0f};
  glLightfv(GL_LIGHT1, GL_AMBIENT, ambient);
  glLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse);
  glLightfv(GL_LIGHT1, GL_POSITION, position);
  glEnable(GL_LIGHT1);
  glEnable(GL_LIGHTING);
  glShadeModel(GL_FLAT);

  // Every blended draw adds source colour times source alpha.
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  glColor4f(1.0f, 1.0f, 1.0f, 0.5f);

  loadMeshLibrary();

  glEnable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_LINE_SMOOTH);
  glLineWidth(2.0f);
  glDisable(GL_CULL_FACE);
  glFrontFace(GL_CCW);

  buildTunnelMap();
}

void fillWindow() {
  glBegin(GL_QUADS);
  glVertex2i(0, 0);
  glVertex2i(screenWidth, 0);
  glVertex2i(screenWidth, screenHeight);
  glVertex2i(0, screenHeight);
  glEnd();
}
