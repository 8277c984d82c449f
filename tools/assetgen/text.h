// Text set with FreeType from the packaged DejaVu fonts, rendered into
// masks that the pictures colour, blur and place.
#pragma once

#include <string>

#include "canvas.h"

namespace assetgen {

enum class Font { Sans, SansBold, SansCondensedBold, Serif, SerifBold, SerifItalic, Mono, MonoBold, ExtraLight };

// Opens the fonts once; throws std::runtime_error when a face is missing.
void initFonts(const std::string& fontDir);
void closeFonts();

struct TextMask {
  Mask mask;      // coverage, 0..1
  int baseline;   // row of the baseline inside the mask
  int ink0, ink1; // first and one-past-last column that holds ink
};

// Renders one line of UTF-8 text at the given pixel size. tracking adds
// that many pixels between letters; margin pads every side of the mask.
TextMask renderText(Font font, int pixelSize, const std::string& text, float tracking = 0.0f, int margin = 0);
// Advance width of a line, in pixels.
int textWidth(Font font, int pixelSize, const std::string& text, float tracking = 0.0f);
// Largest size up to maxSize whose line fits into maxWidth.
int fitSize(Font font, const std::string& text, int maxWidth, int maxSize, float tracking = 0.0f);

enum class Align { Left, Centre, Right };

struct TextStyle {
  Font font = Font::SansBold;
  int size = 24;
  float tracking = 0.0f;
  Rgb colour{1, 1, 1};
  Rgb glowColour{0, 0, 0};  // additive halo; black for none
  float glowRadius = 0.0f;
  float glowGain = 1.0f;
  Rgb shadow{0, 0, 0};      // soft dark halo painted below the text
  float shadowRadius = 0.0f;
};

// Draws a line with its baseline at y; x is the left edge, centre or right
// edge by align. The letters are painted over what is there (coverage as
// alpha); the halo is added.
void drawText(Canvas& c, const std::string& text, float x, float y, Align align, const TextStyle& style);

}  // namespace assetgen
