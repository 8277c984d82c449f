// Resources carried inside the executable, found by numeric id: the raw
// images (pixels only, no header), the dialog bitmap, the jingle and the icon.
//
// Layouts:
// - images 101 to 179: R, G, B bytes per texel, rows from the top, no
//   padding; 168 to 176 hold one grey byte per texel. Sizes by id as the
//   texture bank makes them.
// - 115, the setup dialog's bitmap: 320 x 176 texels, R, G, B, rows from
//   the top (168960 bytes).
// - 102, the program icon: 64 x 64 texels, R, G, B, rows from the top
//   (12288 bytes); black is the background.
// - 111, the jingle: a RIFF wave file.
// - 116, the setup dialog's type, rasterised: see tools/assetgen/dialogfont.h.
#pragma once

#include <cstddef>

struct Resource {
  const unsigned char* data;
  size_t size;
};

constexpr int kDialogBitmapWidth = 320;
constexpr int kDialogBitmapHeight = 176;
constexpr int kIconSize = 64;

// False when the executable carries no resource with this id.
bool findResource(int id, Resource* out);
