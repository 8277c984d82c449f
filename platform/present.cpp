#include "platform/present.h"

#include "platform/glentry.h"

#include <SDL2/SDL.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>

namespace {

PFNGLGENFRAMEBUFFERSPROC genFramebuffers = nullptr;
PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers = nullptr;
PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = nullptr;
PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus = nullptr;
PFNGLGENRENDERBUFFERSPROC genRenderbuffers = nullptr;
PFNGLDELETERENDERBUFFERSPROC deleteRenderbuffers = nullptr;
PFNGLBINDRENDERBUFFERPROC bindRenderbuffer = nullptr;
PFNGLRENDERBUFFERSTORAGEPROC renderbufferStorage = nullptr;
PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer = nullptr;
PFNGLFRAMEBUFFERTEXTURE2DPROC framebufferTexture2D = nullptr;

GLuint framebuffer = 0;
GLuint depthRenderbuffer = 0;
GLuint colourTexture = 0;  // the picture, drawn scaled as a texture
int pictureWidth = 0, pictureHeight = 0;

bool es = false;  // the context is OpenGL ES

// Framebuffer objects: core in OpenGL ES 2 and desktop GL 3.0, before that
// an extension with the same entry points under other names.
bool loadEntryPoints() {
  es = glIsEs();
  bool offered = es || glVersionAtLeast(3, 0) || glHasExtension("GL_ARB_framebuffer_object") ||
                 glHasExtension("GL_EXT_framebuffer_object");
  if (!offered) return false;
  return glEntry(&genFramebuffers, "glGenFramebuffers", "glGenFramebuffersEXT") &&
         glEntry(&deleteFramebuffers, "glDeleteFramebuffers", "glDeleteFramebuffersEXT") &&
         glEntry(&bindFramebuffer, "glBindFramebuffer", "glBindFramebufferEXT") &&
         glEntry(&checkFramebufferStatus, "glCheckFramebufferStatus", "glCheckFramebufferStatusEXT") &&
         glEntry(&genRenderbuffers, "glGenRenderbuffers", "glGenRenderbuffersEXT") &&
         glEntry(&deleteRenderbuffers, "glDeleteRenderbuffers", "glDeleteRenderbuffersEXT") &&
         glEntry(&bindRenderbuffer, "glBindRenderbuffer", "glBindRenderbufferEXT") &&
         glEntry(&renderbufferStorage, "glRenderbufferStorage", "glRenderbufferStorageEXT") &&
         glEntry(&framebufferRenderbuffer, "glFramebufferRenderbuffer", "glFramebufferRenderbufferEXT") &&
         glEntry(&framebufferTexture2D, "glFramebufferTexture2D", "glFramebufferTexture2DEXT");
}

}  // namespace

PresentArea presentArea(int screenW, int screenH, int pictureW, int pictureH) {
  if (screenW <= 0 || screenH <= 0 || pictureW <= 0 || pictureH <= 0) return {0, 0, 0, 0};
  int64_t sw = screenW, sh = screenH, pw = pictureW, ph = pictureH;
  PresentArea area;
  if (sw * ph > sh * pw) {
    // Wider than the picture: bars at the sides.
    area.height = screenH;
    area.width = int((sh * pw + ph / 2) / ph);
  } else {
    area.width = screenW;
    area.height = int((sw * ph + pw / 2) / pw);
  }
  if (area.width > screenW) area.width = screenW;
  if (area.height > screenH) area.height = screenH;
  area.x = (screenW - area.width) / 2;
  area.y = (screenH - area.height) / 2;
  return area;
}

bool presentStart(int width, int height) {
  presentStop();
  if (width <= 0 || height <= 0 || !loadEntryPoints()) return false;
  GLint colourBits[4] = {0, 0, 0, 0}, depthBits = 0;
  glGetIntegerv(GL_RED_BITS, &colourBits[0]);
  glGetIntegerv(GL_ALPHA_BITS, &colourBits[3]);
  glGetIntegerv(GL_DEPTH_BITS, &depthBits);
  // As deep as the window's own buffers, so depth tests and blending come
  // out the same as they would drawn straight into the window.
  bool shallow = colourBits[0] > 0 && colourBits[0] <= 5;
  GLenum colourFormat = colourBits[3] > 0 ? GL_RGBA8 : (shallow ? GL_RGB5 : GL_RGB8);
  GLenum pixelFormat = GL_RGB, pixelType = GL_UNSIGNED_BYTE;
  GLenum depthFormat = depthBits > 16 ? GL_DEPTH_COMPONENT24 : GL_DEPTH_COMPONENT16;
  if (es) {
    // OpenGL ES 2 sizes a texture by its format and type alone, and its
    // depth buffers are 16 bits unless 24 are offered.
    pixelFormat = colourBits[3] > 0 ? GL_RGBA : GL_RGB;
    pixelType = shallow && colourBits[3] == 0 ? GL_UNSIGNED_SHORT_5_6_5 : GL_UNSIGNED_BYTE;
    colourFormat = pixelFormat;
    if (depthBits > 16 && !glHasExtension("GL_OES_depth24")) depthFormat = GL_DEPTH_COMPONENT16;
  }

  while (glGetError() != GL_NO_ERROR) {
  }
  // Made while the window's own framebuffer is bound: the texture binding
  // the scenes find is the GL's initial one, and stays so.
  GLint boundTexture = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundTexture);
  glGenTextures(1, &colourTexture);
  glBindTexture(GL_TEXTURE_2D, colourTexture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GLint(colourFormat), width, height, 0, pixelFormat, pixelType, nullptr);
  glBindTexture(GL_TEXTURE_2D, GLuint(boundTexture));
  genRenderbuffers(1, &depthRenderbuffer);
  bindRenderbuffer(GL_RENDERBUFFER, depthRenderbuffer);
  renderbufferStorage(GL_RENDERBUFFER, depthFormat, width, height);
  bindRenderbuffer(GL_RENDERBUFFER, 0);
  genFramebuffers(1, &framebuffer);
  bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colourTexture, 0);
  framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthRenderbuffer);
  bool complete = checkFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  if (glGetError() != GL_NO_ERROR || !complete) {
    bindFramebuffer(GL_FRAMEBUFFER, 0);
    presentStop();
    return false;
  }
  pictureWidth = width;
  pictureHeight = height;
  // A new window of this size: viewport and scissor box cover all of it,
  // and its buffers start black.
  glViewport(0, 0, width, height);
  glScissor(0, 0, width, height);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  return true;
}

void presentStop() {
  if (framebuffer) {
    bindFramebuffer(GL_FRAMEBUFFER, 0);
    deleteFramebuffers(1, &framebuffer);
    framebuffer = 0;
  }
  if (depthRenderbuffer) {
    deleteRenderbuffers(1, &depthRenderbuffer);
    depthRenderbuffer = 0;
  }
  if (colourTexture) {
    glDeleteTextures(1, &colourTexture);
    colourTexture = 0;
  }
  pictureWidth = pictureHeight = 0;
}

bool presentActive() { return framebuffer != 0; }

void presentSize(int* width, int* height) {
  *width = pictureWidth;
  *height = pictureHeight;
}

void presentFrame(int windowWidth, int windowHeight) {
  if (!framebuffer || windowWidth <= 0 || windowHeight <= 0) return;
  PresentArea area = presentArea(windowWidth, windowHeight, pictureWidth, pictureHeight);
  // GL counts rows from the bottom.
  int bottom = windowHeight - area.y - area.height;

  // Everything the copy touches goes back as it was: the attributes on the
  // GL's own stack, the three matrices by value (the scenes may be using
  // their stacks).
  GLfloat matrices[3][16];
  const GLenum matrixModes[3] = {GL_PROJECTION, GL_MODELVIEW, GL_TEXTURE};
  const GLenum matrixNames[3] = {GL_PROJECTION_MATRIX, GL_MODELVIEW_MATRIX, GL_TEXTURE_MATRIX};
  for (int i = 0; i < 3; ++i) glGetFloatv(matrixNames[i], matrices[i]);
  glPushAttrib(GL_ALL_ATTRIB_BITS);

  bindFramebuffer(GL_FRAMEBUFFER, 0);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(0, 0, 0, 0);
  // Black bars. One clear of the whole window is cheaper than clearing the
  // bars alone through scissor boxes (on the software renderer 0.4 ms less
  // a frame at 1920x1080); the picture then covers the rest.
  glDisable(GL_SCISSOR_TEST);
  glClear(GL_COLOR_BUFFER_BIT);

  // The picture: one textured quad over the area, nothing but the texture.
  static const GLenum off[] = {GL_BLEND,        GL_DEPTH_TEST,   GL_LIGHTING,      GL_FOG,
                               GL_CULL_FACE,    GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_STENCIL_TEST, GL_DITHER,
                               GL_ALPHA_TEST,   GL_COLOR_LOGIC_OP, GL_TEXTURE_1D,   GL_TEXTURE_GEN_Q, GL_TEXTURE_GEN_R,
                               GL_POLYGON_STIPPLE, GL_POLYGON_SMOOTH, GL_CLIP_PLANE0, GL_CLIP_PLANE1, GL_CLIP_PLANE2,
                               GL_CLIP_PLANE3, GL_CLIP_PLANE4,  GL_CLIP_PLANE5};
  // Of these the show turns on only the first seven; the GL 1.1 layer over
  // OpenGL ES knows no more than those.
  const size_t offCount = es ? 7 : sizeof off / sizeof off[0];
  for (size_t i = 0; i < offCount; ++i) glDisable(off[i]);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glViewport(area.x, bottom, area.width, area.height);
  for (GLenum m : matrixModes) {
    glMatrixMode(m);
    glLoadIdentity();
  }
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, colourTexture);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex2f(-1, -1);
  glTexCoord2f(1, 0);
  glVertex2f(1, -1);
  glTexCoord2f(1, 1);
  glVertex2f(1, 1);
  glTexCoord2f(0, 1);
  glVertex2f(-1, 1);
  glEnd();

  // Back to the picture's framebuffer before the attributes come off the
  // stack: its draw buffer is among them.
  bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  for (int i = 0; i < 3; ++i) {
    glMatrixMode(matrixModes[i]);
    glLoadMatrixf(matrices[i]);
  }
  glPopAttrib();
}
