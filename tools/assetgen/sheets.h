// Contact sheets: every picture with its id, and every mesh drawn the way
// its scene draws it, by a small software rasteriser.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "canvas.h"
#include "meshes.h"

namespace assetgen {

struct PaintedPicture {
  Canvas canvas;     // as painted, before quantising
  std::string name;  // what it shows
  bool grey = false;
  bool tiles = false;  // repeats across its edges in the show
};
// Pictures by id.
using PictureSet = std::map<int, PaintedPicture>;

Canvas imageSheet(const PictureSet& pictures);
Canvas meshSheet(const std::vector<MeshData>& meshes, const PictureSet& pictures);

// 8-bit RGB PNG; false when the file cannot be written.
bool writePng(const std::string& path, const Canvas& c);

}  // namespace assetgen
