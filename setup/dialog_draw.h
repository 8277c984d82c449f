// The setup dialog's controls and their drawing: the template in dialog
// units, its layout in pixels, and a software canvas painted with the type
// rasterised at build time and carried inside the executable.
#pragma once

#include <cstddef>
#include <vector>

#include "setup/setup.h"

enum DialogControlKind { controlButton, controlRadio, controlGroupBox, controlPicture };

struct DialogControl {
  int id;  // 0 for the group boxes and the picture
  int kind;
  const char* text;
  int x, y, width, height;  // dialog units
  int group;                // radio group 0, 1 or 2; -1 for the rest
};

// In template order: each group box follows its radio buttons.
extern const DialogControl dialogControls[];
extern const int dialogControlCount;
const int dialogGroupCount = 3;

struct PixelRect {
  int x, y, width, height;
};

// Dialog units to client pixels: 1.5 pixels across, 1.625 down (the classic
// 8-point dialog font's base units), so the title picture fills its frame.
int dialogPixelsX(int units);
int dialogPixelsY(int units);
int dialogClientWidth();
int dialogClientHeight();

struct SetupState {
  int checked[dialogGroupCount];  // the checked radio button of each group
  int focus;                      // control holding the keyboard focus
  int pressed;                    // control held down by the left button, 0 none
  int hover;                      // control under the mouse, 0 none
  int result;                     // 0 while open, then setupStart or setupCancel
};

struct Canvas {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;  // rows from the top
};

// Loads the embedded type, the title picture and lays the controls out.
// Without the type the texts are left out; without the picture a plain
// title is drawn.
void openDialogLook();
void closeDialogLook();
bool dialogHasFont();

// Where a control sits and reacts to the mouse (radio buttons include their
// text). Zero-sized for an unknown id.
PixelRect controlPixels(int id);
// The button or radio button under a client pixel, 0 for none.
int controlAt(int x, int y);
const DialogControl* findControl(int id);

void paintSetupDialog(const SetupState& state, Canvas* canvas);

// The title picture in either layout the resource may have: raw RGB rows
// from the top (320 x 176), or a 24-bit BMP file. False for anything else.
bool decodeDialogPicture(const unsigned char* data, size_t size, std::vector<unsigned char>* rgb, int* width,
                         int* height);
