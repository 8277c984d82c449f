/*
 * Rasterises the printable ASCII glyphs of two font faces with FreeType into one byte buffer.
 * dialogFont writes the magic, then calls addFace for the label face and then the title face. Each
 * addFace call appends the face's pixel size and its glyph records. The FreeType library is freed
 * on success and before any error is rethrown.
 */
#include "dialogfont.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <stdexcept>

namespace assetgen {

namespace {

// The labels are set in the condensed face at about 8 points; the bold
// face serves the plain title drawn when the title picture is missing.
const int labelPixels = 11;
const int titlePixels = 34;

// Low byte first; negative bearings keep only their low 16 bits, as two's complement.
void put16(std::vector<uint8_t>* out, int v) {
  out->push_back(uint8_t(v & 0xFF));
  out->push_back(uint8_t((v >> 8) & 0xFF));
}

void put32(std::vector<uint8_t>* out, long v) {
  put16(out, int(v & 0xFFFF));
  put16(out, int((v >> 16) & 0xFFFF));
}

void addFace(FT_Library library, const std::string& path, int pixels, std::vector<uint8_t>* out) {
  FT_Face face = nullptr;
  if (FT_New_Face(library, path.c_str(), 0, &face) != 0) throw std::runtime_error("cannot open font " + path);
  FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels));
  put16(out, pixels);
  // 32 to 126 inclusive gives the 95 glyphs a reader expects.
  for (int c = 32; c < 127; ++c) {
    int left = 0, top = 0, width = 0, height = 0;
    long advance = 0;
    const unsigned char* rows = nullptr;
    int pitch = 0;
    // A glyph that fails to load is still written, with zero metrics and no bytes, so the glyph
    // count never changes.
    if (FT_Load_Char(face, FT_ULong(c), FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) == 0) {
      FT_GlyphSlot slot = face->glyph;
      left = slot->bitmap_left;
      top = slot->bitmap_top;
      advance = slot->advance.x;
      // Other pixel modes keep their bearings and advance but get a zero size, so no coverage
      // bytes follow.
      if (slot->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
        width = int(slot->bitmap.width);
        height = int(slot->bitmap.rows);
        rows = slot->bitmap.buffer;
        pitch = slot->bitmap.pitch;
      }
    }
    put16(out, left);
    put16(out, top);
    put16(out, width);
    put16(out, height);
    put32(out, advance);
    // Copies only width bytes from each row, skipping the padding that pitch may add.
    for (int y = 0; y < height; ++y) out->insert(out->end(), rows + long(y) * pitch, rows + long(y) * pitch + width);
  }
  FT_Done_Face(face);
}

}  // namespace

std::vector<uint8_t> dialogFont(const std::string& fontDir) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) throw std::runtime_error("FreeType does not start");
  std::vector<uint8_t> out = {'K', 'D', 'F', '1'};
  try {
    addFace(library, fontDir + "/DejaVuSansCondensed.ttf", labelPixels, &out);
    addFace(library, fontDir + "/DejaVuSans-Bold.ttf", titlePixels, &out);
  } catch (...) {
    FT_Done_FreeType(library);
    throw;
  }
  FT_Done_FreeType(library);
  return out;
}

}  // namespace assetgen
