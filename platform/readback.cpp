#include "platform/readback.h"

#include "platform/glentry.h"

#include <SDL2/SDL.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

const int bufferCount = 3;
// GL_CONTEXT_LOST (desktop GL 4.5, GL_KHR_robustness) and WebGL's own code.
const GLenum contextLost = 0x0507;
const GLenum webglContextLost = 0x9242;
// Bounds the draining of errors: a GL keeps a handful at most.
const int mostErrors = 32;
const GLenum mapFailed = ~GLenum(0);  // (no GL error: the map itself failed)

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
// What each read in flight met (GL_NO_ERROR when it went well), by its
// buffer; and what the read last collected met.
GLenum readError[bufferCount] = {GL_NO_ERROR, GL_NO_ERROR, GL_NO_ERROR};
GLenum lastError = GL_NO_ERROR;

bool isLost(GLenum error) { return error == contextLost || error == webglContextLost; }

// Takes every error the GL holds; the first one, or a lost context before
// any other, is the answer.
GLenum takeErrors() {
  GLenum first = GL_NO_ERROR;
  for (int i = 0; i < mostErrors; ++i) {
    GLenum error = glGetError();
    if (error == GL_NO_ERROR) break;
    if (first == GL_NO_ERROR || (isLost(error) && !isLost(first))) first = error;
  }
  return first;
}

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
  for (GLenum& error : readError) error = GL_NO_ERROR;
  lastError = GL_NO_ERROR;
  readWidth = readHeight = 0;
}

bool readbackQueued() { return useBuffers; }

void readbackRequest() {
  if (readWidth == 0 || readbackPending() > readbackDepth()) return;
  // Errors the show's drawing left are not this read's; a lost context
  // among them is.
  GLenum before = takeErrors();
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
  GLenum error = takeErrors();
  readError[requested % bufferCount] = isLost(before) ? before : error;
  ++requested;
}

int readbackPending() { return int(requested - collected); }

int readbackDepth() { return useBuffers ? bufferCount - 1 : 0; }

const unsigned char* readbackCollect() {
  if (readbackPending() == 0 || mapped) return nullptr;
  GLenum& error = readError[collected % bufferCount];
  if (error != GL_NO_ERROR) {
    // The pixels there are an older frame's, or nothing.
    lastError = error;
    error = GL_NO_ERROR;
    ++collected;
    return nullptr;
  }
  if (!useBuffers) {
    mapped = true;
    return direct.data();
  }
  GLint before = packBinding();
  bindBuffer(GL_PIXEL_PACK_BUFFER, buffers[collected % bufferCount]);
  void* pixels = mapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY);
  bindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(before));
  if (!pixels) {
    GLenum why = takeErrors();
    lastError = why != GL_NO_ERROR ? why : mapFailed;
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

std::string readbackFailure() {
  if (isLost(lastError)) return "the GL lost its context";
  if (lastError == mapFailed) return "the GL could not map the frame's pixel buffer";
  const char* name = nullptr;
  switch (lastError) {
    case GL_INVALID_ENUM: name = "GL_INVALID_ENUM"; break;
    case GL_INVALID_VALUE: name = "GL_INVALID_VALUE"; break;
    case GL_INVALID_OPERATION: name = "GL_INVALID_OPERATION"; break;
    case GL_OUT_OF_MEMORY: name = "GL_OUT_OF_MEMORY"; break;
    case 0x0506: name = "GL_INVALID_FRAMEBUFFER_OPERATION"; break;
    default: break;
  }
  char text[64];
  if (!name) snprintf(text, sizeof text, "GL error 0x%04X", unsigned(lastError));
  return std::string("the GL could not read it (") + (name ? name : text) + ")";
}
