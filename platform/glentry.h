// What the current GL context offers beyond 1.1: its version, its
// extensions, and entry points looked up by name. Call with a context current.
#pragma once

#include <SDL2/SDL.h>

// Whether the context's version is at least major.minor.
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
