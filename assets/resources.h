// Resources carried inside the executable, found by numeric id: the raw
// images (pixels only, no header), the dialog bitmap, the jingle and the icon.
#pragma once

#include <cstddef>

struct Resource {
  const unsigned char* data;
  size_t size;
};

// False when the executable carries no resource with this id.
bool findResource(int id, Resource* out);
