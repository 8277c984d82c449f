#include "platform/glentry.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstring>

bool glVersionAtLeast(int major, int minor) {
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  int have = 0, haveMinor = 0;
  if (!version || sscanf(version, "%d.%d", &have, &haveMinor) < 1) return false;
  return have > major || (have == major && haveMinor >= minor);
}

bool glHasExtension(const char* name) {
  const char* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  if (!all || !name || !*name) return false;
  size_t length = strlen(name);
  for (const char* p = strstr(all, name); p; p = strstr(p + length, name)) {
    if ((p == all || p[-1] == ' ') && (p[length] == ' ' || p[length] == 0)) return true;
  }
  return false;
}
