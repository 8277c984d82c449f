#include "platform/present.h"

#include <SDL2/SDL.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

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
PFNGLBLITFRAMEBUFFERPROC blitFramebuffer = nullptr;

GLuint framebuffer = 0;
GLuint renderbuffers[2] = {0, 0};  // colour, depth
int pictureWidth = 0, pictureHeight = 0;

template <typename T>
bool load(T* entry, const char* name, const char* extName) {
  *entry = reinterpret_cast<T>(SDL_GL_GetProcAddress(name));
  if (!*entry) *entry = reinterpret_cast<T>(SDL_GL_GetProcAddress(extName));
  return *entry != nullptr;
}

bool hasExtension(const char* name) {
  const char* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  if (!all) return false;
  size_t length = strlen(name);
  for (const char* p = strstr(all, name); p; p = strstr(p + length, name)) {
    if ((p == all || p[-1] == ' ') && (p[length] == ' ' || p[length] == 0)) return true;
  }
  return false;
}

// Framebuffer objects and blits: core since GL 3.0, before that two
// extensions with the same entry points under other names.
bool loadEntryPoints() {
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  int major = version ? atoi(version) : 0;
  bool offered = major >= 3 || hasExtension("GL_ARB_framebuffer_object") ||
                 (hasExtension("GL_EXT_framebuffer_object") && hasExtension("GL_EXT_framebuffer_blit"));
  if (!offered) return false;
  return load(&genFramebuffers, "glGenFramebuffers", "glGenFramebuffersEXT") &&
         load(&deleteFramebuffers, "glDeleteFramebuffers", "glDeleteFramebuffersEXT") &&
         load(&bindFramebuffer, "glBindFramebuffer", "glBindFramebufferEXT") &&
         load(&checkFramebufferStatus, "glCheckFramebufferStatus", "glCheckFramebufferStatusEXT") &&
         load(&genRenderbuffers, "glGenRenderbuffers", "glGenRenderbuffersEXT") &&
         load(&deleteRenderbuffers, "glDeleteRenderbuffers", "glDeleteRenderbuffersEXT") &&
         load(&bindRenderbuffer, "glBindRenderbuffer", "glBindRenderbufferEXT") &&
         load(&renderbufferStorage, "glRenderbufferStorage", "glRenderbufferStorageEXT") &&
         load(&framebufferRenderbuffer, "glFramebufferRenderbuffer", "glFramebufferRenderbufferEXT") &&
         load(&blitFramebuffer, "glBlitFramebuffer", "glBlitFramebufferEXT");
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
  GLenum colourFormat = colourBits[3] > 0 ? GL_RGBA8 : (colourBits[0] > 0 && colourBits[0] <= 5 ? GL_RGB5 : GL_RGB8);
  GLenum depthFormat = depthBits > 16 ? GL_DEPTH_COMPONENT24 : GL_DEPTH_COMPONENT16;

  while (glGetError() != GL_NO_ERROR) {
  }
  genRenderbuffers(2, renderbuffers);
  bindRenderbuffer(GL_RENDERBUFFER, renderbuffers[0]);
  renderbufferStorage(GL_RENDERBUFFER, colourFormat, width, height);
  bindRenderbuffer(GL_RENDERBUFFER, renderbuffers[1]);
  renderbufferStorage(GL_RENDERBUFFER, depthFormat, width, height);
  bindRenderbuffer(GL_RENDERBUFFER, 0);
  genFramebuffers(1, &framebuffer);
  bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffers[0]);
  framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffers[1]);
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
  if (renderbuffers[0] || renderbuffers[1]) {
    deleteRenderbuffers(2, renderbuffers);
    renderbuffers[0] = renderbuffers[1] = 0;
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

  // What the copy and the clears depend on, to be put back after.
  GLboolean scissorOn = glIsEnabled(GL_SCISSOR_TEST);
  GLint scissorBox[4];
  GLfloat clearColour[4];
  GLboolean colourMask[4];
  glGetIntegerv(GL_SCISSOR_BOX, scissorBox);
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour);
  glGetBooleanv(GL_COLOR_WRITEMASK, colourMask);

  bindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(0, 0, 0, 0);
  // The bars only: the picture covers the rest.
  glEnable(GL_SCISSOR_TEST);
  if (area.x > 0) {
    glScissor(0, 0, area.x, windowHeight);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(area.x + area.width, 0, windowWidth - area.x - area.width, windowHeight);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  if (area.y > 0 || bottom > 0) {
    glScissor(0, 0, windowWidth, bottom);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(0, bottom + area.height, windowWidth, area.y);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  glDisable(GL_SCISSOR_TEST);
  blitFramebuffer(0, 0, pictureWidth, pictureHeight, area.x, bottom, area.x + area.width, bottom + area.height,
                  GL_COLOR_BUFFER_BIT, GL_LINEAR);
  bindFramebuffer(GL_FRAMEBUFFER, framebuffer);

  if (scissorOn) glEnable(GL_SCISSOR_TEST);
  glScissor(scissorBox[0], scissorBox[1], scissorBox[2], scissorBox[3]);
  glClearColor(clearColour[0], clearColour[1], clearColour[2], clearColour[3]);
  glColorMask(colourMask[0], colourMask[1], colourMask[2], colourMask[3]);
}
