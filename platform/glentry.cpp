/*
 * Reads the context's version and extension strings through its own glGetString entry and parses
 * the version text into major, minor and whether it is OpenGL ES. glIsEs and glVersionAtLeast read
 * the parsed version; glHasExtension matches whole space-separated names.
 */
#include "platform/glentry.h"

#include <GL/gl.h>

#include <cctype>
#include <cstring>

namespace {

// The context's own glGetString, not the name the program links (which the
// GL 1.1 layer may answer).
const char* contextString(GLenum name) {
  typedef const GLubyte* (*GetString)(GLenum);
  GetString getString = nullptr;
  if (!glEntry(&getString, "glGetString")) return nullptr;
  return reinterpret_cast<const char*>(getString(name));
}

// "major.minor" at text: both numbers, else false.
bool readNumbers(const char* text, int* major, int* minor) {
  if (!isdigit(static_cast<unsigned char>(*text))) return false;
  long a = 0, b = 0;
  // Digits after the value passes 999 are skipped, not added, so "12345" reads as 1234 and cannot
  // overflow.
  for (; isdigit(static_cast<unsigned char>(*text)); ++text) a = a < 1000 ? a * 10 + (*text - '0') : a;
  if (*text++ != '.' || !isdigit(static_cast<unsigned char>(*text))) return false;
  for (; isdigit(static_cast<unsigned char>(*text)); ++text) b = b < 1000 ? b * 10 + (*text - '0') : b;
  *major = int(a);
  *minor = int(b);
  return true;
}

}  // namespace

GlVersion glParseVersion(const char* text) {
  GlVersion version = {false, 0, 0};
  if (!text) return version;
  static const char esPrefix[] = "OpenGL ES";
  if (!strncmp(text, esPrefix, sizeof esPrefix - 1)) {
    const char* p = text + sizeof esPrefix - 1;
    if (*p == '-') {  // the 1.x profile names: ES-CM, ES-CL
      while (*p && *p != ' ') ++p;
    }
    // A space must follow the prefix or profile name, else the result stays 0.0 and not ES.
    if (*p != ' ') return version;
    if (readNumbers(p + 1, &version.major, &version.minor)) version.es = true;
    return version;
  }
  readNumbers(text, &version.major, &version.minor);
  return version;
}

GlVersion glContextVersion() { return glParseVersion(contextString(GL_VERSION)); }

bool glIsEs() { return glContextVersion().es; }

bool glVersionAtLeast(int major, int minor) {
  GlVersion v = glContextVersion();
  // An ES context never counts as reaching any desktop version.
  return !v.es && (v.major > major || (v.major == major && v.minor >= minor));
}

bool glHasExtension(const char* name) {
  const char* all = contextString(GL_EXTENSIONS);
  if (!all || !name || !*name) return false;
  size_t length = strlen(name);
  for (const char* p = strstr(all, name); p; p = strstr(p + length, name)) {
    // Only whole names count: "GL_X_foo" inside "GL_X_foobar" fails because the next character is
    // neither space nor end, and the search resumes past that match.
    if ((p == all || p[-1] == ' ') && (p[length] == ' ' || p[length] == 0)) return true;
  }
  return false;
}
