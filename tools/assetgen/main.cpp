// kalvane-assetgen: paints every picture of the show and builds every mesh.
//
//   kalvane-assetgen --images DIR --data DIR [--sheets DIR] [--png DIR]
//                    [--icon FILE] [--icons DIR] [--fonts DIR]
//
// --images: raw pictures, DIR/<id>.raw (R, G, B bytes per texel, rows from
//           the top; one grey byte per texel for 168..176). Also the dialog
//           bitmap 115 and the icon 102 in the same layout.
// --data:   the nine mesh files the show reads at start-up.
// --sheets: contact-images.png and contact-meshes.png.
// --png:    every picture as DIR/<id>.png as well, for looking at.
// --icon:   the program icon (102) as a PNG file, for desktop menus.
// --icons:  the icon painted in the desktop's usual sizes, as
//           DIR/<N>x<N>/kalvane.png for N = 16, 22, 24, 32, 48, 64, 128, 256.
// The output is the same, byte for byte, on every run.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "canvas.h"
#include "dialogfont.h"
#include "meshes.h"
#include "pictures.h"
#include "sheets.h"
#include "text.h"

#ifndef KALVANE_FONT_DIR
#define KALVANE_FONT_DIR "/usr/share/fonts/truetype/dejavu"
#endif

using namespace assetgen;

namespace {

bool writeFile(const std::string& path, const void* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "kalvane-assetgen: cannot write %s\n", path.c_str());
    return false;
  }
  bool ok = std::fwrite(data, 1, size, f) == size;
  ok = std::fclose(f) == 0 && ok;
  if (!ok) std::fprintf(stderr, "kalvane-assetgen: short write to %s\n", path.c_str());
  return ok;
}

const int iconId = 102;

bool makeDirectory(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  return !error;
}

bool tileable(int id) {
  return id == 113 || id == 134 || id == 136 || id == 140 || id == 149 || id == 166 || id == 179;
}

int usage() {
  std::fprintf(stderr, "usage: kalvane-assetgen --images DIR --data DIR [--sheets DIR] [--png DIR] [--icon FILE] [--icons DIR] [--fonts DIR]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string imageDir, dataDir, sheetDir, pngDir, iconFile, iconDir, fontDir = KALVANE_FONT_DIR;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) return usage();
    std::string value = argv[++i];
    if (arg == "--images")
      imageDir = value;
    else if (arg == "--data")
      dataDir = value;
    else if (arg == "--sheets")
      sheetDir = value;
    else if (arg == "--png")
      pngDir = value;
    else if (arg == "--icon")
      iconFile = value;
    else if (arg == "--icons")
      iconDir = value;
    else if (arg == "--fonts")
      fontDir = value;
    else
      return usage();
  }
  if (imageDir.empty() && dataDir.empty() && sheetDir.empty() && pngDir.empty() && iconFile.empty() &&
      iconDir.empty())
    return usage();

  try {
    initFonts(fontDir);
    bool ok = true;
    PictureSet painted;
    bool needCanvases = !sheetDir.empty() || !pngDir.empty() || !iconFile.empty();
    if (!imageDir.empty() || needCanvases) {
      for (const Picture& p : pictures()) {
        if (imageDir.empty() && sheetDir.empty() && pngDir.empty() && p.id != iconId) continue;
        std::vector<uint8_t> bytes = renderPicture(p);
        if (!imageDir.empty())
          ok = writeFile(imageDir + "/" + std::to_string(p.id) + ".raw", bytes.data(), bytes.size()) && ok;
        if (needCanvases) {
          // The sheets show the bytes as written, grey pictures as grey.
          PaintedPicture pp{Canvas(p.width, p.height), p.name, p.grey, tileable(p.id)};
          for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
              size_t i = size_t(y) * p.width + x;
              Rgb c = p.grey ? Rgb{bytes[i] / 255.0f, bytes[i] / 255.0f, bytes[i] / 255.0f}
                             : Rgb{bytes[i * 3] / 255.0f, bytes[i * 3 + 1] / 255.0f, bytes[i * 3 + 2] / 255.0f};
              pp.canvas.set(x, y, c);
            }
          if (!pngDir.empty()) ok = writePng(pngDir + "/" + std::to_string(p.id) + ".png", pp.canvas) && ok;
          if (!iconFile.empty() && p.id == iconId) ok = writePng(iconFile, pp.canvas) && ok;
          painted.emplace(p.id, std::move(pp));
        }
      }
    }
    if (!iconDir.empty()) {
      for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        Canvas icon(size, size);
        findPicture(iconId)->paint(icon);
        std::string dir = iconDir + "/" + std::to_string(size) + "x" + std::to_string(size);
        if (!makeDirectory(dir)) {
          std::fprintf(stderr, "kalvane-assetgen: cannot make %s\n", dir.c_str());
          ok = false;
          continue;
        }
        ok = writePng(dir + "/kalvane.png", icon) && ok;
      }
    }
    if (!imageDir.empty()) {
      std::vector<uint8_t> font = dialogFont(fontDir);
      ok = writeFile(imageDir + "/dialog-font.bin", font.data(), font.size()) && ok;
    }
    std::vector<MeshData> meshes;
    if (!dataDir.empty() || !sheetDir.empty()) meshes = buildMeshes();
    if (!dataDir.empty()) {
      for (const MeshData& m : meshes) {
        std::string path = dataDir + "/" + m.file;
        if (m.ase) {
          std::string text = encodeAse(m);
          ok = writeFile(path, text.data(), text.size()) && ok;
        } else {
          std::vector<unsigned char> bytes = encode3ds(m);
          ok = writeFile(path, bytes.data(), bytes.size()) && ok;
        }
      }
    }
    if (!sheetDir.empty()) {
      PictureSet shown;
      for (auto& [id, pp] : painted) shown.emplace(id, pp);
      ok = writePng(sheetDir + "/contact-images.png", imageSheet(shown)) && ok;
      ok = writePng(sheetDir + "/contact-meshes.png", meshSheet(meshes, painted)) && ok;
    }
    closeFonts();
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kalvane-assetgen: %s\n", e.what());
    return 1;
  }
}
