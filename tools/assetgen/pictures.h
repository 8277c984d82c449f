// The show's pictures: every image id with its size, its pixel format and
// the routine that paints it.
#pragma once

#include <cstdint>
#include <vector>

#include "canvas.h"

namespace assetgen {

struct Picture {
  int id;
  int width, height;
  bool grey;        // one byte per texel instead of R, G, B
  bool inShow;      // one of the show's 46 raw images (not the dialog bitmap or icon)
  const char* name; // what the picture shows, for the contact sheet
  void (*paint)(Canvas&);
};

// In id order.
const std::vector<Picture>& pictures();
const Picture* findPicture(int id);

// Paints a picture and returns its bytes in the raw layout (RGB or grey).
std::vector<uint8_t> renderPicture(const Picture& p, Canvas* keep = nullptr);

}  // namespace assetgen
