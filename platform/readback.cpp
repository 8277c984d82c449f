#include "platform/readback.h"

#include "platform/glentry.h"

#include <SDL2/SDL.h>

#include <GL/gl.h>
#include <GL/glext.h>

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
// OpenGL ES reads RGBA only: the frame is read so and packed to RGB here.
bool readRgba = false;
std::vector<unsigned char> rgba;
GLuint buffers[bufferCount] = {0, 0, 0};
unsigned long long requested = 0, collected = 0;
std::vector<unsigned char> direct;
bool mapped = false;

// Pixel buffer objects mapped for reading: desktop GL 2.1 (OpenGL ES 2 has
// neither, and ES 3 maps only ranges).
bool hasBufferObjects() {
  if (!glVersionAtLeast(2, 1) && !glHasExtension("GL_ARB_pixel_buffer_object")) return false;
  return glEntry(&genBuffers, "glGenBuffers") && glEntry(&deleteBuffers, "glDeleteBuffers") &&
         glEntry(&bindBuffer, "glBindBuffer") && glEntry(&bufferData, "glBufferData") &&
         glEntry(&mapBuffer, "glMapBuffer") && glEntry(&unmapBuffer, "glUnmapBuffer");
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
  readRgba = glIsEs();
  useBuffers = queued && !readRgba && hasBufferObjects();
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
      if (readRgba) rgba.resize(size_t(width) * size_t(height) * 4);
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
  rgba.clear();
  rgba.shrink_to_fit();
  readRgba = false;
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
  } else if (readRgba) {
    glReadPixels(0, 0, readWidth, readHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    const unsigned char* from = rgba.data();
    unsigned char* to = direct.data();
    for (size_t n = size_t(readWidth) * size_t(readHeight); n > 0; --n, from += 4, to += 3) {
      to[0] = from[0];
      to[1] = from[1];
      to[2] = from[2];
    }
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
