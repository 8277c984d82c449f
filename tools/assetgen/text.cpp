/*
 * Loads the nine DejaVu faces into shared FreeType state once, then sets lines of UTF-8 text.
 * decodeUtf8 turns a string into code points, layout places each glyph's pen in 26.6 units with
 * tracking and kerning, and renderText rasterises the glyphs into a coverage mask, recording the
 * baseline and the inked columns. drawText blurs copies of that mask for shadow and glow before
 * painting the letters. initFonts must run first, because face() indexes the shared list with
 * at(), which throws while the list is empty.
 */
#include "text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace assetgen {

namespace {

FT_Library library = nullptr;
std::vector<FT_Face> faces;

// The order must match the Font enum, since face() indexes this list by the enum's value.
const char* const kFaceFiles[] = {
    "DejaVuSans.ttf",       "DejaVuSans-Bold.ttf",      "DejaVuSansCondensed-Bold.ttf",
    "DejaVuSerif.ttf",      "DejaVuSerif-Bold.ttf",     "DejaVuSerif-Italic.ttf",
    "DejaVuSansMono.ttf",   "DejaVuSansMono-Bold.ttf",  "DejaVuSans-ExtraLight.ttf",
};

// The pixel size is state of the shared face, so layout and rendering must follow this call before
// another size is set.
FT_Face face(Font f, int pixelSize) {
  FT_Face fc = faces.at(size_t(f));
  FT_Set_Pixel_Sizes(fc, 0, FT_UInt(pixelSize));
  return fc;
}

// No validation: "é" (C3 A9) gives (0x03 << 6) | 0x29 = 0xE9, a stray continuation byte passes as
// its own value, and a sequence cut off by the end keeps only the bits read so far.
std::vector<uint32_t> decodeUtf8(const std::string& s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp = c;
    int extra = 0;
    if (c >= 0xF0) {
      cp = c & 0x07;
      extra = 3;
    } else if (c >= 0xE0) {
      cp = c & 0x0F;
      extra = 2;
    } else if (c >= 0xC0) {
      cp = c & 0x1F;
      extra = 1;
    }
    ++i;
    for (int k = 0; k < extra && i < s.size(); ++k, ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    out.push_back(cp);
  }
  return out;
}

// Pen positions (26.6 fixed point) of every glyph and the total advance.
struct Layout {
  std::vector<FT_UInt> glyphs;
  std::vector<long> pen;
  long advance = 0;
};

Layout layout(FT_Face fc, const std::string& text, float tracking) {
  Layout l;
  FT_UInt prev = 0;
  long x = 0;
  bool first = true;
  for (uint32_t cp : decodeUtf8(text)) {
    FT_UInt g = FT_Get_Char_Index(fc, cp);
    // Tracking goes between glyphs only; 1.5 px becomes 96 in 26.6 units.
    if (!first) x += long(std::lround(tracking * 64.0f));
    if (prev && g && FT_HAS_KERNING(fc)) {
      FT_Vector k;
      if (FT_Get_Kerning(fc, prev, g, FT_KERNING_DEFAULT, &k) == 0) x += k.x;
    }
    l.glyphs.push_back(g);
    l.pen.push_back(x);
    // A glyph that fails to load keeps its pen position but adds no advance.
    if (FT_Load_Glyph(fc, g, FT_LOAD_DEFAULT) == 0) x += fc->glyph->advance.x;
    prev = g;
    first = false;
  }
  l.advance = x;
  return l;
}

}  // namespace

void initFonts(const std::string& fontDir) {
  if (library) return;
  if (FT_Init_FreeType(&library)) throw std::runtime_error("FreeType does not start");
  for (const char* file : kFaceFiles) {
    FT_Face fc = nullptr;
    std::string path = fontDir + "/" + file;
    if (FT_New_Face(library, path.c_str(), 0, &fc)) throw std::runtime_error("cannot open font " + path);
    faces.push_back(fc);
  }
}

void closeFonts() {
  for (FT_Face f : faces) FT_Done_Face(f);
  faces.clear();
  if (library) FT_Done_FreeType(library);
  library = nullptr;
}

int textWidth(Font font, int pixelSize, const std::string& text, float tracking) {
  FT_Face fc = face(font, pixelSize);
  // Rounds 26.6 units up to whole pixels: 641 becomes 11.
  return int((layout(fc, text, tracking).advance + 63) / 64);
}

int fitSize(Font font, const std::string& text, int maxWidth, int maxSize, float tracking) {
  int size = maxSize;
  while (size > 6 && textWidth(font, size, text, tracking) > maxWidth) --size;
  return size;
}

TextMask renderText(Font font, int pixelSize, const std::string& text, float tracking, int margin) {
  FT_Face fc = face(font, pixelSize);
  Layout l = layout(fc, text, tracking);
  int ascent = int((fc->size->metrics.ascender + 63) / 64);
  int descent = int((-fc->size->metrics.descender + 63) / 64);
  int width = int((l.advance + 63) / 64) + 2 * margin + pixelSize / 4;
  int height = ascent + descent + 2 * margin;
  // ink0 starts at width and ink1 at 0, so the first inked pixel sets both.
  TextMask out{Mask(width, height), margin + ascent, width, 0};
  for (size_t i = 0; i < l.glyphs.size(); ++i) {
    if (FT_Load_Glyph(fc, l.glyphs[i], FT_LOAD_RENDER)) continue;
    FT_GlyphSlot slot = fc->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    int ox = margin + int(l.pen[i] / 64) + slot->bitmap_left;
    int oy = out.baseline - slot->bitmap_top;
    for (unsigned row = 0; row < bm.rows; ++row)
      for (unsigned col = 0; col < bm.width; ++col) {
        int x = ox + int(col), y = oy + int(row);
        if (x < 0 || y < 0 || x >= width || y >= height) continue;
        float a = float(bm.buffer[int(row) * bm.pitch + int(col)]) / 255.0f;
        float& dst = out.mask.at(x, y);
        // Overlapping glyphs add their coverage, clamped at 1.
        dst = std::min(1.0f, dst + a);
        if (a > 0.0f) {
          out.ink0 = std::min(out.ink0, x);
          out.ink1 = std::max(out.ink1, x + 1);
        }
      }
  }
  // An empty line or one of spaces gets a zero-width ink span at the margin.
  if (out.ink1 < out.ink0) out.ink0 = out.ink1 = margin;
  return out;
}

void drawText(Canvas& c, const std::string& text, float x, float y, Align align, const TextStyle& s) {
  // The padding keeps the blurred halo inside the mask: a radius of 3 gives 8 pixels.
  int pad = int(std::ceil(std::max(s.glowRadius, s.shadowRadius) * 2.0f)) + 2;
  TextMask t = renderText(s.font, s.size, text, s.tracking, pad);
  float inkWidth = float(t.ink1 - t.ink0);
  float left = x;
  if (align == Align::Centre) left = x - 0.5f * inkWidth;
  if (align == Align::Right) left = x - inkWidth;
  // Alignment uses the inked width rather than the advance, and subtracting ink0 puts the first
  // inked column at left.
  int x0 = int(std::lround(left)) - t.ink0;
  int y0 = int(std::lround(y)) - t.baseline;
  if (s.shadowRadius > 0.0f) {
    Mask sh = t.mask;
    blur(sh, s.shadowRadius);
    // The shadow sits 0.3 of its radius lower; shadow, glow, then letters, so the letters end up
    // on top.
    c.overMask(sh, x0, y0 + int(s.shadowRadius * 0.3f), s.shadow, 1.6f);
  }
  if (s.glowRadius > 0.0f) {
    Mask g = t.mask;
    blur(g, s.glowRadius);
    c.addMask(g, x0, y0, s.glowColour, s.glowGain);
  }
  c.overMask(t.mask, x0, y0, s.colour);
}

}  // namespace assetgen
