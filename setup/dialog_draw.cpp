/*
 * Lays out and paints the setup dialog into a plain RGB canvas. openDialogLook loads two font
 * faces and a title picture from embedded resources, then turns each control's dialog units into a
 * pixel rectangle in layout. paintSetupDialog fills the face and paints the controls kind by kind,
 * taking hover, press, focus and checked choices from SetupState. controlAt and controlPixels read
 * that same layout, so openDialogLook must run before them and before painting; closeDialogLook
 * drops fonts and picture but keeps the layout. Without fonts no text is drawn, and without a
 * picture a title area is drawn instead.
 */
#include "setup/dialog_draw.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "assets/resources.h"

// Positions and sizes are in dialog units; the last field is the radio group, an index into
// SetupState::checked, and -1 for other kinds. Entries with id 0 are never returned by
// findControl, controlPixels or controlAt.
const DialogControl dialogControls[] = {
    {setupStart, controlButton, "Start demo", 7, 164, 50, 14, -1},
    {setupCancel, controlButton, "Cancel", 60, 164, 50, 14, -1},
    {setupFullscreen, controlRadio, "Fullscreen", 15, 132, 48, 9, 0},
    {setupWindow, controlRadio, "Window", 15, 144, 39, 9, 0},
    {0, controlGroupBox, "Screen mode", 7, 119, 62, 42, -1},
    {setupSound, controlRadio, "Sound", 79, 132, 37, 10, 1},
    {setupNoSound, controlRadio, "No sound", 79, 144, 47, 10, 1},
    {0, controlGroupBox, "Sound device", 73, 119, 62, 42, -1},
    {setupScale05, controlRadio, "0.5", 148, 132, 26, 10, 2},
    {setupScale10, controlRadio, "1.0", 148, 144, 26, 10, 2},
    {setupScale125, controlRadio, "1.25", 179, 132, 30, 10, 2},
    {setupScale16, controlRadio, "1.6", 179, 144, 26, 10, 2},
    {0, controlGroupBox, "640x480", 137, 119, 83, 42, -1},
    {0, controlPicture, nullptr, 7, 7, 213, 108, -1},
};
const int dialogControlCount = int(sizeof dialogControls / sizeof dialogControls[0]);

namespace {

// With the conversions below, the client area comes out at 341 x 301 pixels.
const int dialogUnitsWide = 227;
const int dialogUnitsHigh = 185;
const int pictureId = 115;
const int fontId = 116;

// Both in pixels: the radio circle is drawn at this size at the left of its rectangle, and its
// label starts this far past it.
const int radioDiameter = 13;
const int radioTextGap = 5;

struct Colour {
  unsigned char r, g, b;
};

const Colour faceColour = {240, 240, 240};
const Colour textColour = {24, 24, 24};
const Colour etchDark = {180, 180, 180};
const Colour etchLight = {255, 255, 255};
const Colour buttonFace = {225, 225, 225};
const Colour buttonBorder = {173, 173, 173};
const Colour accent = {0, 120, 215};
const Colour accentDark = {0, 84, 153};
const Colour hoverFace = {229, 241, 251};
const Colour pressedFace = {204, 228, 247};
const Colour radioBorder = {110, 110, 110};
const Colour radioDot = {32, 32, 32};
const Colour white = {255, 255, 255};

// left and top offset the coverage box from the rounded pen position and the baseline; coverage
// holds width x height bytes, row by row.
struct Glyph {
  int left = 0, top = 0, width = 0, height = 0;
  long advance = 0;  // 26.6 fixed point
  std::vector<unsigned char> coverage;
};

// capHeight is the top of 'H', the rows a capital rises above the baseline.
struct DialogFont {
  bool loaded = false;
  int capHeight = 0;
  Glyph glyphs[95];  // ' ' to '~'
};

DialogFont textFont;
DialogFont titleFont;
std::vector<unsigned char> picture;
int pictureWidth = 0, pictureHeight = 0;
// Parallel to dialogControls, index for index; filled by openDialogLook.
PixelRect layout[sizeof dialogControls / sizeof dialogControls[0]];

int readLe16(const unsigned char* p) { return int(uint32_t(p[0]) | uint32_t(p[1]) << 8); }
int readLe32(const unsigned char* p) {
  return int(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
// Reinterprets the two bytes as a two's-complement value, so 0xFFFF reads as -1.
int readSigned16(const unsigned char* p) { return int(int16_t(uint16_t(readLe16(p)))); }

// One face of the embedded type (layout in tools/assetgen/dialogfont.h),
// read from *at onwards; false, and the font left unloaded, when it is cut
// short or its numbers make no sense.
bool readFace(const unsigned char* data, size_t size, size_t* at, DialogFont* font) {
  *font = DialogFont();
  size_t p = *at;
  if (size - p < 2) return false;
  p += 2;  // the pixel size, for whoever looks at the file
  // Each glyph is a 12-byte header (left, top, width, height, advance) followed directly by its
  // coverage bytes.
  for (Glyph& g : font->glyphs) {
    if (size - p < 12) return false;
    g.left = readSigned16(data + p);
    g.top = readSigned16(data + p + 2);
    g.width = readLe16(data + p + 4);
    g.height = readLe16(data + p + 6);
    g.advance = readLe32(data + p + 8);
    p += 12;
    size_t bytes = size_t(g.width) * size_t(g.height);
    // The 256 caps hold a glyph to at most 64 KiB; the byte count is checked against what remains
    // before anything is copied.
    if (g.width > 256 || g.height > 256 || size - p < bytes) return false;
    g.coverage.assign(data + p, data + p + bytes);
    p += bytes;
  }
  font->capHeight = font->glyphs['H' - 32].top;
  font->loaded = true;
  *at = p;
  return true;
}

void loadFonts() {
  textFont = DialogFont();
  titleFont = DialogFont();
  Resource r;
  if (!findResource(fontId, &r) || r.size < 4 || memcmp(r.data, "KDF1", 4) != 0) return;
  size_t at = 4;
  // The title face is read only after the text face loaded; if it fails, paintPicture falls back
  // to the text face.
  if (readFace(r.data, r.size, &at, &textFont)) readFace(r.data, r.size, &at, &titleFont);
}

// Adds the 26.6 advances of the printable characters and rounds once at the end: a total of 330
// gives (330 + 32) >> 6 = 5 pixels.
int textWidth(const DialogFont& font, const char* text) {
  if (!font.loaded) return 0;
  long pen = 0;
  for (const char* c = text; *c; ++c) {
    if (*c >= 32 && *c < 127) pen += font.glyphs[*c - 32].advance;
  }
  return int((pen + 32) >> 6);
}

// ---------------------------------------------------------------- canvas

void blend(Canvas* c, int x, int y, Colour colour, float alpha) {
  // Pixels outside the canvas and alphas of 0 or less change nothing, so callers may draw past any
  // edge.
  if (x < 0 || y < 0 || x >= c->width || y >= c->height || alpha <= 0.0f) return;
  if (alpha > 1.0f) alpha = 1.0f;
  unsigned char* p = &c->rgb[(size_t(y) * size_t(c->width) + size_t(x)) * 3];
  // A linear mix rounded to the nearest value: 240 toward 24 at alpha 0.5 gives 240 - 108 + 0.5,
  // stored as 132.
  p[0] = (unsigned char)(p[0] + (colour.r - p[0]) * alpha + 0.5f);
  p[1] = (unsigned char)(p[1] + (colour.g - p[1]) * alpha + 0.5f);
  p[2] = (unsigned char)(p[2] + (colour.b - p[2]) * alpha + 0.5f);
}

void fillRect(Canvas* c, int x, int y, int w, int h, Colour colour) {
  // A width or height of 0 or less draws nothing; clipping is left to blend.
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) blend(c, i, j, colour, 1.0f);
}

// A one-pixel border inside the rectangle; the corners are painted twice, which alpha 1 makes
// harmless.
void frameRect(Canvas* c, int x, int y, int w, int h, Colour colour) {
  fillRect(c, x, y, w, 1, colour);
  fillRect(c, x, y + h - 1, w, 1, colour);
  fillRect(c, x, y, 1, h, colour);
  fillRect(c, x + w - 1, y, 1, h, colour);
}

// A dotted rectangle, every other pixel, as keyboard focus is shown.
void focusRect(Canvas* c, int x, int y, int w, int h) {
  for (int i = 0; i < w; i += 2) {
    blend(c, x + i, y, textColour, 1.0f);
    blend(c, x + i, y + h - 1, textColour, 1.0f);
  }
  for (int j = 0; j < h; j += 2) {
    blend(c, x, y + j, textColour, 1.0f);
    blend(c, x + w - 1, y + j, textColour, 1.0f);
  }
}

// A filled disc with antialiased edges (4 x 4 samples a pixel).
void disc(Canvas* c, float cx, float cy, float radius, Colour colour) {
  // The bounding box of the circle; each pixel's alpha is the share of its 16 sample points
  // inside, so a pixel with 6 inside is painted at 0.375.
  int x0 = int(std::floor(cx - radius)), x1 = int(std::ceil(cx + radius));
  int y0 = int(std::floor(cy - radius)), y1 = int(std::ceil(cy + radius));
  float r2 = radius * radius;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      int inside = 0;
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
          float dx = float(x) + (float(sx) + 0.5f) / 4.0f - cx;
          float dy = float(y) + (float(sy) + 0.5f) / 4.0f - cy;
          if (dx * dx + dy * dy <= r2) ++inside;
        }
      }
      blend(c, x, y, colour, float(inside) / 16.0f);
    }
  }
}

// Text from a pen position on the baseline; returns the width drawn.
int drawText(Canvas* c, const DialogFont& font, int x, int baseline, const char* text, Colour colour) {
  if (!font.loaded) return 0;
  // The pen stays in 26.6 fixed point; only each glyph's origin is rounded to a pixel, so rounding
  // does not pile up along a line.
  long pen = long(x) << 6;
  for (const char* ch = text; *ch; ++ch) {
    // Bytes above 126, and negative chars where char is signed, are skipped without moving the
    // pen.
    if (*ch < 32 || *ch >= 127) continue;
    const Glyph& g = font.glyphs[*ch - 32];
    int gx = int((pen + 32) >> 6) + g.left;
    int gy = baseline - g.top;
    for (int j = 0; j < g.height; ++j) {
      for (int i = 0; i < g.width; ++i) {
        unsigned char cover = g.coverage[size_t(j) * size_t(g.width) + size_t(i)];
        // A little heavier than linear coverage, so small text on a light
        // face does not look washed out.
        if (cover) blend(c, gx + i, gy + j, colour, std::pow(float(cover) / 255.0f, 0.75f));
      }
    }
    pen += g.advance;
  }
  // The width is measured from the rounded final pen position back to x.
  return int(((pen + 32) >> 6) - x);
}

// The baseline that centres capital letters on a row.
int centredBaseline(const DialogFont& font, int top, int height) {
  // For top 10, height 20 and capHeight 9 the baseline is 24, so capitals cover rows 15 to 23,
  // close to the row's centre.
  return top + (height + font.capHeight) / 2;
}

// ---------------------------------------------------------------- controls

void paintPicture(Canvas* c, const PixelRect& r) {
  // The picture is copied at its own size from the rectangle's corner, not scaled, and is clipped
  // only by the canvas.
  if (!picture.empty()) {
    for (int y = 0; y < pictureHeight; ++y) {
      for (int x = 0; x < pictureWidth; ++x) {
        const unsigned char* p = &picture[(size_t(y) * size_t(pictureWidth) + size_t(x)) * 3];
        blend(c, r.x + x, r.y + y, Colour{p[0], p[1], p[2]}, 1.0f);
      }
    }
    return;
  }
  // No picture: a plain title area of the same size.
  for (int y = 0; y < r.height; ++y) {
    // t runs from 0 toward 1 down the area, darkening the rows from (30, 38, 78) toward (10, 12,
    // 28).
    float t = float(y) / float(r.height);
    Colour row = {(unsigned char)(30 - 20 * t), (unsigned char)(38 - 26 * t), (unsigned char)(78 - 50 * t)};
    fillRect(c, r.x, r.y + y, r.width, 1, row);
  }
  const char* title = "KALVANE";
  const DialogFont& big = titleFont.loaded ? titleFont : textFont;
  int w = textWidth(big, title);
  int baseline = r.y + r.height / 2 + big.capHeight / 2 - 6;
  drawText(c, big, r.x + (r.width - w) / 2, baseline, title, Colour{236, 240, 255});
  const char* subtitle = "a real-time demo";
  int sw = textWidth(textFont, subtitle);
  drawText(c, textFont, r.x + (r.width - sw) / 2, baseline + 22, subtitle, Colour{150, 164, 210});
}

void paintGroupBox(Canvas* c, const DialogControl& control, const PixelRect& r) {
  // The frame runs through the middle of the label's capitals.
  int lineY = r.y + textFont.capHeight / 2;
  if (!textFont.loaded) lineY = r.y + 4;
  // A light frame one pixel below and to the right of the dark one gives the etched line.
  frameRect(c, r.x + 1, lineY + 1, r.width - 1, r.height - (lineY - r.y) - 1, etchLight);
  frameRect(c, r.x, lineY, r.width - 1, r.height - (lineY - r.y) - 1, etchDark);
  int labelX = r.x + 7;
  int w = textWidth(textFont, control.text);
  if (w > 0) {
    // Clears the frame behind the label, with two pixels of margin each side.
    fillRect(c, labelX - 2, lineY - 1, w + 4, 3, faceColour);
    drawText(c, textFont, labelX, r.y + textFont.capHeight, control.text, textColour);
  }
}

void paintRadio(Canvas* c, const DialogControl& control, const PixelRect& r, const SetupState& state) {
  // A radio is checked when its group's entry in state.checked holds its id.
  bool checked = state.checked[control.group] == control.id;
  bool lit = state.hover == control.id || state.pressed == control.id;
  float radius = radioDiameter / 2.0f;
  float cx = float(r.x) + radius;
  float cy = float(r.y) + float(r.height) / 2.0f;
  // The outer disc gives the ring, the disc one pixel smaller gives the face, and a 3.5-pixel disc
  // marks the checked choice.
  disc(c, cx, cy, radius, lit ? accent : radioBorder);
  disc(c, cx, cy, radius - 1.0f, state.pressed == control.id ? pressedFace : white);
  if (checked) disc(c, cx, cy, 3.5f, lit ? accent : radioDot);
  int textX = r.x + radioDiameter + radioTextGap;
  int baseline = centredBaseline(textFont, r.y, r.height);
  int w = drawText(c, textFont, textX, baseline, control.text, textColour);
  if (state.focus == control.id) {
    int top = baseline - textFont.capHeight - 2;
    focusRect(c, textX - 2, top, w + 4, textFont.capHeight + 6);
  }
}

void paintButton(Canvas* c, const DialogControl& control, const PixelRect& r, const SetupState& state) {
  // The focused push button is the default one while it has the focus.
  int defaultId = findControl(state.focus) && findControl(state.focus)->kind == controlButton ? state.focus
                                                                                                  : setupStart;
  // down needs both press and hover, so a pressed button rises while the mouse is off it; hot
  // stays off while another control is held.
  bool down = state.pressed == control.id && state.hover == control.id;
  bool hot = state.hover == control.id && (state.pressed == 0 || state.pressed == control.id);
  Colour face = down ? pressedFace : hot ? hoverFace : buttonFace;
  Colour border = down ? accentDark : (hot || defaultId == control.id) ? accent : buttonBorder;
  fillRect(c, r.x, r.y, r.width, r.height, face);
  frameRect(c, r.x, r.y, r.width, r.height, border);
  // The default button gets a second border just inside the first.
  if (defaultId == control.id) frameRect(c, r.x + 1, r.y + 1, r.width - 2, r.height - 2, border);
  int w = textWidth(textFont, control.text);
  int shift = down ? 1 : 0;
  drawText(c, textFont, r.x + (r.width - w) / 2 + shift, centredBaseline(textFont, r.y, r.height) + shift,
           control.text, textColour);
  if (state.focus == control.id) focusRect(c, r.x + 3, r.y + 3, r.width - 6, r.height - 6);
}


}  // namespace

// 1.5 pixels per horizontal unit and 1.625 per vertical unit, rounded to nearest: x 7 gives 11, y
// 164 gives 267.
int dialogPixelsX(int units) { return (units * 3 + 1) / 2; }
int dialogPixelsY(int units) { return (units * 13 + 4) / 8; }
int dialogClientWidth() { return dialogPixelsX(dialogUnitsWide); }
int dialogClientHeight() { return dialogPixelsY(dialogUnitsHigh); }

bool decodeDialogPicture(const unsigned char* data, size_t size, std::vector<unsigned char>* rgb, int* width,
                         int* height) {
  const int rawWidth = 320, rawHeight = 176;
  if (!data) return false;
  // A headerless 320 x 176 RGB block is recognised by its exact size alone.
  if (size == size_t(rawWidth) * rawHeight * 3) {
    rgb->assign(data, data + size);
    *width = rawWidth;
    *height = rawHeight;
    return true;
  }
  // A BMP file, or a bare device-independent bitmap.
  size_t info = 0, pixels = 0;
  // 54 bytes hold the 14-byte file header and the 40-byte info header; bytes 10 to 13 give where
  // the pixels start.
  if (size >= 54 && data[0] == 'B' && data[1] == 'M') {
    info = 14;
    pixels = size_t(uint32_t(readLe32(data + 10)));
  } else if (size >= 40 && readLe32(data) == 40) {
    info = 0;
    pixels = 40;
  } else {
    return false;
  }
  int w = readLe32(data + info + 4);
  int h = readLe32(data + info + 8);
  int bits = readLe16(data + info + 14);
  int compression = readLe32(data + info + 16);
  // A positive height means rows are stored bottom row first; a negative one means top row first.
  bool bottomUp = h > 0;
  if (h < 0) h = -h;
  if (bits != 24 || compression != 0 || w <= 0 || h <= 0 || w > 4096 || h > 4096) return false;
  // Rows are padded to 4 bytes: a width of 213 gives 639 bytes padded to 640.
  size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
  // pixels is compared with size first so that size - pixels cannot wrap around.
  if (pixels > size || size - pixels < stride * size_t(h)) return false;
  rgb->resize(size_t(w) * size_t(h) * 3);
  for (int y = 0; y < h; ++y) {
    const unsigned char* row = data + pixels + stride * size_t(bottomUp ? h - 1 - y : y);
    unsigned char* out = &(*rgb)[size_t(y) * size_t(w) * 3];
    for (int x = 0; x < w; ++x) {
      // Stored pixels are blue, green, red; they are swapped into RGB order.
      out[x * 3 + 0] = row[x * 3 + 2];
      out[x * 3 + 1] = row[x * 3 + 1];
      out[x * 3 + 2] = row[x * 3 + 0];
    }
  }
  *width = w;
  *height = h;
  return true;
}

void openDialogLook() {
  // Fonts load first because the radio widths below are measured with them.
  loadFonts();
  Resource r;
  picture.clear();
  pictureWidth = pictureHeight = 0;
  // A picture that is present but fails to decode is cleared, so paintPicture draws the title area
  // instead.
  if (findResource(pictureId, &r) && !decodeDialogPicture(r.data, r.size, &picture, &pictureWidth, &pictureHeight))
    picture.clear();
  for (int i = 0; i < dialogControlCount; ++i) {
    const DialogControl& control = dialogControls[i];
    PixelRect& r = layout[i];
    r.x = dialogPixelsX(control.x);
    r.y = dialogPixelsY(control.y);
    // Width and height come from the converted far edge minus the converted near edge, so controls
    // that share an edge in units also share it in pixels.
    r.width = dialogPixelsX(control.x + control.width) - r.x;
    r.height = dialogPixelsY(control.y + control.height) - r.y;
    if (control.kind == controlRadio) {
      // The mouse finds a radio button anywhere on its circle or its text.
      int drawn = radioDiameter + radioTextGap + textWidth(textFont, control.text) + 2;
      if (drawn > r.width) r.width = drawn;
    }
  }
}

void closeDialogLook() {
  textFont = DialogFont();
  titleFont = DialogFont();
  picture.clear();
  picture.shrink_to_fit();
}

bool dialogHasFont() { return textFont.loaded; }

const DialogControl* findControl(int id) {
  // Id 0 is shared by the group boxes and the picture, so it never names a single control.
  if (id == 0) return nullptr;
  for (int i = 0; i < dialogControlCount; ++i) {
    if (dialogControls[i].id == id) return &dialogControls[i];
  }
  return nullptr;
}

PixelRect controlPixels(int id) {
  for (int i = 0; i < dialogControlCount; ++i) {
    if (id != 0 && dialogControls[i].id == id) return layout[i];
  }
  return PixelRect{0, 0, 0, 0};
}

int controlAt(int x, int y) {
  // The first button or radio in table order that holds the point wins; 0 means none.
  for (int i = 0; i < dialogControlCount; ++i) {
    const DialogControl& control = dialogControls[i];
    const PixelRect& r = layout[i];
    if (control.kind != controlButton && control.kind != controlRadio) continue;
    if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return control.id;
  }
  return 0;
}

void paintSetupDialog(const SetupState& state, Canvas* canvas) {
  canvas->width = dialogClientWidth();
  canvas->height = dialogClientHeight();
  // The buffer is sized and zeroed before the face fills it, so nothing from an earlier paint
  // survives.
  canvas->rgb.assign(size_t(canvas->width) * size_t(canvas->height) * 3, 0);
  fillRect(canvas, 0, 0, canvas->width, canvas->height, faceColour);
  // Frames under what they frame.
  const int kinds[] = {controlPicture, controlGroupBox, controlRadio, controlButton};
  // Kinds are painted in a fixed order, so radios and buttons lie over the group boxes around
  // them.
  for (int kind : kinds) {
    for (int i = 0; i < dialogControlCount; ++i) {
      const DialogControl& control = dialogControls[i];
      if (control.kind != kind) continue;
      switch (kind) {
        case controlPicture: paintPicture(canvas, layout[i]); break;
        case controlGroupBox: paintGroupBox(canvas, control, layout[i]); break;
        case controlRadio: paintRadio(canvas, control, layout[i], state); break;
        default: paintButton(canvas, control, layout[i], state); break;
      }
    }
  }
}
