// The setup dialog's two type faces, rasterised once at build time so the
// program draws its labels without FreeType or any font on the machine.
//
// Layout, all numbers little endian:
//   "KDF1", then two faces (the label face, then the title face), each
//   int16 pixel size, then 95 glyphs for ' ' to '~', each
//     int16 left, int16 top (bearings in pixels, top up from the baseline),
//     uint16 width, uint16 height, int32 advance (26.6 fixed point),
//     width * height coverage bytes, rows from the top.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace assetgen {

// Throws std::runtime_error when a face is missing.
std::vector<uint8_t> dialogFont(const std::string& fontDir);

}  // namespace assetgen
