/* A GL whose reads fail on cue, for the fault tests. Built twice:
 *
 * - as libGL.so.1: put its folder first on LD_LIBRARY_PATH and the program
 *   opens it as the system's GL. It answers glReadPixels and glGetError
 *   itself and leaves every other entry point to the real libraries behind
 *   it (libOpenGL.so.0 and libGLX.so.0, which it needs, so a look-up through
 *   it finds them);
 * - with FAULTY_EGL, as an EGL library for SDL_VIDEO_EGL_DRIVER (OpenGL ES,
 *   --gles): its eglGetProcAddress hands out the same two functions over
 *   the real ones, and every other EGL function is the real libEGL.so.1's.
 *
 *   FAULTY_GL_GOOD_READS=N  the first N reads go through
 *   FAULTY_GL_ERROR=0xCODE  what the next read meets: it reads nothing and
 *                           glGetError answers the code; GL_CONTEXT_LOST
 *                           (0x0507) stays, and every later read meets it too
 */
#include <GL/gl.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef void (*ReadPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
typedef GLenum (*GetError)(void);

static ReadPixels realReadPixels = NULL;
static GetError realGetError = NULL;
static long reads = 0;
static GLenum pending = GL_NO_ERROR;

static void* entryIn(const char* library, const char* name) {
  void* handle = dlopen(library, RTLD_LAZY | RTLD_GLOBAL);
  void* entry = handle ? dlsym(handle, name) : NULL;
  if (!entry) {
    fprintf(stderr, "faulty_gl: no %s in %s\n", name, library);
    abort();
  }
  return entry;
}

static long setting(const char* name, long otherwise) {
  const char* text = getenv(name);
  return text && *text ? strtol(text, NULL, 0) : otherwise;
}

static void faultyReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                             void* pixels) {
  long good = setting("FAULTY_GL_GOOD_READS", -1);
  GLenum error = (GLenum)setting("FAULTY_GL_ERROR", GL_NO_ERROR);
  ++reads;
  int lost = error == 0x0507;
  if (good >= 0 && error != GL_NO_ERROR && (reads == good + 1 || (lost && reads > good))) {
    pending = error;
    return;
  }
  realReadPixels(x, y, width, height, format, type, pixels);
}

static GLenum faultyGetError(void) {
  if (pending != GL_NO_ERROR) {
    GLenum error = pending;
    pending = GL_NO_ERROR;
    return error;
  }
  return realGetError();
}

#ifdef FAULTY_EGL

typedef void (*AnyFunction)(void);
typedef AnyFunction (*GetProcAddress)(const char*);

AnyFunction eglGetProcAddress(const char* name) {
  static GetProcAddress real = NULL;
  if (!real) real = (GetProcAddress)entryIn("libEGL.so.1", "eglGetProcAddress");
  AnyFunction entry = real(name);
  if (entry && strcmp(name, "glReadPixels") == 0) {
    realReadPixels = (ReadPixels)entry;
    return (AnyFunction)faultyReadPixels;
  }
  if (entry && strcmp(name, "glGetError") == 0) {
    realGetError = (GetError)entry;
    return (AnyFunction)faultyGetError;
  }
  return entry;
}

#else

void glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels) {
  if (!realReadPixels) realReadPixels = (ReadPixels)entryIn("libOpenGL.so.0", "glReadPixels");
  faultyReadPixels(x, y, width, height, format, type, pixels);
}

GLenum glGetError(void) {
  if (!realGetError) realGetError = (GetError)entryIn("libOpenGL.so.0", "glGetError");
  return faultyGetError();
}

#endif
