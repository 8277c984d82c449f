// The exported GL 1.1 and GLU entry points: each answers from the layer while
// it is on, else forwards to the system library's function of the same name.
#include <GL/gl.h>
#include <GL/glu.h>
#ifndef __EMSCRIPTEN__
#include <dlfcn.h>
#endif

#include <cstdio>
#include <cstdlib>

#include "gles/fixedgl.h"
#include "gles/layer.h"

#ifdef __EMSCRIPTEN__
// The browser has no system GL 1.1: the layer is the only GL. Calls while it
// is off (no context) do nothing and answer zero.
#define FORWARD(name, glu, args) return static_cast<decltype(::name args)>(0)
#else
namespace {

// The system's libGL.so.1 or libGLU.so.1, opened once; a missing library or
// function is fatal, as an unresolved symbol would be at start.
void* systemEntry(const char* name, bool glu) {
  static void* libraries[2] = {nullptr, nullptr};
  static const char* const files[2] = {"libGL.so.1", "libGLU.so.1"};
  void*& library = libraries[glu ? 1 : 0];
  if (!library) library = dlopen(files[glu ? 1 : 0], RTLD_LAZY | RTLD_GLOBAL);
  void* entry = library ? dlsym(library, name) : nullptr;
  if (!entry) {
    fprintf(stderr, "kalvane: %s has no %s\n", files[glu ? 1 : 0], name);
    abort();
  }
  return entry;
}

}  // namespace

#define FORWARD(name, glu, args)                                                     \
  static auto* const system = reinterpret_cast<decltype(&::name)>(systemEntry(#name, glu)); \
  return system args
#endif

namespace {

constexpr bool sameName(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

// The calls GL 1.1 takes between glBegin and glEnd (glBegin, glCallList
// and glMaterialfv answer for themselves there); every other one is refused
// with GL_INVALID_OPERATION and does nothing.
constexpr bool takenInsideBeginEnd(const char* name) {
  for (const char* taken : {"glBegin", "glEnd", "glVertex2f", "glVertex2i", "glVertex3f", "glTexCoord2f",
                            "glTexCoord2d", "glNormal3f", "glColor3f", "glColor4f", "glColor4ub", "glCallList",
                            "glMaterialfv"})
    if (sameName(name, taken)) return true;
  return false;
}

template <typename T>
T refusedInsideBeginEnd() {
  setError(GL_INVALID_OPERATION);
  return T();
}

}  // namespace

#define ENTRY(type, name, params, args)                                            \
  extern "C" type GLAPIENTRY name params {                                         \
    if (layerOn) {                                                                 \
      constexpr bool taken = takenInsideBeginEnd(#name);                           \
      if (!taken && insideBeginEnd()) return refusedInsideBeginEnd<type>();        \
      return layer::name args;                                                     \
    }                                                                              \
    FORWARD(name, false, args);                                                    \
  }
#define GLUENTRY(type, name, params, args)                                         \
  extern "C" type GLAPIENTRY name params {                                         \
    if (layerOn) {                                                                 \
      if (insideBeginEnd()) return refusedInsideBeginEnd<type>();                  \
      return layer::name args;                                                     \
    }                                                                              \
    FORWARD(name, true, args);                                                     \
  }
#include "gles/entries.inc"
#undef ENTRY
#undef GLUENTRY
