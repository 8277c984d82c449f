// One line's worth of words on a damaged mesh file, for the show's start-up
// and kalvane-meshinfo.

#include <cerrno>
#include <cstring>

#include "mesh/mesh.h"

namespace {

// Appends a part, "; " between parts; the text is cut at the buffer's end.
void addPart(char* out, size_t size, const char* part) {
  // If used + 1 >= size, the buffer has no room left past the terminator, so nothing is appended.
  // Otherwise snprintf truncates the part at the buffer's end.
  size_t used = strlen(out);
  if (used + 1 >= size) return;
  snprintf(out + used, size - used, "%s%s", used ? "; " : "", part);
}

}  // namespace

bool describeMeshDamage(const char* kind, int faces, int facesDropped, char* out, size_t size) {
  // A zero size leaves no room even for the terminator, so out is left untouched.
  if (size == 0) return false;
  out[0] = 0;
  const MeshReadNotes& n = meshReadNotes;
  char part[512];
  // A file that could not be opened reports only that, and none of the later checks run.
  if (!n.opened) {
    if (n.openError == ENOENT) snprintf(part, sizeof part, "missing");
    else snprintf(part, sizeof part, "cannot be opened (%s)", strerror(n.openError));
    addPart(out, size, part);
    return true;
  }
  if (n.notMesh) {
    // The article comes from the kind's first letter: "ASE" gives "an", "3DS" gives "a".
    const char* an = kind[0] == 'A' ? "an" : "a";
    if (n.size == 0) snprintf(part, sizeof part, "empty, not %s %s file", an, kind);
    else if (strcmp(kind, "3DS") == 0) snprintf(part, sizeof part, "not a 3DS file (it does not start with a main chunk)");
    else if (strcmp(kind, "ASE") == 0) snprintf(part, sizeof part, "not an ASE file (not one mesh keyword in it)");
    else snprintf(part, sizeof part, "not %s %s file", an, kind);
    addPart(out, size, part);
  }
  if (n.refused) {
    snprintf(part, sizeof part, "refused: %s", n.refusedWhy);
    addPart(out, size, part);
  }
  // A file that is not a mesh gets no cut-short part on top of its not-a-mesh part.
  if (n.cutShort && !n.notMesh) {
    // Only a 3DS chunk claiming bytes past the end pushes contentsEnd above size; for example,
    // size 924 and contentsEnd 24895 give "cut short at byte 924 (its chunks run on to byte
    // 24895)".
    if (n.contentsEnd > n.size)
      snprintf(part, sizeof part, "cut short at byte %lld (its chunks run on to byte %lld)", (long long)n.size,
               (long long)n.contentsEnd);
    else if (kind[0] == 'A')
      snprintf(part, sizeof part, "cut short at byte %lld (a block is still open)", (long long)n.size);
    else
      snprintf(part, sizeof part, "cut short at byte %lld (a chunk or list runs past it)", (long long)n.size);
    addPart(out, size, part);
  }
  if (facesDropped > 0) {
    snprintf(part, sizeof part, "%d of %d faces dropped (a corner outside the vertices)", facesDropped, faces);
    addPart(out, size, part);
  }
  // The result is true exactly when at least one part was written into out.
  return out[0] != 0;
}
