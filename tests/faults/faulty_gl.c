/* A libGL.so.1 whose reads fail on cue, for the fault tests: put its folder
 * first on LD_LIBRARY_PATH and the program opens it as the system's GL. It
 * answers glReadPixels and glGetError itself and leaves every other entry
 * point to the real library behind it (libOpenGL.so.0 and libGLX.so.0, which
 * it needs, so a look-up through it finds them).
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

typedef void (*ReadPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
typedef GLenum (*GetError)(void);

static long reads = 0;
static GLenum pending = GL_NO_ERROR;

static void* realEntry(const char* name) {
  static void* library = NULL;
  if (!library) library = dlopen("libOpenGL.so.0", RTLD_LAZY | RTLD_GLOBAL);
  void* entry = library ? dlsym(library, name) : NULL;
  if (!entry) {
    fprintf(stderr, "faulty_gl: no %s in libOpenGL.so.0\n", name);
    abort();
  }
  return entry;
}

static long setting(const char* name, long otherwise) {
  const char* text = getenv(name);
  return text && *text ? strtol(text, NULL, 0) : otherwise;
}

void glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels) {
  static ReadPixels real = NULL;
  if (!real) real = (ReadPixels)realEntry("glReadPixels");
  long good = setting("FAULTY_GL_GOOD_READS", -1);
  GLenum error = (GLenum)setting("FAULTY_GL_ERROR", GL_NO_ERROR);
  ++reads;
  int lost = error == 0x0507;
  if (good >= 0 && error != GL_NO_ERROR && (reads == good + 1 || (lost && reads > good))) {
    pending = error;
    return;
  }
  real(x, y, width, height, format, type, pixels);
}

GLenum glGetError(void) {
  static GetError real = NULL;
  if (!real) real = (GetError)realEntry("glGetError");
  if (pending != GL_NO_ERROR) {
    GLenum error = pending;
    pending = GL_NO_ERROR;
    return error;
  }
  return real();
}
