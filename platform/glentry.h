// What the current GL context offers beyond 1.1: its version (desktop GL or
// OpenGL ES), its extensions, and entry points looked up by name. Call with a
// context current. The context is asked itself, through its own entry
// points, so the answers are the driver's also while the GL 1.1 layer
// answers the show's calls.
#pragma once

#include <SDL2/SDL.h>

struct GlVersion {
  bool es;  // OpenGL ES
  int major, minor;
};
// Reads a GL_VERSION string: "major.minor[.release] [vendor text]" for
// desktop GL, "OpenGL ES major.minor [vendor text]" (ES 1.x: "OpenGL ES-CM
// 1.1 ...") for OpenGL ES. {false, 0, 0} when it is neither.
GlVersion glParseVersion(const char* text);
GlVersion glContextVersion();
// Whether the context is OpenGL ES.
bool glIsEs();
// Whether the context is desktop GL of at least major.minor (false on ES,
// whose version numbers count something else).
bool glVersionAtLeast(int major, int minor);
// Whether the extension string names this extension (a whole word).
bool glHasExtension(const char* name);

// Looks up an entry point by name, else by its extension's name when one
// is given. True when found.
template <typename T>
bool glEntry(T* entry, const char* name, const char* extensionName = nullptr) {
  *entry = reinterpret_cast<T>(SDL_GL_GetProcAddress(name));
  if (!*entry && extensionName) *entry = reinterpret_cast<T>(SDL_GL_GetProcAddress(extensionName));
  return *entry != nullptr;
}
