#include "platform/readback.h"

#include <SDL2/SDL.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

const int bufferCount = 3;

PFNGLGENBUFFERSPROC genBuffers = nullptr;
PFNGLDELETEBUFFERSPROC deleteBuffers = nullptr;
PFNGLBINDBUFFERPROC bindBuffer = nullptr;
PFNGLBUFFERDATAPROC bufferData = nullptr;
PFNGLMAPBUFFERPROC mapBuffer = nullptr;
PFNGLUNMAPBUFFERPROC unmapBuffer = nullptr;

int readWidth = 0, readHeight = 0;
bool useBuffers = false;
GLuint buffers[bufferCount] = {0, 0, 0};
unsigned long long requested = 0, collected = 0;
std::vector<unsigned char> direct;
bool mapped = false;

bool hasBufferObjects() {
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  int major = 0, minor = 0;
  bool recent = version && sscanf(version, "%d.%d", &major, &minor) == 2 && (major > 2 || (major == 2 && minor >= 1));
  bool extension = extensions && strstr(extensions, "GL_ARB_pixel_buffer_object");
  if (!recent && !extension) return false;
  genBuffers = reinterpret_cast<PFNGLGENBUFFERSPROC>(SDL_GL_GetProcAddress("glGenBuffers"));
  deleteBuffers = reinterpret_cast<PFNGLDELETEBUFFERSPROC>(SDL_GL_GetProcAddress("glDeleteBuffers"));
  bindBuffer = reinterpret_cast<PFNGLBINDBUFFERPROC>(SDL_GL_GetProcAddress("glBindBuffer"));
  bufferData = reinterpret_cast<PFNGLBUFFERDATAPROC>(SDL_GL_GetProcAddress("glBufferData"));
  mapBuffer = reinterpret_cast<PFNGLMAPBUFFERPROC>(SDL_GL_GetProcAddress("glMapBuffer"));
  unmapBuffer = reinterpret_cast<PFNGLUNMAPBUFFERPROC>(SDL_GL_GetProcAddress("glUnmapBuffer"));
  return genBuffers && deleteBuffers && bindBuffer && bufferData && mapBuffer && unmapBuffer;
}

size_t frameBytes() { return size_t(readWidth) * size_t(readHeight) * 3; }

// The show never binds a pack buffer, but leave the binding as found.
GLint packBinding() {
  GLint bound = 0;
  glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &bound);
  return bound;
}

}  // namespace

bool readbackStart(int width, int height, bool queued) {
  readbackStop();
  if (width <= 0 || height <= 0) return false;
  readWidth = width;
  readHeight = height;
  useBuffers = queued && hasBufferObjects();
  if (useBuffers) {
    // (A buffer the driver cannot allocate shows later as a failed map.)
    GLint before = packBinding();
    genBuffers(bufferCount, buffers);
    for (GLuint b : buffers) {
      bindBuffer(GL_PIXEL_PACK_BUFFER, b);
      bufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(frameBytes()), nullptr, GL_STREAM_READ);
    }
    bindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(before));
  }
  if (!useBuffers) {
    try {
      direct.resize(frameBytes());
    } catch (const std::bad_alloc&) {
      readWidth = readHeight = 0;
      return false;
    }
  }
  return true;
}

void readbackStop() {
  if (useBuffers) {
    if (mapped) readbackRelease();
    deleteBuffers(bufferCount, buffers);
    memset(buffers, 0, sizeof buffers);
  }
  useBuffers = false;
  mapped = false;
  direct.clear();
  direct.shrink_to_fit();
  requested = collected = 0;
  readWidth = readHeight = 0;
}

bool readbackQueued() { return useBuffers; }

void readbackRequest() {
  if (readWidth == 0 || readbackPending() > readbackDepth()) return;
  GLint alignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  if (useBuffers) {
    GLint before = packBinding();
    bindBuffer(GL_PIXEL_PACK_BUFFER, buffers[requested % bufferCount]);
    glReadPixels(0, 0, readWidth, readHeight, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    bindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(before));
  } else {
    glReadPixels(0, 0, readWidth, readHeight, GL_RGB, GL_UNSIGNED_BYTE, direct.data());
  }
  glPixelStorei(GL_PACK_ALIGNMENT, alignment);
  ++requested;
}

int readbackPending() { return int(requested - collected); }

int readbackDepth() { return useBuffers ? bufferCount - 1 : 0; }

const unsigned char* readbackCollect() {
  if (readbackPending() == 0 || mapped) return nullptr;
  if (!useBuffers) {
    mapped = true;
    return direct.data();
  }
  GLint before = packBinding();
  bindBuffer(GL_PIXEL_PACK_BUFFER, buffers[collected % bufferCount]);
  void* pixels = mapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY);
  bindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(before));
  if (!pixels) {
    ++collected;  // lost; the caller reports it
    return nullptr;
  }
  mapped = true;
  return static_cast<const unsigned char*>(pixels);
}

void readbackRelease() {
  if (!mapped) return;
  if (useBuffers) {
    GLint before = packBinding();
    bindBuffer(GL_PIXEL_PACK_BUFFER, buffers[collected % bufferCount]);
    unmapBuffer(GL_PIXEL_PACK_BUFFER);
    bindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(before));
  }
  mapped = false;
  ++collected;
}
